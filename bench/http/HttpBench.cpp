// Requests a second and latency percentiles of concurrent service-root requests (plain
// and aggregate, f=json) and SOAP requests (GetServerInfo, QueryFeatureCount; in-process:
// the object's HandleStringRequest) through the HTTP server, against the same request router called
// in-process by as many threads on as many service objects (it parses the same query
// text, calls the same REST handler and writes the same JSON body), and against a trivial
// responder on the same HTTP server (the floor: the load generator and the HTTP layer).
// A paged query of the countries layer gives rows a second both ways; a 1024 x 768 PNG
// export and an identify at Paris (capped at 100 and 1000 requests per client); a feature,
// an attachment, related records and grouped attachments of France.
// One stored tile of a cached copy of the sample (its bytes a 256 x 256 PNG export of the
// tile's extent) over REST and over SOAP GetMapTile, the same bytes both ways.
// Usage: http_bench [CLIENTS] [REQUESTS] [ROUNDS] (requests per client; defaults 8, 2000 and
// 5 alternating rounds of the static and dynamic services).
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <Plandra/TilesTable.h>
#include <Qzbase/Base64.h>
#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>

#include "HostSetup.h"
#include "HttpServer.h"
#include "RestRouter.h"
#include "ServicePool.h"

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Result {
  double seconds = 0;
  std::vector<double> latencies;  // milliseconds
  int failures = 0;
};

void Report(const char* name, Result& r) {
  std::sort(r.latencies.begin(), r.latencies.end());
  auto at = [&](double q) { return r.latencies.empty() ? 0.0 : r.latencies[static_cast<size_t>(q * (r.latencies.size() - 1))]; };
  std::printf("%-12s %8.0f req/s   p50 %6.2f ms   p90 %6.2f ms   p99 %6.2f ms   (%zu requests, %d failed)\n", name,
              r.latencies.size() / r.seconds, at(0.5), at(0.9), at(0.99), r.latencies.size(), r.failures);
}

// Runs `work(client, i)` `requests` times on each of `clients` threads.
template <class Work>
Result Measure(int clients, int requests, Work work) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (int i = 0; i < requests; ++i) {
        const auto t0 = Clock::now();
        if (!work(c)) ++failures;
        latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  Result result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& l : latencies) result.latencies.insert(result.latencies.end(), l.begin(), l.end());
  result.failures = failures;
  return result;
}

std::string Configuration(const fs::path& dir, int instances) {
  const fs::path file = dir / "bench.json";
  std::ofstream(file) << R"({"logLevel": 1, "server": {"threads": )" << instances << R"(},
    "services": [{"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": )"
                      << instances << R"(, "properties": {"FilePath": ")" << OVRA_SAMPLES << R"(/countries.msd",
    "OutputDir": ")" << (dir / "output").string() << R"("}}]})";
  return file.string();
}

struct Scenario {
  const char* name;
  const char* target;
  const char* soapBody;  // a SOAP request POSTed to target; null: a REST GET
  int rows = 0;          // rows in each answer, for the rows a second of queries
  int requestLimit = 0;  // requests per client at most (0: as many as asked)
};

int RequestsFor(const Scenario& scenario, int requests) {
  return scenario.requestLimit > 0 ? std::min(requests, scenario.requestLimit) : requests;
}
#define OVRA_BENCH_ENVELOPE(body)                                                                           \
  "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "                                \
  "xmlns:t=\"http://schemas.ovra.example/mapserver\"><soap:Body>" body "</soap:Body></soap:Envelope>"
