#include "rest/ExportParameters.h"

#include <cmath>
#include <set>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Krgapi/KRGColor.h>
#include <Modelra/CIM.h>
#include <Mervel/CIMValues.h>
#include <Plandra/JSONDeserializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/ValueArrays.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>

#include "frame/TypedCreators.h"
#include "operations/ApplyDescriptions.h"
#include "operations/ImageFormats.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/QueryFilterValidation.h"
#include "rest/Clipping.h"
#include "rest/DynamicLayersParameter.h"
#include "rest/LayerOptions.h"
#include "rest/NumberParameters.h"
#include "rest/ParameterGeometry.h"
#include "rest/HistoricMoment.h"
#include "rest/RangeParameterValues.h"
#include "rest/RequestFrame.h"
#include "rest/SearchOperationSupport.h"
#include "rest/SpatialFilter.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr wchar_t kMethod[] = L"Osmirex::ParseExportMapDescriptions";
constexpr double kMaxRotation = 1e9;  // degrees

std::unique_ptr<RESTSupport::RESTError> Bad(const wchar_t* message) {
  return std::make_unique<RESTSupport::RESTError>(400, message);
}

std::vector<std::wstring> SplitItems(const std::wstring& text, wchar_t delimiter) {
  std::vector<std::wstring> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::wstring::npos) end = text.size();
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

bool ReadDouble(IJSONObject* object, const wchar_t* name, double* value) {
  double v = 0.0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetDouble(BString(name), &v, &found)) || !found) return false;
  *value = v;
  return true;
}

bool IsNullMember(IJSONObject* object, const wchar_t* name) {
  VARIANT_BOOL isNull = VARIANT_FALSE;
  return object && SUCCEEDED(object->IsNull(BString(name), &isNull)) && isNull == VARIANT_TRUE;
}

// The map's background colour, else the export's near-white.
ComPtr<ICIMColor> BackgroundColor(IMEMap* map) {
  ComPtr<ICIMColor> color;
  ComPtr<ICIMMapDefinition> definition;
  if (map && map->get_MapDefinition(&definition) == S_OK && definition) definition->get_BackgroundColor(&color);
  if (color) return color;
  ComPtr<ICIMRGBColor> rgb = CreateAs<ICIMRGBColor>(CLSID_CIMRGBColor);
  SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 0, 4);
  if (!rgb || !values) {
    if (values) SafeArrayDestroy(values);
    return {};
  }
  const double parts[4] = {253.0, 253.0, 253.0, 100.0};
  for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(values, &i, const_cast<double*>(&parts[i]));
  rgb->put_Values(values);
  SafeArrayDestroy(values);
  return rgb.As<ICIMColor>();
}

// The rotation the map's definition is drawn with (degrees); 0 without one.
double MapRotation(IMEMap* map) {
  ComPtr<ICIMMapDefinition> definition;
  double rotation = 0.0;
  if (!map || map->get_MapDefinition(&definition) != S_OK || !definition || FAILED(definition->get_Rotation(&rotation)) ||
      !std::isfinite(rotation))
    return 0.0;
  return rotation;
}

ComPtr<ISpatialReference> ReadSpatialReference(Osmirex* context, IJSONObject* input, const wchar_t* name) {
  ComPtr<IJSONConverterGeometry> converter = context->geometryConverters[0].As<IJSONConverterGeometry>();
  ComPtr<ISpatialReferenceFactory2> factory = context->spatialReferenceFactory.As<ISpatialReferenceFactory2>();
  ComPtr<ISpatialReference> sr;
  if (FAILED(JSONHandlerHelpersGDB::ParseSpatialReference(converter.get(), input, name, factory.get(), &sr)))
    sr.Reset();
  return sr;
}

void ReadDatumTransformations(Osmirex* context, IJSONObject* input, MapDescription& mapDescription) {
  ComPtr<IJSONArray> list;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetArray(BString(L"datumTransformations"), &list, &found)) || !found || !list) return;
  ComPtr<IArray> transformations;
  if (FAILED(TryCreateArray(transformations)) || !transformations) return;
  ComPtr<IJSONConverterGeometry> converter = context->geometryConverters[1].As<IJSONConverterGeometry>();
  LONG count = 0;
  list->GetCount(&count);
  for (LONG i = 0; converter && i < count; ++i) {
    ComPtr<IJSONObject> item;
    VARIANT_BOOL isObject = VARIANT_FALSE;
    LONG wkid = 0;
    VARIANT_BOOL isNumber = VARIANT_FALSE;
    if (SUCCEEDED(list->GetLong(i, &wkid, &isNumber)) && isNumber) {
      item = CreateJSONObject();
      if (!item) continue;
      item->AddLong(BString(L"wkid"), wkid);
    } else if (FAILED(list->GetObject(i, &item, &isObject)) || !isObject || !item) {
      continue;
    }
    ComPtr<IGeoTransformation> transformation;
    if (SUCCEEDED(converter->ToGeoTransformation(item.get(), &transformation)) && transformation)
      transformations->Add(transformation.get());
  }
  mapDescription.datumTransformations = transformations.As<IUnknown>();
}

}  // namespace

