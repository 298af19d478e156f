// Building scene layers written back: one flat "sublayers" array in walk order (groups before their members,
// trees that hold themselves walked once), the entries' keys, and the filters the import keeps.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Osmirex/WebMapResolverInterfaces.h>

#include "LayerExportTestSupport.h"
#include "ResolverProviderTestSupport.h"
#include "TestSupport.h"
#include "webmap/BuildingSceneLayerWriter.h"
#include "webmap/CompositeServiceLayerReaders.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/OperationalLayerWriter.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Looks the layer up by the URI that Uri() makes of the name, in a definitions array fetched
// afresh on each call. Tests use the result unchecked, so the name has to be that of a layer in
// the given document.
ComPtr<ICIMLayerDefinition> Named(ICIMMapDocument* document, const std::wstring& name) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(definitions.GetAddressOf());
  return Kesh::LayerUtil::FindLayerDefinition(Uri(name).c_str(), definitions.get());
}

// Replaces the whole member list of a building or a group, keeping the order and any repeats in
// `names`. The names need not exist in the document. An ASSERT in here ends only this helper: the
// calling test is marked failed but runs on.
void PutSublayers(ICIMLayerDefinition* layer, const std::vector<std::wstring>& names) {
  std::vector<std::wstring> uris;
  for (const std::wstring& name : names) uris.push_back(Uri(name));
  auto holder = Kesh::As<ICIMBuildingSublayers>(layer);
  ASSERT_TRUE(holder);
  SAFEARRAY* list = Kesh::NewTextsArray(uris);
  ASSERT_TRUE(list);
  // The result is kept and checked only after the array is destroyed, because a failing ASSERT_EQ
  // returns at once and would leak it.
  const HRESULT hr = holder->put_Sublayers(list);
  SafeArrayDestroy(list);
  ASSERT_EQ(S_OK, hr);
}

void PutId(ICIMLayerDefinition* layer, LONG id) {
  ASSERT_EQ(S_OK, Kesh::As<ICIMBuildingSubLayer>(layer)->put_SublayerID(id));
}

JSONObj NewObject() { return JSONObj(ovra::CreateJSONObject().get()); }

// A missing array gives empty text, so a comparison with the expected JSON fails instead of
// dereferencing null.
std::wstring ArrayText(const JSONArr& array) {
  BString text;
  if (array) array.Get()->ToJSONString(text.Out());
  return text.str();
}

// Folds the entries into one string such as "G:1,A:2", so that a single comparison checks titles,
// ids, order and count. An entry with no id shows -99, which keeps it apart from one whose written
// id is -1.
std::wstring EntryTitles(const JSONArr& entries) {
  std::wstring text;
  entries.ForEachObject([&](const JSONObj& entry) {
    text += (text.empty() ? L"" : L",") + entry.GetString(L"title").str() + L":" +
            std::to_wstring(entry.GetLong(L"id").value_or(-99));
  });
  return text;
}

