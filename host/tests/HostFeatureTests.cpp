// The resources below features/{oid} through ovra-host serve on the sample service (1 is
// the countries layer): a feature equals OGR's row, attachments and their bytes equal the
// GeoPackage's attachment table, and the HTML popup names the row.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

// Ends in a slash, so an object id and its sub-resource can be appended directly.
constexpr char kLayer[] = "/rest/services/Countries/MapServer/layers/1/features/";

// Keeps the sample GeoPackage open through OGR next to a running host. Tests read the expected
// values from ds_ and compare them with the host's answers, so few values are written into the
// tests themselves.
class HostFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GDAL can open a file only with a registered driver, so this must come before Open.
    QzRegisterGdalDrivers();
    ds_.reset(GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds_);
    ASSERT_TRUE(server_.Start(ovra::test::WriteCountriesSettings(dir_.Path()))) << server_.Output();
    port_ = server_.Port();
  }
  Reply Get(const std::string& path) { return HttpGet(port_, kLayer + path); }

  // Owns the layers that GetLayerByName returns. They are borrowed pointers, valid while this
  // dataset is open and not to be deleted.
  GDALDatasetUniquePtr ds_;
  ovra::test::TempDir dir_{"ovra-feature"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(HostFeatureTest, AFeatureEqualsOgrsRow) {
  OGRLayer* countries = ds_->GetLayerByName("countries");
  for (GIntBig fid : {1, 44, 156}) {
    // GetFeature hands over ownership, so the row goes into a unique pointer that destroys it at
    // the end of each round.
    OGRFeatureUniquePtr expected(countries->GetFeature(fid));
    ASSERT_TRUE(expected);
    Reply reply = Get(std::to_string(fid) + "?f=json");
    ASSERT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("feature")) << reply.body;
    const auto& attributes = doc["feature"]["attributes"];
    // The loop runs over OGR's fields, so a missing attribute fails but an additional one does
    // not. The row id is not among the fields and is not compared here.
    for (int i = 0; i < expected->GetFieldCount(); ++i) {
      const char* name = expected->GetFieldDefnRef(i)->GetNameRef();
      ASSERT_TRUE(attributes.HasMember(name)) << name;
      const auto& value = attributes[name];
      // The JSON type picks the comparison. A null or boolean ends in the last branch and fails,
      // so the chosen rows must have a value in each field.
      if (value.IsString()) EXPECT_EQ(expected->GetFieldAsString(i), std::string(value.GetString())) << name;
      else if (value.IsNumber()) EXPECT_DOUBLE_EQ(expected->GetFieldAsDouble(i), value.GetDouble()) << name;
      else ADD_FAILURE() << name;
    }
    EXPECT_TRUE(doc["feature"].HasMember("geometry"));
    // The geometry must not carry a spatial reference of its own.
    EXPECT_FALSE(doc["feature"]["geometry"].HasMember("spatialReference"));
  }
  // An id without a row and an id that is not a number must both be turned down. The exact status
  // is left open.
  EXPECT_NE(200u, Get("100000?f=json").status);
  EXPECT_NE(200u, Get("abc?f=json").status);
}

