/*
 * Hashes wide text with 32-bit FNV-1a, two bytes per character, low byte first; null hashes like
 * empty text.
 */
#include "Mervel/StringHash.h"

namespace Kesh {

uint32_t GetStringHash(const wchar_t* text) {
  uint32_t hash = 0x811C9DC5u;
  if (!text) return hash;
  for (const wchar_t* c = text; *c; ++c) {
    const uint32_t unit = static_cast<uint32_t>(*c) & 0xFFFFu;
    hash = (hash ^ (unit & 0xFFu)) * 0x01000193u;
    hash = (hash ^ (unit >> 8)) * 0x01000193u;
  }
  return hash;
}

}  // namespace Kesh
