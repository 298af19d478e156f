/*
 * Describes the layers of a map for clients: names, scales, extent, fields, time settings, popups
 * and capabilities. CreateMapLayerInfo fills one info object and calls itself for the members of a
 * group, passing the info down as parent so that scale limits are inherited. Along the way it adds
 * infos to a flat list and an id map and widens the map's scale range, all shared by the whole
 * recursion. The time functions turn a layer's time definition into info or description properties
 * and can be used without the builder.
 */
#include "operations/MapLayerInfoBuilder.h"

#include <cfloat>
#include <utility>

#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/TimeObjects.h>
#include <Carto/LayerInfoRelation.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/ItemSource.h>

#include "frame/TypedCreators.h"
#include "operations/OperationMessages.h"
#include "operations/RelateInfoBuilder.h"
#include "operations/TableInfoFields.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

// A child scale bound wins over the inherited one when it is set and stricter: the
// smaller minimum denominator, the larger maximum one.
double Effective(double own, double inherited, bool smallerWins) {
  // Zero stands for "not set", so the other bound is taken as it is. With own 50000 and inherited
  // 100000, a minimum becomes 50000 and a maximum 100000; with own 0 both become 100000.
  if (own == 0) return inherited;
  if (inherited == 0) return own;
  return smallerWins ? (own < inherited ? own : inherited) : (own > inherited ? own : inherited);
}

// The map's visible range over the leaves (-1: nothing yet); a bound of 0 means "no
// limit" and stays once reached.
void AggregateScales(double effectiveMin, double effectiveMax, double& mapMin, double& mapMax) {
  // Scales are denominators, so a minimum of 10000 with a maximum of 50000 leaves no scale at
  // which the layer draws, and it must not affect the map's range.
  if (effectiveMin != 0 && effectiveMax != 0 && effectiveMax > effectiveMin) return;  // never visible
  // The map's range is the union of its leaves: minimums of 50000 and then 100000 give 100000, and
  // a later 0 removes the limit for good. The next line mirrors this with the smallest maximum.
  if (mapMin == -1.0 || (mapMin != 0 && (effectiveMin == 0 || effectiveMin > mapMin))) mapMin = effectiveMin;
  if (mapMax == -1.0 || (mapMax != 0 && (effectiveMax == 0 || effectiveMax < mapMax))) mapMax = effectiveMax;
}

void SetTimeSettings(Osmirex* service, ServiceInstance* instance, IMELayer* layer, const wchar_t* name,
                     IMapLayerInfo* info, IMapTableInfo* table) {
  ComPtr<ICIMTimeDimension> time;
  if (layer->get_TimeDimension(&time) != S_OK || !time) return;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  time->get_UseTime(&enabled);
  table->put_TimeEnabled(enabled);
  // The second flag tells a layer of live data.
  VARIANT_BOOL liveData = VARIANT_FALSE;
  time->get_HasLiveData(&liveData);
  info->put_SecondTimeFlag(liveData);
  // The call in the middle of this condition does the copying of the time settings, so it must
  // stay behind the enabled test and ahead of the others. The message is logged when the layer
  // yields no time reference although the instance has a preferred one.
  if (enabled != VARIANT_FALSE && !SetTimeSettingsOfInfo(time, table) && instance->preferredTimeReference)
    LogModuleMessage(service->Logger(), 2, L"CreateMapServerInfo", logmsg::kLayerTimeZone, name);
}

// The feature table of a feature layer, else of a layer kind that bears one of its own.
ComPtr<ICIMDisplayTableDefinition> DisplayTableOf(ICIMLayerDefinition* definition) {
  ComPtr<ICIMDisplayTableDefinition> display;
  ComPtr<ICIMLayerDefinition> layer(definition);
  // The first interface that matches decides. For a definition of another kind the result is null,
  // and CreateMapLayerInfo then leaves out fields, relates and the access flag.
  if (ComPtr<ICIMFeatureLayerDefinition> feature = layer.As<ICIMFeatureLayerDefinition>())
    feature->get_FeatureTable(&display);
  else if (ComPtr<ICIMAnnotationLayerDefinition> annotation = layer.As<ICIMAnnotationLayerDefinition>())
    annotation->get_FeatureTable(&display);
  else if (ComPtr<ICIMDimensionLayerDefinition> dimension = layer.As<ICIMDimensionLayerDefinition>())
    dimension->get_FeatureTable(&display);
  else if (ComPtr<ICIMSceneLayerDefinition> scene = layer.As<ICIMSceneLayerDefinition>())
    scene->get_FeatureTable(&display);
  return display;
}

}  // namespace

