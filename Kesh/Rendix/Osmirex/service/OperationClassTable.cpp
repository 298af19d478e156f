/*
 * Keeps each bucket's chain in ascending hash order, so both inserting and looking up can stop at
 * the first larger hash; entries with equal hashes sit side by side and are told apart by their
 * text.
 */
#include "service/OperationClassTable.h"

#include <cwchar>

namespace ovra {

// Unsigned arithmetic wraps without error on long names, and null hashes like the empty string, to
// 0. L"ab" gives 97 * 31 + 98 = 3105, which lands in bucket 3105 % 17 = 11.
uint32_t OperationClassTable::Hash(const wchar_t* name) {
  uint32_t h = 0;
  for (const wchar_t* p = name ? name : L""; *p; ++p) h = h * 31u + static_cast<uint32_t>(*p);
  return h & 0x7FFFFFFFu;
}

int32_t OperationClassTable::Insert(const wchar_t* name, int32_t operationClass) {
  if (!name) name = L"";
  uint32_t h = Hash(name);
  Entry** link = &buckets_[h % kBucketCount];
  while (*link && (*link)->hash < h) link = &(*link)->next;
  for (Entry* e = *link; e && e->hash == h; e = e->next) {
    if (e->name == name) {
      e->operationClass = operationClass;
      return 1;
    }
  }
  *link = new Entry{String(name), operationClass, *link, h};
  ++count_;
  return 0;
}

bool OperationClassTable::Lookup(const wchar_t* name, int32_t* operationClass) const {
  if (!name) name = L"";
  uint32_t h = Hash(name);
  for (const Entry* e = buckets_[h % kBucketCount]; e && e->hash <= h; e = e->next) {
    if (e->hash == h && e->name == name) {
      if (operationClass) *operationClass = e->operationClass;
      return true;
    }
  }
  return false;
}

void OperationClassTable::Clear() {
  for (Entry*& head : buckets_) {
    while (head) {
      Entry* next = head->next;
      delete head;
      head = next;
    }
  }
  count_ = 0;
}

}  // namespace ovra
