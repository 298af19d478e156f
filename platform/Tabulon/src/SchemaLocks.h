// Shared schema locks: a table opened through a workspace that can take them holds one on
// its dataset for as long as the table object lives, in force while its source takes
// locks; changing that dataset's schema (a new field, dropping it) is refused while
// another holder's lock is in force.
#pragma once

#include <atomic>
#include <string>

namespace tabulon {

class SchemaLocks {
 public:
  // `inForce` must outlive the hold (the source's setting).
  static void Hold(const std::string& file, const std::string& dataset, const std::atomic<bool>* inForce);
  static void Release(const std::string& file, const std::string& dataset, const std::atomic<bool>* inForce);
  // Locks in force on the dataset other than the caller's (`own`: the caller's hold, or null).
  static long Others(const std::string& file, const std::string& dataset, const std::atomic<bool>* own);
};

}  // namespace tabulon
