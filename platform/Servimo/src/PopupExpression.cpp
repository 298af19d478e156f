/*
 * Evaluates a popup expression in one pass from left to right, computing values on the way with no
 * syntax tree in between. Control falls from Program through Sum, Product and Unary to Primary, so
 * each level binds tighter than the one before, and Primary climbs back to Sum for parentheses.
 * The levels share the position at_ and the nesting count depth_. Two outcomes must stay apart: an
 * empty optional refuses the whole expression, while a Null value is a valid result that shows as
 * empty text.
 */
#include "PopupExpression.h"

#include <cmath>
#include <cwctype>
#include <optional>

#include <Qzbase/BString.h>
#include <Tabulon/Fields.h>

#include "SearchSupport.h"

namespace servimo {
namespace {

// Only the member that `kind` names carries meaning; a default Value is Null.
struct Value {
  enum Kind { Null, Number, Text } kind = Null;
  double number = 0.0;
  std::wstring text;
};

// Infinities and NaN become Null, so an overflow such as 1e308 * 10 shows as empty text and not as
// "inf".
Value NumberValue(double n) { return std::isfinite(n) ? Value{Value::Number, n, {}} : Value{}; }

std::wstring NumberText(double n) {
  // Whole numbers print without a decimal point: 3.0 gives "3". The bound is tested before the
  // cast, since a double beyond the range of long long must not be cast.
  if (n == std::floor(n) && std::fabs(n) < 1e15) return std::to_wstring(static_cast<long long>(n));
  wchar_t buffer[64];
  // Fifteen digits hide binary rounding: 0.1 + 0.2 prints as "0.3". 1e15 lands here too and prints
  // as "1e+15".
  std::swprintf(buffer, 64, L"%.15g", n);
  return buffer;
}

std::wstring TextOf(const Value& v) {
  switch (v.kind) {
    case Value::Number: return NumberText(v.number);
    case Value::Text: return v.text;
    default: return {};
  }
}

// A deliberately small recursive-descent reader; nesting is bounded so that no text can
// exhaust the stack.
class Reader {
 public:
  // The text is held by reference and the row is borrowed, so both must outlive the reader.
  Reader(const std::wstring& text, IRow* row) : text_(text), row_(row) {}

