// Small text checks shared by the SQL validators.
#pragma once

#include <cwctype>
#include <string>

namespace tabulon {

// Equal ignoring case.
inline bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

inline std::wstring TrimBlanks(const std::wstring& s) {
  size_t b = s.find_first_not_of(L" \t\r\n"), e = s.find_last_not_of(L" \t\r\n");
  return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

// A plain name: "name", "table.name" or a double-quoted name without quotes or control
// characters inside.
inline bool IsPlainName(const std::wstring& s) {
  if (s.size() > 2 && s.front() == L'"' && s.back() == L'"') {
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == L'"' || s[i] < 0x20) return false;
    }
    return true;
  }
  bool partStart = true;
  for (wchar_t c : s) {
    if (c == L'.' && !partStart) {
      partStart = true;
      continue;
    }
    if (!(partStart ? (c == L'_' || std::iswalpha(c)) : (c == L'_' || std::iswalnum(c)))) return false;
    partStart = false;
  }
  return !partStart;
}

}  // namespace tabulon
