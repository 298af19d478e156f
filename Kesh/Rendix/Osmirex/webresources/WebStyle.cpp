#include "webresources/WebStyle.h"

namespace ovra {


}  // namespace ovra