  std::optional<Value> Program() {
    Skip();
    if (Word(L"return")) Skip();
    std::optional<Value> v = Sum();
    Skip();
    if (at_ < text_.size() && text_[at_] == L';') ++at_;
    Skip();
    // Text left over, as in "1 2", refuses the expression even though its start could be read.
    if (!v || at_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void Skip() {
    while (at_ < text_.size() && std::iswspace(text_[at_])) ++at_;
  }
  bool Word(const wchar_t* word) {
    const std::wstring w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    const size_t end = at_ + w.size();
    // A word must end here: "returned" does not count as "return", nor "$features" as "$feature".
    if (end < text_.size() && (std::iswalnum(text_[end]) || text_[end] == L'_')) return false;
    at_ = end;
    return true;
  }

  std::optional<Value> Sum() {
    std::optional<Value> left = Product();
    // Folding into `left` groups operators of equal rank from the left: 1 + 2 + 'a' gives "3a",
    // but 'a' + 1 + 2 gives "a12".
    while (left) {
      Skip();
      if (at_ >= text_.size() || (text_[at_] != L'+' && text_[at_] != L'-')) break;
      const wchar_t op = text_[at_++];
      std::optional<Value> right = Product();
      if (!right) return std::nullopt;
      if (op == L'+' && (left->kind == Value::Text || right->kind == Value::Text))
        left = Value{Value::Text, 0.0, TextOf(*left) + TextOf(*right)};
      else if (left->kind != Value::Number || right->kind != Value::Number)
        left = Value{};
      else
        left = NumberValue(op == L'+' ? left->number + right->number : left->number - right->number);
    }
    return left;
  }

  std::optional<Value> Product() {
    std::optional<Value> left = Unary();
    while (left) {
      Skip();
      if (at_ >= text_.size() || (text_[at_] != L'*' && text_[at_] != L'/')) break;
      const wchar_t op = text_[at_++];
      std::optional<Value> right = Unary();
      if (!right) return std::nullopt;
      // Texts are not converted to numbers: '2' * 3 is Null.
      if (left->kind != Value::Number || right->kind != Value::Number || (op == L'/' && right->number == 0.0))
        left = Value{};
      else
        left = NumberValue(op == L'*' ? left->number * right->number : left->number / right->number);
    }
    return left;
  }

  std::optional<Value> Unary() {
    Skip();
    if (at_ < text_.size() && (text_[at_] == L'-' || text_[at_] == L'+')) {
      const bool minus = text_[at_++] == L'-';
      // Signs and parentheses share one count, so a mix of them is bounded too. The count is not
      // taken back on refusal, since a refusal ends the whole reading.
      if (++depth_ > kMaxDepth) return std::nullopt;
      std::optional<Value> v = Unary();
      --depth_;
      if (!v || !minus) return v;
      return v->kind == Value::Number ? NumberValue(-v->number) : Value{};
    }
    return Primary();
  }

  std::optional<Value> Primary() {
    Skip();
    if (at_ >= text_.size()) return std::nullopt;
    const wchar_t c = text_[at_];
    if (c == L'(') {
      ++at_;
      if (++depth_ > kMaxDepth) return std::nullopt;
      std::optional<Value> v = Sum();
      --depth_;
      Skip();
      if (!v || at_ >= text_.size() || text_[at_] != L')') return std::nullopt;
      ++at_;
      return v;
    }
    if (c == L'"' || c == L'\'') {
      std::optional<std::wstring> s = Quoted();
      if (!s) return std::nullopt;
      return Value{Value::Text, 0.0, *s};
    }
    if (std::iswdigit(c) || (c == L'.' && at_ + 1 < text_.size() && std::iswdigit(text_[at_ + 1]))) {
      // Only decimal characters are collected, so "0x10" yields 0 here and is then refused for the
      // leftover "x10".
      const size_t start = at_;
      while (at_ < text_.size() && (std::iswdigit(text_[at_]) || text_[at_] == L'.')) ++at_;
      if (at_ < text_.size() && (text_[at_] == L'e' || text_[at_] == L'E')) {
        ++at_;
        if (at_ < text_.size() && (text_[at_] == L'+' || text_[at_] == L'-')) ++at_;
        while (at_ < text_.size() && std::iswdigit(text_[at_])) ++at_;
      }
      const std::wstring digits = text_.substr(start, at_ - start);
      wchar_t* end = nullptr;
      const double n = std::wcstod(digits.c_str(), &end);
      // wcstod must use up the whole run: it stops after "1.2" in "1.2.3" and after "1" in "1e",
      // so both are refused.
      if (!end || *end) return std::nullopt;
      return NumberValue(n);
    }
    if (c == L'[') {  // the legacy field form
      const size_t close = text_.find(L']', at_);
      if (close == std::wstring::npos || close == at_ + 1) return std::nullopt;
      const std::wstring name = text_.substr(at_ + 1, close - at_ - 1);
      at_ = close + 1;
      return Field(name);
    }
    // The dot or bracket must follow at once; a bare $feature falls through to the refusal at the
    // end.
    if (Word(L"$feature")) {
      if (at_ < text_.size() && text_[at_] == L'.') {
        const size_t start = ++at_;
        while (at_ < text_.size() && (std::iswalnum(text_[at_]) || text_[at_] == L'_')) ++at_;
        if (at_ == start) return std::nullopt;
        return Field(text_.substr(start, at_ - start));
      }
      if (at_ < text_.size() && text_[at_] == L'[') {
        ++at_;
        Skip();
        std::optional<std::wstring> name = at_ < text_.size() && (text_[at_] == L'"' || text_[at_] == L'\'')
                                               ? Quoted()
                                               : std::nullopt;
        Skip();
        if (!name || at_ >= text_.size() || text_[at_] != L']') return std::nullopt;
        ++at_;
        return Field(*name);
      }
    }
    return std::nullopt;
  }

  // Expects at_ on the opening quote and leaves it behind the closing one. A backslash takes the
  // next character as it is, so \' gives a quote and \n the letter n. A text without its closing
  // quote is refused.
  std::optional<std::wstring> Quoted() {
    const wchar_t quote = text_[at_++];
    std::wstring s;
    while (at_ < text_.size() && text_[at_] != quote) {
      if (text_[at_] == L'\\' && at_ + 1 < text_.size()) ++at_;
      s += text_[at_++];
    }
    if (at_ >= text_.size()) return std::nullopt;
    ++at_;
    return s;
  }

  // Whatever fails here gives Null and not a refusal, so an expression is refused for its form
  // alone, whatever the row holds.
  Value Field(const std::wstring& name) {
    ComPtr<IFields> fields;
    LONG index = -1;
    if (!row_ || FAILED(row_->get_Fields(&fields)) || !fields || FAILED(fields->FindField(BString(name.c_str()), &index)) ||
        index < 0)
      return Value{};
    VARIANT value;
    VariantInit(&value);
    if (FAILED(row_->get_Value(index, &value))) return Value{};
    Value out;
    switch (value.vt) {
      case VT_EMPTY:
      case VT_NULL: break;
      case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
      case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
      case VT_R4: case VT_R8: {
        VARIANT number;
        VariantInit(&number);
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8))) out = NumberValue(number.dblVal);
        VariantClear(&number);
        break;
      }
      default: out = Value{Value::Text, 0.0, ValueText(value)};
    }
    // The variant may own a string or an object, so it is released once `out` has been filled.
    VariantClear(&value);
    return out;
  }

  const std::wstring& text_;
  IRow* row_;
  size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

bool EvaluatePopupExpression(const std::wstring& expression, IRow* row, std::wstring* text) {
  // Cleared before the reading starts, so `text` must not be the same string as `expression`.
  text->clear();
  std::optional<Value> value = Reader(expression, row).Program();
  if (!value) return false;
  *text = TextOf(*value);
  return true;
}

}  // namespace servimo
