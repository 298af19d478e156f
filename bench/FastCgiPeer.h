#pragma once

// The peer the map benches compare with: Debian's mapserv as it is deployed, FastCGI
// processes (spawn-fcgi) behind lighttpd, on the sample map (bench/map2img/countries.map
// with its data, font set and WMS metadata filled in).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "BenchSupport.h"
#include "HttpClient.h"

extern char** environ;

namespace bench {

// Starts `argv` with `environment` added to this process's, with posix_spawn's `flags`
// (POSIX_SPAWN_SETSID: a session of its own; POSIX_SPAWN_SETPGROUP: a process group of its
// own); its id (-1: not started).
inline pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, short flags = 0) {
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> variables(environment);
  for (char** e = environ; *e; ++e) variables.push_back(*e);
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return -1;
  pid_t pid = -1;
  const bool ok = posix_spawnattr_setflags(&attributes, flags) == 0 && posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                  posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), envp.data()) == 0;
  posix_spawnattr_destroy(&attributes);
  return ok ? pid : -1;
}

// A loopback port nobody listens on now.
inline unsigned short FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// mapserv as it is deployed: `processes` FastCGI processes on one socket (spawn-fcgi),
// behind lighttpd; stopped with the object. The processes share one session, as the host's
// threads share one process: spawn-fcgi's own forking gives each process a session, and
// the scheduler (sessions grouped) then gives each its own share of a loaded machine. The
// session is a new one, or with `ownSession` false this process's (for a peer that runs
// beside an in-process side), the processes then in a group of their own.
class FastCgiServer {
 public:
  FastCgiServer(const std::filesystem::path& folder, const std::filesystem::path& config, int processes, bool ownSession = true) {
    const std::filesystem::path socket = folder / "mapserv.sock", conf = folder / "lighttpd.conf";
    // spawn-fcgi binds the socket and, not forking, runs a shell that starts the processes
    // on it; their group (its id is the shell's) is stopped as a whole.
    // (A shell starts background jobs on /dev/null unless told: the socket is given on.)
    const std::string start = "exec 3<&0; i=0; while [ $i -lt " + std::to_string(processes) +
                              " ]; do /usr/bin/mapserv 0<&3 3<&- & i=$((i+1)); done; exec 3<&-; wait";
    group_ = Spawn({"spawn-fcgi", "-n", "-s", socket.string(), "--", "/bin/sh", "-c", start},
                   {"MAPSERVER_CONFIG_FILE=" + config.string()}, ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
    for (int attempt = 0; group_ > 0 && attempt < 100 && !std::filesystem::exists(socket); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (group_ <= 0 || !std::filesystem::exists(socket)) return;
    const unsigned short port = FreePort();
    std::ofstream(conf) << "server.document-root = \"" << folder.string() << "\"\nserver.bind = \"127.0.0.1\"\n"
                        << "server.port = " << port << "\nserver.max-keep-alive-requests = 1000000\nserver.modules = (\"mod_fastcgi\")\n"
                        << "server.errorlog = \"" << (folder / "lighttpd.log").string() << "\"\n"
                        << "fastcgi.server = (\"/mapserv\" => ((\"socket\" => \"" << socket.string()
                        << "\", \"check-local\" => \"disable\")))\n";
    server_ = Spawn({"lighttpd", "-D", "-f", conf.string()}, {});
    for (int attempt = 0; server_ > 0 && attempt < 100 && !port_; ++attempt) {
      try {
        HttpClient probe(port);
        port_ = port;
      } catch (...) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  ~FastCgiServer() {
    if (server_ > 0) {
      kill(server_, SIGINT);
      waitpid(server_, nullptr, 0);
    }
    if (group_ > 0) {
      kill(-group_, SIGKILL);  // mapserv waits for one more request on SIGTERM
      waitpid(group_, nullptr, 0);
    }
  }
  unsigned short Port() const { return port_; }

 private:
  pid_t server_ = -1;
  pid_t group_ = -1;
  unsigned short port_ = 0;
};

// Writes mapserv's copy of the sample map into `out` (wms.map) and its settings file; the
// settings file's path.
inline std::filesystem::path WritePeerMap(const std::filesystem::path& root, const std::filesystem::path& out) {
  std::string mapfile = PeerMapText(root);
  ReplaceAll(mapfile, "  IMAGETYPE \"png\"\n",
             "  IMAGETYPE \"png\"\n  WEB\n    METADATA\n      \"wms_enable_request\" \"*\"\n"
             "      \"wms_srs\" \"EPSG:4326\"\n      \"wms_title\" \"countries\"\n    END\n  END\n");
  std::ofstream(out / "wms.map") << mapfile;
  std::ofstream(out / "mapserver.conf") << "CONFIG\n  ENV\n    MS_MAP_PATTERN \".\"\n    MS_MAPFILE \""
                                         << (out / "wms.map").string() << "\"\n  END\nEND\n";
  return out / "mapserver.conf";
}

}  // namespace bench
