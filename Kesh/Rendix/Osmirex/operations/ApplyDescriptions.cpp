/*
 * Carries the map description of a request over to the drawing engine.
 * ApplyMapDescriptionToService sets the order: custom graphics, one record with the map-wide
 * values, the layer descriptions with their group members, and last the owner restriction where
 * the instance asks for it. An error code from one of these steps ends the request there. The
 * steps share the HandledLayerSet: applying layer descriptions fills it, and the ownership pass
 * skips the layers in it, so the two cannot change places. ResolveRequestedLayerIds stands apart
 * and only sorts ids and descriptions into the caller's containers.
 */
#include "operations/ApplyDescriptions.h"

#include <cmath>

#include <Carto/FillSymbol.h>
#include <Carto/MapDescriptionExport.h>
#include <Carto/GraphicElements.h>
#include <Carto/GroupLayerDescription.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Modelra/CIM.h>
#include <Rendix/MapServiceHelpers.h>

#include "frame/TypedCreators.h"
#include "operations/ClassicDrawingConversion.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/PrepareRequestDescriptions.h"
#include "operations/QueryFilterValidation.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// Indexed by the unit code itself: 1 is a millisecond, then second, minute, hour, day and week at
// 6. Entry 0 only keeps the index aligned, because Shift does not read it.
constexpr double kMicrosecondsPerUnit[] = {0.0, 1e3, 1e6, 60e6, 3600e6, 86400e6, 7 * 86400e6};
constexpr double kMonthsPerUnit[] = {1.0, 12.0, 120.0, 1200.0};  // units 7 to 10
// Average month of the Gregorian calendar, 365.2425 / 12 days. It serves only for the fraction of
// a month; whole months go through AddMonths.
constexpr double kMicrosecondsPerMonth = 30.436875 * 86400e6;

// Moves `time` by `sign` x `offset` units.
void Shift(ITime* time, double offset, long units, int sign) {
  if (units >= 1 && units <= 6) {
    time->AddMicroseconds(static_cast<LONGLONG>(std::llround(sign * offset * kMicrosecondsPerUnit[units])));
  } else if (units >= 7 && units <= 10) {
    const double months = sign * offset * kMonthsPerUnit[units - 7];
    // trunc cuts toward zero, so the rest has the sign of the offset: -1.5 months is one month
    // back and then 0.5 x 30.436875, about 15.2 days, further back. Whole months are stepped by
    // the calendar because their lengths differ.
    const double whole = std::trunc(months);
    time->AddMonths(static_cast<LONG>(whole));
    time->AddMicroseconds(static_cast<LONGLONG>(std::llround((months - whole) * kMicrosecondsPerMonth)));
  }
}

// Shift changes a time in place, so each end of a window needs an object of its own. Only the
// value is copied. A null or unreadable source gives the time as CreateTime makes it; the result
// is null only if that creation fails.
ComPtr<ITime> CopyTime(ITime* time) {
  ComPtr<ITime> copy = CreateTime();
  DATE value = 0;
  if (copy && time && SUCCEEDED(time->get_Value(&value))) copy->put_Value(value);
  return copy;
}

// The DisableIdentifyRelates setting of the instance the request runs under.
bool DisableIdentifyRelates(Osmirex* service) {
  ServiceInstance* active = RequestInstance(service);
  return active && active->DisableIdentifyRelates != 0;
}

// The request's classic graphics, converted to CIM graphics for the engine. A graphic
// that cannot be converted or drawn fails the request rather than vanish from its image.
HRESULT AddCustomGraphics(IMapDescription* mapDescription, DynamicMapService* engine) {
  ComPtr<IMapDescription2> second = ComPtr<IMapDescription>(mapDescription).As<IMapDescription2>();
  ComPtr<IGraphicElements> graphics;
  if (!second || FAILED(second->get_CustomGraphics(&graphics)) || !graphics) return S_OK;
  ComPtr<IClassicToCIMConverter> converter = CreateClassicToCIMConverter();
  if (!converter) return S_OK;
  LONG count = 0;
  if (FAILED(graphics->get_Count(&count))) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGraphicElement> element;
    if (FAILED(graphics->get_Element(i, &element)) || !element) continue;
    ComPtr<IUnknown> graphic;
    HRESULT hr = converter->Convert(element, Kesh::kClassicToCIMLayerSymbol, &graphic);
    if (FAILED(hr)) return hr;
    if (!graphic) continue;
    if (FAILED(hr = engine->AddCustomGraphic(graphic))) return hr;
  }
  return S_OK;
}

}  // namespace

