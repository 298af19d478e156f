#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include "ole/oleauto.h"

// Layout: [uint32 byte length][text bytes][NUL wchar_t]; the BSTR points at the text.
BSTR ole::SysAllocStringByteLen(const char* bytes, UINT length) {
  if (length > std::numeric_limits<UINT>::max() - sizeof(UINT) - 2 * sizeof(OLECHAR)) return nullptr;
  size_t total = sizeof(UINT) + length + 2 * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (!block) return nullptr;
  std::memcpy(block, &length, sizeof(UINT));
  unsigned char* text = block + sizeof(UINT);
  if (bytes)
    std::memcpy(text, bytes, length);
  else
    std::memset(text, 0, length);
  std::memset(text + length, 0, 2 * sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(text);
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
  if (bstr) std::free(reinterpret_cast<unsigned char*>(bstr) - sizeof(UINT));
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
