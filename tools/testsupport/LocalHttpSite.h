#pragma once
// A python3 http.server on 127.0.0.1 serving a folder, for tests that fetch over HTTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace ovra::test {

// Whether something accepts connections on the loopback port.
inline bool Connects(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// A loopback port nobody listens on right now.
inline int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

class LocalHttpSite {
 public:
  LocalHttpSite() = default;
  LocalHttpSite(const LocalHttpSite&) = delete;
  LocalHttpSite& operator=(const LocalHttpSite&) = delete;
  ~LocalHttpSite() { Stop(); }

  // Serves `folder` on a free port, the request log going to `log`; the port once it
  // accepts connections, 0 when it did not start.
  int Start(const std::filesystem::path& folder, const std::filesystem::path& log) {
    Stop();
    const int port = FreePort();
    const std::string script = "cd '" + folder.string() + "' && exec /usr/bin/python3 -m http.server " +
                               std::to_string(port) + " --bind 127.0.0.1 2>'" + log.string() + "' >/dev/null";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
      return 0;
    }
    for (int i = 0; i < 200 && !Connects(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return Connects(port) ? port : 0;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace ovra::test
