// Catalog layers over a feature service of a loopback site: the catalog layer's connection and
// fixed settings, its dynamic group and footprint companions in that order, the maximum of
// visible items, and the layers that give no document.
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>
#include <Mervel/ServiceConnections.h>
#include <Qzbase/HostConfiguration.h>

#include "LocalHttpSite.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/CatalogLayerReader.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/OperationalLayerDispatcher.h"

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONObj;

// Query reply with one square polygon, whose ring repeats its first point to close. Polygon
// geometry is what lets the reader accept the layer as a catalog of footprints.
constexpr const char* kFootprints = R"({"displayFieldName": "", "fieldAliases": {}, "objectIdFieldName": "OBJECTID", "geometryType": "ovraGeometryPolygon",
  "spatialReference": {"wkid": 4326}, "fields": [{"name": "OBJECTID", "type": "ovraFieldTypeOID"}],
  "features": [{"attributes": {"OBJECTID": 1}, "geometry": {"rings": [[[0,0],[0,1],[1,1],[1,0],[0,0]]]}}]})";
// The same reply with a point in place of the polygon, so the geometry type is the only reason for
// the reader to turn this layer down.
constexpr const char* kPoints = R"({"displayFieldName": "", "fieldAliases": {}, "objectIdFieldName": "OBJECTID", "geometryType": "ovraGeometryPoint",
  "spatialReference": {"wkid": 4326}, "fields": [{"name": "OBJECTID", "type": "ovraFieldTypeOID"}],
  "features": [{"attributes": {"OBJECTID": 1}, "geometry": {"x": 1, "y": 2}}]})";

// Serves three layers: 0 is a usable catalog, 1 has points and 2 answers with JSON that is no
// feature set. Each test converts JSON through the dispatcher and inspects the resulting layer
// document.
class CatalogLayerReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    Write("0", kFootprints);
    Write("1", kPoints);
    // Valid JSON, but an array where an object is needed, so the reply parses and still describes
    // no features.
    Write("2", "[1, 2]");
    port_ = site_.Start(dir_.Path() / "site", dir_.Path() / "site.log");
    ASSERT_NE(0, port_);
    auto configuration = std::make_shared<HostConfiguration>();
    // The allowed entry includes the port, which is known only after the site has started; that is
    // why the configuration is built last.
    HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant((L"127.0.0.1:" + std::to_wstring(port_)).c_str()));
    QzInstallHostConfiguration(configuration);
  }
  // The installed configuration is shared by the whole process, so it is removed here to keep this
  // site's host out of later tests.
  void TearDown() override { QzInstallHostConfiguration(nullptr); }

  // Stores the reply as a file called "query" below the layer's number, so that the URL path of a
  // query request leads straight to it.
  void Write(const std::string& layer, const std::string& text) {
    const fs::path folder = dir_.Path() / "site" / "Items" / "FeatureServer" / layer;
    fs::create_directories(folder);
    std::ofstream(folder / "query") << text;
  }
  std::wstring ServiceURL() const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/Items/FeatureServer";
  }
  // The parsed JSON is kept in a member, so it lives on after the call until the next Convert
  // replaces it.
  ComPtr<ICIMLayerDocument> Convert(const std::wstring& json) {
    json_ = webmaptest::ParseObject(json.c_str());
    return ovra::ConvertOperationalLayer(*converter_.object, JSONObj(json_.get()), true);
  }
  // The catalog layer JSON over layer `layer`, `more` joined to its members.
  std::wstring Catalog(const std::wstring& layer, const std::wstring& more = L"") const {
    // `more` is pasted in as raw JSON before the closing brace, so it has to be empty or begin
    // with a comma.
    return L"{\"layerType\": \"CatalogLayer\", \"title\": \"Scenes\", \"url\": \"" + ServiceURL() + L"/" + layer +
           L"\"" + more + L"}";
  }
  // Index 0 is the catalog, 1 its dynamic group and 2 its footprint. An index past the end gives
  // null instead of failing, so callers assert the result.
  static ComPtr<ICIMLayerDefinition> Definition(ICIMLayerDocument* document, LONG index) {
    ComPtr<IArrayOfCIMDefinition> definitions;
    ComPtr<ICIMDefinition> item;
    if (document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK ||
        FAILED(definitions->get_Item(index, item.GetAddressOf())))
      return nullptr;
    return Kesh::As<ICIMLayerDefinition>(item.get());
  }
  static std::wstring URIOf(ICIMLayerDefinition* layer) {
    BString uri;
    layer->get_URI(uri.Out());
    return uri.str();
  }

  // Members are destroyed in reverse order, so the site goes down before the folder it serves from
  // is removed.
  ovra::test::TempDir dir_{"webmap-catalog"};
  ovra::test::LocalHttpSite site_;
  int port_ = 0;
  webmaptest::Converter converter_;
  ComPtr<IJSONObject> json_;
};

