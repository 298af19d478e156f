/*
 * Cuts a connection string at each ";" and each piece at its first "=", trimming both halves with
 * the wide-character whitespace test. There is no quoting or escaping, so a value can't contain
 * ";".
 */
#include "webmap/ConnectionStringTokens.h"

#include <cwctype>

namespace ovra {
namespace {

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// For "A=1; =x;DB = b=c;" the result is (A, 1) and (DB, b=c): the second piece has an empty name,
// the later "=" stays in the value, and the empty tail has no "=".
std::vector<std::pair<std::wstring, std::wstring>> SplitConnectionTokens(const wchar_t* text) {
  std::vector<std::pair<std::wstring, std::wstring>> tokens;
  if (!text) return tokens;
  const std::wstring all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(L';', start);
    if (end == std::wstring::npos) end = all.size();
    const std::wstring token = all.substr(start, end - start);
    const size_t equals = token.find(L'=');
    if (equals != std::wstring::npos) {
      std::wstring name = Trim(token.substr(0, equals));
      if (!name.empty()) tokens.emplace_back(std::move(name), Trim(token.substr(equals + 1)));
    }
    start = end + 1;
  }
  return tokens;
}

}  // namespace ovra
