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
