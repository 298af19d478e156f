// Rows per second of paged queries (1,000 rows a page, all fields and shapes) of the
// 100,000-point GeoPackage through `ovra-host serve`, as f=json and as f=geojson, and the
// time of one answer of the sample's 177 countries in either format; against OGR reading
// the same points and writing them as GeoJSON in memory. Prints the ratios.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gdal_priv.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <ogrsf_frmts.h>

#include "../BenchSupport.h"
#include "../HttpClient.h"
#include "BenchData.h"
#include "GdalDrivers.h"
#include <Qzbase/GdalDrivers.h>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPage = 1000;

// The sample document cut to its cities layer, pointed at the benchmark points, and a
// service configuration over it and over the sample's own countries.
std::string WriteService() {
  std::filesystem::path data(benchdata::BenchPath());
  std::ifstream in(std::filesystem::path(OVRA_BENCH_SAMPLES) / "countries.msd");
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document msd;
  if (msd.Parse<rapidjson::kParseStopWhenDoneFlag>(text.str().c_str()).HasParseError() || !msd.IsObject())
    throw std::runtime_error("cannot read the sample document");
  // Only the cities: the other layers and the table have no data in the benchmark file.
  auto keepCities = [](rapidjson::Value& list, auto keep) {
    if (!list.IsArray()) return;
    for (auto it = list.Begin(); it != list.End();) it = keep(*it) ? it + 1 : list.Erase(it);
  };
  auto isCities = [](const rapidjson::Value& v) {
    if (v.IsString()) return std::string(v.GetString()) == "CIMPATH=map/cities.json";
    return v.IsObject() && v.HasMember("uRI") && v["uRI"].IsString() && std::string(v["uRI"].GetString()) == "CIMPATH=map/cities.json";
  };
  for (auto& map : msd["mapDefinitions"].GetArray()) {
    keepCities(map["layers"], isCities);
    if (map.HasMember("standaloneTables")) map.RemoveMember("standaloneTables");
  }
  keepCities(msd["layerDefinitions"], isCities);
  if (msd.HasMember("tableDefinitions")) msd.RemoveMember("tableDefinitions");
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  msd.Accept(writer);
  std::string cut = buffer.GetString();
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = cut.find(from); at != std::string::npos; at = cut.find(from, at + to.size())) cut.replace(at, from.size(), to);
  };
  replace("DATABASE=naturalearth.gpkg", "DATABASE=" + data.filename().string());
  replace("\"dataset\":\"cities\"", "\"dataset\":\"points\"");
  replace("\"dataPath\":\"naturalearth.gpkg\"", "\"dataPath\":\"" + data.filename().string() + "\"");
  const std::filesystem::path doc = data.parent_path() / (data.stem().string() + "_rest.msd");
  std::ofstream(doc) << cut;
  const std::filesystem::path config = data.parent_path() / (data.stem().string() + "_rest.json");
  std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Points", "type": "MapServer",
    "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                        << doc.string() << R"(", "MaxRecordCount": )" << kPage << R"(}},
    {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                        << (std::filesystem::path(OVRA_BENCH_SAMPLES) / "countries.msd").string() << R"("}}]})";
  return config.string();
}

// One query answer; its size.
size_t Get(bench::HttpClient& client, const std::string& target) {
  int status = 0;
  const std::string body = client.Get(target, &status);
  if (status != 200) throw std::runtime_error("query failed with status " + std::to_string(status) + ": " + target);
  return body.size();
}

// All points through the server in the given format, page by page; the bytes read.
size_t ServerPass(unsigned short port, const char* format) {
  bench::HttpClient stream(port);
  size_t bytes = 0;
  for (int offset = 0; offset < benchdata::kFeatures; offset += kPage)
    bytes += Get(stream, std::string("/rest/services/Points/MapServer/layers/0/query?where=1%3D1&outFields=*&f=") + format +
                             "&resultOffset=" + std::to_string(offset) + "&resultRecordCount=" + std::to_string(kPage));
  return bytes;
}

