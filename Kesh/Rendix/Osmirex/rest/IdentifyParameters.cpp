/*
 * Turns the parameters of identify and find requests into a map description and an image
 * description, and puts the requested layer settings on the service's engine. Both entry points
 * check their inputs, set the output spatial reference and then parse the dynamic layers, which
 * may supply a view of their own. Without such a view, "layers" decides which of the service's
 * layers are shown. Both finish in ParseSharedParameters, which applies the collected layer
 * descriptions as its last step. A null result means success; the first error ends the parsing,
 * and the records may then be partly filled.
 */
#include "rest/IdentifyParameters.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <set>

#include <Formix/ClassIds.h>
#include <Formix/GeoTransformation.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <ole/numbers.h>

#include "frame/TypedCreators.h"
#include "operations/ApplyDescriptions.h"
#include "operations/ImageFormats.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "rest/DynamicLayersParameter.h"
#include "rest/ExportParameters.h"
#include "rest/ParameterGeometry.h"
#include "rest/LayerDescriptionMap.h"
#include "rest/LayerOptions.h"
#include "rest/NumberParameters.h"
#include "rest/HistoricMoment.h"
#include "rest/RangeParameterValues.h"
#include "rest/RequestFrame.h"
#include "rest/SpatialFilter.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::RESTError;

SearchRequestError Error400(const wchar_t* message) { return std::make_unique<RESTError>(400, message); }

// Null answers false, so the caller checks for a null reference itself.
bool IsUndefined(ISpatialReference* sr) {
  return sr && ComPtr<ISpatialReference>(sr).As<IUnknownCoordinateSystem>();
}

// Index 0 serves the spatial reference and the extent, index 1 the datum transformations, clipping
// and spatial filter. The result is null when the converter does not offer the interface.
ComPtr<IJSONConverterGeometry> Converter(Osmirex* context, int which) {
  return ComPtr<IUnknown>(context->geometryConverters[which]).As<IJSONConverterGeometry>();
}

// "sr" when it reads as a defined spatial reference, else the map's when `useMap`.
void ReadOutputReference(Osmirex* context, IJSONObject* input, ISpatialReference* mapReference, bool useMap,
                         MapDescription& mapDescription) {
  ComPtr<IJSONConverterGeometry> converter = Converter(context, 0);
  ComPtr<ISpatialReferenceFactory2> factory =
      ComPtr<IUnknown>(context->spatialReferenceFactory).As<ISpatialReferenceFactory2>();
  ComPtr<ISpatialReference> sr;
  // An "sr" that cannot be read counts as absent.
  if (converter && factory)
    JSONHandlerHelpersGDB::ParseSpatialReference(converter, input, L"sr", factory, &sr);
  // An unknown coordinate system counts the same as a missing "sr". When `useMap` is false, or
  // there is no map reference, the description keeps the reference it came with.
  if (sr && !IsUndefined(sr))
    mapDescription.spatialReference = sr.As<IUnknown>();
  else if (useMap && mapReference)
    mapDescription.spatialReference = ComPtr<ISpatialReference>(mapReference).As<IUnknown>();
}

