/*
 * Names the field with the point count: POINT_COUNT for cluster and aggregation reductions, empty
 * text for null or other kinds.
 */
#include "Mervel/FeatureAggregationUtil.h"

#include <ole/comptr.h>

namespace FeatureAggregationUtil {

std::wstring GetPointCountFieldName(ICIMFeatureReduction* reduction) {
  if (!reduction) return std::wstring();
  ComPtr<ICIMFeatureReduction> hold(reduction);
  if (hold.As<ICIMClusterFeatureReduction>() || hold.As<ICIMAggregationFeatureReduction>()) return L"POINT_COUNT";
  return std::wstring();
}

}  // namespace FeatureAggregationUtil
