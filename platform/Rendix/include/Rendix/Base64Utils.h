// Base64 text of byte blocks (RFC 4648 alphabet, "=" padding), for data URLs.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace Base64Utils {

// Appends the text of `count` bytes to `text`. E_POINTER for bytes missing while
// `count` is above 0; nothing is appended then.
HRESULT EncodeStreamAsBase64(const BYTE* bytes, ULONG count, std::wstring& text);

}  // namespace Base64Utils
