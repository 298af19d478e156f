// What a scene service says of one of its layers: the profile of the layer's store and its layer
// type, read from the service over the platform's URL fetch (only "AllowedFetchHosts" are reached).
#pragma once

#include <ole/oleauto.h>

struct ICIMDataConnection;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Slot numbers count IUnknown's three methods; slots 3 to 13 are kept for other service facts and
// answer E_NOTIMPL.
struct ISceneServiceInfo : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  // 14: the layer's "store" "profile" and its "layerType" (each empty when the layer JSON has none).
  // The connection names a scene service: ".../SceneServer/layers/<id>" (or ".../SceneServer/<id>")
  // reads "<service>/layers/<id>?f=json", a service URL without an id the first entry of the
  // service's "layers". E_POINTER without out-pointers; E_INVALIDARG for a connection without a
  // scene service URL; the fetch's error (E_ACCESSDENIED for a host not listed, E_FAIL for a
  // failed transfer); E_FAIL for an answer that is no JSON object, nests too deep or has no layer.
  virtual HRESULT GetLayerProfile(ICIMDataConnection* connection, BSTR* profile, BSTR* layerType) = 0;

 protected:
  ~ISceneServiceInfo() = default;
};
OLE_DECLARE_IID(ISceneServiceInfo, "{82068F55-E551-4E38-805B-3AADDC43BA42}");
inline constexpr CLSID CLSID_SceneServiceInfo = OLE_GUID("{9B4E2885-D47C-428A-B574-DF42CC7B6AB7}");

// Largest scene service answer taken.
inline constexpr size_t kMaxSceneServiceJSONBytes = 4u << 20;

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
