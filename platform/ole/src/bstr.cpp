#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include "ole/ThreadBlocks.h"
#include "ole/oleauto.h"

namespace {

// Freed short strings are kept per thread for the next ones: values are made and dropped by
// the million (one per row and column read). Strings made by another library with this
// layout (the archive engine's, freed here) go by the size malloc gave them.
using StringBlocks = ole::ThreadBlocks<32, 8, 32>;

size_t TotalOf(size_t byteLength) { return sizeof(UINT) + byteLength + 2 * sizeof(OLECHAR); }

// Layout: [uint32 byte length][text bytes][NUL wchar_t]; the BSTR points at the text.
unsigned char* Allocate(UINT length) {
  if (length > std::numeric_limits<UINT>::max() - sizeof(UINT) - 2 * sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<unsigned char*>(StringBlocks::Take(TotalOf(length)));
  if (!block) return nullptr;
  std::memcpy(block, &length, sizeof(UINT));
  unsigned char* text = block + sizeof(UINT);
  std::memset(text + length, 0, 2 * sizeof(OLECHAR));
  return text;
}

}  // namespace

BSTR ole::SysAllocStringByteLen(const char* bytes, UINT length) {
  unsigned char* text = Allocate(length);
  if (!text) return nullptr;
  if (bytes)
    std::memcpy(text, bytes, length);
  else
    std::memset(text, 0, length);
  return reinterpret_cast<BSTR>(text);
}

BSTR ole::SysAllocStringToFill(UINT length) {
  if (length > (std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) - 8) return nullptr;
  return reinterpret_cast<BSTR>(Allocate(length * sizeof(OLECHAR)));
}

BSTR ole::SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > (std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) - 8) return nullptr;
  BSTR result = SysAllocStringByteLen(nullptr, length * sizeof(OLECHAR));
  if (result && text) std::wmemcpy(result, text, length);
  return result;
}

BSTR ole::SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void ole::SysFreeString(BSTR bstr) {
  if (!bstr) return;
  unsigned char* block = reinterpret_cast<unsigned char*>(bstr) - sizeof(UINT);
  StringBlocks::Give(block);
}

UINT ole::SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  UINT length;
  std::memcpy(&length, reinterpret_cast<unsigned char*>(bstr) - sizeof(UINT), sizeof(UINT));
  return length;
}

UINT ole::SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

INT ole::SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
  if (!bstr) return FALSE;
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return FALSE;
  SysFreeString(*bstr);
  *bstr = fresh;
  return TRUE;
}

INT ole::SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  return SysReAllocStringLen(bstr, text, text ? static_cast<UINT>(std::wcslen(text)) : 0);
}