void ReadTimeParameter(IJSONObject* input, IMEMap* map, MapDescription& mapDescription) {
  if (!input) return;
  BString timeText;
  // The host hands a single instant in as a number.
  if (ReadTextOrInteger(input, L"time", timeText) && !timeText.IsEmpty()) {
    // "t" or "start,end" in milliseconds; text that reads as no time leaves none.
    ComPtr<IJSONArray> times = CreateJSONArray();
    const std::wstring wrapped = L"[" + timeText.str() + L"]";
    ComPtr<ITimeValue> value;
    if (times && SUCCEEDED(times->FromJSONString(BString(wrapped.c_str()))) &&
        SUCCEEDED(plandra::JSONDeserializerCarto::GetTimeValue(times.get(), &value)) && value) {
      ComPtr<ITimeReference> holder, utc;
      if (SUCCEEDED(CreateUTCTimeZone(holder, &utc)) && utc) {
        mapDescription.timeReference = utc.As<IUnknown>();
        value->putref_TimeReference(utc.get());
      }
      mapDescription.timeValue = value.As<IUnknown>();
    }
  } else if (IsNullMember(input, L"time") && map) {
    ComPtr<ITimeValue> extent = GetMapTimeExtent(map);
    mapDescription.timeValue = extent.As<IUnknown>();
  }
}

long TimeRelationFromKeyword(const wchar_t* keyword) {
  static const wchar_t* const kRelations[] = {L"ovraTimeRelationOverlaps", L"ovraTimeRelationOverlapsStartWithinEnd",
                                              L"ovraTimeRelationAfterStartOverlapsEnd", L"ovraTimeRelationWithin"};
  for (long i = 0; i < 4; ++i)
    if (keyword && QzCompareNoCase(keyword, kRelations[i]) == 0) return i;
  return -1;
}

std::unique_ptr<RESTSupport::RESTError> ParseExportSize(const wchar_t* sizeText, long maxWidth, long maxHeight,
                                                        _ImageDescriptionDef& image) {
  long width = 0, height = 0;
  if (sizeText && *sizeText) {
    const std::vector<std::wstring> items = SplitItems(sizeText, L',');
    // A side written as a number that no image side holds ("1e308", "12.5") is no size.
    for (size_t i = 0; i < items.size() && i < 2; ++i)
      if (IsOutOfRangeIntegerText(items[i])) return Bad(L"Invalid 'size'.");
    if (!items.empty()) width = LayerIdFromText(items[0].c_str());
    if (items.size() > 1) height = LayerIdFromText(items[1].c_str());
  }
  // Both sides are needed: an image one pixel wide is the least that can be drawn.
  long fittedWidth = 0, fittedHeight = 0;
  if (width < 1 || height < 1 || !FitImageSize(width, height, maxWidth, maxHeight, &fittedWidth, &fittedHeight) ||
      fittedWidth < 1 || fittedHeight < 1)
    return Bad(L"Invalid 'size'.");
  image.width = static_cast<int32_t>(fittedWidth);
  image.height = static_cast<int32_t>(fittedHeight);
  return nullptr;
}

void ParseLayersParameter(DynamicMapService* engine, const LayerInfoMap* layerInfos, const wchar_t* text,
                          LayerDescriptionMap& map) {
  if (!engine || !text || !*text) return;
  const std::wstring all(text);
  const size_t colon = all.find(L':');
  if (colon == std::wstring::npos) return;
  const std::wstring mode = all.substr(0, colon), list = all.substr(colon + 1);
  if (mode.empty() || list.empty()) return;
  const bool show = QzCompareNoCase(mode.c_str(), L"show") == 0;
  const bool hide = QzCompareNoCase(mode.c_str(), L"hide") == 0;
  const bool exclude = QzCompareNoCase(mode.c_str(), L"exclude") == 0;
  if (show) engine->SetAllLayersInvisible();
  if (hide) engine->SetAllLayersVisible();
  const bool visible = !(hide || exclude);
  std::set<long> related;
  for (const std::wstring& item : SplitItems(list, L',')) {
    LayerDescription* description = LookupLayerDescriptionByText(engine, item.c_str(), map);
    if (!description) continue;
    description->visible = visible;
    if (show && layerInfos) {
      const long id = LayerIdFromText(item.c_str());
      CollectAncestorLayerIds(*layerInfos, id, related);
      CollectDescendantLayerIds(*layerInfos, id, related);
    }
  }
  for (long id : related)
    if (LayerDescription* description = LookupLayerDescription(engine, id, map)) description->visible = true;
}

