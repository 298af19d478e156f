// The foundation library's wide-string class, with printf-style formatting in the
// platform's convention (%s is a wide string, %S a narrow one, %ld is 32-bit) and
// string-table loading.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include <ole/oleauto.h>

class String {
 public:
  String() = default;
  String(const wchar_t* text) : text_(text ? text : L"") {}
  String(const wchar_t* text, size_t length) : text_(text ? std::wstring(text, length) : std::wstring()) {}
  String(std::wstring text) : text_(std::move(text)) {}
  // Loads string-table entry `id` of `module`; empty when there is none (see IsLoaded).
  String(UINT id, HMODULE module);

  bool LoadString(UINT id, HMODULE module);
  bool IsLoaded() const { return loaded_; }

  static String Format(const wchar_t* format, ...);
  static String FormatV(const wchar_t* format, va_list args);
  String& AppendFormat(const wchar_t* format, ...);

  const wchar_t* c_str() const { return text_.c_str(); }
  operator const wchar_t*() const { return text_.c_str(); }
  const std::wstring& str() const { return text_; }
  std::wstring& str() { return text_; }
  size_t Length() const { return text_.size(); }
  bool IsEmpty() const { return text_.empty(); }
  std::string ToUtf8() const { return ole::ToUtf8(text_); }
  static String FromUtf8(const std::string& text) { return String(ole::FromUtf8(text)); }

  String& operator+=(const wchar_t* text) {
    text_ += text ? text : L"";
    return *this;
  }
  String& operator+=(const String& other) {
    text_ += other.text_;
    return *this;
  }
  friend String operator+(const String& a, const String& b) { return String(a.text_ + b.text_); }
  bool operator==(const String& other) const { return text_ == other.text_; }
  bool operator==(const wchar_t* other) const { return text_ == (other ? other : L""); }
  bool EqualsNoCase(const wchar_t* other) const;
  int CompareNoCase(const wchar_t* other) const;

  // The number the text starts with (leading blanks skipped), read in the "C" locale's form; 0 when it
  // starts with none. A value too large for a double gives plus or minus HUGE_VAL, as strtod does.
  double AsDouble() const;
  // The same for a number as a dBase numeric field holds it: blanks around it, and a ',' taken for the
  // decimal point when the text has no '.'.
  double AsDBaseDouble() const;
  // Position of the first occurrence of `text` at or after `start`, ignoring case; -1 when there is none.
  // An empty `text` is found at `start` when that lies within the string.
  int FindNoCase(const wchar_t* text, size_t start = 0) const;

  String ToLower() const;
  String ToUpper() const;
  String Trim() const;
  // Remove the leading (left) or trailing (right) characters found in `set`, in place; a
  // null or empty set removes nothing.
  String& TrimLeft(const wchar_t* set);
  String& TrimRight(const wchar_t* set);

 private:
  std::wstring text_;
  bool loaded_ = false;
};

// Case-insensitive comparison of wide texts (null is the empty text).
int QzCompareNoCase(const wchar_t* a, const wchar_t* b);

// Comma-separated lists ("map,query,data"): items trimmed, empty items dropped.
class DelimitedList {
 public:
  explicit DelimitedList(const wchar_t* text, wchar_t delimiter = L',');
  size_t Count() const { return items_.size(); }
  const std::wstring& operator[](size_t i) const { return items_[i]; }
  bool ContainsNoCase(const wchar_t* item) const;
  const std::vector<std::wstring>& Items() const { return items_; }

 private:
  std::vector<std::wstring> items_;
};
