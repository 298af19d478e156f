// The "widgets" of a web map or web scene: the time slider into the map's time and time slider
// settings, the range slider into the range slider settings and the floor filter into the map's
// floor-aware properties.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// The sliders are read only when switched on (web scenes read the floor filter alone).
void ReadWidgets(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& widgets, ICIMMapDefinition* map,
                 bool readTimeSlider, bool readRangeSlider);

// The time slider into `mapTime` (stops, time reference, interval, full and current extents); the
// slider settings, or null for an empty slider object or without a map time.
ComPtr<ICIMSliderSettings> ReadTimeSlider(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& timeSlider,
                                          ICIMMapTimeProperties* mapTime);

// A time reference in UTC (the zone as the time zone object names it, the two rules off).
ComPtr<ICIMTimeReference> CreateUTCTimeReference();

}  // namespace ovra
