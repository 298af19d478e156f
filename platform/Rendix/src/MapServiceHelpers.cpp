#include "Rendix/MapServiceHelpers.h"
