// The engine's records carry extents as the foundation library's plain envelope.
#pragma once

#include <Qzbase/WKSEnvelope.h>
