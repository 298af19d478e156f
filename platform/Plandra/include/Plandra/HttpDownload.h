// A plain HTTP GET of a small file, for caches served by a web tile server: "http://" URLs
// only, time-outs on connect and read, a cap on the body, no redirects; any answer but 200
// is a failure.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace plandra::CacheUtils {

struct DownloadLimits {
  size_t maxBytes = 4u << 20;
  int timeoutSeconds = 10;
};

// S_OK with the body; E_INVALIDARG for a URL that is not http://host[:port]/path; E_FAIL
// with `why` for a failed connection, a time-out, a body over the cap or a status not 200.
HRESULT HttpGet(const std::string& url, const DownloadLimits& limits, std::string* body, std::wstring* why);
// HttpGet into `path` (written beside and renamed into place).
HRESULT DownloadFile4WebTileServer(const std::string& url, const std::wstring& path, std::wstring* why);

}  // namespace plandra::CacheUtils
