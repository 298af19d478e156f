#include "Mervel/PublishingUtils.h"

namespace PublishingUtils {

HRESULT RemoveMetadataLayerFile(IPropertySet* metadata) {
  if (!metadata) return E_POINTER;
  BSTR name = SysAllocString(L"layerFile");
  if (!name) return E_OUTOFMEMORY;
  const HRESULT hr = metadata->RemoveProperty(name);
  SysFreeString(name);
  return hr;
}

}  // namespace PublishingUtils
