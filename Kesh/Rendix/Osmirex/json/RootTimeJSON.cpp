// The root's "timeInfo".
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "operations/MapLayerInfoBuilder.h"
#include "operations/StandaloneTableInfos.h"

namespace ovra {

// Leaves the root unchanged unless the map has a time extent and its definition has a time
// dimension. From then on nearly every member is written, with presets for values that cannot be
// read.
void JSONSerializerRendix::WriteRootTimeInfo(IMEMap* map, ICIMMapDefinition* definition, IJSONObject* root) const {
  if (!map || !definition || !root) return;
  ComPtr<IUnknown> extentObject;
  const bool timeAware = ComputeMapTimeExtent(map, &extentObject);
  ComPtr<ICIMTimeDimension> time;
  if (definition->get_TimeDimension(&time) != S_OK) time = nullptr;
  if (!timeAware || !time) return;
  ComPtr<IJSONObject> info;
  if (FAILED(root->CreateMemberObject(LiteralBSTR(L"timeInfo"), &info)) || !info) return;
  ComPtr<ITimeReference> reference = TimeReferenceOf(time).As<ITimeReference>();

  if (ComPtr<IJSONArray> extent = CreateJSONArray()) {
    if (ComPtr<ITimeExtent> timeExtent = extentObject.As<ITimeExtent>()) {
      // Converts the extent in place, so it has to come before the append, which reads the same
      // object.
      timeExtent->ToUTC();
      AppendJSONTimeExtent(timeExtent, extent);
    }
    info->AddArray(LiteralBSTR(L"timeExtent"), extent);
  }
  const LiteralBSTR referenceName(L"timeReference");
  ComPtr<IJSONObject> referenceJSON = CreateJSONObject();
  // Any result but S_OK, S_FALSE included, writes null in place of a half-filled reference object.
  if (referenceJSON && QueryJSONTimeReference(reference, referenceJSON) == S_OK)
    info->AddObject(referenceName, referenceJSON);
  else
    info->AddNull(referenceName);
  LONG relation = 0;
  if (time->get_TimeRelation(&relation) != S_OK) relation = 0;
  static const wchar_t* const kRelations[] = {L"ovraTimeRelationOverlaps", L"ovraTimeRelationOverlapsStartWithinEnd",
                                              L"ovraTimeRelationAfterStartOverlapsEnd", L"ovraTimeRelationWithin"};
  // The range test guards the array index: 3 gives the "Within" name, while 4 or -1 falls back to
  // the first entry.
  info->AddString(LiteralBSTR(L"timeRelation"), BString(relation >= 0 && relation <= 3 ? kRelations[relation]
                                                                                        : kRelations[0]));

  VARIANT_BOOL liveData = VARIANT_FALSE;
  double interval = 0, window = 0;
  LONG units = 0, direction = 0;
  if (time->get_HasLiveData(&liveData) != S_OK) liveData = VARIANT_FALSE;
  if (time->get_TimeInterval(&interval) != S_OK) interval = 0;
  if (time->get_TimeIntervalUnits(&units) != S_OK) units = 0;
  if (time->get_TimeWindow(&window) != S_OK) window = 0;
  if (time->get_LiveModeOffsetDirection(&direction) != S_OK) direction = 0;
  // One unit code covers both the interval and the window, so the two unit members below always
  // carry the same name.
  const BString unitsName = GetTimeUnitsName(units);
  info->AddDouble(LiteralBSTR(L"defaultTimeInterval"), interval);
  info->AddString(LiteralBSTR(L"defaultTimeIntervalUnits"), unitsName);
  info->AddDouble(LiteralBSTR(L"defaultTimeWindow"), window);
  info->AddString(LiteralBSTR(L"defaultTimeWindowUnits"), unitsName);
  info->AddBoolean(LiteralBSTR(L"hasLiveData"), liveData ? VARIANT_TRUE : VARIANT_FALSE);
  // 1 gives "future" and 2 "pastAndFuture"; every other code, the preset 0 included, gives "past".
  info->AddString(LiteralBSTR(L"liveModeOffsetDirection"),
                  BString(direction == 1 ? L"future" : direction == 2 ? L"pastAndFuture" : L"past"));
}

}  // namespace ovra