TEST_F(HostFeatureTest, AttachmentsAndTheirBytesEqualTheAttachmentTable) {
  OGRLayer* table = ds_->GetLayerByName("countries__ATTACH");
  ASSERT_TRUE(table);
  int seen = 0;
  // The iterator owns the current row and replaces it on the next step, so nothing taken from the
  // row may be kept by pointer beyond this body.
  for (auto& row : *table) {
    const GIntBig parent = row->GetFieldAsInteger64("REL_OBJECTID");
    Reply list = Get(std::to_string(parent) + "/attachments?f=json");
    ASSERT_EQ(200u, list.status) << list.body;
    rapidjson::Document doc;
    doc.Parse(list.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc["attachmentInfos"].IsArray()) << list.body;
    // Expects one attachment for each parent. A second attachment on a row of the sample would
    // break this check.
    ASSERT_EQ(1u, doc["attachmentInfos"].Size());
    const auto& info = doc["attachmentInfos"][0];
    EXPECT_EQ(row->GetFID(), info["id"].GetInt64());
    EXPECT_EQ(std::string(row->GetFieldAsString("ATT_NAME")), info["name"].GetString());
    EXPECT_EQ(row->GetFieldAsInteger64("DATA_SIZE"), info["size"].GetInt64());

    Reply bytes = Get(std::to_string(parent) + "/attachments/" + std::to_string(row->GetFID()));
    ASSERT_EQ(200u, bytes.status) << bytes.body;
    int length = 0;
    const GByte* data = row->GetFieldAsBinary(row->GetFieldIndex("DATA"), &length);
    // The string is built with an explicit length, because the bytes may contain zeros at which a
    // C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)), bytes.body);
    EXPECT_EQ(std::string(row->GetFieldAsString("CONTENT_TYPE")), bytes.contentType);
    // The same attachment under another row answers nothing.
    Reply other = Get(std::to_string(parent == 1 ? 2 : 1) + "/attachments/" + std::to_string(row->GetFID()));
    // The wrong parent is row 1, or row 2 when the attachment belongs to row 1. The answer is
    // still a success, so the empty body is what shows that nothing was handed out.
    EXPECT_EQ(200u, other.status);
    EXPECT_TRUE(other.body.empty());
    ++seen;
  }
  // Without this check an empty attachment table would let the test pass with no comparison made.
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
  // The id is taken from the layer's own description, so the test does not depend on how the host
  // numbers relationships.
  const int relationship = description["relationships"][0]["id"].GetInt();
  Reply reply = HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/queryRelatedRecords?f=json&objectIds=44"
                               "&outFields=*&relationshipId=" + std::to_string(relationship));
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc["relatedRecordGroups"].IsArray()) << reply.body;
  // The cities of all groups go into one list, which is sorted to match the ORDER BY of the join
  // below. Comparing whole vectors also catches a city that is missing or returned twice.
  std::vector<GIntBig> cities;
  for (const auto& group : doc["relatedRecordGroups"].GetArray())
    for (const auto& record : group["relatedRecords"].GetArray()) cities.push_back(record["attributes"]["fid"].GetInt64());
  std::sort(cities.begin(), cities.end());
  std::vector<GIntBig> expected;
  OGRLayer* join = ds_->ExecuteSQL("SELECT related_id FROM countries_cities WHERE base_id = 44 ORDER BY related_id",
                                   nullptr, nullptr);
  ASSERT_TRUE(join);
  for (auto& row : *join) expected.push_back(row->GetFieldAsInteger64(0));
  // A result set from ExecuteSQL belongs to the dataset and must be given back through it, after
  // its rows have been read.
  ds_->ReleaseResultSet(join);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, cities);
  // The expression decodes to "1=1; DROP TABLE cities", a condition followed by a second
  // statement. The error code is looked for in the JSON body, and the HTTP status is not checked.
  Reply hostile = HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/queryRelatedRecords?f=json&objectIds=44"
                                 "&definitionExpression=1%3D1%3B%20DROP%20TABLE%20cities&relationshipId=" +
                                     std::to_string(relationship));
  EXPECT_NE(std::string::npos, hostile.body.find("\"code\":400")) << hostile.body;
}

// The path part of a URL the host wrote ("http://127.0.0.1:port/rest/...").
std::string PathOf(const std::string& url) {
  const size_t scheme = url.find("//");
  const size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 2);
  return path == std::string::npos ? std::string() : url.substr(path);
}

