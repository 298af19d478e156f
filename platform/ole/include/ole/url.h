// URL helpers of the shell library: URL test, file URL of a path, unescaping.
#pragma once

#include "ole/hresult.h"
#include "ole/types.h"

// URL_UNESCAPE_INPLACE: UrlUnescapeW writes the result over its input.
inline constexpr DWORD URL_UNESCAPE_INPLACE = 0x00100000;

// True for a text that starts with a URL scheme ("http:", "file:", ... : a letter, then
// letters, digits, '+', '-' or '.', at least two characters, then ':'). A drive letter
// ("C:") is no scheme.
BOOL PathIsURLW(const wchar_t* path);
// "file:///" URL of an absolute path, characters outside the unreserved set and '/'
// escaped as %XX of their UTF-8 bytes; an existing URL is copied. E_INVALIDARG for a
// null or relative path, E_POINTER when the buffer is too small (*size then holds the
// length needed, terminator included).
HRESULT UrlCreateFromPathW(const wchar_t* path, wchar_t* url, DWORD* size, DWORD reserved);
// Decodes %XX escapes (UTF-8 sequences as characters); malformed escapes stay as they
// are. With URL_UNESCAPE_INPLACE the result replaces `url`; otherwise it goes to `out`
// (capacity *size), E_POINTER when that is too small.
HRESULT UrlUnescapeW(wchar_t* url, wchar_t* out, DWORD* size, DWORD flags);
