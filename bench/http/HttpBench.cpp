// Requests a second and latency percentiles of concurrent service-root requests (plain
// and aggregate, f=json) through the HTTP server, against the same REST handler called
// in-process on as many service objects as there are clients.
// Usage: http_bench [CLIENTS] [REQUESTS] (per client; defaults 8 and 500).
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
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>

#include "HostSetup.h"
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
  const char* target;        // over HTTP
  const wchar_t* properties;  // in-process, the request properties the host gives
};
const Scenario kScenarios[] = {
    {"root", "/rest/services/Countries/MapServer?f=json", L"{\"Aggregate\":false}"},
    {"aggregate", "/rest/services/Countries/MapServer?f=json&aggregate=true", L"{\"Aggregate\":true}"},
};

std::vector<Result> OverHttp(const std::string& config, int clients, int requests) {
  int pipes[2];
  if (pipe(pipes) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes[1], STDOUT_FILENO);
    close(pipes[0]);
    execl(OVRA_HOST, OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipes[1]);
  FILE* out = fdopen(pipes[0], "r");
  char line[1024];
  int port = 0;
  while (out && std::fgets(line, sizeof line, out)) {
    const std::string text = line, mark = "listening on http://127.0.0.1:";
    if (text.rfind(mark, 0) == 0) {
      port = std::stoi(text.substr(mark.size()));
      break;
    }
  }
  std::vector<Result> results;
  for (const Scenario& scenario : kScenarios) {
    if (!port) break;
    boost::asio::io_context io;
    std::vector<std::unique_ptr<beast::tcp_stream>> streams;
    for (int c = 0; c < clients; ++c) {
      streams.push_back(std::make_unique<beast::tcp_stream>(io));
      streams.back()->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
      streams.back()->socket().set_option(tcp::no_delay(true));
    }
    auto once = [&](int c) {
      http::request<http::empty_body> request(http::verb::get, scenario.target, 11);
      request.set(http::field::host, "127.0.0.1");
      beast::error_code ec;
      http::write(*streams[c], request, ec);
      beast::flat_buffer buffer;
      http::response<http::string_body> response;
      if (!ec) http::read(*streams[c], buffer, response, ec);
      return !ec && response.result_int() == 200 && !response.body().empty();
    };
    Measure(clients, 20, once);  // warm-up: every object builds its description once
    results.push_back(Measure(clients, requests, once));
  }
  kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);
  if (out) std::fclose(out);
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
    ServicePool pool(L"Countries", L"MapServer");
    std::string error;
    for (const Scenario& scenario : kScenarios) {
      if (FAILED(pool.Size() ? S_OK : pool.Start(ovra::CLSID_Osmirex, clients, &error))) break;
      const BString caps(L"Map,Query,Data"), empty(L""), input(L"{}"), format(L"json"),
          properties(scenario.properties);
      auto once = [&](int) {
        HRESULT activation = S_OK;
        auto lease = pool.Acquire(std::chrono::seconds(10), &activation);
        ComPtr<IRESTRequestHandler> handler;
        if (!lease || FAILED(handler.QueryFrom(lease->Object()))) return false;
        BString responseProperties;
        SAFEARRAY* body = nullptr;
        HRESULT hr = handler->HandleRESTRequest(caps, empty, empty, input, format, properties,
                                                responseProperties.Out(), &body);
        const bool ok = SUCCEEDED(hr) && body && body->rgsabound[0].cElements > 0;
        if (body) SafeArrayDestroy(body);
        return ok;
      };
      Measure(clients, 20, once);
      results.push_back(Measure(clients, requests, once));
    }
    pool.Shutdown();
  }
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
  char pattern[] = "/tmp/ovra-http-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  fs::create_directories(dir / "output");
  const std::string config = Configuration(dir, clients);
  std::printf("%d concurrent clients, %d requests each\n", clients, requests);
  std::vector<Result> http = OverHttp(config, clients, requests);
  std::vector<Result> inProcess = InProcess(config, clients, requests);
  int failures = 0;
  for (size_t i = 0; i < std::size(kScenarios) && i < http.size() && i < inProcess.size(); ++i) {
    std::printf("%s:\n", kScenarios[i].name);
    Report("  http", http[i]);
    Report("  in-process", inProcess[i]);
    const double ratio = (http[i].latencies.size() / http[i].seconds) /
                         (inProcess[i].latencies.size() / inProcess[i].seconds);
    std::printf("  the HTTP layer costs %.1f%% of the in-process throughput\n", 100.0 * (1.0 - ratio));
    failures += http[i].failures + inProcess[i].failures;
  }
  if (http.size() != std::size(kScenarios) || inProcess.size() != std::size(kScenarios)) failures = 1;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failures ? 1 : 0;
}
