// layers/{id}/query through ovra-host serve on the sample service (1 is the countries
// layer), compared with OGR on the GeoPackage: counts and ids, paging against ORDER BY
// LIMIT OFFSET, GeoJSON, protocol buffers, the ETag round trip, and hostile requests that
// get 400s and leave the GeoPackage as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include <Bufora/FeatureCollection.pb.h>

#include "TestSupport.h"

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

struct Reply {
  unsigned status = 0;
  std::string contentType, etag, body;
};

Reply Get(unsigned short port, const std::string& target, const std::string& ifNoneMatch = "") {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  tcp::resolver resolver(io);
  stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  http::request<http::string_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  if (!ifNoneMatch.empty()) request.set(http::field::if_none_match, ifNoneMatch);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  http::read(stream, buffer, parser);
  const auto& response = parser.get();
  return Reply{response.result_int(), std::string(response[http::field::content_type]),
               std::string(response[http::field::etag]), response.body()};
}

// Percent-encodes a query parameter value.
std::string Encode(const std::string& text) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Gpkg() { return (ovra::test::SamplesDir() / "naturalearth.gpkg").string(); }

std::vector<std::string> OgrColumn(const std::string& sql) {
  std::vector<std::string> values;
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return values;
  OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  if (!result) return values;
  for (auto& feature : *result) values.push_back(feature->GetFieldAsString(0));
  ds->ReleaseResultSet(result);
  return values;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GDALAllRegister();
    const std::string config = (dir_ / "serve.json").string();
    std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Countries", "type": "MapServer",
      "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                          << (ovra::test::SamplesDir() / "countries.msd").string() << R"(", "OutputDir": ")"
                          << (dir_ / "output").string() << R"("}}]})";
    int pipes[2];
    ASSERT_EQ(0, pipe(pipes));
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(pipes[1], STDOUT_FILENO);
      close(pipes[0]);
      close(pipes[1]);
      execl(OVRA_HOST, OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipes[1]);
    out_ = fdopen(pipes[0], "r");
    ASSERT_TRUE(out_);
    char line[1024];
    const std::string mark = "listening on http://127.0.0.1:";
    while (std::fgets(line, sizeof line, out_)) {
      const std::string text = line;
      if (text.rfind(mark, 0) == 0) {
        port_ = static_cast<unsigned short>(std::stoi(text.substr(mark.size())));
        break;
      }
    }
    ASSERT_NE(0, port_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  Reply Query(const std::string& parameters, const std::string& ifNoneMatch = "") {
    return Get(port_, "/rest/services/Countries/MapServer/layers/1/query?" + parameters, ifNoneMatch);
  }

  ovra::test::TempDir dir_{"ovra-query"};
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
};

