// The root's "timeInfo".
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "operations/MapLayerInfoBuilder.h"
#include "operations/StandaloneTableInfos.h"

namespace ovra {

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
      timeExtent->ToUTC();
      AppendJSONTimeExtent(timeExtent, extent);
    }
    info->AddArray(LiteralBSTR(L"timeExtent"), extent);
  }
  const LiteralBSTR referenceName(L"timeReference");
  ComPtr<IJSONObject> referenceJSON = CreateJSONObject();
  if (referenceJSON && QueryJSONTimeReference(reference, referenceJSON) == S_OK)
    info->AddObject(referenceName, referenceJSON);
  else
    info->AddNull(referenceName);
  // The map's time settings carry no relation code: the default relation.
  info->AddString(LiteralBSTR(L"timeRelation"), BString(L"ovraTimeRelationOverlaps"));

  double interval = 0;
  const double window = 0;  // the time settings hold no default window
  LONG units = 0;
  time->get_TimeInterval(&interval);
  if (time->get_TimeIntervalUnits(&units) != S_OK) units = 0;
  const BString unitsName = GetTimeUnitsName(units);
  // No live data: the engine map has no live time dimension that would override these.
  info->AddDouble(LiteralBSTR(L"defaultTimeInterval"), interval);
  info->AddString(LiteralBSTR(L"defaultTimeIntervalUnits"), unitsName);
  info->AddDouble(LiteralBSTR(L"defaultTimeWindow"), window);
  info->AddString(LiteralBSTR(L"defaultTimeWindowUnits"), unitsName);
  info->AddBoolean(LiteralBSTR(L"hasLiveData"), VARIANT_FALSE);
  info->AddString(LiteralBSTR(L"liveModeOffsetDirection"), BString(L"past"));
}

}  // namespace ovra
