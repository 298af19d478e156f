/*
 * Reads the polygons that modify or filter a scene layer and adds them to the collection as a
 * feature layer definition of their own. The scene layer's type selects where the web layer names
 * the resource file. The polygons are loaded from that file, and the spatial reference comes from
 * the layer's JSON, opened through its data connection. The new definition is then tied to the
 * scene layer by its URI.
 */
#include "webmap/SceneLayerModifications.h"

#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/IndexedSceneLayerUtil.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/SceneLayerReader.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>

#include "webmap/BuiltInLayerReaders.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// The resource file: the base URI followed by the path without its first character, kept inside
// the base folder.
std::wstring ResourceFile(const JSONWebConverter& converter, const std::wstring& resourcePath) {
  // The path must not be empty, or substr throws; the caller checks this. "./geometries/a.json"
  // becomes "/geometries/a.json", and the loop then takes off the leading slash.
  std::wstring relative = resourcePath.substr(1);
  while (!relative.empty() && (relative.front() == L'/' || relative.front() == L'\\')) relative.erase(0, 1);
  return ResolveLayerFilePath(converter.BaseUri().str(), L"file:" + relative);
}

}  // namespace

HRESULT ReadSceneLayerModifications(JSONWebConverter& converter, const JSONObj& layer,
                                    ICIMIndexedSceneLayerDefinition* sceneLayer, IArrayOfCIMDefinition* collection) {
  if (!sceneLayer || !collection) return E_POINTER;
  // If the type cannot be read, -1 remains and the layer is passed over with S_OK.
  LONG type = -1;
  sceneLayer->get_SceneLayerType(&type);
  std::wstring resourcePath, relationship;
  if (type == 0) {
    resourcePath = layer.GetString(L"modifications").str();
    // Having no modifications is normal for this type, so it is no error.
    if (resourcePath.empty()) return S_OK;
  } else if (type == 1 || type == 2) {
    const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
    const JSONObj filter = definition.GetChild(L"polygonFilter");
    if (definition.IsEmpty() || filter.IsEmpty()) return S_OK;
    resourcePath = filter.GetString(L"geometries").str();
    relationship = filter.GetString(L"spatialRelationship").str();
    // Once a polygon filter is present it must name both its geometries and the relationship; half
    // a filter fails.
    if (resourcePath.empty() || relationship.empty()) return E_FAIL;
  } else {
    return S_OK;
  }

  ComPtr<IJSONArray> polygons = Kesh::JSONDeserializerRendix::GetModificationResource(ResourceFile(converter, resourcePath));
  if (!polygons) return E_FAIL;

  ComPtr<ICIMDataConnection> connection;
  if (sceneLayer->get_DataConnection(connection.GetAddressOf()) != S_OK || !connection) return E_FAIL;
  std::wstring serviceURL;
  LONG layerId = -1, sublayerId = -1;
  bool isService = false;
  // Must run before the reader is asked for the layer, since it supplies the layer and sublayer
  // ids used there.
  if (FAILED(Kesh::IndexedSceneLayerUtil::GetConnectionInfo(connection.get(), serviceURL, layerId, isService,
                                                            sublayerId)))
    return E_FAIL;
  Kesh::SceneLayerReader reader;
  ComPtr<IJSONObject> layerJSON;
  if (FAILED(reader.Open(connection.get(), -1)) || FAILED(reader.GetLayerJSON(layerId, sublayerId, layerJSON)))
    return E_FAIL;
  ComPtr<ISpatialReference> spatialReference =
      Kesh::IndexedSceneLayerUtil::GetSpatialReference(layerJSON.get(), converter.GeometryConverter());

  ComPtr<ICIMMap> map = CurrentMap(converter);
  ComPtr<ICIMFeatureLayerDefinition> modification;
  if (FAILED(Kesh::IndexedSceneLayerUtil::CreateModificationLayerFromJSON(
          converter.Repository().get(), map.get(), polygons.get(), sceneLayer, spatialReference.get(), type,
          relationship.c_str(), converter.GeometryConverter(), modification)) ||
      !modification)
    return E_FAIL;
  ComPtr<ICIMDefinition> definition = Kesh::As<ICIMDefinition>(modification.get());
  BString uri;
  // A definition without a URI is not added, as the scene layer could not refer to it.
  if (!definition || FAILED(definition->get_URI(uri.Out())) || FAILED(collection->Add(definition.get())))
    return E_FAIL;
  // Set last, so that a failure above never leaves the scene layer pointing at a definition that
  // is not in the collection.
  sceneLayer->put_ModificationLayerURI(uri.c_str());
  return S_OK;
}

}  // namespace ovra
