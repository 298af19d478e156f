/*
 * Holds the ids in one vector in list order and derives a sorted copy without duplicates when a
 * set operation asks for it. Both interfaces write to the same vector, so a change through one
 * shows in the other. A method that changes ids_ must clear sortedValid_, or Find, Count and Next
 * answer from the stale copy. Next walks that copy by the position next_, which Reset and
 * RemoveAll set to 0.
 */
#include "QueryIdList.h"

#include <algorithm>
#include <limits>
#include <string>

#include <ole/errorinfo.h>

namespace servimo {

const std::vector<LONG>& QueryIdList::Sorted() {
  if (!sortedValid_) {
    sorted_ = ids_;
    std::sort(sorted_.begin(), sorted_.end());
    // std::unique drops adjacent equals only, hence the sort before it: 5, 3, 5 becomes 3, 5.
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
    sortedValid_ = true;
  }
  return sorted_;
}

HRESULT QueryIdList::OutOfRange(LONG index) const {
  std::wstring text = L"The index " + std::to_wstring(index) + L" is outside the " + std::to_wstring(ids_.size()) + L" ids.";
  return ole::PostErrorInfo(IID_ILongArray, L"QueryIdList", text.c_str(), E_INVALIDARG);
}

HRESULT QueryIdList::Add(LONGLONG id) {
  // Tested before the cast, which would turn 4294967297 into 1.
  if (id < std::numeric_limits<LONG>::min() || id > std::numeric_limits<LONG>::max()) {
    std::wstring text = L"The object id " + std::to_wstring(id) + L" does not fit a 32-bit id list.";
    return ole::PostErrorInfo(IID_IFIDSet, L"QueryIdList", text.c_str(), E_INVALIDARG);
  }
  // The set skips an id it already holds, while the list overload appends duplicates. The cast
  // selects that overload; without it this method would call itself.
  if (std::binary_search(Sorted().begin(), Sorted().end(), static_cast<LONG>(id))) return S_FALSE;
  return Add(static_cast<LONG>(id));
}

HRESULT QueryIdList::Remove(LONGLONG id) {
  // Drops each occurrence of the id, comparing in 64 bits, so an id beyond LONG matches nothing.
  auto end = std::remove(ids_.begin(), ids_.end(), id);
  if (end == ids_.end()) return S_FALSE;
  ids_.erase(end, ids_.end());
  sortedValid_ = false;
  return S_OK;
}

HRESULT QueryIdList::Find(LONGLONG id, VARIANT_BOOL* present) {
  if (!present) return E_POINTER;
  bool found = id >= std::numeric_limits<LONG>::min() && id <= std::numeric_limits<LONG>::max() &&
               std::binary_search(Sorted().begin(), Sorted().end(), static_cast<LONG>(id));
  *present = found ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT QueryIdList::Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(Sorted().size());
  return S_OK;
}

HRESULT QueryIdList::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT QueryIdList::Next(LONGLONG* id) {
  if (!id) return E_POINTER;
  // The position stays at the end, so further calls also give S_FALSE until Reset.
  if (next_ >= Sorted().size()) {
    *id = -1;
    return S_FALSE;
  }
  *id = Sorted()[next_++];
  return S_OK;
}

HRESULT QueryIdList::SetEmpty() { return RemoveAll(); }

HRESULT QueryIdList::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(ids_.size());
  return S_OK;
}

HRESULT QueryIdList::get_Element(LONG index, LONG* value) {
  if (!value) return E_POINTER;
  if (index < 0 || static_cast<size_t>(index) >= ids_.size()) return OutOfRange(index);
  *value = ids_[index];
  return S_OK;
}

HRESULT QueryIdList::Add(LONG value) {
  ids_.push_back(value);
  sortedValid_ = false;
  return S_OK;
}

HRESULT QueryIdList::put_Element(LONG index, LONG value) {
  if (index < 0 || static_cast<size_t>(index) >= ids_.size()) return OutOfRange(index);
  ids_[index] = value;
  sortedValid_ = false;
  return S_OK;
}

HRESULT QueryIdList::Insert(LONG index, LONG value) {
  // An index equal to the size is accepted and appends.
  if (index < 0 || static_cast<size_t>(index) > ids_.size()) return OutOfRange(index);
  ids_.insert(ids_.begin() + index, value);
  sortedValid_ = false;
  return S_OK;
}

HRESULT QueryIdList::Remove(LONG index) {
  if (index < 0 || static_cast<size_t>(index) >= ids_.size()) return OutOfRange(index);
  ids_.erase(ids_.begin() + index);
  sortedValid_ = false;
  return S_OK;
}

HRESULT QueryIdList::RemoveAll() {
  ids_.clear();
  sortedValid_ = false;
  next_ = 0;
  return S_OK;
}

}  // namespace servimo
