#pragma once

// Timing and file helpers the image benches share, and the host started on a free port.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The peer's map file of the sample countries and cities, reading the sample GeoPackage.
inline std::string PeerMapText(const std::filesystem::path& root) {
  std::string mapfile = ReadFile(root / "bench/map2img/countries.map");
  ReplaceAll(mapfile, "@fonts@", (root / "bench/map2img/fonts.txt").string());
  const std::string gpkg = (root / "samples/naturalearth.gpkg").string();
  for (const char* layer : {"countries", "cities"})
    ReplaceAll(mapfile, std::string("DATA \"@") + layer + "@\"",
               "CONNECTIONTYPE OGR\n    CONNECTION \"" + gpkg + "\"\n    DATA \"" + layer + "\"");
  return mapfile;
}

// Removes the temp folder however main returns.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(std::filesystem::path p) : path(std::move(p)) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Starts `host serve` with `module` on the settings file `config` at a free port, its
// standard output read through `*out`; the child's id (-1 without a pipe), and in `*port`
// the port it says it listens on (left alone when it never says). `ownSession`: the host
// runs in a session of its own, as a daemon does and as a bench's peer server runs, so
// that the scheduler (sessions grouped) gives both the same share of a loaded machine; it
// is interrupted when the bench ends.
inline pid_t StartHost(const char* host, const char* module, const std::string& config, unsigned short* port,
                       FILE** out, bool ownSession = false) {
  int pipes[2];
  if (pipe(pipes) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (ownSession && (setsid() < 0 || prctl(PR_SET_PDEATHSIG, SIGINT) != 0)) _exit(127);
    dup2(pipes[1], STDOUT_FILENO);
    close(pipes[0]);
    close(pipes[1]);
    execl(host, host, "--module", module, "serve", config.c_str(), "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipes[1]);
  *out = fdopen(pipes[0], "r");
  char line[1024];
  const std::string mark = "listening on http://127.0.0.1:";
  while (*out && std::fgets(line, sizeof line, *out)) {
    const std::string text = line;
    if (text.rfind(mark, 0) == 0) {
      *port = static_cast<unsigned short>(std::stoi(text.substr(mark.size())));
      break;
    }
  }
  return pid;
}

}  // namespace bench
