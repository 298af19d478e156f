/*
 * Returns a layer's time-binding variable only if it has a non-empty name; otherwise callers get
 * null.
 */
#include "Mervel/TimeBinding.h"

#include <Qzbase/BString.h>

namespace Kesh {

ComPtr<ICIMRangeVariable> GetTimeBindingVariable(ICIMFeatureLayerDefinition* layer) {
  ComPtr<ICIMRangeVariable> variable;
  if (!layer || layer->get_TimeBinding(&variable) != S_OK || !variable) return nullptr;
  BString name;
  if (variable->get_Name(name.Out()) != S_OK || name.IsEmpty()) return nullptr;
  return variable;
}

}  // namespace Kesh
