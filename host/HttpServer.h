// The host's HTTP server on Boost.Beast: keep-alive connections, each served on one I/O
// thread (one event loop per thread, so a request runs where it was read), with limits on the size of a request's header and body (413) and on the time
// to read a request (408). A handler turns each request into its response.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct HttpLimits {
  size_t maxHeaderBytes = 16 * 1024;
  size_t maxBodyBytes = 10 * 1024 * 1024;
  std::chrono::milliseconds requestTimeout{30000};
};

class HttpServer {
 public:
  // The handler may run on several threads at once. `errorResponse` answers the requests
  // that the server refuses itself (status and a short reason). On an I/O thread
  // (OnIoThread()) a handler that would have to wait throws WouldBlock before doing
  // anything lasting; it is then called again on a thread that may wait, so the other
  // connections of that I/O thread go on.
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using ErrorResponder = std::function<HttpResponse(unsigned status, const std::string& reason)>;

  struct WouldBlock {};
  static bool OnIoThread();

  HttpServer(Handler handler, ErrorResponder errorResponse, HttpLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; port 0 takes a free one. False with a message on failure.
  bool Listen(const std::string& address, unsigned short port, std::string* error);
  unsigned short Port() const { return port_; }

  // Serves on `threads` threads until Stop() or SIGINT/SIGTERM; returns when every
  // connection is closed and the threads have ended.
  void Run(int threads);
  // Stops accepting and closes the connections; callable from any thread.
  void Stop();

 private:
  class Session;
  void Accept();

  Handler handler_;
  ErrorResponder errorResponse_;
  HttpLimits limits_;
  // Declared before io_: the acceptor's pending accept holds a socket of one of them.
  std::mutex contextsLock_;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;  // the other I/O threads'
  size_t next_ = 0;                                                  // round robin, acceptor only
  std::unique_ptr<boost::asio::thread_pool> waiting_;                // requests that wait
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set signals_;
  unsigned short port_ = 0;
  std::atomic<bool> stopped_{false};
};
