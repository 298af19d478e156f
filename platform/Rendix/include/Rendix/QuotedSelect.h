// "SELECT <names> FROM <table> [WHERE <clause>]" whose names may be quoted: "..." with ""
// inside, [...] with ]] inside, or `...` with `` inside. A quoted name is one name, even
// when it holds FROM, ";", "--", blanks or a quote.
#pragma once

#include <string>
#include <vector>

class QuotedSelect {
 public:
  // False for anything else: several statements, joins, expressions, an unclosed quote.
  // `fields` empty means "*"; `where` is the text after WHERE, trimmed.
  static bool Parse(const std::wstring& query, std::vector<std::wstring>* fields, std::wstring* table,
                    std::wstring* where);
};
