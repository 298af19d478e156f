// An interface object of another object (its owner): every other interface, IUnknown
// included, is the owner's.
#pragma once

#include <atomic>

#include <ole/comptr.h>

namespace tabulon {

template <class I>
class TearOff : public I {
 public:
  explicit TearOff(IUnknown* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid != ole::iid_of<I>()) return owner_->QueryInterface(iid, out);
    *out = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~TearOff() = default;
  ComPtr<IUnknown> owner_;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace tabulon