// A missing display table counts as not editable.
VARIANT_BOOL TableAccessFlag(ICIMDisplayTableDefinition* display) {
  VARIANT_BOOL editable = VARIANT_FALSE;
  if (display) display->get_Editable(&editable);
  return editable;
}

// Marks the table as time-enabled without asking the definition, so the caller checks get_UseTime
// first. The result tells whether a time reference was found; the other settings are written
// either way.
bool SetTimeSettingsOfInfo(ICIMTimeDimension* time, IMapTableInfo* info) {
  info->put_TimeEnabled(VARIANT_TRUE);
  BString extent, start, end, format, track;
  time->get_TimeExtent(&extent);
  info->put_TimeExtent(ParseCIMTimeExtent(extent.c_str()));
  time->get_StartTimeField(&start);
  time->get_EndTimeField(&end);
  time->get_TimeValueFormat(&format);
  time->get_TrackIdField(&track);
  info->put_StartTimeFieldName(start);
  info->put_EndTimeFieldName(end);
  info->put_TimeValueFormat(format);
  info->put_TrackIdFieldName(track);
  double interval = 0;
  LONG units = 0;
  time->get_TimeInterval(&interval);
  time->get_TimeIntervalUnits(&units);
  info->put_TimeInterval(interval);
  info->put_TimeIntervalUnits(units);
  ComPtr<IUnknown> reference = TimeReferenceOf(time);
  info->put_TimeReference(reference);
  return reference != nullptr;
}

void CopyTimeOptions(ICIMTimeDimension* time, IUnknown* description) {
  if (!time || !description) return;
  VARIANT_BOOL use = VARIANT_FALSE, cumulative = VARIANT_FALSE;
  double offset = 0;
  LONG units = 0;
  time->get_UseTime(&use);
  time->get_TimeDataCumulative(&cumulative);
  time->get_TimeOffset(&offset);
  time->get_TimeOffsetUnits(&units);
  // A generic lambda, because the layer and the table description are separate interfaces that
  // offer the same setters. A description of another kind is left unchanged.
  auto copy = [&](auto* target) {
    target->put_UseTime(use);
    target->put_TimeDataCumulative(cumulative);
    target->put_TimeOffset(offset);
    target->put_TimeOffsetUnits(units);
  };
  if (ComPtr<ILayerDescription> layer = ComPtr<IUnknown>(description).As<ILayerDescription>()) copy(layer.get());
  else if (ComPtr<IStandaloneTableDescription> table = ComPtr<IUnknown>(description).As<IStandaloneTableDescription>())
    copy(table.get());
}

// Reads a JSON object with startTime and endTime in milliseconds. Null comes back for empty or
// malformed text and when the extent rejects the pair.
ComPtr<IUnknown> ParseCIMTimeExtent(const wchar_t* json) {
  if (!json || !*json) return nullptr;
  ComPtr<IJSONObject> object = CreateJSONObject();
  ComPtr<ITimeExtent> extent = CreateAs<ITimeExtent>(CLSID_TimeExtent);
  if (!object || !extent || FAILED(object->FromJSONString(BString(json)))) return nullptr;
  ComPtr<ITime> times[2];
  const wchar_t* names[2] = {L"startTime", L"endTime"};
  for (int i = 0; i < 2; ++i) {
    double ms = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    object->GetDouble(BString(names[i]), &ms, &found);
    // The flag, not the value, tells a missing bound from a stored 0. A missing bound leaves its
    // time null, and SetExtent decides whether a half-open extent is acceptable.
    if (found == VARIANT_FALSE) continue;
    times[i] = CreateAs<ITime>(CLSID_Time);
    if (times[i]) times[i]->put_Value(ConvertFromJStime(ms));
  }
  if (FAILED(extent->SetExtent(times[0], times[1]))) return nullptr;
  return extent.As<IUnknown>();
}