// A live layer over the sample cities table: what a host's resolver gives for a scene sublayer whose data it
// opens (its table answers for it).
class CitiesLiveLayer final : public IWebMapLiveLayer {
 public:
  // The results of these calls are not checked here. If the table can't be opened, table_ stays
  // null, and HasTable() is how the resolver finds out.
  CitiesLiveLayer() {
    auto connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
    connection->put_WorkspaceConnectionString(
        (L"DATABASE=" + (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring()).c_str());
    connection->put_Dataset(L"cities");
    Kesh::GetTableFromDataConnection(connection.get(), table_.GetAddressOf());
  }
  // A request for ITable is passed on to the held table, so the pointer handed out is the table's
  // and counts its references there, not in refs_. Without a table the answer is E_NOINTERFACE, as
  // for any interface not named here.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_ITable) return table_ ? table_->QueryInterface(iid, out) : E_NOINTERFACE;
    if (iid != IID_IUnknown && iid != ole::iid_of<IWebMapLiveLayer>()) return E_NOINTERFACE;
    *out = static_cast<IWebMapLiveLayer*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is copied first because refs_ no longer exists once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // This and the other data methods of the interface answer E_NOTIMPL and leave their out pointers
  // untouched, so the table is the one thing this layer offers.
  HRESULT get_TimeEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Identifier(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetStepSettings(double*, LONG*, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT get_TimeReference(ICIMTimeReference**) override { return E_NOTIMPL; }
  HRESULT get_HasRange(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_FloorSettings(ICIMLayerFloorFilterSettings**) override { return E_NOTIMPL; }
  HRESULT GetFieldDescriptions(IArrayOfCIMFieldDescription**) override { return E_NOTIMPL; }
  bool HasTable() const { return static_cast<bool>(table_); }

 private:
  // Private, so the object can't live on the stack or be deleted from outside; Release() is the
  // way it ends.
  ~CitiesLiveLayer() = default;
  ComPtr<ITable> table_;
  // Starts at 1: the creator already owns a reference and has to take it over without adding
  // another.
  ULONG refs_ = 1;
};

// A resolver that gives every definition the cities live layer.
class CitiesResolver final : public webmaptest::CountedDouble<IWebMapResolver> {
 public:
  // Makes a new layer for each call and looks at the definition only to reject null. On failure
  // `*live` is not written.
  HRESULT ResolveDefinition(IUnknown* definition, IUnknown** live) override {
    if (!definition || !live) return E_POINTER;
    ComPtr<CitiesLiveLayer> layer;
    // Attach takes over the reference the layer is born with. If the table is missing, the ComPtr
    // drops that reference and the layer deletes itself; otherwise Detach passes the same
    // reference to the caller, with no AddRef in between.
    layer.Attach(new CitiesLiveLayer);
    if (!layer->HasTable()) return E_FAIL;
    *live = static_cast<IWebMapLiveLayer*>(layer.Detach());
    return S_OK;
  }
  HRESULT FindDefinition(const wchar_t*, ICIMDefinition**) override { return E_NOTIMPL; }
};

// A building "B" with a discipline group "G" (id 1) holding categories "A" (2) and "C" (3), and a category "D"
// (4) beside the group.
class BuildingSublayers : public testing::Test {
 protected:
  // The document itself is a flat list of five layers. The tree exists only in the URI lists put
  // on "B" and "G" afterwards, so the document has to be complete before any PutSublayers call.
  void SetUp() override {
    document_ = DocumentOf({LayerText(L"CIMBuildingSceneLayer", L"B"), LayerText(L"CIMBuildingGroupSubLayer", L"G"),
                            LayerText(L"CIMBuildingSubLayer", L"A"), LayerText(L"CIMBuildingSubLayer", L"C"),
                            LayerText(L"CIMBuildingSubLayer", L"D")});
    ASSERT_TRUE(document_);
    // A test that builds its own document sets this again and also replaces building_, since
    // Write() takes the layer from building_ and passes no document.
    converter_->CurrentMapDocument() = document_;
    building_ = Named(document_.get(), L"B");
    PutSublayers(building_.get(), {L"G", L"D"});
    PutSublayers(Named(document_.get(), L"G").get(), {L"A", L"C"});
    const std::pair<const wchar_t*, LONG> ids[] = {{L"G", 1}, {L"A", 2}, {L"C", 3}, {L"D", 4}};
    for (const auto& [name, id] : ids) PutId(Named(document_.get(), name).get(), id);
  }

  // Writes into a fresh object each time, so a test can change the layers and call it again. The
  // resolver is null, so tests about popups call WriteBuildingSceneLayer themselves.
  JSONObj Write() {
    JSONObj json = NewObject();
    ovra::WriteBuildingSceneLayer(*converter_.object, building_.get(), nullptr, json);
    return json;
  }

  Converter converter_;
  ComPtr<ICIMMapDocument> document_;
  ComPtr<ICIMLayerDefinition> building_;
};

TEST_F(BuildingSublayers, AreOneFlatArrayInWalkOrder) {
  const JSONObj json = Write();
  // The members of "G" come straight after it and before its neighbour "D". A walk level by level
  // would give G:1,D:4,A:2,C:3 instead.
  EXPECT_EQ(EntryTitles(json.GetArray(L"sublayers")), L"G:1,A:2,C:3,D:4");
  EXPECT_FALSE(json.GetArray(L"filters")) << "no filters, no key";
}

TEST_F(BuildingSublayers, GroupEntriesCarryOnlyTheCommonKeys) {
  Named(document_.get(), L"G")->put_Transparency(25.0);
  Named(document_.get(), L"G")->put_Visibility(VARIANT_FALSE);
  const JSONObj group = Write().GetArray(L"sublayers").GetObj(0);
  // The four are title, id, opacity and visibility. A fifth key on a group entry would break this
  // count.
  EXPECT_EQ(group.GetMemberCount(), 4);
  // Transparency is a percentage and opacity a fraction: 25 becomes 1 - 25 / 100 = 0.75, which a
  // double holds exactly.
  EXPECT_EQ(group.GetDouble(L"opacity").value_or(-1), 0.75);
  // The fallback is the opposite of the expected value, so a missing key fails too.
  EXPECT_EQ(group.GetBool(L"visibility").value_or(VARIANT_TRUE), VARIANT_FALSE);
}

TEST_F(BuildingSublayers, TreesThatHoldThemselvesAreWalkedOnce) {
  // "G" now lists itself, the building above it and a name no layer has. None of the three may add
  // an entry or stop the walk before "C".
  PutSublayers(Named(document_.get(), L"G").get(), {L"A", L"G", L"B", L"C", L"missing"});
  EXPECT_EQ(EntryTitles(Write().GetArray(L"sublayers")), L"G:1,A:2,C:3,D:4");
}

// A chain of groups each listing the next one twice would double the walk at every level.
TEST_F(BuildingSublayers, DeepTreesThatRepeatMembersEnd) {
  // With each group naming the next one twice, a walk that forgets where it has been would make
  // about 2^200 visits and not finish.
  constexpr int kGroups = 200;
  std::vector<std::wstring> layers{LayerText(L"CIMBuildingSceneLayer", L"B")};
  for (int i = 0; i < kGroups; ++i) layers.push_back(LayerText(L"CIMBuildingGroupSubLayer", L"G" + std::to_wstring(i)));
  ComPtr<ICIMMapDocument> document = DocumentOf(layers);
  ASSERT_TRUE(document);
  converter_->CurrentMapDocument() = document;
  building_ = Named(document.get(), L"B");
  PutSublayers(building_.get(), {L"G0", L"G0"});
  for (int i = 0; i < kGroups; ++i) {
    // The remainder makes the last group, G199, point back to G0, so the chain is also a ring.
    const std::wstring next = L"G" + std::to_wstring((i + 1) % kGroups);
    auto group = Named(document.get(), L"G" + std::to_wstring(i));
    PutSublayers(group.get(), {next, next});
    // Each group's id is its place in the chain, which lets the final loop compare ids with array
    // positions.
    PutId(group.get(), i);
  }
  const JSONArr entries = Write().GetArray(L"sublayers");
  ASSERT_GT(entries.GetCount(), 0);
  // Fewer than 200 entries are accepted, so a limit on depth would pass. What is written must
  // still be G0, G1, G2 and so on, without gaps or repeats.
  ASSERT_LE(entries.GetCount(), kGroups);
  for (LONG i = 0; i < entries.GetCount(); ++i) EXPECT_EQ(entries.GetObj(i).GetLong(L"id").value_or(-1), i);
}

TEST_F(BuildingSublayers, LayersOfOtherKindsGetNoEntry) {
  ComPtr<ICIMMapDocument> document =
      DocumentOf({LayerText(L"CIMBuildingSceneLayer", L"B"), LayerText(L"CIMFeatureLayer", L"F"),
                  LayerText(L"CIMBuildingSubLayer", L"A")});
  converter_->CurrentMapDocument() = document;
  building_ = Named(document.get(), L"B");
  PutSublayers(building_.get(), {L"F", L"A"});
  // "F" is found in the document but is a feature layer, so it is passed over and the walk goes on
  // to "A". No id was put on "A", and its entry carries -1; a missing id would read -99.
  EXPECT_EQ(EntryTitles(Write().GetArray(L"sublayers")), L"A:-1");
  // A null layer gives an empty result, not an entry without content.
  EXPECT_FALSE(ovra::WriteBuildingSublayer(*converter_.object, nullptr, nullptr));
}

TEST_F(BuildingSublayers, SceneSublayersCarryTheirLayerDefinition) {
  ComPtr<ICIMMapDocument> document = DocumentOf(
      {LayerText(L"CIMBuildingSceneLayer", L"B"),
       LayerText(L"CIMSceneServiceLayer", L"S",
                 LR"("dataConnection":{"type":"CIMQVSServiceConnection","uRL":"https://s.test/rest/services/H/SceneServer/layers/7","serviceType":"SceneServer"},"definitionExpression":"floor = 2","excludedObjectIDs":["5","12"])")});
  ASSERT_TRUE(document);
  converter_->CurrentMapDocument() = document;
  building_ = Named(document.get(), L"B");
  PutSublayers(building_.get(), {L"S"});
  const JSONObj entry = Write().GetArray(L"sublayers").GetObj(0);
  // No id is set on this layer: the 7 is the layer number at the end of its service URL.
  EXPECT_EQ(entry.GetLong(L"id").value_or(-99), 7);
  const JSONObj definition = entry.GetChild(L"layerDefinition");
  EXPECT_EQ(definition.GetString(L"definitionExpression"), L"floor = 2");
  EXPECT_EQ(definition.GetArray(L"exclusionSet").GetCount(), 2);
  // Without a map resolver a sublayer's popup is not written at all.
  EXPECT_FALSE(entry.GetBool(L"disablePopup"));
  EXPECT_FALSE(entry.GetChild(L"popupInfo"));
}

// With a map resolver a scene sublayer that shows popups gets its popup from the opened data; one that shows
// none is marked so.
TEST_F(BuildingSublayers, SceneSublayerPopupsComeThroughTheResolver) {
  for (const bool show : {true, false}) {
    // Each fragment ends in a comma because the dataConnection member is appended directly after
    // it.
    const std::wstring popup = show ? LR"("showPopups":true,"popupInfo":{"type":"CIMPopupInfo","title":"{name}"},)"
                                    : LR"("showPopups":false,)";
    ComPtr<ICIMMapDocument> document = DocumentOf(
        {LayerText(L"CIMBuildingSceneLayer", L"B"),
         LayerText(L"CIMSceneServiceLayer", L"S",
                   popup + LR"("dataConnection":{"type":"CIMQVSServiceConnection","uRL":"https://s.test/rest/services/H/SceneServer/layers/7","serviceType":"SceneServer"})")});
    ASSERT_TRUE(document);
    converter_->CurrentMapDocument() = document;
    building_ = Named(document.get(), L"B");
    PutSublayers(building_.get(), {L"S"});
    ComPtr<CitiesResolver> resolver = webmaptest::NewDouble<CitiesResolver>();
    JSONObj json = NewObject();
    // Called directly because Write() passes no resolver, and without one neither popup key is
    // written.
    ovra::WriteBuildingSceneLayer(*converter_.object, building_.get(), static_cast<IWebMapResolver*>(resolver.get()),
                                  json);
    const JSONObj entry = json.GetArray(L"sublayers").GetObj(0);
    ASSERT_TRUE(entry);
    // The key has to be present in both cases: an absent value equals neither VARIANT_FALSE nor
    // VARIANT_TRUE.
    EXPECT_EQ(entry.GetBool(L"disablePopup"), show ? VARIANT_FALSE : VARIANT_TRUE);
    EXPECT_EQ(static_cast<bool>(entry.GetChild(L"popupInfo")), show);
    if (show) {
      // The title stays a template; the field name in braces is not replaced by a value from the
      // cities table.
      EXPECT_EQ(entry.GetChild(L"popupInfo").GetString(L"title").str(), L"{name}");
    }
  }
}

// The import keeps "filters" as text; the export gives the published keys back and drops others.
TEST_F(BuildingSublayers, FiltersComeBackAsTheImportReadThem) {
  // "extra" is the key expected to vanish. The second filter has no description and an empty block
  // list, to show that absent keys stay absent and empty arrays are kept.
  const wchar_t* source = LR"({"url": "https://s.test/rest/services/H/SceneServer", "activeFilterId": "f2",
    "filters": [{"id": "f1", "name": "Walls", "description": "d", "extra": 1,
                 "filterBlocks": [{"title": "b", "filterMode": {"type": "solid"}, "filterExpression": "x = 1"}],
                 "filterAuthoringInfo": {"type": "checkbox"}},
                {"id": "f2", "name": "Roof", "filterBlocks": []}]})";
  ComPtr<ICIMLayerDocument> imported = ovra::ConvertBuildingSceneLayer(*converter_.object, JSONObj(ParseObject(source).get()));
  ASSERT_TRUE(imported);
  // From here Write() exports the imported layer in place of the building from SetUp().
  building_ = ovra::GetFirstLayerDefinition(imported.get());
  const JSONObj json = Write();
  EXPECT_EQ(json.GetArray(L"sublayers").GetCount(), 0) << "the array is always written";
  EXPECT_EQ(json.GetString(L"activeFilterId"), L"f2");
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(ArrayText(json.GetArray(L"filters")), std::wstring(
      LR"([{"id":"f1","name":"Walls","description":"d","filterBlocks":[{"title":"b","filterMode":{"type":"solid"},"filterExpression":"x = 1"}],"filterAuthoringInfo":{"type":"checkbox"}},{"id":"f2","name":"Roof","filterBlocks":[]}])"));
}

TEST_F(BuildingSublayers, NoFiltersMeansNoActiveFilterId) {
  auto filters = Kesh::As<ICIMObject3DRenderingFilters>(building_.get());
  // Among these are an empty array, text that doesn't parse and an object where an array belongs.
  // None of them yields a filter.
  for (const wchar_t* stored : {L"", L"[]", L"not json", L"{\"a\":1}"}) {
    filters->put_Filters(stored);
    // An active id is stored on every pass, so its absence from the output comes from the filters
    // being unusable, not from the id being unset.
    filters->put_ActiveFilterID(L"f1");
    const JSONObj json = Write();
    EXPECT_FALSE(json.GetArray(L"filters")) << ole::ToUtf8(stored);
    EXPECT_TRUE(json.GetString(L"activeFilterId").IsEmpty()) << ole::ToUtf8(stored);
  }
}

TEST_F(BuildingSublayers, TheLayerWriterWritesThemAfterTheCommonKeys) {
  // SetUp() gives the building no service connection, so one with a URL and service type is put on
  // it before the whole layer is written.
  auto connection = ovra::CreateAs<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  connection->put_URL(L"https://s.test/rest/services/H/SceneServer");
  connection->put_ServiceType(L"SceneServer");
  Kesh::As<ICIMServiceLayerDefinition>(building_.get())
      ->putref_DataConnection(Kesh::As<ICIMDataConnection>(connection.get()).get());
  JSONObj json = NewObject();
  // Goes through the general layer writer instead of Write(), and expects the same entries as the
  // direct call gives.
  ASSERT_TRUE(ovra::WriteLayerJSON(*converter_.object, building_.get(), nullptr, json));
  EXPECT_EQ(json.GetString(L"layerType"), L"BuildingSceneLayer");
  EXPECT_EQ(EntryTitles(json.GetArray(L"sublayers")), L"G:1,A:2,C:3,D:4");
}

}  // namespace
