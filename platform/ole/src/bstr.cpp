#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include "ole/oleauto.h"

namespace {

// Blocks of freed short strings, kept per thread for the next ones: values are made and
// dropped by the million (one per row and column read). Sizes go in steps of kStep bytes;
// at most kKept blocks of each; a block of list c holds at least (c + 1) * kStep bytes.
// Trivially destructible, so that strings freed during thread exit still find it (closed
// then).
constexpr size_t kStep = 32, kClasses = 8, kKept = 32;
struct FreeBlocks {
  void* heads[kClasses];
  unsigned counts[kClasses];
  bool registered, closed;
};
// The default TLS model: a process may load the library with dlopen, where static TLS room
// can be gone.
thread_local FreeBlocks freeBlocks{};

struct FreeBlocksCleanup {
  ~FreeBlocksCleanup() {
    FreeBlocks& list = freeBlocks;
    list.closed = true;
    for (size_t c = 0; c < kClasses; ++c) {
      while (list.heads[c]) {
        void* next = *static_cast<void**>(list.heads[c]);
        std::free(list.heads[c]);
        list.heads[c] = next;
      }
      list.counts[c] = 0;
    }
  }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRecycle = false;  // the sanitizers see every block
#else
constexpr bool kRecycle = true;
#endif

size_t TotalOf(size_t byteLength) { return sizeof(UINT) + byteLength + 2 * sizeof(OLECHAR); }

void* TakeBlock(size_t total) {
  if (!kRecycle || total > kStep * kClasses) return std::malloc(total);
  size_t c = (total - 1) / kStep;
  FreeBlocks& list = freeBlocks;
  void* block = list.heads[c];
  if (!block) return std::malloc((c + 1) * kStep);
  list.heads[c] = *static_cast<void**>(block);
  --list.counts[c];
  return block;
}

// Blocks go by the size malloc gave them: strings made by another library with this layout
// (the archive engine's, freed here) may be smaller than those made here.
void GiveBlock(void* block) {
  if (!kRecycle) return std::free(block);
  size_t usable = malloc_usable_size(block);
  if (usable < kStep || usable >= kStep * (kClasses + 1)) return std::free(block);
  size_t c = std::min(usable / kStep, kClasses) - 1;
  FreeBlocks& list = freeBlocks;
  if (list.closed || list.counts[c] >= kKept) return std::free(block);
  if (!list.registered) {
    thread_local FreeBlocksCleanup cleanup;
    (void)cleanup;
    list.registered = true;
  }
  *static_cast<void**>(block) = list.heads[c];
  list.heads[c] = block;
  ++list.counts[c];
}

}  // namespace

namespace {

// Layout: [uint32 byte length][text bytes][NUL wchar_t]; the BSTR points at the text.
unsigned char* Allocate(UINT length) {
  if (length > std::numeric_limits<UINT>::max() - sizeof(UINT) - 2 * sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<unsigned char*>(TakeBlock(TotalOf(length)));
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
  GiveBlock(block);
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
