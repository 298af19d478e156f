#include "webmap/MobileFileURL.h"

#include <algorithm>
#include <vector>

#include <Mervel/GISProjectUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <ole/url.h>

#include "webmap/JSONWebConverter.h"

namespace ovra {

namespace {

constexpr DWORD kFileURLCapacity = 2048;

}  // namespace

std::optional<std::wstring> MobileRelativePathOption(JSONWebConverter& converter) {
  IPropertySet* settings = converter.Settings();
  Variant value;
  if (!settings || FAILED(settings->GetProperty(BString(L"RelativePath"), &value)) || value.vt != VT_BSTR)
    return std::nullopt;
  return std::wstring(value.bstrVal ? value.bstrVal : L"");
}

bool ConvertToMobileFileURL(JSONWebConverter& converter, const std::wstring& path, std::wstring& converted) {
  converted = path;
  if (const auto base = MobileRelativePathOption(converter)) {
    // A path on another root, or a relative one, cannot be made relative: it stays as given.
    const std::wstring relative = GISProjectUtil::GetRelativePath(base->c_str(), path.c_str());
    if (!relative.empty() && relative != path) {
      // A file URL names an absolute path; a path made relative stays a relative reference, with '/'.
      converted = relative;
      std::replace(converted.begin(), converted.end(), L'\\', L'/');
      return true;
    }
  }
  std::vector<wchar_t> url(kFileURLCapacity, L'\0');
  DWORD size = kFileURLCapacity;
  if (FAILED(UrlCreateFromPathW(converted.c_str(), url.data(), &size, 0))) return false;
  url.back() = L'\0';
  if (FAILED(UrlUnescapeW(url.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE))) return false;
  converted = url.data();
  return true;
}

}  // namespace ovra
