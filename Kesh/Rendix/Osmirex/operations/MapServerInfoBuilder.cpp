/*
 * Turns the map of a service instance into its service description. BuildMapServerInfo makes one
 * pass: it sets names and texts, extents and bookmarks, walks the top-level layers once for both
 * the layer infos and the default layer descriptions, then adds the default map description, the
 * time defaults and the standalone tables. Several values have a second source that is read only
 * when the first is empty, so the order of the reads matters. GetCachedMapServerInfo runs the
 * build once per instance and hands out the stored record afterwards.
 */
#include "operations/MapServerInfoBuilder.h"

#include <memory>
#include <utility>

#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Servimo/AutoInstallGeoTransformations.h>
#include <Servimo/DynamicMapService.h>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/TimeObjects.h>

#include "frame/TypedCreators.h"
#include "operations/ColorConversion.h"
#include "operations/StandaloneTableInfos.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

// A null property set, a missing key and a value that is not a string all give an empty text,
// which the builder takes as the sign to use the map definition's text.
BString DocumentText(IPropertySet* info, const wchar_t* key) {
  Variant value;
  if (info && SUCCEEDED(info->GetProperty(BString(key), &value)) && value.vt == VT_BSTR) return BString(value.bstrVal);
  return BString();
}

// The dynamic-layers setting of the instance serving the request, else of the default one.
bool DynamicLayersEnabled(Osmirex* service) {
  if (!service) return false;
  const ServiceInstanceList& list = service->instances;
  const ServiceInstance* instance = list.current ? list.current : (list.instances.empty() ? nullptr : list.instances.front());
  return instance && instance->EnableDynamicLayers;
}

// Changes the finished infos in place; either list may be null. Layer infos are reached through
// their table interface, which carries the setting, so one without that interface is passed over.
void MarkWithoutFullInformation(IMapLayerInfos* layers, IMapTableInfos* tables) {
  LONG count = 0;
  if (layers) layers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> info;
    layers->get_Element(i, &info);
    if (ComPtr<IMapTableInfo> table = info.As<IMapTableInfo>()) table->put_DetailSetting(-1);
  }
  // Reset for the second list: with a null table list the layer count would otherwise remain and
  // the loop would call through a null pointer.
  count = 0;
  if (tables) tables->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapTableInfo> info;
    tables->get_Element(i, &info);
    if (info) info->put_DetailSetting(-1);
  }
}

// In doubt the answer is true: a null envelope or a failed query counts as empty, and only a clear
// VARIANT_FALSE gives false.
bool IsEmptyExtent(IEnvelope* extent) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  return !extent || FAILED(extent->get_IsEmpty(&empty)) || empty != VARIANT_FALSE;
}

// The envelope an extent text of the map definition holds; null when the text is empty, no
// envelope or an empty one. An extent without a spatial reference of its own is taken in the map's.
ComPtr<IEnvelope> ExtentOfText(IJSONConverterGeometry* geometries, const BString& text, ISpatialReference* reference) {
  ComPtr<IGeometry> geometry;
  if (!geometries || text.IsEmpty() || FAILED(geometries->ReadGeometryText(text, &geometry)) || !geometry)
    return nullptr;
  ComPtr<IEnvelope> extent = geometry.As<IEnvelope>();
  if (IsEmptyExtent(extent)) return nullptr;
  ComPtr<ISpatialReference> own;
  extent->get_SpatialReference(&own);
  // Only assigns the reference and converts no coordinates. An envelope that brings its own keeps
  // it, so the result need not be in the map's reference.
  if (!own && reference) extent->putref_SpatialReference(reference);
  return extent;
}

// The map definition's bookmarks that have an extent, in their order.
ComPtr<IMapServerBookmarks> BookmarksOf(ICIMMapDefinition* definition, IJSONConverterGeometry* geometries,
                                        ISpatialReference* reference) {
  // Created before the map is looked at, so a map without bookmarks gives an empty list; null
  // comes back only when the list cannot be created.
  ComPtr<IMapServerBookmarks> list = CreateAs<IMapServerBookmarks>(carto::CLSID_MapServerBookmarks);
  ComPtr<ICIMMap> view = ComPtr<ICIMMapDefinition>(definition).As<ICIMMap>();
  ComPtr<IArrayOfCIMBookmark> bookmarks;
  if (!list || !view || view->get_Bookmarks(&bookmarks) != S_OK || !bookmarks) return list;
  LONG count = 0;
  bookmarks->get_Count(&count);
  // Without a converter no location can be read, so the loop does not start. Skipped bookmarks
  // leave no gap, so an index here can differ from the one in the map definition.
  for (LONG i = 0; geometries && i < count; ++i) {
    ComPtr<ICIMBookmark> bookmark;
    BString location, name;
    if (FAILED(bookmarks->get_Item(i, &bookmark)) || !bookmark || bookmark->get_Location(&location) != S_OK) continue;
    ComPtr<IEnvelope> extent = ExtentOfText(geometries, location, reference);
    if (!extent) continue;
    ComPtr<IMapServerBookmark> entry = CreateAs<IMapServerBookmark>(carto::CLSID_MapServerBookmark);
    if (!entry) continue;
    bookmark->get_Name(&name);
    entry->put_Name(name);
    entry->put_Extent(extent.As<IUnknown>());
    list->Add(entry);
  }
  return list;
}