// With now at 12:00, an offset of 2 and units 4 (hours), kind 1 gives 12:00 to 14:00, kind 2 gives
// 11:00 to 13:00, and any other value, 0 included, looks back from 10:00 to 12:00. `offset` is
// expected not to be negative, or start and end would trade places.
ComPtr<ITimeExtent> MapTimeWindow(ITime* now, double offset, long units, long kind) {
  ComPtr<ITimeExtent> window = CreateTimeValue();
  ComPtr<ITime> start = CopyTime(now), end = CopyTime(now);
  if (!window || !start || !end) return nullptr;
  if (kind == 1) {
    Shift(end, offset, units, +1);
  } else if (kind == 2) {
    // Centred on now: half the offset on either side, the whole offset wide.
    Shift(start, offset * 0.5, units, -1);
    Shift(end, offset * 0.5, units, +1);
  } else {
    Shift(start, offset, units, -1);
  }
  window->SetExtent(start, end);
  return window;
}

// Gives null when there is no map, when it has no time dimension or when time is switched off;
// CopyTimeSettings then stores no time value.
ComPtr<ITimeValue> GetMapTimeExtent(IMEMap* map) {
  if (!map) return nullptr;
  ComPtr<ICIMMapDefinition> definition;
  map->get_MapDefinition(&definition);
  ComPtr<ICIMTimeDimension> time;
  // The test is for S_OK and not SUCCEEDED, so S_FALSE also counts as no time dimension.
  if (!definition || definition->get_TimeDimension(&time) != S_OK || !time) return nullptr;
  VARIANT_BOOL useTime = VARIANT_FALSE;
  double offset = 0.0;
  LONG units = 0, kind = 0;
  time->get_UseTime(&useTime);
  time->get_TimeInterval(&offset);
  time->get_TimeIntervalUnits(&units);
  time->get_LiveModeOffsetDirection(&kind);
  if (!useTime) return nullptr;
  // Now in UTC; a time value without a reference is in UTC, so it needs none.
  ComPtr<ITime> now = CreateTime();
  if (!now) return nullptr;
  now->SetToCurrentTime();
  // A negative offset counts as 0, so the window shrinks to the present moment instead of ending
  // before it starts.
  ComPtr<ITimeExtent> window = MapTimeWindow(now, offset > 0.0 ? offset : 0.0, units, kind);
  return window ? ComPtr<ITimeValue>(window.get()) : nullptr;
}

void CopyBackgroundColor(IMapDescription* mapDescription, MapDescription& record) {
  ComPtr<IFillSymbol> symbol;
  mapDescription->get_BackgroundSymbol(&symbol);
  ComPtr<IColor> color;
  if (symbol) symbol->get_Color(&color);
  if (!color) return;
  LONG rgb = 0;
  BYTE transparency = 0;
  color->get_RGB(&rgb);
  color->get_Transparency(&transparency);
  ComPtr<ICIMRGBColor> cim = CreateAs<ICIMRGBColor>(CLSID_CIMRGBColor);
  SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 0, 4);
  // Either creation can fail alone. The array is a plain pointer and has to be destroyed by hand,
  // unlike the object in its ComPtr.
  if (!cim || !values) {
    if (values) SafeArrayDestroy(values);
    return;
  }
  // The packed colour has red in the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255.
  // The transparency byte is scaled from 0-255 to the 0-100 that CIM colours use, so 51 becomes
  // 20.
  const double parts[4] = {static_cast<double>(rgb & 0xFF), static_cast<double>((rgb >> 8) & 0xFF),
                           static_cast<double>((rgb >> 16) & 0xFF), transparency * 100.0 / 255.0};
  for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(values, &i, const_cast<double*>(&parts[i]));
  cim->put_Values(values);
  SafeArrayDestroy(values);
  record.backgroundColor = cim.As<IUnknown>();
}

void CopyMapDescriptionValues(IMapDescription* mapDescription, MapDescription& record) {
  if (ComPtr<IMapDescriptionExport> exported = ComPtr<IMapDescription>(mapDescription).As<IMapDescriptionExport>()) {
    ComPtr<IUnknown> value;
    exported->get_ExportObject(&value);
    record.hostOptions = value;
  }
  mapDescription->get_Rotation(&record.rotation);
}

void CopyTimeSettings(IMapDescription* mapDescription, IMEMap* map, MapDescription& record) {
  ComPtr<IUnknown> value;
  mapDescription->get_TimeValue(&value);
  // A time value sent with the request goes first; the live window of the map is worked out only
  // when there is none. `map` may be null here, which GetMapTimeExtent answers with null.
  if (!value) value = GetMapTimeExtent(map).As<IUnknown>();
  record.timeValue = value;
  ComPtr<IUnknown> reference;
  mapDescription->get_TimeReference(&reference);
  record.timeReference = reference;
  LONG relation = 0;
  mapDescription->get_TimeRelation(&relation);
  record.timeRelation = static_cast<int32_t>(relation);
}

