// queryDomains and queryDataElements over HTTP against what GDAL reads of the sample
// GeoPackage: the field domains it lists, and each layer's fields with their types.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CountriesServerFixture.h"
#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

// Adds a direct GDAL handle on naturalearth.gpkg to the running Countries service, so that each
// test can compare an HTTP answer with what GDAL reads from the file itself. The server is started
// first and the file opened after it; gpkg_ is owned here and closed in TearDown.
class DataQueriesTest : public ovra::test::CountriesServerTest {
 protected:
  DataQueriesTest() : CountriesServerTest("ovra-data-queries") {}
  void SetUp() override {
    QzRegisterGdalDrivers();
    CountriesServerTest::SetUp();
    // An ASSERT that fails in the base SetUp only returns from that function, so the failure has
    // to be asked for here or the set-up would carry on without a server.
    if (HasFatalFailure()) return;
    gpkg_ = GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR);
    ASSERT_TRUE(gpkg_);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed SetUp, when gpkg_ may still be null.
    if (gpkg_) GDALClose(gpkg_);
  }

  GDALDataset* gpkg_ = nullptr;
};

TEST_F(DataQueriesTest, QueryDomainsListsTheGeoPackagesDomainsOnce) {
  std::vector<std::string> expected = gpkg_->GetFieldDomainNames();
  std::sort(expected.begin(), expected.end());
  // The layers value decodes to [0,1,0]. Layer 0 is named twice on purpose: a host that listed
  // domains once per requested entry would repeat them.
  const rapidjson::Document answer = Get("/rest/services/Countries/MapServer/queryDomains?f=json&layers=%5B0,1,0%5D");
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("domains"));
  std::vector<std::string> names;
  for (const auto& domain : answer["domains"].GetArray()) names.push_back(domain["name"].GetString());
  // Both lists are sorted because order is not under test. They stay vectors rather than sets, so
  // a repeated domain makes the comparison fail.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(expected, names);
}

// Maps an OGR type to the type name expected in the answer; the subtype decides between the two
// smaller integer widths and the two real widths. Any other OGR type gives an empty string, so a
// new field type in the sample needs a case here.
const char* ExpectedType(const OGRFieldDefn& field) {
  switch (field.GetType()) {
    case OFTString: return "ovraFieldTypeString";
    case OFTInteger: return field.GetSubType() == OFSTInt16 ? "ovraFieldTypeSmallInteger" : "ovraFieldTypeInteger";
    case OFTInteger64: return "ovraFieldTypeBigInteger";
    case OFTReal: return field.GetSubType() == OFSTFloat32 ? "ovraFieldTypeSingle" : "ovraFieldTypeDouble";
    default: return "";
  }
}

TEST_F(DataQueriesTest, DataElementFieldsAndTypesAreOGRs) {
  const rapidjson::Document answer = Get("/rest/services/Countries/MapServer/queryDataElements?f=json");
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("layerDataElements"));
  const auto& elements = answer["layerDataElements"];
  ASSERT_EQ(3u, elements.Size());  // two layers and the table
  for (const auto& element : elements.GetArray()) {
    const auto& dataElement = element["dataElement"];
    const std::string name = dataElement["name"].GetString();
    SCOPED_TRACE(name);
    OGRLayer* layer = gpkg_->GetLayerByName(name.c_str());
    ASSERT_TRUE(layer);
    // Keyed by name, so the order of the answer's fields does not matter.
    std::map<std::string, std::string> written;
    for (const auto& field : dataElement["fields"].GetArray()) written[field["name"].GetString()] = field["type"].GetString();
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
      const OGRFieldDefn& field = *defn->GetFieldDefn(i);
      // Must stop the test before the lookup below: operator[] on a missing name would insert an
      // empty entry and change the size checked after the loop.
      ASSERT_TRUE(written.count(field.GetNameRef())) << field.GetNameRef();
      EXPECT_EQ(ExpectedType(field), written[field.GetNameRef()]) << field.GetNameRef();
    }
    // OGR counts neither the FID column nor geometry as attribute fields, so both are added. With
    // 4 attributes, a plain table needs 5 entries and a layer with one geometry 6; a surplus field
    // fails here.
    EXPECT_EQ(static_cast<size_t>(defn->GetFieldCount() + 1 + defn->GetGeomFieldCount()), written.size());
  }
}

}  // namespace