// "mapExtent" as an envelope object, else as text; the extent in the map description's
// spatial reference. False when neither form is given; `reversed` tells an extent whose
// minimum lies above its maximum, which is not taken.
bool ReadMapExtent(Osmirex* context, IJSONObject* input, MapDescription& mapDescription, bool* reversed) {
  // True says that the parameter was given, not that it could be used: an unreadable extent also
  // returns true and changes nothing. The caller therefore has to look at `reversed` as well.
  ComPtr<IJSONObject> object;
  VARIANT_BOOL found = VARIANT_FALSE;
  ComPtr<IEnvelope> envelope;
  if (SUCCEEDED(input->GetChild(BString(L"mapExtent"), &object, &found)) && found == VARIANT_TRUE && object) {
    object->SetCaseSensitive(VARIANT_FALSE);
    // Checked on the JSON itself, before any conversion, so that the caller can refuse the request
    // instead of searching the default extent.
    if ((*reversed = IsEmptyOrReversedEnvelope(object, nullptr))) return true;
    ComPtr<IGeometry> geometry;
    if (ComPtr<IJSONConverterGeometry> converter = Converter(context, 0))
      if (SUCCEEDED(converter->ToGeometry(object, formix::kGeometryEnvelope, 0, &geometry)) && geometry)
        envelope = geometry.As<IEnvelope>();
  } else {
    BString text;
    // Neither an object nor a text was given; identify answers this with its "Missing 'mapExtent'"
    // error.
    if (!ReadText(input, L"mapExtent", text) || text.IsEmpty()) return false;
    // In "10,0,5,8" the minimum x of 10 lies above the maximum of 5, so `reversed` is set and
    // identify answers 400.
    if ((*reversed = IsEmptyOrReversedEnvelope(nullptr, text.c_str()))) return true;
    double corners[4];
    if (ParseCoordinateList(text.c_str(), 4, corners)) {
      envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
      if (envelope && FAILED(envelope->PutCoords(corners[0], corners[1], corners[2], corners[3]))) envelope = nullptr;
    }
  }
  if (!envelope) return true;  // unreadable: the extent stays as it was
  ComPtr<ISpatialReference> target = ComPtr<IUnknown>(mapDescription.spatialReference).As<ISpatialReference>();
  ComPtr<ISpatialReference> own;
  envelope->get_SpatialReference(&own);
  // An extent with a reference of its own is projected into the one of the description. An extent
  // without one, such as one read from text, is taken to be in that reference already. When the
  // projection fails, the old extent stays.
  if (target && own && FAILED(envelope->Project(target))) return true;
  WKSEnvelope extent{};
  // Copied only when all four corners are finite, so a projection that ends in infinity or NaN
  // cannot replace a usable extent.
  if (SUCCEEDED(envelope->QueryCoords(&extent.XMin, &extent.YMin, &extent.XMax, &extent.YMax)) &&
      std::isfinite(extent.XMin) && std::isfinite(extent.YMin) && std::isfinite(extent.XMax) &&
      std::isfinite(extent.YMax))
    mapDescription.extent = extent;
  return true;
}

// "datumTransformations": numbers as {"wkid": n}, objects as they are, others skipped.
void ReadDatumTransformations(Osmirex* context, IJSONObject* input, MapDescription& mapDescription) {
  ComPtr<IJSONArray> items;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetArray(BString(L"datumTransformations"), &items, &found)) || found != VARIANT_TRUE || !items)
    return;
  ComPtr<IArray> transformations = CreateArray();
  ComPtr<IJSONConverterGeometry> converter = Converter(context, 1);
  if (!transformations || !converter) return;
  // The array is attached before it is filled; the description refers to the same object, so the
  // items added below appear in it. If no item can be converted, the description holds an empty
  // array.
  mapDescription.datumTransformations = transformations.As<IUnknown>();
  LONG count = 0;
  items->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> object;
    LONG wkid = 0;
    VARIANT_BOOL isNumber = VARIANT_FALSE, isObject = VARIANT_FALSE;
    // A number such as 1234 is wrapped as {"wkid": 1234}, so that both forms go through the same
    // conversion below.
    if (SUCCEEDED(items->GetLong(i, &wkid, &isNumber)) && isNumber == VARIANT_TRUE) {
      object = CreateJSONObject();
      if (!object || FAILED(object->AddLong(BString(L"wkid"), wkid))) continue;
    } else if (FAILED(items->GetObject(i, &object, &isObject)) || isObject != VARIANT_TRUE || !object) {
      continue;
    }
    ComPtr<IGeoTransformation> transformation;
    if (SUCCEEDED(converter->ToGeoTransformation(object, &transformation)) && transformation)
      transformations->Add(transformation.As<IUnknown>());
  }
}

