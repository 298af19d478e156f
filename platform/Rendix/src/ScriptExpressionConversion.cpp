// Label expressions of the script engines translated to the simple form. A small scanner
// reads operands (field references, literals, numbers) separated by the engine's
// concatenation operator; anything else is refused with a reason. Nothing is evaluated.
#include <cwctype>
#include <string>
#include <vector>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {
namespace {

enum class Dialect { VBScript, JScript, Python, Simple };

class ExpressionScanner {
 public:
  ExpressionScanner(const std::wstring& text, Dialect dialect) : text_(text), dialect_(dialect) {}

  // The simple form, or false with `error_` set.
  bool Translate(std::wstring& out) {
    std::vector<std::wstring> operands;
    SkipSpace();
    if (AtEnd()) return Fail(L"the expression is empty");
    for (;;) {
      std::wstring operand;
      if (!Operand(operand)) return false;
      operands.push_back(std::move(operand));
      SkipSpace();
      if (AtEnd()) break;
      if (!Concatenation()) return Fail(L"only field references, literals and concatenation are supported");
      SkipSpace();
      if (AtEnd()) return Fail(L"the expression ends after a concatenation");
    }
    out.clear();
    for (size_t i = 0; i < operands.size(); ++i) {
      if (i) out += L" CONCAT ";
      out += operands[i];
    }
    return true;
  }
  const std::wstring& Error() const { return error_; }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  wchar_t Peek() const { return AtEnd() ? L'\0' : text_[pos_]; }
  void SkipSpace() {
    while (!AtEnd() && std::iswspace(static_cast<wint_t>(text_[pos_]))) ++pos_;
  }
  bool Fail(const wchar_t* reason) {
    error_ = L"The label expression cannot be converted: ";
    error_ += reason;
    error_ += L" (at character " + std::to_wstring(pos_ + 1) + L").";
    return false;
  }

  bool Operand(std::wstring& out) {
    wchar_t c = Peek();
    if (c == L'[') return Field(L']', out);
    if (c == L'!' && dialect_ == Dialect::Python) return Field(L'!', out);
    if (c == L'"') return Literal(L'"', out);
    if (c == L'\'' && (dialect_ == Dialect::JScript || dialect_ == Dialect::Python)) return Literal(L'\'', out);
    if (std::iswdigit(static_cast<wint_t>(c))) return Number(out);
    return Fail(L"a field reference or a literal was expected");
  }

  bool Field(wchar_t close, std::wstring& out) {
    size_t start = ++pos_;
    while (!AtEnd() && text_[pos_] != close) {
      wchar_t c = text_[pos_];
      if (c == L'[' || c == L']' || c == L'!' || c < 0x20) return Fail(L"a field name holds a character it cannot hold");
      ++pos_;
    }
    if (AtEnd()) return Fail(L"a field reference is not closed");
    std::wstring name = text_.substr(start, pos_ - start);
    ++pos_;
    if (name.empty()) return Fail(L"a field reference is empty");
    out = L"[" + name + L"]";
    return true;
  }

  bool Literal(wchar_t quote, std::wstring& out) {
    const bool backslashEscapes = dialect_ == Dialect::JScript || dialect_ == Dialect::Python;
    std::wstring value;
    ++pos_;
    for (;;) {
      if (AtEnd()) return Fail(L"a literal is not closed");
      wchar_t c = text_[pos_++];
      if (c == quote) {
        if (!backslashEscapes && Peek() == quote) {
          value += quote;
          ++pos_;
          continue;
        }
        break;
      }
      if (backslashEscapes && c == L'\\') {
        wchar_t next = Peek();
        if (next != L'\\' && next != L'"' && next != L'\'') return Fail(L"a literal holds an escape that is not supported");
        value += next;
        ++pos_;
        continue;
      }
      if (c == L'\r' || c == L'\n') return Fail(L"a literal spans lines");
      value += c;
    }
    out = L"\"";
    for (wchar_t c : value) {
      if (c == L'"') out += L'"';
      out += c;
    }
    out += L'"';
    return true;
  }

  bool Number(std::wstring& out) {
    size_t start = pos_;
    bool dot = false;
    while (!AtEnd() && (std::iswdigit(static_cast<wint_t>(text_[pos_])) || (text_[pos_] == L'.' && !dot))) {
      if (text_[pos_] == L'.') dot = true;
      ++pos_;
    }
    if (text_[pos_ - 1] == L'.') return Fail(L"a number ends with its decimal point");
    out = text_.substr(start, pos_ - start);
    return true;
  }

  bool Concatenation() {
    wchar_t c = Peek();
    switch (dialect_) {
      case Dialect::VBScript:
        if (c == L'&' || c == L'+') return ++pos_, true;
        return false;
      case Dialect::JScript:
      case Dialect::Python:
        if (c == L'+') return ++pos_, true;
        return false;
      case Dialect::Simple: {
        static const std::wstring keyword = L"CONCAT";
        if (text_.size() - pos_ < keyword.size()) return false;
        for (size_t i = 0; i < keyword.size(); ++i)
          if (std::towupper(static_cast<wint_t>(text_[pos_ + i])) != static_cast<wint_t>(keyword[i])) return false;
        size_t after = pos_ + keyword.size();
        if (after < text_.size() && !std::iswspace(static_cast<wint_t>(text_[after])) && text_[after] != L'[' &&
            text_[after] != L'"')
          return false;
        pos_ = after;
        return true;
      }
    }
    return false;
  }

  const std::wstring& text_;
  Dialect dialect_;
  size_t pos_ = 0;
  std::wstring error_;
};

HRESULT Convert(Dialect dialect, const String& expression, String& converted, String& error) {
  ExpressionScanner scanner(expression.str(), dialect);
  std::wstring out;
  if (!scanner.Translate(out)) {
    converted = String();
    error = String(scanner.Error());
    return E_INVALIDARG;
  }
  converted = String(out);
  error = String();
  return S_OK;
}

}  // namespace

HRESULT ConvertVBScriptExpression(const String& expression, String& converted, String& error) {
  return Convert(Dialect::VBScript, expression, converted, error);
}
HRESULT ConvertJScriptExpression(const String& expression, String& converted, String& error) {
  return Convert(Dialect::JScript, expression, converted, error);
}
HRESULT ConvertPythonScriptExpression(const String& expression, String& converted, String& error) {
  return Convert(Dialect::Python, expression, converted, error);
}
HRESULT ConvertSimpleScriptExpression(const String& expression, String& converted, String& error) {
  return Convert(Dialect::Simple, expression, converted, error);
}

}  // namespace MapServiceHelpers