const Scenario kScenarios[] = {
    {"root", "/rest/services/Countries/MapServer?f=json", nullptr, 0},
    {"aggregate", "/rest/services/Countries/MapServer?f=json&aggregate=true", nullptr, 0},
    // Every layer and table document at once, plain and aggregate.
    {"layers", "/rest/services/Countries/MapServer/layers?f=json", nullptr, 0},
    {"layers aggregate", "/rest/services/Countries/MapServer/layers?f=json&aggregate=true", nullptr, 0},
    {"soap GetServerInfo", "/soap/services/Countries/MapServer",
     OVRA_BENCH_ENVELOPE("<t:GetServerInfo><t:MapName>World</t:MapName></t:GetServerInfo>"), 0},
    {"soap QueryFeatureCount", "/soap/services/Countries/MapServer",
     OVRA_BENCH_ENVELOPE("<t:QueryFeatureCount><t:MapName>World</t:MapName><t:LayerID>1</t:LayerID><t:QueryFilter>"
                         "<t:WhereClause>continent = 'Europe'</t:WhereClause></t:QueryFilter></t:QueryFeatureCount>"), 0},
    // A page of 100 countries, every field, no geometry.
    {"query", "/rest/services/Countries/MapServer/layers/1/query?where=1%3D1&outFields=*&returnGeometry=false"
              "&resultOffset=50&resultRecordCount=100&f=json", nullptr, 100},
    // The world drawn at 1024 x 768 as PNG bytes; an identify at Paris on both layers.
    {"export", "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&bboxSR=4326&imageSR=4326"
               "&size=1024,768&format=png&f=image", nullptr, 0, 100},
    {"identify", "/rest/services/Countries/MapServer/identify?geometry=2.35,48.85&tolerance=2"
                 "&mapExtent=-10,40,10,60&imageDisplay=400,400,96&layers=all&returnGeometry=false&f=json",
     nullptr, 0, 1000},
    // France by object id, its one attachment (15 bytes), its cities through the relationship
    // and its attachments grouped with their URLs.
    {"feature", "/rest/services/Countries/MapServer/layers/1/features/44?f=json", nullptr, 0},
    {"attachment", "/rest/services/Countries/MapServer/layers/1/features/44/attachments/2", nullptr, 0},
    {"queryRelatedRecords", "/rest/services/Countries/MapServer/layers/1/queryRelatedRecords?objectIds=44"
                            "&relationshipId=0&outFields=*&f=json", nullptr, 0},
    {"queryAttachments", "/rest/services/Countries/MapServer/layers/1/queryAttachments?objectIds=30%2C44%2C156"
                         "&returnUrl=true&f=json", nullptr, 0},
    // Every layer's legend with default swatches (hashed, no file), and queryLegends of the world view.
    {"legend", "/rest/services/Countries/MapServer/legend?f=json", nullptr, 0, 500},
    {"queryLegends", "/rest/services/Countries/MapServer/queryLegends?bbox=-180,-90,180,90&size=400,200&f=json",
     nullptr, 0, 500},
    // The related cities of France and the attachment infos of three countries over SOAP,
    // beside their REST forms above.
    {"soap QueryRelatedRecords", "/soap/services/Countries/MapServer",
     OVRA_BENCH_ENVELOPE("<t:QueryRelatedRecords><t:MapName>World</t:MapName><t:SourceTableID>1</t:SourceTableID>"
                         "<t:SourceFIDSet><t:FID>44</t:FID></t:SourceFIDSet><t:RelateDescription><t:OutFields>*"
                         "</t:OutFields><t:RelationshipID>0</t:RelationshipID></t:RelateDescription>"
                         "</t:QueryRelatedRecords>"), 0},
    {"soap QueryAttachmentInfos", "/soap/services/Countries/MapServer",
     OVRA_BENCH_ENVELOPE("<t:QueryAttachmentInfos><t:MapName>World</t:MapName><t:TableID>1</t:TableID><t:RowIDs>"
                         "<t:Int>30</t:Int><t:Int>44</t:Int><t:Int>156</t:Int></t:RowIDs></t:QueryAttachmentInfos>"), 0},
};

// Keep-alive connections, one per client, each asking for `target` in turn.
Result Load(int port, const Scenario& scenario, int clients, int requests) {
  boost::asio::io_context io;
  struct Client {
    explicit Client(boost::asio::io_context& io) : stream(io) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
  };
  std::vector<std::unique_ptr<Client>> streams;
  for (int c = 0; c < clients; ++c) {
    streams.push_back(std::make_unique<Client>(io));
    beast::error_code ec;
    streams.back()->stream.connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return Result{1, {}, 1};
    streams.back()->stream.socket().set_option(tcp::no_delay(true), ec);
  }
  http::request<http::string_body> request(scenario.soapBody ? http::verb::post : http::verb::get, scenario.target,
                                           11);
  request.set(http::field::host, "127.0.0.1");
  if (scenario.soapBody) {
    request.set(http::field::content_type, "text/xml; charset=utf-8");
    request.body() = scenario.soapBody;
  }
  request.prepare_payload();
  auto once = [&](int c) {
    Client& client = *streams[c];
    beast::error_code ec;
    http::write(client.stream, request, ec);
    http::response<http::string_body> response;
    if (!ec) http::read(client.stream, client.buffer, response, ec);
    return !ec && response.result_int() == 200 && !response.body().empty() && response.keep_alive();
  };
  Measure(clients, std::min(20, RequestsFor(scenario, requests)), once);  // warm-up: descriptions built once
  return Measure(clients, RequestsFor(scenario, requests), once);
}

