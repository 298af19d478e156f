/*
 * Turns a short arithmetic or text expression into a list of postfix steps once, then runs that
 * list against a feature's field values. Read hands the text to ExpressionReader, which writes
 * straight into the expression's steps_ and fields_ as it parses; Evaluate walks those steps with
 * a stack of values and looks at neither the text nor a row. A caller therefore has to Read first
 * and then pass Evaluate the values in the order of Fields(). EvaluatePopupExpression runs that
 * whole sequence for one row, from the parsing to the shown text.
 */
#include "FeatureExpression.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include <Qzbase/BString.h>
#include <Tabulon/Fields.h>

#include "SearchSupport.h"

namespace servimo {
namespace {

using Value = FeatureExpression::Value;

// Infinity and NaN become null here, so an overflowing product such as 1e200 * 1e200 ends as null
// instead of travelling on through later steps.
Value NumberValue(double n) { return std::isfinite(n) ? Value{Value::Number, n, {}} : Value{}; }

std::wstring NumberText(double n) {
  // Whole numbers below 1e15 in size print without a decimal point or exponent, so 3.0 shows as 3,
  // and the bound keeps the cast to long long in range. Other numbers get up to 15 significant
  // digits, which shows 0.1 + 0.2 as 0.3.
  if (n == std::floor(n) && std::fabs(n) < 1e15) return std::to_wstring(static_cast<long long>(n));
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"%.15g", n);
  return buffer;
}

// The listed numeric types all become doubles, since the arithmetic knows a single number type; a
// failed conversion leaves null. Other types, booleans and dates among them, become text, so they
// can be joined with + but give null under -, * and /.
Value ValueOf(const VARIANT* value) {
  if (!value) return {};
  switch (value->vt) {
    case VT_EMPTY:
    case VT_NULL: return {};
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: {
      VARIANT number;
      VariantInit(&number);
      Value out;
      if (SUCCEEDED(VariantChangeType(&number, value, 0, VT_R8))) out = NumberValue(number.dblVal);
      VariantClear(&number);
      return out;
    }
    default: return Value{Value::Text, 0.0, ValueText(*value)};
  }
}

}  // namespace

std::wstring FeatureExpression::Value::Shown() const {
  switch (kind) {
    case Number: return NumberText(number);
    case Text: return text;
    default: return {};
  }
}

// A small recursive-descent reader writing the steps in postfix order; nesting is bounded
// so that no text can exhaust the stack.
class ExpressionReader {
 public:
  ExpressionReader(const std::wstring& text, FeatureExpression* out) : text_(text), out_(out) {}

  // Succeeds only if the whole text is used up: 1 + 2; is read, while 1 + 2; 3 is refused for what
  // follows the semicolon.
  bool Program() {
    Skip();
    if (Word(L"return")) Skip();
    if (!Sum()) return false;
    Skip();
    if (at_ < text_.size() && text_[at_] == L';') ++at_;
    Skip();
    return at_ == text_.size();
  }

 private:
  using Step = FeatureExpression::Step;
  static constexpr int kMaxDepth = 64;

  void Skip() {
    while (at_ < text_.size() && std::iswspace(text_[at_])) ++at_;
  }
  // Matches whole words only and moves at_ only on a match, so "returned" is not taken for
  // "return", nor "$features" for "$feature".
  bool Word(const wchar_t* word) {
    const std::wstring w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    const size_t end = at_ + w.size();
    if (end < text_.size() && (std::iswalnum(text_[end]) || text_[end] == L'_')) return false;
    at_ = end;
    return true;
  }
  void Emit(Step::Op op) { out_->steps_.push_back(Step{op, 0.0, {}, 0}); }

  // Each operator is emitted after its right operand, and the loop groups equal operators from the
  // left: 8 - 3 - 2 becomes 8 3 - 2 -, which is 3. Multiplication binds tighter because Product
  // has emitted its steps before the next sign is looked at here.
  bool Sum() {
    if (!Product()) return false;
    for (;;) {
      Skip();
      if (at_ >= text_.size() || (text_[at_] != L'+' && text_[at_] != L'-')) return true;
      const wchar_t op = text_[at_++];
      if (!Product()) return false;
      Emit(op == L'+' ? Step::Add : Step::Subtract);
    }
  }

