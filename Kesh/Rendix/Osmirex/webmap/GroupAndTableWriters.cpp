/*
 * Writes the "layers" of group and subtype group layers, and the object of a standalone table,
 * into web map JSON. Both group writers pass each member to WriteLayerEntry, collect the results
 * in the order visited and append them in reverse. A GroupScope stays open during that walk, so a
 * group reached again further in can be recognised through a list kept per thread. Tables take
 * part in none of this: their writer fills one object and registers its id with the converter.
 */
#include "webmap/GroupAndTableWriters.h"

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "json/JSONSerializerRendix.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerEntryWriter.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/PopupInfoWriter.h"
#include "webmap/SharedLayerExport.h"
#include "webmap/WebMapResolver.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// URIs of the groups being written on this thread, outermost first. A member list that names one of them
// again (the group itself or one around it) would never end: such members are left out, and so are groups
// nested deeper than the converter's nesting limit.
thread_local std::vector<std::wstring> groupsUnderWay;

// Keeps the group's URI in groupsUnderWay for the lifetime of the object, so every return from a
// writer leaves the list balanced. Callers must ask Entered() before they write members.
class GroupScope {
 public:
  GroupScope(JSONWebConverter& converter, ICIMLayerDefinition* group) {
    BString uri;
    group->get_URI(uri.Out());
    const int limit = GroupNestingLimit(converter.Settings());
    // The size counts the groups already open around this one. With a limit of 3, the groups at
    // sizes 0, 1 and 2 enter, and a fourth nested one finds size 3 and is refused.
    if (static_cast<int>(groupsUnderWay.size()) >= limit) {
      ReportCut(converter, group, L"it is nested deeper than GroupNestingLimit (" + std::to_wstring(limit) + L")");
      return;
    }
    // URIs are compared without regard to case, so two spellings of one URI count as the same
    // group.
    for (const std::wstring& open : groupsUnderWay)
      if (String(open.c_str()).EqualsNoCase(uri.c_str())) {
        ReportCut(converter, group, L"it holds itself");
        return;
      }
    groupsUnderWay.push_back(uri.str());
    entered_ = true;
  }
  ~GroupScope() {
    // A refused scope has pushed nothing. Popping here regardless would remove the entry of the
    // group around it and open the way to the endless walk the list prevents.
    if (entered_) groupsUnderWay.pop_back();
  }
  GroupScope(const GroupScope&) = delete;
  GroupScope& operator=(const GroupScope&) = delete;

  bool Entered() const { return entered_; }
  static void ReportCut(JSONWebConverter& converter, ICIMLayerDefinition* group, const std::wstring& why) {
    BString name;
    group->get_Name(name.Out());
    converter.AddConverterMessage(
        (L"The group layer " + name.str() + L" is written without its layers: " + why + L".").c_str(),
        kConverterWarning);
  }
  // The member loops ask this before writing a member, so a repeated group is passed over
  // silently. The constructor's own check adds a warning when a group gets that far.
  static bool IsUnderWay(ICIMLayerDefinition* layer) {
    BString uri;
    layer->get_URI(uri.Out());
    for (const std::wstring& open : groupsUnderWay)
      if (String(open.c_str()).EqualsNoCase(uri.c_str())) return true;
    return false;
  }

 private:
  bool entered_ = false;
};

// Gives null when the array cannot be created; AddMembersReversed accepts that and adds nothing.
ComPtr<IJSONArray> CreateLayersArray(const JSONObj& json) {
  ComPtr<IJSONArray> layers;
  if (FAILED(json.Get()->CreateMemberArray(BString(L"layers"), layers.GetAddressOf()))) return {};
  return layers;
}

// Members were written top first; "layers" holds them the other way round.
void AddMembersReversed(IJSONArray* layers, const std::vector<JSONObj>& members) {
  if (!layers) return;
  for (auto it = members.rbegin(); it != members.rend(); ++it) layers->AddObject(it->Get());
}

// Empty when no GUID can be made, and the caller then goes on with an empty id.
BString NewIdText() {
  BString id;
  if (FAILED(Kesh::RepositoryUtil::CreateGUIDString(id.Out(), true))) id.Clear();
  return id;
}

// The member object of `json` named `name`, made when it is missing.
JSONObj ChildObject(const JSONObj& json, const wchar_t* name) {
  // An existing child is reused, so whatever was put into it earlier stays beside the new
  // properties.
  if (JSONObj child = json.GetChild(name)) return child;
  ComPtr<IJSONObject> created;
  if (FAILED(json.Get()->CreateMemberObject(BString(name), created.GetAddressOf())) || !created) return {};
  return JSONObj(created.get(), json.Get());
}

}  // namespace

// Members are collected first and added to "layers" only after the walk, because their order has
// to be turned round: members visited as A, B, C are stored as C, B, A.
void WriteGroupLayerJSON(JSONWebConverter& converter, ICIMLayerDefinition* group, IUnknown* mapResolver,
                         JSONObj json) {
  if (!group || !json) return;
  // Made before the scope is tried, so a group refused for depth or for holding itself still has
  // an empty "layers".
  ComPtr<IJSONArray> layers = CreateLayersArray(json);
  GroupScope scope(converter, group);
  if (!scope.Entered()) return;
  ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions();
  std::vector<JSONObj> members;
  Kesh::LayerUtil::ForEachLayer(Kesh::LayerUtil::GetGroupLayerURIs(group), definitions.get(), false,
                                [&](ICIMLayerDefinition* member) {
                                  if (!member || GroupScope::IsUnderWay(member)) return true;
                                  // Utility network layers are left out of plain groups; the
                                  // subtype group writer makes no such test.
                                  if (ClassifyLayer(member, definitions.get()) == WebLayerKind::UtilityNetwork)
                                    return true;
                                  JSONObj written = WriteLayerEntry(converter, member, mapResolver);
                                  // An entry without a single property counts as not written and
                                  // leaves no empty object in the array.
                                  if (!written || written.GetMemberCount() < 1) return true;
                                  converter.RememberWrittenJSON(Kesh::As<ICIMDefinition>(member).get(), written);
                                  members.push_back(written);
                                  return true;
                                });
  AddMembersReversed(layers.get(), members);
}

