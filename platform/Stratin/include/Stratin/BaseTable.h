// The table a layer's display table stands on.
#pragma once

#include <Tabulon/Table.h>

namespace Kesh {

// The base table of a display table: for a table joined to another (a relationship query
// table) the table the join starts from, followed down through joins of joins; for any
// other table the table itself. E_POINTER without `table`; E_INVALIDARG (`*table` null)
// for an object that is no table, or a join that gives no source table.
HRESULT GetBaseTableFromDisplayTable(IUnknown* displayTable, ITable** table);

}  // namespace Kesh
