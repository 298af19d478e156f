// The layer table object that renderer writers read a layer's data through: it answers
// IMEStandaloneTable (the layer's table, which may be a join) and IGeoDataset (the table's
// extent and spatial reference, when the table is a geodataset).
#pragma once

#include <Servimo/MEMap.h>
#include <Tabulon/Table.h>

namespace servimo {

// Fails with E_INVALIDARG without a table.
HRESULT CreateLayerTable(ITable* table, IMEStandaloneTable** out);

}  // namespace servimo
