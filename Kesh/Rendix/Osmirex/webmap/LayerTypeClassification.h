// The web layer kind of a CIM layer: what the export writes it as, its "layerType" text, and the
// data connection facts the kind depends on.
#pragma once

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

enum class WebLayerKind : LONG {
  Unrecognized = 0,
  GeoRSS = 1,
  WebTiled = 2,
  KML = 3,
  WMS = 4,
  WMTS = 5,
  WFS = 6,
  OGCFeature = 7,
  CSV = 8,
  BingMapsAerial = 9,
  BingMapsRoad = 10,
  BingMapsHybrid = 11,
  OpenStreetMap = 12,
  Feature = 13,
  MapNotes = 14,
  MapService = 15,
  SceneService = 16,
  TiledMapService = 17,
  ImageService = 18,
  TiledImageService = 19,
  TiledElevationService = 20,
  ImageServiceVector = 21,
  Group = 22,
  PointCloud = 23,
  VectorTile = 24,
  IntegratedMesh = 25,
  Stream = 26,
  RasterData = 27,
  BuildingScene = 28,
  Annotation = 29,
  RasterDataElevation = 30,
  SubtypeGroup = 31,
  UtilityNetwork = 32,
  Voxel = 33,
  Dimension = 34,
  Catalog = 35,
};

// The kind of the layer; `definitions` (may be null) resolves the members of a group layer.
WebLayerKind ClassifyLayer(ICIMLayerDefinition* layer, IArrayOfCIMDefinition* definitions);
// The "layerType" text of the kind; std::invalid_argument ("Invalid layer type") outside the table.
BString LayerKindToLayerType(WebLayerKind kind);
// True when the scene connection names an integrated mesh ("meshpyramids" profile).
bool IsIntegratedMeshConnection(ICIMDataConnection* connection);
// The service URL behind the connection; empty when it has none.
BString GetDataConnectionURL(ICIMDataConnection* connection);
// Whether a layer whose data lives at `url` may be written ("ValidateLayersForSDK").
bool IsAcceptedLayerURL(JSONWebConverter& converter, const wchar_t* url);

// The layer's data connection, whichever kind of layer holds it; null when it has none.
ComPtr<ICIMDataConnection> GetLayerDataConnection(ICIMLayerDefinition* layer);
// The URI of a KML, vector tile or scene connection, else the service URL of a service connection.
BString GetConnectionURIText(ICIMDataConnection* connection);
bool IsSubtypeGroupLayer(ICIMLayerDefinition* layer);
bool IsBuildingSceneLayer(ICIMLayerDefinition* layer);
// The dynamic group layer that a catalog layer shows its items through.
bool IsCatalogDynamicGroupLayer(IUnknown* layer);
// An "http:" or "https:" URL (either case) with something after the scheme's "//".
bool IsHTTPOrHTTPSURL(const wchar_t* url);

}  // namespace ovra
