/*
 * Compares the time settings of an instance with one another and drops the one that loses. Dates
 * in an unknown zone lose to a date-field zone, a preferred zone or a zone found on the map's
 * layers and tables; a preferred zone without a date-field zone is released. Both checks change
 * the instance in place and log through Warn at level 2.
 */
#include "service/TimeReferenceChecks.h"

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "service/LogMessages.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

bool HasTimeZone(ICIMTimeDimension* time) {
  BString zone;
  return time && SUCCEEDED(time->get_TimeZone(zone.Out())) && !zone.IsEmpty();
}

// Whether a time-aware layer or table of the map has a time zone of its own.
bool MapHasTimeReference(IMEMap* map) {
  ComPtr<IMELayerContainer> layers;
  ComPtr<IEnumMELayer> all;
  if (map && SUCCEEDED(layers.QueryFrom(map)) && SUCCEEDED(layers->GetLayers(nullptr, VARIANT_TRUE, &all)) && all) {
    all->Reset();
    // The loop step releases the layer before Next writes the following one.
    for (ComPtr<IMELayer> layer; all->Next(&layer) == S_OK && layer; layer = nullptr) {
      ComPtr<ICIMTimeDimension> time;
      if (layer->get_TimeDimension(&time) == S_OK && HasTimeZone(time)) return true;
    }
  }
  ComPtr<IMEStandaloneTableContainer> tables;
  LONG count = 0;
  // The count stays 0 when the map has no table container, so the loop never touches a null
  // `tables`.
  if (map && SUCCEEDED(tables.QueryFrom(map))) tables->get_StandaloneTableCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    ComPtr<ICIMTimeDimension> time;
    if (SUCCEEDED(tables->get_StandaloneTable(i, &table)) && table && table->get_TimeDimension(&time) == S_OK &&
        HasTimeZone(time))
      return true;
  }
  return false;
}

void Warn(const ServerLogger& logger, const wchar_t* method, LogMessageId message) {
  logger.LogMessage(2, method, message.code, String(message.textId, ResourceModule()));
}

}  // namespace

void CheckDatesInUnknownTimezone(ServiceInstance* instance, const wchar_t* method, const ServerLogger& logger) {
  // The flag is tested once on entry, not between the three checks, so an instance with both zones
  // gets two warnings.
  if (!instance || !instance->DatesInUnknownTimezone) return;
  if (instance->dateFieldTimeReference) {
    Warn(logger, method, logmsg::kUnknownZoneWithDateFieldZone);
    instance->DatesInUnknownTimezone = false;
  }
  if (instance->preferredTimeReference) {
    Warn(logger, method, logmsg::kUnknownZoneWithPreferredZone);
    instance->DatesInUnknownTimezone = false;
  }
  if (instance->engine && MapHasTimeReference(instance->engine->GetMap())) {
    Warn(logger, method, logmsg::kUnknownZoneWithTimeAwareLayers);
    instance->DatesInUnknownTimezone = false;
  }
}

void CheckPreferredTimezone(ServiceInstance* instance, const wchar_t* method, const ServerLogger& logger) {
  // Run before CheckDatesInUnknownTimezone, this would release a lone preferred zone and that
  // check would no longer see it.
  if (!instance || !instance->preferredTimeReference || instance->dateFieldTimeReference) return;
  Warn(logger, method, logmsg::kPreferredZoneWithoutDateFieldZone);
  instance->preferredTimeReference = nullptr;
}

}  // namespace ovra
