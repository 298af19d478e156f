#include "Mervel/RESTConnectionURL.h"

#include <cwctype>

namespace Kesh {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Offset of the path after "scheme://host"; npos without a host.
size_t PathStart(const std::wstring& url) {
  const size_t scheme = url.find(L"://");
  if (scheme == std::wstring::npos || scheme == 0) return std::wstring::npos;
  const size_t path = url.find(L'/', scheme + 3);
  if (path == scheme + 3) return std::wstring::npos;
  return path == std::wstring::npos ? url.size() : path;
}

// Offset of the "services" element ("/services/" or a trailing "/services"); npos when none.
size_t ServicesElement(const std::wstring& lower, size_t from) {
  for (size_t at = lower.find(L"/services", from); at != std::wstring::npos; at = lower.find(L"/services", at + 1)) {
    const size_t end = at + 9;
    if (end == lower.size() || lower[end] == L'/' || lower[end] == L'?' || lower[end] == L'#') return at;
  }
  return std::wstring::npos;
}

}  // namespace

std::wstring SuggestRESTConnectionURL(const std::wstring& url) {
  const size_t path = PathStart(url);
  if (path == std::wstring::npos) return {};
  const std::wstring lower = Lower(url);
  if (lower.find(L"/rest/", path) != std::wstring::npos) return url;
  const size_t services = ServicesElement(lower, path);
  if (services == std::wstring::npos) return {};
  return url.substr(0, services) + L"/rest" + url.substr(services);
}

}  // namespace Kesh
