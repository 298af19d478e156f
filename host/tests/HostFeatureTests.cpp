// The resources below features/{oid} through ovra-host serve on the sample service (1 is
// the countries layer): a feature equals OGR's row, attachments and their bytes equal the
// GeoPackage's attachment table, and the HTML popup names the row.
#include <algorithm>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

constexpr char kLayer[] = "/rest/services/Countries/MapServer/layers/1/features/";

class HostFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GDALAllRegister();
    ds_.reset(GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds_);
    ASSERT_TRUE(server_.Start(ovra::test::WriteCountriesSettings(dir_.Path()))) << server_.Output();
    port_ = server_.Port();
  }
  Reply Get(const std::string& path) { return HttpGet(port_, kLayer + path); }

  GDALDatasetUniquePtr ds_;
  ovra::test::TempDir dir_{"ovra-feature"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(HostFeatureTest, AFeatureEqualsOgrsRow) {
  OGRLayer* countries = ds_->GetLayerByName("countries");
  for (GIntBig fid : {1, 44, 156}) {
    OGRFeatureUniquePtr expected(countries->GetFeature(fid));
    ASSERT_TRUE(expected);
    Reply reply = Get(std::to_string(fid) + "?f=json");
    ASSERT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("feature")) << reply.body;
    const auto& attributes = doc["feature"]["attributes"];
    for (int i = 0; i < expected->GetFieldCount(); ++i) {
      const char* name = expected->GetFieldDefnRef(i)->GetNameRef();
      ASSERT_TRUE(attributes.HasMember(name)) << name;
      const auto& value = attributes[name];
      if (value.IsString()) EXPECT_EQ(expected->GetFieldAsString(i), std::string(value.GetString())) << name;
      else if (value.IsNumber()) EXPECT_DOUBLE_EQ(expected->GetFieldAsDouble(i), value.GetDouble()) << name;
      else ADD_FAILURE() << name;
    }
    EXPECT_TRUE(doc["feature"].HasMember("geometry"));
    EXPECT_FALSE(doc["feature"]["geometry"].HasMember("spatialReference"));
  }
  EXPECT_NE(200u, Get("100000?f=json").status);
  EXPECT_NE(200u, Get("abc?f=json").status);
}

TEST_F(HostFeatureTest, AttachmentsAndTheirBytesEqualTheAttachmentTable) {
  OGRLayer* table = ds_->GetLayerByName("countries__ATTACH");
  ASSERT_TRUE(table);
  int seen = 0;
  for (auto& row : *table) {
    const GIntBig parent = row->GetFieldAsInteger64("REL_OBJECTID");
    Reply list = Get(std::to_string(parent) + "/attachments?f=json");
    ASSERT_EQ(200u, list.status) << list.body;
    rapidjson::Document doc;
    doc.Parse(list.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc["attachmentInfos"].IsArray()) << list.body;
    ASSERT_EQ(1u, doc["attachmentInfos"].Size());
    const auto& info = doc["attachmentInfos"][0];
    EXPECT_EQ(row->GetFID(), info["id"].GetInt64());
    EXPECT_EQ(std::string(row->GetFieldAsString("ATT_NAME")), info["name"].GetString());
    EXPECT_EQ(row->GetFieldAsInteger64("DATA_SIZE"), info["size"].GetInt64());

    Reply bytes = Get(std::to_string(parent) + "/attachments/" + std::to_string(row->GetFID()));
    ASSERT_EQ(200u, bytes.status) << bytes.body;
    int length = 0;
    const GByte* data = row->GetFieldAsBinary(row->GetFieldIndex("DATA"), &length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)), bytes.body);
    EXPECT_EQ(std::string(row->GetFieldAsString("CONTENT_TYPE")), bytes.contentType);
    // The same attachment under another row is missing.
    EXPECT_NE(200u, Get(std::to_string(parent == 1 ? 2 : 1) + "/attachments/" + std::to_string(row->GetFID())).status);
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

TEST_F(HostFeatureTest, TheHtmlPopupNamesTheRow) {
  Reply reply = Get("44/htmlPopup?f=json");
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc["content"].IsString()) << reply.body;
  EXPECT_NE(std::string::npos, std::string(doc["content"].GetString()).find("France"));
}

TEST_F(HostFeatureTest, RelatedCitiesEqualOgrsJoin) {
  Reply layer = HttpGet(port_, "/rest/services/Countries/MapServer/layers/1?f=json");
  rapidjson::Document description;
  description.Parse(layer.body.c_str());
  ASSERT_TRUE(description.IsObject() && description.HasMember("relationships") &&
              description["relationships"].IsArray() && description["relationships"].Size() > 0)
      << layer.body;
  const int relationship = description["relationships"][0]["id"].GetInt();
  Reply reply = HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/queryRelatedRecords?f=json&objectIds=44"
                               "&outFields=*&relationshipId=" + std::to_string(relationship));
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc["relatedRecordGroups"].IsArray()) << reply.body;
  std::vector<GIntBig> cities;
  for (const auto& group : doc["relatedRecordGroups"].GetArray())
    for (const auto& record : group["relatedRecords"].GetArray()) cities.push_back(record["attributes"]["fid"].GetInt64());
  std::sort(cities.begin(), cities.end());
  std::vector<GIntBig> expected;
  OGRLayer* join = ds_->ExecuteSQL("SELECT related_id FROM countries_cities WHERE base_id = 44 ORDER BY related_id",
                                   nullptr, nullptr);
  ASSERT_TRUE(join);
  for (auto& row : *join) expected.push_back(row->GetFieldAsInteger64(0));
  ds_->ReleaseResultSet(join);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, cities);
  Reply hostile = HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/queryRelatedRecords?f=json&objectIds=44"
                                 "&definitionExpression=1%3D1%3B%20DROP%20TABLE%20cities&relationshipId=" +
                                     std::to_string(relationship));
  EXPECT_NE(std::string::npos, hostile.body.find("\"code\":400")) << hostile.body;
}

}  // namespace