// Starts `ovra-host serve` on a free port; its pid and port, or port 0.
std::pair<pid_t, int> StartServer(const std::vector<const char*>& arguments, FILE** out) {
  int pipes[2];
  if (pipe(pipes) != 0) return {0, 0};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes[1], STDOUT_FILENO);
    close(pipes[0]);
    std::vector<char*> argv;
    for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipes[1]);
  *out = fdopen(pipes[0], "r");
  char line[1024];
  while (*out && std::fgets(line, sizeof line, *out)) {
    const std::string text = line, mark = "listening on http://127.0.0.1:";
    if (text.rfind(mark, 0) == 0) return {pid, std::stoi(text.substr(mark.size()))};
  }
  return {pid, 0};
}

void StopServer(pid_t pid, FILE* out) {
  if (pid > 0) {
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
  }
  if (out) std::fclose(out);
}

std::vector<Result> OverHttp(const std::string& config, int clients, int requests) {
  FILE* out = nullptr;
  auto [pid, port] = StartServer({OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0"}, &out);
  std::vector<Result> results;
  for (const Scenario& scenario : kScenarios) {
    if (!port) break;
    results.push_back(Load(port, scenario, clients, requests));
  }
  StopServer(pid, out);
  return results;
}

// A child process serving a fixed body of `bytes` bytes on the same HTTP server, as many
// threads as clients; the load generator against it gives the floor.
Result Floor(int clients, int requests, size_t bytes) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipes[0]);
    const std::string body = "{\"a\":\"" + std::string(bytes > 8 ? bytes - 8 : 0, 'x') + "\"}";
    HttpServer server(
        [&body](const HttpRequest&) {
          HttpResponse response(http::status::ok, 11);
          response.set(http::field::content_type, "application/json; charset=utf-8");
          response.body() = body;
          return response;
        },
        [](unsigned status, const std::string& reason) { return RestRouter::Error(status, "Bad request", reason); },
        HttpLimits{});
    std::string error;
    if (!server.Listen("127.0.0.1", 0, &error)) _exit(1);
    const std::string port = std::to_string(server.Port()) + "\n";
    if (write(pipes[1], port.data(), port.size()) < 0) _exit(1);
    close(pipes[1]);
    server.Run(clients);
    _exit(0);
  }
  close(pipes[1]);
  FILE* out = fdopen(pipes[0], "r");
  char line[64];
  const int port = out && std::fgets(line, sizeof line, out) ? std::atoi(line) : 0;
  Result result = port ? Load(port, kScenarios[0], clients, requests) : Result{};
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (out) std::fclose(out);
  return result;
}

// A GET of `target` (a POST of `soapBody` when given) on a new connection: the body when
// the answer is 200, else empty.
std::string Fetch(int port, const std::string& target, const std::string& soapBody = {}) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) return {};
  http::request<http::string_body> request(soapBody.empty() ? http::verb::get : http::verb::post, target, 11);
  request.set(http::field::host, "127.0.0.1");
  if (!soapBody.empty()) {
    request.set(http::field::content_type, "text/xml; charset=utf-8");
    request.body() = soapBody;
  }
  request.prepare_payload();
  http::write(stream, request, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(stream, buffer, response, ec);
  return !ec && response.result_int() == 200 ? response.body() : std::string();
}

// Tile 1/0/1 (level 1 of the sample scheme covers 90 degrees a tile).
constexpr char kTileTarget[] = "/rest/services/Tiles/MapServer/tile/1/0/1";
#define OVRA_BENCH_TILE_REQUEST                                                                                 \
  OVRA_BENCH_ENVELOPE("<t:GetMapTile><t:MapName>World</t:MapName><t:Level>1</t:Level><t:Row>0</t:Row>"          \
                      "<t:Column>1</t:Column><t:Format>PNG32</t:Format></t:GetMapTile>")
