// Feature service layers read by URL from a loopback site: the rows and shapes of the answer, a
// table that refuses edits, and the refusals of hosts, answers and URLs.
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Tabulon/FeatureServiceLayer.h>
#include <Tabulon/Row.h>

#include "LocalHttpSite.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Two squares, as the service answers: its object id field by type, field types by name.
constexpr const char* kSquares = R"({"displayFieldName": "NAME", "fieldAliases": {"NAME": "NAME"}, "geometryType": "ovraGeometryPolygon", "spatialReference": {"wkid": 4326},
  "fields": [{"name": "OBJECTID", "type": "ovraFieldTypeOID"}, {"name": "NAME", "type": "ovraFieldTypeString", "length": 20},
             {"name": "POP", "type": "ovraFieldTypeDouble"}],
  "features": [
    {"attributes": {"OBJECTID": 7, "NAME": "a", "POP": 1.5}, "geometry": {"rings": [[[0,0],[0,1],[1,1],[1,0],[0,0]]]}},
    {"attributes": {"OBJECTID": 9, "NAME": "b", "POP": 12.25}, "geometry": {"rings": [[[2,0],[2,1],[3,1],[3,0],[2,0]]]}}]})";

// Serves canned answers from a temporary folder through a local HTTP site. Layer 0 is a good
// answer and 1 to 3 are bad ones; a layer without a file, such as 4, stands for one the service
// does not have.
class FeatureServiceLayerTest : public ::testing::Test {
 protected:
  // Text of the current COM error, for the failure messages of the assertions; empty when there is
  // none.
  static std::string ErrorText() {
    ComPtr<IErrorInfo> info;
    BString text;
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) info->GetDescription(text.Out());
    return text.ToUtf8();
  }
  // The answers are written before the site starts, and the host can be allowed only afterwards,
  // because the allowed entry includes the port that Start returns.
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    Write("0", kSquares);
    Write("1", "not json");
    Write("2", R"({"error": {"code": 498, "message": "Invalid token."}})");
    Write("3", R"({"fields": []})");
    port_ = site_.Start(dir_.Path() / "site", dir_.Path() / "site.log");
    ASSERT_NE(0, port_);
    Allow(L"127.0.0.1:" + std::to_wstring(port_));
  }
  // The installed configuration is global, so it is taken away again before another test can
  // inherit the allowed host.
  void TearDown() override { QzInstallHostConfiguration(nullptr); }

  // The text goes into a file named query in the layer's folder, so a request for
  // /svc/FeatureServer/0/query finds it by its path. The temporary stream closes at the end of the
  // statement, which puts the text on disk before the site is asked.
  void Write(const std::string& layer, const std::string& text) {
    const fs::path folder = dir_.Path() / "site" / "svc" / "FeatureServer" / layer;
    fs::create_directories(folder);
    std::ofstream(folder / "query") << text;
  }
  // Installs a new configuration in place of the current one: a second call replaces the allowed
  // host and does not add to it.
  static void Allow(const std::wstring& host) {
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant(host.c_str()));
    QzInstallHostConfiguration(configuration);
  }
  // The layer is widened character by character, which is right for the ASCII digits used here.
  std::wstring LayerURL(const std::string& layer) const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/svc/FeatureServer/" + std::wstring(layer.begin(), layer.end());
  }

  // Declared before the site, so it is destroyed after it: the folder and the log outlast the
  // server that uses them.
  ovra::test::TempDir dir_{"tabulon-service"};
  ovra::test::LocalHttpSite site_;
  int port_ = 0;
};

