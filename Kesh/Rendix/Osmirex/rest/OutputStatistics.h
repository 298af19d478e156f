// The statistics parameters of a query ("outStatistics" and the grouping, having, order
// and distinct parameters beside it) read into the engine's statistics request.
#pragma once

#include <cstdint>

#include <Qzbase/IJSONObject.h>
#include <Servimo/StatisticsRequest.h>
#include <Tabulon/Table.h>

namespace ovra {

// The code of a statistic or analytic keyword (any case): count 0 ... DENSE_RANK 19.
// E_INVALIDARG and -1 for any other text.
HRESULT ParseStatisticType(const wchar_t* keyword, int32_t* code);

// Fills `request` from "outStatistics" (a JSON array) and its companions. An exceedslimit
// statistic, alone in the array, builds its having clause from `featureClass` (its geometry
// type and shape field) and sets `exceedsLimit`. Every refusal is E_INVALIDARG; what was
// read before it stays in the request.
HRESULT ParseOutStatistics(IJSONObject* input, IFeatureClass* featureClass, StatisticsRequest& request,
                           bool* exceedsLimit = nullptr);

}  // namespace ovra
