// An ordered list of 32-bit ids, appended one at a time (repeats kept).
#pragma once

#include <ole/guid.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IIdSet : IUnknown {
  virtual HRESULT Add(LONG id) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  // E_INVALIDARG for an index outside the list.
  virtual HRESULT get_Element(LONG index, LONG* id) = 0;

 protected:
  ~IIdSet() = default;
};
OLE_DECLARE_IID(IIdSet, "{0AC34DFD-1B24-4EC5-9B38-0E09444B33C4}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tabulon {
inline constexpr CLSID CLSID_IdSet = OLE_GUID("{18A3AE3A-11A8-4C27-BAC9-7411312AD6E0}");
}  // namespace tabulon
