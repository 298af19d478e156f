// Objects a request keeps until it ends: each is finished once when the request is over;
// one that reports itself finished already is not kept.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IRequestFinisher : IUnknown {
  virtual HRESULT get_Finished(VARIANT_BOOL* finished) = 0;
  // Marks the object finished; later calls do nothing more.
  virtual HRESULT Finish() = 0;
  // Switches the object's setting on or off; S_FALSE for an object without one.
  virtual HRESULT put_Switch(VARIANT_BOOL on) = 0;

 protected:
  ~IRequestFinisher() = default;
};
OLE_DECLARE_IID(IRequestFinisher, "{08082D5A-AC56-45C2-AF99-4275C8403F36}");

// The two kinds a map export keeps. The first is the geodatabase library's PVQ workspace
// factory (its connection sharing, Tabulon/ConnectionFileWorkspace.h).
inline constexpr CLSID CLSID_RequestFinisher = OLE_GUID("{D9B4FA40-D6D9-11D1-AA81-00C04FA33A15}");
inline constexpr CLSID CLSID_ExportRequestFinisher = OLE_GUID("{5297187B-FD2B-4A5F-8991-EB3F6F1CA502}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
