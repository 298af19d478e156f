// AddRef and Release of a COM class implementing Interfaces: one atomic count, starting at
// the creator's reference; the object deletes itself when the last one goes.
#pragma once

#include <atomic>

#include "ole/unknown.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ole {

template <class... Interfaces>
class RefCounted : public Interfaces... {
 public:
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    // The only reference cannot be shared with another thread: no atomic update needed.
    ULONG n = refs_.load(std::memory_order_acquire) == 1 ? 0 : refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  // The references now, without the two atomic updates of an AddRef and Release; 1 when
  // the caller's is the only one.
  ULONG RefCount() const { return refs_.load(std::memory_order_acquire); }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace ole

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
