// Subtypes of a table: an integer field whose codes name subtypes, each with its own
// domains and default values per field.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Domain.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IEnumSubtype : IUnknown {
  virtual HRESULT Reset() = 0;
  // The next subtype; S_FALSE, an empty name and code 0 after the last.
  virtual HRESULT Next(BSTR* name, LONG* code) = 0;

 protected:
  ~IEnumSubtype() = default;
};
OLE_DECLARE_IID(IEnumSubtype, "{2E5B8F8D-8C1E-4E55-9E0C-0F3C9B0A5D21}");

// Tables and feature classes answer ISubtypes; a table without subtypes reports
// get_HasSubtype false and an empty subtype field name. Field names may be qualified
// ("table.field"). A field that a subtype does not mention takes the field's own domain
// and default value.
struct ISubtypes : IUnknown {
  virtual HRESULT get_HasSubtype(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_SubtypeFieldName(BSTR* name) = 0;
  virtual HRESULT get_SubtypeFieldIndex(LONG* index) = 0;  // -1 without subtypes
  virtual HRESULT get_DefaultSubtypeCode(LONG* code) = 0;  // E_FAIL without subtypes
  virtual HRESULT get_Subtypes(IEnumSubtype** subtypes) = 0;
  // E_INVALIDARG naming an unknown subtype code or field.
  virtual HRESULT get_SubtypeName(LONG code, BSTR* name) = 0;
  virtual HRESULT get_Domain(LONG code, BSTR fieldName, IDomain** domain) = 0;  // S_FALSE and null when none
  virtual HRESULT get_DefaultValue(LONG code, BSTR fieldName, VARIANT* value) = 0;

 protected:
  ~ISubtypes() = default;
};
OLE_DECLARE_IID(ISubtypes, "{6C4B8E51-0D4F-4E0B-8C7B-3B3F4E5A6D70}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
