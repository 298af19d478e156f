/*
 * Finds field references in an expression, with their positions, so that they can be replaced, and
 * writes a field name as a $feature reference. GetFieldNames reports where each name lies in the
 * text, and Replace uses that position to change the name alone.
 */
#include "Mervel/FieldExpression.h"

namespace Kesh {

// Strips one pair of enclosing brackets, then escapes quotes and backslashes: [a"b] becomes
// $feature["a\"b"]. Null is treated as an empty name.
std::wstring FieldExpression::Tolvexify(const wchar_t* field) {
  std::wstring name = field ? field : L"";
  if (name.size() >= 2 && name.front() == L'[' && name.back() == L']') name = name.substr(1, name.size() - 2);
  std::wstring text = L"$feature[\"";
  for (wchar_t c : name) {
    if (c == L'"' || c == L'\\') text.push_back(L'\\');
    text.push_back(c);
  }
  return text + L"\"]";
}

}  // namespace Kesh

namespace Kesh {
namespace {

bool IsNameChar(wchar_t c) { return c == L'_' || (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c > 127; }

}  // namespace

FieldExpression::FieldExpression(const wchar_t* expression) : text_(expression ? expression : L"") {}

// Each entry holds the name, its start and its length, without brackets or quotes: "$feature.Pop"
// gives Pop, 9, 3. Repeated references are listed each time, since each has its own place.
std::vector<FieldExpression::FieldName> FieldExpression::GetFieldNames() const {
  std::vector<FieldName> names;
  const std::wstring& t = text_;
  const std::wstring prefix = L"$feature";
  size_t i = 0;
  while (i < t.size()) {
    const wchar_t c = t[i];
    if (c == L'"' || c == L'\'') {  // a string literal, escapes skipped
      size_t j = i + 1;
      while (j < t.size() && t[j] != c) j += t[j] == L'\\' ? 2 : 1;
      // For an unclosed literal this lies past the end of the text, which ends the loop.
      i = j + 1;
      continue;
    }
    if (t.compare(i, prefix.size(), prefix) == 0) {
      size_t j = i + prefix.size();
      if (j < t.size() && t[j] == L'.') {
        size_t k = j + 1;
        while (k < t.size() && IsNameChar(t[k])) ++k;
        if (k > j + 1) names.push_back({t.substr(j + 1, k - j - 1), j + 1, k - j - 1});
        i = k;
        continue;
      }
      if (j + 1 < t.size() && t[j] == L'[' && (t[j + 1] == L'"' || t[j + 1] == L'\'')) {
        const wchar_t quote = t[j + 1];
        const size_t end = t.find(quote, j + 2);
        if (end != std::wstring::npos && end + 1 < t.size() && t[end + 1] == L']') {
          names.push_back({t.substr(j + 2, end - j - 2), j + 2, end - j - 2});
          i = end + 2;
          continue;
        }
      }
      // Goes on right after the prefix, so that a bracket following it can still be read as a
      // plain [name].
      i = j;
      continue;
    }
    if (c == L'[') {
      const size_t end = t.find(L']', i + 1);
      // The name must hold no further opening bracket: in "[a[b]" the first bracket is passed over
      // and b is found.
      if (end != std::wstring::npos && t.find(L'[', i + 1) > end) {
        names.push_back({t.substr(i + 1, end - i - 1), i + 1, end - i - 1});
        i = end + 1;
        continue;
      }
    }
    ++i;
  }
  return names;
}

// Positions fit the text they were read from. A replacement of another length shifts what follows,
// so several references are replaced from last to first or read anew each time.
void FieldExpression::Replace(const FieldName& reference, const wchar_t* field) {
  // Subtracting after the start check cannot wrap around, whereas start plus length could
  // overflow.
  if (reference.start > text_.size() || reference.length > text_.size() - reference.start) return;
  text_.replace(reference.start, reference.length, field ? field : L"");
}

}  // namespace Kesh
