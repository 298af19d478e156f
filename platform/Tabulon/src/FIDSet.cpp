/*
 * Keeps 64-bit ids without duplicates and walks them in ascending order. Reset puts the walk at
 * the smallest id, and Next does so itself when no walk has started.
 */
#include "Tabulon/FIDSet.h"

#include <set>

#include <Qzbase/QzObject.h>

namespace {

class FIDSet final : public QzObject<IFIDSet> {
 public:
  // S_FALSE, a success code, tells that the id was already there; Remove uses it for an absent id.
  HRESULT Add(LONGLONG id) override { return ids_.insert(id).second ? S_OK : S_FALSE; }
  HRESULT Remove(LONGLONG id) override { return ids_.erase(id) ? S_OK : S_FALSE; }
  HRESULT Find(LONGLONG id, VARIANT_BOOL* present) override {
    if (!present) return E_POINTER;
    *present = ids_.count(id) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(ids_.size());
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = ids_.begin();
    started_ = true;
    return S_OK;
  }
  HRESULT Next(LONGLONG* id) override {
    if (!id) return E_POINTER;
    if (!started_) Reset();
    if (next_ == ids_.end()) {
      *id = -1;
      return S_FALSE;
    }
    *id = *next_++;
    return S_OK;
  }
  HRESULT SetEmpty() override {
    ids_.clear();
    // Clearing invalidates `next_`, so the following Next has to start afresh.
    started_ = false;
    return S_OK;
  }

 private:
  std::set<LONGLONG> ids_;
  std::set<LONGLONG>::const_iterator next_;
  bool started_ = false;
};

QZ_REGISTER_CLASS(FIDSet, "{D79BDAF0-CAA8-11D2-B2BE-0000F878229E}");

}  // namespace
