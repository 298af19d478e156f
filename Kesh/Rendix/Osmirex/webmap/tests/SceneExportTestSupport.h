// Small CIM maps, documents and layers for the scene export writers' tests.
#pragma once

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>

#include "frame/TypedCreators.h"

namespace sceneexporttest {

// Each helper creates a CIM object with a typed creator, fills it through its put methods and
// hands it back in a ComPtr. Maps, groups and layers are tied together by URI text alone: NewLayer
// and NewGroup set a definition's URI, while PutMapLayers and a group's member list name such
// URIs. NewDocument holds the definitions themselves, so a test must spell a URI the same way on
// both sides for a writer to match them.
inline ComPtr<ICIMMapDefinition> NewMap(const wchar_t* spatialReference = L"{\"wkid\":4326}") {
  ComPtr<ICIMMapDefinition> map = ovra::CreateCIMMapDefinition();
  if (map && spatialReference) map->put_SpatialReference(spatialReference);
  return map;
}

inline ComPtr<ICIMMap> ViewOf(ICIMMapDefinition* map) { return Kesh::As<ICIMMap>(map); }

inline ComPtr<ICIMCamera> NewCamera(double x, double y, double z, double heading, double pitch) {
  ComPtr<ICIMCamera> camera = ovra::CreateAs<ICIMCamera>(CLSID_CIMViewCamera);
  camera->put_X(x);
  camera->put_Y(y);
  camera->put_Z(z);
  camera->put_Heading(heading);
  camera->put_Tilt(pitch);
  return camera;
}

// An RGB colour whose web form carries `alpha` (0..255) as its fourth element.
inline ComPtr<ICIMColor> NewColor(double red, double green, double blue, int alpha) {
  // The last argument is a percentage, so the 0..255 value is divided by 2.55: 255 becomes 100 and
  // 51 becomes 20.
  return Kesh::CreateRGBColor(red, green, blue, alpha / 2.55);
}

// The URI doubles as the layer's name, so a test can expect the same string in either place.
inline ComPtr<ICIMLayerDefinition> NewLayer(const wchar_t* uri, bool visible, LONG mapLayerType = 0) {
  ComPtr<ICIMLayerDefinition> layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  layer->put_URI(uri);
  layer->put_Name(uri);
  layer->put_Visibility(visible ? VARIANT_TRUE : VARIANT_FALSE);
  layer->put_MapLayerType(mapLayerType);
  return layer;
}

inline ComPtr<ICIMLayerDefinition> NewGroup(const wchar_t* uri, const std::vector<std::wstring>& members) {
  ComPtr<ICIMLayerDefinition> group = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMGroupLayer);
  group->put_URI(uri);
  group->put_Visibility(VARIANT_TRUE);
  SAFEARRAY* list = Kesh::NewTextsArray(members);
  Kesh::As<ICIMGroupLayerDefinition>(group.get())->put_Layers(list);
  // The array is created in this function and must be released here, after the group has received
  // it.
  SafeArrayDestroy(list);
  return group;
}

inline void PutMapLayers(ICIMMapDefinition* map, const std::vector<std::wstring>& uris) {
  SAFEARRAY* list = Kesh::NewTextsArray(uris);
  ViewOf(map)->put_Layers(list);
  SafeArrayDestroy(list);
}

// A document holding `map` and `layers` as its layer definitions.
inline ComPtr<ICIMMapDocument> NewDocument(ICIMMapDefinition* map, const std::vector<ComPtr<ICIMLayerDefinition>>& layers) {
  ComPtr<ICIMMapDocument> document;
  ovra::CreateCIMMapDocument(document);
  ComPtr<IArrayOfCIMDefinition> maps = ovra::CreateCIMDefinitionArray();
  ComPtr<IArrayOfCIMDefinition> definitions = ovra::CreateCIMDefinitionArray();
  // Add takes the general definition interface, so the map and each layer are queried for it
  // first.
  maps->Add(Kesh::As<ICIMDefinition>(map).get());
  for (const auto& layer : layers) definitions->Add(Kesh::As<ICIMDefinition>(layer.get()).get());
  document->putref_MapDefinitions(maps.get());
  document->putref_LayerDefinitions(definitions.get());
  return document;
}

inline double OleDate(double epochMs) { return ConvertFromJStime(epochMs); }

}  // namespace sceneexporttest