// Splits at the first ':' into option and list.
void SplitLayersText(const std::wstring& text, std::wstring& option, std::wstring& list, bool* hasColon) {
  // Only the first colon separates: "visible:1:2" gives the option "visible" and the list "1:2".
  // Without a colon the whole text is the option and the list is empty.
  size_t colon = text.find(L':');
  *hasColon = colon != std::wstring::npos;
  option = *hasColon ? text.substr(0, colon) : text;
  list = *hasColon ? text.substr(colon + 1) : std::wstring();
}

// Hides every layer, then shows the listed ones with their ancestors (and with
// `descendants`, the layers below them).
void ShowListedLayers(DynamicMapService* engine, const LayerInfoMap& layerInfos, const std::wstring& list,
                      bool descendants, LayerDescriptionMap& layers) {
  // The hiding acts on the engine at once, while the layers to show are only marked in their
  // descriptions. Those take effect when ParseSharedParameters applies them, so the two steps
  // belong together.
  engine->SetAllLayersInvisible();
  // A set, so that a group shared by several listed layers is handled once. If layer 4 lies in
  // group 2 and that in group 0, the list "4" marks layer 4 directly and adds 2 and 0 here.
  std::set<long> related;
  DelimitedList items(list.c_str());
  for (const std::wstring& item : items.Items()) {
    LayerDescription* description = LookupLayerDescriptionByText(engine, item.c_str(), layers);
    // An item without a layer description is passed over, and its ancestors and descendants are
    // not collected either.
    if (!description) continue;
    description->visible = true;
    const long id = LayerIdFromText(item.c_str());
    CollectAncestorLayerIds(layerInfos, id, related);
    if (descendants) CollectDescendantLayerIds(layerInfos, id, related);
  }
  for (long id : related)
    if (LayerDescription* description = LookupLayerDescription(engine, id, layers)) description->visible = true;
}

// The flag is taken from the first instance in the context's list. With an empty list or a null
// first entry it is true, so access control by ownership then counts as switched on.
bool OwnershipFlag(Osmirex* context) {
  const auto& list = context->instances.instances;
  return list.empty() || !list.front() ? true : list.front()->ownershipBasedAccessControl;
}

// What identify and find share after their own parameters: layer options, datum
// transformations, clipping and spatial filter, then the layer descriptions applied.
SearchRequestError ParseSharedParameters(Osmirex* context, ServiceInstance* instance, IJSONObject* input,
                                         const wchar_t* operation, MapDescription& mapDescription,
                                         DynamicIdMap& dynamicIds, CXMapView* view, LayerDescriptionMap& layers) {
  // A moment that cannot be read is refused, not searched as the current data.
  if (HistoricMomentUnreadable(input)) return Error400(L"Error parsing input.");
  // Layer options are parsed here only when the service's own layers are searched; with a view
  // from dynamic layers this step is skipped.
  if (!view && FAILED(ParseLayerOptions(context, instance, input, layers, OwnershipFlag(context))))
    return Error400(L"Invalid 'layerDefs' is specified");
  ReadDatumTransformations(context, input, mapDescription);
  if (SearchRequestError error = ParseMapRangeAndParameterValues(input, instance->engine.get(), mapDescription))
    return error;
  ComPtr<IJSONConverterGeometry> converter = Converter(context, 1);
  if (SearchRequestError error = ParseClipping(input, context, view, dynamicIds, instance, converter, operation,
                                               mapDescription))
    return error;
  if (SearchRequestError error = ParseSpatialFilter(input, view, dynamicIds, converter, instance, operation,
                                                    mapDescription, layers))
    return error;
  // Comes last because the layer options and the spatial filter may still change `layers`. After
  // an error above, the descriptions are not applied.
  ApplyLayerDescriptions(instance->engine.get(), nullptr, layers);
  return nullptr;
}

}  // namespace

