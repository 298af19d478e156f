// Class objects: one ClassFactory<T> per class of the class table.
#pragma once

#include <new>

#include <ole/refcounted.h>

#include "frame/Unknown.h"

namespace ovra {

// T: a class on ovra::Unknown with a constructor taking the controlling outer unknown.
template <class T>
class ClassFactory final : public ole::RefCounted<IClassFactory> {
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
};

}  // namespace ovra
