/*
 * Fills the JSON of an exported web map layer with what is needed to call a WMS, WFS or OGC API
 * service directly. For WMS the facts come from the service connection object and the layer's
 * sublayer tree, which is flattened first and then written backwards. For the two feature services
 * they come from the workspace connection string: it is split into tokens, the known names go to
 * members of their own, and leftover names become custom parameters. A layer whose connection is
 * of another kind leaves the JSON untouched, because the connection is checked before the first
 * member is written.
 */
#include "webmap/OGCLayerWriter.h"

#include <cwctype>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>

#include "webmap/ConnectionStringTokens.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/OperationalLayerWriter.h"

namespace ovra {

namespace WebMapConstants = Kesh::WebMapConstants;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// WMS sublayer trees nested deeper than this are not walked (a tree that loops would never end).
constexpr int kMaxSublayerDepth = 64;

// Both texts must end at the same index, so a prefix is no match: "url" equals "URL" but not
// "urls".
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && !b[i];
}

// An empty `json` is ignored, so callers can pass the result of GetOrCreateChild without testing
// it first.
void AddText(const JSONObj& json, const wchar_t* key, const std::wstring& text) {
  if (json.Get()) json.Get()->AddString(BString(key), BString(text).get());
}

// The leading base-10 integer of a text (sign and leading spaces allowed), held to 32 bits; none without digits.
std::optional<LONG> LeadingInteger(const std::wstring& text) {
  // For example "  -12abc" gives -12, while "abc", "-" and an empty text give none.
  size_t at = 0;
  while (at < text.size() && std::iswspace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  if (at >= text.size() || !std::iswdigit(text[at])) return std::nullopt;
  long long value = 0;
  // The limit is 2147483648, one above the largest LONG, so that "-2147483648" still comes out
  // exactly. Holding the value to it after each digit also keeps the multiplication by ten from
  // overflowing on long digit runs.
  const long long limit = static_cast<long long>(std::numeric_limits<LONG>::max()) + 1;
  for (; at < text.size() && std::iswdigit(text[at]); ++at) value = std::min(limit, value * 10 + (text[at] - L'0'));
  if (negative) value = -value;
  // Only a positive text can still be one too large here: "99999999999" stops at 2147483648 and
  // becomes 2147483647.
  if (value > std::numeric_limits<LONG>::max()) value = std::numeric_limits<LONG>::max();
  return static_cast<LONG>(value);
}

// A workspace connection string of the layer; none when its data connection is no workspace connection.
std::optional<std::wstring> WorkspaceConnectionString(ICIMFeatureLayerDefinition* layer) {
  auto common = Kesh::As<ICIMLayerDefinition>(layer);
  if (!common) return std::nullopt;
  ComPtr<ICIMDataConnection> connection = GetLayerDataConnection(common.get());
  if (!connection || !Kesh::As<ICIMStandardDataConnection>(connection.get())) return std::nullopt;
  BString text;
  // The result of the call is not tested: a connection of the right kind without a text still
  // counts as a workspace connection, and the writers then go on with their defaults.
  connection->get_WorkspaceConnectionString(text.Out());
  return text.str();
}

// Name and value texts in turn as members of `target`.
void WriteTextPairs(SAFEARRAY* texts, const JSONObj& json, const wchar_t* key) {
  if (!texts) return;
  const std::vector<std::wstring> values = Kesh::TextsOf(texts);
  // Checked before the child is made, so that a list without a full pair adds no empty object to
  // the JSON.
  if (values.size() < 2) return;
  JSONObj target = GetOrCreateChild(json, key);
  // A last name without a value is dropped: five texts give two members.
  for (size_t i = 0; i + 1 < values.size(); i += 2)
    if (!values[i].empty()) AddText(target, values[i].c_str(), values[i + 1]);
}

// Every sublayer below the list, parents before their members; each at most once.
void Flatten(IArrayOfCIMSubLayerBase* list, std::vector<ComPtr<ICIMSubLayer>>& flat, std::set<ICIMSubLayer*>& seen,
             int depth) {
  // The top list has depth 0. The set compares object pointers, and these stay valid during the
  // walk because `flat` holds a reference to each sublayer entered in it. A tree A(B, C), D is
  // flattened to A, B, C, D.
  LONG count = 0;
  if (!list || depth > kMaxSublayerDepth || FAILED(list->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> sublayer;
    if (FAILED(list->get_Item(i, sublayer.GetAddressOf())) || !sublayer || !seen.insert(sublayer.get()).second)
      continue;
    flat.push_back(sublayer);
    ComPtr<IArrayOfCIMSubLayerBase> members;
    if (auto composite = Kesh::As<ICIMCompositeSubLayer>(sublayer.get()))
      if (composite->get_SubLayers(members.GetAddressOf()) == S_OK && members)
        Flatten(members.get(), flat, seen, depth + 1);
  }
}

// A container without a WMS name (every WMS sublayer may hold others, so holding members is no test).
bool IsGroupSublayer(ICIMSubLayer* sublayer) {
  return Kesh::As<ICIMCompositeSubLayer>(sublayer) && !Kesh::As<ICIMWMSSubLayer>(sublayer);
}

// WFS connection tokens that have a place of their own, with their defaults.
struct WFSToken {
  // The spelling matters: tokens of the string are matched ignoring case, but the lookup in
  // WriteWFSLayerInfo compares exactly.
  const wchar_t* name;
  std::wstring value;
};

// The versions accepted from a connection string; another one leaves the value held so far, at
// first the default.
constexpr const wchar_t* kWFSVersions[] = {L"2.0.0", L"1.1.0", L"1.0.0"};

// Names that belong to the connection itself and must not come out as custom parameters of the
// layer.
constexpr const wchar_t* kOGCReservedTokens[] = {
    L"PAGESIZE", L"STARTINDEX", L"COUNT", L"OUTPUTFORMAT", L"STRINGLENGTH", L"URL", L"VERSION",
    L"MODE", L"BBOX", L"SWAPXY", L"SWAPXYFILTER", L"MAXFEATURES", L"WKID", L"HTTPTIMEOUT",
    L"ANONYMOUS", L"CAPABILITIES_PARAMETERS", L"CONNECTIONPATH", L"USER", L"PROXY", L"LAYERNAME", L"OGCAPI"};

}  // namespace

void WriteWMSLayerInfo(ICIMServiceLayerDefinition* layer, JSONObj json) {
  if (!layer || !json.Get()) return;
  ComPtr<ICIMDataConnection> data;
  if (layer->get_DataConnection(data.GetAddressOf()) != S_OK || !data) return;
  auto connection = Kesh::As<ICIMWMSServiceConnection>(data.get());
  if (!connection) return;

  BString version;
  connection->get_Version(version.Out());
  AddText(json, WebMapConstants::c_wmsVersion, version.str());

  // The extent is the world's whatever the service covers.
  if (JSONArr extent = CreateChildArray(json, WebMapConstants::c_wmsExtent)) {
    // Gives the two corners [-180, -90] and [180, 90], lower left first.
    for (const double corner : {-1.0, 1.0}) {
      ComPtr<IJSONArray> point;
      if (FAILED(extent.Get()->CreateArray(point.GetAddressOf())) || !point) continue;
      point->AddDouble(180.0 * corner);
      point->AddDouble(90.0 * corner);
    }
  }

  // Lists already in the JSON are removed first, so that only the sublayers of this layer are left
  // in it.
  json.RemoveProperty(WebMapConstants::c_wmsLayers);
  json.RemoveProperty(WebMapConstants::c_wmsVisibleLayers);
  JSONArr layers = CreateChildArray(json, WebMapConstants::c_wmsLayers);
  JSONArr visible = CreateChildArray(json, WebMapConstants::c_wmsVisibleLayers);

  ComPtr<IArrayOfCIMSubLayerBase> sublayers;
  std::vector<ComPtr<ICIMSubLayer>> flat;
  std::set<ICIMSubLayer*> seen;
  if (layer->get_SubLayers(sublayers.GetAddressOf()) == S_OK && sublayers) Flatten(sublayers.get(), flat, seen, 0);
  // Each sublayer goes to the front: both arrays hold the reverse of the flattened order.
  for (auto it = flat.rbegin(); it != flat.rend(); ++it) {
    ICIMSubLayer* sublayer = it->get();
    // Only the container itself is left out; its members have their own places in the flattened
    // list and are written.
    if (IsGroupSublayer(sublayer)) continue;
    BString name, title;
    sublayer->get_Name(name.Out());
    if (auto wms = Kesh::As<ICIMWMSSubLayer>(sublayer)) wms->get_DisplayName(title.Out());
    ComPtr<IJSONObject> entry;
    if (layers && SUCCEEDED(layers.Get()->CreateObject(entry.GetAddressOf())) && entry) {
      entry->AddString(BString(WebMapConstants::c_wmsSublayerName), name.get());
      entry->AddString(BString(WebMapConstants::c_wmsSublayerTitle), title.get());
    }
    // Stays false when the property can't be read, which counts as hidden. Only the sublayer's own
    // flag is asked, so a hidden parent does not take its members off the visible list.
    VARIANT_BOOL shown = VARIANT_FALSE;
    sublayer->get_Visible(&shown);
    if (shown != VARIANT_FALSE && visible) visible.Get()->AddString(name.get());
  }

  WriteCustomParameters(connection.get(), json);
  SAFEARRAY* texts = nullptr;
  if (connection->get_CustomLayerParameters(&texts) == S_OK) WriteTextPairs(texts, json, L"customLayerParameters");
}

void WriteWFSLayerInfo(ICIMFeatureLayerDefinition* layer, JSONObj json) {
  if (!json.Get()) return;
  const std::optional<std::wstring> connectionString = WorkspaceConnectionString(layer);
  if (!connectionString) return;

  // The defaults stand for tokens the string does not have. "mode", "swapXYFilter" and
  // "stringlength" are listed so that they don't land among the custom parameters; their values
  // are not written.
  WFSToken tokens[] = {{L"url", L""},         {L"LAYERNAME", L""},     {L"version", L"2.0.0"},
                       {L"mode", L"SNAPSHOT"}, {L"swapXY", L"FALSE"},   {L"swapXYFilter", L"FALSE"},
                       {L"maxFeatures", L"3000"}, {L"wkid", L"4326"},  {L"stringlength", L"255"},
                       {L"wfsNamespace", L""}};
  // Expects a name exactly as the table spells it; any other name gives the value of the first
  // entry, the url.
  auto value = [&](const wchar_t* name) -> const std::wstring& {
    for (const WFSToken& token : tokens)
      if (std::wstring(token.name) == name) return token.value;
    return tokens[0].value;
  };
  std::vector<std::pair<std::wstring, std::wstring>> others;
  // With a repeated name the last one counts: "url=a;URL=b" gives b.
  for (const auto& [name, text] : SplitConnectionTokens(connectionString->c_str())) {
    WFSToken* known = nullptr;
    for (WFSToken& token : tokens)
      if (EqualsNoCase(name, token.name)) known = &token;
    if (!known) {
      others.emplace_back(name, text);
      continue;
    }
    // The version is compared as exact text, so "2.0" is not accepted and the earlier value stays.
    if (std::wstring(known->name) == L"version") {
      bool listed = false;
      for (const wchar_t* version : kWFSVersions) listed = listed || text == version;
      if (!listed) continue;
    }
    known->value = text;
  }

  const std::wstring& url = value(L"url");
  // A missing token gives the default 3000, a text without a leading number gives 0, and "500x"
  // gives 500.
  const LONG maxFeatures = LeadingInteger(value(L"maxFeatures")).value_or(0);
  // A wkid without a leading number names no spatial reference: the default one is written.
  std::optional<LONG> wkid = LeadingInteger(value(L"wkid"));
  if (!wkid || *wkid <= 0) wkid = 4326;

  json.Get()->AddLong(BString(L"mode"), 0);
  AddText(json, L"type", L"WFS");
  AddText(json, WebMapConstants::c_url, url);

  JSONObj info = GetOrCreateChild(json, L"wfsInfo");
  if (info) {
    AddText(info, L"version", value(L"version"));
    AddText(info, L"name", value(L"LAYERNAME"));
    AddText(info, L"wfsNamespace", value(L"wfsNamespace"));
    AddText(info, L"featureUrl", url);
    JSONObj custom = GetOrCreateChild(info, L"customParemeters");
    for (const auto& [name, text] : others) AddText(custom, name.c_str(), text);
    info.Get()->AddLong(BString(L"maxFeatures"), maxFeatures);
    // Only the word "true", in any case, turns this on; "1" counts as false.
    info.Get()->AddBoolean(BString(L"swapXY"), EqualsNoCase(value(L"swapXY"), L"true") ? VARIANT_TRUE : VARIANT_FALSE);
    if (JSONArr references = CreateChildArray(info, L"supportedSpatialReferences")) references.Get()->AddLong(*wkid);
  }
  JSONObj definition = GetOrCreateChild(json, WebMapConstants::c_layerDefinition);
  JSONObj reference = GetOrCreateChild(definition, L"spatialReference");
  if (reference) reference.Get()->AddLong(BString(L"wkid"), *wkid);
}

void WriteOGCFeatureLayerInfo(ICIMFeatureLayerDefinition* layer, JSONObj json) {
  if (!json.Get()) return;
  const std::optional<std::wstring> connectionString = WorkspaceConnectionString(layer);
  if (!connectionString) return;
  // Created before the tokens are read, so the member is there even when no custom parameter
  // follows.
  JSONObj custom = GetOrCreateChild(json, WebMapConstants::c_customParameters);
  std::wstring url, collection;
  for (const auto& [name, text] : SplitConnectionTokens(connectionString->c_str())) {
    if (EqualsNoCase(name, L"URL")) {
      url = text;
    } else if (EqualsNoCase(name, L"LAYERNAME")) {
      collection = text;
    } else {
      // The check ignores case: "lang=en" becomes a custom parameter, "PageSize=10" does not.
      bool reserved = false;
      for (const wchar_t* token : kOGCReservedTokens) reserved = reserved || EqualsNoCase(name, token);
      if (!reserved) AddText(custom, name.c_str(), text);
    }
  }
  AddText(json, WebMapConstants::c_url, url);
  AddText(json, L"collectionId", collection);
}

}  // namespace ovra
