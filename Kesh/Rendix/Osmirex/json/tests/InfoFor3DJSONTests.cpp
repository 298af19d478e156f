// The 3D object information over samples/objects3d.msd: a utility whose role lists and
// tables a test chooses, beside the platform's own one.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/ClassIds.h>

#include "JSONWriterTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::StrictJSON;
using json_test::ToText;

// Keeps the order and any repeated items. The role lists built with it are flat: a role name
// followed by its field name, then the next pair.
ComPtr<IStringArray> List(const std::vector<const wchar_t*>& items) {
  ComPtr<IStringArray> list;
  QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, ole::iid_of<IStringArray>(), list.OutVoid());
  for (const wchar_t* item : items) list->Add(BString(item));
  return list;
}

// The platform's utility with the role lists replaced, or a failing recognition or bind.
class SteeredUtility final : public QzObject<I3DObjectUtility, I3DObjectAssets> {
 public:
  // The two optional lists treat "not given" differently. Without `transform` the platform's own
  // pairs are passed through, while without `mapRoles` the utility reports that it has no such
  // list. `assets_` is the real object again, seen through its second interface.
  SteeredUtility(ComPtr<I3DObjectUtility> real, std::optional<std::vector<const wchar_t*>> transform,
                 std::optional<std::vector<const wchar_t*>> mapRoles, HRESULT recognition, HRESULT bind)
      : real_(real), assets_(real.As<I3DObjectAssets>()), transform_(transform), mapRoles_(mapRoles),
        recognition_(recognition), bind_(bind) {}
  HRESULT IsObject3DTable(ITable* table, VARIANT_BOOL* result) override { return real_->IsObject3DTable(table, result); }
  // A failure code replaces the answer before the real object is asked; S_OK means that the real
  // answer is used, not that S_OK is returned blindly.
  HRESULT IsObject3DFeatureClass(IFeatureClass* featureClass, VARIANT_BOOL* result) override {
    return FAILED(recognition_) ? recognition_ : real_->IsObject3DFeatureClass(featureClass, result);
  }
  // Bind is steered separately from the recognition, so a test can let a layer be recognized as 3D
  // objects and fail at the next step.
  HRESULT Bind(IFeatureClass* featureClass) override { return FAILED(bind_) ? bind_ : assets_->Bind(featureClass); }
  HRESULT get_AssetMapsTable(ITable** table) override { return assets_->get_AssetMapsTable(table); }
  HRESULT get_AssetsTable(ITable** table) override { return assets_->get_AssetsTable(table); }
  HRESULT get_SupportedFormats(IStringArray** formats) override { return assets_->get_SupportedFormats(formats); }
  HRESULT get_QueryFormats(IStringArray** formats) override { return assets_->get_QueryFormats(formats); }
  HRESULT get_EditFormats(IStringArray** formats) override { return assets_->get_EditFormats(formats); }
  HRESULT FirstFormatText(BSTR format, BSTR* text) override { return assets_->FirstFormatText(format, text); }
  HRESULT SecondFormatText(BSTR format, BSTR* text) override { return assets_->SecondFormatText(format, text); }
  HRESULT ThirdFormatText(BSTR format, BSTR* text) override { return assets_->ThirdFormatText(format, text); }
  HRESULT get_TransformFieldRoles(IStringArray** pairs) override {
    // Detach hands the new list's reference to the caller, as a COM getter has to.
    if (!transform_) return assets_->get_TransformFieldRoles(pairs);
    *pairs = List(*transform_).Detach();
    return S_OK;
  }
  HRESULT get_HashAlgorithm(BSTR* algorithm) override { return assets_->get_HashAlgorithm(algorithm); }
  HRESULT get_AssetMapFieldRoles(IStringArray** pairs) override {
    *pairs = nullptr;
    // S_FALSE with a null list is the "no list" answer, which the tests keep apart from an empty
    // list with S_OK.
    if (!mapRoles_) return S_FALSE;
    *pairs = List(*mapRoles_).Detach();
    return S_OK;
  }