TEST_F(HostFeatureTest, QueryAttachmentsGroupsEqualTheAttachmentTable) {
  Reply reply = HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/queryAttachments?f=json"
                               "&objectIds=30%2C44%2C156%2C1&returnUrl=true");
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc["attachmentGroups"].IsArray() && doc["fields"].IsArray()) << reply.body;
  // Both maps go from parent row to attachment ids. A key appears only when an id is added, so a
  // requested row without attachments is absent from both, even if the host sends an empty group
  // for it. The order of ids within a parent counts in the comparison.
  std::map<GIntBig, std::vector<GIntBig>> groups, expected;
  for (const auto& group : doc["attachmentGroups"].GetArray()) {
    for (const auto& info : group["attachmentInfos"].GetArray()) {
      groups[group["parentObjectId"].GetInt64()].push_back(info["id"].GetInt64());
      // The URL is followed and not just compared, which shows that the link the host wrote leads
      // to as many bytes as the listing says.
      Reply bytes = HttpGet(port_, PathOf(info["url"].GetString()));
      EXPECT_EQ(200u, bytes.status) << info["url"].GetString();
      EXPECT_EQ(info["size"].GetInt64(), static_cast<GIntBig>(bytes.body.size()));
    }
  }
  OGRLayer* table = ds_->GetLayerByName("countries__ATTACH");
  // The filter is state of the shared layer object and would also limit later reads, so it is
  // cleared after the loop.
  table->SetAttributeFilter("REL_OBJECTID IN (30, 44, 156, 1)");
  for (auto& row : *table) expected[row->GetFieldAsInteger64("REL_OBJECTID")].push_back(row->GetFID());
  table->SetAttributeFilter(nullptr);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, groups);
  Reply hostile = HttpGet(port_, "/rest/services/Countries/MapServer/layers/1/queryAttachments?f=json"
                                 "&definitionExpression=1%3D1%3B%20DROP%20TABLE%20countries");
  EXPECT_NE(std::string::npos, hostile.body.find("Invalid definitionExpression specified")) << hostile.body;
}

// The classes of a generateRenderer answer over HTTP.
rapidjson::Document Renderer(unsigned short port, const std::string& definition) {
  // The definition is JSON with quotes, braces and spaces and has to be percent-encoded for the
  // query string. The status is checked with EXPECT, since ASSERT cannot be used in a function
  // that returns a value. Parsing therefore goes on after a bad status, and callers must check the
  // document's shape.
  rapidjson::Document doc;
  Reply reply = HttpGet(port, "/rest/services/Countries/MapServer/layers/1/generateRenderer?f=json&classificationDef=" +
                                  ovra::test::PercentEncode(definition));
  EXPECT_EQ(200u, reply.status) << reply.body;
  doc.Parse(reply.body.c_str());
  return doc;
}

TEST_F(HostFeatureTest, GenerateRendererEqualsOgrsValues) {
  rapidjson::Document unique = Renderer(port_, R"({"type": "uniqueValueDef", "uniqueValueFields": ["continent"]})");
  ASSERT_TRUE(unique.IsObject() && unique["uniqueValueInfos"].IsArray());
  std::vector<std::string> values, distinct;
  for (const auto& info : unique["uniqueValueInfos"].GetArray()) values.push_back(info["value"].GetString());
  // The vectors are compared in order, so the host must return the values sorted, without repeats
  // and without an entry for null.
  OGRLayer* rows = ds_->ExecuteSQL("SELECT DISTINCT continent FROM countries WHERE continent IS NOT NULL ORDER BY 1",
                                   nullptr, nullptr);
  ASSERT_TRUE(rows);
  for (auto& row : *rows) distinct.push_back(row->GetFieldAsString(0));
  ds_->ReleaseResultSet(rows);
  EXPECT_EQ(distinct, values);

  std::vector<double> sorted;
  rows = ds_->ExecuteSQL("SELECT pop_est FROM countries WHERE pop_est IS NOT NULL ORDER BY pop_est", nullptr, nullptr);
  ASSERT_TRUE(rows);
  for (auto& row : *rows) sorted.push_back(row->GetFieldAsDouble(0));
  ds_->ReleaseResultSet(rows);
  // With more than five values, each quantile index below lies within the vector.
  ASSERT_GT(sorted.size(), 5u);
  const int count = 5;
  std::vector<double> equal, quantile;
  for (int i = 1; i < count; ++i) {
    // Equal intervals divide the range between the smallest and largest value: for 0 to 100 the
    // upper bounds are 20, 40, 60 and 80.
    equal.push_back(sorted.front() + (sorted.back() - sorted.front()) * i / count);
    // The break is the value at rank i * n / count, rounded up, less one for the zero-based index.
    // With 11 values and 5 classes, i = 1 gives (11 + 4) / 5 - 1 = 2, and i = 2, 3 and 4 give 4, 6
    // and 8.
    quantile.push_back(sorted[(i * sorted.size() + count - 1) / count - 1]);
  }
  // The last class ends at the maximum itself, taken directly so that no rounding can move it.
  equal.push_back(sorted.back());
  quantile.push_back(sorted.back());
  const std::pair<const char*, std::vector<double>> methods[] = {{"ovraClassifyEqualInterval", equal},
                                                                 {"ovraClassifyQuantile", quantile}};
  for (const auto& [method, expected] : methods) {
    // The breakCount in this text must stay equal to count above, from which the expected breaks
    // are computed.
    rapidjson::Document doc = Renderer(port_, std::string(R"({"type": "classBreaksDef", "classificationField": )"
                                                          R"("pop_est", "breakCount": 5, "classificationMethod": ")") +
                                                  method + "\"}");
    ASSERT_TRUE(doc.IsObject() && doc["classBreakInfos"].IsArray()) << method;
    std::vector<double> breaks;
    for (const auto& info : doc["classBreakInfos"].GetArray()) breaks.push_back(info["classMaxValue"].GetDouble());
    // Stops here when the sizes differ, because the loop below uses one index for both vectors.
    ASSERT_EQ(expected.size(), breaks.size()) << method;
    for (size_t i = 0; i < breaks.size(); ++i) EXPECT_DOUBLE_EQ(expected[i], breaks[i]) << method << " " << i;
  }
}

