// Range extents, a layer's range info entries and the map's range info.
#include <Mervel/LayerRanges.h>
#include <cmath>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

// Turns a layer's range and the map's range settings into JSON, with an extent written as an array
// of its lower and upper bound. The layer entry reads its names, extents and alias texts from one
// ICIMLayerRange. The map's info takes its active name from the first member that has a named
// first range, and its extents from the map's first range variable. Both use the same extent
// writer, which puts null for a NaN bound because JSON has no such number. A null range, map or
// member list gives a null result, not an empty object.
void AddBound(IJSONArray* array, double value) {
  if (std::isnan(value))
    array->AddNull();
  else
    array->AddDouble(value);
}

BString TextOf(HRESULT (ICIMLayerRange::*get)(BSTR*), ICIMLayerRange* range) {
  BString text;
  (range->*get)(text.Out());
  return text;
}

// The map's range settings: its first range variable.
ComPtr<ICIMRangeVariable> RangeSettingsOf(ICIMMapDefinition* map) {
  ComPtr<IArrayOfCIMRangeVariable> variables;
  LONG count = 0;
  // Stays null when the map is null or its variable list is absent or empty, so the caller has to
  // test it.
  ComPtr<ICIMRangeVariable> first;
  if (map && map->get_RangeVariables(&variables) == S_OK && variables && SUCCEEDED(variables->get_Count(&count)) &&
      count > 0)
    variables->get_Item(0, &first);
  return first;
}

}  // namespace

ComPtr<IJSONArray> JSONSerializerRendix::QueryJSONRangeExtent(double lower, double upper) {
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array) return nullptr;
  AddBound(array, lower);
  AddBound(array, upper);
  return array;
}

ComPtr<IJSONArray> JSONSerializerRendix::QueryJSONRangeExtent(ICIMValueRange* range) {
  if (!range) return nullptr;
  double lower = 0, upper = 0;
  range->get_Min(&lower);
  range->get_Max(&upper);
  return QueryJSONRangeExtent(lower, upper);
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONRangeInfos(ICIMLayerRange* range) {
  if (!range) return nullptr;
  const BString name = TextOf(&ICIMLayerRange::get_Name, range);
  const BString field = TextOf(&ICIMLayerRange::get_FieldName, range);
  ComPtr<ICIMValueRange> current, full;
  // Only S_OK counts as having the range. Any other result clears the pointer, and the fallbacks
  // below go by that.
  if (range->get_CurrentRange(&current) != S_OK) current = nullptr;
  if (range->get_FullRange(&full) != S_OK) full = nullptr;
  // Older documents hold the current range as "range" and the full one as its minimum and
  // maximum.
  if (!current && range->get_Range(&current) != S_OK) current = nullptr;
  double minimum = 0, maximum = 0;
  range->get_Minimum(&minimum);
  range->get_Maximum(&maximum);
  VARIANT_BOOL exclusion = VARIANT_FALSE;
  range->get_IsExclusion(&exclusion);
  ComPtr<ICIMExpressionInfo> alias;
  if (range->get_AliasExpression(&alias) != S_OK) alias = nullptr;
  BString aliasTitle, aliasExpression;
  if (alias) {
    alias->get_Title(aliasTitle.Out());
    alias->get_Expression(aliasExpression.Out());
  }
  ComPtr<IJSONObject> entry = CreateJSONObject();
  if (!entry) return nullptr;
  entry->AddString(LiteralBSTR(L"name"), name);
  entry->AddString(LiteralBSTR(L"title"), name);
  entry->AddString(LiteralBSTR(L"field"), field);
  // Without a current range the layer shows its full range.
  auto fullExtent = [&] { return full ? QueryJSONRangeExtent(full) : QueryJSONRangeExtent(minimum, maximum); };
  // With no range objects at all, minimum 5 and maximum 20 write [5, 20] under both extent keys.
  if (ComPtr<IJSONArray> extent = current ? QueryJSONRangeExtent(current) : fullExtent())
    entry->AddArray(LiteralBSTR(L"currentRangeExtent"), extent);
  if (ComPtr<IJSONArray> extent = fullExtent()) entry->AddArray(LiteralBSTR(L"fullRangeExtent"), extent);
  entry->AddBoolean(LiteralBSTR(L"isExclusion"), exclusion ? VARIANT_TRUE : VARIANT_FALSE);
  entry->AddString(LiteralBSTR(L"aliasExpressionTitle"), BString(aliasTitle.c_str()));
  entry->AddString(LiteralBSTR(L"aliasExpression"), BString(aliasExpression.c_str()));
  return entry;
}

// Only the member's first range is looked at. An empty name tells QueryJSONMapRangeInfo to try the
// next member.
BString JSONSerializerRendix::ActiveRangeNameOf(IUnknown* member) {
  ComPtr<IArrayOfCIMLayerRange> ranges = Kesh::GetLayerRanges(member);
  LONG count = 0;
  ComPtr<ICIMLayerRange> first;
  BString name;
  if (ranges && SUCCEEDED(ranges->get_Count(&count)) && count > 0 && SUCCEEDED(ranges->get_Item(0, &first)) && first)
    first->get_Name(name.Out());
  return name;
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONMapRangeInfo(ICIMMapDefinition* map,
                                                                IArrayOfCIMDefinition* members) {
  if (!map || !members) return nullptr;
  LONG count = 0;
  members->get_Count(&count);
  BString active;
  // Member order decides the active range: the search stops at the first name that is not empty.
  for (LONG i = 0; i < count && active.IsEmpty(); ++i) {
    ComPtr<ICIMDefinition> member;
    if (SUCCEEDED(members->get_Item(i, &member)) && member) active = ActiveRangeNameOf(member);
  }
  if (active.IsEmpty()) return nullptr;
  ComPtr<IJSONObject> info = CreateJSONObject();
  if (!info) return nullptr;
  // Without a range variable the object is returned with no keys, so the active name is missing as
  // well.
  if (ComPtr<ICIMRangeVariable> settings = RangeSettingsOf(map)) {
    double minimum = 0, maximum = 0, current = 0;
    settings->get_Minimum(&minimum);
    settings->get_Maximum(&maximum);
    settings->get_Current(&current);
    info->AddString(LiteralBSTR(L"activeRangeName"), active);
    if (ComPtr<IJSONArray> full = QueryJSONRangeExtent(minimum, maximum))
      info->AddArray(LiteralBSTR(L"fullRangeExtent"), full);
    // The settings hold one current value and not a span, so it fills both bounds: 12 gives [12,
    // 12].
    if (ComPtr<IJSONArray> now = QueryJSONRangeExtent(current, current))
      info->AddArray(LiteralBSTR(L"currentRangeExtent"), now);
  }
  return info;
}

}  // namespace ovra
