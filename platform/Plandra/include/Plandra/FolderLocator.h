// The folders a process keeps its own files in, by kind.
#pragma once

#include <ole/guid.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IFolderLocator : IUnknown {
  // The folder of a kind (plandra::FolderKind) as an absolute path, not yet made;
  // E_INVALIDARG for an unknown kind, E_FAIL when the user's folders are unknown.
  virtual HRESULT GetFolder(LONG kind, BSTR* folder) = 0;

 protected:
  ~IFolderLocator() = default;
};
OLE_DECLARE_IID(IFolderLocator, "{DD0B4F21-4986-4579-B41A-E21E02ADF0A6}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plandra {
inline constexpr CLSID CLSID_FolderLocator = OLE_GUID("{51324035-E59B-4FD4-B809-A28F13BAE5CB}");
// 0 the temporary folder, 1 the user's data folder, 2 the user's folder for local tile caches.
enum FolderKind : LONG { kTempFolder = 0, kUserDataFolder = 1, kLocalCacheFolder = 2 };
}  // namespace plandra