// `values` must have room for `count` numbers, and some of them may already be written when the
// result is false. Items beyond `count` are ignored: with a count of 2, " 10 , 20.5,7" gives 10
// and 20.5.
bool ParseCoordinateList(const wchar_t* text, size_t count, double* values) {
  if (!text) return false;
  DelimitedList items(text);
  if (items.Count() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    std::wstring item = items[i];
    size_t first = item.find_first_not_of(L" \t\r\n"), last = item.find_last_not_of(L" \t\r\n");
    // An empty or blank item has no first character to start from; without this exit, substr would
    // be called with npos and throw.
    if (first == std::wstring::npos) return false;
    item = item.substr(first, last - first + 1);
    wchar_t* end = nullptr;
    const double value = ole::ParseDouble(item.c_str(), &end);
    // `end` still at the start means that no number was read, and a character left at `end` means
    // trailing text, so "12px" is refused.
    if (end == item.c_str() || *end || !std::isfinite(value)) return false;
    values[i] = value;
  }
  return true;
}

// "400,300" asks for 400 x 300 at the default 96 dpi, and "400,300,120" for the same size at 120
// dpi. A missing side reads as 0 and is refused, so "400" alone is an error.
SearchRequestError ParseIdentifyImageDisplay(const wchar_t* text, long maxWidth, long maxHeight,
                                             _ImageDescriptionDef& imageDescription) {
  DelimitedList items(text ? text : L"");
  // A number that no side or dpi holds ("1e308", "12.5") would read as its leading digits.
  for (size_t i = 0; i < items.Count() && i < 3; ++i)
    if (IsOutOfRangeIntegerText(items[i])) return Error400(L"Error processing 'imageDisplay' for identify operation.");
  const long width = items.Count() > 0 ? std::wcstol(items[0].c_str(), nullptr, 10) : 0;
  const long height = items.Count() > 1 ? std::wcstol(items[1].c_str(), nullptr, 10) : 0;
  double dpi = 96.0;
  if (items.Count() > 2) dpi = static_cast<double>(std::wcstol(items[2].c_str(), nullptr, 10));
  // A side of 0 has no map units per pixel to search with; it is refused, not passed on.
  long fittedWidth = 0, fittedHeight = 0;
  // The sides are tested again after the fit, because a long and thin image may lose its short
  // side when it is reduced to the maxima.
  if (!FitImageSize(width, height, maxWidth, maxHeight, &fittedWidth, &fittedHeight) || fittedWidth < 1 ||
      fittedHeight < 1)
    return Error400(L"Error processing 'imageDisplay' for identify operation.");
  if (!(dpi > 0)) return Error400(L"Invalid argument 'dpi'.");
  imageDescription.width = static_cast<int32_t>(fittedWidth);
  imageDescription.height = static_cast<int32_t>(fittedHeight);
  imageDescription.dpi = imageDescription.outputDpi = dpi;
  ParseImageFormat(BString(L""), nullptr, true, imageDescription);
  return nullptr;
}

