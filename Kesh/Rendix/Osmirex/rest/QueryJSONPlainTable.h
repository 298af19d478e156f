// The document of a table the engine knows that has no standalone-table definition: its
// id, name and type only.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Tabulon/Table.h>

namespace ovra {

// {"id": id, "name": the table's dataset name, "type": "Table"} into `out`. E_INVALIDARG
// for a null table or output; E_FAIL, nothing written, for a table without a dataset name.
HRESULT QueryJSONPlainTable(LONG id, ITable* table, IJSONObject* out);

}  // namespace ovra
