// How a layer varies in time, over ranges and over floors: "timeInfo", "rangeInfos" and
// "floorInfo" of the layer document.
#include <Mervel/LayerRanges.h>
#include <Mervel/TimeBinding.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LayerSchema.h"
#include "json/LiteralNames.h"
#include "operations/MapLayerInfoBuilder.h"

namespace ovra {
namespace {

// Stricter than SUCCEEDED: a getter that answers S_FALSE counts as having no value.
bool IsSet(HRESULT hr) { return hr == S_OK; }
VARIANT_BOOL Flag(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// An empty value still writes the member, as null, so the set of member names doesn't depend on
// which values are filled.
void PutNameOrNull(IJSONObject* object, const wchar_t* member, const BString& value) {
  if (value.IsEmpty()) object->AddNull(BString(member));
  else object->AddString(BString(member), BString(value.c_str()));
}

// The live layer's time takes precedence over the one in its definition. The result is null when
// neither has one, and the caller must test for that.
ComPtr<ICIMTimeDimension> TimeOf(IMELayer* layer, ICIMLayerDefinition* definition) {
  ComPtr<ICIMTimeDimension> time;
  if (layer && layer->get_TimeDimension(&time) == S_OK && time) return time;
  // Clears whatever a call that did not return S_OK may have left, so that it can't be returned as
  // the definition's time.
  time = nullptr;
  if (definition) definition->get_TimeDimension(&time);
  return time;
}

// "timeInfo": true when the layer's time names no time reference.
bool WriteTimeInfo(ICIMTimeDimension* time, ICIMLayerDefinition* definition, ICIMFeatureLayerDefinition* feature,
                   IJSONObject* out) {
  VARIANT_BOOL useTime = VARIANT_FALSE, liveData = VARIANT_FALSE;
  time->get_UseTime(&useTime);
  time->get_HasLiveData(&liveData);
  // The export options are filled alongside "timeInfo" but attached only near the end, once the
  // display settings are in.
  ComPtr<IJSONObject> exportOptions = CreateJSONObject();
  if (!exportOptions) return false;
  exportOptions->AddBoolean(LiteralBSTR(L"useTime"), Flag(useTime != 0));
  // Leaving before "timeInfo" is created keeps the member out of the document when the layer
  // doesn't use its time. The false returned here doesn't mean a time reference was found.
  if (!useTime) return false;
  ComPtr<IJSONObject> info;
  if (FAILED(out->CreateMemberObject(LiteralBSTR(L"timeInfo"), &info)) || !info) return false;

  BString start, end, track;
  bool fields = IsSet(time->get_StartTimeField(start.Out()));
  // The getter stands before `|| fields` so that it runs each time. The other way round, a start
  // field that is set would short-circuit the test and the end field would never be read.
  fields = IsSet(time->get_EndTimeField(end.Out())) || fields;
  fields = IsSet(time->get_TrackIdField(track.Out())) || fields;
  // One field that is set is enough to write all three names. With just a start field,
  // "endTimeField" and "trackIdField" go out as null; with none set, no name is written.
  if (fields) {
    PutNameOrNull(info, L"startTimeField", start);
    PutNameOrNull(info, L"endTimeField", end);
    PutNameOrNull(info, L"trackIdField", track);
  }
  // Without a start field the time may come from a parameter bound to a range variable.
  const bool parameter = start.IsEmpty() && Kesh::GetTimeBindingVariable(feature);
  info->AddString(LiteralBSTR(L"type"), BString(parameter ? L"parameter" : L"field"));
  JSONSerializerRendix::QueryJSONTimeExtent(info, time);

  // The time settings hold a time reference only with a time zone.
  bool referenceMissing = false;
  if (ComPtr<ITimeReference> reference = TimeReferenceOf(time).As<ITimeReference>()) {
    ComPtr<IJSONObject> referenceJSON;
    info->CreateMemberObject(LiteralBSTR(L"timeReference"), &referenceJSON);
    // If the reference can't be written, null replaces the object just created, so no half-filled
    // object stays behind. The layer still counts as having a reference, because
    // `referenceMissing` is raised only in the branch below.
    if (!referenceJSON || JSONSerializerRendix::QueryJSONTimeReference(reference, referenceJSON) != S_OK)
      info->SetNull(LiteralBSTR(L"timeReference"));
  } else {
    info->AddNull(LiteralBSTR(L"timeReference"));
    referenceMissing = true;
  }

  VARIANT_BOOL cumulative = VARIANT_FALSE;
  double offset = 0, interval = 0;
  LONG offsetUnits = 0, intervalUnits = 0;
  // As with the field names, each getter runs and a single one that is set turns on the display
  // members. When none is, the interval, the offset and the cumulative flag are left out.
  bool display = IsSet(time->get_TimeDataCumulative(&cumulative));
  display = IsSet(time->get_TimeOffset(&offset)) || display;
  display = IsSet(time->get_TimeOffsetUnits(&offsetUnits)) || display;
  display = IsSet(time->get_TimeInterval(&interval)) || display;
  display = IsSet(time->get_TimeIntervalUnits(&intervalUnits)) || display;
  if (display) {
    // For live data whose interval has unit code 0, the interval and its units are read again from
    // the layer definition. Both are replaced, since a number from one source with units from the
    // other would mean something else.
    if (liveData && intervalUnits == 0 && definition) {
      ComPtr<ICIMTimeDimension> own;
      if (SUCCEEDED(definition->get_TimeDimension(&own)) && own) {
        own->get_TimeInterval(&interval);
        own->get_TimeIntervalUnits(&intervalUnits);
      }
    }
    info->AddDouble(LiteralBSTR(L"timeInterval"), interval);
    // An interval of 0 is written as 0 with null units; an interval of 5 gets the name of its
    // units.
    if (interval == 0) info->AddNull(LiteralBSTR(L"timeIntervalUnits"));
    else info->AddString(LiteralBSTR(L"timeIntervalUnits"), JSONSerializerRendix::GetTimeUnitsName(intervalUnits));
    exportOptions->AddBoolean(LiteralBSTR(L"timeDataCumulative"), Flag(cumulative != 0));
    // Here a zero clears both members: an offset of 0 writes null for the number too, unlike the
    // interval above.
    if (offset == 0) {
      exportOptions->AddNull(LiteralBSTR(L"timeOffset"));
      exportOptions->AddNull(LiteralBSTR(L"timeOffsetUnits"));
    } else {
      exportOptions->AddDouble(LiteralBSTR(L"timeOffset"), offset);
      exportOptions->AddString(LiteralBSTR(L"timeOffsetUnits"), JSONSerializerRendix::GetTimeUnitsName(offsetUnits));
    }
  }
  info->AddObject(LiteralBSTR(L"exportOptions"), exportOptions);
  info->AddBoolean(LiteralBSTR(L"hasLiveData"), Flag(liveData != 0));
  return referenceMissing;
}

}  // namespace

void WriteLayerTimeAndRanges(LayerSchemaFacts& facts, IJSONObject* out) {
  ComPtr<ICIMLayerDefinition> definition;
  if (facts.layer) facts.layer->get_LayerDefinition(&definition);
  // Without a time dimension, `timeReferenceMissing` keeps the value it had before the call.
  if (ComPtr<ICIMTimeDimension> time = TimeOf(facts.layer, definition))
    facts.timeReferenceMissing = WriteTimeInfo(time, definition, facts.featureDefinition, out);

  ComPtr<IArrayOfCIMLayerRange> ranges = Kesh::GetLayerRanges(definition.get());
  LONG count = 0;
  // "rangeInfos" appears only when there is at least one range. A range that yields no entry is
  // skipped, so the array can be shorter than the count.
  if (ranges && SUCCEEDED(ranges->get_Count(&count)) && count > 0) {
    ComPtr<IJSONArray> infos;
    if (SUCCEEDED(out->CreateMemberArray(LiteralBSTR(L"rangeInfos"), &infos)) && infos)
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ICIMLayerRange> range;
        ranges->get_Item(i, &range);
        if (ComPtr<IJSONObject> entry = JSONSerializerRendix::QueryJSONRangeInfos(range)) infos->AddObject(entry);
      }
  }