 private:
  // Both pointers are needed because the recognition and the asset calls belong to different
  // interfaces of the one object.
  ComPtr<I3DObjectUtility> real_;
  ComPtr<I3DObjectAssets> assets_;
  std::optional<std::vector<const wchar_t*>> transform_, mapRoles_;
  HRESULT recognition_, bind_;
};

class InfoFor3DJSONTest : public SampleMapFixture {
 protected:
  // The base fixture is set up first because it provides `instance_`; its engine is then replaced
  // by one over the 3D objects.
  void SetUp() override {
    SampleMapFixture::SetUp();
    OpenObjects({L"CIMPATH=map/asset_maps.json", L"CIMPATH=map/assets.json"});
    ASSERT_TRUE(instance_->engine);
    // Fetched while the platform's own class is still registered. After a call of `Steer`, the
    // same creation would return the steered object, and there would be nothing left to restore.
    real_ = Create3DObjectUtility().As<IUnknown>();
    ASSERT_TRUE(real_);
  }
  // Serves samples/objects3d.msd with the standalone tables `tables`.
  void OpenObjects(const std::vector<const wchar_t*>& tables) {
    // Cleared first, so that an early return leaves a null engine. That is how a failed opening
    // reaches the tests, which assert on the engine after each call.
    instance_->engine = nullptr;
    ComPtr<IProjectDocument> document = CreateProjectDocument();
    if (!document || FAILED(document->Open(SamplePath("objects3d.msd").c_str(), 0))) return;
    ComPtr<IEnumCIMItems> items;
    document->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    items->Next(&item);
    ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
    // A second table over the asset maps, for the tests that list it.
    ComPtr<ICIMStandaloneTableDefinition> again = CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
    again->put_Name(L"Asset maps again");
    // The definition says 3, but the id written to the document follows the position in the list
    // of tables.
    again->put_ServiceTableID(3);
    ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
    connection->put_WorkspaceFactory(ovraCIMWorkspaceFactorySqlite);
    connection->put_WorkspaceConnectionString(L"DATABASE=objects3d.gpkg");
    connection->put_Dataset(L"Buildings_AssetMaps_3DObjects");
    connection->put_DatasetType(1);
    again->putref_DataConnection(connection);
    ComPtr<ICIMDefinition> stored;
    // Stored in the repository every time, yet it is published only when `tables` names its path.
    // Tests that leave the path out see two tables at most.
    document.As<ICIMRepository>()->AddDefinition(L"CIMPATH=map/asset_maps_again.json", again.As<ICIMDefinition>(),
                                                  &stored);
    SAFEARRAY* list = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(tables.size()));
    for (LONG i = 0; i < static_cast<LONG>(tables.size()); ++i) {
      BString text(tables[i]);
      // SafeArrayPutElement copies the string, so `text` may go out of scope at the end of each
      // round.
      SafeArrayPutElement(list, &i, text.get());
    }
    definition->put_StandaloneTables(list);
    // The array still belongs to this function after the setter, so it is destroyed here.
    SafeArrayDestroy(list);
    ComPtr<IMEMap> map;
    if (FAILED(CreateMEMap(definition, document.As<ICIMRepository>(), &map))) return;
    // Kept in the fixture so that the document lives beyond this function, along with the
    // repository that the new engine was given.
    objects_ = document;
    instance_->engine =
        std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, document.As<ICIMRepository>(), false);
  }
  void TearDown() override {
    // The class registration is shared by the whole process. Without this step, a steered utility
    // would still be served to the tests that run afterwards.
    Steer(nullptr);
    SampleMapFixture::TearDown();
  }
  // Serves `utility` for every creation of the 3D object utility; null restores the real one.
  void Steer(ComPtr<IUnknown> utility) {
    // The old registration is removed before the new one is made. The lambda holds a reference to
    // `served`, so one and the same object answers every creation until the next call, and state
    // kept in it would carry over between creations.
    const CLSID clsid = tabulon::CLSID_Object3DUtility;
    QzUnregisterClass(clsid);
    ComPtr<IUnknown> served = utility ? utility : real_;
    QzRegisterClass(clsid, L"Object3DUtility",
                    [served](IUnknown*, REFIID iid, void** out) { return served->QueryInterface(iid, out); });
  }
  // With the default codes, just the role lists change and the rest comes from the real utility.
  // The wrapper is built around `real_` each time, so repeated calls do not nest.
  void SteerRoles(std::optional<std::vector<const wchar_t*>> transform,
                  std::optional<std::vector<const wchar_t*>> mapRoles, HRESULT recognition = S_OK,
                  HRESULT bind = S_OK) {
    Steer(QzMakeObject<SteeredUtility, IUnknown>(real_.As<I3DObjectUtility>(), transform, mapRoles, recognition, bind));
  }
  // The text is filled in whatever the result code is, so the failure tests can also check that
  // nothing was written.
  HRESULT Info(std::string* text) {
    ComPtr<IJSONObject> out = CreateJSONObject();
    const HRESULT hr = JSONSerializerRendix::QueryJSONInfoFor3D(instance_, instance_->engine->Layer(0), out);
    *text = ToText(out);
    EXPECT_TRUE(StrictJSON(*text));
    return hr;
  }
  // Cuts the raw text of a member's value out of compact JSON, or gives an empty string when the
  // name is not found. The first match counts, at any nesting level, so callers narrow the text to
  // the enclosing object first. In {"a":[1,2],"b":3} the comma inside the brackets is at depth 1
  // and is skipped, so "a" gives [1,2]. Strings are not treated specially: brackets or commas
  // inside a value would upset the count.
  std::string Member(const std::string& text, const std::string& name) {
    const size_t at = text.find("\"" + name + "\":");
    if (at == std::string::npos) return "";
    // Three more characters than the name: its two quotes and the colon.
    const size_t start = at + name.size() + 3;
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      // A depth below zero is the bracket closing the enclosing object, so the value was its last
      // member; a comma at depth zero ends any other value.
      if (depth < 0 || (depth == 0 && c == ',')) return text.substr(start, i - start);
    }
    return text.substr(start);
  }

  ComPtr<IUnknown> real_;
  ComPtr<IProjectDocument> objects_;
};

