/*
 * Listens on one TCP address and carries each accepted connection through a cycle of reading a
 * request, running the handler and writing the answer. Listen() has to succeed before Run(), which
 * builds the worker pool and the extra event loops, starts accepting and blocks until the loops
 * stop. A session reads and writes on its own loop; the worker that runs the handler posts the
 * answer back to that loop, so a session's members need no lock. Stop() may come from another
 * thread, hence the atomic flag and the lock around the list of loops.
 */
#include "HttpServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// One connection: reads a request, answers it, and goes on while the client keeps the
// connection alive.
class HttpServer::Session : public std::enable_shared_from_this<HttpServer::Session> {
 public:
  // The timer takes its executor from the stream, so stream_ must stay declared before timer_.
  Session(tcp::socket socket, HttpServer* server)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), server_(server) {}

  void Start() {
    // The accept callback runs on the acceptor's loop; the dispatch moves the first read to the
    // connection's own loop. It needs a shared_ptr to exist already, so it cannot move into the
    // constructor.
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
  }

 private:
  void Read() {
    // A parser serves one message, so each request gets a new one. The buffer is kept, as it may
    // already hold the first bytes of the next request.
    parser_.emplace();
    // The limit is a 32-bit number, so a larger setting is capped instead of wrapping round to a
    // small one.
    parser_->header_limit(static_cast<std::uint32_t>(std::min<size_t>(server_->limits_.maxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(server_->limits_.maxBodyBytes);
    // The read's own timer: the stream's expiry would close the socket before the 408.
    stream_.expires_never();
    timedOut_ = false;
    reading_ = true;
    timer_.expires_after(server_->limits_.requestTimeout);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // A timer that expired as the read ended must not cancel what follows it.
      if (ec || !self->reading_) return;
      // Set before the cancel, which ends the read with operation_aborted; OnRead tells a timeout
      // from other aborts by this flag.
      self->timedOut_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    // Cancelling cannot recall a timer callback that is already queued; the cleared flag makes
    // that callback do nothing.
    reading_ = false;
    timer_.cancel();
    // This test has to come before the one for operation_aborted below, which would close the
    // connection without a 408.
    if (ec && timedOut_) {
      // An idle keep-alive connection just closes; a request that is slow to arrive is told.
      if (buffer_.size() == 0 && !parser_->got_some()) return Close();
      return Refuse(408, "the request took too long to arrive");
    }
    if (ec == http::error::end_of_stream || ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
      return Close();
    if (ec == http::error::body_limit) return Refuse(413, "the request body is too large");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return Refuse(413, "the request line or header is too large");
    if (ec) return Refuse(400, "the request is not well-formed HTTP");

    // The worker reads request_ in place. That holds because no new read starts until the answer
    // has been written.
    request_ = parser_->release();
    // The handler runs on a worker; its answer is written back on this connection's thread.
    asio::post(*server_->workers_, [self = shared_from_this(), read = std::chrono::steady_clock::now()] {
      HttpResponse answer;
      // The time was taken when the job was posted, so the wait in the pool's queue counts too.
      requestRead = read;
      try {
        answer = self->server_->handler_(self->request_);
      } catch (const std::exception&) {
        answer = self->server_->errorResponse_(500, "the request failed");
      }
      // Pool threads are reused, so the time must not outlast its request.
      requestRead.reset();
      asio::post(self->stream_.get_executor(),
                 [self, answer = std::move(answer)]() mutable { self->Answer(std::move(answer)); });
    });
  }

  void Answer(HttpResponse response) {
    // The version goes first because keep_alive() writes the Connection header according to it:
    // HTTP/1.1 keeps a connection by default, HTTP/1.0 closes it.
    response.version(request_.version());
    response.keep_alive(request_.keep_alive() && !server_->stopped_);
    response.prepare_payload();
    request_ = {};
    Write(std::move(response));
  }

  // The rest of a refused request may still be unread, so the connection cannot carry another one
  // and closes after the answer.
  void Refuse(unsigned status, const char* reason) {
    HttpResponse response = server_->errorResponse_(status, reason);
    response.keep_alive(false);
    response.prepare_payload();
    Write(std::move(response));
  }

  void Write(HttpResponse response) {
    // The asynchronous write refers to the message until it completes, so the message lives in the
    // session and not on the stack.
    response_ = std::move(response);
    stream_.expires_after(server_->limits_.requestTimeout);
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, size_t) {
      // Read before the response is cleared in the next statement.
      const bool again = !ec && self->response_.keep_alive();
      self->response_ = {};
      if (again) return self->Read();
      self->Close();
    });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  bool timedOut_ = false, reading_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  HttpResponse response_;
  HttpServer* server_;
  // One per thread, and set only while that thread runs a handler.
  static thread_local std::optional<std::chrono::steady_clock::time_point> requestRead;
  friend class HttpServer;
};

thread_local std::optional<std::chrono::steady_clock::time_point> HttpServer::Session::requestRead;

// With a limit of 5000 ms, a request read 1200 ms ago has 3800 ms left; one read 6000 ms ago has
// 0, never a negative wait.
std::chrono::milliseconds HttpServer::RemainingWait(std::chrono::milliseconds limit) {
  if (!Session::requestRead) return limit;
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *Session::requestRead);
  return std::max(limit - waited, std::chrono::milliseconds(0));
}

HttpServer::HttpServer(Handler handler, ErrorResponder errorResponse, HttpLimits limits)
    : handler_(std::move(handler)),
      errorResponse_(std::move(errorResponse)),
      limits_(limits),
      io_(1),
      acceptor_(io_),
      acceptPause_(io_),
      signals_(io_, SIGINT, SIGTERM) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Listen(const std::string& address, unsigned short port, std::string* error) {
  beast::error_code ec;
  const asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) {
    *error = "cannot read the address " + address + ": " + ec.message();
    return false;
  }
  const tcp::endpoint endpoint(ip, port);
  if (acceptor_.open(endpoint.protocol(), ec), ec) {
    *error = "cannot open a socket: " + ec.message();
    return false;
  }
  // Address reuse has to be set between open and bind to have an effect. A failure here is not
  // reported, as bind overwrites the code.
  acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (acceptor_.bind(endpoint, ec), ec) {
    *error = "cannot bind " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  if (acceptor_.listen(asio::socket_base::max_listen_connections, ec), ec) {
    *error = "cannot listen: " + ec.message();
    return false;
  }
  // Read back from the socket, so that a requested port 0 gives the number the system chose.
  port_ = acceptor_.local_endpoint(ec).port();
  return !ec;
}

void HttpServer::Accept() {
  // Each connection stays on one event loop, dealt out in turn.
  asio::io_context* loop = &io_;
  {
    std::lock_guard guard(contextsLock_);
    // With four threads contexts_ holds three loops and k runs 0, 1, 2, 3, where 0 stands for io_
    // itself.
    const size_t k = next_++ % (contexts_.size() + 1);
    if (k) loop = contexts_[k - 1].get();
  }
  acceptor_.async_accept(*loop, [this](beast::error_code ec, tcp::socket socket) {
    if (stopped_ || !acceptor_.is_open()) return;
    if (ec == asio::error::no_descriptors || ec == asio::error::no_memory || ec == asio::error::no_buffer_space ||
        ec.value() == ENFILE)
      return AcceptLater(ec);
    // Other errors, such as a client that left before it was accepted, cost only that connection;
    // accepting goes on.
    if (!ec) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // answers go out whole, at once
      std::make_shared<Session>(std::move(socket), this)->Start();
    }
    Accept();
  });
}