// The time value a map definition shows, as a time extent; null when it names none.
ComPtr<IUnknown> TimeValueOf(ICIMMapDefinition* definition) {
  ComPtr<ICIMTimeSettings> settings;
  ComPtr<ICIMTimeExtent> value;
  if (!definition || definition->get_TimeSettings(&settings) != S_OK || !settings ||
      settings->get_TimeValue(&value) != S_OK || !value)
    return nullptr;
  // Index 0 is the start, 1 the end. One that is missing or unreadable stays null and is passed on
  // as null; only when both are null is there no extent.
  ComPtr<ITime> ends[2];
  ComPtr<ICIMTimeInstant> instants[2];
  value->get_StartTime(&instants[0]);
  value->get_EndTime(&instants[1]);
  for (int i = 0; i < 2; ++i) {
    double date = 0;
    if (!instants[i] || FAILED(instants[i]->get_Time(&date))) continue;
    ends[i] = CreateAs<ITime>(CLSID_Time);
    if (ends[i]) ends[i]->put_Value(date);
  }
  if (!ends[0] && !ends[1]) return nullptr;
  ComPtr<ITimeExtent> extent = CreateAs<ITimeExtent>(CLSID_TimeExtent);
  if (!extent || FAILED(extent->SetExtent(ends[0], ends[1]))) return nullptr;
  return extent.As<IUnknown>();
}

}  // namespace

// Recursive: a group G with members A and B is listed as G, A, B. A layer that is not valid, or
// whose id does not fit, returns before the recursion, so the layers below it get no description
// either.
void BuildDefaultLayerDescriptions(Osmirex* service, ServiceInstance* instance, IMELayer* layer,
                                   ILayerDescriptions* list) {
  if (!layer || !list || !instance || !instance->engine) return;
  VARIANT_BOOL valid = VARIANT_FALSE;
  layer->get_Valid(&valid);
  if (valid == VARIANT_FALSE) return;
  const DynamicMapService& engine = *instance->engine;
  ComPtr<ILayerDescription> description = CreateLayerDescriptionObject();
  if (!description) return;
  const long id = engine.LayerID(layer);
  // A layer whose id a description cannot hold gets none.
  if (!std::in_range<LONG>(id)) return;
  description->put_ID(static_cast<LONG>(id));
  LayerDescription defaults;
  engine.QueryDefaultLayerDescription(id, defaults);
  description->put_ShowLabels(defaults.showLabels ? VARIANT_TRUE : VARIANT_FALSE);
  if (!instance->StandardizedQueries) description->put_DefinitionExpression(BString(defaults.definitionExpression));
  description->put_Visible(defaults.visible ? VARIANT_TRUE : VARIANT_FALSE);
  description->put_ScaleSymbols(defaults.scaleSymbols ? VARIANT_TRUE : VARIANT_FALSE);
  description->put_BufferDistance(defaults.floatingSetting);
  description->put_ShowBuffer(defaults.floatingSettingFlag ? VARIANT_TRUE : VARIANT_FALSE);
  description->put_SelectionObject(defaults.objectReference);
  description->put_Symbol(defaults.symbol.As<IFillSymbol>().As<IUnknown>());
  list->Add(description);

  if (ComPtr<IMELayerContainer> members = ComPtr<IMELayer>(layer).As<IMELayerContainer>()) {
    LONG count = 0;
    members->get_LayerCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> member;
      members->get_Layer(i, &member);
      BuildDefaultLayerDescriptions(service, instance, member, list);
    }
  }
  ComPtr<ICIMTimeDimension> time;
  if (layer->get_TimeDimension(&time) == S_OK && time) CopyTimeOptions(time, description.As<IUnknown>());
}

