// Interfaces of a service object that hosts dynamic map services (published: the host
// selects and releases the service of a request through them).
#pragma once

#include <Osmirex/DynamicServiceHostInterfaces.h>
