/*
 * Writes the sublayers of a map service layer into its web map JSON as override entries, dynamic
 * entries and visible ids. WriteServiceSublayers prepares the entry array and starts one walk per
 * top sublayer; the walk descends through groups and hands a leaf to WriteOrdinary or, when it
 * carries stored dynamic JSON, to WriteDynamic. The leaves share the JSON object, the two arrays
 * and the two flags by reference. Which array stays is settled only after the last sublayer,
 * because a single override or dynamic entry changes the outcome for all of them.
 */
#include "webmap/MapServiceSublayerWriter.h"

#include <cerrno>
#include <cmath>
#include <cwchar>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// Group sublayers nested deeper than this are not walked (the import builds at most 256 levels).
constexpr int kMaxSublayerDepth = 256;

// A whole base-10 integer text (spaces around allowed) that fits in 32 bits; nothing otherwise.
std::optional<LONG> IntegerText(const std::wstring& text) {
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but does not clear it, so a leftover ERANGE would reject a good
  // number.
  errno = 0;
  const long long value = std::wcstoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) return std::nullopt;
  while (*end == L' ' || *end == L'\t') ++end;
  // The parse is 64-bit, so the 32-bit limits are checked here. " 7 " gives 7, while "12a" stops
  // at the letter and "3000000000" is above 2147483647, so both give nothing.
  if (*end != L'\0' || value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max())
    return std::nullopt;
  return static_cast<LONG>(value);
}

// A stored integer member, given as a number or as an integer text; nothing for anything else.
std::optional<LONG> StoredInteger(const JSONObj& stored, const wchar_t* key) {
  if (auto number = stored.GetLong(key)) return number;
  Variant value = stored.GetValue(key);
  if (value.vt == VT_BSTR && value.bstrVal) return IntegerText(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)));
  return std::nullopt;
}

// Returns the array already under the key, so that new items go behind the existing ones, and
// otherwise makes an empty member array. An empty wrapper comes back when there is no object or
// the creation fails, and callers test for it.
JSONArr GetOrCreateArray(const JSONObj& json, const wchar_t* key) {
  if (JSONArr existing = json.GetArray(key)) return existing;
  ComPtr<IJSONArray> created;
  if (!json.Get() || FAILED(json.Get()->CreateMemberArray(BString(key), created.GetAddressOf())) || !created)
    return JSONArr();
  return JSONArr(created.get());
}

// The array is made with the first visible id, so a layer with nothing visible gains no empty
// list. Repeated ids are not filtered: two visible sublayers with id 4 add 4 twice.
void AppendVisibleId(JSONObj& json, LONG id) {
  if (JSONArr visible = GetOrCreateArray(json, WebMapConstants::c_wmsVisibleLayers)) visible.Get()->AddLong(id);
}

// The stored JSON of a dynamic sublayer as an object; empty when it does not parse.
JSONObj ParseStored(const BString& text) {
  if (text.IsEmpty()) return JSONObj();
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (!object || FAILED(object->FromJSONString(BString(text.str()).get()))) return JSONObj();
  return JSONObj(object.get());
}

// JSON has no form for NaN or infinity, so such a value is left out of the entry.
void AddDouble(JSONObj& entry, const wchar_t* key, double value) {
  if (std::isfinite(value)) entry.Get()->AddDouble(BString(key), value);
}

// What one walk shares besides the outputs: the groups met, so that a group holding itself ends.
struct Walk {
  // Holds only the groups on the path down to the current sublayer, since each is erased on the
  // way out. A group that stands in two branches is written in both; only one met inside itself is
  // cut off.
  std::set<ICIMSubLayer*> groups;
};

// Adds an entry whether or not the sublayer has an override; the flags tell WriteServiceSublayers
// afterwards whether the entries are worth keeping.
void WriteOrdinary(ICIMSubLayer* sublayer, ICIMServiceSubLayer* service, JSONArr& entries, JSONObj& json,
                   bool& expressionWritten, bool& floorFieldWritten) {
  BString idText, name, expression;
  sublayer->get_Id(idText.Out());
  sublayer->get_Name(name.Out());
  // An id that is not an integer names no service layer: the entry keeps only its name.
  const std::optional<LONG> id = IntegerText(idText.str());
  JSONObj entry = NewEntry(entries);
  if (!entry) return;
  if (id) entry.Get()->AddLong(BString(WebMapConstants::c_id), *id);
  entry.Get()->AddString(BString(WebMapConstants::c_name), name.get());
  VARIANT_BOOL visible = VARIANT_FALSE;
  sublayer->get_Visible(&visible);
  // Visibility goes into the layer's id list and not into the entry, so it survives when the
  // entries are removed at the end.
  if (visible != VARIANT_FALSE && id) AppendVisibleId(json, *id);

  service->get_DefinitionExpression(expression.Out());
  ComPtr<ICIMLayerFloorFilterSettings> floor;
  if (service->get_FloorInfo(floor.GetAddressOf()) != S_OK) floor = nullptr;
  if (!expression.IsEmpty() || floor) {
    JSONObj definition = GetOrCreateChild(entry, WebMapConstants::c_layerDefinition);
    if (!expression.IsEmpty() && definition) {
      definition.Get()->AddString(BString(WebMapConstants::c_definitionExpression), expression.get());
      expressionWritten = true;
    }
    BString field;
    if (floor && definition) floor->get_FloorField(field.Out());
    if (!field.IsEmpty()) {
      JSONObj floorInfo = GetOrCreateChild(definition, WebMapConstants::c_floorInfo);
      if (floorInfo) floorInfo.Get()->AddString(BString(L"floorField"), field.get());
      floorFieldWritten = true;
    }
  }
}

