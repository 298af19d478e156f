// Smart interface pointer: releases what it holds when reassigned or destroyed.
#pragma once

#include <utility>

#include "ole/unknown.h"

// Owns one reference whenever p_ is not null: copying adds one, moving hands it over.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference of its own; a pointer that already carries one for this holder belongs in
  // Attach, or that reference leaks.
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    // The temporary takes its reference before the old one is released, so self-assignment cannot
    // destroy the object.
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator T*() const { return p_; }
  bool operator!() const { return p_ == nullptr; }

  // Address for an out parameter: releases the current object first.
  T** operator&() {
    Reset();
    return &p_;
  }
  T** GetAddressOf() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(GetAddressOf()); }

  void Reset() {
    T* p = p_;
    // Cleared before Release, so code run by the object's destruction finds this pointer already
    // empty.
    p_ = nullptr;
    if (p) p->Release();
  }
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // The caller takes over the reference, and Release is not called here.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // Hands out an added reference.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    // An empty pointer gives null and S_OK, unlike QueryInterface below, which gives E_POINTER.
    if (p_) p_->AddRef();
    return S_OK;
  }
  template <class U>
  HRESULT QueryInterface(U** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!p_) return E_POINTER;
    return p_->QueryInterface(ole::iid_of<U>(), reinterpret_cast<void**>(out));
  }
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> result;
    // The HRESULT is dropped, so an empty pointer and an unsupported interface both come back as
    // null.
    if (p_) p_->QueryInterface(ole::iid_of<U>(), result.OutVoid());
    return result;
  }
  HRESULT QueryFrom(IUnknown* source) {
    Reset();
    if (!source) return E_POINTER;
    return source->QueryInterface(ole::iid_of<T>(), reinterpret_cast<void**>(&p_));
  }

 private:
  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  // Compares addresses only: two different interfaces of one object can compare unequal.
  return a.get() == b.get();
}
