// GUID value with creation and text forms.
#pragma once

#include <string>

#include <ole/oleauto.h>

// Wraps one GUID, null by default, and converts implicitly from and to the plain struct, so either
// form can be passed where the other is expected.
class Guid {
 public:
  Guid() : g_(GUID_NULL) {}
  Guid(const GUID& g) : g_(g) {}
  static Guid Create() {
    Guid g;
    CoCreateGuid(&g.g_);
    return g;
  }
  // The parser writes straight into the value held by out, so out must not be null.
  static bool Parse(const wchar_t* text, Guid* out) { return ole::GuidFromString(text, &out->g_); }

  const GUID& get() const { return g_; }
  // Refers to the member itself, so the reference must not outlive this Guid.
  operator const GUID&() const { return g_; }
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::wstring ToString() const { return ole::GuidToString(g_); }
  // 32 hexadecimal digits, no braces or hyphens.
  std::wstring ToCompactString() const {
    std::wstring s = ToString(), out;
    // Dropping two braces and four hyphens from the 38 characters leaves 32.
    for (wchar_t c : s)
      if (c != L'{' && c != L'}' && c != L'-') out.push_back(c);
    return out;
  }
  bool IsNull() const { return g_ == GUID_NULL; }
  bool operator==(const Guid& other) const { return g_ == other.g_; }

 private:
  GUID g_;
};
