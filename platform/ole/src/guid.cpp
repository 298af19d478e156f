/*
 * Converts GUIDs to and from text and generates random ones. Text is 32 hexadecimal digits grouped
 * 8-4-4-4-12, written in upper case with braces and read in either case with or without them. One
 * parser template serves narrow and wide input, and the COM entry points add argument checks and
 * error codes around it. The random generator is kept per thread, so callers share no state and
 * need no lock.
 */
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <random>

#include "ole/oleauto.h"

namespace ole {

std::string GuidToStringA(REFGUID g) {
  // The text takes 32 digits, 4 hyphens and 2 braces, 38 characters, and 39 with the terminator.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buffer;
}

std::wstring GuidToString(REFGUID g) {
  std::string narrow = GuidToStringA(g);
  return std::wstring(narrow.begin(), narrow.end());
}

namespace {
// Accepts the whole text or nothing: a missing hyphen, an unmatched opening brace or trailing
// characters fail, and `out` is written only after the last check.
template <class Char>
bool ParseGuid(const Char* text, GUID* out) {
  if (!text || !out) return false;
  const Char* s = text;
  bool braced = *s == '{';
  if (braced) ++s;
  auto hex = [](Char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Digits per group. Each count is even, so a byte never spans a hyphen, and their sum of 32
  // fills the 16 bytes exactly.
  static const int groups[] = {8, 4, 4, 4, 12};
  uint8_t bytes[16];
  int byteIndex = 0;
  for (int gi = 0; gi < 5; ++gi) {
    if (gi > 0) {
      if (*s != '-') return false;
      ++s;
    }
    for (int i = 0; i < groups[gi]; i += 2) {
      // The first digit is checked before the second is read: on a text that ends early the
      // terminator is rejected here and nothing behind it is touched.
      int hi = hex(s[0]);
      if (hi < 0) return false;
      int lo = hex(s[1]);
      if (lo < 0) return false;
      bytes[byteIndex++] = static_cast<uint8_t>(hi * 16 + lo);
      s += 2;
    }
  }
  if (braced) {
    if (*s != '}') return false;
    ++s;
  }
  if (*s != 0) return false;
  // Bytes are in text order, most significant first, so shifts give the same value on any byte
  // order: "0C733A30" becomes 0x0C733A30.
  out->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  out->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  out->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) out->Data4[i] = bytes[8 + i];
  return true;
}
}  // namespace

bool GuidFromString(const wchar_t* text, GUID* out) { return ParseGuid(text, out); }
bool GuidFromStringA(const char* text, GUID* out) { return ParseGuid(text, out); }

}  // namespace ole

extern "C" HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_POINTER;
  // Random (version 4) UUID from the system's entropy source.
  thread_local std::random_device device;
  thread_local std::mt19937_64 engine([] {
    std::random_device seeder;
    std::seed_seq seq{seeder(), seeder(), seeder(), seeder(), seeder(), seeder(), seeder(), seeder()};
    return std::mt19937_64(seq);
  }());
  uint64_t a = engine() ^ (uint64_t(device()) << 32), b = engine() ^ device();
  uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(a >> (8 * i));
    bytes[8 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  // Sets the version and variant bits of a random UUID: byte 6 gets the high digit 4 (0xAB becomes
  // 0x4B), byte 8 the top bits 10 (0xFF becomes 0xBF). The third group of the text therefore
  // starts with 4 and the fourth with 8, 9, A or B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  out->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  out->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  out->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) out->Data4[i] = bytes[8 + i];
  return S_OK;
}

extern "C" INT StringFromGUID2(REFGUID guid, LPOLESTR buffer, INT count) {
  std::wstring text = ole::GuidToString(guid);
  // Needs room for 39 characters, terminator included; with less it writes nothing and returns 0.
  if (!buffer || count < static_cast<INT>(text.size() + 1)) return 0;
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<INT>(text.size() + 1);
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_POINTER;
  // The parser leaves its output alone on failure, so it is cleared here.
  if (!ole::GuidFromString(text, out)) {
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}
