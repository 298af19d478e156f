// Class objects: one ClassFactory<T> per class of the class table.
#pragma once

#include <atomic>
#include <new>

#include "frame/Unknown.h"

namespace ovra {

// T: a class on ovra::Unknown with a constructor taking the controlling outer unknown.
template <class T>
class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG Release() override {
    ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    T* object = nullptr;
    try {
      object = new T(outer);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    if (!object) return E_OUTOFMEMORY;
    if (outer) {
      // The aggregate receives the inner (non-delegating) unknown with the construction reference.
      *out = object->InnerUnknown();
      return S_OK;
    }
    HRESULT hr = object->InternalQueryInterface(iid, out);
    if (FAILED(hr)) {
      *out = nullptr;
      delete object;
      return hr;
    }
    object->InternalRelease();
    return hr;
  }

  HRESULT LockServer(BOOL lock) override {
    if (lock)
      IncrementModuleObjectCount();
    else
      DecrementModuleObjectCount();
    return S_OK;
  }

 private:
  ~ClassFactory() = default;
  std::atomic<ULONG> refs_{1};
};

}  // namespace ovra
