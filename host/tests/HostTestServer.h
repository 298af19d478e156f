// What the tests that talk to `ovra-host serve` over HTTP share: the host started on a
// free port, requests over a Boost.Beast connection, percent-encoding, the settings of the
// sample service and a file's bytes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "TestSupport.h"

namespace ovra::test {

struct HttpReply {
  unsigned status = 0;
  std::string contentType, etag, body;
  bool keepAlive = false;
};

// One HTTP connection to the server, kept alive between requests.
class HttpClient {
 public:
  explicit HttpClient(unsigned short port) : stream_(io_) {
    boost::asio::ip::tcp::resolver resolver(io_);
    stream_.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  }
  HttpReply Get(const std::string& target, const std::string& ifNoneMatch = "") {
    return Send(boost::beast::http::verb::get, target, "", "", ifNoneMatch);
  }
  HttpReply Send(boost::beast::http::verb verb, const std::string& target, const std::string& body,
                 const std::string& type = "application/x-www-form-urlencoded", const std::string& ifNoneMatch = "") {
    namespace http = boost::beast::http;
    http::request<http::string_body> request(verb, target, 11);
    request.set(http::field::host, "127.0.0.1");
    if (verb == http::verb::post) request.set(http::field::content_type, type);
    if (!ifNoneMatch.empty()) request.set(http::field::if_none_match, ifNoneMatch);
    request.body() = body;
    request.prepare_payload();
    http::write(stream_, request);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    http::read(stream_, buffer, parser);
    const auto& response = parser.get();
    return HttpReply{response.result_int(), std::string(response[http::field::content_type]),
                     std::string(response[http::field::etag]), response.body(), response.keep_alive()};
  }

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
};

// One GET on its own connection.
inline HttpReply HttpGet(unsigned short port, const std::string& target, const std::string& ifNoneMatch = "") {
  return HttpClient(port).Get(target, ifNoneMatch);
}

// One form POST on its own connection.
inline HttpReply HttpPost(unsigned short port, const std::string& target, const std::string& form) {
  return HttpClient(port).Send(boost::beast::http::verb::post, target, form);
}

// Percent-encodes a query parameter value.
inline std::string PercentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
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

// The bytes of a file; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `dir`/serve.json serving the sample document as "Countries" (Map, Query and Data,
// output below `dir`/output) and answers its path.
inline std::string WriteCountriesSettings(const std::filesystem::path& dir) {
  const std::string config = (dir / "serve.json").string();
  std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Countries", "type": "MapServer",
      "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                        << (SamplesDir() / "countries.msd").string() << R"(", "OutputDir": ")"
                        << (dir / "output").string() << R"("}}]})";
  return config;
}

// As WriteCountriesSettings, with the WMS extension on under the JSON object `wmsProperties`.
inline std::string WriteCountriesWMSSettings(const std::filesystem::path& dir, const std::string& wmsProperties) {
  const std::string config = (dir / "serve.json").string();
  std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": "Countries", "type": "MapServer",
      "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                        << (SamplesDir() / "countries.msd").string() << R"(", "OutputDir": ")"
                        << (dir / "output").string() << R"("}, "extensions": [{"name": "WMSServer", "properties": )"
                        << wmsProperties << "}]}]}";
  return config;
}

// Runs the program `path` with `args` (the first is its name) in a child process whose
// standard output the answered stream reads; null when the pipe, the fork or the stream
// fails. `pid` is the child's once forked.
inline FILE* StartReadingOutput(pid_t& pid, const char* path, std::vector<const char*> args) {
  args.push_back(nullptr);
  int pipes[2];
  if (pipe(pipes) != 0) return nullptr;
  pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    dup2(pipes[1], STDOUT_FILENO);
    close(pipes[0]);
    close(pipes[1]);
    execv(path, const_cast<char* const*>(args.data()));
    _exit(127);
  }
  close(pipes[1]);
  return fdopen(pipes[0], "r");
}

// How HostServer starts the host.
struct HostServerOptions {
  int maxFiles = 0;         // the host's limit of open files (0: the test's own)
  bool withErrors = false;  // its standard error joins Output()
};

// `ovra-host serve` on a free port, its standard output read through a pipe; killed when
// dropped.
class HostServer {
 public:
  HostServer() = default;
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;
  ~HostServer() { Kill(); }

  // Starts the host on the settings file `config`; false when it never said where it
  // listens (what it printed is in Output()).
  bool Start(const std::string& config, HostServerOptions options = {}) {
    if (options.maxFiles || options.withErrors) {
      // Through the shell, which sets the limit and joins the streams before it runs the host.
      const std::string command = (options.maxFiles ? "ulimit -n " + std::to_string(options.maxFiles) + " && " : "") +
                                  "exec '" OVRA_HOST "' --module '" OVRA_MODULE "' serve '" + config + "' --port 0" +
                                  (options.withErrors ? " 2>&1" : "");
      out_ = StartReadingOutput(pid_, "/bin/sh", {"sh", "-c", command.c_str()});
    } else {
      out_ = StartReadingOutput(pid_, OVRA_HOST, {OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0"});
    }
    if (!out_) return false;
    char line[1024];
    const std::string mark = "listening on http://127.0.0.1:";
    while (std::fgets(line, sizeof line, out_)) {
      const std::string text = line;
      output_ += text;
      if (text.rfind(mark, 0) == 0) {
        port_ = static_cast<unsigned short>(std::stoi(text.substr(mark.size())));
        break;
      }
    }
    return port_ != 0;
  }

  // Waits for the host to end and returns its exit status; the rest of what it printed
  // joins Output().
  int Wait() {
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    char line[1024];
    while (out_ && std::fgets(line, sizeof line, out_)) output_ += line;
    return status;
  }

  // Stops the host as Ctrl-C would and returns its exit status; the rest of what it
  // printed joins Output().
  int Interrupt() {
    kill(pid_, SIGINT);
    return Wait();
  }

  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_) std::fclose(out_);
    out_ = nullptr;
  }

  unsigned short Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
  std::string output_;
};

}  // namespace ovra::test
