// Base of a class of the class table whose implementation is not in the module yet: a
// valid object on the base (identity, class id, reference counting) that answers the
// interfaces it lists. The class itself gives its name and the methods of those
// interfaces.
#pragma once

#include "frame/Unknown.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

template <const CLSID* Clsid, class... Interfaces>
class ClassShell : public Unknown, public Interfaces... {
 public:
  explicit ClassShell(IUnknown* outer) : Unknown(outer) {}

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    HRESULT hr = E_NOINTERFACE;
    if (((iid == ole::iid_of<Interfaces>() ? (hr = Answer(static_cast<Interfaces*>(this), out), true) : false) || ...))
      return hr;
    return Unknown::InternalQueryInterface(iid, out);
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = *Clsid;
    return S_OK;
  }
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