// Null for a missing time definition, an empty zone name or a zone the factory does not know.
// SetTimeSettingsOfInfo reports that null to its caller as false.
ComPtr<IUnknown> TimeReferenceOf(ICIMTimeDimension* time) {
  BString zone;
  if (time) time->get_TimeZone(&zone);
  if (zone.IsEmpty()) return nullptr;
  ComPtr<ITimeReference> reference = CreateAs<ITimeReference>(CLSID_TimeReference);
  ComPtr<ITimeZoneFactory> zones = CreateAs<ITimeZoneFactory>(CLSID_TimeZoneInfo);
  ComPtr<ITimeZoneInfo> info;
  if (!reference || !zones || FAILED(zones->GetTimeZone(zone, &info))) return nullptr;
  reference->putref_TimeZone(info);
  return reference.As<IUnknown>();
}

// A layer with a geo-feature definition qualifies if its renderer is one of the kinds listed
// below; any other layer qualifies by having a feature class.
bool HasConvertibleRenderer(IMELayer* layer) {
  if (!layer) return false;
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  if (!feature) {
    // Feature layers without a CIM renderer of their own draw with the fallback renderer.
    ComPtr<IFeatureClass> featureClass;
    return layer->get_FeatureClass(&featureClass) == S_OK && featureClass;
  }
  ComPtr<ICIMRenderer> renderer;
  feature->get_Renderer(&renderer);
  if (!renderer) return false;
  return renderer.As<ICIMSimpleRenderer>() || renderer.As<ICIMUniqueValueRenderer>() ||
         renderer.As<ICIMClassBreaksRenderer>() || renderer.As<ICIMRuleRenderer>() ||
         renderer.As<ICIMProportionalRenderer>() ||
         renderer.As<ICIMHeatMapRenderer>() || renderer.As<ICIMDotDensityRenderer>() ||
         renderer.As<ICIMChartRenderer>() || renderer.As<ICIMDictionaryRenderer>();
}

