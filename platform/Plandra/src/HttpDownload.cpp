/*
 * Fetches a document over plain HTTP and can store it in a file. HttpGet splits the URL, then
 * connects, writes and reads in turn, one asynchronous operation at a time, and turns failures
 * into a result code with a text in why. DownloadFile4WebTileServer adds the writing to disk.
 */
#include "Plandra/HttpDownload.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <cstdlib>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <Qzbase/String.h>

#include "Plandra/TilingScheme.h"

namespace plandra::CacheUtils {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

HRESULT Fail(std::wstring* why, const std::string& text, HRESULT hr = E_FAIL) {
  // The text is optional; a caller that passes null still gets the code.
  if (why) *why = ole::FromUtf8(text);
  return hr;
}

bool SplitURL(const std::string& url, std::string* host, std::string* port, std::string* target) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  const size_t start = scheme.size();
  const size_t slash = url.find('/', start);
  std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  *target = slash == std::string::npos ? "/" : url.substr(slash);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  // The target goes into the request line as it stands, where a space or a line break would end it
  // early.
  for (char c : *target)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  const size_t colon = authority.rfind(':');
  *port = "80";
  if (colon != std::string::npos) {
    *port = authority.substr(colon + 1);
    authority.resize(colon);
    char* end = nullptr;
    const long value = std::strtol(port->c_str(), &end, 10);
    // Refuses an empty port, trailing characters and numbers outside 1 to 65535: "80x" stops at
    // the x and fails.
    if (port->empty() || *end || value < 1 || value > 65535) return false;
  }
  *host = authority;
  return !host->empty();
}

}  // namespace

HRESULT HttpGet(const std::string& url, const DownloadLimits& limits, std::string* body, std::wstring* why) {
  if (!body) return E_POINTER;
  std::string host, port, target;
  if (!SplitURL(url, &host, &port, &target)) return Fail(why, "not an http:// URL: " + url, E_INVALIDARG);
  try {
    // The stream's time-outs hold for asynchronous operations only: each step runs as one,
    // so a peer that never answers ends the request.
    boost::asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    // A limit of zero or less becomes one second.
    const auto timeout = std::chrono::seconds(std::max(1, limits.timeoutSeconds));
    beast::error_code failure;
    auto step = [&](const char* what) {
      io.run();
      // run leaves the context stopped once its work is done; without restart the next step's run
      // would return at once and its handler would not be called.
      io.restart();
      if (failure) throw std::runtime_error(std::string(what) + ": " + failure.message());
    };
    const auto endpoints = resolver.resolve(host, port);
    stream.expires_after(timeout);
    stream.async_connect(endpoints, [&](beast::error_code ec, const tcp::endpoint&) { failure = ec; });
    step("connect");
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, host);
    request.set(http::field::connection, "close");
    // The time-out is set afresh for each operation, so it bounds the single step and not the
    // whole request.
    stream.expires_after(timeout);
    http::async_write(stream, request, [&](beast::error_code ec, size_t) { failure = ec; });
    step("write");
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The parser itself enforces the size, so an oversized body ends the read with an error
    // instead of being collected in full first.
    parser.body_limit(static_cast<std::uint64_t>(limits.maxBytes));
    parser.header_limit(16 * 1024);
    stream.expires_after(timeout);
    http::async_read(stream, buffer, parser, [&](beast::error_code ec, size_t) { failure = ec; });
    step("read");
    const auto& response = parser.get();
    // Redirects are not followed: a 301 counts as a failure, like other answers that are not 200.
    if (response.result() != http::status::ok)
      return Fail(why, url + " answered " + std::to_string(response.result_int()));
    if (response.body().size() > limits.maxBytes) return Fail(why, url + " answered more than the size limit");
    *body = response.body();
    // The answer is complete by now, so an error while shutting down does not matter.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return S_OK;
  } catch (const std::exception& e) {
    return Fail(why, url + ": " + e.what());
  }
}

HRESULT DownloadFile4WebTileServer(const std::string& url, const std::wstring& path, std::wstring* why) {
  std::string body;
  HRESULT hr = HttpGet(url, DownloadLimits{}, &body, why);
  // The file is written after the whole body has arrived, so a failed download leaves an existing
  // file as it was.
  if (FAILED(hr)) return hr;
  return WriteFileAtomically(path, body, why);
}

}  // namespace plandra::CacheUtils
