#include "webmap/JSONLayerHelper.h"

namespace ovra {


}  // namespace ovra