void WriteSubtypeGroupLayer(JSONWebConverter& converter, ICIMLayerDefinition* subtypeGroup, IUnknown* mapResolver,
                            JSONObj json) {
  if (!subtypeGroup || !json) return;
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(subtypeGroup)) {
    ComPtr<ICIMDisplayTableDefinition> table;
    BString expression;
    if (SUCCEEDED(feature->get_FeatureTable(table.GetAddressOf())) && table)
      table->get_DefinitionExpression(expression.Out());
    // The layer definition object is looked up or made only for a non-empty expression, so a group
    // without one gains no empty object here.
    if (!expression.IsEmpty()) {
      if (JSONObj definition = ChildObject(json, WebMapConstants::c_layerDefinition))
        definition.AddProperty(L"definitionExpression", expression.c_str());
    }
  }
  // The expression and the filters come before the scope, so a group that is refused there still
  // carries both.
  JSONSerializerRendix::QueryJSONDisplayFilters(subtypeGroup, json.Get());
  ComPtr<IJSONArray> layers = CreateLayersArray(json);
  GroupScope scope(converter, subtypeGroup);
  if (!scope.Entered()) return;
  std::vector<JSONObj> members;
  // Shared by the two ways of finding members below, which keeps their output alike. It returns
  // true for passed-over members too, so a skipped one is treated like a written one.
  auto writeMember = [&](ICIMLayerDefinition* member) {
    if (!member || GroupScope::IsUnderWay(member)) return true;
    JSONObj written = WriteLayerEntry(converter, member, mapResolver);
    if (!written) return true;
    converter.RememberWrittenJSON(Kesh::As<ICIMDefinition>(member).get(), written);
    // The members share the group's data source: ConvertSubtypeGroupLayer puts the container's
    // "url" back on each member when such a map is read.
    written.RemoveProperty(WebMapConstants::c_url);
    if (JSONObj definition = written.GetChild(WebMapConstants::c_layerDefinition))
      definition.RemoveProperty(WebMapConstants::c_definitionExpression);
    members.push_back(written);
    return true;
  };
  const std::vector<std::wstring> uris = Kesh::LayerUtil::GetGroupLayerURIs(subtypeGroup);
  if (ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions()) {
    Kesh::LayerUtil::ForEachLayer(uris, definitions.get(), false, writeMember);
  } else if (auto resolver = Kesh::As<IWebMapResolver>(mapResolver)) {
    // No document: the host's resolver finds the members; a URI it does not know is passed over.
    for (const std::wstring& uri : uris) {
      ComPtr<ICIMDefinition> definition;
      if (FAILED(resolver->FindDefinition(uri.c_str(), definition.GetAddressOf())) || !definition) continue;
      // A definition that is not a layer becomes null in the cast, and writeMember passes over
      // null.
      writeMember(Kesh::As<ICIMLayerDefinition>(definition.get()).get());
    }
  }
  AddMembersReversed(layers.get(), members);
}

void WriteTableJSON(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table, JSONObj json) {
  if (!table || !json) return;
  ComPtr<ICIMDataConnection> connection;
  Kesh::GetDataConnectionFromDataElement(table, connection.GetAddressOf());
  const BString url = GetDataConnectionURL(connection.get());
  // Tested before the first property is added, which is what keeps the object empty for a refused
  // URL.
  if (!IsAcceptedLayerURL(converter, url.c_str())) return;

  json.AddProperty(WebMapConstants::c_url, url.c_str());
  // An empty URL that passes the test above is still written as "url", and the missing location is
  // reported.
  if (url.IsEmpty()) ReportNoDataLocation(converter, table);
  BString itemId;
  table->get_SourceItemID(itemId.Out());
  json.AddProperty(WebMapConstants::c_itemId, itemId.c_str());

  BString id;
  table->get_WebMapTableID(id.Out());
  // A table without a stored id gets a new one. The same text goes into the JSON, the map of ids
  // by URI and the path list below, so the three must keep using this one variable.
  if (id.IsEmpty()) id = NewIdText();
  json.AddProperty(WebMapConstants::c_id, id.c_str());
  BString name;
  table->get_Name(name.Out());
  json.AddProperty(L"title", name.c_str());

  converter.RememberWrittenJSON(Kesh::As<ICIMDefinition>(table).get(), json);
  BString uri;
  table->get_URI(uri.Out());
  WriteTablePopupInfo(converter, table, json);
  // Assignment replaces an earlier id, so if a URI is written twice the last one counts.
  converter.WebMapIdsByLayerURI()[uri.str()] = id.str();
  if (IsMode2FeatureServiceLayerPath(converter, uri.c_str())) json.AddProperty(L"mode", Variant(static_cast<LONG>(2)));
  converter.TolvexPaths().InsertCIMPathAndItemId(uri.str(), id.str());
}

}  // namespace ovra
