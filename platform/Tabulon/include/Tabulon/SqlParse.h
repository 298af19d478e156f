// Select lists of analytic and statistic requests, on the where-clause grammar.
#pragma once

#include <string>
#include <vector>

#include <ole/oleauto.h>

namespace SqlParse {

struct SelectItem {
  std::wstring expression;  // the item's tokens as written, separated by blanks
  std::wstring column;  // the field name when the item is a field alone, else empty
  std::wstring alias;  // "expr AS alias" or "expr alias"; empty without one
};

// "a, b AS c, ABS(d) e": expressions of the where-clause grammar (GdbCoreUtil.h, names
// checked for form only) separated by commas. E_INVALIDARG with a message for anything else.
HRESULT ParseSelectList(const wchar_t* list, std::vector<SelectItem>* items);

}  // namespace SqlParse
