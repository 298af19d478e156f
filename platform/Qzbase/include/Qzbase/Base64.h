#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) for data URLs and stored binary data.

#include <string>
#include <string_view>

// The text of the bytes, padded to a multiple of four characters.
std::string QzBase64Encode(std::string_view bytes);

// The bytes of a padded text. Refuses (false, *out cleared) characters outside the
// alphabet, a length that is not a multiple of four, padding other than one or two "="
// at the very end, and set bits after the last byte.
bool QzBase64Decode(std::string_view text, std::string* out);
