#include "webresources/WebSceneLayerModificationResource.h"

namespace ovra {


}  // namespace ovra
