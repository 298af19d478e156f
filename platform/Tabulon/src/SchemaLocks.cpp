/*
 * Keeps one process-wide multimap from file and dataset to the holders' flags, with every access
 * under one mutex. Hold adds an entry and Release removes one. Others reads the flags when asked,
 * so a holder's lock goes in or out of force without a change to the map. Each Hold therefore
 * needs a Release with the same names and pointer before the flag is destroyed.
 */
#include "SchemaLocks.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace tabulon {
namespace {

using Key = std::pair<std::string, std::string>;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::multimap<Key, const std::atomic<bool>*>& Holds() {
  static auto* holds = new std::multimap<Key, const std::atomic<bool>*>();
  return *holds;
}

// One key per file and dataset, however the file was named; dataset names in any case.
Key KeyOf(const std::string& file, const std::string& dataset) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::weakly_canonical(file, ec);
  std::string name = dataset;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // If the path cannot be resolved, the key falls back to a purely textual normal form.
  return {ec ? std::filesystem::path(file).lexically_normal().string() : full.string(), name};
}

}  // namespace

void SchemaLocks::Hold(const std::string& file, const std::string& dataset, const std::atomic<bool>* inForce) {
  std::lock_guard<std::mutex> guard(Lock());
  Holds().emplace(KeyOf(file, dataset), inForce);
}

void SchemaLocks::Release(const std::string& file, const std::string& dataset, const std::atomic<bool>* inForce) {
  std::lock_guard<std::mutex> guard(Lock());
  auto [first, last] = Holds().equal_range(KeyOf(file, dataset));
  for (auto it = first; it != last; ++it)
    if (it->second == inForce) {
      // Erases one entry only, as the same flag may be held several times.
      Holds().erase(it);
      return;
    }
}

long SchemaLocks::Others(const std::string& file, const std::string& dataset, const std::atomic<bool>* own) {
  std::lock_guard<std::mutex> guard(Lock());
  auto [first, last] = Holds().equal_range(KeyOf(file, dataset));
  long count = 0;
  bool skipped = false;
  for (auto it = first; it != last; ++it) {
    // Leaves out a single own entry: with two holds on one flag in force, the result is 1.
    if (own && !skipped && it->second == own) {
      skipped = true;
      continue;
    }
    if (it->second->load()) ++count;
  }
  return count;
}

}  // namespace tabulon
