// Checks of the layer charts of the mapping core.
#pragma once

#include <Modelra/CIM.h>
#include <ole/unknown.h>

namespace Kesh::ChartsUtil {

// Whether the fields of `chart` fit `table` (any interface of the data table; may be null):
// every field a series names (its x, y and size fields and its category fields) is a field
// of the table. Empty names are left to the series (an empty y field counts rows). Without
// a table there is nothing to check against and the chart passes; a null chart or a table
// that answers no ITable fails. The writers pass false for `flag`; no check depends on it.
bool ValidateChartFields(IUnknown* table, ICIMChart* chart, bool flag);

}  // namespace Kesh::ChartsUtil
