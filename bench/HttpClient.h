// One kept-alive HTTP connection to a server on 127.0.0.1, for the benchmarks.
#pragma once

#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace bench {

class HttpClient {
 public:
  explicit HttpClient(unsigned short port) : socket_(io_) {
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::asio::connect(socket_, resolver.resolve("127.0.0.1", std::to_string(port)));
  }
  // The body of a 200 answer, empty otherwise; the status in `status` when given.
  std::string Get(const std::string& target, int* status = nullptr) {
    namespace http = boost::beast::http;
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(socket_, request);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    http::read(socket_, buffer, parser);
    const int code = parser.get().result_int();
    if (status) *status = code;
    return code == 200 ? parser.get().body() : std::string();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

}  // namespace bench
