#include "Mervel/ServiceURLInfo.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include <Qzbase/UrlComponent.h>

namespace Kesh {

namespace {

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// The value of the query's "token" (first one, any case), percent-decoded.
std::wstring QueryToken(const std::wstring& query) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find(L'&', start);
    if (end == std::wstring::npos) end = query.size();
    const std::wstring pair = query.substr(start, end - start);
    const size_t equals = pair.find(L'=');
    if (equals != std::wstring::npos && EqualNoCase(pair.substr(0, equals), L"token"))
      return QzDecodeUrlComponent(pair.substr(equals + 1));
    start = end + 1;
  }
  return std::wstring();
}

}  // namespace

const std::vector<std::wstring>& ServiceURLInfo::ServiceTypes() {
  static const std::vector<std::wstring> types = {L"MapServer", L"FeatureServer", L"SceneServer", L"ImageServer",
                                                    L"StreamServer", L"VectorTileServer"};
  return types;
}

ServiceURLInfo::ServiceURLInfo(const wchar_t* url, bool strict) {
  const std::wstring text = url ? url : L"";
  const size_t cut = text.find_first_of(L"?#");
  const std::wstring path = text.substr(0, cut);
  const size_t scheme = path.find(L"://");
  if (scheme == std::wstring::npos || scheme == 0 || scheme + 3 >= path.size() || path[scheme + 3] == L'/') return;
  if (cut != std::wstring::npos && text[cut] == L'?') {
    const size_t fragment = text.find(L'#', cut);
    token_ = QueryToken(text.substr(cut + 1, fragment == std::wstring::npos ? std::wstring::npos : fragment - cut - 1));
  }
  wholeURL_ = path;

  // Walk the path's elements after the host for the first service type.
  const size_t hostEnd = path.find(L'/', scheme + 3);
  size_t position = hostEnd;
  while (position != std::wstring::npos && position < path.size()) {
    const size_t start = position + 1;
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring element = path.substr(start, end - start);
    for (const std::wstring& type : ServiceTypes()) {
      if (!element.empty() && EqualNoCase(element, type)) {
        serviceType_ = element;
        serviceURL_ = path.substr(0, end);
        std::wstring rest = end < path.size() ? path.substr(end + 1) : std::wstring();
        while (!rest.empty() && rest.back() == L'/') rest.pop_back();
        layerPart_ = rest;
        std::wstring item;
        for (wchar_t c : rest + L"/") {
          if (c == L'/') {
            if (!item.empty()) layerPartElements_.push_back(item);
            item.clear();
          } else {
            item.push_back(c);
          }
        }
        return;
      }
    }
    position = end;
  }
  if (strict) {
    wholeURL_.clear();
    token_.clear();
    return;
  }
  serviceURL_ = path;
  while (serviceURL_.size() > scheme + 3 && serviceURL_.back() == L'/') serviceURL_.pop_back();
}

long ExtractLayerResourceIDFromURI(const wchar_t* uri) {
  std::wstring path = uri ? uri : L"";
  path = path.substr(0, path.find_first_of(L"?#"));
  while (!path.empty() && path.back() == L'/') path.pop_back();
  const size_t slash = path.find_last_of(L'/');
  const std::wstring last = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (last.empty() || last.size() > 10) return -1;
  long long value = 0;
  for (wchar_t c : last) {
    if (c < L'0' || c > L'9') return -1;
    value = value * 10 + (c - L'0');
  }
  return value > INT_MAX ? -1 : static_cast<long>(value);
}

}  // namespace Kesh
