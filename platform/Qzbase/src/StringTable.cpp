/*
 * Keeps string tables per module behind a reader-writer lock, so lookups can run in parallel while
 * registration excludes them.
 */
#include "Qzbase/StringTable.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {
struct Tables {
  std::shared_mutex lock;
  std::map<HMODULE, std::unordered_map<UINT, const wchar_t*>> byModule;
};
Tables& TheTables() {
  // Never deleted, so it stays usable during static destruction.
  static Tables* tables = new Tables();
  return *tables;
}
}  // namespace

void QzRegisterStringTable(HMODULE module, const QzStringTableEntry* entries, size_t count) {
  Tables& t = TheTables();
  std::unique_lock guard(t.lock);
  auto& table = t.byModule[module];
  // Stores the pointer, so the text must outlive its registration; a repeated id replaces the
  // earlier entry.
  for (size_t i = 0; i < count; ++i) table[entries[i].id] = entries[i].text;
}

void QzUnregisterStringTable(HMODULE module) {
  Tables& t = TheTables();
  std::unique_lock guard(t.lock);
  t.byModule.erase(module);
}

bool QzLoadString(HMODULE module, UINT id, std::wstring* out) {
  Tables& t = TheTables();
  std::shared_lock guard(t.lock);
  auto table = t.byModule.find(module);
  if (table == t.byModule.end()) return false;
  auto entry = table->second.find(id);
  // A null text counts as missing.
  if (entry == table->second.end() || !entry->second) return false;
  if (out) *out = entry->second;
  return true;
}
