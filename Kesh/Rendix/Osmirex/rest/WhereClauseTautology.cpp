/*
 * Recognizes a where clause that is only a value compared with itself. The text is cut into
 * tokens, and just the three-token shape "A = A" goes on to the test of A as a number or a
 * non-nullable field.
 */
#include "rest/WhereClauseTautology.h"

#include <cwctype>
#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Tabulon/Fields.h>
#include <ole/comptr.h>

namespace ovra {
namespace {

bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

// Words, or single characters for everything else; blanks separate tokens.
std::vector<std::wstring> Tokenize(const wchar_t* text) {
  std::vector<std::wstring> tokens;
  for (const wchar_t* p = text; *p;) {
    if (std::iswspace(*p)) {
      ++p;
    } else if (IsWordChar(*p)) {
      // A dot joins a word only before a digit: "1.0" is one token, but "T.F" is three, so a
      // comparison of qualified names has too many tokens to match.
      const wchar_t* start = p;
      while (*p && (IsWordChar(*p) || (*p == L'.' && std::iswdigit(p[1])))) ++p;
      tokens.emplace_back(start, p);
    } else {
      tokens.emplace_back(1, *p++);
    }
  }
  return tokens;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

bool IsNumberLiteral(const std::wstring& token) {
  bool digit = false;
  for (wchar_t c : token) {
    if (std::iswdigit(c)) digit = true;
    else if (c != L'.') return false;
  }
  return digit;
}

bool IsNonNullableField(ITable* table, const std::wstring& name) {
  LONG index = -1;
  if (!table || FAILED(table->FindField(BString(name), &index)) || index < 0) return false;
  ComPtr<IFields> fields;
  ComPtr<IField> field;
  // Starts as nullable, and any failed lookup also answers false, so doubt means the clause is not
  // called a tautology.
  VARIANT_BOOL nullable = VARIANT_TRUE;
  return SUCCEEDED(table->get_Fields(&fields)) && fields && SUCCEEDED(fields->get_Field(index, &field)) && field &&
         SUCCEEDED(field->get_IsNullable(&nullable)) && nullable == VARIANT_FALSE;
}

}  // namespace

bool IsSelfComparisonTautology(const wchar_t* where, ITable* table) {
  if (!where) return false;
  const std::vector<std::wstring> tokens = Tokenize(where);
  // "1=1" gives "1", "=", "1" and passes; "1 = 1.0" fails because the texts are compared, not the
  // values.
  if (tokens.size() != 3 || tokens[1] != L"=" || !IsWordChar(tokens[0][0]) || !SameNoCase(tokens[0], tokens[2]))
    return false;
  return IsNumberLiteral(tokens[0]) || IsNonNullableField(table, tokens[0]);
}

}  // namespace ovra
