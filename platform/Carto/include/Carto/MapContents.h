// The contents of a map definition handed to hosts: its layers, each with a flag, and its
// further items, each with a kind.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMapContents : IUnknown {
  virtual HRESULT AddPair(VARIANT_BOOL flag, IUnknown* object) = 0;
  virtual HRESULT get_PairCount(LONG* count) = 0;
  virtual HRESULT GetPair(LONG index, VARIANT_BOOL* flag, IUnknown** object) = 0;

 protected:
  ~IMapContents() = default;
};
OLE_DECLARE_IID(IMapContents, "{0049530E-E3EC-11D3-9F62-00C04F6BDD7F}");

struct IMapContentsItems : IUnknown {
  virtual HRESULT AddItem(IUnknown* object, LONG kind) = 0;
  virtual HRESULT get_ItemCount(LONG* count) = 0;
  virtual HRESULT GetItem(LONG index, IUnknown** object, LONG* kind) = 0;

 protected:
  ~IMapContentsItems() = default;
};
OLE_DECLARE_IID(IMapContentsItems, "{61F5A2FD-1476-4E99-AF6A-77D7F9919083}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_MapContents = OLE_GUID("{38AC4B99-A4C9-41E8-88E0-CEEA37888932}");
}  // namespace carto
