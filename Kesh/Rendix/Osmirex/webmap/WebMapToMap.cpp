// The web map entry: one web map JSON document to a new CIM map document "Web Map".
#include <cmath>

#include <Mervel/CIMValues.h>
#include <Mervel/LabelUtil.h>
#include <Mervel/MapAndSceneUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/BString.h>
#include <Tabulon/JSONGeodatabaseNames.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/BookmarksAndSlides.h"
#include "webmap/FloorAwareMaps.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/PrintMapExtent.h"
#include "webmap/RangeInfosAndClipping.h"
#include "webmap/SearchConfiguration.h"
#include "webmap/StringArrayTexts.h"
#include "webmap/WidgetsAndTime.h"
#include "webmap/WebMapToMap.h"

namespace ovra {

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Builds a SAFEARRAY from the list as it stands at the moment of the call, so entries added
// afterwards don't reach the map. The array is made and destroyed here, whatever the setter
// returns.
HRESULT PutTexts(ICIMMap* map, bool tables, IStringArray* list) {
  SAFEARRAY* array = Kesh::NewTextsArray(TextsOfStringArray(list));
  if (!array) return E_OUTOFMEMORY;
  const HRESULT hr = tables ? map->put_StandaloneTables(array) : map->put_Layers(array);
  SafeArrayDestroy(array);
  return hr;
}

}  // namespace

// A web map with neither background leaves the map's colour as it was. The top-level member wins
// whenever it isn't empty, even if it has no colour; the nested path isn't tried then.
void ApplyBackgroundColor(JSONWebConverter& converter, const JSONObj& webMap, ICIMMapDefinition* map) {
  JSONObj background = webMap.GetChild(L"background");
  if (background.IsEmpty()) background = webMap.GetNestedChild(L"mapOptions.background");
  if (background.IsEmpty() || !map) return;
  ComPtr<ICIMColor> color;
  const JSONArr colorArray = background.GetArray(L"color");
  ComPtr<IJSONWebConverter> self;
  converter.QueryInterface(IID_IJSONWebConverter, self.OutVoid());
  if (self && colorArray.Get()) self->ConvertColorJSONToCIM(colorArray.Get(), color.GetAddressOf());
  map->putref_BackgroundColor(color.get());
}

// Works on item 0 of the map definitions, so the map has to be in the document before this is
// called. Each missing piece ends it quietly, with no result for the caller.
void SetDefaultCorvanePlacement(ICIMMapDocument* document) {
  ComPtr<ICIMCorvaneGeneralPlacementProperties> placement =
      CreateAs<ICIMCorvaneGeneralPlacementProperties>(CLSID_CIMCorvaneGeneralPlacementProperties);
  if (!placement || FAILED(Kesh::LabelUtil::InitCorvaneGeneralPlacementProperties(placement.get()))) return;
  // Set after the general defaults are filled in, so that this value is the one that stays.
  placement->put_AllowBorderOverlap(VARIANT_FALSE);
  ComPtr<IArrayOfCIMDefinition> maps;
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps) return;
  ComPtr<ICIMDefinition> first;
  if (FAILED(maps->get_Item(0, first.GetAddressOf())) || !first) return;
  if (ComPtr<ICIMMapDefinition> map = first.As<ICIMMapDefinition>())
    map->putref_GeneralPlacementProperties(placement.As<ICIMGeneralPlacementProperties>().get());
}

