#include <cwctype>
#include <string>

#include "Qzbase/RemoteConnections.h"

std::wstring QzMaskTokens(const std::wstring& text) {
  static const std::wstring kName = L"token=";
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool match = i + kName.size() <= text.size();
    for (size_t k = 0; match && k < kName.size(); ++k)
      match = static_cast<wchar_t>(std::towlower(text[i + k])) == kName[k];
    if (!match) {
      out.push_back(text[i++]);
      continue;
    }
    out.append(text, i, kName.size());
    i += kName.size();
    size_t end = i;
    while (end < text.size() && text[end] != L'&' && text[end] != L'#' && text[end] != L'"' && text[end] != L'\'' &&
           text[end] != L'<' && text[end] != L'>' && !std::iswspace(text[end]))
      ++end;
    if (end > i) out += L"***";
    i = end;
  }
  return out;
}
