// Reference-counted COM object base for platform classes (no aggregation): answers
// IUnknown and each listed interface. A class answering further ids (base interfaces,
// tear-offs) overrides QueryOther.
#pragma once

#include <new>
#include <type_traits>

#include <ole/comptr.h>
#include <ole/refcounted.h>

#include "Qzbase/ClassRegistry.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

template <class First, class... Rest>
class QzObject : public ole::RefCounted<First, Rest...> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<First*>(this);
    } else if (!Find<First, Rest...>(iid, out)) {
      return QueryOther(iid, out);
    }
    this->AddRef();
    return S_OK;
  }
  IUnknown* GetUnknown() { return static_cast<First*>(this); }

 protected:
  QzObject() = default;
  virtual ~QzObject() = default;
  // Further interfaces; must AddRef what it hands out.
  virtual HRESULT QueryOther(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  template <class I, class... More>
  bool Find(REFIID iid, void** out) {
    if (iid == ole::iid_of<I>()) {
      *out = static_cast<I*>(this);
      return true;
    }
    if constexpr (sizeof...(More) > 0) return Find<More...>(iid, out);
    return false;
  }
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Creates a T (a QzObject) and hands it out as interface I, or null.
template <class T, class I, class... Args>
ComPtr<I> QzMakeObject(Args&&... args) {
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  ComPtr<I> result;
  if (!object) return result;
  object->QueryInterface(ole::iid_of<I>(), result.OutVoid());
  object->Release();
  return result;
}

// Class factory function for a default-constructible QzObject class.
template <class T>
HRESULT QzCreateObjectOf(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  T* object;
  try {
    object = new T();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

#define QZ_REGISTER_CLASS(T, clsidText)                                              \
  static const QzClassRegistrar qzRegistrar_##T(ole::MakeGuid(clsidText), L## #T, \
                                                 &QzCreateObjectOf<T>)
