/*
 * Frees a table by unlinking each chain's head before deleting it, so no freed entry's next
 * pointer is read.
 */
#include "operations/StringHash.h"

namespace ovra {

void DestroyStringHash(StringHash& hash) {
  if (hash.buckets) {
    for (int32_t i = 0; i < hash.bucketCount; ++i) {
      while (StringHashEntry* entry = hash.buckets[i]) {
        hash.buckets[i] = entry->next;
        delete entry;
      }
    }
  }
  delete[] hash.buckets;
  hash.buckets = nullptr;
  hash.entryCount = 0;
}

}  // namespace ovra