// The required "mapExtent" and "imageDisplay" are checked before the layers are touched, so a
// request without them is refused before ShowListedLayers hides anything in the engine.
SearchRequestError ParseIdentifyMapDescriptions(Osmirex* context, ServiceInstance* instance, IJSONObject* input,
                                                ISpatialReference* mapReference, MapDescription& mapDescription,
                                                _ImageDescriptionDef& imageDescription, DynamicIdMap& dynamicIds,
                                                std::unique_ptr<CXMapView>& view, bool useMapReference) {
  if (!input || !context || !instance || !instance->engine) return Error400(L"Invalid input.");
  HRESULT built = S_OK;
  CachedMapServerInfo* serviceInfo = GetCachedMapServerInfo(context, instance, true, &built);
  if (!serviceInfo) return Error400(L"Invalid input.");
  DynamicMapService* engine = instance->engine.get();

  // Must run before ReadMapExtent, which projects the extent into the reference set here.
  ReadOutputReference(context, input, mapReference, useMapReference, mapDescription);
  ReadTimeParameter(input, engine->GetMap(), mapDescription);
  BString relation;
  if (ReadText(input, L"timeRelation", relation) && !relation.IsEmpty()) {
    const long code = TimeRelationFromKeyword(relation.c_str());
    // A negative code is not an error: the description keeps the time relation it had.
    if (code >= 0) mapDescription.timeRelation = static_cast<int32_t>(code);
  }
  bool reversed = false;
  if (!ReadMapExtent(context, input, mapDescription, &reversed))
    return Error400(L"Missing 'mapExtent' for identify operation.");
  if (reversed) return Error400(L"Error processing 'mapExtent' for identify operation.");
  BString display;
  if (!ReadText(input, L"imageDisplay", display) || display.IsEmpty())
    return Error400(L"Missing 'imageDisplay' for identify operation.");
  if (SearchRequestError error =
          ParseIdentifyImageDisplay(display.c_str(), instance->MaxImageWidth, instance->MaxImageHeight, imageDescription))
    return error;

  // Decides which layers are searched: if `view` is still null afterwards, the service's own
  // layers are used and "layers" may change their visibility.
  if (SearchRequestError error = ParseDynamicLayers(context, instance, input, dynamicIds,
                                                    L"Osmirex::ParseIdentifyMapDescriptions", context->Logger(), view,
                                                    false))
    return error;
  LayerDescriptionMap layers;
  if (!view) {
    BString layersText;
    if (ReadText(input, L"layers", layersText) && !layersText.IsEmpty()) {
      std::wstring option, list;
      bool colon = false;
      SplitLayersText(layersText.c_str(), option, list, &colon);
      // Only lists after "top" and "visible" change what is shown: "visible:3" shows layer 3 with
      // its ancestors and descendants. A list after "all" leaves the visibility alone; the
      // identify handler passes its ids to the search itself.
      if (colon && !option.empty() && !list.empty() &&
          (QzCompareNoCase(option.c_str(), L"top") == 0 || QzCompareNoCase(option.c_str(), L"visible") == 0))
        ShowListedLayers(engine, serviceInfo->layerInfos, list, true, layers);
    }
  }
  return ParseSharedParameters(context, instance, input, L"identify", mapDescription, dynamicIds, view.get(), layers);
}

SearchRequestError ParseFindMapDescriptions(Osmirex* context, ServiceInstance* instance, IJSONObject* input,
                                            ISpatialReference* mapReference, MapDescription& mapDescription,
                                            _ImageDescriptionDef& imageDescription, DynamicIdMap& dynamicIds,
                                            std::unique_ptr<CXMapView>& view) {
  if (!input || !context || !instance || !instance->engine) return Error400(L"Invalid input.");
  HRESULT built = S_OK;
  CachedMapServerInfo* serviceInfo = GetCachedMapServerInfo(context, instance, true, &built);
  if (!serviceInfo) return Error400(L"Invalid input.");
  // Find has no geometry that could bring a reference of its own, so the map's reference always
  // stands in for a missing "sr".
  ReadOutputReference(context, input, mapReference, true, mapDescription);
  imageDescription.width = imageDescription.height = 400;
  imageDescription.dpi = 96.0;
  if (SearchRequestError error = ParseDynamicLayers(context, instance, input, dynamicIds,
                                                    L"Osmirex::ParseFindMapDescriptions", context->Logger(), view,
                                                    false))
    return error;

  LayerDescriptionMap layers;
  if (!view) {
    BString layersText;
    ComPtr<IJSONArray> dynamicLayers;
    VARIANT_BOOL found = VARIANT_FALSE;
    // When the request carries "dynamicLayers", the "layers" list is ignored even if no view came
    // out of the parsing.
    const bool hasDynamic = SUCCEEDED(input->GetArray(BString(L"dynamicLayers"), &dynamicLayers, &found)) &&
                            found == VARIANT_TRUE && dynamicLayers;
    // Find's "layers" has no option in front: the whole text is the id list, as in "1,4".
    if (ReadText(input, L"layers", layersText) && !layersText.IsEmpty() && !hasDynamic)
      ShowListedLayers(instance->engine.get(), serviceInfo->layerInfos, layersText.c_str(), false, layers);
  }
  return ParseSharedParameters(context, instance, input, L"find", mapDescription, dynamicIds, view.get(), layers);
}

}  // namespace ovra
