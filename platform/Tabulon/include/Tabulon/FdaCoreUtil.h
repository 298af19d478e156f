// Identifiers for SQL written against a workspace.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/SQLSyntax.h"

namespace FdaCoreUtil {

// `name` as one delimited identifier of `syntax` (its delimited-identifier prefix and
// suffix; double quotes when `syntax` is null), every suffix inside doubled, so that no
// name can end the identifier. E_POINTER without `delimited`; E_INVALIDARG for an empty
// name or one holding a control character; the syntax's failure otherwise.
HRESULT AddDelimitersToIdentifier(ISQLSyntax* syntax, const wchar_t* name, BSTR* delimited);

}  // namespace FdaCoreUtil
