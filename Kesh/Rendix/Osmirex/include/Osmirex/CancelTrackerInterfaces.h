// What a caller of a long tile cache run hands in to stop it and to hear of its progress:
// the cancel tracker and the progress object it gives out (the platform's, which its
// drawings check too).
#pragma once

#include <Qzbase/CancelTracker.h>