// Copies the sample document and GeoPackage into `dir` and runs `sql` on the copy.
bool CopySamplesWith(const std::filesystem::path& dir, const char* sql) {
  // The target directory must not hold these files yet, since copy_file throws on an existing one.
  // The result true says that the copy could be opened, not that the statement worked, so the
  // fixtures read the changed row back.
  QzRegisterGdalDrivers();
  for (const char* name : {"countries.msd", "naturalearth.gpkg"})
    std::filesystem::copy_file(ovra::test::SamplesDir() / name, dir / name);
  GDALDatasetUniquePtr ds(
      GDALDataset::Open((dir / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
  if (!ds) return false;
  // An INSERT or UPDATE yields no result set, and ReleaseResultSet accepts the null pointer. The
  // dataset closes on return, which writes the change out before others open the copy.
  ds->ReleaseResultSet(ds->ExecuteSQL(sql, nullptr, nullptr));
  return true;
}

// A copy of the samples with an attachment of 5,000,001 bytes on France (44).
class HostLargeAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // randomblob gives different content on each run, so the expected bytes cannot be a constant
    // and are read back from the copy below.
    ASSERT_TRUE(CopySamplesWith(dir_.Path(), "INSERT INTO countries__ATTACH (REL_OBJECTID, CONTENT_TYPE, ATT_NAME, "
                                             "DATA_SIZE, DATA, KEYWORDS) VALUES (44, 'text/plain', 'big.txt', 5000001, "
                                             "randomblob(5000001), 'big')"));
    const std::string gpkg = (dir_.Path() / "naturalearth.gpkg").string();
    GDALDatasetUniquePtr ds(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    OGRLayer* table = ds->GetLayerByName("countries__ATTACH");
    // Selects by name, because France may have other attachments. The new row's id is assigned by
    // the insert and is known only after this read.
    table->SetAttributeFilter("ATT_NAME = 'big.txt'");
    OGRFeatureUniquePtr row(table->GetNextFeature());
    ASSERT_TRUE(row);
    id_ = row->GetFID();
    int length = 0;
    const GByte* data = row->GetFieldAsBinary(row->GetFieldIndex("DATA"), &length);
    // Copies the bytes, as the pointer belongs to the row, which is destroyed when SetUp returns.
    bytes_.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    ASSERT_EQ(5000001u, bytes_.size());
    const std::string config = (dir_.Path() / "serve.json").string();
    std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Countries", "type": "MapServer",
      "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                          << (dir_.Path() / "countries.msd").string() << R"(", "OutputDir": ")"
                          << (dir_.Path() / "output").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }

  ovra::test::TempDir dir_{"ovra-large-attachment"};
  ovra::test::HostServer server_;
  GIntBig id_ = -1;
  std::string bytes_;
};

TEST_F(HostLargeAttachmentTest, ALargeAttachmentIsFetchedAsAFileOfTheHost) {
  Reply reply = HttpGet(server_.Port(), std::string(kLayer) + "44/attachments/" + std::to_string(id_));
  // The large attachment is not sent in this answer. The host replies 303 with a JSON body that
  // names the file and its URL, and the test fetches that URL in a second request.
  ASSERT_EQ(303u, reply.status) << reply.body.substr(0, 200);
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc["url"].IsString()) << reply.body;
  EXPECT_FALSE(doc.HasMember("outputPath"));  // the server's own path stays there
  EXPECT_EQ(std::string("big.txt"), doc["name"].GetString());
  const std::string path = PathOf(doc["url"].GetString());
  // The file must be offered below the service's own output directory, with a fixed prefix in its
  // name and the extension of the attachment, so that a client can tell its type.
  EXPECT_EQ(0u, path.rfind("/rest/directories/Countries/_qvs_map_attach", 0)) << path;
  EXPECT_EQ(".txt", std::filesystem::path(path).extension().string());
  Reply file = HttpGet(server_.Port(), path);
  ASSERT_EQ(200u, file.status);
  // Compares with == inside EXPECT_TRUE, so a failure does not print two strings of five million
  // bytes.
  EXPECT_TRUE(file.body == bytes_);
}

// A copy of the samples whose attachment of France (44) keeps EXIF information, served
// with and without "exifInfoEnabled".
class HostExifAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cast stores the text as a blob, and the column is read back as binary in the same way.
    ASSERT_TRUE(CopySamplesWith(dir_.Path(), "UPDATE countries__ATTACH SET EXIFINFO = "
                                             "CAST('Make=Lumen;ISO=200' AS BLOB) WHERE REL_OBJECTID = 44"));
    const std::string gpkg = (dir_.Path() / "naturalearth.gpkg").string();
    GDALDatasetUniquePtr ds(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    OGRLayer* table = ds->GetLayerByName("countries__ATTACH");
    table->SetAttributeFilter("REL_OBJECTID = 44");
    OGRFeatureUniquePtr row(table->GetNextFeature());
    ASSERT_TRUE(row);
    france_ = row->GetFID();
    int length = 0;
    const GByte* exif = row->GetFieldAsBinary(row->GetFieldIndex("EXIFINFO"), &length);
    exif_.assign(reinterpret_cast<const char*>(exif), static_cast<size_t>(length));
    // Changing the filter restarts reading, so the next row is the first attachment of some
    // feature other than France. Its id is later requested through France.
    table->SetAttributeFilter("REL_OBJECTID <> 44");
    OGRFeatureUniquePtr other(table->GetNextFeature());
    ASSERT_TRUE(other);
    other_ = other->GetFID();
    const std::string config = (dir_.Path() / "serve.json").string();
    // Both services share these properties and thus the same data and output directory. The single
    // difference is exifInfoEnabled on Countries, so a difference in their answers comes from that
    // setting.
    const std::string properties = R"("FilePath": ")" + (dir_.Path() / "countries.msd").string() +
                                   R"(", "OutputDir": ")" + (dir_.Path() / "output").string() + "\"";
    std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Countries", "type": "MapServer",
      "capabilities": "Map,Query,Data", "properties": {)" << properties << R"(, "exifInfoEnabled": "true"}},
      {"name": "Plain", "type": "MapServer", "capabilities": "Map,Query,Data", "properties": {)" << properties << "}}]}";
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }

  ovra::test::TempDir dir_{"ovra-exif-attachment"};
  ovra::test::HostServer server_;
  GIntBig france_ = -1, other_ = -1;
  std::string exif_;
};

