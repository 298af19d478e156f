/*
 * Answers questions about single web map layer objects and reshapes their nested "layers" lists.
 * The lookups read JSON members in a fixed order of preference and return the first one filled,
 * and the base map questions look at the layer's direct parent. The two recursive walks, one
 * testing for emptiness and one collecting nested layers, each carry a depth bound so that deep
 * input cannot exhaust the stack. Flattening builds on collecting, and both report through their
 * bool result whether the nesting limit cut something off. No state is kept between calls.
 */
#include "webmap/WebMapLayerRules.h"

#include <string>

#include <Mervel/LayerUtil.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"

namespace ovra {

BString GetLayerType(const JSONObj& layer) {
  BString type = layer.GetString(L"layerType");
  return type.IsEmpty() ? layer.GetString(L"type") : type;
}

bool GetParentBaseMapTitle(const JSONObj& layer) {
  JSONObj parent = layer.GetParent();
  return parent && parent.GetArray(L"baseMapLayers").GetCount() >= 1;
}

bool GetParentBaseMapTitle(const JSONObj& layer, BString& title) {
  if (!GetParentBaseMapTitle(layer)) return false;
  title = layer.GetParent().GetString(L"title");
  return true;
}

// An untitled layer in a base map ends the search at the parent: its title is returned even when
// empty, so "name" and "id" count only outside base maps.
BString GetLayerTitle(const JSONObj& layer, bool idFallback) {
  BString title = layer.GetString(L"title");
  if (!title.IsEmpty()) return title;
  BString parentTitle;
  if (GetParentBaseMapTitle(layer, parentTitle)) return parentTitle;
  title = layer.GetString(L"name");
  if (title.IsEmpty() && idFallback) title = layer.GetString(L"id");
  return title;
}

BString GetTemplateURL(const JSONObj& layer) {
  // Layer objects match member names by case: the web map's own spelling, "templateUrl", counts too.
  BString url = layer.GetString(L"templateURL");
  if (url.IsEmpty()) url = layer.GetString(L"templateUrl");
  return url.IsEmpty() ? layer.GetString(L"urlTemplate") : url;
}

void ApplyBaseMapRole(const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  if (!cimLayer || !GetParentBaseMapTitle(layer)) return;
  // An absent "isReference" gives an empty optional, which is tested before it is read and leads
  // to type 1.
  std::optional<VARIANT_BOOL> reference = layer.GetBool(L"isReference");
  cimLayer->put_MapLayerType(reference && *reference ? 2 : 1);
}

int GroupNestingLimit(IPropertySet* settings) {
  Variant value;
  if (!settings || FAILED(settings->GetProperty(BString(c_groupNestingLimitSetting), &value)))
    return kDefaultGroupNestingLimit;
  // Variant types other than these integers and text leave 0, which the range test at the end
  // turns into the default.
  LONGLONG limit = value.vt == VT_I4 ? value.lVal : value.vt == VT_I2 ? value.iVal : value.vt == VT_I8 ? value.llVal : 0;
  if (value.vt == VT_BSTR && value.bstrVal) {
    // Digits only, at most four of them: anything longer is out of range anyway.
    const std::wstring text = value.bstrVal;
    // The checks come before the conversion because std::stoll throws on text without digits or on
    // overflow. "0012" gives 12, while "-3", "12.5" and "12345" give 0 and so the default.
    limit = !text.empty() && text.size() <= 4 && text.find_first_not_of(L"0123456789") == std::wstring::npos
                ? std::stoll(text)
                : 0;
  }
  return limit >= 1 && limit <= kQzJSONMaxDepth ? static_cast<int>(limit) : kDefaultGroupNestingLimit;
}

namespace {

bool IsEmptyArray(const JSONArr& array, int depthLimit);

// Members are counted before the limit is tested, so an object without members is empty even at
// limit 0. With limit 1, {"a":{}} is empty but {"a":{"b":{}}} is not, since "a" is reached with
// limit 0 and still has a member.
bool IsEmptyObject(const JSONObj& object, int depthLimit) {
  LONG count = object.GetMemberCount();
  if (count == 0) return true;
  if (depthLimit <= 0) return false;
  for (LONG i = 0; i < count; ++i) {
    Variant value = object.GetMemberAt(i, nullptr);
    // A plain value, whether text, number or boolean, is content, even an empty string.
    if (value.vt != VT_UNKNOWN || !value.punkVal) return false;
    ComPtr<IJSONObject> child;
    ComPtr<IJSONArray> array;
    if (SUCCEEDED(value.punkVal->QueryInterface(IID_IJSONObject, child.OutVoid())) && child) {
      if (!IsEmptyObject(JSONObj(child.get()), depthLimit - 1)) return false;
    } else if (SUCCEEDED(value.punkVal->QueryInterface(IID_IJSONArray, array.OutVoid())) && array) {
      if (!IsEmptyArray(JSONArr(array.get()), depthLimit - 1)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Elements get the limit unchanged, because the step from the object into this array has already
// used one level.
bool IsEmptyArray(const JSONArr& array, int depthLimit) {
  LONG count = array.GetCount();
  for (LONG i = 0; i < count; ++i)
    if (!IsEmptyObject(array.GetObj(i), depthLimit)) return false;
  return true;
}

}  // namespace

bool IsEmptyJSONObject(const JSONObj& object, int depthLimit) { return IsEmptyObject(object, depthLimit); }

bool AreAllLayersOfMapLayerType(ICIMGroupLayerDefinition* group, IArrayOfCIMDefinition* definitions,
                                LONG mapLayerType) {
  ComPtr<ICIMLayerDefinition> layer;
  if (!group || FAILED(group->QueryInterface(IID_ICIMLayerDefinition, layer.OutVoid()))) return false;
  bool any = false, all = true;
  // `all` holds the answer for the latest member only, so the result relies on the walk ending
  // when the callback returns false. `any` keeps a group whose walk visits no layer from passing.
  Kesh::LayerUtil::ForEachLayer(Kesh::LayerUtil::GetGroupLayerURIs(layer.get()), definitions, true,
                                [&](ICIMLayerDefinition* member) {
                                  any = true;
                                  all = Kesh::LayerUtil::GetMapLayerType(member) == mapLayerType;
                                  return all;
                                });
  return any && all;
}

bool FindStringPairValue(const std::vector<std::pair<std::wstring, std::wstring>>& pairs, const wchar_t* key,
                         BString& value) {
  // Cleared first, so a failed search leaves an empty value rather than the caller's old one.
  value = BString();
  for (const auto& [name, text] : pairs) {
    if (QzCompareNoCase(name.c_str(), key) == 0) {
      value = BString(text);
      return true;
    }
  }
  return false;
}

bool IsGroupLayerJSON(const JSONObj& layer) { return layer.GetString(L"layerType") == L"GroupLayer"; }

namespace {

// `depth` is 0 for the starting layer. With a limit of 1, its members are listed, but a group
// among them is listed without its own members and the result is false.
bool Collect(const JSONObj& layer, std::vector<JSONObj>& list, int depth, int nestingLimit) {
  list.push_back(layer);
  JSONArr members = layer.GetArray(L"layers");
  if (members.GetCount() == 0) return true;
  // Tested after the member count, so a layer without members at the limit does not count as a
  // cut.
  if (depth >= nestingLimit) return false;
  bool whole = true;
  for (LONG i = 0; i < members.GetCount(); ++i) {
    JSONObj member = members.GetObj(i);
    // A cut in one member does not stop the loop; its siblings are still collected.
    if (member && !Collect(member, list, depth + 1, nestingLimit)) whole = false;
  }
  return whole;
}

}  // namespace

bool CollectNestedLayers(const JSONObj& layer, std::vector<JSONObj>& list, int nestingLimit) {
  if (!layer) return true;
  return Collect(layer, list, 0, nestingLimit);
}

// For layers A, G1(B, G2(C)), D the array becomes A, B, C, D: both groups go and their leaves take
// the place of G1.
bool FlattenGroupLayers(const JSONObj& object, int nestingLimit) {
  JSONArr layers = object.GetArray(L"layers");
  IJSONArray* array = layers.Get();
  LONG count = layers.GetCount();
  if (!array || count == 0) return true;
  bool whole = true, changed = false;
  std::vector<Variant> kept;
  for (LONG i = 0; i < count; ++i) {
    JSONObj entry = layers.GetObj(i);
    // Entries that are not objects are carried over as they are, in their place.
    if (!entry || !IsGroupLayerJSON(entry)) {
      Variant value;
      VARIANT_BOOL found = VARIANT_FALSE;
      array->GetValue(i, &value, &found);
      kept.push_back(value);
      continue;
    }
    changed = true;
    std::vector<JSONObj> nested;
    if (!CollectNestedLayers(entry, nested, nestingLimit)) whole = false;
    for (const JSONObj& member : nested) {
      if (IsGroupLayerJSON(member)) continue;
      Variant value;
      value.vt = VT_UNKNOWN;
      value.punkVal = member.Get();
      // The variant needs a reference of its own, since `member` keeps the one it holds.
      value.punkVal->AddRef();
      kept.push_back(value);
    }
  }
  if (!changed) return whole;
  // The array is rebuilt in its new order; objects are shared, not copied.
  if (FAILED(array->Clear())) return false;
  // While the array is empty, the references in `kept` are what keep its objects alive.
  for (const Variant& value : kept)
    if (FAILED(array->AddVariant(value))) return false;
  return whole;
}

// A null source, or one whose count cannot be read, gives an empty array. An element that cannot
// be read or added gives null, so a partial list is not returned.
ComPtr<IStringArray> ReverseStringArray(IStringArray* array) {
  ComPtr<IStringArray> reversed = CreateStringArray();
  LONG count = 0;
  if (!reversed || !array || FAILED(array->get_Count(&count))) return reversed;
  for (LONG i = count - 1; i >= 0; --i) {
    BString text;
    if (FAILED(array->get_Element(i, &text)) || FAILED(reversed->Add(text))) return nullptr;
  }
  return reversed;
}

}  // namespace ovra
