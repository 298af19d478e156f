#include "Plandra/CacheStoreLookup.h"

#include <cwchar>
#include <filesystem>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/ServerAdmin.h>

namespace plandra::CacheUtils {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kCloudStoreType[] = L"cloudStore";
constexpr wchar_t kCloudStoresPrefix[] = L"/cloudStores/";

std::wstring Text(const BString& b) { return b.c_str() ? b.c_str() : L""; }

// The admin object of the local server, from the connection factory down.
HRESULT OpenAdmin(ComPtr<IServerObjectAdmin3>& admin) {
  ComPtr<IServerConnectionFactory> factory;
  HRESULT hr = QzCreateInstance(CLSID_ServerConnectionFactory, nullptr, CLSCTX_ALL, IID_IServerConnectionFactory,
                                factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> connection, manager, adminObject;
  if (FAILED(hr = factory->Open(connection.GetAddressOf()))) return hr;
  ComPtr<IServerConnection> server = connection.As<IServerConnection>();
  if (!server || FAILED(server->get_ServerObjectManager(manager.GetAddressOf())) || !manager) return E_FAIL;
  ComPtr<IServerObjectAdminAccess> access = manager.As<IServerObjectAdminAccess>();
  if (!access || FAILED(access->get_ServerObjectAdmin(adminObject.GetAddressOf())) || !adminObject) return E_FAIL;
  admin = adminObject.As<IServerObjectAdmin3>();
  return admin ? S_OK : E_FAIL;
}

}  // namespace

HRESULT GetCacheRegistrationPath(IDataStoreItem* item, std::wstring* path, std::wstring* why) {
  if (!item || !path || !why) return E_POINTER;
  path->clear();
  BString id, type;
  if (FAILED(item->get_Id(id.Out())) || FAILED(item->get_Type(type.Out())) || id.IsEmpty()) {
    *why = L"The data-store item has no id.";
    return E_INVALIDARG;
  }
  if (Text(type) != kCloudStoreType) {
    *why = L"The data-store item " + Text(id) + L" is of type '" + Text(type) + L"', not a cloud store.";
    return E_INVALIDARG;
  }
  *path = kCloudStoresPrefix + Text(id);
  return S_OK;
}

HRESULT GetCloudStore(const std::wstring& text, bool /*dynamicMapsOnly*/, BSTR* separator, ICloudStorage** store,
                      std::wstring* why) {
  if (!separator || !store || !why) return E_POINTER;
  *separator = nullptr;
  *store = nullptr;
  const size_t at = text.find(kCloudStoresPrefix);
  const std::wstring id = at == std::wstring::npos ? std::wstring() : text.substr(at + wcslen(kCloudStoresPrefix));
  if (id.empty() || id.find(L'/') != std::wstring::npos) {
    *why = L"'" + text + L"' names no cloud store.";
    return E_INVALIDARG;
  }
  ComPtr<IServerObjectAdmin3> admin;
  HRESULT hr = OpenAdmin(admin);
  if (FAILED(hr)) {
    *why = L"Failed to obtain Server object admin or server connection.";
    return hr;
  }
  ComPtr<IDataStoreItem> item;
  if (FAILED(hr = admin->GetDataStoreItem(BString(id), item.GetAddressOf())) || !item) {
    *why = L"No data-store item has the id " + id + L".";
    return FAILED(hr) ? hr : E_FAIL;
  }
  BString type, folder;
  if (FAILED(hr = item->get_Type(type.Out())) || FAILED(hr = item->get_Folder(folder.Out()))) return hr;
  if (Text(type) != kCloudStoreType) {
    *why = L"The data-store item " + id + L" is of type '" + Text(type) + L"', not a cloud store.";
    return E_INVALIDARG;
  }
  const fs::path root = fs::path(ole::ToUtf8(Text(folder)));
  std::error_code ec;
  if (root.empty() || !root.is_absolute() || !fs::is_directory(root, ec)) {
    *why = L"The folder '" + Text(folder) + L"' of the cloud store " + id + L" is missing or not a folder.";
    return E_INVALIDARG;
  }
  ComPtr<IStorageFactory> factory;
  ComPtr<IJSONObject> description, info;
  if (FAILED(hr = QzCreateInstance(CLSID_StorageFactory, nullptr, CLSCTX_ALL, IID_IStorageFactory, factory.OutVoid())) ||
      FAILED(hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, description.OutVoid())) ||
      FAILED(hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, info.OutVoid())) ||
      FAILED(hr = info->AddString(BString(L"path"), folder)) ||
      FAILED(hr = description->AddString(BString(L"provider"), BString(kFolderStorageProvider))) ||
      FAILED(hr = description->AddObject(BString(L"info"), info.get())))
    return hr;
  ComPtr<ICloudStorage> created;
  if (FAILED(hr = factory->CreateStore(description.get(), created.GetAddressOf())) || !created) {
    *why = L"The cloud store " + id + L" cannot be opened.";
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (FAILED(hr = created->get_PathSeparator(separator))) return hr;
  *store = created.Detach();
  return S_OK;
}

}  // namespace plandra::CacheUtils

#include <unistd.h>

#include <climits>

#include "Plandra/MessageConnection.h"

namespace plandra::CacheUtils {

HRESULT GetInServerInfo(const std::wstring& name, const std::wstring& type, const std::wstring& storeURL, BSTR* url,
                        IUnknown** connection) {
  if (!url || !connection) return E_POINTER;
  *url = nullptr;
  *connection = nullptr;
  if (name.empty() || type.empty()) return E_INVALIDARG;
  HRESULT hr = QzCreateInstance(CLSID_HttpMessageConnection, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(connection));
  if (FAILED(hr)) return hr;
  *url = SysAllocStringLen(storeURL.data(), static_cast<UINT>(storeURL.size()));
  if (!*url) {
    (*connection)->Release();
    *connection = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ModifyEndPointUsingCurrentHost(ICloudStorage* store, std::wstring* why) {
  if (!store) return E_POINTER;
  ComPtr<ICloudStorageEndPoint> endPoint;
  if (FAILED(store->QueryInterface(IID_ICloudStorageEndPoint, endPoint.OutVoid())) || !endPoint) return S_FALSE;
  BString current;
  HRESULT hr = endPoint->get_EndPoint(current.Out());
  if (FAILED(hr)) return hr;
  const std::wstring text = Text(current);
  const size_t scheme = text.find(L"://");
  const std::wstring schemeName = scheme == std::wstring::npos ? std::wstring() : text.substr(0, scheme);
  if (schemeName != L"http" && schemeName != L"https") {
    if (why) *why = L"the store's end point is no http:// or https:// URL";
    return E_INVALIDARG;
  }
  const size_t hostStart = scheme + 3;
  size_t hostEnd = text.find_first_of(L":/?#", hostStart);
  if (hostEnd == std::wstring::npos) hostEnd = text.size();
  if (text.find(L'@', hostStart) < hostEnd || hostEnd == hostStart) {
    if (why) *why = L"the store's end point names no plain host";
    return E_INVALIDARG;
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) {
    if (why) *why = L"the name of this host is unknown";
    return E_FAIL;
  }
  const std::wstring replaced = text.substr(0, hostStart) + ole::FromUtf8(host) + text.substr(hostEnd);
  return endPoint->put_EndPoint(BString(replaced));
}

}  // namespace plandra::CacheUtils
