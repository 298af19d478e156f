// Attribute indexes of a table.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Fields.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IIndex : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_IsUnique(VARIANT_BOOL* unique) = 0;
  virtual HRESULT get_IsAscending(VARIANT_BOOL* ascending) = 0;  // every field ascending
  virtual HRESULT get_Fields(IFields** fields) = 0;  // the indexed fields, in index order

 protected:
  ~IIndex() = default;
};
OLE_DECLARE_IID(IIndex, "{9B1F4C27-3E8D-4A6B-B5C2-0D7E1A9F6C84}");

struct IIndexes : IUnknown {
  virtual HRESULT get_IndexCount(LONG* count) = 0;
  virtual HRESULT get_Index(LONG index, IIndex** item) = 0;
  virtual HRESULT FindIndex(BSTR name, LONG* index) = 0;  // -1 when there is none

 protected:
  ~IIndexes() = default;
};
OLE_DECLARE_IID(IIndexes, "{C6A2E81F-4B3D-4F9A-8E7C-2A5D9B1E0F63}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
