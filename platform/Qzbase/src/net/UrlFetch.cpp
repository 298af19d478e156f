#include "Qzbase/UrlFetch.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "Qzbase/HostConfiguration.h"
#include "Qzbase/Variant.h"

namespace {

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme, host;
  long port = 0;  // the URL's port, else the scheme's default
};

// The URL's scheme, host (empty when it has none) and port; false when it is no URL.
bool SplitUrl(const std::string& url, UrlParts* parts) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return false;
  parts->scheme = scheme;
  curl_free(scheme);
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) parts->host = host;
  curl_free(host);
  char* port = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
    parts->port = std::strtol(port, nullptr, 10);
  curl_free(port);
  return true;
}

std::wstring Unbracketed(std::wstring host) {
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
  return host;
}

// Whether the entry "host", "host:port", "[v6]" or "[v6]:port" (a bare v6 address takes no
// port) names this host and port; an entry without a port allows the scheme's default only.
bool EntryAllows(const std::wstring& entry, const std::wstring& host, long port, long defaultPort) {
  std::wstring name = entry;
  long allowedPort = defaultPort;
  const size_t colon = entry.rfind(L':');
  const bool bracketed = !entry.empty() && entry.front() == L'[';
  if (colon != std::wstring::npos && (bracketed ? colon > 0 && entry[colon - 1] == L']' : entry.find(L':') == colon)) {
    const std::wstring digits = entry.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      return false;
    allowedPort = std::wcstol(digits.c_str(), nullptr, 10);
    name = entry.substr(0, colon);
  }
  return !host.empty() && Lower(Unbracketed(name)) == host && allowedPort == port;
}

bool Allowed(const std::string& url, const std::vector<std::wstring>& hosts, std::wstring* reason) {
  UrlParts parts;
  if (!SplitUrl(url, &parts)) {
    if (reason) *reason = L"The URL can not be read.";
    return false;
  }
  const std::wstring scheme = Lower(ole::FromUtf8(parts.scheme));
  if (scheme != L"http" && scheme != L"https") {
    if (reason) *reason = L"Only http and https URLs are fetched.";
    return false;
  }
  const std::wstring host = Unbracketed(Lower(ole::FromUtf8(parts.host)));
  const long defaultPort = scheme == L"https" ? 443 : 80;
  const long port = parts.port > 0 ? parts.port : defaultPort;
  for (const std::wstring& allowed : hosts)
    if (EntryAllows(allowed, host, port, defaultPort)) return true;
  if (reason)
    *reason = L"The host '" + host + L"' is not listed in AllowedFetchHosts" +
              (port == defaultPort ? std::wstring() : L" with the port " + std::to_wstring(port)) + L".";
  return false;
}

struct Sink {
  std::string* body;
  size_t cap;
  bool overflow = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink->body->size() + bytes > sink->cap) {
    sink->overflow = true;
    return 0;
  }
  sink->body->append(data, bytes);
  return bytes;
}

}  // namespace

std::vector<std::wstring> QzAllowedFetchHosts() {
  std::vector<std::wstring> hosts;
  std::shared_ptr<const HostConfiguration> configuration = QzGetHostConfiguration();
  if (!configuration) return hosts;
  const Variant* value = HostConfiguration::FindProperty(configuration->environmentProperties, L"AllowedFetchHosts");
  if (!value || value->vt != VT_BSTR || !value->bstrVal) return hosts;
  std::wstring item;
  for (const wchar_t* p = value->bstrVal;; ++p) {
    if (*p == 0 || *p == L',' || std::iswspace(*p)) {
      if (!item.empty()) hosts.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item.push_back(*p);
    }
  }
  return hosts;
}

bool QzUrlFetchAllowed(const std::wstring& url, const std::vector<std::wstring>& allowedHosts) {
  return Allowed(ole::ToUtf8(url), allowedHosts, nullptr);
}

HRESULT QzFetchUrl(const std::wstring& url, const QzUrlFetchOptions& options, std::string* body,
                   std::wstring* reason) {
  std::wstring ignored;
  if (!reason) reason = &ignored;
  reason->clear();
  if (!body) return E_POINTER;
  body->clear();
  GlobalInit();
  std::string current = ole::ToUtf8(url);
  for (int hop = 0; hop <= options.maxRedirects; ++hop) {
    if (!Allowed(current, options.allowedHosts, reason)) return E_ACCESSDENIED;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
      *reason = L"The transfer can not be started.";
      return E_FAIL;
    }
    body->clear();
    Sink sink{body, options.maxBytes};
    char error[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    bool set = curl_easy_setopt(h, CURLOPT_URL, current.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeoutSeconds) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.timeoutSeconds) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes)) ==
                   CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Write) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    const std::string referer = ole::ToUtf8(options.referer);
    if (set && !referer.empty() &&
        std::none_of(referer.begin(), referer.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      set = curl_easy_setopt(h, CURLOPT_REFERER, referer.c_str()) == CURLE_OK;
    if (!set) {
      *reason = L"The transfer can not be set up.";
      return E_FAIL;
    }
    const CURLcode code = curl_easy_perform(h);
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
      body->clear();
      *reason = L"The document is larger than " + std::to_wstring(options.maxBytes) + L" bytes.";
      return E_FAIL;
    }
    if (code != CURLE_OK) {
      body->clear();
      *reason = ole::FromUtf8(error[0] ? error : curl_easy_strerror(code));
      return E_FAIL;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) {
      char* location = nullptr;
      if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
        body->clear();
        *reason = L"A redirect without a location.";
        return E_FAIL;
      }
      current = location;
      continue;
    }
    if (status < 200 || status >= 300) {
      body->clear();
      *reason = L"The server answered with status " + std::to_wstring(status) + L".";
      return E_FAIL;
    }
    return S_OK;
  }
  body->clear();
  *reason = L"Too many redirects.";
  return E_FAIL;
}
