#include "webresources/WebResourceWrapper.h"

namespace ovra {


}  // namespace ovra