TEST_F(HostQueryTest, AnswersMatchOgr) {
  for (const std::string where : {"1=1", "continent = 'Asia'", "pop_est < 1000000"}) {
    const std::string sql = " FROM countries WHERE " + where;
    Reply count = Query("where=" + Encode(where) + "&returnCountOnly=true&f=json");
    ASSERT_EQ(200u, count.status) << count.body;
    rapidjson::Document doc;
    doc.Parse(count.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("count")) << count.body;
    EXPECT_EQ(std::stol(OgrColumn("SELECT COUNT(*)" + sql).at(0)), doc["count"].GetInt()) << where;

    Reply ids = Query("where=" + Encode(where) + "&returnIdsOnly=true&f=pbf");
    ASSERT_EQ(200u, ids.status);
    EXPECT_EQ("application/octet-stream", ids.contentType);
    bufora::pbf::FeatureCollection collection;
    ASSERT_TRUE(collection.ParseFromString(ids.body));
    std::vector<std::string> got;
    for (uint64_t id : collection.query_result().ids_result().object_ids()) got.push_back(std::to_string(id));
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = OgrColumn("SELECT fid" + sql);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, got) << where;
  }

  // A page of names against ORDER BY LIMIT OFFSET, as JSON and as GeoJSON.
  const std::string page =
      "where=" + Encode("continent = 'Europe'") + "&outFields=name&orderByFields=name&resultOffset=3&resultRecordCount=6";
  const std::vector<std::string> expected =
      OgrColumn("SELECT name FROM countries WHERE continent = 'Europe' ORDER BY name LIMIT 6 OFFSET 3");
  ASSERT_EQ(6u, expected.size());
  for (const char* format : {"json", "geojson"}) {
    Reply answer = Query(page + "&f=" + format);
    ASSERT_EQ(200u, answer.status) << answer.body;
    rapidjson::Document doc;
    doc.Parse(answer.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc["features"].IsArray()) << answer.body.substr(0, 200);
    std::vector<std::string> names;
    const char* container = std::string(format) == "json" ? "attributes" : "properties";
    for (const auto& feature : doc["features"].GetArray()) names.push_back(feature[container]["name"].GetString());
    EXPECT_EQ(expected, names) << format;
  }

  Reply extent = Query("where=" + Encode("continent = 'Oceania'") + "&returnExtentOnly=true&f=json");
  ASSERT_EQ(200u, extent.status);
  rapidjson::Document box;
  box.Parse(extent.body.c_str());
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* layer = ds->GetLayerByName("countries");
  layer->SetAttributeFilter("continent = 'Oceania'");
  OGREnvelope bounds;
  for (auto& feature : *layer) {
    OGREnvelope one;
    feature->GetGeometryRef()->getEnvelope(&one);
    bounds.Merge(one);
  }
  ASSERT_TRUE(box.IsObject() && box["extent"].IsObject()) << extent.body;
  EXPECT_NEAR(bounds.MinY, box["extent"]["ymin"].GetDouble(), 1e-6);
  EXPECT_NEAR(bounds.MaxX, box["extent"]["xmax"].GetDouble(), 1e-6);
}

TEST_F(HostQueryTest, EntityTagRoundTrip) {
  Reply first = Query("where=1%3D1&returnCountOnly=true&f=json");
  ASSERT_EQ(200u, first.status);
  ASSERT_FALSE(first.etag.empty());
  Reply again = Query("where=1%3D1&returnCountOnly=true&f=json", first.etag);
  EXPECT_EQ(304u, again.status);
  EXPECT_TRUE(again.body.empty());
  Reply stale = Query("where=1%3D1&returnCountOnly=true&f=json", "\"1\"");
  EXPECT_EQ(200u, stale.status);
  EXPECT_EQ(first.body, stale.body);
}

TEST_F(HostQueryTest, HostileRequestsGet400AndLeaveTheData) {
  const std::string before = FileText(Gpkg());
  ASSERT_FALSE(before.empty());
  const std::vector<std::string> corpus = {
      "where=" + Encode("1=1; DROP TABLE countries"),
      "where=" + Encode("name = '' OR 1=1 --"),
      "where=" + Encode("1=1") + "&orderByFields=" + Encode("name; DELETE FROM countries"),
      "where=" + Encode("1=1") + "&outFields=" + Encode("name,(SELECT sql FROM sqlite_master)"),
      "objectIds=" + Encode("1,2); DELETE FROM countries; --"),
      "geometry=" + Encode("{\"rings\": [[[0, 0], [1, \"x\"]]]}") + "&geometryType=ovraGeometryPolygon",
      "where=1%3D1&time=" + Encode("soon"),
      "where=1%3D1&quantizationParameters=" + Encode("not json"),
      "where=1%3D1&outSR=123456789",
      "where=1%3D1&resultRecordCount=0",
  };
  for (const std::string& request : corpus) {
    Reply answer = Query(request + "&f=json");
    EXPECT_EQ(400u, answer.status) << request << " " << answer.body;
  }
  EXPECT_TRUE(before == FileText(Gpkg()));
}

}  // namespace