std::unique_ptr<RESTSupport::RESTError> ParseExportMapDescriptions(Osmirex* context, ServiceInstance* instance,
                                                                   IJSONObject* input, MapDescription& mapDescription,
                                                                   _ImageDescriptionDef& imageDescription,
                                                                   std::unique_ptr<CXMapView>& view, bool forLegends) {
  if (!input || !context || !instance || !instance->engine) return Bad(L"Invalid input.");
  HRESULT built = S_OK;
  CachedMapServerInfo* info = GetCachedMapServerInfo(context, instance, true, &built);
  if (!info) return Bad(L"Invalid input.");
  // A moment that cannot be read is refused, not drawn as the current data.
  if (HistoricMomentUnreadable(input)) return Bad(L"Error parsing input.");
  DynamicMapService* engine = instance->engine.get();
  IMEMap* map = engine->GetMap();
  ComPtr<IJSONConverterGeometry> converter = context->geometryConverters[0].As<IJSONConverterGeometry>();
  ComPtr<IJSONConverterGeometry> secondConverter = context->geometryConverters[1].As<IJSONConverterGeometry>();

  ComPtr<IJSONObject> bboxObject;
  VARIANT_BOOL found = VARIANT_FALSE;
  BString bboxText;
  if (FAILED(input->GetChild(BString(L"bbox"), &bboxObject, &found)) || !found) {
    bboxObject.Reset();
    ReadText(input, L"bbox", bboxText);
  }
  BString sizeText;
  ReadText(input, L"size", sizeText);

  imageDescription.antialiasingMode = instance->AntialiasingMode;
  imageDescription.textAntialiasingMode = instance->TextAntialiasingMode;
  if (auto error = ParseExportSize(sizeText.c_str(), instance->MaxImageWidth, instance->MaxImageHeight,
                                   imageDescription))
    return error;

  bool transparent = false;
  ReadBoolean(input, L"transparent", &transparent);

  if (IsEmptyOrReversedEnvelope(bboxObject.get(), bboxText.c_str())) return Bad(L"Invalid 'bbox'.");
  ComPtr<IEnvelope> envelope;
  if (bboxObject) {
    ComPtr<IGeometry> geometry;
    if (converter && SUCCEEDED(converter->ToGeometry(bboxObject.get(), 5, 0, &geometry)) && geometry)
      envelope = geometry.As<IEnvelope>();
  } else if (!bboxText.IsEmpty()) {
    for (const std::wstring& item : SplitItems(bboxText.c_str(), L','))
      if (IsNonFiniteNumberText(item)) return Bad(L"Invalid 'bbox'.");
    envelope = EnvelopeFromText(bboxText.c_str());
  }

  double dpi = 96.0;
  if (ReadFiniteNumber(input, L"dpi", &dpi) == NumberMember::Bad || !(dpi > 0.0))
    return Bad(L"Invalid argument 'dpi'.");
  if (dpi > instance->MaxDpi) {
    dpi = instance->MaxDpi;
    context->Logger().LogMessage(2, kMethod, logmsg::kDpiReset.code,
                                 L"dpi is too high and is reset back to the service max dpi value.");
  }
  imageDescription.dpi = dpi;
  imageDescription.outputDpi = dpi;

  ComPtr<ISpatialReference> imageSr = ReadSpatialReference(context, input, L"imageSR");
  if (!imageSr && map) map->get_SpatialReference(&imageSr);
  mapDescription.spatialReference = imageSr.As<IUnknown>();

  ComPtr<ICIMColor> background = BackgroundColor(map);
  ComPtr<IKRGColor> transparentColor;
  if (transparent && background) {
    KRG::RGBA rgba;
    if (Kesh::ColorOf(background.get(), &rgba))
      transparentColor = KRG::CreateRGBColor(rgba.r, rgba.g, rgba.b).As<IKRGColor>();
  }
  mapDescription.backgroundColor = background.As<IUnknown>();

  BString format;
  if (!ReadText(input, L"format", format) || format.IsEmpty()) format = BString(L"png32");
  ParseImageFormat(format, transparentColor.get(), transparent, imageDescription);

  ComPtr<ISpatialReference> bboxSr = ReadSpatialReference(context, input, L"bboxSR");
  if (envelope && !bboxSr) {
    envelope->get_SpatialReference(&bboxSr);
    if (!bboxSr && map) map->get_SpatialReference(&bboxSr);
  }

  // A rotation must be an angle: finite, and small enough to keep its fraction of a degree.
  double rotation = 0.0;
  const NumberMember rotationRead = ReadFiniteNumber(input, L"rotation", &rotation);
  if (rotationRead == NumberMember::Bad || std::fabs(rotation) > kMaxRotation) return Bad(L"Invalid 'rotation'.");
  if (rotationRead == NumberMember::Finite && rotation != 0.0)
    mapDescription.rotation = rotation;
  else if (IsNullMember(input, L"rotation"))
    mapDescription.rotation = MapRotation(map);

  if (envelope && bboxSr) envelope->putref_SpatialReference(bboxSr.get());
  double scale = 0.0;
  if (ReadDouble(input, L"mapScale", &scale) && scale != 0.0 && envelope) {
    // The extent about the box's centre that shows this scale, measured in the image's
    // reference (the centre is taken there first, so a box in another reference keeps
    // its place).
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    ComPtr<IPoint> center = CreateAs<IPoint>(formix::CLSID_Point);
    ComPtr<IEnvelope> scaled;
    if (center && SUCCEEDED(envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax)) &&
        SUCCEEDED(center->PutCoords((xmin + xmax) / 2, (ymin + ymax) / 2))) {
      if (bboxSr) center->putref_SpatialReference(bboxSr.get());
      if ((!imageSr || !bboxSr || SUCCEEDED(center->Project(imageSr.get()))) &&
          SUCCEEDED(MapServiceHelpers::GetCenterAndScaleExtent(center.get(), scale, 0, 0, imageDescription.width,
                                                               imageDescription.height, imageDescription.dpi,
                                                               imageSr.get(), &scaled)) &&
          scaled) {
        envelope = scaled;
        mapDescription.scale = scale;
      }
    }
  }

  if (envelope) {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // A box that cannot be taken into the image's reference leaves the map's extent.
    if ((!imageSr || SUCCEEDED(envelope->Project(imageSr.get()))) &&
        SUCCEEDED(envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax)) && std::isfinite(xmin) &&
        std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax))
      mapDescription.extent = WKSEnvelope{xmin, ymin, xmax, ymax};
  }

  ReadTimeParameter(input, map, mapDescription);
  BString relation;
  if (ReadText(input, L"timeRelation", relation)) {
    const long code = TimeRelationFromKeyword(relation.c_str());
    if (code >= 0) mapDescription.timeRelation = static_cast<int32_t>(code);
  }

  LayerDescriptionMap descriptions;
  DynamicIdMap dynamicIds;
  if (!forLegends) {
    if (auto error = ParseDynamicLayers(context, instance, input, dynamicIds, kMethod, context->Logger(), view, true))
      return error;
  }

  BString layers;
  if (ReadText(input, L"layers", layers)) ParseLayersParameter(engine, &info->layerInfos, layers.c_str(), descriptions);

  VARIANT_BOOL ownership = VARIANT_TRUE;
  GetOwnershipAccessControlFlag(context, &ownership);
  if (FAILED(ParseLayerOptions(context, instance, input, descriptions, ownership != VARIANT_FALSE)))
    return Bad(L"Invalid 'layerDefs' is specified");

  ReadDatumTransformations(context, input, mapDescription);
  if (auto error = ParseMapRangeAndParameterValues(input, engine, mapDescription)) return error;

  const wchar_t* operation = forLegends ? L"queryLegends" : L"export";
  if (auto error = ParseClipping(input, context, view.get(), dynamicIds, instance, secondConverter.get(), operation,
                                 mapDescription))
    return error;
  if (auto error = ParseSpatialFilter(input, view.get(), dynamicIds, secondConverter.get(), instance, operation,
                                      mapDescription, descriptions))
    return error;

  ApplyLayerDescriptions(engine, view.get(), descriptions);
  return nullptr;
}

}  // namespace ovra
