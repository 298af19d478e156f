/*
 * Accepts a size visual variable only if its stop sizes and stop values are equally long,
 * non-empty lists; null is refused.
 */
#include "Mervel/VisualVariableUtil.h"

#include "Mervel/CIMValues.h"

bool VisualVariableUtil::HasValidStops(ICIMSizeVisualVariable* variable) {
  if (!variable) return false;
  SAFEARRAY* sizes = nullptr;
  SAFEARRAY* values = nullptr;
  variable->get_StopSizes(&sizes);
  variable->get_StopValues(&values);
  std::vector<double> s = Kesh::DoublesOf(sizes);
  std::vector<double> v = Kesh::DoublesOf(values);
  return !s.empty() && s.size() == v.size();
}
