// Owner of a VARIANT.
#pragma once

#include <string>

#include <ole/oleauto.h>

// Holds a VARIANT by inheritance, so it can be passed wherever one is expected, and clears it on
// destruction. Copies go through VariantCopy, while moves and Detach hand over the raw bits and
// reset the source, so one owner frees each string or reference. Passing it by value as a plain
// VARIANT copies only the bits, and this object remains the owner.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  // Copies rather than adopts: the source VARIANT must still be cleared by its owner. VariantInit
  // comes first because VariantCopy clears its destination, which would otherwise hold garbage.
  Variant(const VARIANT& other) {
    VariantInit(this);
    VariantCopy(this, &other);
  }
  Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
  Variant(Variant&& other) noexcept {
    *static_cast<VARIANT*>(this) = other;
    // Without this reset both destructors would free the same string or object.
    VariantInit(&other);
  }
  explicit Variant(bool value) {
    VariantInit(this);
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  explicit Variant(LONG value) {
    VariantInit(this);
    vt = VT_I4;
    lVal = value;
  }
  explicit Variant(LONGLONG value) {
    VariantInit(this);
    vt = VT_I8;
    llVal = value;
  }
  explicit Variant(double value) {
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
  }
  explicit Variant(const wchar_t* text) {
    VariantInit(this);
    vt = VT_BSTR;
    // Null text becomes an empty string, still VT_BSTR, so IsEmpty() is false for it.
    bstrVal = SysAllocString(text ? text : L"");
  }
  explicit Variant(const std::wstring& text) {
    VariantInit(this);
    vt = VT_BSTR;
    // The explicit length keeps embedded null characters.
    bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  explicit Variant(IUnknown* object) {
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = object;
    // Balances the Release that VariantClear makes.
    if (object) object->AddRef();
  }
  ~Variant() { VariantClear(this); }

  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      // The old value must go before its bits are overwritten, or it would leak.
      VariantClear(this);
      *static_cast<VARIANT*>(this) = other;
      VariantInit(&other);
    }
    return *this;
  }

  void Clear() { VariantClear(this); }
  // The caller must clear the result; this object is left empty and reusable.
  VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
  // Converts in place; false (and unchanged) when the value cannot be converted.
  bool ChangeType(VARTYPE type) { return SUCCEEDED(VariantChangeType(this, this, 0, type)); }
  bool IsEmpty() const { return vt == VT_EMPTY || vt == VT_NULL; }
  // Text form of a scalar value; empty when it has none.
  std::wstring ToString() const;
};
