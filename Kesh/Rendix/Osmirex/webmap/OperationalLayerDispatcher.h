// The layer dispatcher of the web map import: one layer JSON entry to a CIM layer document, the
// loops over a web map's layer, utility network and table arrays that place the results in
// drawing order, and the move of pending binary references into the current document.
//
// The readers the dispatcher chooses from are entries of a LayerReaderTable. Readers that are
// not built are empty entries: a layer that only such a reader could make is skipped with the
// warning "Skipping unsupported layer." (or message 7115 when broken layers count as errors).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>

namespace ovra {

class JSONWebConverter;

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// What CreateLayerFromServiceURL reports beside its layer.
struct ServiceURLLayerFlags {
  bool mapService = false;
  bool singleLayer = false;
};

struct LayerReaderTable {
  // Readers that make the main layer; `extras` collects companion definitions.
  using LayerReader =
      std::function<ComPtr<ICIMLayerDefinition>(JSONWebConverter&, const JSONObj& layer, IArrayOfCIMDefinition* extras)>;
  // Readers that make the whole layer document.
  using DocumentReader = std::function<ComPtr<ICIMLayerDocument>(JSONWebConverter&, const JSONObj& layer)>;
  using ServiceURLReader = std::function<ComPtr<ICIMLayerDefinition>(JSONWebConverter&, const JSONObj& layer,
                                                                     ServiceURLLayerFlags& flags)>;
  using TableReader = std::function<ComPtr<ICIMStandaloneTableDefinition>(JSONWebConverter&, const JSONObj& table)>;
  // The file reader sets `quiet` when the entry is refused without a message (a path that is
  // not "file:", outside the base folder, or no such tile package).
  using FileReader = std::function<ComPtr<ICIMLayerDefinition>(JSONWebConverter&, const JSONObj& layer,
                                                               IArrayOfCIMDefinition* extras, bool& quiet)>;

  LayerReader image;            // type "image"
  LayerReader webTiled;         // template URL, "wmtsInfo" or a web tiled type
  LayerReader wfs;              // type "WFS"
  LayerReader ogcFeature;       // type "OGCAPI" or "OGCFeatureLayer"
  DocumentReader featureCollection;
  DocumentReader buildingScene;
  LayerReader vectorTile;       // type "VectorTileLayer"
  DocumentReader subtypeGroup;
  DocumentReader catalog;
  LayerReader wms;              // "url" and type "WMS"
  LayerReader kml;              // "url" and type "KML"
  LayerReader csv;              // "url" and type "CSV"
  ServiceURLReader serviceURL;  // "url" and any other type
  FileReader file;              // no "url", a "path"
  DocumentReader group;         // "layerType" "GroupLayer"
  DocumentReader utilityNetwork;
  TableReader table;

  // Operations of the finishing steps; an empty entry is skipped.
  std::function<JSONObj(JSONWebConverter&, const wchar_t* itemId)> fetchPortalItemData;
  std::function<void(JSONWebConverter&, const JSONObj& source, ICIMLayerDefinition*)> readCommonLayerProperties;
  std::function<void(ICIMLayerDefinition*)> ensureLayer3DProperties;
  std::function<void(JSONWebConverter&, const wchar_t* itemId, const wchar_t* layerId, ICIMLayerDefinition*)>
      readPortalItemLayerProperties;
  std::function<void(JSONWebConverter&, const JSONObj& target, const JSONObj& source)> mergeMissingJSONMembers;
  std::function<void(JSONWebConverter&, const JSONObj& layer)> registerAdditionalTokens;
  std::function<void(JSONWebConverter&, const JSONObj& layer, IUnknown* sceneLayer, IArrayOfCIMDefinition* extras)>
      readSceneLayerModifications;
  // The custom parameters of the layer JSON onto a connection; the token properties of the
  // layer JSON for the converter's referer (null when the layer has none); a registration of
  // token properties with the remote connection manager.
  std::function<void(const JSONObj& layer, IUnknown* connection)> applyCustomParametersToConnection;
  std::function<ComPtr<IPropertySet>(const JSONObj& layer, const wchar_t* referer)> createExternalTokenProperties;
  std::function<void(JSONWebConverter&, IPropertySet* tokenProperties)> registerTokenProperties;
};

// The readers and operations built in this module.
const LayerReaderTable& DefaultLayerReaders();

// One layer JSON to a layer document; null when no reader made a layer (with the message the
// converter's settings ask for).
ComPtr<ICIMLayerDocument> ConvertOperationalLayer(JSONWebConverter& converter, const JSONObj& layer, bool portalLookup,
                                                  const LayerReaderTable& readers = DefaultLayerReaders());

// "operationalLayers" or "baseMapLayers": every object converted, its definitions appended to
// `definitions` and its main layer's URI placed in `layerList` (top first): operational layers
// at the front, basemap layers (map layer type 1) below all others in reverse array order,
// reference layers at the front. A transparency is given to basemap layers (web scenes).
// Pending definitions are flushed at the end.
void ConvertLayerArray(JSONWebConverter& converter, const JSONArr& layers, IArrayOfCIMDefinition* definitions,
                       IStringArray* layerList, std::optional<LONG> transparency = std::nullopt,
                       const LayerReaderTable& readers = DefaultLayerReaders());

// One entry of "utilityNetworks"; `placementCounter` is shared by the whole array and starts at 0.
// Layers other than basemap layers go to the end of the list.
void ConvertUtilityNetworkEntry(JSONWebConverter& converter, IArrayOfCIMDefinition* definitions,
                                IStringArray* layerList, LONG& placementCounter, const JSONObj& entry,
                                const LayerReaderTable& readers = DefaultLayerReaders());

// "tables": each table made is appended and its URI put at the front of `tableList`.
void ConvertTableArray(JSONWebConverter& converter, const JSONArr& tables, IArrayOfCIMDefinition* tableDefinitions,
                       IStringArray* tableList, const LayerReaderTable& readers = DefaultLayerReaders());

// Moves the converter's pending binary references into its current layout, map or layer
// document (the first that is set) and leaves an empty pending array.
void FlushPendingDefinitions(JSONWebConverter& converter);

// The layer of a document's first layer URI, null when not found.
ComPtr<ICIMLayerDefinition> GetFirstLayerDefinition(ICIMLayerDocument* document);

// A new repository URI for a layer.
std::wstring NewRepositoryURI();

}  // namespace ovra
