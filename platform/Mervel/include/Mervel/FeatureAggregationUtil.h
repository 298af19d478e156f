// Fields of aggregating feature reductions (clusters, bins).
#pragma once

#include <string>

#include <Modelra/CIM.h>

namespace FeatureAggregationUtil {

// The field holding the number of points an aggregate stands for: "POINT_COUNT" for a
// cluster or aggregating reduction, empty for none or another kind.
std::wstring GetPointCountFieldName(ICIMFeatureReduction* reduction);

}  // namespace FeatureAggregationUtil
