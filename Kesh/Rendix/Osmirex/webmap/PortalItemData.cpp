#include "webmap/PortalItemData.h"

#include <Mervel/PortalWebRequest.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

// Cache key: plain ids are ASCII, so folding their letters compares them ignoring case.
std::wstring CacheKey(const std::wstring& itemId) {
  std::wstring key = itemId;
  for (wchar_t& c : key)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return key;
}

}  // namespace

bool IsPlainPortalItemId(const std::wstring& itemId) {
  if (itemId.empty() || itemId.size() > kMaxPortalItemIdLength) return false;
  for (wchar_t c : itemId)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) return false;
  return true;
}

std::wstring BuildPortalItemURL(const wchar_t* itemId, const wchar_t* suffix) {
  std::wstring url = PortalHelper::GetActivePortalURL() + L"sharing/rest/content/items/" + (itemId ? itemId : L"");
  if (suffix) url += suffix;
  return url;
}

Kesh::JSONWrapper::JSONObj FetchPortalItemData(JSONWebConverter& converter, const wchar_t* itemId) {
  const std::wstring id = itemId ? itemId : L"";
  const std::wstring url = BuildPortalItemURL(id.c_str(), L"/data?");
  // The id goes into a URL: anything but a plain id is refused before a request is made, and
  // reported like a download that gives nothing (callers add their own message for the id).
  if (!IsPlainPortalItemId(id)) {
    converter.AddConverterMessage((L"Failed to find portal item at " + url + L".").c_str(), kConverterWarning);
    return Kesh::JSONWrapper::JSONObj();
  }
  auto& cache = converter.PortalItemCache();
  const std::wstring key = CacheKey(id);
  if (auto found = cache.find(key); found != cache.end()) return found->second;

  std::string body;
  ComPtr<IJSONObject> data;
  if (SUCCEEDED(PortalHelper::FetchPortalItemDataText(url, &body, nullptr))) {
    data = CreateJSONObject();
    // Only data that reads as a JSON object is kept; a failed read is a missing item.
    if (data && FAILED(data->FromJSONString(BString(String::FromUtf8(body))))) {
      SetErrorInfo(0, nullptr);
      data = nullptr;
    }
  }
  if (!data) {
    converter.AddConverterMessage((L"Failed to find portal item at " + url + L".").c_str(), kConverterWarning);
    return Kesh::JSONWrapper::JSONObj();
  }
  Kesh::JSONWrapper::JSONObj result(data.get());
  cache[key] = result;
  return result;
}

}  // namespace ovra
