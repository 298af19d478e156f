// GetMap throughput of the WMS extension through `ovra-host serve` (8 threads), against
// Debian's mapserv as it is deployed: 8 FastCGI processes (spawn-fcgi) behind lighttpd, on
// the same data and symbols (bench/map2img/countries.map, given WMS metadata), and against
// a REST export of the same image (the WMS cost). PNG at 256 x 256 and 1024 x 768 (or the
// sizes given), 1 and 8 clients (or the count given); one load generator for all three. The
// view is 172.5 degrees high around (-15, 0), as wide as the image's aspect asks. The order
// of the three sides changes from round to round.
//
//   wms_bench [requests per client (50)] [rounds (5)] [clients (1,8)] [WxH,WxH...]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "../BenchSupport.h"
#include "../FastCgiPeer.h"
#include "../HttpClient.h"

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

using namespace bench;

using Client = HttpClient;

// The host, started on a configuration; stopped with the object.
class Host {
 public:
  explicit Host(const fs::path& config) { pid_ = StartHost(OVRA_HOST, OVRA_MODULE, config.string(), &port_, &out_, true); }
  ~Host() {
    if (pid_ > 0) {
      kill(pid_, SIGINT);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  unsigned short Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
};

// Images a second of `clients` clients asking `requests` each; 0 when an answer was no PNG.
double Throughput(unsigned short port, const std::string& target, int clients, int requests) {
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      try {
        Client client(port);
        for (int i = 0; i < requests && !failed; ++i)
          if (client.Get(target).compare(0, 4, "\x89PNG") != 0) failed = true;
      } catch (...) {
        failed = true;
      }
    });
  for (std::thread& t : threads) t.join();
  return failed ? 0 : clients * requests / Seconds(start);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path root = OVRA_SOURCE_DIR;
  const fs::path out = fs::temp_directory_path() / ("wms_bench-" + std::to_string(getpid()));
  fs::create_directories(out / "output");

  // mapserv's copy of the map: the GeoPackage, the font set and WMS metadata.
  const fs::path mapserverConf = WritePeerMap(root, out);

  std::ofstream(out / "serve.json")
      << R"({"logLevel": 1, "server": {"threads": 8}, "services": [{"name": "Countries", "type": "MapServer",
      "capabilities": "Map,Query,Data", "instances": 8, "properties": {"FilePath": ")"
      << (root / "samples/countries.msd").string() << R"(", "OutputDir": ")" << (out / "output").string()
      << R"("}, "extensions": [{"name": "WMSServer", "properties": {"InheritLayerNames": "true"}}]}]})";

  Host host(out / "serve.json");
  if (!host.Port()) {
    std::fprintf(stderr, "ovra-host did not start\n");
    return 1;
  }
  FastCgiServer harness(out, mapserverConf, 8);
  if (!harness.Port()) {
    std::fprintf(stderr, "mapserv behind spawn-fcgi and lighttpd did not start (scripts/setup.sh installs them)\n");
    return 1;
  }

  // 1024 x 768 as map2img_bench draws it; 256 x 256 a square of it.
  std::vector<int> clientCounts = {1, 8};
  if (argc > 3) clientCounts = {std::max(1, std::atoi(argv[3]))};
  struct Size {
    int width, height;
    std::string bbox;
  };
  std::vector<Size> sizes;
  for (const std::string& text : Split(argc > 4 ? argv[4] : "256x256,1024x768")) {
    int width = 0, height = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
      std::fprintf(stderr, "A size is WIDTHxHEIGHT: %s\n", text.c_str());
      return 1;
    }
    const double halfWidth = 86.25 * width / height;
    char bbox[128];
    std::snprintf(bbox, sizeof bbox, "%g,-86.25,%g,86.25", -15 - halfWidth, -15 + halfWidth);
    sizes.push_back({width, height, bbox});
  }
  std::printf("%-10s %7s %12s %12s %12s %8s %9s\n", "size", "clients", "wms img/s", "mapserv/s", "rest img/s",
              "ratio", "wms cost");
  std::printf("(medians of %d rounds of %d requests per client; ratio: our time per image / mapserv's)\n", rounds,
              requests);
  for (const auto& size : sizes) {
    const std::string common = std::string("SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=countries,cities&STYLES=") +
                               "&SRS=EPSG:4326&BBOX=" + size.bbox + "&WIDTH=" + std::to_string(size.width) +
                               "&HEIGHT=" + std::to_string(size.height) + "&FORMAT=image/png";
    const std::string wms = "/services/Countries/MapServer/WMSServer?" + common;
    const std::string rest = std::string("/rest/services/Countries/MapServer/export?bbox=") + size.bbox +
                             "&bboxSR=4326&size=" + std::to_string(size.width) + "," + std::to_string(size.height) +
                             "&format=png24&f=image&dpi=96";
    for (int clients : clientCounts) {
      // Warm both sides, then interleave.
      Throughput(host.Port(), wms, clients, 3);
      Throughput(harness.Port(), "/mapserv?" + common, clients, 3);
      // Medians of interleaved rounds: the machine is shared.
      std::vector<double> oursRounds, theirsRounds, exportedRounds;
      for (int round = 0; round < rounds; ++round) {
        // The three sides in a rotating order, so that none always runs first.
        for (int side = 0; side < 3; ++side) {
          const int which = (side + round) % 3;
          if (which == 0) oursRounds.push_back(Throughput(host.Port(), wms, clients, requests));
          if (which == 1) theirsRounds.push_back(Throughput(harness.Port(), "/mapserv?" + common, clients, requests));
          if (which == 2) exportedRounds.push_back(Throughput(host.Port(), rest, clients, requests));
        }
      }
      const double ours = Median(oursRounds), theirs = Median(theirsRounds), exported = Median(exportedRounds);
      std::printf("%4dx%-5d %7d %12.1f %12.1f %12.1f %8.2f %8.1f%%\n", size.width, size.height, clients, ours, theirs,
                  exported, ours > 0 ? theirs / ours : 0.0, exported > 0 && ours > 0 ? (exported / ours - 1) * 100 : 0.0);
      std::fflush(stdout);
    }
  }
  std::error_code ignored;
  fs::remove_all(out, ignored);
  return 0;
}
