// dynamicLayer/query over HTTP on a service with dynamic layers and a declared workspace:
// one query per source type, counted against OGR on the sample GeoPackage, and the
// refusals a client can provoke.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "TestSupport.h"

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

struct Reply {
  unsigned status = 0;
  std::string body;
};

Reply Post(unsigned short port, const std::string& target, const std::string& body) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  tcp::resolver resolver(io);
  stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  http::request<http::string_body> request(http::verb::post, target, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  http::read(stream, buffer, parser);
  return Reply{parser.get().result_int(), parser.get().body()};
}

std::string Encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

long long OgrCount(const char* sql) {
  GDALAllRegister();
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return -1;
  long long count = -1;
  if (OGRLayerH result = GDALDatasetExecuteSQL(data, sql, nullptr, nullptr)) {
    if (OGRFeatureH row = OGR_L_GetNextFeature(result)) {
      count = OGR_F_GetFieldAsInteger64(row, 0);
      OGR_F_Destroy(row);
    }
    GDALDatasetReleaseResultSet(data, result);
  }
  GDALClose(data);
  return count;
}

size_t SampleChecksum() {
  std::ifstream in(ovra::test::SamplesDir() / "naturalearth.gpkg", std::ios::binary);
  return std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), {}));
}

class DynamicLayerQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    const std::string gpkg = (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
    const std::string output = (dir_ / "output").string();
    const std::string workspaces = R"([{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \")" + gpkg +
                                   R"(\"}])";
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "server": {"threads": 2},
      "services": [
        {"name": "Dynamic", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"(",
                        "enableDynamicLayers": "true", "dynamicDataWorkspaces": ")" << workspaces << R"("}},
        {"name": "Internal", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"(",
                        "enableDynamicLayers": "true", "AccessInternalObjects": "false"}},
        {"name": "Plain", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"("}}]})";
    int pipes[2];
    ASSERT_EQ(0, pipe(pipes));
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(pipes[1], STDOUT_FILENO);
      close(pipes[0]);
      close(pipes[1]);
      const std::string config = (dir_ / "serve.json").string();
      execl(OVRA_HOST, OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipes[1]);
    out_ = fdopen(pipes[0], "r");
    ASSERT_TRUE(out_);
    char line[1024];
    std::string seen;
    while (std::fgets(line, sizeof line, out_)) {
      const std::string text = line;
      seen += text;
      const std::string mark = "listening on http://127.0.0.1:";
      if (text.rfind(mark, 0) == 0) {
        port_ = static_cast<unsigned short>(std::stoi(text.substr(mark.size())));
        break;
      }
    }
    ASSERT_NE(0, port_) << seen;
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  Reply Query(const char* service, const std::string& layer, const std::string& rest) {
    return Post(port_, std::string("/rest/services/") + service + "/MapServer/dynamicLayer/query",
                "f=json&layer=" + Encode(layer) + "&" + rest);
  }

  ovra::test::TempDir dir_{"ovra-dynamic"};
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
};

TEST_F(DynamicLayerQuery, EachSourceTypeCountsAsOgrDoes) {
  struct Case {
    const char* layer;
    const char* where;
    const char* ogr;
  };
  const Case cases[] = {
      {R"({"id": 5, "source": {"type": "mapLayer", "mapLayerId": 1}})", "pop_est > 50000000",
       "SELECT COUNT(*) FROM countries WHERE pop_est > 50000000"},
      {R"({"id": 5, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer": {"type": "simple",
          "symbol": {"type": "ovraSFS", "style": "ovraSFSSolid", "color": [10, 20, 30, 255]}}}})",
       "continent = 'Asia'", "SELECT COUNT(*) FROM countries WHERE continent = 'Asia'"},
      {R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "table", "workspaceId": "ne",
          "dataSourceName": "cities"}}})",
       "1=1", "SELECT COUNT(*) FROM cities"},
      {R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "queryTable", "workspaceId": "ne",
          "query": "SELECT name, pop_est, continent FROM countries WHERE continent = 'Africa'"}}})",
       "pop_est > 10000000", "SELECT COUNT(*) FROM countries WHERE continent = 'Africa' AND pop_est > 10000000"},
      {R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "joinTable",
          "leftTableSource": {"type": "mapLayer", "mapLayerId": 1},
          "rightTableSource": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "countries"}},
          "leftTableKey": "iso_a3", "rightTableKey": "iso_a3", "joinType": "ovraLefInnerJoin"}}})",
       "1=1", "SELECT COUNT(*) FROM countries"},
  };
  for (const Case& c : cases) {
    const Reply reply = Query("Dynamic", c.layer, std::string("where=") + Encode(c.where) + "&returnCountOnly=true");
    ASSERT_EQ(200u, reply.status) << c.layer << "\n" << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("count")) << reply.body;
    EXPECT_EQ(OgrCount(c.ogr), doc["count"].GetInt64()) << c.layer;
  }
}

TEST_F(DynamicLayerQuery, RefusalsAre400sWithTheirMessage) {
  struct Case {
    const char* service;
    const char* layer;
    const char* message;
  };
  const Case cases[] = {
      {"Dynamic",
       R"({"id": 3, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "../x"}}})",
       "Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 3."},
      {"Dynamic",
       R"({"id": 3, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "other", "dataSourceName": "cities"}}})",
       "Unable to find 'workspaceId'in 'dataSource' for dynamic dataLayer with 'id': 3."},
      {"Dynamic",
       R"({"id": 3, "source": {"type": "dataLayer", "dataSource": {"type": "queryTable", "workspaceId": "ne",
          "query": "SELECT name FROM cities; DROP TABLE cities"}}})",
       "Unable to create the 'queryTable' for dynamic dataLayer with 'id': 3."},
      {"Dynamic", R"({"id": 3, "source": {"mapLayerId": 1}, "drawingInfo": {"renderer": {"type": "simple"}}})",
       "Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 1."},
      {"Dynamic", R"({"id": 3, "source": {"mapLayerId": 77}})", "Invalid mapLayer with mapLayerId: 77."},
      {"Dynamic", R"("not an object")", "Invalid or missing input parameters."},
      {"Plain", R"({"source": {"mapLayerId": 1}})", "Invalid or missing input parameters."},
  };
  const size_t before = SampleChecksum();
  for (const Case& c : cases) {
    const Reply reply = Query(c.service, c.layer, "where=1%3D1&returnCountOnly=true");
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("error")) << c.layer << "\n" << reply.body;
    EXPECT_EQ(400, doc["error"]["code"].GetInt()) << c.layer;
    EXPECT_EQ(std::string(c.message), doc["error"]["message"].GetString()) << c.layer;
  }
  // A service that keeps its internal objects closed refuses the dynamic layer as it
  // refuses layers/{id}/query.
  const Reply closed = Query("Internal", R"({"source": {"mapLayerId": 1}})", "where=1%3D1&returnCountOnly=true");
  rapidjson::Document refused;
  refused.Parse(closed.body.c_str());
  ASSERT_TRUE(refused.IsObject() && refused.HasMember("error")) << closed.body;
  EXPECT_EQ(403, refused["error"]["code"].GetInt());
  EXPECT_FALSE(refused.HasMember("count"));

  // The GeoPackage still holds every city.
  const Reply reply =
      Query("Dynamic", R"({"source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "cities"}}})",
            "where=1%3D1&returnCountOnly=true");
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject() && doc.HasMember("count")) << reply.body;
  EXPECT_EQ(OgrCount("SELECT COUNT(*) FROM cities"), doc["count"].GetInt64());
  EXPECT_EQ(before, SampleChecksum());
}

}  // namespace