TEST_F(CatalogLayerReaderTest, TheCatalogBringsItsDynamicGroupThenItsFootprint) {
  auto document = Convert(Catalog(L"0", LR"(, "layerDefinition": {"gdbVersion": "EDITOR.Work"},
      "footprintLayer": {"showLabels": true}, "dynamicGroupLayer": {"title": "Items shown"})"));
  ASSERT_TRUE(document);
  ComPtr<ICIMLayerDefinition> main = ovra::GetFirstLayerDefinition(document.get());
  auto catalog = Kesh::As<ICIMCatalogLayerDefinition>(main.get());
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(main.get());
  ASSERT_TRUE(catalog && feature);
  BString name;
  main->get_Name(name.Out());
  EXPECT_EQ(L"Scenes", name.str());

  ComPtr<ICIMDisplayTableDefinition> table = Kesh::GetDisplayTableFromLayer(main.get());
  ASSERT_TRUE(table);
  ComPtr<ICIMDataConnection> connection;
  table->get_DataConnection(connection.GetAddressOf());
  ASSERT_TRUE(connection);
  BString text, dataset;
  LONG factory = 0, type = 0;
  connection->get_WorkspaceConnectionString(text.Out());
  connection->get_Dataset(dataset.Out());
  connection->get_WorkspaceFactory(&factory);
  connection->get_DatasetType(&type);
  // The service URL is split: ".../Items/FeatureServer/0" leaves the part before the last slash as
  // the URL and "0" as the dataset name. The "gdbVersion" of the layer definition is appended as
  // VERSION.
  EXPECT_EQ(L"URL=" + ServiceURL() + L";VERSION=EDITOR.Work", text.str());
  EXPECT_EQ(L"0", dataset.str());
  EXPECT_EQ(14, factory);
  EXPECT_EQ(5, type);
  LONG setting = 0;
  // Starts at the opposite of the expected value, so a getter that wrote nothing would be noticed.
  VARIANT_BOOL baseLayer = VARIANT_TRUE;
  EXPECT_EQ(S_OK, feature->get_FeatureLayerSetting(&setting));
  EXPECT_EQ(1, setting);
  EXPECT_EQ(S_OK, feature->get_BaseLayerSetting(&baseLayer));
  EXPECT_EQ(VARIANT_FALSE, baseLayer);

  // The document: the catalog, then the dynamic group, then the footprint.
  ComPtr<ICIMLayerDefinition> group = Definition(document.get(), 1);
  ComPtr<ICIMLayerDefinition> footprint = Definition(document.get(), 2);
  ASSERT_TRUE(group && footprint);
  EXPECT_TRUE(Kesh::As<ICIMGroupLayerDefinition>(group.get()));
  EXPECT_TRUE(Kesh::As<ICIMGeoFeatureLayerDefinition>(footprint.get()));
  BString groupURI, footprintURI, groupName;
  catalog->get_DynamicGroupLayerURI(groupURI.Out());
  catalog->get_FootprintLayerURI(footprintURI.Out());
  // The catalog refers to its companions by URI and not by position, so each URI has to match the
  // layer actually placed in the document.
  EXPECT_EQ(URIOf(group.get()), groupURI.str());
  EXPECT_EQ(URIOf(footprint.get()), footprintURI.str());
  group->get_Name(groupName.Out());
  EXPECT_EQ(L"Items shown", groupName.str());
  // "footprintLayer" is read onto the footprint, which holds a copy of the catalog's table.
  VARIANT_BOOL labels = VARIANT_FALSE;
  Kesh::As<ICIMGeoFeatureLayerDefinition>(footprint.get())->get_LabelVisibility(&labels);
  EXPECT_EQ(VARIANT_TRUE, labels);
  ComPtr<ICIMDisplayTableDefinition> footprintTable = Kesh::GetDisplayTableFromLayer(footprint.get());
  ASSERT_TRUE(footprintTable);
  // The tables are different objects with the same connection text: a later change to the
  // footprint's table must not reach the catalog's.
  EXPECT_NE(table.get(), footprintTable.get());
  ComPtr<ICIMDataConnection> footprintConnection;
  footprintTable->get_DataConnection(footprintConnection.GetAddressOf());
  BString footprintText;
  footprintConnection->get_WorkspaceConnectionString(footprintText.Out());
  EXPECT_EQ(text.str(), footprintText.str());
}

TEST_F(CatalogLayerReaderTest, TheMaximumOfVisibleItemsComesFromTheDynamicGroupObject) {
  struct Case {
    const wchar_t* more;
    LONG expected;  // 0: never set
  };
  // Without a "dynamicGroupLayer" the maximum is never set and reads 0. Once the object is there,
  // a missing number falls back to 10, and so does "3" as a string, since text is not converted;
  // only the number 3 is taken over.
  const Case cases[] = {
      {L"", 0},
      {LR"(, "dynamicGroupLayer": {})", 10},
      {LR"(, "dynamicGroupLayer": {"maximumVisibleSublayers": 3})", 3},
      {LR"(, "dynamicGroupLayer": {"maximumVisibleSublayers": "3"})", 10},
  };
  for (const Case& c : cases) {
    auto document = Convert(Catalog(L"0", c.more));
    ASSERT_TRUE(document) << ole::ToUtf8(c.more);
    auto catalog = Kesh::As<ICIMCatalogLayerDefinition>(ovra::GetFirstLayerDefinition(document.get()).get());
    ASSERT_TRUE(catalog);
    LONG maximum = 0;
    catalog->get_MaximumVisibleSublayers(&maximum);
    EXPECT_EQ(c.expected, maximum) << ole::ToUtf8(c.more);
  }
}

TEST_F(CatalogLayerReaderTest, LayersWithoutAnOpenDatasetGiveNoDocument) {
  // Each entry fails at a different step. The version with a semicolon is refused because it
  // becomes part of a connection string whose parts are separated by semicolons, where
  // ";USER=admin" would read as a further key. The last URL names a host that is not on the
  // allowed list.
  const std::wstring cases[] = {
      L"{\"layerType\": \"CatalogLayer\", \"title\": \"No URL\"}",
      Catalog(L"1"),  // point footprints
      Catalog(L"2"),  // no feature JSON
      Catalog(L"9"),  // nothing there
      Catalog(L"0", LR"(, "layerDefinition": {"gdbVersion": "v;USER=admin"})"),
      L"{\"layerType\": \"CatalogLayer\", \"url\": \"http://192.0.2.1/Items/FeatureServer/0\"}",
  };
  for (const std::wstring& json : cases) EXPECT_FALSE(Convert(json)) << ole::ToUtf8(json);
}

// Once the companions are in the document being read, the common properties read the catalog's
// "footprintLayer" and "dynamicGroupLayer" onto them.
TEST_F(CatalogLayerReaderTest, CommonPropertiesReachTheCompanionsOfTheDocument) {
  // This JSON mentions neither companion, yet both are created; so the names, the visibility and
  // the maximum checked below can come only from the second read.
  auto document = Convert(Catalog(L"0"));
  ASSERT_TRUE(document);
  ComPtr<ICIMLayerDefinition> main = ovra::GetFirstLayerDefinition(document.get());
  ComPtr<ICIMLayerDefinition> group = Definition(document.get(), 1);
  ComPtr<ICIMLayerDefinition> footprint = Definition(document.get(), 2);
  ASSERT_TRUE(main && group && footprint);
  // The converter reads the layer document as the document being built.
  converter_.object->CurrentLayerDocument() = document;
  ComPtr<IJSONObject> json = webmaptest::ParseObject(
      LR"({"title": "Scenes", "footprintLayer": {"title": "Outlines", "visibility": false},
          "dynamicGroupLayer": {"title": "Shown", "maximumVisibleSublayers": 4}})");
  ovra::ReadCommonLayerProperties(*converter_.object, JSONObj(json.get()), main.get());
  // Cleared once the read is done, so the converter no longer refers to this test's document.
  converter_.object->CurrentLayerDocument() = nullptr;
  BString footprintName, groupName;
  VARIANT_BOOL visible = VARIANT_TRUE;
  footprint->get_Name(footprintName.Out());
  footprint->get_Visibility(&visible);
  group->get_Name(groupName.Out());
  EXPECT_EQ(L"Outlines", footprintName.str());
  EXPECT_EQ(VARIANT_FALSE, visible);
  EXPECT_EQ(L"Shown", groupName.str());
  LONG maximum = 0;
  Kesh::As<ICIMCatalogLayerDefinition>(main.get())->get_MaximumVisibleSublayers(&maximum);
  // The maximum is a property of the catalog although its key stands in "dynamicGroupLayer"; it
  // was unset before and becomes 4 here.
  EXPECT_EQ(4, maximum);
}

}  // namespace
