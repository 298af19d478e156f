// The message connection's tile request against a one-connection server on loopback that
// answers a canned reply (or none).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <Plandra/MessageConnection.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace {

// Listens on a free loopback port; Serve answers one connection with `reply` (nothing
// at all when `reply` is empty: the client is left waiting until it gives up).
class OneShotServer {
 public:
  // The port stays 0 in the zeroed address, so bind lets the kernel pick a free one, and
  // getsockname writes the choice back into the same struct. If a step fails, port_ stays 0, which
  // the test checks before it serves anything.
  OneShotServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  // The thread accepts on fd_, so it has to finish before the listener is closed. With an empty
  // reply the join lasts until the client has hung up.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  // The thread owns its copy of the reply but borrows this object, which the join in the
  // destructor keeps valid. Call it once per server, since assigning over a joinable std::thread
  // ends the process.
  void Serve(std::string reply) {
    thread_ = std::thread([this, reply = std::move(reply)] {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      std::string request;
      // The blank line that ends the request header may be split between two reads, so the search
      // runs over all the text so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      if (!reply.empty()) {
        (void)!write(client, reply.data(), reply.size());
      } else {
        // Holds the connection open until the client closes it.
        while (read(client, buffer, sizeof buffer) > 0) {
        }
      }
      close(client);
    });
  }
  unsigned short Port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
};

// The upper bound is inclusive: five bytes give upper 4 and length 5. Any other kind of variant
// yields a text that equals no expected tile, so the comparison fails with a readable value.
std::string Bytes(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) return "<not bytes>";
  void* data = nullptr;
  LONG upper = -1;
  SafeArrayGetUBound(value.parray, 1, &upper);
  SafeArrayAccessData(value.parray, &data);
  std::string out(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
  SafeArrayUnaccessData(value.parray);
  return out;
}

// With a cap of 16 bytes and a limit of one second, the 5-byte tile passes and the 64-byte body
// does not. The truncated reply promises 9 bytes and delivers 4 before the server closes. The last
// case has to end by the time limit, as the server stays silent.
TEST(MessageConnection, AnswersOnlyA200WithinTheCapAndTheTimeOut) {
  const struct {
    const char* name;
    std::string reply;
    HRESULT expected;
  } cases[] = {
      {"ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\ntile!", S_OK},
      {"notFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nConnection: close\r\n\r\ntile!", E_FAIL},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n", E_FAIL},
      {"overTheCap", "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'x'), E_FAIL},
      {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntile", E_FAIL},
      {"notHttp", "hello\r\n\r\n", E_FAIL},
      {"neverAnswers", "", E_FAIL},
  };
  plandra::CacheUtils::DownloadLimits limits;
  limits.maxBytes = 16;
  limits.timeoutSeconds = 1;
  ComPtr<IMessageConnection> connection;
  ASSERT_EQ(S_OK, plandra::CreateHttpMessageConnection(limits, connection.GetAddressOf()));
  for (const auto& c : cases) {
    // A server answers one connection, so every case gets its own. Leaving the iteration, also
    // through continue, joins its thread.
    OneShotServer server;
    ASSERT_NE(0, server.Port());
    server.Serve(c.reply);
    ComPtr<IUnknown> response;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/tile/1/0/1";
    EXPECT_EQ(c.expected, connection->SendRequest(BString(ole::FromUtf8(url)), response.GetAddressOf())) << c.name;
    // A refused reply must leave the out pointer null as well as return a failure code.
    EXPECT_EQ(c.expected == S_OK, static_cast<bool>(response)) << c.name;
    if (!response) continue;
    ComPtr<IResponseBytes> bytes = response.As<IResponseBytes>();
    ASSERT_TRUE(bytes) << c.name;
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(S_OK, bytes->ExportToVariant(&value));
    EXPECT_EQ("tile!", Bytes(value)) << c.name;
    VariantClear(&value);
  }
}

// E_INVALIDARG marks a URL refused for its form: empty, another scheme, user information or no
// host. The last address is well formed but nothing is expected to listen on port 1, so it fails
// with E_FAIL instead.
TEST(MessageConnection, RefusesWhatIsNoHttpRequest) {
  ComPtr<IMessageConnection> connection;
  ASSERT_EQ(S_OK, QzCreateInstance(plandra::CLSID_HttpMessageConnection, nullptr, CLSCTX_ALL, IID_IMessageConnection,
                                   connection.OutVoid()));
  const struct {
    const wchar_t* url;
    HRESULT expected;
  } cases[] = {{L"", E_INVALIDARG},
               {L"ftp://127.0.0.1/tile/0/0/0", E_INVALIDARG},
               {L"http://user@127.0.0.1/tile", E_INVALIDARG},
               {L"/rest/services/a/MapServer/tile/0/0/0", E_INVALIDARG},
               {L"http://127.0.0.1:1/tile/0/0/0", E_FAIL}};
  for (const auto& c : cases) {
    ComPtr<IUnknown> response;
    EXPECT_EQ(c.expected, connection->SendRequest(BString(c.url), response.GetAddressOf())) << ole::ToUtf8(c.url);
    EXPECT_FALSE(response);
  }
  EXPECT_EQ(E_POINTER, connection->SendRequest(BString(L"http://127.0.0.1:1/"), nullptr));
}

}  // namespace
