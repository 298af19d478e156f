// The per-layer service settings of the service description, by layer id, as the layer
// documents read them.
#pragma once

#include <map>

#include <ole/comptr.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Empty when the description cannot be built.
std::map<long, ComPtr<IUnknown>> RequestLayerInfos(Osmirex* object, ServiceInstance* instance);

}  // namespace ovra
