// A 32-bit hash of a text, stable across runs and platforms (FNV-1a over the UTF-16 code
// units, low byte first), used to key field names.
#pragma once

#include <cstdint>

namespace Kesh {

// 0x811C9DC5 (the empty text's hash) for null or empty.
uint32_t GetStringHash(const wchar_t* text);

}  // namespace Kesh
