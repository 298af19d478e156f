/*
 * Turns text written with the caller's decimal separator and minus sign into a finite double. The
 * text is first rewritten with '.' and '-', then trimmed, limited to the characters of a number
 * and parsed as a whole. The output is written only on success, so a caller's default survives a
 * refusal.
 */
#include "Qzbase/StringToValue.h"

#include <cmath>
#include <cwctype>
#include <string>

#include <ole/numbers.h>

namespace Qz {

bool StringToValue(const wchar_t* text, wchar_t decimal, wchar_t minus, double* value) {
  if (!text || !value) return false;
  std::wstring normal;
  for (const wchar_t* p = text; *p; ++p) {
    // With ',' as decimal and '-' as minus, "1,5" becomes "1.5", while "1.5" is refused.
    if (*p == decimal) normal += L'.';
    else if (*p == minus) normal += L'-';
    else if (*p == L'.' || *p == L'-') return false;  // not this text's separator or sign
    else normal += *p;
  }
  size_t first = 0;
  while (first < normal.size() && std::iswspace(normal[first])) ++first;
  size_t last = normal.size();
  while (last > first && std::iswspace(normal[last - 1])) --last;
  if (first == last) return false;
  const std::wstring trimmed = normal.substr(first, last - first);
  // Words such as "nan" or "inf" are no numbers of a request.
  for (wchar_t c : trimmed)
    if (!(std::iswdigit(c) || c == L'.' || c == L'-' || c == L'+' || c == L'e' || c == L'E')) return false;
  wchar_t* end = nullptr;
  const double parsed = ole::ParseDouble(trimmed.c_str(), &end);
  // The parse has to reach the end of the text, so trailing characters are refused.
  if (!end || *end != L'\0' || end == trimmed.c_str() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

}  // namespace Qz
