#include "Plandra/HttpDownload.h"

#include <chrono>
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
  for (char c : *target)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  const size_t colon = authority.rfind(':');
  *port = "80";
  if (colon != std::string::npos) {
    *port = authority.substr(colon + 1);
    authority.resize(colon);
    char* end = nullptr;
    const long value = std::strtol(port->c_str(), &end, 10);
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
    boost::asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    const auto timeout = std::chrono::seconds(limits.timeoutSeconds);
    stream.expires_after(timeout);
    stream.connect(resolver.resolve(host, port));
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, host);
    request.set(http::field::connection, "close");
    stream.expires_after(timeout);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(limits.maxBytes);
    parser.header_limit(16 * 1024);
    stream.expires_after(timeout);
    http::read(stream, buffer, parser);
    const auto& response = parser.get();
    if (response.result() != http::status::ok)
      return Fail(why, url + " answered " + std::to_string(response.result_int()));
    *body = response.body();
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
  if (FAILED(hr)) return hr;
  return WriteFileAtomically(path, body, why);
}

}  // namespace plandra::CacheUtils
