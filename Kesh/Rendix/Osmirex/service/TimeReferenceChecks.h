// Resolves contradicting time settings of a connected instance in favour of its time
// zones, logging a warning for each resolution.
#pragma once

#include <Qzbase/ServerLogger.h>

namespace ovra {

struct ServiceInstance;

// Dates in an unknown time zone cannot go with a date-field or preferred time zone, nor
// with a map whose layers or tables have time references.
void CheckDatesInUnknownTimezone(ServiceInstance* instance, const wchar_t* method, const ServerLogger& logger);
// A preferred time zone needs a date-field time zone.
void CheckPreferredTimezone(ServiceInstance* instance, const wchar_t* method, const ServerLogger& logger);

}  // namespace ovra
