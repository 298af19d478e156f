#include "Qzbase/SqliteSchemaNames.h"

#include <deque>
#include <mutex>
#include <utility>

namespace {

// A few files: the data of the maps a process serves.
constexpr size_t kMaxFiles = 32;

struct Kept {
  std::mutex lock;
  std::deque<std::pair<SqliteFileStamp, SqliteSchemaNames>> files;  // oldest first
};

Kept& Files() {
  static Kept* kept = new Kept;  // read by sources freed at exit too
  return *kept;
}

}  // namespace

void KeepSqliteSchemaNames(const SqliteFileStamp& stamp, SqliteSchemaNames names) {
  Kept& kept = Files();
  std::lock_guard<std::mutex> guard(kept.lock);
  for (auto it = kept.files.begin(); it != kept.files.end(); ++it) {
    // One entry per file: an older state of it is dropped.
    if (it->first.device == stamp.device && it->first.inode == stamp.inode) {
      kept.files.erase(it);
      break;
    }
  }
  kept.files.emplace_back(stamp, std::move(names));
  if (kept.files.size() > kMaxFiles) kept.files.pop_front();
}

std::optional<SqliteSchemaNames> FindSqliteSchemaNames(const SqliteFileStamp& stamp) {
  Kept& kept = Files();
  std::lock_guard<std::mutex> guard(kept.lock);
  for (const auto& [at, names] : kept.files)
    if (at == stamp) return names;
  return std::nullopt;
}
