/*
 * Serves portal items from a folder on disk that the host configuration names. InitPortalItem must
 * succeed first: it checks the id, finds the item's folder and stores both, and the other methods
 * work from that stored folder. The JSON getters end in ReadJSONFile, which limits the size and
 * parses the text. Paths built from an id or a resource name go through InsideFolder before the
 * item is accepted or the resource is read.
 */
#include "Mervel/PortalItem.h"

#include <fstream>
#include <iterator>

#include <Krgapi/KRGError.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

namespace PortalHelper {
namespace {

// A regular file inside `folder` (both resolved, so links leading out do not count).
bool InsideFolder(const std::filesystem::path& folder, const std::filesystem::path& file) {
  // canonical fails for a path that does not exist, so a file that is not there gives false as
  // well.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const std::filesystem::path resolved = std::filesystem::canonical(file, ec);
  if (ec || !std::filesystem::is_regular_file(resolved, ec)) return false;
  // The paths are compared component by component, so /items2/a does not count as inside /items,
  // which a comparison of text prefixes would allow. The last test also refuses a file that is
  // itself a link, even when its target lies inside the folder.
  const auto mismatch = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  return mismatch.first == base.end() && std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::symlink;
}

HRESULT ReadJSONFile(const std::filesystem::path& file, IJSONObject** json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  std::error_code ec;
  // The size is checked before reading, so an oversized file is never loaded into memory.
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxItemFileBytes) return KRG::ReportError(E_FAIL, L"The portal item file cannot be read.");
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return KRG::ReportError(E_FAIL, L"The portal item file cannot be read.");
  ComPtr<IJSONObject> object;
  HRESULT hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, object.OutVoid());
  if (FAILED(hr)) return hr;
  if (FAILED(object->FromJSONString(BString(String::FromUtf8(text))))) {
    // Clears the error object the parser may have left on the thread, so that the message reported
    // next is the one callers see.
    SetErrorInfo(0, nullptr);
    return KRG::ReportError(E_FAIL, L"The portal item file is not a JSON object.");
  }
  *json = object.Detach();
  return S_OK;
}

// The relative resource name of an address ".../items/<id>/resources/<name>" of item `id`.
HRESULT ResourceOfURL(const std::wstring& url, const std::wstring& id, std::wstring* name) {
  // The caller has already tested the text with IsResourceURL, so "://" is present and scheme + 3
  // is where the host starts.
  const size_t scheme = url.find(L"://");
  const size_t path = url.find(L'/', scheme + 3);
  if (path == std::wstring::npos || url.find_first_of(L"?#%\\", path) != std::wstring::npos)
    return KRG::ReportError(E_INVALIDARG, L"The resource address is malformed.");
  const std::wstring marker = L"/items/" + id + L"/resources/";
  const size_t at = url.find(marker, path);
  if (at == std::wstring::npos || url.find(marker, at + 1) != std::wstring::npos)
    return KRG::ReportError(E_INVALIDARG, L"The resource address names no resource of this item.");
  *name = url.substr(at + marker.size());
  return S_OK;
}

}  // namespace

bool IsResourceURL(const std::wstring& text) {
  const String value(text.substr(0, 8).c_str());
  return String(text.substr(0, 7).c_str()).EqualsNoCase(L"http://") || value.EqualsNoCase(L"https://");
}

// Without dots, slashes or backslashes an id stays a single folder name when it is appended to the
// portal's root.
bool IsValidItemId(const std::wstring& id) {
  if (id.empty() || id.size() > kMaxItemIdLength) return false;
  for (wchar_t c : id)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'))
      return false;
  return true;
}

HRESULT PortalItem::InitPortalItem(const wchar_t* id) {
  const std::wstring text = id ? id : L"";
  if (!IsValidItemId(text)) return KRG::ReportError(E_INVALIDARG, L"The item id is malformed.");
  auto configuration = QzGetHostConfiguration();
  const Variant* portal =
      configuration ? HostConfiguration::FindProperty(configuration->environmentProperties, L"PortalItemsFolder") : nullptr;
  if (!portal || portal->vt != VT_BSTR || !SysStringLen(portal->bstrVal))
    return KRG::ReportError(E_FAIL, L"The host has no portal.");
  const std::filesystem::path root(std::wstring(portal->bstrVal, SysStringLen(portal->bstrVal)));
  const std::filesystem::path folder = root / text;
  // A folder counts as an item only if it holds an item.json.
  if (!InsideFolder(root, folder / "item.json")) return KRG::ReportError(E_FAIL, L"The portal has no such item.");
  // The members are set only after the checks pass, so a failed call leaves an earlier item in
  // place.
  id_ = text;
  folder_ = folder;
  return S_OK;
}

HRESULT PortalItem::GetItemJSON(IJSONObject** json) const {
  if (folder_.empty()) return E_UNEXPECTED;
  return ReadJSONFile(folder_ / "item.json", json);
}

// The caller owns the returned string and frees it with SysFreeString.
HRESULT PortalItem::GetItemURL(BSTR* url) const {
  if (!url) return E_POINTER;
  if (folder_.empty()) return E_UNEXPECTED;
  *url = SysAllocString((L"file://" + folder_.wstring()).c_str());
  return *url ? S_OK : E_OUTOFMEMORY;
}

HRESULT PortalItem::GetResource(const wchar_t* name, IJSONObject** json) const {
  if (!json) return E_POINTER;
  if (folder_.empty()) return E_UNEXPECTED;
  std::wstring text = name ? name : L"";
  // Input and output of ResourceOfURL are the same string here. That works because it assigns the
  // output last, from a temporary that substr has already built.
  if (IsResourceURL(text)) {
    // The address is only mapped onto the item's folder: nothing is fetched.
    HRESULT hr = ResourceOfURL(text, id_, &text);
    if (FAILED(hr)) return hr;
  }
  const std::filesystem::path relative(text);
  if (relative.empty() || relative.is_absolute()) return E_INVALIDARG;
  // Refuses dot parts in the name itself; InsideFolder below then deals with links, which the text
  // of the name does not reveal.
  for (const auto& part : relative)
    if (part == ".." || part == ".") return E_INVALIDARG;
  const std::filesystem::path file = folder_ / "resources" / relative;
  if (!InsideFolder(folder_ / "resources", file)) return KRG::ReportError(E_FAIL, L"The item has no such resource.");
  return ReadJSONFile(file, json);
}

// Gives an empty path before InitPortalItem. Whether the style file exists is not checked.
std::filesystem::path PortalItem::StyleFile() const { return folder_.empty() ? folder_ : folder_ / "style.json"; }

}  // namespace PortalHelper