  bool Product() {
    if (!Unary()) return false;
    for (;;) {
      Skip();
      if (at_ >= text_.size() || (text_[at_] != L'*' && text_[at_] != L'/')) return true;
      const wchar_t op = text_[at_++];
      if (!Unary()) return false;
      Emit(op == L'*' ? Step::Multiply : Step::Divide);
    }
  }

  bool Unary() {
    Skip();
    if (at_ < text_.size() && (text_[at_] == L'-' || text_[at_] == L'+')) {
      const bool minus = text_[at_++] == L'-';
      // A run of signs recurses just as parentheses do, so both count against the same limit. The
      // early return leaves depth_ raised, which does not matter because the whole read then
      // fails.
      if (++depth_ > kMaxDepth) return false;
      const bool read = Unary();
      --depth_;
      // A plus sign emits no step, so +[A] is still a single field to SingleField, while -[A] is
      // not.
      if (read && minus) Emit(Step::Negate);
      return read;
    }
    return Primary();
  }

  bool Primary() {
    Skip();
    if (at_ >= text_.size()) return false;
    const wchar_t c = text_[at_];
    if (c == L'(') {
      ++at_;
      if (++depth_ > kMaxDepth) return false;
      const bool read = Sum();
      --depth_;
      Skip();
      if (!read || at_ >= text_.size() || text_[at_] != L')') return false;
      ++at_;
      return true;
    }
    if (c == L'"' || c == L'\'') {
      std::wstring s;
      if (!Quoted(&s)) return false;
      out_->steps_.push_back(Step{Step::Text, 0.0, std::move(s), 0});
      return true;
    }
    if (std::iswdigit(c) || (c == L'.' && at_ + 1 < text_.size() && std::iswdigit(text_[at_ + 1]))) {
      const size_t start = at_;
      while (at_ < text_.size() && (std::iswdigit(text_[at_]) || text_[at_] == L'.')) ++at_;
      if (at_ < text_.size() && (text_[at_] == L'e' || text_[at_] == L'E')) {
        ++at_;
        if (at_ < text_.size() && (text_[at_] == L'+' || text_[at_] == L'-')) ++at_;
        while (at_ < text_.size() && std::iswdigit(text_[at_])) ++at_;
      }
      // The scan above is loose and wcstod decides: it stops at the second point of 1.2.3 and at
      // the e of 1e, and the characters left over refuse the number instead of reading it in part.
      const std::wstring digits = text_.substr(start, at_ - start);
      wchar_t* end = nullptr;
      const double n = std::wcstod(digits.c_str(), &end);
      if (!end || *end) return false;
      out_->steps_.push_back(Step{Step::Number, n, {}, 0});
      return true;
    }
    if (c == L'[') {  // the legacy field form
      const size_t close = text_.find(L']', at_);
      if (close == std::wstring::npos || close == at_ + 1) return false;
      const std::wstring name = text_.substr(at_ + 1, close - at_ - 1);
      at_ = close + 1;
      return Field(name);
    }
    if (Word(L"$feature")) {
      if (at_ < text_.size() && text_[at_] == L'.') {
        const size_t start = ++at_;
        while (at_ < text_.size() && (std::iswalnum(text_[at_]) || text_[at_] == L'_')) ++at_;
        if (at_ == start) return false;
        return Field(text_.substr(start, at_ - start));
      }
      if (at_ < text_.size() && text_[at_] == L'[') {
        ++at_;
        Skip();
        std::wstring name;
        if (at_ >= text_.size() || (text_[at_] != L'"' && text_[at_] != L'\'') || !Quoted(&name)) return false;
        Skip();
        if (at_ >= text_.size() || text_[at_] != L']') return false;
        ++at_;
        return Field(name);
      }
    }
    return false;
  }

  // Expects at_ on the opening quote. A backslash takes the next character as it stands, so \n
  // gives the letter n and not a line break; a text without its closing quote is refused.
  bool Quoted(std::wstring* s) {
    const wchar_t quote = text_[at_++];
    while (at_ < text_.size() && text_[at_] != quote) {
      if (text_[at_] == L'\\' && at_ + 1 < text_.size()) ++at_;
      *s += text_[at_++];
    }
    if (at_ >= text_.size()) return false;
    ++at_;
    return true;
  }