// Works in a fixed order: version check, document and arrays, map definition, spatial reference,
// layers and tables, then the map-level readers that need all of these. The caller's pointer is
// filled only by the last statement, so a failing HRESULT on the way leaves it null.
HRESULT JSONWebConverter::ConvertWebMapToCIM(IJSONObject* webMap, IUnknown* bookmarkInput,
                                             ICIMMapDocument** document) {
  if (!webMap || !document) return E_POINTER;
  ScopedBaseUri scope(reader_, baseUri_);
  tolvexPaths_.Reset();
  *document = nullptr;
  // Member names match regardless of case from here on, so "OperationalLayers" is found like
  // "operationalLayers". It has to precede the version check, which already reads the JSON.
  webMap->SetCaseSensitive(VARIANT_FALSE);
  webScene_ = false;

  // Runs before anything is created: a rejected version leaves the current document as it was.
  HRESULT hr = CheckWebMapVersion(webMap, WebMapConstants::c_supportedWebMapVersion);
  if (FAILED(hr)) return hr;

  ComPtr<ICIMMapDocument> mapDocument;
  hr = CreateCIMMapDocument(mapDocument);
  // A success code without a document becomes E_FAIL, so callers don't meet success with a null
  // result.
  if (FAILED(hr) || !mapDocument) return FAILED(hr) ? hr : E_FAIL;
  // The readers add their definitions to these three arrays, and that is how layers, tables and
  // the map get into the document.
  ComPtr<IArrayOfCIMDefinition> layerDefinitions =
      DocumentArray(mapDocument.get(), &ICIMMapDocument::get_LayerDefinitions, &ICIMMapDocument::putref_LayerDefinitions);
  ComPtr<IArrayOfCIMDefinition> tableDefinitions =
      DocumentArray(mapDocument.get(), &ICIMMapDocument::get_TableDefinitions, &ICIMMapDocument::putref_TableDefinitions);
  ComPtr<IArrayOfCIMDefinition> mapDefinitions =
      DocumentArray(mapDocument.get(), &ICIMMapDocument::get_MapDefinitions, &ICIMMapDocument::putref_MapDefinitions);

  ComPtr<ICIMMapDefinition> map = CreateCIMMapDefinition();
  ComPtr<ICIMMap> mapView = map ? map.As<ICIMMap>() : nullptr;
  if (!map || !mapView || !layerDefinitions || !tableDefinitions || !mapDefinitions) return E_FAIL;
  map->put_Name(String(7112, ResourceModule()).c_str());
  map->put_URI(Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str());
  // In a new document this becomes the first map definition, the one SetDefaultCorvanePlacement
  // picks up at the end.
  hr = mapDefinitions->Add(map.As<ICIMDefinition>().get());
  if (FAILED(hr)) return hr;
  // The readers work on the new document from here on; a document that could not be set up never becomes
  // current. Layers found by web map id belong to this web map only.
  currentMapDocument_ = mapDocument;
  layersByWebMapId_.clear();

  const JSONObj json(webMap);
  // A number is taken as it is; otherwise a text such as "2.31" is parsed to 2.31. An empty text
  // or one without a finite value leaves webMapVersion_ unchanged.
  if (std::optional<double> version = json.GetDouble(L"version")) {
    webMapVersion_ = *version;
  } else {
    // The version is usually written as a text.
    const BString text = json.GetString(L"version");
    const double parsed = String(text.c_str()).AsDouble();
    if (!text.IsEmpty() && std::isfinite(parsed)) webMapVersion_ = parsed;
  }
  authoringApp_ = String(json.GetString(L"authoringApp").c_str());

  // While the definitions go into the document's arrays, these two lists gather the texts that the
  // map itself will hold for its layers and tables.
  ComPtr<IStringArray> layerList = CreateStringArray();
  ComPtr<IStringArray> tableList = CreateStringArray();
  if (!layerList || !tableList) return E_FAIL;

  const JSONObj baseMap = json.GetChild(L"baseMap");
  const JSONObj spatialReferenceJSON = json.GetChild(JSONGeodatabaseNames::gSpatialRefName);

  ComPtr<ISpatialReference> spatialReference;
  // The default 2D system applies only when the web map names none. One that is named but can't be
  // read ends as null and isn't replaced by the default.
  if (spatialReferenceJSON.IsEmpty()) {
    if (ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory())
      factory->CreateSpatialReference(Kesh::MapAndSceneUtil::c_defaultSpatialRefFactoryCode_2D,
                                      spatialReference.GetAddressOf());
  } else if (geometryConverter_) {
    if (FAILED(geometryConverter_->ToSpatialReference(spatialReferenceJSON.Get(), spatialReference.GetAddressOf())))
      spatialReference = nullptr;
  }
  // The map stores its spatial reference as text. A failed write is cleared, and null is stored
  // instead of an empty text. The object itself is kept for the wraparound test below.
  BString spatialReferenceText;
  if (spatialReference && geometryConverter_ &&
      FAILED(geometryConverter_->WriteSpatialReferenceText(spatialReference.get(), spatialReferenceText.Out())))
    spatialReferenceText.Clear();
  map->put_SpatialReference(spatialReferenceText.IsEmpty() ? nullptr : spatialReferenceText.c_str());

  map->put_ReferenceScale(json.GetDouble(L"referenceScale").value_or(0.0));

  // Operational layers, utility networks and base map layers share one array and one list, so the
  // base map entries come after the others.
  ConvertLayerArray(*this, json.GetArray(L"operationalLayers"), layerDefinitions.get(), layerList.get());
  // Declared outside the lambda so that the one counter lives across all utility network entries.
  LONG placementCounter = 0;
  json.GetArray(L"utilityNetworks").ForEachObject([&](const JSONObj& entry) {
    ConvertUtilityNetworkEntry(*this, layerDefinitions.get(), layerList.get(), placementCounter, entry);
  });
  FlushPendingDefinitions(*this);
  ConvertLayerArray(*this, baseMap.GetArray(L"baseMapLayers"), layerDefinitions.get(), layerList.get());
  ConvertTableArray(*this, json.GetArray(L"tables"), tableDefinitions.get(), tableList.get());
  // Only now are both lists complete; PutTexts takes their contents as they are at this point.
  PutTexts(mapView.get(), false, layerList.get());
  PutTexts(mapView.get(), true, tableList.get());

  // Bookmark thumbnails go into the repository the caller hands in, when it is one.
  ComPtr<ICIMRepository> bookmarkRepository;
  // An input that is no repository leaves this pointer null, and the bookmarks are still read.
  if (bookmarkInput) bookmarkInput->QueryInterface(IID_ICIMRepository, bookmarkRepository.OutVoid());
  ReadBookmarks(*this, json.GetArray(L"bookmarks"), map.get(), bookmarkRepository.get());
  ReadMapRangeInfo(*this, json.GetChild(L"mapRangeInfo"), mapView.get(), layerDefinitions.get());
  ReadMapFloorInfo(*this, json.GetChild(L"mapFloorInfo"), map.get());

  // The widgets come after the bookmarks, range and floor infos: the floor filter joins their floor properties.
  ReadWidgets(*this, json.GetChild(WebMapConstants::c_widgets), map.get(), true, true);
  // The initial view after the widgets: a time slider's map time wins over the initial time extent.
  ApplyInitialState(*this, json.GetChild(WebMapConstants::c_initialState), map.get());

  ApplyBackgroundColor(*this, json, map.get());
  ReadSearchConfiguration(*this, json.GetChild(L"applicationProperties").Get(), mapView.get());

  // Maps in a world-wrapping reference may wrap around the date line.
  LONG code = 0;
  // 3857 is Web Mercator and 4326 is WGS 84. With another code, such as 2056, or one that can't be
  // read, the flag isn't set.
  if (spatialReference && SUCCEEDED(spatialReference->get_FactoryCode(&code)) && (code == 3857 || code == 4326))
    map->put_EnableWraparound(VARIANT_TRUE);
  map->put_FromWebMap(VARIANT_TRUE);

  SetDefaultCorvanePlacement(mapDocument.get());
  // Gives the caller a reference of its own. The converter keeps the document as its current one
  // after the return.
  return mapDocument->QueryInterface(IID_ICIMMapDocument, reinterpret_cast<void**>(document));
}

}  // namespace ovra