TEST_F(HostExifAttachmentTest, ExifInfoIsWrittenWhenEnabledAndOtherFeaturesAttachmentsAnswerNothing) {
  // Confirms that the UPDATE in SetUp took effect. Otherwise the comparisons below would work with
  // the wrong text.
  ASSERT_EQ("Make=Lumen;ISO=200", exif_);
  for (const char* service : {"Countries", "Plain"}) {
    SCOPED_TRACE(service);
    const std::string features = std::string("/rest/services/") + service + "/MapServer/layers/1/features/";
    Reply list = HttpGet(server_.Port(), features + "44/attachments?f=json");
    ASSERT_EQ(200u, list.status) << list.body;
    rapidjson::Document doc;
    doc.Parse(list.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc["attachmentInfos"].IsArray() && doc["attachmentInfos"].Size() == 1) << list.body;
    const rapidjson::Value& info = doc["attachmentInfos"][0];
    EXPECT_EQ(france_, info["id"].GetInt64());
    if (std::string(service) == "Countries") {
      ASSERT_TRUE(info.HasMember("exifInfo")) << list.body;
      EXPECT_EQ(exif_, info["exifInfo"].GetString());
    } else {
      // Without the setting the member must be absent altogether, not present and empty.
      EXPECT_FALSE(info.HasMember("exifInfo")) << list.body;
    }
    // Another feature's attachment through France: an empty answer.
    Reply other = HttpGet(server_.Port(), features + "44/attachments/" + std::to_string(other_));
    EXPECT_EQ(200u, other.status) << other.body;
    EXPECT_TRUE(other.body.empty()) << other.body.substr(0, 200);
  }
}

