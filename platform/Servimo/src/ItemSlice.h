// Layers over an item collection that a data connection points at dimension values draw
// the items of those values only.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Answered by the map's feature layers.
struct IMEItemSlice : IUnknown {
  // The where clause of the items the layer's connection asks for; S_FALSE and null when
  // it asks for none; a failure (with error info) for values the items cannot have.
  virtual HRESULT get_SliceWhereClause(BSTR* where) = 0;

 protected:
  ~IMEItemSlice() = default;
};
OLE_DECLARE_IID(IMEItemSlice, "{909879D1-EBD2-4DEE-AA62-F07E72058B77}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
