// The body bytes of a query answer, owned by the result object that carries them.
#pragma once

#include <ole/oleauto.h>
#include <ole/refcounted.h>

namespace servimo {

class QueryBytes final : public ole::RefCounted<IUnknown> {
 public:
  // Takes `bytes` (VT_UI1 vector, may be null).
  explicit QueryBytes(SAFEARRAY* bytes) : bytes_(bytes) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  SAFEARRAY* Bytes() const { return bytes_; }

 private:
  ~QueryBytes() override {
    if (bytes_) SafeArrayDestroy(bytes_);
  }
  SAFEARRAY* bytes_;
};

}  // namespace servimo
