// The view of a web map on its CIM map definition: the extent, spatial reference, scale,
// rotation and time of a print request's "mapOptions" and of a web map's "initialState".
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/oleauto.h>

namespace ovra {

class JSONWebConverter;

// Extent (with its spatial reference), "scale", "rotation" and "time" of a print request's
// map options. E_INVALIDARG and message 7114 naming "mapOptions.extent", map unchanged,
// when the extent is missing. Parts that do not convert, and numbers that are not finite,
// are passed over.
HRESULT ApplyPrintMapOptions(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& mapOptions,
                             ICIMMapDefinition* map);

// The time extent (when the map has no time settings yet) and the viewpoint of a web map's
// initial state: its target geometry, scale and rotation (turned, except for maps of the
// authoring application "Zintar Orrin" before version 2.2).
void ApplyInitialState(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& initialState,
                       ICIMMapDefinition* map);

}  // namespace ovra
