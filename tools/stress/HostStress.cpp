// A bounded stress run of `ovra-host serve`: the sample map service (with its WMS extension),
// a dynamic service and the symbol service on 127.0.0.1, asked a mix of thirteen request
// kinds from many keep-alive connections at once. Every answer must have its expected status;
// then the host is stopped as Ctrl-C would and must exit 0 (a ThreadSanitizer build of the
// host exits otherwise on its first report).
// Usage: ovra-stress [--requests N] [--connections C] [--seconds S] (defaults 1300, 32, 600).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostTestServer.h"

namespace {

namespace fs = std::filesystem;
using ovra::test::HttpClient;
using ovra::test::HttpReply;
using ovra::test::PercentEncode;

// Joins adjacent string literals, so `body` must itself be a literal; the result then lives for
// the whole run and Kind can keep a bare pointer to it.
#define OVRA_STRESS_ENVELOPE(body)                                                           \
  "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "                 \
  "xmlns:t=\"http://schemas.ovra.example/mapserver\"><soap:Body>" body "</soap:Body></soap:Envelope>"

struct Kind {
  const char* name;
  std::string target;
  const char* soap;  // a SOAP envelope to POST; null for a GET
};

// The position in this list decides which requests use a kind, since clients pick by request
// number modulo the list's size. With 13 entries the default 1300 requests ask each kind 100
// times.
std::vector<Kind> Kinds() {
  const std::string map = "/rest/services/Countries/MapServer";
  const std::string wms = "/services/Countries/MapServer/WMSServer?SERVICE=WMS&VERSION=1.3.0";
  return {
      {"export", map + "/export?bbox=-180,-90,180,90&bboxSR=4326&size=400,300&format=png8&f=image", nullptr},
      {"query", map + "/layers/1/query?where=" + PercentEncode("continent = 'Europe'") + "&outFields=*&f=json", nullptr},
      {"identify", map + "/identify?geometry=2.35,48.85&tolerance=2&mapExtent=-10,40,10,60&imageDisplay=400,400,96"
                         "&layers=all&returnGeometry=false&f=json", nullptr},
      {"root", map + "?f=json", nullptr},
      {"legend", map + "/legend?f=json", nullptr},
      {"statistics", map + "/layers/1/query?where=1%3D1&groupByFieldsForStatistics=continent&outStatistics=" +
                         PercentEncode(R"([{"statisticType": "sum", "onStatisticField": "pop_est", "outStatisticFieldName": "people"}])") +
                         "&f=json", nullptr},
      {"GetMap", wms + "&REQUEST=GetMap&LAYERS=countries,cities&STYLES=&CRS=CRS:84&BBOX=-180,-90,180,90"
                       "&WIDTH=300&HEIGHT=150&FORMAT=image/png", nullptr},
      {"GetFeatureInfo", wms + "&REQUEST=GetFeatureInfo&LAYERS=countries&QUERY_LAYERS=countries&STYLES=&CRS=CRS:84"
                               "&BBOX=-10,40,10,60&WIDTH=200&HEIGHT=200&I=124&J=44&INFO_FORMAT=text/xml", nullptr},
      {"GetCapabilities", wms + "&REQUEST=GetCapabilities", nullptr},
      {"dynamic query", "/rest/services/dyn/world/MapServer/layers/1/query?where=1%3D1&returnCountOnly=true&f=json",
       nullptr},
      {"generateImage", "/rest/services/Symbols/SymbolServer/generateImage?f=image&webstyle=countries-web-style"
                        "&symbolName=Cities&size=32,32&imageformat=png", nullptr},
      {"generateImage own size", "/rest/services/Symbols/SymbolServer/generateImage?f=image"
                                 "&webstyle=countries-web-style&symbolName=Cities&imageformat=png32", nullptr},
      {"soap QueryFeatureCount", "/soap/services/Countries/MapServer",
       OVRA_STRESS_ENVELOPE("<t:QueryFeatureCount><t:MapName>World</t:MapName><t:LayerID>1</t:LayerID><t:QueryFilter>"
                            "<t:WhereClause>continent = 'Europe'</t:WhereClause></t:QueryFilter></t:QueryFeatureCount>")},
  };
}

// Fills `dir`, which must already exist, with all the host needs and returns the path of its
// configuration. The filesystem calls throw on failure.
std::string WriteSettings(const fs::path& dir) {
  const fs::path samples = ovra::test::SamplesDir();
  fs::copy(samples / "portal", dir / "portal", fs::copy_options::recursive);
  fs::create_directories(dir / "input" / "dyn");
  // The folder and file name here match the "dyn/world/MapServer" target of the dynamic query, so
  // rename them together. Each stream is a temporary that closes at the end of its statement, so
  // the files are complete before the host starts.
  std::ofstream(dir / "input" / "dyn" / "world.MapServer.json")
      << R"({"properties": {"filePath": ")" << (samples / "countries.msd").string() << R"("}})";
  const std::string config = (dir / "serve.json").string();
  std::ofstream(config) << R"({"logLevel": 1, "portal": "portal",
      "server": {"threads": 8},
      "environment": {"directories": [{"path": ")" << (dir / "input").string() << R"(", "type": 4}]},
      "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 8,
         "properties": {"FilePath": ")" << (samples / "countries.msd").string() << R"(", "OutputDir": ")"
                        << (dir / "output").string() << R"("},
         "extensions": [{"name": "WMSServer", "properties": {}}]},
        {"name": "System/DynamicMappingHost", "type": "MapServer", "instances": 4,
         "properties": {"FilePath": ")" << (samples / "countries.msd").string() << R"(", "dynamicMapsOnly": "true"}},
        {"name": "Symbols", "type": "SymbolServer", "instances": 4, "properties": {}}]})";
  return config;
}

