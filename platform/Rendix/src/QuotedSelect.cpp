#include "Rendix/QuotedSelect.h"

#include <cwctype>

namespace {

void SkipBlanks(const std::wstring& text, size_t& i) {
  while (i < text.size() && std::iswspace(text[i])) ++i;
}

// A keyword (upper case) as a whole word at `i`.
bool Keyword(const std::wstring& text, size_t& i, const wchar_t* word) {
  const std::wstring w(word);
  if (i + w.size() > text.size()) return false;
  for (size_t k = 0; k < w.size(); ++k)
    if (static_cast<wchar_t>(std::towupper(text[i + k])) != w[k]) return false;
  const size_t end = i + w.size();
  if (end < text.size() && (std::iswalnum(text[end]) || text[end] == L'_')) return false;
  i = end;
  return true;
}

bool Identifier(const std::wstring& text, size_t& i, std::wstring* name) {
  name->clear();
  if (i >= text.size()) return false;
  const wchar_t open = text[i];
  const wchar_t close = open == L'[' ? L']' : open;
  if (open == L'"' || open == L'[' || open == L'`') {
    for (size_t k = i + 1; k < text.size(); ++k) {
      if (text[k] != close) {
        if (text[k] < 0x20) return false;
        name->push_back(text[k]);
        continue;
      }
      if (k + 1 < text.size() && text[k + 1] == close) {
        name->push_back(close);
        ++k;
        continue;
      }
      i = k + 1;
      return !name->empty();
    }
    return false;
  }
  if (!(std::iswalpha(open) || open == L'_')) return false;
  size_t k = i;
  while (k < text.size() && (std::iswalnum(text[k]) || text[k] == L'_')) ++k;
  name->assign(text, i, k - i);
  i = k;
  return true;
}

}  // namespace

bool QuotedSelect::Parse(const std::wstring& query, std::vector<std::wstring>* fields, std::wstring* table,
                         std::wstring* where) {
  fields->clear();
  table->clear();
  where->clear();
  size_t i = 0;
  SkipBlanks(query, i);
  if (!Keyword(query, i, L"SELECT")) return false;
  SkipBlanks(query, i);
  if (i < query.size() && query[i] == L'*') {
    ++i;
  } else {
    for (;;) {
      std::wstring name;
      if (!Identifier(query, i, &name)) return false;
      fields->push_back(name);
      SkipBlanks(query, i);
      if (i < query.size() && query[i] == L',') {
        ++i;
        SkipBlanks(query, i);
        continue;
      }
      break;
    }
  }
  SkipBlanks(query, i);
  if (!Keyword(query, i, L"FROM")) return false;
  SkipBlanks(query, i);
  if (!Identifier(query, i, table)) return false;
  SkipBlanks(query, i);
  if (i == query.size()) return true;
  if (!Keyword(query, i, L"WHERE")) return false;
  SkipBlanks(query, i);
  size_t end = query.size();
  while (end > i && std::iswspace(query[end - 1])) --end;
  where->assign(query, i, end - i);
  return !where->empty();
}
