// The string-to-string hash table of the REST handlers' path values. The table owns its
// entries (each made with new) and its bucket array (made with new[]).
#pragma once

#include <cstdint>

#include <Qzbase/String.h>

namespace ovra {

struct StringHashEntry {
  String key;
  String value;
  StringHashEntry* next = nullptr;
};

struct StringHash {
  int32_t bucketCount = 0;
  uint32_t entryCount = 0;
  StringHashEntry** buckets = nullptr;
};

// Frees every entry, bucket by bucket from each chain's head, then the bucket array; the
// entry count ends at 0 and the array pointer null.
void DestroyStringHash(StringHash& hash);

}  // namespace ovra