HRESULT ApplyMapDescriptionToService(IMapDescription* mapDescription, ServiceInstance* instance,
                                     const wchar_t* methodName, IImageDisplay* imageDisplay, Osmirex* service,
                                     const LayerInfoMap* layerInfos, DynamicDataSourceManager* dataSources) {
  if (!mapDescription || !instance || !instance->engine) return E_INVALIDARG;
  DynamicMapService* engine = instance->engine.get();
  MapDescription record;
  HRESULT hr = AddCustomGraphics(mapDescription, engine);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> spatialReference;
  mapDescription->get_SpatialReference(&spatialReference);
  record.spatialReference = spatialReference;
  CopyMapDescriptionValues(mapDescription, record);

  ResolveMapArea(service, mapDescription, imageDisplay);
  ComPtr<IEnvelope> extent = MapAreaEnvelope(mapDescription);
  IMEMap* map = engine->GetMap();
  // Extent and reference have to belong together. If either is missing, the reference of the map
  // is used, and its default extent fills in for a missing one. The scale is taken only when the
  // request brought both itself.
  if ((!record.spatialReference || !extent) && map) {
    ComPtr<ISpatialReference> mapReference;
    map->get_SpatialReference(&mapReference);
    record.spatialReference = mapReference.As<IUnknown>();
    ComPtr<IEnvelope> fallback;
    if (!extent && SUCCEEDED(map->get_DefaultExtent(&fallback)) && fallback) fallback->get_Envelope(&extent);
  } else if (record.spatialReference && extent) {
    ComPtr<IMapExtent> area;
    mapDescription->get_MapArea(&area);
    if (ComPtr<IMapAreaScale> scale = area.As<IMapAreaScale>()) scale->get_MapScale(&record.mapAreaScale);
  }
  if (extent) {
    extent->putref_SpatialReference(record.spatialReference.As<ISpatialReference>());
    extent->QueryCoords(&record.extent.XMin, &record.extent.YMin, &record.extent.XMax, &record.extent.YMax);
  }
  CopyBackgroundColor(mapDescription, record);
  CopyTimeSettings(mapDescription, map, record);
  hr = engine->ApplyMapDescription(record);
  if (FAILED(hr)) return hr;

  HandledLayerSet handled;
  ComPtr<ILayerDescriptions> descriptions;
  mapDescription->get_LayerDescriptions(&descriptions);
  // A refused layer description fails the request: drawing the rest without its
  // restrictions would show what the request was not allowed to see.
  if (descriptions && FAILED(hr = ApplyLayerDescriptions(descriptions, engine, instance, methodName, dataSources,
                                                         service, layerInfos, handled)))
    return hr;
  // Runs after the layer descriptions because `handled` must already name the layers they covered.
  if (instance->ownershipBasedAccessControl &&
      FAILED(hr = ApplyOwnershipAccessControl(instance, service->expressionValidator.As<ISQLCheck>(), handled)))
    return hr;
  return S_OK;
}

namespace {

// One level of descriptions, then the members' descriptions of each group. Layers are
// made invisible once, before the top level: doing it again for a group's members would
// hide what the levels above had just shown.
HRESULT ApplyLayerDescriptionLevel(ILayerDescriptions* descriptions, DynamicMapService* engine,
                                   ServiceInstance* instance, const wchar_t* methodName,
                                   DynamicDataSourceManager* dataSources, Osmirex* service,
                                   const LayerInfoMap* layerInfos, HandledLayerSet& handled) {
  LONG count = 0;
  descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> element;
    if (FAILED(descriptions->get_Element(i, &element)) || !element) continue;
    LayerDescription record;
    HRESULT hr =
        PrepareLayerDescription(instance, element, methodName, dataSources, service->Logger(), layerInfos, record);
    // Has to follow the preparation, which is what fills resultOptionsSet in the new record.
    if (record.resultOptionsSet == 1) record.disableIdentifyRelates = DisableIdentifyRelates(service);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = engine->ApplyLayerDescription(record))) return hr;
    handled.insert(record.layerId);
    ComPtr<ILayerDescriptions> members;
    // An element that is no group leaves `members` null, which ends the recursion. The group
    // itself is applied before its members.
    if (ComPtr<IGroupLayerDescription> group = element.As<IGroupLayerDescription>()) group->get_LayerDescriptions(&members);
    // A member that cannot be applied fails the request like a top-level one.
    if (members && FAILED(hr = ApplyLayerDescriptionLevel(members, engine, instance, methodName, dataSources, service,
                                                          layerInfos, handled)))
      return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT ApplyLayerDescriptions(ILayerDescriptions* descriptions, DynamicMapService* engine, ServiceInstance* instance,
                               const wchar_t* methodName, DynamicDataSourceManager* dataSources, Osmirex* service,
                               const LayerInfoMap* layerInfos, HandledLayerSet& handled) {
  // No list and an empty list differ: null returns here and keeps the visibility as it is, while
  // an empty list still makes the layers invisible.
  if (!descriptions) return S_OK;
  engine->SetAllLayersInvisible();
  return ApplyLayerDescriptionLevel(descriptions, engine, instance, methodName, dataSources, service, layerInfos,
                                    handled);
}

