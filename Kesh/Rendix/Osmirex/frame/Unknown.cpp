#include "frame/Unknown.h"

#include <new>

#include <Qzbase/String.h>
#include <ole/errorinfo.h>

namespace ovra {
namespace {

// Tear-offs hold one reference on their owner, through its own unknown.
template <class Interface>
class TearOff : public ole::RefCounted<Interface> {
 public:
  explicit TearOff(Unknown* owner) : owner_(owner) { owner_->InternalAddRef(); }
  virtual ~TearOff() { owner_->InternalRelease(); }
  HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->InternalQueryInterface(iid, out); }

 protected:
  Unknown* owner_;
};

class ErrorInfoImpl final : public TearOff<ISupportErrorInfo> {
 public:
  using TearOff::TearOff;
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
};

class ClassIDImpl final : public TearOff<IClassID> {
 public:
  using TearOff::TearOff;
  HRESULT GetCLSID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    return owner_->GetClassID(clsid);
  }
  HRESULT GetProgID(BSTR* progId) override {
    if (!progId) return E_POINTER;
    *progId = nullptr;
    CLSID clsid;
    if (FAILED(GetCLSID(&clsid))) return E_FAIL;
    LPOLESTR text = nullptr;
    HRESULT hr = ProgIDFromCLSID(clsid, &text);
    if (FAILED(hr)) return hr;
    *progId = SysAllocString(text);
    CoTaskMemFree(text);
    return *progId ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

Unknown::Unknown(IUnknown* outer) : controlling_(outer ? outer : InnerUnknown()) { IncrementModuleObjectCount(); }

Unknown::~Unknown() { DecrementModuleObjectCount(); }

HRESULT Unknown::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown) {
    *out = InnerUnknown();
    InternalAddRef();
    return S_OK;
  }
  if (iid == IID_ISupportErrorInfo) {
    if (!GetErrorSource()) return E_NOINTERFACE;
    auto* tearOff = new (std::nothrow) ErrorInfoImpl(this);
    if (!tearOff) return E_OUTOFMEMORY;
    *out = static_cast<ISupportErrorInfo*>(tearOff);
    return S_OK;
  }
  if (iid == IID_IClassID) {
    auto* tearOff = new (std::nothrow) ClassIDImpl(this);
    if (!tearOff) return E_OUTOFMEMORY;
    *out = static_cast<IClassID*>(tearOff);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG Unknown::InternalAddRef() { return refs_.fetch_add(1) + 1; }

ULONG Unknown::InternalRelease() {
  ULONG n = refs_.fetch_sub(1) - 1;
  if (n == 0) {
    OnFinalRelease();
    delete this;
  }
  return n;
}

HRESULT Unknown::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  return E_FAIL;
}

SimpleUnknown::SimpleUnknown() { IncrementModuleObjectCount(); }
SimpleUnknown::~SimpleUnknown() { DecrementModuleObjectCount(); }

HRESULT SimpleUnknown::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_ISupportErrorInfo) {
    *out = static_cast<ISupportErrorInfo*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT RaiseErrorInfo(const UnknownErrorBase* object, HRESULT hr, UINT id, const wchar_t* text, REFIID iid) {
  String description;
  if (text) {
    description = String(text);
  } else {
    description.LoadString(id, ResourceModule());
    if (description.IsEmpty()) return hr;  // no entry: the thread's error info stays as it was
  }
  return ole::PostErrorInfo(iid, object ? object->GetErrorSource() : nullptr, description.c_str(), hr,
                            object ? object->GetHelpFile() : nullptr);
}

}  // namespace ovra
