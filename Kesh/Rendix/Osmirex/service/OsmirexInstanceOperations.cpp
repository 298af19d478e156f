// Small operations on the request's instance: its output store, layer metadata, its
// antialiasing, and the object's connection check interval.
#include <Plandra/CloudStorage.h>
#include <Servimo/DynamicMapService.h>

#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {

// Each operation except the interval getter looks up the instance afresh through RequestInstance
// and reads or writes it directly; the interval getter uses the object's own field. The two
// getters that hand out objects clear their out pointer before the lookup, so a missing instance
// leaves null there beside E_FAIL.
HRESULT Osmirex::get_OutputStore(ICloudStorage2** store) {
  if (!store) return E_POINTER;
  *store = nullptr;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance || !instance->outputStore) return E_FAIL;
  return instance->outputStore->QueryInterface(IID_ICloudStorage2, reinterpret_cast<void**>(store));
}

HRESULT Osmirex::GetMetadata(BSTR, LONG layerId, IPropertySet** metadata) {
  if (!metadata) return E_POINTER;
  *metadata = nullptr;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance || !instance->engine) return E_FAIL;
  return instance->engine->GetMetadata(layerId, metadata);
}

HRESULT Osmirex::get_ConnectionCheckInterval(LONG* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = connectionCheckInterval;
  return S_OK;
}

HRESULT Osmirex::put_AntialiasingModes(LONG antialiasingMode, LONG textAntialiasingMode) {
  // Without an instance both modes are dropped and the call still returns S_OK, so success does
  // not prove that they were stored.
  if (ServiceInstance* instance = RequestInstance(this)) {
    instance->AntialiasingMode = antialiasingMode;
    instance->TextAntialiasingMode = textAntialiasingMode;
  }
  return S_OK;
}

}  // namespace ovra
