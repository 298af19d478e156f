// A BSTR constant built on first use and shared by every later caller on every thread.
#pragma once

#include <atomic>

#include <ole/oleauto.h>

namespace ovra {

class LazyBstrConstant {
 public:
  constexpr explicit LazyBstrConstant(const wchar_t* literal) : literal_(literal) {}
  // Text of string-table entry `id` of the module whose handle `module` holds.
  constexpr LazyBstrConstant(UINT id, HMODULE* module) : id_(id), module_(module) {}
  ~LazyBstrConstant() { SysFreeString(cached_.load()); }
  LazyBstrConstant(const LazyBstrConstant&) = delete;
  LazyBstrConstant& operator=(const LazyBstrConstant&) = delete;

  // The shared BSTR (not to be freed by the caller). Throws std::bad_alloc.
  BSTR Get() const;
  operator BSTR() const { return Get(); }

 private:
  mutable std::atomic<BSTR> cached_{nullptr};
  const wchar_t* literal_ = nullptr;
  UINT id_ = 0;
  HMODULE* module_ = nullptr;
};

}  // namespace ovra