// The dated cities of the sample world map, their times kept in the zone of Rome with its
// summer time.
class HostZonedFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterGdalDrivers();
    std::filesystem::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", dir_.Path() / "naturalearth.gpkg");
    std::string document = ovra::test::FileText((ovra::test::SamplesDir() / "wms-world.msd").string());
    // The sample document must contain this text character for character. A change in its spacing
    // makes the search fail and stops SetUp.
    const std::string mark = "\"startTimeField\": \"founded\",";
    const size_t at = document.find(mark);
    ASSERT_NE(std::string::npos, at);
    // The zone goes in directly after the comma of startTimeField. The added text ends in a comma
    // itself, so the document stays valid JSON as long as another member follows.
    document.insert(at + mark.size(), " \"timeZone\": \"Europe/Rome\", \"respectsDaylightSavingTime\": true,");
    std::ofstream(dir_.Path() / "world.msd") << document;
    const std::string config = (dir_.Path() / "serve.json").string();
    std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "World", "type": "MapServer",
      "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                          << (dir_.Path() / "world.msd").string() << R"(", "OutputDir": ")"
                          << (dir_.Path() / "output").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start(config)) << server_.Output();
  }

  ovra::test::TempDir dir_{"ovra-zoned-feature"};
  ovra::test::HostServer server_;
};