  // The layer's floor field, else the one of its table's floor-filter settings.
  BString floorField;
  if (facts.featureDefinition) facts.featureDefinition->get_FloorField(floorField.Out());
  ComPtr<ICIMLayerFloorFilterSettings> floorSettings;
  // The table's settings are read only while the field name is still empty, so they can't override
  // the layer's own. If both are empty, "floorInfo" is left out.
  if (floorField.IsEmpty() && facts.tableDefinition &&
      facts.tableDefinition->get_LayerFloorFilterSettings(&floorSettings) == S_OK && floorSettings)
    floorSettings->get_FloorField(floorField.Out());
  if (!floorField.IsEmpty()) {
    ComPtr<IJSONObject> floor;
    if (SUCCEEDED(out->CreateMemberObject(LiteralBSTR(L"floorInfo"), &floor)) && floor)
      floor->AddString(LiteralBSTR(L"floorField"), BString(floorField.c_str()));
  }
}

void WriteLayerParameterInfos(LayerSchemaFacts& facts, IJSONObject* out) {
  ComPtr<IArrayOfCIMQueryParameter> parameters;
  LONG count = 0;
  if (!facts.tableDefinition || facts.tableDefinition->get_QueryParameters(&parameters) != S_OK || !parameters ||
      FAILED(parameters->get_Count(&count)))
    return;
  ComPtr<IJSONArray> infos;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMQueryParameter> item;
    if (FAILED(parameters->get_Item(i, &item)) || !item) continue;
    ComPtr<ICIMQueryParameter> parameter = item.As<ICIMQueryParameter>();
    if (!parameter) continue;
    // The array is created at the first usable parameter, which keeps an empty "parameterInfos"
    // out of the document when there is none. If it can't be created, the remaining parameters are
    // given up as well.
    if (!infos && (FAILED(out->CreateMemberArray(LiteralBSTR(L"parameterInfos"), &infos)) || !infos)) return;
    // An entry whose JSON object could not be made is left out.
    if (ComPtr<IJSONObject> entry = JSONSerializerRendix::QueryJSONParameterInfo(parameter)) infos->AddObject(entry);
  }
}

}  // namespace ovra