// Rebuilds an entry from two places: name, scales and visibility come from the sublayer as it is
// now, while source, drawing info, expression and parent come from the stored JSON. With an item
// id no entry is written and the sublayer adds at most its visible id.
void WriteDynamic(ICIMSubLayer* sublayer, ICIMServiceSubLayer* service, const BString& storedText, bool hasItemId,
                  JSONArr& dynamic, JSONObj& json) {
  const JSONObj stored = ParseStored(storedText);
  // The import stores the client id as a number and reads the entry's id as one; an integer text is taken too.
  LONG clientId = 0;
  // The stored JSON has an id of its own and keeps the web map's id as clientSubLayerId. An entry
  // 4 stored with id 101 and clientSubLayerId 4 is written back as 4, both in the entry and in the
  // visible list.
  bool hasClientId = false;
  if (stored)
    if (const std::optional<LONG> read = StoredInteger(stored, L"clientSubLayerId")) {
      clientId = *read;
      hasClientId = true;
    }
  if (stored && !hasItemId) {
    // Made for the first dynamic sublayer and reused by later ones. Its mere existence makes
    // WriteServiceSublayers replace the ordinary entries.
    if (!dynamic) {
      ComPtr<IJSONArray> created;
      if (SUCCEEDED(TryCreateJSONArray(created)) && created) dynamic = JSONArr(created.get());
    }
    if (JSONObj entry = NewEntry(dynamic)) {
      BString name;
      double minScale = 0.0, maxScale = 0.0;
      VARIANT_BOOL visible = VARIANT_FALSE;
      sublayer->get_Name(name.Out());
      service->get_MinScale(&minScale);
      service->get_MaxScale(&maxScale);
      sublayer->get_Visible(&visible);
      if (hasClientId) entry.Get()->AddLong(BString(WebMapConstants::c_id), clientId);
      entry.Get()->AddString(BString(WebMapConstants::c_name), name.get());
      AddDouble(entry, WebMapConstants::c_minScale, minScale);
      AddDouble(entry, WebMapConstants::c_maxScale, maxScale);
      entry.Get()->AddBoolean(BString(WebMapConstants::c_defaultVisibility),
                              visible != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
      if (const JSONObj source = stored.GetChild(WebMapConstants::c_source)) {
        JSONObj definition = GetOrCreateChild(entry, WebMapConstants::c_layerDefinition);
        if (definition) {
          definition.Get()->AddObject(BString(WebMapConstants::c_source), source.Get());
          const BString expression = stored.GetString(WebMapConstants::c_definitionExpression);
          if (!expression.IsEmpty())
            definition.Get()->AddString(BString(WebMapConstants::c_definitionExpression), expression.get());
        }
      }
      if (const JSONObj drawingInfo = stored.GetChild(WebMapConstants::c_drawingInfo)) {
        // Picks up the definition made for the source, if there was one, so that both land in one
        // object.
        JSONObj definition = GetOrCreateChild(entry, WebMapConstants::c_layerDefinition);
        if (definition) definition.Get()->AddObject(BString(WebMapConstants::c_drawingInfo), drawingInfo.Get());
      }
      // -1 marks a top entry, which is also how BuildDynamicSublayers recognises its roots.
      entry.Get()->AddLong(BString(L"parentLayerId"), StoredInteger(stored, L"parentLayerId").value_or(-1));
    }
  }
  VARIANT_BOOL visible = VARIANT_FALSE;
  sublayer->get_Visible(&visible);
  if (visible != VARIANT_FALSE && hasClientId) AppendVisibleId(json, clientId);
}

void WriteSublayer(JSONWebConverter& converter, ICIMMapServiceLayerDefinition* layer, ICIMSubLayer* sublayer,
                   bool hasItemId, JSONArr& entries, JSONArr& dynamic, JSONObj& json, bool& expressionWritten,
                   bool& floorFieldWritten, Walk& walk, int depth) {
  if (!sublayer) return;
  if (auto group = Kesh::As<ICIMCompositeSubLayer>(sublayer)) {
    // Depth is tested before the insert, so a group refused for depth leaves nothing behind in the
    // set. The top sublayer has depth 0, so groups at depths 0 to 256 are walked.
    if (depth > kMaxSublayerDepth || !walk.groups.insert(sublayer).second) return;
    ComPtr<IArrayOfCIMSubLayerBase> members;
    LONG count = 0;
    if (group->get_SubLayers(members.GetAddressOf()) == S_OK && members && SUCCEEDED(members->get_Count(&count)))
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ICIMSubLayer> member;
        if (SUCCEEDED(members->get_Item(i, member.GetAddressOf())) && member)
          WriteSublayer(converter, layer, member.get(), hasItemId, entries, dynamic, json, expressionWritten,
                        floorFieldWritten, walk, depth + 1);
      }
    walk.groups.erase(sublayer);
    return;
  }
  auto service = Kesh::As<ICIMServiceSubLayer>(sublayer);
  if (!service) return;
  BString stored;
  service->get_DynamicLayerDefinition(stored.Out());
  // The presence of stored text alone decides the path. Text that does not parse still goes to
  // WriteDynamic, which then adds neither an entry nor an id.
  if (stored.IsEmpty())
    WriteOrdinary(sublayer, service.get(), entries, json, expressionWritten, floorFieldWritten);
  else
    WriteDynamic(sublayer, service.get(), stored, hasItemId, dynamic, json);
}

}  // namespace

