// Label angle expressions: field references and constant angles, never evaluated.
#include "Mervel/LabelAngleExpressions.h"

#include <charconv>
#include <cwctype>
#include <string>

#include <ole/comptr.h>
#include <ole/numbers.h>

#include "Mervel/FieldExpression.h"

namespace Kesh {

// Joins field and angle into one text: 45 appends "+45", while -45 appends "-45" because the
// number brings its own sign. With a null or empty field name the number stands alone.
std::wstring BuildLabelAngleExpression(const wchar_t* fieldName, double angle) {
  const bool hasField = fieldName && *fieldName;
  // Zero becomes empty text, so a lone field gets no "+0", and no field with no angle gives an
  // empty expression.
  const std::wstring number = angle == 0 ? std::wstring() : ole::FormatDoubleW(angle, 'g', 15);
  if (!hasField) return number;
  std::wstring expression = FieldExpression::Tolvexify(fieldName);
  if (angle > 0) expression += L"+";
  return expression + number;
}

// A field or a non-zero angle takes precedence; the stored expression info is consulted only when
// both are missing. The title is filled only from that info, and S_OK with both texts empty means
// there is no rotation. Both outputs are reset before the null check, so they hold empty text even
// on E_POINTER.
HRESULT GetRotationExpression(ICIMCorvaneRotationProperties* rotation, BString& title, BString& expression) {
  title = BString(L"");
  expression = BString(L"");
  if (!rotation) return E_POINTER;
  BString field;
  rotation->get_RotationField(field.Out());
  LONG angle = 0;
  // An angle that can't be read counts as zero, so it can't by itself hide the expression info.
  if (FAILED(rotation->get_AdditionalAngle(&angle))) angle = 0;
  if (!field.IsEmpty() || angle != 0) {
    expression = BString(BuildLabelAngleExpression(field.c_str(), angle).c_str());
    return S_OK;
  }
  ComPtr<ICIMAngleExpressionInfo> info;
  if (SUCCEEDED(rotation->get_RotationExpressionInfo(&info)) && info) {
    BString text, infoTitle;
    info->get_Expression(text.Out());
    info->get_Title(infoTitle.Out());
    // A title without expression text is dropped, so a title is returned only along with an
    // expression.
    if (!text.IsEmpty()) {
      expression = BString(text.c_str());
      title = BString(infoTitle.c_str());
    }
  }
  return S_OK;
}

RotationExpressionParts::RotationExpressionParts() : fieldName(L""), value(0), rotationType(NoRotation) {}
// Only the field name is moved out; the number and the type are copied, so the source keeps them.
RotationExpressionParts::RotationExpressionParts(RotationExpressionParts&& other) noexcept
    : fieldName(std::move(other.fieldName)), value(other.value), rotationType(other.rotationType) {}
RotationExpressionParts& RotationExpressionParts::operator=(RotationExpressionParts&& other) noexcept {
  fieldName = std::move(other.fieldName);
  value = other.value;
  rotationType = other.rotationType;
  return *this;
}
RotationExpressionParts::~RotationExpressionParts() = default;

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Everything above 0x7F counts as a name character, so accented letters stay inside a name. A
// non-breaking space does too, since IsSpace knows only the ASCII blanks.
bool IsNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || IsDigit(c) || c == L'_' || c == L'$' || c > 0x7F;
}