const Scenario kTileScenarios[] = {
    {"tile", kTileTarget, nullptr, 0},
    {"soap GetMapTile", "/soap/services/Tiles/MapServer", OVRA_BENCH_TILE_REQUEST, 0},
};

// The sample as the cached service "Tiles": its scheme written by `ovra-host cache define`,
// tile 1/0/1 stored in its bundle as the export of that extent, then served; the REST tile
// and the SOAP tile are loaded in turn. Nothing when a step fails (reported).
std::vector<Result> TilesOverHttp(const fs::path& dir, const std::string& config, int clients, int requests) {
  FILE* out = nullptr;
  auto [pid, port] = StartServer({OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0"}, &out);
  const std::string tile =
      port ? Fetch(port, "/rest/services/Countries/MapServer/export?bbox=-90,0,0,90&bboxSR=4326&imageSR=4326"
                         "&size=256,256&format=png32&f=image")
           : std::string();
  StopServer(pid, out);
  if (tile.empty()) return std::fprintf(stderr, "the tile's export failed\n"), std::vector<Result>{};

  const fs::path cache = dir / "cache";
  const std::string tiles = (dir / "tiles.json").string();
  std::ofstream(tiles) << R"({"logLevel": 1, "server": {"threads": )" << clients << R"(},
    "services": [{"name": "Tiles", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": )"
                       << clients << R"(, "properties": {"FilePath": ")" << OVRA_SAMPLES << R"(/countries.msd",
    "OutputDir": ")" << (dir / "output").string() << R"(", "CacheDir": ")" << cache.string()
                       << R"(", "IsCached": "true"}}],
    "environment": {"directories": [{"path": ")" << cache.string() << R"(", "url": "/rest/directories/cache", "type": 0}]}})";
  const std::string define = std::string("'") + OVRA_HOST + "' --module '" + OVRA_MODULE + "' cache define '" + tiles +
                             "' --scheme '" + OVRA_SAMPLES + "/countries-cache-scheme.json' >/dev/null";
  if (std::system(define.c_str()) != 0) return std::fprintf(stderr, "cache define failed\n"), std::vector<Result>{};
  const fs::path level = cache / "Tiles" / "World" / "_alllayers" / "L01";
  std::error_code made;
  fs::create_directories(level, made);
  plandra::CacheUtils::TilesTable table;
  HRESULT hr = made ? E_FAIL : table.AcquireUpdateLock(level.wstring(), 0, 0);
  if (SUCCEEDED(hr)) hr = table.Create(level.wstring(), 0, 0, 128);
  if (SUCCEEDED(hr)) hr = table.InsertTile(0, 1, tile.data(), tile.size());
  table.Close();
  table.ReleaseUpdateLock();
  if (FAILED(hr)) return std::fprintf(stderr, "storing the tile failed\n"), std::vector<Result>{};

  std::tie(pid, port) = StartServer({OVRA_HOST, "--module", OVRA_MODULE, "serve", tiles.c_str(), "--port", "0"}, &out);
  std::vector<Result> results;
  // Both roads answer the stored bytes (the SOAP answer holds them as base64).
  const std::string rest = port ? Fetch(port, kTileTarget) : std::string();
  const std::string soap = port ? Fetch(port, kTileScenarios[1].target, kTileScenarios[1].soapBody) : std::string();
  if (rest != tile || soap.find(QzBase64Encode(tile)) == std::string::npos)
    std::fprintf(stderr, "the tile answers are not the stored bytes\n");
  else
    for (const Scenario& scenario : kTileScenarios) results.push_back(Load(port, scenario, clients, requests));
  StopServer(pid, out);
  std::printf("tile bytes: %zu\n", tile.size());
  return results;
}