// Runs a fresh walk for one sublayer. The flags are only ever set to true here, so the caller
// clears them before the first call, and the choice between the two arrays is left to the caller
// as well.
void WriteServiceSublayer(JSONWebConverter& converter, ICIMMapServiceLayerDefinition* layer, ICIMSubLayer* sublayer,
                          bool hasItemId, JSONArr& entries, JSONArr& dynamic, JSONObj& json, bool& expressionWritten,
                          bool& floorFieldWritten) {
  if (!entries.Get() || !json.Get()) return;
  Walk walk;
  WriteSublayer(converter, layer, sublayer, hasItemId, entries, dynamic, json, expressionWritten, floorFieldWritten,
                walk, 0);
}

void WriteServiceSublayers(JSONWebConverter& converter, ICIMMapServiceLayerDefinition* layer, JSONObj json,
                           bool hasItemId) {
  if (!layer || !json.Get()) return;
  // Written before the sublayers are looked at, so a layer without any still gets it.
  VARIANT_BOOL animation = VARIANT_FALSE;
  layer->get_TimeAnimation(&animation);
  json.Get()->AddBoolean(BString(WebMapConstants::c_timeAnimation),
                         animation != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);

  auto serviceLayer = Kesh::As<ICIMServiceLayerDefinition>(layer);
  ComPtr<IArrayOfCIMSubLayerBase> sublayers;
  LONG count = 0;
  if (!serviceLayer || serviceLayer->get_SubLayers(sublayers.GetAddressOf()) != S_OK || !sublayers ||
      FAILED(sublayers->get_Count(&count)) || count <= 0)
    return;

  const JSONArr before = json.GetArray(WebMapConstants::c_wmsLayers);
  // Noted before anything is added: entries that were there beforehand are kept even when no
  // sublayer has an override.
  const bool hadEntries = before && before.GetCount() > 0;
  // An empty or null value counts as absent and is replaced.
  if (!hadEntries) json.RemoveProperty(WebMapConstants::c_wmsLayers);
  JSONArr entries = GetOrCreateArray(json, WebMapConstants::c_wmsLayers);
  if (!entries) return;

  JSONArr dynamic;
  bool expressionWritten = false, floorFieldWritten = false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> sublayer;
    if (SUCCEEDED(sublayers->get_Item(i, sublayer.GetAddressOf())) && sublayer) {
      Walk walk;
      WriteSublayer(converter, layer, sublayer.get(), hasItemId, entries, dynamic, json, expressionWritten,
                    floorFieldWritten, walk, 0);
    }
  }
  // One override keeps the whole array: if one of three sublayers has an expression, all three
  // entries stay. With no override and no earlier entries the member goes.
  if (!expressionWritten && !floorFieldWritten && !hadEntries) json.RemoveProperty(WebMapConstants::c_wmsLayers);
  if (dynamic) {
    // The dynamic entries take over the member, and ordinary entries gathered in the same walk go
    // with the old value. The visible ids are a separate member and stay.
    json.RemoveProperty(WebMapConstants::c_wmsLayers);
    json.Get()->AddArray(BString(WebMapConstants::c_wmsLayers), dynamic.Get());
  }
}

}  // namespace ovra
