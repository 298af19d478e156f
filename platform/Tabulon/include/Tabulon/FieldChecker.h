// The field checker: fixes table names and field lists so that a workspace can keep them.
//
// Rules (the first that applies gives the error code): characters other than letters,
// digits and "_" become "_"; a name that does not start with a letter is prefixed ("T" for
// tables, "F" for fields); an SQL reserved word gets "_" appended; shapefile field names are
// cut to 10 characters; a field name already used in the list (ignoring case) gets "_1",
// "_2", ... appended.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Workspace.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace tabulon {
enum FieldNameError : int {
  kFieldNameNoError = 0,
  kFieldNameSQLReservedWord = 1,
  kFieldNameDuplicated = 2,
  kFieldNameInvalidCharacter = 3,
  kFieldNameInvalidLength = 4,
  kFieldNameInvalidStartingCharacter = 5,
};
// Table name errors, as flags.
enum TableNameError : int {
  kTableNameNoError = 0,
  kTableNameSQLReservedWord = 1,
  kTableNameInvalidCharacter = 2,
  kTableNameInvalidStartingCharacter = 4,
  kTableNameEmpty = 8,
};
}  // namespace tabulon

struct IFieldError : IUnknown {
  virtual HRESULT get_FieldIndex(LONG* index) = 0;  // position in the checked list
  virtual HRESULT get_FieldError(LONG* error) = 0;  // tabulon::FieldNameError

 protected:
  ~IFieldError() = default;
};
OLE_DECLARE_IID(IFieldError, "{1E6F2C84-93B5-4A7D-8C21-5B0E7D3A9F46}");

struct IEnumFieldError : IUnknown {
  virtual HRESULT Reset() = 0;
  virtual HRESULT Next(IFieldError** error) = 0;  // S_FALSE and null after the last

 protected:
  ~IEnumFieldError() = default;
};
OLE_DECLARE_IID(IEnumFieldError, "{7A3D9E15-2C6B-4F80-B4A9-6D1E8C2F5B37}");

// Class tabulon::CLSID_FieldChecker.
struct IFieldChecker : IUnknown {
  // The workspace whose rules apply (none: GeoPackage rules).
  virtual HRESULT putref_ValidateWorkspace(IWorkspace* workspace) = 0;
  // The workspace the fields come from; kept for the caller, it changes no rule.
  virtual HRESULT putref_InputWorkspace(IWorkspace* workspace) = 0;
  // The fixed name and the errors found (tabulon::TableNameError flags).
  virtual HRESULT ValidateTableName(BSTR name, BSTR* fixedName, LONG* errors) = 0;
  // A copy of `fields` with fixed names, and one error per renamed field (null when none
  // was renamed).
  virtual HRESULT Validate(IFields* fields, IEnumFieldError** errors, IFields** fixedFields) = 0;

 protected:
  ~IFieldChecker() = default;
};
OLE_DECLARE_IID(IFieldChecker, "{7370629B-3E8F-11D2-AAE0-00C04FA33C20}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
