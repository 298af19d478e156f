/*
 * Backs String with formatting, number parsing, case-blind comparison and trimming over the wide
 * string text_, and adds list splitting and Variant-to-text conversion. Format and AppendFormat
 * pass their arguments to FormatV, which parses the format itself, sending numbers through
 * swprintf and text through AppendText. Comparisons go through QzCompareNoCase, which treats null
 * as empty. LoadString, AppendFormat, TrimLeft and TrimRight change the object, while ToLower,
 * ToUpper and Trim return a new one.
 */
#include "Qzbase/String.h"

#include <algorithm>
#include <cwctype>

#include <ole/numbers.h>

#include "Qzbase/BString.h"
#include "Qzbase/StringTable.h"
#include "Qzbase/Variant.h"

String::String(UINT id, HMODULE module) { LoadString(id, module); }

// The text is cleared first, so a failed lookup leaves it empty; loaded_ tells a missing id from
// an entry whose text is empty.
bool String::LoadString(UINT id, HMODULE module) {
  text_.clear();
  loaded_ = QzLoadString(module, id, &text_);
  return loaded_;
}

namespace {

// Appends one conversion of `spec` (without the length modifier) to `out`.
template <class T>
void AppendNumber(std::wstring* out, const std::wstring& spec, T value) {
  // A result that does not fit, terminator included, makes swprintf return a negative value, and
  // nothing is appended.
  wchar_t buffer[512];
  int n = std::swprintf(buffer, 512, spec.c_str(), value);
  if (n > 0) out->append(buffer, static_cast<size_t>(n));
}

// Precision cuts the text before width pads it: width 6 and precision 3 turn "abcdef" into three
// spaces and "abc". A negative precision means no cut.
void AppendText(std::wstring* out, const std::wstring& flags, int width, int precision, std::wstring text) {
  if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(static_cast<size_t>(precision));
  bool left = flags.find(L'-') != std::wstring::npos;
  size_t pad = (width > 0 && static_cast<size_t>(width) > text.size()) ? static_cast<size_t>(width) - text.size() : 0;
  if (!left) out->append(pad, L' ');
  out->append(text);
  if (left) out->append(pad, L' ');
}

}  // namespace

String String::FormatV(const wchar_t* format, va_list args) {
  std::wstring out;
  if (!format) return String();
  for (const wchar_t* p = format; *p; ++p) {
    if (*p != L'%') {
      out.push_back(*p);
      continue;
    }
    ++p;
    if (*p == L'%') {
      out.push_back(L'%');
      continue;
    }
    // wcschr also matches the terminating null, so the loop tests *p first; otherwise it would run
    // past the end of the format.
    std::wstring flags;
    while (*p && std::wcschr(L"-+ #0", *p)) flags.push_back(*p++);
    // -1 means not given and keeps the field out of the rebuilt spec.
    int width = -1, precision = -1;
    // Arguments must be taken in the order width, precision, value, since va_arg can't go back.
    if (*p == L'*') {
      width = va_arg(args, int);
      ++p;
    } else if (std::iswdigit(*p)) {
      width = 0;
      while (std::iswdigit(*p)) width = width * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
      ++p;
      precision = 0;
      if (*p == L'*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        while (std::iswdigit(*p)) precision = precision * 10 + (*p++ - L'0');
      }
    }
    // Length: h, l (32-bit, as on the platform), ll / I64 (64-bit), z (size_t).
    enum { kNone, kShort, kLong, kLongLong, kSize } length = kNone;
    bool narrowText = false, wideText = false;
    if (*p == L'h') {
      length = kShort;
      narrowText = true;
      ++p;
    } else if (*p == L'l') {
      ++p;
      if (*p == L'l') {
        length = kLongLong;
        ++p;
      } else {
        length = kLong;
        wideText = true;
      }
    } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
      length = kLongLong;
      p += 3;
    } else if (*p == L'z') {
      length = kSize;
      ++p;
    }
    // A format that ends inside a conversion, such as "50%", stops here; the loop's ++p would
    // otherwise step over the terminator.
    if (!*p) break;
    wchar_t conv = *p;
    // The spec is rebuilt because '*' values are already consumed and I64 becomes ll: "%-08I64x"
    // ends up as "%-08llx".
    std::wstring spec = L"%" + flags;
    if (width >= 0) spec += std::to_wstring(width);
    if (precision >= 0) spec += L"." + std::to_wstring(precision);
    switch (conv) {
      case L'd':
      case L'i':
        if (length == kLongLong) AppendNumber(&out, spec + L"lld", va_arg(args, long long));
        else if (length == kSize) AppendNumber(&out, spec + L"zd", va_arg(args, ptrdiff_t));
        else AppendNumber(&out, spec + L"d", va_arg(args, int));
        break;
      case L'u':
      case L'x':
      case L'X':
      case L'o': {
        std::wstring c(1, conv);
        if (length == kLongLong) AppendNumber(&out, spec + L"ll" + c, va_arg(args, unsigned long long));
        else if (length == kSize) AppendNumber(&out, spec + L"z" + c, va_arg(args, size_t));
        else AppendNumber(&out, spec + c, va_arg(args, unsigned int));
        break;
      }
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G': {
        // Must live until the closing brace, so that it covers the swprintf call inside
        // AppendNumber.
        ole::ClassicNumbersScope classic;  // '.' whatever the locale
        AppendNumber(&out, spec + std::wstring(1, conv), va_arg(args, double));
        break;
      }
      case L'c':
      case L'C':
        AppendText(&out, flags, width, -1, std::wstring(1, static_cast<wchar_t>(va_arg(args, int))));
        break;
      case L'p':
        AppendNumber(&out, spec + L"p", va_arg(args, void*));
        break;
      case L's':
      case L'S': {
        // Plain %s is wide and plain %S narrow; h forces narrow and l forces wide for either
        // letter.
        bool narrow = narrowText || (conv == L'S' && !wideText);
        if (narrow) {
          const char* s = va_arg(args, const char*);
          AppendText(&out, flags, width, precision, s ? ole::FromUtf8(s) : L"(null)");
        } else {
          const wchar_t* s = va_arg(args, const wchar_t*);
          AppendText(&out, flags, width, precision, s ? s : L"(null)");
        }
        break;
      }
      // An unknown conversion is echoed without its flags and width and takes no argument: "%5q"
      // gives "%q".
      default:
        out.push_back(L'%');
        out.push_back(conv);
        break;
    }
  }
  return String(std::move(out));
}