// The clause is built from the layer's present definition expression and the user name, with a
// null user taken as empty. `layer` changes only at the end, so on an error or without a
// restriction it keeps its old expression. `restricted` must not be null.
HRESULT RestrictToOwner(ServiceInstance* instance, ISQLCheck* checker, const wchar_t* user, LayerDescription& layer,
                        bool* restricted) {
  String clause;
  HRESULT hr = RestrictWhereClauseToOwner(GetQueryTable(instance, layer.layerId), layer.definitionExpression.c_str(),
                                          clause, user ? user : L"", restricted);
  if (FAILED(hr) || !*restricted) return hr;
  // The restriction is a where clause and is checked as one.
  if (!checker) return E_UNEXPECTED;
  // A restricting clause does not reach the layer without passing this check; with no checker the
  // call fails instead of skipping it.
  hr = checker->CheckWhereClause(BString(clause));
  if (FAILED(hr)) return hr;
  layer.definitionExpression = clause;
  *restricted = true;
  return S_OK;
}

HRESULT ApplyOwnershipAccessControl(ServiceInstance* instance, ISQLCheck* checker, const HandledLayerSet& handled) {
  if (!instance || !instance->engine) return E_POINTER;
  DynamicMapService* engine = instance->engine.get();
  ComPtr<IMELayerContainer> container;
  if (IMEMap* map = engine->GetMap()) container = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  if (!container) return E_INVALIDARG;
  ComPtr<IEnumMELayer> layers;
  if (FAILED(container->GetLayers(&IID_IMELayer, VARIANT_TRUE, &layers)) || !layers) return S_OK;
  BString user;
  MapServiceHelpers::GetLoggedInUsername(user.Out());
  ComPtr<IMELayer> layer;
  while (layers->Next(&layer) == S_OK && layer) {
    const long id = engine->LayerID(layer);
    if (handled.count(static_cast<int32_t>(id))) continue;
    LayerDescription current;
    // Starts from what the engine holds for the layer, so that applying the record again changes
    // the definition expression and keeps the other settings.
    engine->QueryLayerDescription(id, current);
    bool restricted = false;
    HRESULT hr = RestrictToOwner(instance, checker, user.c_str(), current, &restricted);
    if (FAILED(hr)) return hr;
    if (restricted && FAILED(hr = engine->ApplyLayerDescription(current))) return hr;
  }
  return S_OK;
}

// With a view, each requested number is a source id and is translated to the layer id of the first
// view layer that has it; one without a match is dropped. Without a view the numbers are taken as
// layer ids, except -1. Order and duplicates are kept, and both containers are added to, not
// cleared.
void ResolveRequestedLayerIds(CXMapView* view, ILayerDescriptions* descriptions, ILongArray* requestedIds,
                              std::vector<int32_t>& ids, std::map<int32_t, ComPtr<ILayerDescription>>& byId) {
  std::vector<CXViewLayer*> viewLayers;
  if (view) view->GetViewLayers(&IID_IMELayer, true, false, viewLayers, -1.0);
  LONG count = 0;
  if (requestedIds) requestedIds->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG requested = -1;
    requestedIds->get_Element(i, &requested);
    if (!view) {
      if (requested != -1) ids.push_back(requested);
      continue;
    }
    for (CXViewLayer* viewLayer : viewLayers) {
      LayerDescription current;
      viewLayer->QueryCurrentLayerDescription(current);
      if (current.sourceId != requested) continue;
      if (current.layerId != -1) ids.push_back(current.layerId);
      break;
    }
  }
  LONG described = 0;
  if (descriptions) descriptions->get_Count(&described);
  for (LONG i = 0; i < described; ++i) {
    ComPtr<ILayerDescription> element;
    if (FAILED(descriptions->get_Element(i, &element)) || !element) break;
    LONG id = -1;
    element->get_ID(&id);
    // Keyed by the id in the description, without translation; a later description with the same
    // id replaces the earlier one.
    byId[static_cast<int32_t>(id)] = element;
  }
}

}  // namespace ovra
