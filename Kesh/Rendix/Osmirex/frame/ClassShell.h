// Placeholder object of a class whose implementation is not in the module yet: it is a
// valid object on the base (identity, class id, reference counting) and nothing more.
#pragma once

#include "frame/Unknown.h"

namespace ovra {

template <const CLSID* Clsid>
class ClassShell final : public Unknown {
 public:
  explicit ClassShell(IUnknown* outer) : Unknown(outer) {}
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = *Clsid;
    return S_OK;
  }
};

}  // namespace ovra