String String::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  String result = FormatV(format, args);
  va_end(args);
  return result;
}

String& String::AppendFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is complete before text_ changes, so this string's own c_str() may be among the
  // arguments.
  text_ += FormatV(format, args).str();
  va_end(args);
  return *this;
}

// Returns -1, 0 or 1. A prefix sorts first: "ab" against "ABC" meets the terminator against 'c'
// and gives -1.
int QzCompareNoCase(const wchar_t* a, const wchar_t* b) {
  a = a ? a : L"";
  b = b ? b : L"";
  for (;; ++a, ++b) {
    wint_t ca = std::towlower(static_cast<wint_t>(*a)), cb = std::towlower(static_cast<wint_t>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

bool String::EqualsNoCase(const wchar_t* other) const { return QzCompareNoCase(c_str(), other) == 0; }
int String::CompareNoCase(const wchar_t* other) const { return QzCompareNoCase(c_str(), other); }

double String::AsDouble() const {
  wchar_t* end = nullptr;
  const double value = ole::ParseDouble(text_.c_str(), &end);
  // An end pointer still at the start means no number was read.
  return end == text_.c_str() ? 0.0 : value;
}

double String::AsDBaseDouble() const {
  std::wstring number = Trim().str();
  // A comma counts as the decimal sign just when there is no dot: " 3,5 " is read as "3.5". The
  // first comma alone is replaced.
  if (number.find(L'.') == std::wstring::npos) {
    const size_t comma = number.find(L',');
    if (comma != std::wstring::npos) number[comma] = L'.';
  }
  return String(std::move(number)).AsDouble();
}

int String::FindNoCase(const wchar_t* text, size_t start) const {
  const std::wstring needle = text ? text : L"";
  // start is checked first, because the unsigned subtraction would wrap if it lay past the end.
  if (start > text_.size() || needle.size() > text_.size() - start) return -1;
  const auto same = [](wchar_t a, wchar_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
  };
  const auto found = std::search(text_.begin() + static_cast<std::ptrdiff_t>(start), text_.end(), needle.begin(),
                                 needle.end(), same);
  // An empty needle matches at start, even at the very end, so reaching end() is a miss just for a
  // non-empty one.
  return found == text_.end() && !needle.empty() ? -1 : static_cast<int>(found - text_.begin());
}

String String::ToLower() const {
  std::wstring s = text_;
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return String(std::move(s));
}

String String::ToUpper() const {
  std::wstring s = text_;
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return String(std::move(s));
}

String String::Trim() const {
  size_t b = 0, e = text_.size();
  while (b < e && std::iswspace(static_cast<wint_t>(text_[b]))) ++b;
  while (e > b && std::iswspace(static_cast<wint_t>(text_[e - 1]))) --e;
  return String(text_.substr(b, e - b));
}

String& String::TrimLeft(const wchar_t* set) {
  // set is a list of characters, not a prefix. When all the text belongs to it, npos is capped to
  // the length and everything goes.
  if (set && *set) text_.erase(0, std::min(text_.find_first_not_of(set), text_.size()));
  return *this;
}

String& String::TrimRight(const wchar_t* set) {
  if (!set || !*set) return *this;
  const size_t last = text_.find_last_not_of(set);
  text_.erase(last == std::wstring::npos ? 0 : last + 1);
  return *this;
}

DelimitedList::DelimitedList(const wchar_t* text, wchar_t delimiter) {
  std::wstring s = text ? text : L"";
  size_t start = 0;
  // A trailing delimiter gives one last empty item, dropped like other blank ones: "a, ,b," yields
  // "a" and "b". Setting start to size + 1 ends the loop.
  while (start <= s.size()) {
    size_t end = s.find(delimiter, start);
    if (end == std::wstring::npos) end = s.size();
    String item = String(s.substr(start, end - start)).Trim();
    if (!item.IsEmpty()) items_.push_back(item.str());
    start = end + 1;
  }
}

bool DelimitedList::ContainsNoCase(const wchar_t* item) const {
  for (const auto& i : items_)
    if (QzCompareNoCase(i.c_str(), item) == 0) return true;
  return false;
}

BString::BString(UINT id, HMODULE module) {
  String s(id, module);
  // An entry with empty text still allocates an empty BSTR; a missing id leaves b_ untouched.
  if (s.IsLoaded()) b_ = SysAllocStringLen(s.c_str(), static_cast<UINT>(s.Length()));
}

std::wstring Variant::ToString() const {
  // Reading by stored length keeps embedded nulls.
  if (vt == VT_BSTR) return bstrVal ? std::wstring(bstrVal, SysStringLen(bstrVal)) : std::wstring();
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, this, 0, VT_BSTR))) return {};
  // The copy must precede VariantClear, which frees the converted BSTR.
  std::wstring result(text.bstrVal ? text.bstrVal : L"", SysStringLen(text.bstrVal));
  VariantClear(&text);
  return result;
}