size_t SkipSpaces(const std::wstring& text, size_t i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// A field reference at `i`: "$feature" in any case, then "." and a name or a bracketed,
// quoted name. `end` is past it; false when there is none.
bool ReadFieldReference(const std::wstring& text, size_t i, std::wstring& name, size_t& end) {
  static const wchar_t kKeyword[] = L"$feature";
  const size_t length = 8;
  if (i + length > text.size()) return false;
  for (size_t k = 0; k < length; ++k)
    if (std::towlower(static_cast<wint_t>(text[i + k])) != static_cast<wint_t>(kKeyword[k])) return false;
  // Accepts $feature.Rot as well as $feature["Wind Dir"]. Blanks are allowed around the brackets'
  // parts but not before the point, and `name` and `end` are written only on success.
  size_t j = i + length;
  if (j < text.size() && text[j] == L'.') {
    size_t start = ++j;
    while (j < text.size() && IsNameChar(text[j]) && text[j] != L'$') ++j;
    if (j == start) return false;
    name = text.substr(start, j - start);
    end = j;
    return true;
  }
  j = SkipSpaces(text, j);
  if (j >= text.size() || text[j] != L'[') return false;
  j = SkipSpaces(text, j + 1);
  if (j >= text.size() || (text[j] != L'"' && text[j] != L'\'')) return false;
  const wchar_t quote = text[j];
  // The next quote of the same kind ends the name; there are no escapes, but the other kind of
  // quote may appear inside.
  const size_t close = text.find(quote, j + 1);
  if (close == std::wstring::npos) return false;
  size_t k = SkipSpaces(text, close + 1);
  if (k >= text.size() || text[k] != L']') return false;
  name = text.substr(j + 1, close - j - 1);
  end = k + 1;
  return true;
}

// The number at `i` (digits with an optional point and exponent, or a point and digits);
// `end` is past it.
bool ReadNumber(const std::wstring& text, size_t i, double& value, size_t& end) {
  // No sign is read here; the caller looks for a minus in front of the number.
  size_t j = i;
  while (j < text.size() && IsDigit(text[j])) ++j;
  const bool intDigits = j > i;
  bool fracDigits = false;
  if (j < text.size() && text[j] == L'.') {
    size_t k = j + 1;
    while (k < text.size() && IsDigit(text[k])) ++k;
    fracDigits = k > j + 1;
    // A point with no digit on either side isn't taken, so "." alone fails below.
    if (intDigits || fracDigits) j = k;
  }
  if (!intDigits && !fracDigits) return false;
  if (j < text.size() && (text[j] == L'e' || text[j] == L'E')) {
    size_t k = j + 1;
    if (k < text.size() && (text[k] == L'+' || text[k] == L'-')) ++k;
    const size_t digits = k;
    while (k < text.size() && IsDigit(text[k])) ++k;
    // The exponent counts only if it has digits: in "2em" the number ends after the 2 and "em" is
    // left for the caller.
    if (k > digits) j = k;
  }
  std::string narrow;
  for (size_t k = i; k < j; ++k) narrow.push_back(static_cast<char>(text[k]));
  // "12." is read as 12.
  if (!narrow.empty() && narrow.back() == '.') narrow.pop_back();
  if (!narrow.empty() && narrow.front() == '.') narrow.insert(narrow.begin(), '0');
  double read = 0;
  // from_chars ignores the locale, so the point is the decimal mark on every system. A value out
  // of range for a double is refused.
  const auto result = std::from_chars(narrow.data(), narrow.data() + narrow.size(), read);
  if (result.ec != std::errc()) return false;
  value = read;
  end = j;
  return true;
}

}  // namespace

// Scans the text once from left to right, without evaluating it, and keeps the first field
// reference and the first number. "$feature.Rot - 45" gives field Rot, value -45 and
// ComplexExpression. Blank text and a plain "0" return the default NoRotation parts.
RotationExpressionParts AnalyzeLabelAngleExpression(const BString& expression) {
  RotationExpressionParts parts;
  const std::wstring text(expression.c_str() ? expression.c_str() : L"");
  // `first` and `last` are offsets into the untrimmed text, as is `i` in the scan, so they can be
  // compared directly to tell whether a reference fills the whole expression.
  const size_t first = SkipSpaces(text, 0);
  size_t last = text.size();
  while (last > first && IsSpace(text[last - 1])) --last;
  const std::wstring trimmed = text.substr(first, last - first);
  if (trimmed.empty() || trimmed == L"0") return parts;
  bool haveField = false, haveNumber = false, fieldAlone = false;
  for (size_t i = 0; i < text.size();) {
    const wchar_t c = text[i];
    std::wstring name;
    size_t end = 0;
    // The reference test must come before the name test, because '$' is also a name character; a
    // '$' that starts no reference falls through and is skipped as a name.
    if (c == L'$' && ReadFieldReference(text, i, name, end)) {
      if (!haveField) {
        haveField = true;
        parts.fieldName = BString(name.c_str());
        fieldAlone = i == first && end == last;
      }
      i = end;
    } else if (c == L'"' || c == L'\'') {
      // Quoted text is jumped over so that digits or references inside it aren't picked up. An
      // unclosed quote swallows the rest.
      const size_t close = text.find(c, i + 1);
      i = close == std::wstring::npos ? text.size() : close + 1;
    } else if (IsNameChar(c) && !IsDigit(c)) {
      while (i < text.size() && IsNameChar(text[i])) ++i;
    } else if (IsDigit(c) || (c == L'.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      double number = 0;
      if (!ReadNumber(text, i, number, end)) {
        ++i;
        continue;
      }
      if (!haveNumber) {
        haveNumber = true;
        // Looks back over blanks for a minus, so "- 45" is read as -45. A subtraction looks the
        // same: the 45 in "$feature.Rot - 45" becomes negative.
        size_t k = i;
        while (k > 0 && IsSpace(text[k - 1])) --k;
        if (k > 0 && text[k - 1] == L'-') number = -number;
        parts.value = number;
      }
      i = end;
    } else {
      ++i;
    }
  }
  // SimpleInt needs digits only, so "45" qualifies while "-45" and "4.5" are ComplexExpression,
  // though their value is still filled in.
  bool digitsAlone = true;
  for (wchar_t c : trimmed) digitsAlone = digitsAlone && IsDigit(c);
  parts.rotationType = fieldAlone ? SimpleField : digitsAlone ? SimpleInt : ComplexExpression;
  return parts;
}

}  // namespace Kesh
