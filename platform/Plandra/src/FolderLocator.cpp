/*
 * Turns a folder kind into a path: the system's temporary folder, or a per-user data or cache
 * folder taken from its XDG variable, else from a default under HOME. The user folders are only
 * put together as text, neither created nor checked for existence.
 */
#include "Plandra/FolderLocator.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <Qzbase/QzObject.h>

namespace {

// An absolute folder named by an environment variable, else empty.
std::string AbsoluteFrom(const char* variable) {
  const char* value = std::getenv(variable);
  // The XDG rules have relative paths ignored, so such a value counts as unset and the caller
  // falls back.
  if (!value || value[0] != '/') return std::string();
  return value;
}

class FolderLocator final : public QzObject<IFolderLocator> {
 public:
  HRESULT GetFolder(LONG kind, BSTR* folder) override {
    if (!folder) return E_POINTER;
    *folder = nullptr;
    std::string path;
    if (kind == plandra::kTempFolder) {
      std::error_code ec;
      path = std::filesystem::temp_directory_path(ec).string();
      if (ec) return E_FAIL;
    } else if (kind == plandra::kUserDataFolder || kind == plandra::kLocalCacheFolder) {
      const bool data = kind == plandra::kUserDataFolder;
      path = AbsoluteFrom(data ? "XDG_DATA_HOME" : "XDG_CACHE_HOME");
      if (path.empty()) {
        const std::string home = AbsoluteFrom("HOME");
        if (home.empty()) return E_FAIL;
        // With HOME=/h and no XDG_CACHE_HOME, the cache folder becomes /h/.cache/ovra/mapcaches.
        path = home + (data ? "/.local/share" : "/.cache");
      }
      path += data ? "/ovra" : "/ovra/mapcaches";
    } else {
      return E_INVALIDARG;
    }
    const std::wstring text = ole::FromUtf8(path);
    *folder = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *folder ? S_OK : E_OUTOFMEMORY;
  }
};

const QzClassRegistrar kLocator(plandra::CLSID_FolderLocator, L"FolderLocator", QzCreateObjectOf<FolderLocator>);

}  // namespace