std::vector<Result> InProcess(const std::string& config, int clients, int requests) {
  void* module = dlopen(OVRA_MODULE, RTLD_NOW | RTLD_LOCAL);
  auto getClassObject = module ? reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry)) : nullptr;
  if (!getClassObject) return {};
  auto configuration = std::make_shared<HostConfiguration>();
  if (FAILED(HostConfiguration::LoadFile(config, configuration.get()))) return {};
  HostConfiguration::SetProperty(configuration->environmentProperties, L"RequestContextURL",
                                 Variant(L"http://127.0.0.1/rest"));
  InstallHostConfiguration(configuration);
  RegisterServiceClass(getClassObject);
  std::vector<Result> results;
  {
    auto pool = std::make_shared<ServicePool>(L"Countries", L"MapServer");
    std::string error;
    if (SUCCEEDED(pool->Start(ovra::CLSID_Osmirex, clients, &error))) {
      RestRouter router(std::chrono::seconds(10));
      RoutedService routed;
      routed.name = L"Countries";
      routed.pool = pool;
      routed.outputPrefix = "/rest/directories/Countries";
      routed.logger = std::make_unique<ServerLogger>(L"Countries");
      router.Add(std::move(routed));
      for (const Scenario& scenario : kScenarios) {
        HttpRequest request(http::verb::get, scenario.target, 11);
        request.set(http::field::host, "127.0.0.1");
        std::function<bool(int)> once = [&](int) {
          const HttpResponse response = router.Handle(request);
          return response.result_int() == 200 && !response.body().empty();
        };
        // SOAP: the object's string request handler on a leased object, as the route calls it.
        const BString soapText(scenario.soapBody ? String::FromUtf8(scenario.soapBody).c_str() : L"");
        if (scenario.soapBody)
          once = [&](int) {
            HRESULT activation = S_OK;
            std::unique_ptr<ServicePool::Lease> lease = pool->Acquire(std::chrono::seconds(10), &activation);
            ComPtr<IRequestHandler> handler;
            if (!lease || FAILED(handler.QueryFrom(lease->Object()))) return false;
            BString answer;
            return SUCCEEDED(handler->HandleStringRequest(BString(), soapText, answer.Out())) && !answer.IsEmpty();
          };
        Measure(clients, std::min(20, RequestsFor(scenario, requests)), once);
        results.push_back(Measure(clients, RequestsFor(scenario, requests), once));
      }
    }
    pool->Shutdown();
  }
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return results;
}

// The service root and a 400 x 200 export of the sample served statically ("Countries")
// and as the cached dynamic service a/b of a dynamic mapping host (its configuration file
// names the same MSD), as many objects each as clients. The static and dynamic loads of
// each scenario alternate over `rounds` rounds (the first of the pair changing each round),
// so that drift on a shared machine falls on both alike; each round gives one ratio.
struct DynamicResults {
  std::vector<Result> last;               // static, dynamic per scenario, of the last round
  std::vector<std::vector<double>> ratios;  // per scenario: static / dynamic throughput per round
};

double Throughput(const Result& r) { return r.seconds > 0 ? r.latencies.size() / r.seconds : 0; }

