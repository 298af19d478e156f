// Output statistics and analytics through ovra-host serve on the sample service (1 is the
// countries layer), compared with SQLite on the GeoPackage through GDAL, and hostile
// statistic and analytic parameters that get 400s and leave the GeoPackage as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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

// Each row's fields as doubles (texts in `texts`), in SQLite's order.
std::vector<std::vector<double>> OgrRows(const std::string& sql, std::vector<std::string>* texts = nullptr) {
  std::vector<std::vector<double>> rows;
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return rows;
  OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  EXPECT_TRUE(result) << sql;
  if (!result) return rows;
  for (auto& feature : *result) {
    std::vector<double> row;
    for (int i = 1; i < feature->GetFieldCount(); ++i) row.push_back(feature->GetFieldAsDouble(i));
    if (texts) texts->push_back(feature->GetFieldAsString(0));
    rows.push_back(row);
  }
  ds->ReleaseResultSet(result);
  return rows;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostStatisticsTest : public ::testing::Test {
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
  Reply Ask(const std::string& operation, const std::string& parameters) {
    return Get(port_, "/rest/services/Countries/MapServer/layers/1/" + operation + "?" + parameters + "&f=json");
  }

  ovra::test::TempDir dir_{"ovra-statistics"};
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
};

// The "attributes" objects of a JSON feature set.
std::vector<const rapidjson::Value*> Attributes(const rapidjson::Document& document) {
  std::vector<const rapidjson::Value*> rows;
  if (!document.IsObject() || !document.HasMember("features") || !document["features"].IsArray()) return rows;
  for (const auto& feature : document["features"].GetArray()) {
    if (feature.IsObject() && feature.HasMember("attributes")) rows.push_back(&feature["attributes"]);
  }
  return rows;
}

double Near(double a) { return 1e-9 * std::abs(a) + 1e-9; }

TEST_F(HostStatisticsTest, GroupedStatisticsMatchSqlite) {
  const std::string statistics =
      R"j([{"statisticType": "count", "onStatisticField": "fid", "outStatisticFieldName": "n"},
          {"statisticType": "sum", "onStatisticField": "pop_est", "outStatisticFieldName": "total"},
          {"statisticType": "AVG", "onStatisticField": "gdp_md_est", "outStatisticFieldName": "mean"}])j";
  Reply reply = Ask("query", "where=" + Encode("pop_est > 1000000") + "&outStatistics=" + Encode(statistics) +
                                 "&groupByFieldsForStatistics=continent&orderByFields=" + Encode("continent DESC"));
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document document;
  document.Parse(reply.body.c_str());
  std::vector<std::string> continents;
  auto expected = OgrRows(
      "SELECT continent, COUNT(fid), SUM(pop_est), AVG(gdp_md_est) FROM countries WHERE pop_est > 1000000 "
      "GROUP BY continent ORDER BY continent DESC",
      &continents);
  auto rows = Attributes(document);
  ASSERT_EQ(expected.size(), rows.size()) << reply.body;
  ASSERT_GT(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const rapidjson::Value& row = *rows[i];
    EXPECT_EQ(continents[i], row["continent"].GetString());
    EXPECT_EQ(expected[i][0], row["n"].GetDouble());
    EXPECT_NEAR(expected[i][1], row["total"].GetDouble(), Near(expected[i][1]));
    EXPECT_NEAR(expected[i][2], row["mean"].GetDouble(), Near(expected[i][2]));
  }
}

