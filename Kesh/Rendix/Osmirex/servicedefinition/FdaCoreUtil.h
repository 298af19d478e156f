// Identifiers of generated SQL: every table and field name of a description is quoted,
// so that no name can end the identifier and add SQL of its own.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace ovra {

class FdaCoreUtil {
 public:
  // `name` between `opening` and `closing` (both empty: the workspace's double quotes),
  // each closing quote inside doubled. A qualified name of plain parts ("owner.table",
  // letters, digits and "_") is quoted part by part. E_INVALIDARG for an empty name, a
  // name holding a control character, or a quote pair of which one side is empty.
  static HRESULT AddDelimitersToIdentifier(const std::wstring& name, const std::wstring& opening,
                                           const std::wstring& closing, std::wstring* quoted);
};

}  // namespace ovra
