// Owner of a BSTR, the text type at every COM boundary.
#pragma once

#include <string>
#include <utility>

#include <ole/oleauto.h>

#include "Qzbase/String.h"

class BString {
 public:
  BString() = default;
  BString(const wchar_t* text) : b_(SysAllocString(text)) {}
  BString(const wchar_t* text, UINT length) : b_(SysAllocStringLen(text, length)) {}
  BString(const std::wstring& text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  BString(const String& text) : BString(text.str()) {}
  // Loads a string-table entry.
  BString(UINT id, HMODULE module);
  BString(const BString& other) : b_(other.b_ ? SysAllocStringLen(other.b_, SysStringLen(other.b_)) : nullptr) {}
  BString(BString&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
  ~BString() { SysFreeString(b_); }

  BString& operator=(BString other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }

  static BString Attach(BSTR b) {
    BString s;
    s.b_ = b;
    return s;
  }
  BSTR Detach() {
    BSTR b = b_;
    b_ = nullptr;
    return b;
  }
  // Out-parameter address: frees the current text first.
  BSTR* operator&() {
    Clear();
    return &b_;
  }
  BSTR* Out() { return &(*this); }
  void Clear() {
    SysFreeString(b_);
    b_ = nullptr;
  }
  // A new BSTR copy for an out parameter.
  HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = b_ ? SysAllocStringLen(b_, SysStringLen(b_)) : nullptr;
    return (b_ && !*out) ? E_OUTOFMEMORY : S_OK;
  }

  BSTR get() const { return b_; }
  operator BSTR() const { return b_; }
  // Never null: the empty text for a null BSTR.
  const wchar_t* c_str() const { return b_ ? b_ : L""; }
  UINT Length() const { return SysStringLen(b_); }
  bool IsEmpty() const { return Length() == 0; }
  std::wstring str() const { return std::wstring(c_str(), Length()); }
  std::string ToUtf8() const { return ole::ToUtf8(c_str(), Length()); }
  bool operator==(const wchar_t* other) const { return str() == (other ? other : L""); }

 private:
  BSTR b_ = nullptr;
};
