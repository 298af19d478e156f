// Parameter values that list items between one delimiter character.
#pragma once

#include <string>
#include <vector>

namespace ovra {

// The items of `text` between `delimiter`s, empty ones kept: "a,,b" gives three, "" one.
inline std::vector<std::wstring> SplitAt(const std::wstring& text, wchar_t delimiter) {
  std::vector<std::wstring> items;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(delimiter, start);
    items.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
    if (at == std::wstring::npos) break;
    start = at + 1;
  }
  return items;
}

}  // namespace ovra
