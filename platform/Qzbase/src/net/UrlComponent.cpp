#include "Qzbase/UrlComponent.h"

#include <ole/oleauto.h>

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

std::wstring QzEncodeUrlComponent(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  const std::string bytes = ole::ToUtf8(text);
  std::wstring out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<wchar_t>(c));
    } else {
      out.push_back(L'%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::wstring QzDecodeUrlComponent(const std::wstring& text) {
  // Bytes first, so that a multi-byte UTF-8 sequence split over several %XX comes back whole.
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = (text[i] == L'%' && i + 2 < text.size()) ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (high >= 0 && low >= 0) {
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (static_cast<unsigned>(text[i]) < 0x80) {
      bytes.push_back(static_cast<char>(text[i]));
    } else {
      bytes += ole::ToUtf8(std::wstring(1, text[i]));
    }
  }
  return ole::FromUtf8(bytes);
}
