// An interface object of another object (its owner): every other interface, IUnknown
// included, is the owner's.
#pragma once

#include <ole/comptr.h>
#include <ole/refcounted.h>

namespace tabulon {

template <class I>
class TearOff : public ole::RefCounted<I> {
 public:
  explicit TearOff(IUnknown* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid != ole::iid_of<I>()) return owner_->QueryInterface(iid, out);
    *out = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }

 protected:
  virtual ~TearOff() = default;
  ComPtr<IUnknown> owner_;
};

}  // namespace tabulon
