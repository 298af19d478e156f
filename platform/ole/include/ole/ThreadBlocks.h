// Freed heap blocks kept per thread for the next allocations: values made and dropped by the
// million (strings, JSON wrappers) skip the allocator's locks. Blocks go into size classes
// of `Step` bytes by the size malloc gave them, so that a block freed here by another
// library's code never serves a larger allocation; at most `Kept` blocks a class. Each
// library that includes this keeps lists of its own (internal linkage).
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace ole {
namespace {

template <size_t Step, size_t Classes, unsigned Kept>
class ThreadBlocks {
 public:
  // A block of at least `size` bytes, null when out of memory.
  static void* Take(size_t size) {
    if (!kRecycle || size == 0 || size > Step * Classes) return std::malloc(size ? size : 1);
    const size_t c = (size - 1) / Step;
    Lists& lists = Mine();
    void* block = lists.heads[c];
    if (!block) return std::malloc((c + 1) * Step);
    lists.heads[c] = *static_cast<void**>(block);
    --lists.counts[c];
    return block;
  }

  // Takes back a block of malloc's (freed at once when its class is full or the thread ends).
  static void Give(void* block) {
    if (!block) return;
    const size_t usable = kRecycle ? malloc_usable_size(block) : 0;
    if (usable < Step || usable >= Step * (Classes + 1)) return std::free(block);
    // A block of class c holds at least (c + 1) * Step bytes.
    const size_t c = std::min(usable / Step, Classes) - 1;
    Lists& lists = Mine();
    if (lists.closed || lists.counts[c] >= Kept) return std::free(block);
    if (!lists.registered) Register(lists);
    *static_cast<void**>(block) = lists.heads[c];
    lists.heads[c] = block;
    ++lists.counts[c];
  }

 private:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr bool kRecycle = false;  // the sanitizers see every block
#else
  static constexpr bool kRecycle = true;
#endif
  // Trivially destructible, so that blocks freed during thread exit still find it (closed
  // then).
  struct Lists {
    void* heads[Classes];
    unsigned counts[Classes];
    bool registered, closed;
  };
  // This thread's lists, their address looked up once per call: the compiler would
  // otherwise ask the dynamic loader again after each branch.
  [[gnu::always_inline]] static Lists& Mine() {
    Lists* lists = &lists_;
    asm("" : "+r"(lists));
    return *lists;
  }
  [[gnu::noinline, gnu::cold]] static void Register(Lists& lists) {
    thread_local Cleanup cleanup;
    (void)cleanup;
    lists.registered = true;
  }
  struct Cleanup {
    ~Cleanup() {
      Lists& lists = lists_;
      lists.closed = true;
      for (size_t c = 0; c < Classes; ++c) {
        while (lists.heads[c]) {
          void* next = *static_cast<void**>(lists.heads[c]);
          std::free(lists.heads[c]);
          lists.heads[c] = next;
        }
        lists.counts[c] = 0;
      }
    }
  };
  // The default TLS model: a process may load the library with dlopen, where static TLS
  // room can be gone.
  static inline thread_local Lists lists_{};
};

}  // namespace
}  // namespace ole
