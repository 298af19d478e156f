#include "Mervel/PortalWebRequest.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <Qzbase/HostConfiguration.h>

#include "Mervel/PortalItem.h"

namespace PortalHelper {
namespace {

constexpr const wchar_t* kItemsPath = L"sharing/rest/content/items/";
// FetchPortalItemDataText relies on this being five characters long; the 5s there must change with
// it.
constexpr const wchar_t* kDataPath = L"/data";

HRESULT Refuse(HRESULT hr, const wchar_t* why, std::wstring* reason) {
  if (reason) *reason = why;
  return hr;
}

}  // namespace

// Empty when the host has no portal folder. Otherwise the result ends in a slash, so kItemsPath
// can be appended directly.
std::wstring GetActivePortalURL() {
  auto configuration = QzGetHostConfiguration();
  const Variant* portal =
      configuration ? HostConfiguration::FindProperty(configuration->environmentProperties, L"PortalItemsFolder") : nullptr;
  if (!portal || portal->vt != VT_BSTR || !SysStringLen(portal->bstrVal)) return std::wstring();
  std::wstring folder(portal->bstrVal, SysStringLen(portal->bstrVal));
  if (folder.back() != L'/') folder += L'/';
  return L"file://" + folder;
}

// The body is emptied first and filled only on success. The reason is optional and is written only
// on a refusal.
HRESULT FetchPortalItemDataText(const std::wstring& url, std::string* body, std::wstring* reason) {
  if (!body) return E_POINTER;
  body->clear();
  const std::wstring portal = GetActivePortalURL();
  if (portal.empty()) return Refuse(E_FAIL, L"The host has no portal.", reason);
  const std::wstring prefix = portal + kItemsPath;
  if (url.compare(0, prefix.size(), prefix) != 0)
    return Refuse(E_INVALIDARG, L"The URL names no item of the portal.", reason);
  const size_t idEnd = url.find(L'/', prefix.size());
  if (idEnd == std::wstring::npos) return Refuse(E_INVALIDARG, L"The URL names no item data.", reason);
  const std::wstring rest = url.substr(idEnd);
  // Only the end of the text or a query may follow: "/data" and "/data?f=json" pass, "/database"
  // and "/data/x" do not. The query itself is ignored.
  if (rest.compare(0, 5, kDataPath) != 0 || (rest.size() > 5 && rest[5] != L'?'))
    return Refuse(E_INVALIDARG, L"The URL names no item data.", reason);
  const std::wstring id = url.substr(prefix.size(), idEnd - prefix.size());
  if (!IsValidItemId(id)) return Refuse(E_INVALIDARG, L"The item id is malformed.", reason);

  PortalItem item;
  if (FAILED(item.InitPortalItem(id.c_str()))) {
    // The failure is told through the reason, so the error object that InitPortalItem left on the
    // thread is dropped.
    SetErrorInfo(0, nullptr);
    return Refuse(E_FAIL, L"The portal has no such item.", reason);
  }
  // InitPortalItem checked the item's folder (beside its style file) to lie inside the portal;
  // the data file must be a plain file of it.
  const std::filesystem::path file = item.StyleFile().parent_path() / "data.json";
  std::error_code ec;
  // symlink_status does not follow links, so a link to a regular file is refused too.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
  if (ec || status.type() != std::filesystem::file_type::regular)
    return Refuse(E_FAIL, L"The item has no data.", reason);
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxItemFileBytes) return Refuse(E_FAIL, L"The item data cannot be read.", reason);
  std::ifstream in(file, std::ios::binary);
  if (!in) return Refuse(E_FAIL, L"The item data cannot be read.", reason);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Refuse(E_FAIL, L"The item data cannot be read.", reason);
  *body = std::move(text);
  return S_OK;
}

}  // namespace PortalHelper
