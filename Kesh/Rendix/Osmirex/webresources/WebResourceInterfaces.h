// Interfaces of the web style, the web item resources and their wrapper: published to hosts in
// <Osmirex/WebStyleInterfaces.h>.
#pragma once

#include <Osmirex/WebStyleInterfaces.h>