// S_OK with a null output means the layer was skipped, so callers must test the output as well as
// the result. The caller starts both scale bounds at -1, the "nothing yet" mark of
// AggregateScales, and may pass a null list or parent. The parent's effective scales must already
// be set, since they are read here.
HRESULT CreateMapLayerInfo(Osmirex* service, ServiceInstance* instance, IMELayer* layer, IMapLayerInfos* list,
                           bool dynamicLayers, LayerInfoMap& ids, IMapLayerInfo* parent, double& minScale,
                           double& maxScale, IMapLayerInfo** out) {
  if (!service || !layer || !out || !instance || !instance->engine) return E_INVALIDARG;
  *out = nullptr;
  const DynamicMapService& engine = *instance->engine;
  VARIANT_BOOL valid = VARIANT_FALSE;
  layer->get_Valid(&valid);
  if (valid == VARIANT_FALSE) return S_OK;

  ComPtr<IMapLayerInfo> info = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
  ComPtr<IMapTableInfo> table = info.As<IMapTableInfo>();
  if (!info || !table) return E_OUTOFMEMORY;
  const long id = engine.LayerID(layer);
  // A layer whose id a layer info cannot hold is refused.
  if (!std::in_range<LONG>(id)) return E_INVALIDARG;
  // Registered before the extent is read, so the map can hold an info that is not added to the
  // list when the extent is missing.
  ids[id] = info;
  LayerDescription defaults;
  engine.QueryDefaultLayerDescription(id, defaults);
  table->put_ID(static_cast<LONG>(id));

  // Names, texts and the layer's own scale range.
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  BString name;
  double ownMin = 0, ownMax = 0;
  if (definition) {
    BString description, copyright;
    definition->get_Description(&description);
    definition->get_Name(&name);
    definition->get_Attribution(&copyright);
    table->put_Description(description);
    info->put_CopyrightText(copyright);
    definition->get_MinScale(&ownMin);
    definition->get_MaxScale(&ownMax);
  } else {
    layer->get_Name(&name);
  }
  table->put_Name(name);
  // DBL_MAX as a minimum scale means no limit, which the rest of this code expresses as 0.
  if (ownMin == DBL_MAX) ownMin = 0;
  info->put_MinScale(ownMin);
  info->put_MaxScale(ownMax);
  double inheritedMin = 0, inheritedMax = 0;
  if (parent) {
    parent->get_EffectiveMinScale(&inheritedMin);
    parent->get_EffectiveMaxScale(&inheritedMax);
  }
  const double effectiveMin = Effective(ownMin, inheritedMin, true);
  const double effectiveMax = Effective(ownMax, inheritedMax, false);
  // These have to be stored before the members are built further down, because each member reads
  // them from its parent's info.
  info->put_EffectiveMinScale(effectiveMin);
  info->put_EffectiveMaxScale(effectiveMax);

  BString type;
  layer->get_TypeText(&type);
  info->put_Type(type);
  ComPtr<IMELayerContainer> members = ComPtr<IMELayer>(layer).As<IMELayerContainer>();
  info->put_IsGroupLayer(members ? VARIANT_TRUE : VARIANT_FALSE);
  LONG capabilities = 0;
  layer->get_Capabilities(&capabilities);
  // Only the low four bits are published: 0x1C becomes 0xC. The label test below uses the unmasked
  // value.
  info->put_Capabilities(capabilities & 0xF);
  ComPtr<ICIMFeatureLayerDefinition> featureDefinition = definition.As<ICIMFeatureLayerDefinition>();
  ComPtr<IFeatureClass> featureClass;
  const bool isFeature = layer->get_FeatureClass(&featureClass) == S_OK && featureClass;
  info->put_IsFeatureLayer(isFeature ? VARIANT_TRUE : VARIANT_FALSE);
  info->put_ShowLabels(defaults.showLabels ? VARIANT_TRUE : VARIANT_FALSE);
  info->put_ScaleSymbols(defaults.scaleSymbols ? VARIANT_TRUE : VARIANT_FALSE);
  info->put_HasFurtherFlag(VARIANT_FALSE);
  if (ComPtr<IMapLayerInfoFlags> flags = ComPtr<IMapLayerInfo>(info).As<IMapLayerInfoFlags>()) {
    // No setting of this engine keeps a client from changing a layer's drawing.
    flags->put_CanModifyLayer(VARIANT_TRUE);
    flags->put_HasLabels((capabilities & ovraMELayerHasLabels) ? VARIANT_TRUE : VARIANT_FALSE);
    flags->put_CanScaleSymbols(defaults.scaleSymbols ? VARIANT_TRUE : VARIANT_FALSE);
  }

  ComPtr<IEnvelope> extent;
  HRESULT hr = layer->get_Extent(&extent);
  // A layer without an extent is skipped quietly, while a real failure is passed on. A group's
  // loop treats both alike and moves on to its next member.
  if (hr != S_OK || !extent) return FAILED(hr) ? hr : S_OK;
  ComPtr<IEnvelope> projected;
  // Project changes the envelope it is called on, so it is applied to a copy rather than to the
  // envelope the layer returned.
  if (SUCCEEDED(CopyAs<IEnvelope>(extent, &projected)) && projected) extent = projected;
  ComPtr<ISpatialReference> mapReference;
  if (IMEMap* map = engine.GetMap()) map->get_SpatialReference(&mapReference);
  if (mapReference) extent->Project(mapReference);
  info->put_Extent(extent.As<IUnknown>());

  ComPtr<ICIMDisplayTableDefinition> display = DisplayTableOf(definition);
  SetTimeSettings(service, instance, layer, name.c_str(), info, table);
  BString displayField;
  if (display) {
    CreateFieldInfos(service->Logger(), display, featureClass.As<ITable>(), table);
    BString expression;
    display->get_DefinitionExpression(&expression);
    table->put_DefinitionExpression(expression);
    display->get_DisplayField(&displayField);
  }
  table->put_DisplayField(displayField);
  // Added before the members are visited, so a group stands ahead of its members in the list.
  if (list) list->Add(info);

  bool builtMember = false;
  if (members) {
    // A group may keep its members from being drawn as dynamic layers.
    if (dynamicLayers) {
      ComPtr<ICIMGroupLayerSettings> settings;
      VARIANT_BOOL disable = VARIANT_FALSE;
      if (ComPtr<ICIMGroupLayerDefinition> group = definition.As<ICIMGroupLayerDefinition>())
        group->get_GroupLayerSettings(&settings);
      if (settings && settings->get_DisableDynamicLayers(&disable) == S_OK && disable != VARIANT_FALSE)
        dynamicLayers = false;
    }
    ComPtr<ILongArray> memberIds = CreateLongArray();
    LONG count = 0;
    members->get_LayerCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> member;
      members->get_Layer(i, &member);
      ComPtr<IMapLayerInfo> memberInfo;
      // A member that fails or is skipped does not fail its group. The group's dynamicLayers value
      // is passed by copy, so switching it off reaches this group and everything below it, but not
      // its siblings.
      if (!member || FAILED(CreateMapLayerInfo(service, instance, member, list, dynamicLayers, ids, info, minScale,
                                               maxScale, &memberInfo)) ||
          !memberInfo)
        continue;
      builtMember = true;
      // The parent id is set by the group after the call returns, so a layer built without a group
      // gets none here.
      memberInfo->put_ParentLayerID(static_cast<LONG>(id));
      if (memberIds) memberIds->Add(engine.LayerID(member));
    }
    info->put_SubLayerIDs(memberIds.As<IUnknown>());
  }
  // A group with at least one built member is represented by its members. One whose members were
  // all skipped counts as a leaf and contributes its own range.
  if (!builtMember) AggregateScales(effectiveMin, effectiveMax, minScale, maxScale);
  if (display) {
    ComPtr<IRelateInfos> relates;
    if (CreateRelationshipInfos(engine, id, featureClass.As<ITable>(), &relates)) table->put_RelateInfos(relates);
    table->put_TableAccessFlag(TableAccessFlag(display));
  }

  if (isFeature && featureDefinition) {
    VARIANT_BOOL popups = VARIANT_FALSE;
    featureDefinition->get_ShowPopups(&popups);
    // Shown popups are URLs for popup settings of kind 1, else HTML text.
    LONG kind = 0;
    ComPtr<ICIMPopupInfo> popup;
    if (SUCCEEDED(featureDefinition->get_PopupInfo(&popup)) && popup) popup->get_Kind(&kind);
    // Hidden popups give 0. Shown ones give 1 for kind 1 and 2 for other kinds, including the 0
    // that remains when there are no popup settings.
    table->put_HTMLPopupType(popups == VARIANT_FALSE ? 0 : (kind == 1 ? 1 : 2));
  }
  if (isFeature && HasConvertibleRenderer(layer)) info->put_HasConvertibleRenderer(VARIANT_TRUE);
  ComPtr<ICIMRenderer> renderer;
  if (ComPtr<ICIMGeoFeatureLayerDefinition> geo = definition.As<ICIMGeoFeatureLayerDefinition>())
    geo->get_Renderer(&renderer);
  // Sees the value after a group's own setting was applied. A renderer is required too, so a layer
  // without a geo-feature definition does not get the flag.
  if (dynamicLayers && renderer) info->put_SupportsDynamicLayers(VARIANT_TRUE);
  table->put_SupportsStatistics(engine.SupportsStatistics(id));
  table->put_SupportsAdvancedQueries(engine.SupportsAdvancedQueries(id));
  if (ComPtr<IMapLayerInfoRelation> relation = info.As<IMapLayerInfoRelation>())
    relation->put_RelatedLayerID(static_cast<LONG>(servimo::RelatedItemLayerID(engine, id)));
  return info.CopyTo(out);
}

}  // namespace ovra
