// Rows per second of paged JSON queries (1,000 rows a page, all fields and shapes) of the
// 100,000-point GeoPackage through `ovra-host serve`, against OGR reading the same rows
// and writing them as GeoJSON in memory. Prints both rates and their ratio.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "../BenchSupport.h"
#include "BenchData.h"
#include "GdalDrivers.h"
#include <Qzbase/GdalDrivers.h>

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPage = 1000;

// The sample document and a service configuration over the benchmark points.
std::string WriteService() {
  std::filesystem::path data(benchdata::BenchPath());
  std::ifstream in(std::filesystem::path(OVRA_BENCH_SAMPLES) / "countries.msd");
  std::stringstream text;
  text << in.rdbuf();
  std::string msd = text.str();
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = msd.find(from); at != std::string::npos; at = msd.find(from, at + to.size()))
      msd.replace(at, from.size(), to);
  };
  replace("DATABASE=naturalearth.gpkg", "DATABASE=" + data.filename().string());
  replace("\"dataset\": \"cities\"", "\"dataset\": \"points\"");
  const std::filesystem::path doc = data.parent_path() / (data.stem().string() + "_rest.msd");
  std::ofstream(doc) << msd;
  const std::filesystem::path config = data.parent_path() / (data.stem().string() + "_rest.json");
  std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Points", "type": "MapServer",
    "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                        << doc.string() << R"(", "MaxRecordCount": )" << kPage << "}}]}";
  return config.string();
}

// All rows through the server, page by page on one kept-alive connection; the bytes read.
size_t ServerPass(unsigned short port) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  tcp::resolver resolver(io);
  stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  size_t bytes = 0;
  for (int offset = 0; offset < benchdata::kFeatures; offset += kPage) {
    const std::string target = "/rest/services/Points/MapServer/layers/0/query?where=1%3D1&outFields=*&f=json"
                               "&resultOffset=" + std::to_string(offset) + "&resultRecordCount=" + std::to_string(kPage);
    http::request<http::string_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    http::read(stream, buffer, parser);
    if (parser.get().result_int() != 200) throw std::runtime_error("query failed: " + parser.get().body().substr(0, 200));
    bytes += parser.get().body().size();
  }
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

template <class F>
double RowsPerSecond(F pass, size_t* bytes) {
  double best = 0.0;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    *bytes = pass();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, benchdata::kFeatures / seconds);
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
    size_t serverBytes = 0, ogrBytes = 0;
    const double server = RowsPerSecond([&] { return ServerPass(port); }, &serverBytes);
    const double ogr = RowsPerSecond(OgrPass, &ogrBytes);
    std::printf("server, paged JSON (%d a page): %.0f rows/s (%zu bytes)\n", kPage, server, serverBytes);
    std::printf("OGR read written as GeoJSON:     %.0f rows/s (%zu bytes)\n", ogr, ogrBytes);
    std::printf("OGR / server: %.2f\n", ogr / server);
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