void HttpServer::AcceptLater(const boost::system::error_code& ec) {
  // The pending connection stays in the backlog until a descriptor frees up; said once a run.
  if (!acceptFailureLogged_) {
    std::fprintf(stderr, "warning: cannot accept connections (%s); trying again every 100 ms\n", ec.message().c_str());
    acceptFailureLogged_ = true;
  }
  acceptPause_.expires_after(std::chrono::milliseconds(100));
  acceptPause_.async_wait([this](beast::error_code wait) {
    if (!wait && !stopped_) Accept();
  });
}

void HttpServer::Run(int threads, int workers) {
  signals_.async_wait([this](beast::error_code ec, int) {
    if (!ec) Stop();
  });
  // A loop without work returns from run() at once. These guards keep the extra loops running
  // before their first connection and between connections.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  {
    std::lock_guard guard(contextsLock_);
    // With workers 0 and threads 4 the pool has four threads; it never has fewer than one.
    workers_ = std::make_unique<asio::thread_pool>(std::max(workers > 0 ? workers : threads, 1));
    for (int i = 1; i < threads; ++i) {
      contexts_.push_back(std::make_unique<asio::io_context>(1));
      work.push_back(asio::make_work_guard(*contexts_.back()));
    }
    // A Stop() made before this point found no extra loops to stop, so they are stopped here and
    // run() returns at once.
    if (stopped_) {
      for (auto& context : contexts_) context->stop();
      io_.stop();
    }
  }
  Accept();
  std::vector<std::thread> pool;
  for (auto& context : contexts_) pool.emplace_back([c = context.get()] { c->run(); });
  io_.run();
  for (std::thread& t : pool) t.join();
  // Requests being served finish; queued ones are dropped.
  workers_->stop();
  workers_->join();
}

void HttpServer::Stop() {
  // Only the first call goes on; a signal and a caller may both ask.
  if (stopped_.exchange(true)) return;
  asio::post(acceptor_.get_executor(), [this] {
    beast::error_code ec;
    acceptor_.close(ec);
    acceptPause_.cancel();
    signals_.cancel(ec);
  });
  // Connections end once their current request is answered; idle ones are closed.
  std::lock_guard guard(contextsLock_);
  io_.stop();
  for (auto& context : contexts_) context->stop();
}