// The "transform/" prefix is taken off once and only at the start. "transform/scaleX" becomes
// "scaleX", but "transform/transform/x", "scale" and "xtransform/y" are dropped. The special roles
// become members of the information object itself. A last role without a partner has no field to
// name and is ignored.
TEST_F(InfoFor3DJSONTest, RolePairs) {
  const struct {
    const char* label;
    std::vector<const wchar_t*> transform;
    const char* transformRoles;  // the transform field roles object
    const char* infoMembers;     // what follows it up to the hash algorithm
  } cases[] = {
      {"prefix stripped", {L"transform/scaleX", L"scale_x"}, R"({"scaleX":"scale_x"})", ""},
      {"special roles go into the information object",
       {L"assetTypeField", L"asset_type", L"transform/rotationZ", L"rotation_z", L"parentFeatureField", L"parent_id"},
       R"({"rotationZ":"rotation_z"})", R"("assetTypeField":"asset_type","parentFeatureField":"parent_id",)"},
      {"a second prefix and other roles are left out",
       {L"transform/transform/x", L"a", L"scale", L"b", L"xtransform/y", L"c"}, "{}", ""},
      {"an odd last role has no field", {L"transform/scaleX", L"scale_x", L"sourceHashField"}, R"({"scaleX":"scale_x"})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SteerRoles(c.transform, std::vector<const wchar_t*>{});
    std::string text;
    ASSERT_EQ(S_OK, Info(&text));
    const std::string info = Member(text, "infoFor3D");
    ASSERT_FALSE(info.empty()) << text;
    // The expected text runs on to the name of the hash algorithm member, so an extra member
    // between the roles and it would make the search fail, and not just a missing one.
    const std::string expected = std::string("\"transformFieldRoles\":") + c.transformRoles + "," + c.infoMembers +
                                 "\"assetHashAlgorithm\":";
    EXPECT_NE(std::string::npos, info.find(expected)) << info;
  }
}

// The fields follow the order of the table, the roles object the order of the list. Roles b and a
// both name "lod", so the fields are "feature_id,lod" with "lod" once, while the roles object
// keeps both entries as given.
TEST_F(InfoFor3DJSONTest, AssetMapFieldsAreTheFieldsTheRolesName) {
  const struct {
    const char* label;
    std::optional<std::vector<const wchar_t*>> roles;
    const char* fields;  // the field names listed, in table order; null: no member
    const char* rolesObject;
  } cases[] = {
      {"a field named twice is listed once", std::vector<const wchar_t*>{L"b", L"lod", L"a", L"lod", L"c", L"feature_id"},
       "feature_id,lod", R"({"b":"lod","a":"lod","c":"feature_id"})"},
      {"an odd last role names no field", std::vector<const wchar_t*>{L"a", L"note", L"b"}, "note", R"({"a":"note"})"},
      {"an empty list lists no field", std::vector<const wchar_t*>{}, "", "{}"},
      {"no list: neither member", std::nullopt, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SteerRoles(std::nullopt, c.roles);
    std::string text;
    ASSERT_EQ(S_OK, Info(&text));
    const std::string info = Member(text, "infoFor3D");
    const std::string fields = Member(info, "assetMapFields");
    // Null stands for "member absent" and an empty string for "member present but without fields".
    // Both the field list and the roles object have to be missing together.
    if (!c.fields) {
      EXPECT_EQ(std::string::npos, info.find("\"assetMapFields\"")) << info;
      EXPECT_EQ(std::string::npos, info.find("\"assetMapFieldRoles\"")) << info;
    } else {
      std::string names;
      // Collects each field's name by searching the text; 8 is the length of the quoted key with
      // its colon and the opening quote of the value.
      for (size_t at = fields.find("\"name\":\""); at != std::string::npos; at = fields.find("\"name\":\"", at + 1)) {
        const size_t start = at + 8;
        names += (names.empty() ? "" : ",") + fields.substr(start, fields.find('"', start) - start);
      }
      EXPECT_EQ(c.fields, names) << info;
      EXPECT_EQ(c.rolesObject, Member(info, "assetMapFieldRoles")) << info;
    }
    // The table list is the same in every case, so it does not depend on the role list being
    // there.
    EXPECT_EQ(R"([{"id":1,"name":"Buildings_AssetMaps_3DObjects","role":"assetMaps"},)"
              R"({"id":2,"name":"Buildings_Assets_3DObjects","role":"assets"}])",
              Member(info, "tables"));
  }
}

// The result code of the failing step is returned unchanged, and the output object stays empty,
// whether the recognition or the bind failed.
TEST_F(InfoFor3DJSONTest, FailuresAndLayersOfNoObjects) {
  std::string text;
  SteerRoles(std::nullopt, std::nullopt, E_ACCESSDENIED);
  EXPECT_EQ(E_ACCESSDENIED, Info(&text));
  EXPECT_EQ("{}", text);
  SteerRoles(std::nullopt, std::nullopt, S_OK, E_FAIL);
  EXPECT_EQ(E_FAIL, Info(&text));
  EXPECT_EQ("{}", text);
  // The layer document passes the failure on, with what it wrote before.
  ComPtr<IJSONObject> document = CreateJSONObject();
  JSONSerializerRendix serializer;
  EXPECT_EQ(E_FAIL, serializer.QueryJSONLayer(instance_, nullptr, instance_->engine->Layer(0), nullptr, nullptr,
                                               L"Map,Query", nullptr, document, {}));
  // The members written before the 3D information remain in the document, so a caller must not
  // take a filled object as a sign of success.
  EXPECT_NE(std::string::npos, ToText(document).find("\"supportsDynamicLegends\""));

  // Only recognition without asset answers: nothing to write.
  class RecognitionOnly final : public QzObject<I3DObjectUtility> {
   public:
    HRESULT IsObject3DTable(ITable*, VARIANT_BOOL* result) override {
      *result = VARIANT_TRUE;
      return S_OK;
    }
    HRESULT IsObject3DFeatureClass(IFeatureClass*, VARIANT_BOOL* result) override {
      *result = VARIANT_TRUE;
      return S_OK;
    }
  };
  // This object says yes to every table and class but does not offer the asset interface. That is
  // treated as nothing to describe, not as a failure.
  Steer(QzMakeObject<RecognitionOnly, IUnknown>());
  EXPECT_EQ(S_OK, Info(&text));
  EXPECT_EQ("{}", text);
  Steer(nullptr);
  EXPECT_EQ(E_INVALIDARG, JSONSerializerRendix::QueryJSONInfoFor3D(instance_, nullptr, CreateJSONObject()));
}

// Both published tables are asset tables. With the option at 0 neither is listed, with 1 both are.
TEST_F(InfoFor3DJSONTest, AssetTablesAreListedOnlyWithTheExposeOption) {
  const struct {
    unsigned char expose;
    size_t listed;
  } cases[] = {{0, 0}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expose);
    ComPtr<IJSONArray> tables = CreateJSONArray();
    JSONSerializerRendix serializer;
    JSONSerializerRendix::TableListState state;
    state.instance = instance_;
    state.capabilities = L"Map,Query";
    state.options.expose3DObjectLayers = c.expose;
    state.tables = tables;
    // Each call has to return S_OK, also for a table that is left out, so the count is the only
    // sign of whether it was listed.
    for (long id : instance_->engine->TableIds())
      EXPECT_EQ(S_OK, serializer.AddJSONTable(state, instance_->engine->StandaloneTable(id)));
    LONG count = 0;
    tables->GetCount(&count);
    EXPECT_EQ(c.listed, static_cast<size_t>(count));
  }
}

// Both orders end with id 3, the position of the last table over the asset maps. Taking the id
// from the definition would make the two cases differ.
TEST_F(InfoFor3DJSONTest, OfTwoTablesOverTheAssetMapsTheLastGivesTheId) {
  // The document numbers its tables by position (1 to 3): the asset maps come first and
  // last, whichever definition holds them.
  const struct {
    std::vector<const wchar_t*> tables;
    const char* assetMaps;
  } cases[] = {
      {{L"CIMPATH=map/asset_maps.json", L"CIMPATH=map/assets.json", L"CIMPATH=map/asset_maps_again.json"},
       R"({"id":3,"name":"Buildings_AssetMaps_3DObjects","role":"assetMaps"})"},
      {{L"CIMPATH=map/asset_maps_again.json", L"CIMPATH=map/assets.json", L"CIMPATH=map/asset_maps.json"},
       R"({"id":3,"name":"Buildings_AssetMaps_3DObjects","role":"assetMaps"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assetMaps);
    OpenObjects(c.tables);
    ASSERT_TRUE(instance_->engine);
    std::string text;
    ASSERT_EQ(S_OK, Info(&text));
    // The find result of 0 also requires the asset maps entry to be the first in the list, before
    // the assets, although its id is the higher one.
    EXPECT_EQ(0u, Member(Member(text, "infoFor3D"), "tables").find(std::string("[") + c.assetMaps + ",")) << text;
  }
}

// One asset table alone is not enough, in either direction, and neither is an empty list. Each
// case is a success with an empty object, so the caller can go on with the layer document.
TEST_F(InfoFor3DJSONTest, WithoutBothAssetTablesPublishedNothingIsWritten) {
  std::string text;
  const std::vector<std::vector<const wchar_t*>> cases = {
      {L"CIMPATH=map/asset_maps.json"}, {L"CIMPATH=map/assets.json"}, {}};
  for (const auto& tables : cases) {
    OpenObjects(tables);
    ASSERT_TRUE(instance_->engine);
    EXPECT_EQ(S_OK, Info(&text));
    EXPECT_EQ("{}", text);
  }
  // A layer of no 3D objects.
  instance_->engine = OpenEngine();
  EXPECT_EQ(S_OK, Info(&text));
  EXPECT_EQ("{}", text);
}

}  // namespace
}  // namespace ovra
