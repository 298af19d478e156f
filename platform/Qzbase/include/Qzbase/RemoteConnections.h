// Connection properties for remote services, and fetching through them.
//
// A registry holds, per service URL, the properties later requests to that URL carry
// ("externalToken", "externalReferer"). Registrations belong to the registry they were
// made in: one owner (a converter) keeps one registry, so its tokens never serve another
// owner. A manager works on the registry it is bound to; an unbound manager has a registry
// of its own that goes with it.
//
// Fetching goes through QzFetchUrl with the host's "AllowedFetchHosts": a URL whose host is
// not listed is refused (E_ACCESSDENIED). A request to a URL at or below a registered URL
// (same scheme and host, path on a "/" boundary; the longest registration wins) carries its
// token as the query parameter "token" and its referer as the Referer header.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include "Qzbase/PropertySet.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IRemoteConnectionRegistry : IUnknown {
  // Copies the set under its "URL" (VT_BSTR, non-empty), replacing an earlier registration
  // of the same URL. E_INVALIDARG without a URL, E_POINTER for null.
  virtual HRESULT Register(IPropertySet* properties) = 0;
  // The registration that serves `url` (a copy), S_FALSE and null when none does.
  virtual HRESULT Find(BSTR url, IPropertySet** properties) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  // Forgets every registration of this registry (and of no other).
  virtual HRESULT Clear() = 0;

 protected:
  ~IRemoteConnectionRegistry() = default;
};
OLE_DECLARE_IID(IRemoteConnectionRegistry, "{DFF753EE-1FE2-4271-8676-BAF62D1AAD04}");

// What a fetch is asked for: its connection properties, "URL" among them.
struct IRemoteConnection : IUnknown {
  virtual HRESULT get_ConnectionProperties(IPropertySet** properties) = 0;
  virtual HRESULT putref_ConnectionProperties(IPropertySet* properties) = 0;

 protected:
  ~IRemoteConnection() = default;
};
OLE_DECLARE_IID(IRemoteConnection, "{A14C138B-9AAD-483F-AB52-6D37BEAA7529}");

struct IRemoteConnectionManager : IUnknown {
  // Binds the manager to `registry` (null: back to a registry of its own).
  virtual HRESULT putref_Registry(IRemoteConnectionRegistry* registry) = 0;
  virtual HRESULT get_Registry(IRemoteConnectionRegistry** registry) = 0;
  // Registers the set ("URL" and token properties) with the bound registry.
  virtual HRESULT RegisterConnectionProperties(IPropertySet* properties) = 0;
  // S_OK with the body as VT_ARRAY | VT_UI1 in *content. E_INVALIDARG without a "URL";
  // E_ACCESSDENIED for a URL that is not http(s) on an allowed host; E_FAIL for a failed
  // transfer. `reason` (may be null) receives why, with any token masked.
  virtual HRESULT Fetch(IRemoteConnection* connection, VARIANT* content, BSTR* reason) = 0;
  // Clears the bound registry.
  virtual HRESULT Reset() = 0;

 protected:
  ~IRemoteConnectionManager() = default;
};
OLE_DECLARE_IID(IRemoteConnectionManager, "{B240916C-1089-4FD4-8896-5326C27A56C2}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_RemoteConnectionManager = OLE_GUID("{9BBDB188-9217-490E-A68B-507955DA6F0E}");
inline constexpr CLSID CLSID_RemoteConnection = OLE_GUID("{97439730-B15C-4E9A-A514-DE7DC3CF9251}");
// Own id.
inline constexpr CLSID CLSID_RemoteConnectionRegistry = OLE_GUID("{7C8B0E16-F769-4587-83BC-5E9B93A5564D}");

// The text with the value of every "token=" parameter replaced by "***" (case-insensitive
// name, the value running to the next "&", "#", blank or quote).
std::wstring QzMaskTokens(const std::wstring& text);
