// The web map "widgets": the time slider (web maps only), the range slider and the floor filter.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>

namespace ovra {

class JSONWebConverter;

// The widgets of the map; the time slider's current extent also goes to `initialState` "timeExtent". Live
// layers come from the map resolver. An empty object without a map.
Kesh::JSONWrapper::JSONObj WriteWidgets(JSONWebConverter& converter, ICIMMapDefinition* map,
                                        IArrayOfCIMDefinition* definitions, IUnknown* mapResolver, bool scene,
                                        const Kesh::JSONWrapper::JSONObj& initialState);

// The first non-empty range name among the definitions, in order; empty when none. E_POINTER for null arguments.
HRESULT FindActiveRangeName(IArrayOfCIMDefinition* definitions, BString* activeRangeName);

}  // namespace ovra
