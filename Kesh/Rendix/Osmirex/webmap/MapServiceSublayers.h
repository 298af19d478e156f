// Map image and tiled map service layers: time animation, geodatabase version and the sublayer
// tree, built from the service's description (its REST root and layer JSON) or, for a service
// with dynamic layers, from the web map's own layer list; then the web map's visibility list
// and per-sublayer popups, definition expressions, time options and floor information.
//
// "subLayerIds" and "parentLayerId" of a description or a web map may form cycles: each id is
// built at most once per tree and the walk up the parents stops at a parent met before.
#pragma once

#include <map>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Mervel/MapServerREST.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Service layer JSON of the description's "layers" by "id" (-1 without one; a later entry of an
// id replaces the earlier one).
using ServiceLayerIndex = std::map<LONG, JSONObj>;
// The sublayers built, by id (service layer id, or the web map entry's id in a dynamic tree); the
// sublayer lists own them.
using SublayerIndex = std::map<LONG, ICIMSubLayer*>;

// The whole reader, its REST implementation asked for through Kesh::ObtainMapServerREST.
void ReadMapServiceLayerProperties(JSONWebConverter& converter, const JSONObj& layer,
                                   ICIMServiceLayerDefinition* serviceLayer);
// The same with the REST implementation given (null: the service gives no description).
void ReadMapServiceLayerPropertiesWith(JSONWebConverter& converter, const JSONObj& layer,
                                       ICIMServiceLayerDefinition* serviceLayer, IMapServerRESTImpl* rest);

// The client-side tree of the web map's layer list; false, with nothing built, when an entry
// with a layer definition has no source or no entry is indexed.
bool BuildDynamicSublayers(JSONWebConverter& converter, ICIMServiceLayerDefinition* serviceLayer,
                           const JSONArr& layerList, const ServiceLayerIndex& services, SublayerIndex& sublayers);

// The tree of the service description's "layers", nested by "subLayerIds".
void BuildServiceSublayers(JSONWebConverter& converter, ICIMServiceLayerDefinition* serviceLayer,
                           IMapServerRESTImpl* rest, const ServiceLayerIndex& services, SublayerIndex& sublayers);

// Shows the sublayer of `id` and those of its parents, by the "parentLayerId" of `parents` (the
// service layers, or the web map's entries for a dynamic tree).
void ShowSublayerAndAncestors(LONG id, const SublayerIndex& sublayers, const ServiceLayerIndex& parents);

}  // namespace ovra
