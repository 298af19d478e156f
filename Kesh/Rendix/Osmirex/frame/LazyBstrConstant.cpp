/*
 * Builds the text on first use without a lock: several threads may each build a copy, but one
 * compare-exchange decides which is published, and the losers free theirs and return the winner's.
 */
#include "frame/LazyBstrConstant.h"

#include <new>

#include <Qzbase/String.h>

namespace ovra {

BSTR LazyBstrConstant::Get() const {
  BSTR value = cached_.load(std::memory_order_acquire);
  if (value) return value;
  BSTR fresh;
  if (literal_) {
    fresh = SysAllocString(literal_);
  } else {
    String text(id_, module_ ? *module_ : nullptr);
    fresh = text.IsLoaded() ? SysAllocStringLen(text.c_str(), static_cast<UINT>(text.Length())) : nullptr;
  }
  BSTR expected = nullptr;
  if (fresh && !cached_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) SysFreeString(fresh);
  value = cached_.load(std::memory_order_acquire);
  // Null here means that this call built no text and no other thread has published one. Nothing is
  // cached then, so the next call tries again.
  if (!value) throw std::bad_alloc();
  return value;
}

}  // namespace ovra
