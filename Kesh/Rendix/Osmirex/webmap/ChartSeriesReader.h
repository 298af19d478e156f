// The series of web map charts: bar, line, scatter and histogram series, whose statistics
// queries become parallel lists of fields and statistic types.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

// Every element of `seriesArray` as a CIM series, in order, in a new series collection. Null
// when one element has a missing or unknown "type" (the whole chart is then dropped) or when
// the collection cannot be made. `layerDefinition` (may be null) names the object-id field.
ComPtr<IArrayOfCIMChartSeries> ReadChartSeries(const Kesh::JSONWrapper::JSONArr& seriesArray,
                                               ICIMDefinition* layerDefinition);

// A "chartOverlay" element: "created" (default false), "visible" (false unless created) and
// its "symbol" object. False, with nothing written, for another type.
bool ReadChartOverlay(const Kesh::JSONWrapper::JSONObj& overlay, VARIANT_BOOL* created, VARIANT_BOOL* visible,
                      Kesh::JSONWrapper::JSONObj* symbol);

// The object-id field name of the layer or table behind a definition; "OBJECTID" when there is
// no table or it names none.
std::wstring ChartObjectIdFieldName(ICIMDefinition* layerDefinition);

}  // namespace ovra