DynamicResults DynamicOverHttp(const fs::path& dir, int clients, int requests, int rounds) {
  const fs::path input = dir / "dynamic-input";
  fs::create_directories(input / "a");
  std::ofstream(input / "a" / "b.MapServer.json")
      << R"({"properties": {"filePath": ")" << OVRA_SAMPLES << R"(/countries.msd"}})";
  const fs::path file = dir / "dynamic.json";
  std::ofstream(file) << R"({"logLevel": 1, "server": {"threads": )" << clients << R"(},
    "environment": {"directories": [{"path": ")" << input.string() << R"(", "type": 4}]},
    "services": [{"name": "Countries", "type": "MapServer", "instances": )" << clients
                      << R"(, "properties": {"FilePath": ")" << OVRA_SAMPLES << R"(/countries.msd"}},
      {"name": "System/DynamicMappingHost", "type": "MapServer", "instances": )" << clients
                      << R"(, "properties": {"FilePath": ")" << OVRA_SAMPLES << R"(/countries.msd",
       "dynamicMapsOnly": "true"}}]})";
  FILE* out = nullptr;
  const std::string config = file.string();
  auto [pid, port] = StartServer({OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0"}, &out);
  DynamicResults results;
  const Scenario scenarios[] = {
      {"static root", "/rest/services/Countries/MapServer?f=json", nullptr, 0},
      {"dynamic root", "/rest/services/a/b/MapServer?f=json", nullptr, 0},
      {"static export", "/rest/services/Countries/MapServer/export?bbox=-180,-90,180,90&size=400,200&f=image",
       nullptr, 0, 200},
      {"dynamic export", "/rest/services/a/b/MapServer/export?bbox=-180,-90,180,90&size=400,200&f=image", nullptr, 0,
       200},
  };
  if (port && Fetch(port, scenarios[0].target) == Fetch(port, scenarios[1].target) &&
      !Fetch(port, scenarios[1].target).empty()) {
    for (const Scenario& scenario : scenarios)
      Load(port, Scenario{scenario.name, scenario.target, nullptr, 0, 20}, clients, 20);  // warm every object
    results.last.resize(std::size(scenarios));
    results.ratios.resize(std::size(scenarios) / 2);
    for (int round = 0; round < rounds; ++round)
      for (size_t pair = 0; pair < results.ratios.size(); ++pair) {
        const size_t first = 2 * pair + (round % 2), second = 2 * pair + 1 - (round % 2);
        results.last[first] = Load(port, scenarios[first], clients, requests);
        results.last[second] = Load(port, scenarios[second], clients, requests);
        const double dynamic = Throughput(results.last[2 * pair + 1]);
        results.ratios[pair].push_back(dynamic > 0 ? Throughput(results.last[2 * pair]) / dynamic : 0);
      }
  }
  StopServer(pid, out);
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  char pattern[] = "/tmp/ovra-http-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  fs::create_directories(dir / "output");
  const std::string config = Configuration(dir, clients);
  std::printf("%d concurrent clients, %d requests each\n", clients, requests);
  // Before any thread starts: the floor's server is a forked child.
  Result floor = Floor(clients, requests, 1300);
  std::vector<Result> http = OverHttp(config, clients, requests);
  std::vector<Result> tiles = TilesOverHttp(dir, config, clients, requests);
  std::vector<Result> inProcess = InProcess(config, clients, requests);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  DynamicResults dynamic = DynamicOverHttp(dir, clients, requests, rounds);
  int failures = 0;
  for (size_t i = 0; i < std::size(kScenarios) && i < http.size() && i < inProcess.size(); ++i) {
    std::printf("%s:\n", kScenarios[i].name);
    Report("  http", http[i]);
    Report("  in-process", inProcess[i]);
    const double ratio = (http[i].latencies.size() / http[i].seconds) /
                         (inProcess[i].latencies.size() / inProcess[i].seconds);
    std::printf("  the HTTP layer costs %.1f%% of the in-process throughput\n", 100.0 * (1.0 - ratio));
    if (kScenarios[i].rows > 0)
      std::printf("  rows a second: %.0f through HTTP, %.0f in-process\n",
                  kScenarios[i].rows * http[i].latencies.size() / http[i].seconds,
                  kScenarios[i].rows * inProcess[i].latencies.size() / inProcess[i].seconds);
    failures += http[i].failures + inProcess[i].failures;
  }
  for (size_t i = 0; i < tiles.size(); ++i) {
    std::printf("%s (over HTTP, the same stored tile):\n", kTileScenarios[i].name);
    Report("  http", tiles[i]);
    failures += tiles[i].failures;
  }
  if (tiles.size() != std::size(kTileScenarios)) failures = 1;
  for (size_t pair = 0; pair < dynamic.ratios.size() && 2 * pair + 1 < dynamic.last.size(); ++pair) {
    std::printf("%s against %s (over HTTP, the last of %d alternating rounds):\n", pair ? "dynamic export" : "dynamic root",
                pair ? "static export" : "static root", rounds);
    Report("  static", dynamic.last[2 * pair]);
    Report("  dynamic", dynamic.last[2 * pair + 1]);
    std::vector<double> ratios = dynamic.ratios[pair];
    std::sort(ratios.begin(), ratios.end());
    std::printf("  static / dynamic throughput: median %.3f, spread %.3f-%.3f over %zu rounds\n", ratios[ratios.size() / 2],
                ratios.front(), ratios.back(), ratios.size());
    failures += dynamic.last[2 * pair].failures + dynamic.last[2 * pair + 1].failures;
  }
  if (dynamic.last.size() != 4 || dynamic.ratios.size() != 2) failures = 1;
  std::printf("floor (a fixed 1.3 KB body, the size of the root, on the same HTTP server):\n");
  Report("  http", floor);
  failures += floor.failures + (floor.latencies.empty() ? 1 : 0);
  if (http.size() != std::size(kScenarios) || inProcess.size() != std::size(kScenarios)) failures = 1;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failures ? 1 : 0;
}
