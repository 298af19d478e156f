// The platform's image type (image format code and return type) comes from the carto
// server objects.
#pragma once

#include <Carto/RequestDescriptions.h>
