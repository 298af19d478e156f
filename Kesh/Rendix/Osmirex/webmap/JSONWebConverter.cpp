#include "webmap/JSONWebConverter.h"

namespace ovra {


}  // namespace ovra