// The scales are written only once the layers are walked; an earlier return leaves the caller's
// values as they were. `layerInfos` is not cleared here, so the caller passes an empty map.
HRESULT BuildMapServerInfo(ServiceInstance* instance, Osmirex* service, bool fullInformation, LayerInfoMap& layerInfos,
                           double& minScale, double& maxScale, IMapServerInfo** description) {
  if (!description || !instance || !service) return E_INVALIDARG;
  *description = nullptr;
  const bool dynamicLayers = DynamicLayersEnabled(service);
  IMEMap* map = instance->engine ? instance->engine->GetMap() : nullptr;
  if (!map) return E_FAIL;
  ComPtr<ICIMMapDefinition> definition;
  map->get_MapDefinition(&definition);
  // The map's datum transformations hold for every projection of the build.
  AutoInstallGeoTransformations transformations(definition.get());
  ComPtr<IMapServerInfo> info = CreateAs<IMapServerInfo>(carto::CLSID_MapServerInfo);
  if (!info) return E_OUTOFMEMORY;
  const BString comments = DocumentText(instance->documentInfo, L"Comments");
  const BString credits = DocumentText(instance->documentInfo, L"Credits");

  BString name;
  if (ComPtr<IDataset> dataset = ComPtr<IMEMap>(map).As<IDataset>()) dataset->get_Name(&name);
  if (name.IsEmpty() && definition) definition->get_Name(&name);
  info->put_Name(name);

  ComPtr<IEnvelope> initialExtent;
  ComPtr<ISpatialReference> reference;
  ComPtr<IFillSymbol> background;
  if (definition) {
    BString copyright = credits, text = comments;
    if (copyright.IsEmpty()) definition->get_CopyrightText(&copyright);
    if (text.IsEmpty()) definition->get_Description(&text);
    info->put_CopyrightText(copyright);
    info->put_Description(text);
    // Read before the extents and bookmarks, which take this reference when they have none of
    // their own. Without a map definition it stays null, and the units set near the end are then
    // 0.
    map->get_SpatialReference(&reference);
    ComPtr<IJSONConverterGeometry> geometries =
        CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
    // The full extent the map definition sets for itself, else the map's own.
    BString extentText;
    definition->get_CustomFullExtent(extentText.Out());
    ComPtr<IEnvelope> fullExtent = ExtentOfText(geometries, extentText, reference);
    // The flag has to be set before the fallback on the next line, which makes `fullExtent`
    // non-null for the map's own extent as well.
    info->put_FullExtentFromMapDefinition(fullExtent ? VARIANT_TRUE : VARIANT_FALSE);
    if (!fullExtent) map->get_FullExtent(&fullExtent);
    info->put_FullExtent(fullExtent.As<IUnknown>());
    definition->get_DefaultExtent(extentText.Out());
    initialExtent = ExtentOfText(geometries, extentText, reference);
    if (!initialExtent) initialExtent = fullExtent;
    info->put_Extent(initialExtent.As<IUnknown>());
    ComPtr<ICIMColor> color;
    definition->get_BackgroundColor(&color);
    background = CreateFillSymbolFromCIMColor(color);
    info->put_BackgroundSymbol(background);
    info->put_Bookmarks(BookmarksOf(definition, geometries, reference));
  }

  ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  if (!container) return S_OK;

  // -1 marks a scale that no layer has set yet. What is still -1 after the loop becomes 0, the
  // record's value for no limit; a map without layers ends there too.
  minScale = -1.0;
  maxScale = -1.0;
  ComPtr<IMapLayerInfos> layerList = CreateAs<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
  ComPtr<ILayerDescriptions> layerDescriptions = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  LONG count = 0;
  container->get_LayerCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMELayer> layer;
    container->get_Layer(i, &layer);
    if (!layer) continue;
    ComPtr<IMapLayerInfo> layerInfo;
    // Top-level layers have no parent, hence the null. The result is not tested, so a layer that
    // gives no info does not end the build, and its default description is still attempted.
    CreateMapLayerInfo(service, instance, layer, layerList, dynamicLayers, layerInfos, nullptr, minScale, maxScale,
                       &layerInfo);
    BuildDefaultLayerDescriptions(service, instance, layer, layerDescriptions);
  }
  if (minScale == -1.0) minScale = 0;
  if (maxScale == -1.0) maxScale = 0;
  info->put_MapLayerInfos(layerList);

  ComPtr<IMapDescription> mapDescription = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  if (mapDescription) {
    mapDescription->put_Name(name);
    ComPtr<IMapExtent> area = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
    ComPtr<IEnvelope> areaExtent;
    // The area gets its envelope through CopyAs and not `initialExtent` itself, because Project
    // below changes the envelope in place and `initialExtent` is already the info's extent,
    // perhaps its full extent too.
    if (initialExtent) CopyAs<IEnvelope>(initialExtent, &areaExtent);
    if (area) {
      area->put_Extent(areaExtent.As<IUnknown>());
      mapDescription->put_MapArea(area);
    }
    mapDescription->put_SpatialReference(reference.As<IUnknown>());
    double rotation = 0.0;
    if (definition) definition->get_Rotation(&rotation);
    mapDescription->put_Rotation(rotation);
    mapDescription->put_LayerDescriptions(layerDescriptions);
    if (areaExtent && reference) areaExtent->Project(reference);
    ComPtr<IFillSymbol> readBack;
    info->get_BackgroundSymbol(&readBack);
    mapDescription->put_BackgroundSymbol(readBack);
  }

  ComPtr<IUnknown> timeExtent;
  const bool hasTime = ComputeMapTimeExtent(map, &timeExtent);
  ComPtr<ICIMTimeDimension> mapTime;
  if (definition) definition->get_TimeDimension(&mapTime);
  // Needs both a computed time extent and a time dimension in the definition. Otherwise the time
  // defaults are not set and the map description gets no time value, reference or relation.
  if (hasTime && mapTime) {
    VARIANT_BOOL liveData = VARIANT_FALSE;
    double interval = 0, window = 0;
    LONG units = 0, relation = 0;
    mapTime->get_HasLiveData(&liveData);
    mapTime->get_TimeInterval(&interval);
    mapTime->get_TimeIntervalUnits(&units);
    mapTime->get_TimeWindow(&window);
    mapTime->get_TimeRelation(&relation);
    // The map's time display (its time slider) sets live data, the interval, its units and the
    // window over the time dimension.
    ComPtr<ICIMSliderSettings> display;
    ComPtr<ICIMMap> view = definition.As<ICIMMap>();
    // The relation is not read from the slider and keeps the time dimension's value. Example: an
    // interval of 1 in the time dimension and a stop interval of 5 in the slider publish 5.
    if (view && view->get_TimeSliderSettings(&display) == S_OK && display) {
      display->get_HasLiveData(&liveData);
      display->get_StopInterval(&interval);
      display->get_TimeUnits(&units);
      display->get_TimeWindow(&window);
    }
    // The time value the map shows, else its whole time; a map of live data shows the present.
    ComPtr<IUnknown> value = TimeValueOf(definition);
    if (!value) value = timeExtent;
    if (mapDescription) {
      if (liveData == VARIANT_FALSE) mapDescription->put_TimeValue(value);
      mapDescription->put_TimeReference(TimeReferenceOf(mapTime));
      mapDescription->put_TimeRelation(relation);
    }
    info->put_DefaultTimeInterval(interval);
    info->put_DefaultTimeIntervalUnits(units);
    info->put_DefaultTimeWindow(window);
    info->put_HasLiveData(liveData);
  }
  info->put_DefaultMapDescription(mapDescription);
  if (background) {
    ComPtr<IColor> color;
    background->get_Color(&color);
    info->put_BackgroundColor(color);
  }

  ComPtr<IMapTableInfos> tableInfos;
  ComPtr<IStandaloneTableDescriptions> tableDescriptions;
  CollectStandaloneTableInfos(service, instance, &tableInfos, &tableDescriptions);
  info->put_StandaloneTableInfos(tableInfos);
  info->put_StandaloneTableDescriptions(tableDescriptions);

  LONG units = 0;
  if (reference) reference->get_UnitCode(&units);
  info->put_Units(units);
  info->put_ImageReturnType(instance->imageReturnType);
  info->put_TimeExtent(timeExtent);
  // Has to follow the filling of both lists, since infos added after it would not be marked.
  if (!fullInformation) MarkWithoutFullInformation(layerList, tableInfos);

  // The caller's reference is to the same object, so the settings below still reach it. The
  // service scales are the instance's MinScale and MaxScale, not the range gathered from the
  // layers.
  info.CopyTo(description);
  info->put_ServiceMinScale(instance->MinScale);
  info->put_ServiceMaxScale(instance->MaxScale);
  info->put_SupportsDynamicLayers(dynamicLayers ? VARIANT_TRUE : VARIANT_FALSE);
  // S_FALSE passes SUCCEEDED, so a caller that must know about the reduced detail has to compare
  // with S_OK.
  return fullInformation ? S_OK : S_FALSE;
}

// The first caller's `fullInformation` settles the detail of the record, since later calls do not
// look at it. The instance keeps the record and the caller does not own the pointer. Storing it
// whatever the build returned keeps a failing build from being repeated on each request.
CachedMapServerInfo* GetCachedMapServerInfo(Osmirex* service, ServiceInstance* instance, bool fullInformation,
                                            HRESULT* result) {
  if (!instance) return nullptr;
  if (!instance->cachedMapServerInfo) {
    auto record = std::make_shared<CachedMapServerInfo>();
    const HRESULT hr = BuildMapServerInfo(instance, service, fullInformation, record->layerInfos, record->minScale,
                                          record->maxScale, &record->description);
    if (result) *result = hr;
    instance->cachedMapServerInfo = std::move(record);
  }
  return instance->cachedMapServerInfo.get();
}

}  // namespace ovra