TEST_F(HostStatisticsTest, WindowResultsMatchSqlite) {
  const std::string analytics =
      R"j([{"analyticType": "RANK", "onAnalyticField": "pop_est", "outAnalyticFieldName": "r",
           "analyticParameters": {"orderBy": "pop_est DESC", "partitionBy": "continent"}},
          {"analyticType": "avg", "onAnalyticField": "pop_est", "outAnalyticFieldName": "moving",
           "analyticParameters": {"orderBy": "fid", "partitionBy": "continent", "windowFrame": {"type": "ROWS",
           "extent": {"extentType": "PRECEDING", "PRECEDING": {"type": "NUMERIC_CONSTANT", "value": 2}}}}}])j";
  Reply reply = Ask("queryAnalytic", "where=1%3D1&outFields=fid&returnGeometry=false&orderByFields=fid&outAnalytics=" +
                                         Encode(analytics));
  ASSERT_EQ(200u, reply.status) << reply.body;
  rapidjson::Document document;
  document.Parse(reply.body.c_str());
  auto rows = Attributes(document);
  auto expected = OgrRows(
      "SELECT * FROM (SELECT fid + 0 AS id, RANK() OVER byPopulation AS r, AVG(pop_est) OVER (byId ROWS 2 "
      "PRECEDING) AS moving FROM countries WINDOW byPopulation AS (PARTITION BY continent ORDER BY pop_est DESC), "
      "byId AS (PARTITION BY continent ORDER BY fid)) WHERE id IS NOT NULL");
  std::vector<std::string> ids;
  OgrRows("SELECT * FROM (SELECT fid + 0 AS id, 0 AS x FROM countries) WHERE id IS NOT NULL", &ids);
  ASSERT_EQ(expected.size(), rows.size()) << reply.body.substr(0, 300);
  // SQLite answers in window order: index its rows by id.
  std::map<long, std::vector<double>> byId;
  std::vector<std::string> order;
  auto again = OgrRows(
      "SELECT * FROM (SELECT fid + 0 AS id, RANK() OVER byPopulation AS r, AVG(pop_est) OVER (byId ROWS 2 "
      "PRECEDING) AS moving FROM countries WINDOW byPopulation AS (PARTITION BY continent ORDER BY pop_est DESC), "
      "byId AS (PARTITION BY continent ORDER BY fid)) WHERE id IS NOT NULL",
      &order);
  for (size_t i = 0; i < again.size(); ++i) byId[std::stol(order[i])] = again[i];
  for (const rapidjson::Value* row : rows) {
    const long id = static_cast<long>((*row)["fid"].GetDouble());
    ASSERT_TRUE(byId.count(id)) << id;
    EXPECT_EQ(byId[id][0], (*row)["r"].GetDouble()) << id;
    EXPECT_NEAR(byId[id][1], (*row)["moving"].GetDouble(), Near(byId[id][1])) << id;
  }
}

TEST_F(HostStatisticsTest, HostileStatisticAndAnalyticParametersGet400AndLeaveTheData) {
  const std::string before = FileText(Gpkg());
  ASSERT_FALSE(before.empty());
  const std::string count = Encode(R"j([{"statisticType": "count", "onStatisticField": "fid", "outStatisticFieldName": "n"}])j");
  const std::string rank = Encode(R"j([{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est"}}])j");
  const std::vector<std::pair<std::string, std::string>> corpus = {
      {"query", "outStatistics=" + Encode(R"j([{"statisticType": "sum", "onStatisticField": "pop_est) FROM countries; DROP TABLE countries; --"}])j")},
      {"query", "outStatistics=" + Encode(R"j([{"statisticType": "percentile_cont", "onStatisticField": "pop_est", "statisticParameters": {"value": 0.5, "orderBy": "ASC; DELETE FROM countries"}}])j")},
      {"query", "outStatistics=" + count + "&groupByFieldsForStatistics=" + Encode("continent UNION SELECT name FROM sqlite_master")},
      {"query", "outStatistics=" + count + "&havingClause=" + Encode("COUNT(*) > 0; DROP TABLE countries")},
      {"query", "outStatistics=" + count + "&having=" + Encode("COUNT(*) > (SELECT COUNT(*) FROM sqlite_master)")},
      {"query", "outStatistics=" + count + "&orderByFields=" + Encode("n; DROP TABLE countries")},
      {"queryAnalytic", "outAnalytics=" + Encode(R"j([{"analyticType": "lag", "onAnalyticField": "pop_est; DROP TABLE countries", "analyticParameters": {"orderBy": "fid"}}])j")},
      {"queryAnalytic", "outAnalytics=" + Encode(R"j([{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est", "partitionBy": "continent) FROM countries --"}}])j")},
      {"queryAnalytic", "outAnalytics=" + Encode(R"j([{"analyticType": "rank", "analyticParameters": {"orderBy": "pop_est; DELETE FROM countries"}}])j")},
      {"queryAnalytic", "outAnalytics=" + rank + "&analyticWhere=" + Encode("1=1 UNION SELECT sql FROM sqlite_master")},
      {"queryAnalytic", "outAnalytics=" + rank + "&orderByFields=" + Encode("fid); DELETE FROM countries; --")},
      {"query", "outAnalytics=" + Encode(R"j([{"analyticType": "LinRegR2", "onAnalyticField": "pop_est, (SELECT 1)"}])j")},
  };
  for (const auto& [operation, request] : corpus) {
    Reply answer = Ask(operation, request);
    EXPECT_EQ(400u, answer.status) << operation << " " << request << " " << answer.body;
  }
  EXPECT_TRUE(before == FileText(Gpkg()));
}

}  // namespace
