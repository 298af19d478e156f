// The top level of a web map or web scene written from a CIM map document: base map, operational layers,
// tables, utility networks, spatial reference, bookmarks or slides, initial view, widgets, application
// properties, map range, floors, background and version texts.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <ole/comptr.h>
#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// `scene` selects the web scene form; `extraSlideLayerIds` go to every slide's visible layers (scenes);
// `spatialReferenceOut` (may be null) receives the spatial reference written, with a reference.
Kesh::JSONWrapper::JSONObj WriteWebMapDocument(JSONWebConverter& converter, ICIMMapDocument* document,
                                               IUnknown* mapResolver, bool scene,
                                               std::vector<std::wstring> extraSlideLayerIds,
                                               ISpatialReference** spatialReferenceOut);

// The relationship information of the live map that the resolver gives for the document's map definition,
// loaded into the converter's Tolvex paths; nothing without a document, resolver or live map.
void LoadMapTolvexRelationshipInfo(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver);

// Where the top-level layer walk puts each layer. Base map and operational layers are kept top-down here and
// reversed when the arrays are written, so the arrays hold them bottom-first.
struct LayerPlacement {
  explicit LayerPlacement(JSONWebConverter& owner) : converter(owner) {}
  JSONWebConverter& converter;
  IUnknown* mapResolver = nullptr;
  IArrayOfCIMDefinition* definitions = nullptr;
  Kesh::JSONWrapper::JSONObj baseMap;
  std::deque<Kesh::JSONWrapper::JSONObj> baseMapLayers;
  std::vector<Kesh::JSONWrapper::JSONObj> referenceLayers;
  std::deque<Kesh::JSONWrapper::JSONObj> operationalLayers;
  bool scene = false;
  bool portalAtLeast83 = false;
};

// One entry of the top-level layer list: a group written whole or dissolved into its leaf layers.
void WriteDocumentLayer(LayerPlacement& placement, ICIMLayerDefinition* layer);
// One layer written through WriteLayerEntry and placed by its map layer type.
void AddLayerToDocument(LayerPlacement& placement, ICIMLayerDefinition* layer);

// The JSON of `reference` copied into `member`; nothing for a null reference or member.
void WriteSpatialReferenceMember(JSONWebConverter& converter, ISpatialReference* reference,
                                 const Kesh::JSONWrapper::JSONObj& member);
// The "viewpoint" of `initialState`: the map's default extent, scale and negated rotation; nothing when the
// map gives none of them.
void WriteMapInitialViewpoint(JSONWebConverter& converter, ICIMMapDefinition* map,
                              const Kesh::JSONWrapper::JSONObj& initialState);

// "background" with the colour of the map definition; nothing without one.
void WriteBackground(JSONWebConverter& converter, ICIMMapDefinition* map, const Kesh::JSONWrapper::JSONObj& webMap);

// The popup expressions of every written layer and standalone table of the document rewritten to web form.
void ConvertDocumentPopupExpressions(JSONWebConverter& converter, ICIMMapDocument* document);

// The portal version of the converter, read once per converter (3.8 when the portal gives none), and
// whether it is 8.3 or later.
double EnsurePortalVersionNumber(JSONWebConverter& converter);
bool IsPortalVersionAtLeast(double version, double wanted);

// "authoringAppVersion": major, minor with one decimal and build, joined by "." (no locale's decimal mark);
// empty without build information.
std::wstring AuthoringAppVersion();

}  // namespace ovra
