// Small text and field-type tests the statistics, window and result code share.
#pragma once

#include <Tabulon/GdbTypes.h>

#include <cwctype>
#include <string>

namespace servimo {

inline std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// `s` without leading and trailing blanks, tabs and line ends.
inline std::wstring Trim(const std::wstring& s) {
  size_t b = s.find_first_not_of(L" \t\r\n"), e = s.find_last_not_of(L" \t\r\n");
  return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

// Whether a field of type `t` holds numbers.
inline bool Numeric(long t) {
  return t == tabulon::kFieldSmallInteger || t == tabulon::kFieldInteger || t == tabulon::kFieldSingle || t == tabulon::kFieldDouble ||
         t == tabulon::kFieldOID || t == tabulon::kFieldBigInteger;
}

}  // namespace servimo