// The C library's reading of a local midnight in Rome, as milliseconds since 1970.
long long RomeMidnightMs(int year, int month, int day) {
  const char* saved = std::getenv("TZ");
  // Copies the value before setenv, which may invalidate the pointer that getenv returned.
  const std::string before = saved ? saved : "";
  setenv("TZ", "Europe/Rome", 1);
  // The C library takes up the changed TZ here. The variable belongs to the whole process, so no
  // other thread should work with local time during this function.
  tzset();
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  // A negative value lets mktime decide whether summer time applies. For 14 August 2000 Rome is
  // two hours ahead of UTC, so its midnight is 22:00 UTC on the 13th, and the result is
  // 966204000000.
  t.tm_isdst = -1;
  const long long seconds = static_cast<long long>(std::mktime(&t));
  // An unset TZ and an empty one mean different things, so a variable that was not set is removed
  // again. The tzset below then brings back the earlier zone.
  if (saved) setenv("TZ", before.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  return seconds * 1000;
}

TEST_F(HostZonedFeatureTest, FeatureTimesAreTurnedFromTheLayersZoneIntoUtc) {
  GDALDatasetUniquePtr ds(
      GDALDataset::Open((dir_.Path() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  OGRLayer* cities = ds->GetLayerByName("dated_cities");
  cities->SetAttributeFilter("name = 'Rome'");
  OGRFeatureUniquePtr rome(cities->GetNextFeature());
  ASSERT_TRUE(rome);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
  float second = 0;
  // Reads the stored date as plain calendar parts, with no zone applied. Only year, month and day
  // are used for the expected value, so the test relies on founded having no time of day.
  ASSERT_TRUE(rome->GetFieldAsDateTime(rome->GetFieldIndex("founded"), &year, &month, &day, &hour, &minute, &second,
                                       &zone));
  Reply reply = HttpGet(server_.Port(), "/rest/services/World/MapServer/layers/0/features/" +
                                            std::to_string(rome->GetFID()) + "?f=json");
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("feature")) << reply.body;
  const rapidjson::Value& founded = doc["feature"]["attributes"]["founded"];
  // Dates are expected as whole milliseconds since 1970, not as text.
  ASSERT_TRUE(founded.IsInt64()) << reply.body;
  EXPECT_EQ(RomeMidnightMs(year, month, day), founded.GetInt64());
}

// A query's time window, in UTC, meets the layer's times in the layer's zone: Rome's
// midnight of its founding day, sent as UTC, selects the cities founded that day.
TEST_F(HostZonedFeatureTest, AQueryWindowIsTurnedIntoTheLayersZone) {
  GDALDatasetUniquePtr ds(
      GDALDataset::Open((dir_.Path() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  // Counts on the stored local date, independently of the host's conversion.
  OGRLayer* counted = ds->ExecuteSQL("SELECT COUNT(*) FROM dated_cities WHERE founded = '2000-08-14'", nullptr, nullptr);
  ASSERT_TRUE(counted);
  OGRFeatureUniquePtr row(counted->GetNextFeature());
  ASSERT_TRUE(row);
  const long long expected = row->GetFieldAsInteger64(0);
  ds->ReleaseResultSet(counted);
  // Zero cities on that day would let a query that selects nothing pass.
  ASSERT_GT(expected, 0);
  // The time is a single instant. Taken as local time without the shift it would be 22:00 on the
  // day before and would miss the cities of the 14th.
  Reply reply = HttpGet(server_.Port(), "/rest/services/World/MapServer/layers/0/query?f=json&where=1%3D1&"
                                        "returnCountOnly=true&time=" + std::to_string(RomeMidnightMs(2000, 8, 14)));
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("count")) << reply.body;
  EXPECT_EQ(expected, doc["count"].GetInt64());
}

}  // namespace

namespace {

// A copy of the samples whose countries carry an owner ("ana" for the names beginning with
// F, "bob" for the rest), served twice: "Owned" with ownership-based access control, "Open"
// without. The host has no login: every caller is anonymous and owns no row.
class HostOwnedAttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QzRegisterGdalDrivers();
    for (const char* name : {"countries.msd", "naturalearth.gpkg"})
      std::filesystem::copy_file(ovra::test::SamplesDir() / name, dir_.Path() / name);
    const std::string gpkg = (dir_.Path() / "naturalearth.gpkg").string();
    {
      // The inner block closes the dataset opened for update before the file is opened again
      // read-only, so the later readers see the new column and its values.
      GDALDatasetUniquePtr ds(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
      ASSERT_TRUE(ds);
      // The order matters, as the column must exist before the UPDATE can fill it.
      for (const char* sql : {"ALTER TABLE countries ADD COLUMN created_user TEXT",
                              "UPDATE countries SET created_user = CASE WHEN name LIKE 'F%' THEN 'ana' ELSE 'bob' END"})
        ds->ReleaseResultSet(ds->ExecuteSQL(sql, nullptr, nullptr));
    }
    ds_.reset(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds_);
    const std::string document = (dir_.Path() / "countries.msd").string();
    // Builds one service entry. The text in extra is placed directly before "properties", so it
    // must be empty or end in a comma. Both entries use the same document, which leaves access
    // control as their one difference.
    auto service = [&](const char* name, const char* extra) {
      return std::string(R"({"name": ")") + name + R"(", "type": "MapServer", "capabilities": "Map,Query,Data",
          "instances": 1, )" + extra + R"("properties": {"FilePath": ")" + document + R"(", "OutputDir": ")" +
             (dir_.Path() / "output").string() + R"("}})";
    };
    std::ofstream(dir_.Path() / "serve.json") << R"({"logLevel": 1, "services": [)"
                                               << service("Owned", R"("ownershipBasedAccessControl": true, )") << ", "
                                               << service("Open", "") << "]}";
    ASSERT_TRUE(server_.Start((dir_.Path() / "serve.json").string())) << server_.Output();
  }
  Reply Get(const char* service, const std::string& path) {
    return HttpGet(server_.Port(), std::string("/rest/services/") + service + "/MapServer/layers/1/features/" + path);
  }

  GDALDatasetUniquePtr ds_;
  ovra::test::TempDir dir_{"ovra-owned-attachments"};
  ovra::test::HostServer server_;
};

// The attachments of France (owned by "ana") and Japan (by "bob"), as the GeoPackage's
// attachment table holds them: the open service lists and answers them; under ownership
// control the anonymous caller gets an empty list and no attachment, nor the row itself.
TEST_F(HostOwnedAttachmentsTest, AnAnonymousCallerGetsNoAttachmentOfAnOwnedRow) {
  OGRLayer* table = ds_->GetLayerByName("countries__ATTACH");
  ASSERT_TRUE(table);
  int seen = 0;
  // France and Japan have different owners, so the test does not depend on one particular owner's
  // name.
  for (const GIntBig parent : {44, 156}) {
    // The filter is replaced for each parent, and the first matching attachment stands for the
    // row.
    table->SetAttributeFilter(("REL_OBJECTID = " + std::to_string(parent)).c_str());
    table->ResetReading();
    OGRFeatureUniquePtr row(table->GetNextFeature());
    ASSERT_TRUE(row) << parent;
    const std::string list = std::to_string(parent) + "/attachments?f=json";
    const std::string item = std::to_string(parent) + "/attachments/" + std::to_string(row->GetFID());
    int length = 0;
    const GByte* data = row->GetFieldAsBinary(row->GetFieldIndex("DATA"), &length);
    const std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));

    // The open service comes first as the control: it shows that the attachment exists and is
    // served, so the denials below come from ownership control.
    Reply open = Get("Open", list);
    ASSERT_EQ(200u, open.status) << open.body;
    EXPECT_NE(std::string::npos, open.body.find("\"id\":" + std::to_string(row->GetFID()))) << open.body;
    Reply openItem = Get("Open", item);
    EXPECT_EQ(200u, openItem.status);
    EXPECT_EQ(bytes, openItem.body);

    Reply owned = Get("Owned", list);
    ASSERT_EQ(200u, owned.status) << owned.body;
    // The list is a success with no entries, while the single attachment below is an error. A
    // caller of the list cannot tell a withheld attachment from a row that has none.
    EXPECT_EQ("{\"attachmentInfos\":[]}", owned.body);
    Reply ownedItem = Get("Owned", item);
    EXPECT_NE(200u, ownedItem.status);
    // An error status alone is not enough: the body must not contain the attachment's bytes
    // either.
    EXPECT_EQ(std::string::npos, ownedItem.body.find(bytes));
    EXPECT_EQ(200u, Get("Open", std::to_string(parent) + "?f=json").status);
    // The same request succeeds on the open service in the line before, so the row exists and is
    // being withheld.
    EXPECT_NE(200u, Get("Owned", std::to_string(parent) + "?f=json").status);
    ++seen;
  }
  // Both parents must have gone through the whole body of the loop.
  EXPECT_EQ(2, seen);
}

}  // namespace
