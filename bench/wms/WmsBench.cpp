// GetMap throughput of the WMS extension through `ovra-host serve`, against Debian's
// mapserv run as a CGI program (one process per request, as a web server runs it) behind a
// tiny HTTP harness, on the same data and symbols (bench/map2img/countries.map, given WMS
// metadata), and against a REST export of the same image (the WMS cost). PNG at 256 x 256
// and 1024 x 768, 1 and 8 clients; one load generator for all three.
//
//   wms_bench [requests per client (50)] [rounds (5)]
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
#include "../HttpClient.h"

extern char** environ;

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
  explicit Host(const fs::path& config) { pid_ = StartHost(OVRA_HOST, OVRA_MODULE, config.string(), &port_, &out_); }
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

// The CGI harness: every request runs mapserv with the query string and answers its
// output's body.
class CgiHarness {
 public:
  CgiHarness(const fs::path& mapfile, const fs::path& config) : acceptor_(io_, tcp::endpoint(tcp::v4(), 0)) {
    environment_ = {"REQUEST_METHOD=GET", "MS_MAPFILE=" + mapfile.string(), "MAPSERVER_CONFIG_FILE=" + config.string(),
                    "PATH=/usr/bin:/bin"};
    thread_ = std::thread([this] { Accept(); });
  }
  ~CgiHarness() {
    stopping_ = true;
    try {
      Client(Port()).Get("/stop");
    } catch (...) {
    }
    thread_.join();
    for (std::thread& t : connections_) t.join();
  }
  unsigned short Port() const { return acceptor_.local_endpoint().port(); }

 private:
  void Accept() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) break;
      connections_.emplace_back([this, s = std::move(socket)]() mutable { Serve(std::move(s)); });
    }
  }
  void Serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      boost::system::error_code error;
      http::read(socket, buffer, request, error);
      if (error) return;
      const std::string target(request.target());
      const size_t query = target.find('?');
      http::response<http::string_body> response{http::status::ok, 11};
      const std::string body = query == std::string::npos ? std::string() : RunMapserv(target.substr(query + 1));
      if (body.empty()) response.result(http::status::internal_server_error);
      response.set(http::field::content_type, "image/png");
      response.body() = body;
      response.prepare_payload();
      http::write(socket, response, error);
      if (error) return;
    }
  }
  std::string RunMapserv(const std::string& query) {
    std::vector<std::string> variables = environment_;
    variables.push_back("QUERY_STRING=" + query);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    int pipes[2];
    if (pipe(pipes) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    char program[] = "/usr/bin/mapserv";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    std::string output;
    char chunk[65536];
    for (ssize_t n; (n = read(pipes[0], chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<size_t>(n));
    close(pipes[0]);
    int status = -1;
    if (spawned == 0) waitpid(pid, &status, 0);
    const size_t header = output.find("\r\n\r\n");
    if (spawned != 0 || status != 0 || header == std::string::npos ||
        output.compare(0, 23, "Content-Type: image/png") != 0)
      return {};
    return output.substr(header + 4);
  }

  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::string> environment_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;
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

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path root = OVRA_SOURCE_DIR;
  const fs::path out = fs::temp_directory_path() / ("wms_bench-" + std::to_string(getpid()));
  fs::create_directories(out / "output");

  // mapserv's copy of the map: the GeoPackage, the font set and WMS metadata.
  std::string mapfile = ReadFile(root / "bench/map2img/countries.map");
  ReplaceAll(mapfile, "@fonts@", (root / "bench/map2img/fonts.txt").string());
  const std::string gpkg = (root / "samples/naturalearth.gpkg").string();
  for (const char* layer : {"countries", "cities"})
    ReplaceAll(mapfile, std::string("DATA \"@") + layer + "@\"",
               "CONNECTIONTYPE OGR\n    CONNECTION \"" + gpkg + "\"\n    DATA \"" + layer + "\"");
  ReplaceAll(mapfile, "  IMAGETYPE \"png\"\n",
             "  IMAGETYPE \"png\"\n  WEB\n    METADATA\n      \"wms_enable_request\" \"*\"\n"
             "      \"wms_srs\" \"EPSG:4326\"\n      \"wms_title\" \"countries\"\n    END\n  END\n");
  std::ofstream(out / "wms.map") << mapfile;
  std::ofstream(out / "mapserver.conf") << "CONFIG\n  ENV\n    MS_MAP_PATTERN \".\"\n  END\nEND\n";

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
  CgiHarness harness(out / "wms.map", out / "mapserver.conf");

  // 1024 x 768 as map2img_bench draws it; 256 x 256 a square of it.
  const struct {
    int width, height;
    const char* bbox;
  } sizes[] = {{256, 256, "-101.25,-86.25,71.25,86.25"}, {1024, 768, "-130,-86.25,100,86.25"}};
  std::printf("%-10s %7s %12s %12s %12s %8s %9s\n", "size", "clients", "wms img/s", "mapserv/s", "rest img/s",
              "ms/ours", "wms cost");
  std::printf("(medians of %d rounds of %d requests per client)\n", rounds, requests);
  for (const auto& size : sizes) {
    const std::string common = std::string("SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=countries,cities&STYLES=") +
                               "&SRS=EPSG:4326&BBOX=" + size.bbox + "&WIDTH=" + std::to_string(size.width) +
                               "&HEIGHT=" + std::to_string(size.height) + "&FORMAT=image/png";
    const std::string wms = "/services/Countries/MapServer/WMSServer?" + common;
    const std::string rest = std::string("/rest/services/Countries/MapServer/export?bbox=") + size.bbox +
                             "&bboxSR=4326&size=" + std::to_string(size.width) + "," + std::to_string(size.height) +
                             "&format=png24&f=image&dpi=96";
    for (int clients : {1, 8}) {
      // Warm both sides, then interleave.
      Throughput(host.Port(), wms, clients, 3);
      Throughput(harness.Port(), "/mapserv?" + common, clients, 3);
      // Medians of interleaved rounds: the machine is shared.
      std::vector<double> oursRounds, theirsRounds, exportedRounds;
      for (int round = 0; round < rounds; ++round) {
        oursRounds.push_back(Throughput(host.Port(), wms, clients, requests));
        theirsRounds.push_back(Throughput(harness.Port(), "/mapserv?" + common, clients, requests));
        exportedRounds.push_back(Throughput(host.Port(), rest, clients, requests));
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
