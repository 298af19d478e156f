// The host's HTTP server on Boost.Beast: keep-alive connections, each read and written on
// one I/O thread (one event loop per thread), with limits on the size of a request's header
// and body (413) and on the time to read a request (408). A handler turns each request into
// its response on a pool of worker threads apart from the I/O threads, so that a slow
// request never holds up the other connections of its I/O thread.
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
#include <boost/asio/steady_timer.hpp>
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
  // that the server refuses itself (status and a short reason).
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using ErrorResponder = std::function<HttpResponse(unsigned status, const std::string& reason)>;

  // What is left of `limit` for the request the calling handler serves, counted from when
  // it was read (a request waits for a worker first); `limit` itself off the workers.
  static std::chrono::milliseconds RemainingWait(std::chrono::milliseconds limit);

  HttpServer(Handler handler, ErrorResponder errorResponse, HttpLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; port 0 takes a free one. False with a message on failure.
  bool Listen(const std::string& address, unsigned short port, std::string* error);
  unsigned short Port() const { return port_; }

  // Serves on `threads` I/O threads and `workers` worker threads (0: as many as I/O
  // threads) until Stop() or SIGINT/SIGTERM; returns when every connection is closed and
  // the threads have ended.
  void Run(int threads, int workers = 0);
  // Stops accepting and closes the connections; callable from any thread.
  void Stop();

 private:
  class Session;
  void Accept();
  // Out of descriptors (or memory): accepting waits a moment instead of spinning.
  void AcceptLater(const boost::system::error_code& ec);

  Handler handler_;
  ErrorResponder errorResponse_;
  HttpLimits limits_;
  // Declared before io_: the acceptor's pending accept holds a socket of one of them.
  std::mutex contextsLock_;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;  // the other I/O threads'
  size_t next_ = 0;                                                  // round robin, acceptor only
  std::unique_ptr<boost::asio::thread_pool> workers_;                // the handlers
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  bool acceptFailureLogged_ = false;  // acceptor only: said once a run
  boost::asio::signal_set signals_;
  unsigned short port_ = 0;
  std::atomic<bool> stopped_{false};
};