TEST_F(FeatureServiceLayerTest, ReadsTheLayersFeaturesIntoAReadOnlyFeatureClass) {
  ComPtr<ITable> table;
  ASSERT_EQ(S_OK, tabulon::OpenFeatureServiceLayer(LayerURL("0").c_str(), table.GetAddressOf())) << ErrorText();
  ASSERT_TRUE(table);
  LONGLONG count = 0;
  ASSERT_EQ(S_OK, table->RowCount(nullptr, &count));
  EXPECT_EQ(2, count);
  ComPtr<IFeatureClass> features = table.As<IFeatureClass>();
  ASSERT_TRUE(features);
  LONG shape = 0;
  ASSERT_EQ(S_OK, features->get_ShapeType(&shape));
  EXPECT_EQ(formix::kGeometryPolygon, shape);
  BString oid;
  table->get_OIDFieldName(oid.Out());
  EXPECT_EQ(L"OBJECTID", oid.str());
  ComPtr<IRow> row;
  // The argument is the service's object id, not a position: 9 is the second feature, with the
  // name b and the population 12.25.
  ASSERT_EQ(S_OK, table->GetRow(9, row.GetAddressOf()));
  LONG name = -1;
  table->FindField(BString(L"NAME"), &name);
  ASSERT_GE(name, 0);
  Variant value;
  ASSERT_EQ(S_OK, row->get_Value(name, &value));
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_STREQ(L"b", value.bstrVal);
  LONG pop = -1;
  table->FindField(BString(L"POP"), &pop);
  ASSERT_GE(pop, 0);
  Variant number;
  ASSERT_EQ(S_OK, row->get_Value(pop, &number));
  ASSERT_EQ(VT_R8, number.vt);
  EXPECT_EQ(12.25, number.dblVal);
  // The dataset takes its name from the last part of the URL, here the layer number.
  ComPtr<IDataset> dataset = table.As<IDataset>();
  BString datasetName;
  ASSERT_TRUE(dataset && SUCCEEDED(dataset->get_Name(datasetName.Out())));
  EXPECT_EQ(L"0", datasetName.str());

  // The service's rows are not ours to change.
  ComPtr<IRow> created;
  // Two ways of refusing are accepted: CreateRow may fail at once, or it may give a row that then
  // can't be stored.
  if (SUCCEEDED(table->CreateRow(created.GetAddressOf())) && created) {
    EXPECT_TRUE(FAILED(created->Store()));
  }
  EXPECT_EQ(E_ACCESSDENIED, row->Delete());
  // Counted again to show that the refused calls left both rows in place.
  ASSERT_EQ(S_OK, table->RowCount(nullptr, &count));
  EXPECT_EQ(2, count);
}

TEST_F(FeatureServiceLayerTest, RefusesWhatIsNoFeatureServiceLayer) {
  struct Case {
    std::wstring url;
    HRESULT expected;
  };
  // Answers and URLs that can't be used give E_INVALIDARG, a layer the site doesn't have gives
  // E_FAIL, and a scheme or host outside the allowed ones gives E_ACCESSDENIED.
  const Case cases[] = {
      {LayerURL("1"), E_INVALIDARG},           // not JSON
      {LayerURL("2"), E_INVALIDARG},           // the service's error
      {LayerURL("3"), E_INVALIDARG},           // no features
      {LayerURL("4"), E_FAIL},                 // nothing there
      {LayerURL("0") + L"?f=json", E_INVALIDARG},  // a query of its own
      {L"", E_INVALIDARG},
      {L"file:///etc/passwd", E_ACCESSDENIED},
      {L"http://192.0.2.1/svc/FeatureServer/0", E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    ComPtr<ITable> table;
    EXPECT_EQ(c.expected, tabulon::OpenFeatureServiceLayer(c.url.c_str(), table.GetAddressOf()))
        << BString(c.url.c_str()).ToUtf8();
    // A refusal must also leave the out pointer empty, so that callers can't go on with half a
    // table.
    EXPECT_FALSE(table);
  }
}

TEST_F(FeatureServiceLayerTest, AHostThatIsNotAllowedIsNotAsked) {
  // Takes the place of the loopback host that SetUp allowed, while the site itself keeps running
  // and could still answer.
  Allow(L"example.invalid");
  ComPtr<ITable> table;
  EXPECT_EQ(E_ACCESSDENIED, tabulon::OpenFeatureServiceLayer(LayerURL("0").c_str(), table.GetAddressOf()));
  // The error code alone would not show when the host was refused. The site's log does: it holds
  // no request for the service.
  EXPECT_EQ(std::string::npos, ovra::test::ReadText(dir_.Path() / "site.log").find("GET /svc"));
}

}  // namespace
