// Items of the folder portal: a folder (the host configuration's "portal", published to
// services as the environment property "PortalItemsFolder") holding one folder per item:
//   <portal>/<item id>/item.json     the item JSON ("type", "typeKeywords", "modified", ...)
//   <portal>/<item id>/style.json    a style item's style file (the style gallery's format)
//   <portal>/<item id>/resources/... the item's resources (JSON files)
// Item ids are letters, digits, "_" and "-" (at most kMaxItemIdLength); nothing outside the
// item's folder is read, links included.
#pragma once

#include <filesystem>
#include <string>

#include <Qzbase/IJSONObject.h>
#include <ole/oleauto.h>

namespace PortalHelper {

inline constexpr size_t kMaxItemIdLength = 64;
inline constexpr uintmax_t kMaxItemFileBytes = 16 * 1024 * 1024;

// Whether `id` is a well-formed item id.
bool IsValidItemId(const std::wstring& id);
// Whether `text` is a resource address: it begins with "http://" or "https://" (any case).
bool IsResourceURL(const std::wstring& text);

class PortalItem {
 public:
  // E_INVALIDARG for a malformed id, E_FAIL (with error info) without a portal or an item
  // folder holding item.json.
  HRESULT InitPortalItem(const wchar_t* id);
  // The parsed item.json; E_FAIL for a file that is not a JSON object.
  HRESULT GetItemJSON(IJSONObject** json) const;
  // The item's location ("file://" and its folder).
  HRESULT GetItemURL(BSTR* url) const;
  // A JSON resource of the item by its relative name, or by its address
  // "http(s)://<any host>/.../items/<this id>/resources/<name>" (mapped onto the folder,
  // never fetched; no query, fragment or escapes); E_INVALIDARG for names leaving the
  // resources folder or addresses of other items, E_FAIL for a missing or malformed file.
  HRESULT GetResource(const wchar_t* name, IJSONObject** json) const;
  // The item's style file (empty before InitPortalItem).
  std::filesystem::path StyleFile() const;
  const std::wstring& Id() const { return id_; }

 private:
  std::wstring id_;
  std::filesystem::path folder_;
};

}  // namespace PortalHelper
