// Fetching a document over http or https for a server object (on libcurl). Only hosts the
// host configuration lists are reached: the environment property "AllowedFetchHosts" holds
// them, separated by commas or blanks, and is empty by default, so nothing is fetched until
// an administrator lists a host. An entry "host:port" ("[v6 address]:port") allows that port
// on either scheme; an entry without a port allows the scheme's default port only (80, 443). Redirects are followed by hand, each to an http or https
// URL of a listed host; the body is capped and the whole transfer has a timeout.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <ole/oleauto.h>

struct QzUrlFetchOptions {
  std::vector<std::wstring> allowedHosts;  // host names or addresses, with ":port" or without (default port)
  long timeoutSeconds = 20;
  size_t maxBytes = 16 * 1024 * 1024;
  int maxRedirects = 5;
  std::wstring referer;  // sent as the Referer header when set (a text with control characters is not sent)
};

// The allowed hosts of the installed host configuration (none without one).
std::vector<std::wstring> QzAllowedFetchHosts();

// Whether `url` is an http or https URL whose host and port the list holds.
bool QzUrlFetchAllowed(const std::wstring& url, const std::vector<std::wstring>& allowedHosts);

// S_OK with the body of a 2xx answer. E_ACCESSDENIED for a URL (or a redirect target) that is
// not http(s) or not on a listed host; E_FAIL for a transfer failure, an answer other than
// 2xx, a body past the cap or a timeout. `reason` says why (may be null).
HRESULT QzFetchUrl(const std::wstring& url, const QzUrlFetchOptions& options, std::string* body,
                   std::wstring* reason);
