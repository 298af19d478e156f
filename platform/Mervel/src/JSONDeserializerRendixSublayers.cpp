// Web map sublayer members read onto map service sublayers: time options and floor information.
#include <cwctype>
#include <optional>
#include <string>

#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/TimeUnits.h>
#include <Qzbase/BString.h>

#include "InstanceCreation.h"

namespace Kesh {
namespace {

using JSONWrapper::JSONObj;

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  // The loop stops at the end of the shorter text, so both must have ended: "ab" and "abc" agree
  // for two characters but are not equal.
  return i == a.size() && !b[i];
}

// The units of a time units literal; nothing for another text.
std::optional<LONG> TimeUnitsOf(const std::wstring& literal) {
  // Tries each unit's own literal in turn, which relies on the codes between the two ends being
  // consecutive.
  for (int units = ovraTimeUnitsUnknown; units <= ovraTimeUnitsCenturies; ++units)
    if (EqualsNoCase(literal, ovraTimeUnits_ToString(units))) return units;
  return std::nullopt;
}

}  // namespace

// Attaches a new options object that carries just the members present in the JSON. An empty object
// gives S_FALSE and leaves the sublayer's options alone.
HRESULT JSONDeserializerRendix::ReadTimeOptions(IJSONObject* json, ICIMServiceSubLayer* sublayer) {
  if (!json || !sublayer) return E_POINTER;
  const JSONObj web(json);
  if (web.IsEmpty()) return S_FALSE;
  auto options = instance::Create<ICIMServiceLayerTimeOptions>(CLSID_CIMServiceLayerTimeOptions);
  if (!options) return E_FAIL;
  if (auto use = web.GetBool(L"useTime")) options->put_UseTime(*use);
  if (auto cumulative = web.GetBool(L"timeDataCumulative")) options->put_TimeDataCumulative(*cumulative);
  if (auto offset = web.GetDouble(L"timeOffset")) options->put_TimeOffset(*offset);
  // A missing or unknown literal leaves the units unset, while the other options are still
  // applied.
  if (auto units = TimeUnitsOf(web.GetString(L"timeOffsetUnits").str())) options->put_TimeOffsetUnits(*units);
  return sublayer->putref_TimeOptions(options.get());
}

// The floor field is the one member read. Without it no settings are made and S_FALSE is returned,
// so existing floor settings stay.
HRESULT JSONDeserializerRendix::ReadFloorInfo(IJSONObject* json, ICIMServiceSubLayer* sublayer) {
  if (!json || !sublayer) return E_POINTER;
  const BString field = JSONObj(json).GetString(L"floorField");
  if (field.IsEmpty()) return S_FALSE;
  auto settings = instance::Create<ICIMLayerFloorFilterSettings>(CLSID_CIMLayerFloorFilterSettings);
  if (!settings) return E_FAIL;
  settings->put_FloorField(field.c_str());
  settings->put_FilterType(3);
  return sublayer->putref_FloorInfo(settings.get());
}

}  // namespace Kesh
