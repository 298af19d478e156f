// Operation names and the capability class each belongs to: a chained hash table of 17
// buckets whose chains stay in ascending hash order. Names compare exactly.
#pragma once

#include <cstdint>

#include <Qzbase/String.h>

namespace ovra {

// Capability classes of operations.
enum OperationClass : int32_t {
  kQueryOperation = 0,
  kMapOperation = 1,
  kDataOperation = 2,
};

class OperationClassTable {
 public:
  static constexpr uint32_t kBucketCount = 17;

  OperationClassTable() = default;
  ~OperationClassTable() { Clear(); }
  OperationClassTable(const OperationClassTable&) = delete;
  OperationClassTable& operator=(const OperationClassTable&) = delete;

  // 1 when the name was present (its class is overwritten), 0 when it was added.
  int32_t Insert(const wchar_t* name, int32_t operationClass);
  // False when the name is not in the table.
  bool Lookup(const wchar_t* name, int32_t* operationClass) const;
  void Clear();
  int32_t Count() const { return count_; }

  // The 31-bit string hash that places names in buckets.
  static uint32_t Hash(const wchar_t* name);

 private:
  struct Entry {
    String name;
    int32_t operationClass;
    Entry* next;
    uint32_t hash;
  };
  Entry* buckets_[kBucketCount] = {};
  int32_t count_ = 0;
};

}  // namespace ovra