// The 177 countries with their polygons, ten times over; the bytes of one answer.
size_t CountriesPass(unsigned short port, const char* format) {
  bench::HttpClient stream(port);
  size_t bytes = 0;
  for (int i = 0; i < 10; ++i)
    bytes = Get(stream, std::string("/rest/services/Countries/MapServer/1/query?where=1%3D1&outFields=*&f=") + format);
  return bytes;
}

// The same rows read with OGR and written as GeoJSON in memory; the bytes written.
size_t OgrPass() {
  GDALDatasetUniquePtr source(GDALDataset::Open(benchdata::BenchPath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  GDALDriver* driver = GDALDriver::FromHandle(testsupport::VectorDriverForExtension("geojson"));
  if (!source || !driver) throw std::runtime_error("cannot open the data or the writer");
  const char* path = "/vsimem/rest_query_bench.geojson";
  std::unique_ptr<GDALDataset> target(driver->Create(path, 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer* in = source->GetLayerByName("points");
  OGRLayer* out = target->CreateLayer("points", in->GetSpatialRef(), wkbPoint, nullptr);
  for (int i = 0; i < in->GetLayerDefn()->GetFieldCount(); ++i) out->CreateField(in->GetLayerDefn()->GetFieldDefn(i));
  for (auto& feature : *in) {
    OGRFeature copy(out->GetLayerDefn());
    copy.SetFrom(feature.get());
    if (out->CreateFeature(&copy) != OGRERR_NONE) throw std::runtime_error("cannot write GeoJSON");
  }
  target.reset();
  vsi_l_offset size = 0;
  GByte* data = VSIGetMemFileBuffer(path, &size, TRUE);
  CPLFree(data);
  return static_cast<size_t>(size);
}

// The best of `runs` runs, in seconds.
template <class F>
double BestSeconds(F pass, size_t* bytes, int runs = 3) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    *bytes = pass();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  QzRegisterGdalDrivers();
  const std::string config = WriteService();
  unsigned short port = 0;
  FILE* out = nullptr;
  pid_t pid = bench::StartHost(OVRA_HOST, OVRA_MODULE, config, &port, &out);
  if (pid <= 0 || port == 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  int status = 0;
  try {
    size_t jsonBytes = 0, geojsonBytes = 0, ogrBytes = 0, countriesJson = 0, countriesGeojson = 0;
    const double json = BestSeconds([&] { return ServerPass(port, "json"); }, &jsonBytes);
    const double geojson = BestSeconds([&] { return ServerPass(port, "geojson"); }, &geojsonBytes);
    const double ogr = BestSeconds(OgrPass, &ogrBytes);
    // The countries' answers take milliseconds: the best of many interleaved passes.
    double cJson = 1e300, cGeojson = 1e300;
    for (int run = 0; run < 9; ++run) {
      cJson = std::min(cJson, BestSeconds([&] { return CountriesPass(port, "json"); }, &countriesJson, 1));
      cGeojson = std::min(cGeojson, BestSeconds([&] { return CountriesPass(port, "geojson"); }, &countriesGeojson, 1));
    }
    const double rows = benchdata::kFeatures;
    std::printf("server, paged f=json (%d a page):    %.0f rows/s (%zu bytes)\n", kPage, rows / json, jsonBytes);
    std::printf("server, paged f=geojson (%d a page): %.0f rows/s (%zu bytes)\n", kPage, rows / geojson, geojsonBytes);
    std::printf("OGR read written as GeoJSON:          %.0f rows/s (%zu bytes)\n", rows / ogr, ogrBytes);
    std::printf("177 countries f=json:    %.2f ms an answer (%zu bytes)\n", cJson * 100, countriesJson);
    std::printf("177 countries f=geojson: %.2f ms an answer (%zu bytes)\n", cGeojson * 100, countriesGeojson);
    std::printf("points f=json / f=geojson: %.2f\n", json / geojson);
    std::printf("countries f=json / f=geojson: %.2f\n", cJson / cGeojson);
    std::printf("OGR / server (f=json): %.2f\n", ogr / json);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);
  if (out) std::fclose(out);
  std::filesystem::remove(benchdata::BenchPath());
  return status;
}
