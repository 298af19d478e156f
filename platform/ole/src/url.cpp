/*
 * Converts absolute paths to file URLs and decodes percent escapes in URLs. Both directions go
 * through UTF-8: escapes stand for bytes, not for characters. Results reach the caller's buffer
 * through CopyOut, except when unescaping in place.
 */
#include "ole/url.h"

#include <cwchar>
#include <cwctype>
#include <string>

#include "ole/oleauto.h"

namespace {

// The slash is included so that path separators stay readable in the URL.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::wstring Unescape(const wchar_t* url) {
  std::string bytes;
  std::wstring out;
  // Escaped bytes are collected and decoded as one run, since a character may need several: %C3%A9
  // is one é. The run is flushed before each literal character and at the end, which keeps the
  // order.
  auto flush = [&] {
    if (!bytes.empty()) out += ole::FromUtf8(bytes);
    bytes.clear();
  };
  for (const wchar_t* p = url; *p; ++p) {
    // The tests stop at the first failure, so p[2] isn't read when p[1] is the final null. An
    // incomplete escape such as %4 at the end stays as it is.
    if (*p == L'%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
      p += 2;
      continue;
    }
    flush();
    out.push_back(*p);
  }
  flush();
  return out;
}

HRESULT CopyOut(const std::wstring& text, wchar_t* out, DWORD* size) {
  if (!size) return E_POINTER;
  // The size counts characters. On failure it comes back with the null included, on success
  // without it: "abc" needs 4 and returns 3.
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!out || *size < needed) {
    *size = needed;
    return E_POINTER;
  }
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  *size = needed - 1;
  return S_OK;
}

}  // namespace

BOOL PathIsURLW(const wchar_t* path) {
  if (!path || !std::iswalpha(static_cast<wint_t>(path[0]))) return FALSE;
  size_t i = 1;
  while (path[i] && (std::iswalnum(static_cast<wint_t>(path[i])) || path[i] == L'+' || path[i] == L'-' ||
                     path[i] == L'.'))
    ++i;
  // A scheme needs two characters or more, so a drive letter as in C: isn't taken for a URL.
  return (path[i] == L':' && i >= 2) ? TRUE : FALSE;
}

HRESULT UrlCreateFromPathW(const wchar_t* path, wchar_t* url, DWORD* size, DWORD) {
  if (!path) return E_INVALIDARG;
  // Text that is already a URL is copied unchanged, not escaped a second time.
  if (PathIsURLW(path)) return CopyOut(path, url, size);
  if (path[0] != L'/') return E_INVALIDARG;
  std::string bytes = ole::ToUtf8(path, std::wcslen(path));
  std::wstring text = L"file://";
  static const wchar_t* digits = L"0123456789ABCDEF";
  for (unsigned char c : bytes) {
    if (Unreserved(c)) {
      text.push_back(static_cast<wchar_t>(c));
    } else {
      text.push_back(L'%');
      text.push_back(digits[c >> 4]);
      text.push_back(digits[c & 15]);
    }
  }
  return CopyOut(text, url, size);
}

HRESULT UrlUnescapeW(wchar_t* url, wchar_t* out, DWORD* size, DWORD flags) {
  if (!url) return E_INVALIDARG;
  std::wstring text = Unescape(url);
  // In this mode out and size are not used, and the result overwrites the input.
  if (flags & URL_UNESCAPE_INPLACE) {
    // Unescaping never lengthens the text.
    text.copy(url, text.size());
    url[text.size()] = L'\0';
    return S_OK;
  }
  return CopyOut(text, out, size);
}
