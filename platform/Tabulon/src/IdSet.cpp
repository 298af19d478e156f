/*
 * Keeps ids in memory in the order they were added, duplicates included, and hands them back by
 * position counted from zero.
 */
#include "Tabulon/IdSet.h"

#include <vector>

#include <Qzbase/QzObject.h>

namespace {

class IdSet final : public QzObject<IIdSet> {
 public:
  HRESULT Add(LONG id) override {
    ids_.push_back(id);
    return S_OK;
  }
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(ids_.size());
    return S_OK;
  }
  HRESULT get_Element(LONG index, LONG* id) override {
    if (!id) return E_POINTER;
    // With three ids, positions 0 to 2 are valid; -1 and 3 fail.
    if (index < 0 || static_cast<size_t>(index) >= ids_.size()) return E_INVALIDARG;
    *id = ids_[static_cast<size_t>(index)];
    return S_OK;
  }

 private:
  std::vector<LONG> ids_;
};

QZ_REGISTER_CLASS(IdSet, "{18A3AE3A-11A8-4C27-BAC9-7411312AD6E0}");

}  // namespace
