// Field names of a layer's table: a qualified name without its table's qualifier.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include <Tabulon/Table.h>

namespace Kesh {

// `name` without the qualifier of `table` ("countries.iso_a3" -> "iso_a3"). For a join the
// qualifier of any table in its chain is taken off. A name without a known qualifier, or
// without a table, comes back unchanged. E_POINTER without `unqualified`.
HRESULT UnqualifyFieldName(ITable* table, const wchar_t* name, BSTR* unqualified);

}  // namespace Kesh