// The first match wins. A flag in last place has no value after it and gives the fallback, while
// zero, negative or non-numeric values become 1.
long Option(int argc, char** argv, const std::string& name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::max(1L, std::atol(argv[i + 1]));
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long requests = Option(argc, argv, "--requests", 1300);
  const long connections = Option(argc, argv, "--connections", 32);
  const long seconds = Option(argc, argv, "--seconds", 600);
  // Declared before the server, so it is destroyed after it and the folder outlasts the host on
  // every return path.
  ovra::test::TempDir dir("ovra-stress");
  if (dir.Path().empty()) return 1;
  const std::vector<Kind> kinds = Kinds();
  ovra::test::HostServer server;
  if (!server.Start(WriteSettings(dir.Path()))) {
    std::fprintf(stderr, "the host did not start:\n%s", server.Output().c_str());
    return 1;
  }
  const unsigned short port = server.Port();
  // One deadline shared by all clients, fixed before the first thread starts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // `next` hands out request numbers, `done` counts attempts that ended, good or bad, and `failed`
  // counts bad answers and lost clients.
  std::atomic<long> next{0}, failed{0}, done{0};
  std::mutex printing;
  // Run by every thread at once with the locals captured by reference, which holds because main
  // joins them all before leaving. `kinds` is only read, the counters are atomic, and stderr is
  // guarded by the mutex.
  auto client = [&] {
    try {
      std::unique_ptr<HttpClient> http = std::make_unique<HttpClient>(port);
      // The atomic increment gives each number to one client only, so no request is sent twice.
      // Number 14 picks kind 14 % 13 = 1, "query". `next` may run past `requests`, as each client
      // takes one number too many before it stops.
      for (long i; (i = next++) < requests && std::chrono::steady_clock::now() < deadline;) {
        const Kind& kind = kinds[size_t(i) % kinds.size()];
        HttpReply reply;
        try {
          reply = kind.soap ? http->Send(boost::beast::http::verb::post, kind.target, kind.soap, "text/xml")
                            : http->Get(kind.target);
        } catch (const std::exception&) {
          // Status 0 fails the check below, so a broken connection counts as one failed request.
          // If reconnecting throws as well, control leaves the loop for the outer handler and this
          // request is not added to `done`.
          reply.status = 0;  // the connection broke: a new one for the next request
          http = std::make_unique<HttpClient>(port);
        }
        ++done;
        if (reply.status != 200) {
          ++failed;
          std::lock_guard guard(printing);
          std::fprintf(stderr, "%s: status %u %s\n", kind.name, reply.status, reply.body.substr(0, 200).c_str());
        } else if (!reply.keepAlive) {
          // The server will not reuse this connection, so the next request needs a fresh one.
          http = std::make_unique<HttpClient>(port);
        }
      }
    } catch (const std::exception& e) {
      // An exception leaving a thread function would end the whole program, so it stops here. Only
      // this client quits; the others go on taking the remaining numbers.
      ++failed;
      std::lock_guard guard(printing);
      std::fprintf(stderr, "connection failed: %s\n", e.what());
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (long c = 0; c < connections; ++c) threads.emplace_back(client);
  // All clients must be finished before the host is interrupted, or requests still under way would
  // be counted as failures.
  for (auto& t : threads) t.join();
  // Taken before the interrupt, so the host's shutdown time is left out.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int status = server.Interrupt();
  // The exit code means something only after a normal exit, so that is tested first; a host killed
  // by a signal counts as failed.
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%ld requests of %zu kinds over %ld connections in %.1f s: %ld failed; host %s (status %d)\n",
              done.load(), kinds.size(), connections, elapsed, failed.load(), exited ? "exited 0" : "failed", status);
  if (done.load() < requests) std::printf("stopped at the time limit (%ld s)\n", seconds);
  // Running out of time is a failure too: 900 good answers out of 1300 still return 1.
  return failed.load() == 0 && exited && done.load() == requests ? 0 : 1;
}
