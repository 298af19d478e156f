// GUID, its text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and compile-time parsing.
#pragma once

#include <cstring>
#include <string>

#include "ole/types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

typedef GUID IID;
typedef GUID CLSID;
typedef GUID UUID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
inline bool operator<(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
#define IsEqualIID IsEqualGUID
#define IsEqualCLSID IsEqualGUID

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace ole {
namespace detail {
constexpr int HexDigit(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : throw "bad hex digit in GUID literal";
}
constexpr uint32_t Hex(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 4) | static_cast<uint32_t>(HexDigit(s[i]));
  return v;
}
}  // namespace detail

// Parses "{8-4-4-4-12}" (braces optional) at compile time.
template <std::size_t N>
constexpr GUID MakeGuid(const char (&text)[N]) {
  const char* s = text;
  if (*s == '{') ++s;
  if (!(s[8] == '-' && s[13] == '-' && s[18] == '-' && s[23] == '-')) throw "malformed GUID literal";
  GUID g{};
  g.Data1 = detail::Hex(s, 8);
  g.Data2 = static_cast<uint16_t>(detail::Hex(s + 9, 4));
  g.Data3 = static_cast<uint16_t>(detail::Hex(s + 14, 4));
  g.Data4[0] = static_cast<uint8_t>(detail::Hex(s + 19, 2));
  g.Data4[1] = static_cast<uint8_t>(detail::Hex(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(detail::Hex(s + 24 + 2 * i, 2));
  return g;
}

// Interface id of an interface type, declared with OLE_DECLARE_IID.
template <class T>
struct iid_traits;
template <class T>
constexpr const GUID& iid_of() {
  return iid_traits<T>::value;
}

// Upper-case text form with braces.
std::wstring GuidToString(REFGUID g);
std::string GuidToStringA(REFGUID g);
// Accepts the braced or bare form, any case. Returns false on malformed text.
bool GuidFromString(const wchar_t* text, GUID* out);
bool GuidFromStringA(const char* text, GUID* out);
}  // namespace ole

// Declares the interface id of interface I (at global scope) and IID_I.
#define OLE_DECLARE_IID(I, text)                       \
  template <>                                          \
  struct ole::iid_traits<I> {                          \
    static constexpr GUID value = ole::MakeGuid(text); \
  };                                                   \
  inline constexpr GUID IID_##I = ole::MakeGuid(text)

#define OLE_GUID(text) ole::MakeGuid(text)
