// Percent-encoding of URL query components.
#pragma once

#include <string>

// `text` as UTF-8 with every byte other than A-Z, a-z, 0-9, "-", "_", "." and "~" written
// as %XX (upper-case hex), so it can stand as a query name or value.
std::wstring QzEncodeUrlComponent(const std::wstring& text);

// The reverse: %XX sequences back to bytes, read as UTF-8 ("+" stays "+"; a "%" not
// followed by two hex digits is kept as it is).
std::wstring QzDecodeUrlComponent(const std::wstring& text);
