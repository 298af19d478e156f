// Output stores of services: the storage factory makes a store from a JSON description
// {"provider": <name>, "info": {<settings>}}. Methods are listed in slot order.
#pragma once

#include <ole/oleauto.h>

struct IJSONObject;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A store of named objects. Names are relative paths of '/'-separated parts; a name with
// an empty, "." or ".." part, a backslash or a leading '/' is refused (E_INVALIDARG).
// Objects of a store with a service id live under that id.
struct ICloudStorage : IUnknown {
  virtual HRESULT get_Provider(BSTR* provider) = 0;
  virtual HRESULT get_PathSeparator(BSTR* separator) = 0;
  virtual HRESULT ObjectExists(BSTR name, VARIANT_BOOL* exists) = 0;
  // Writes the bytes (a VT_UI1 vector) as the object, replacing an earlier one.
  virtual HRESULT WriteObject(BSTR name, SAFEARRAY* bytes) = 0;
  // The object's bytes as a VT_UI1 vector; E_INVALIDARG when there is no such object.
  virtual HRESULT ReadObject(BSTR name, SAFEARRAY** bytes) = 0;
  virtual HRESULT DeleteObject(BSTR name) = 0;
  // The service whose objects the store keeps from now on: a name as above.
  virtual HRESULT put_ServiceId(BSTR serviceId) = 0;

 protected:
  ~ICloudStorage() = default;
};
OLE_DECLARE_IID(ICloudStorage, "{0F5E1C7A-4B1D-4E43-9C52-6A2D8B1E7F30}");

struct ICloudStorage2 : ICloudStorage {
  virtual HRESULT get_ServiceId(BSTR* serviceId) = 0;
  // Copies the local file `path` into the store as the object `name`.
  virtual HRESULT UploadFile(BSTR path, BSTR name) = 0;

 protected:
  ~ICloudStorage2() = default;
};
OLE_DECLARE_IID(ICloudStorage2, "{23330022-EBF3-4392-9B4E-94C1D91BCF27}");

// A store reached over the network: the URL of its service.
struct ICloudStorageEndPoint : IUnknown {
  virtual HRESULT get_EndPoint(BSTR* url) = 0;
  virtual HRESULT put_EndPoint(BSTR url) = 0;

 protected:
  ~ICloudStorageEndPoint() = default;
};
OLE_DECLARE_IID(ICloudStorageEndPoint, "{5B1E7C9D-2F48-4A63-8E0B-C4D71A9F3E26}");

struct IStorageFactory : IUnknown {
  virtual HRESULT SupportsProvider(BSTR provider, VARIANT_BOOL* supported) = 0;
  // The providers this factory serves, comma-separated.
  virtual HRESULT get_Providers(BSTR* providers) = 0;
  // A store from its description; E_INVALIDARG with error info for a provider that is not
  // served or settings it cannot use.
  virtual HRESULT CreateStore(IJSONObject* description, ICloudStorage** store) = 0;

 protected:
  ~IStorageFactory() = default;
};
OLE_DECLARE_IID(IStorageFactory, "{AF92B542-6A19-453C-82C6-F4A23D61EC2B}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_StorageFactory = OLE_GUID("{7C253AA5-BF47-4D61-A7D3-9EA708FE2E61}");
// The one provider served here: a local folder, named by the info's "path" (absolute, an
// existing folder).
inline constexpr wchar_t kFolderStorageProvider[] = L"fileSystem";
