#pragma once
// Escaping of UTF-8 text put into XML element content or attribute values.

#include <string>
#include <string_view>

// The text with &, <, > and " replaced by their entities; other bytes unchanged.
inline std::string QzXmlEscapeText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Wide-text parts of XML written as text: characters XML 1.0 does not allow are dropped
// from every one of them (controls but tab, line feed and carriage return; surrogates;
// U+FFFE and U+FFFF).
inline bool QzXmlAllowedChar(wchar_t c) {
  const unsigned long u = static_cast<unsigned long>(c);
  if (u < 0x20) return u == 0x9 || u == 0xA || u == 0xD;
  if (u >= 0xD800 && u <= 0xDFFF) return false;
  return u != 0xFFFE && u != 0xFFFF && u <= 0x10FFFF;
}

inline std::wstring QzXmlDropForbidden(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text)
    if (QzXmlAllowedChar(c)) out += c;
  return out;
}

// An attribute value (for double quotes): &, <, > and " as entities.
inline std::wstring QzXmlAttributeText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (!QzXmlAllowedChar(c)) continue;
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The text as CDATA: a "]]>" inside it ends one section after "]]" and starts the next
// with ">", so the text reads back unchanged.
inline std::wstring QzXmlCData(std::wstring_view text) {
  const std::wstring clean = QzXmlDropForbidden(text);
  std::wstring out = L"<![CDATA[";
  size_t from = 0;
  for (size_t at = clean.find(L"]]>"); at != std::wstring::npos; at = clean.find(L"]]>", from)) {
    out.append(clean, from, at + 2 - from);
    out += L"]]><![CDATA[";
    from = at + 2;
  }
  out.append(clean, from, std::wstring::npos);
  out += L"]]>";
  return out;
}

// A comment's text: "--" is broken up and a trailing "-" gets a blank after it.
inline std::wstring QzXmlCommentText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : QzXmlDropForbidden(text)) {
    if (c == L'-' && !out.empty() && out.back() == L'-') out += L' ';
    out += c;
  }
  if (!out.empty() && out.back() == L'-') out += L' ';
  return out;
}
