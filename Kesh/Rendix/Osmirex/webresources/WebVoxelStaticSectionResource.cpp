#include "webresources/WebVoxelStaticSectionResource.h"

namespace ovra {


}  // namespace ovra