  // A name used again shares its first slot: [A] + [B] + [A] lists two fields, and its field steps
  // point to 0, 1 and 0. The comparison is exact, so names that differ only in case get a slot
  // each.
  bool Field(const std::wstring& name) {
    std::vector<std::wstring>& fields = out_->fields_;
    const size_t index = size_t(std::find(fields.begin(), fields.end(), name) - fields.begin());
    if (index == fields.size()) fields.push_back(name);
    out_->steps_.push_back(Step{Step::Field, 0.0, {}, index});
    return true;
  }

  const std::wstring& text_;
  FeatureExpression* out_;
  size_t at_ = 0;
  int depth_ = 0;
};

bool FeatureExpression::Read(const std::wstring& text) {
  steps_.clear();
  fields_.clear();
  if (ExpressionReader(text, this).Program()) return true;
  // Steps written before the failure are dropped, so a refused expression evaluates to null and
  // not to the part that could be read.
  steps_.clear();
  fields_.clear();
  return false;
}

int FeatureExpression::SingleField() const {
  return steps_.size() == 1 && steps_[0].op == Step::Field ? int(steps_[0].field) : -1;
}

FeatureExpression::Value FeatureExpression::Evaluate(const std::vector<const VARIANT*>& values) const {
  std::vector<Value> stack;
  for (const Step& step : steps_) {
    switch (step.op) {
      case Step::Number: stack.push_back(NumberValue(step.number)); continue;
      case Step::Text: stack.push_back(Value{Value::Text, 0.0, step.text}); continue;
      case Step::Field: stack.push_back(ValueOf(step.field < values.size() ? values[step.field] : nullptr)); continue;
      case Step::Negate: {
        Value& v = stack.back();
        v = v.kind == Value::Number ? NumberValue(-v.number) : Value{};
        continue;
      }
      default: break;
    }
    // The reader emits a binary operator only after both operands, so two values are waiting here,
    // the right one on top. The result overwrites the left one in place.
    const Value right = std::move(stack.back());
    stack.pop_back();
    Value& left = stack.back();
    // One text operand is enough to make + a join, decided step by step: 1 + 2 + "a" gives 3a,
    // while "a" + 1 + 2 gives a12.
    if (step.op == Step::Add && (left.kind == Value::Text || right.kind == Value::Text))
      left = Value{Value::Text, 0.0, left.Shown() + right.Shown()};
    else if (left.kind != Value::Number || right.kind != Value::Number || (step.op == Step::Divide && right.number == 0.0))
      left = Value{};
    else if (step.op == Step::Add)
      left = NumberValue(left.number + right.number);
    else if (step.op == Step::Subtract)
      left = NumberValue(left.number - right.number);
    else if (step.op == Step::Multiply)
      left = NumberValue(left.number * right.number);
    else
      left = NumberValue(left.number / right.number);
  }
  return stack.empty() ? Value{} : stack.back();
}

bool EvaluatePopupExpression(const std::wstring& expression, IRow* row, std::wstring* text) {
  text->clear();
  FeatureExpression read;
  if (!read.Read(expression)) return false;
  ComPtr<IFields> fields;
  if (row && FAILED(row->get_Fields(&fields))) fields = nullptr;
  std::vector<VARIANT> values(read.Fields().size());
  std::vector<const VARIANT*> given(values.size(), nullptr);
  for (size_t i = 0; i < values.size(); ++i) {
    VariantInit(&values[i]);
    LONG index = -1;
    if (fields && SUCCEEDED(fields->FindField(BString(read.Fields()[i].c_str()), &index)) && index >= 0 &&
        SUCCEEDED(row->get_Value(index, &values[i])))
      given[i] = &values[i];
  }
  *text = read.Evaluate(given).Shown();
  // Cleared only now because given points into values while Evaluate runs. The loop initialised
  // each element, so those that were never filled can be cleared as well.
  for (VARIANT& v : values) VariantClear(&v);
  return true;
}

}  // namespace servimo
