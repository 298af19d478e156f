#include "Plandra/BundleReaderCache.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include <Qzbase/String.h>

namespace plandra::CacheUtils {
namespace {

namespace fs = std::filesystem;

enum class Touch { kNone, kChanged, kGone };

// What a notice means for a bundle: its index replaced, removed or moved, or a folder on its
// path: gone; a write to either file: changed.
Touch Touches(const auto& watch, const inotify_event& e, std::string_view name) {
  if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    if (e.wd == watch.level) return Touch::kGone;
    for (const auto& [wd, below] : watch.path)
      if (wd == e.wd) return Touch::kGone;
    return Touch::kNone;
  }
  if (name.empty()) return Touch::kNone;
  if (e.wd == watch.level) {
    if (name == watch.indexName) return (e.mask & (IN_MODIFY | IN_ATTRIB)) ? Touch::kChanged : Touch::kGone;
    // The data file is replaced first, its index last: the kept pair stays whole till then.
    if (name == watch.dataName) return Touch::kChanged;
  }
  for (const auto& [wd, below] : watch.path)
    if (wd == e.wd && name == below) return Touch::kGone;
  return Touch::kNone;
}

}  // namespace

BundleReaderCache::BundleReaderCache(size_t capacity)
    : capacity_(capacity ? capacity : 1), notices_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

BundleReaderCache::~BundleReaderCache() {
  if (notices_ >= 0) close(notices_);
}

std::list<BundleReaderCache::Entry>::iterator BundleReaderCache::Find(const std::wstring& levelFolder, LONG firstRow,
                                                                      LONG firstColumn, LONG packetSize) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->firstRow == firstRow && it->firstColumn == firstColumn && it->packet == packetSize && it->folder == levelFolder)
      return it;
  return entries_.end();
}

bool BundleReaderCache::Watch(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, Watched* watch) {
  if (notices_ < 0) return false;
  std::error_code ec;
  const fs::path folder = fs::absolute(fs::path(ole::ToUtf8(levelFolder)), ec).lexically_normal();
  if (ec) return false;
  constexpr uint32_t kAbove = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR | IN_MASK_ADD;
  std::vector<std::string> parts;
  for (const fs::path& part : folder)
    if (!part.empty()) parts.push_back(part.string());
  fs::path at;
  int above = -1;
  for (size_t i = 0; i < parts.size(); ++i) {
    at /= parts[i];
    const bool level = i + 1 == parts.size();
    const int wd = inotify_add_watch(notices_, at.c_str(), level ? kAbove | IN_MODIFY | IN_ATTRIB : kAbove);
    if (wd < 0) return false;
    if (above >= 0) watch->path.emplace_back(above, parts[i]);
    above = wd;
  }
  if (above < 0) return false;
  watch->level = above;
  const std::string name = ole::ToUtf8(GetBlocksFileName(firstRow, firstColumn));
  watch->dataName = name + ".bundle";
  watch->indexName = name + ".bundlx";
  return true;
}

void BundleReaderCache::TakeNotices() {
  if (notices_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = read(notices_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: none left
    for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(n);) {
      inotify_event e;
      std::memcpy(&e, buffer + at, sizeof e);
      const char* text = buffer + at + sizeof e;
      at += sizeof e + e.len;
      if (at > static_cast<size_t>(n)) break;
      const std::string_view name(text, e.len ? strnlen(text, e.len) : 0);
      if (e.mask & IN_Q_OVERFLOW) {
        // Notices were lost: nothing kept can be trusted.
        entries_.clear();
        for (auto& [watch, touched] : opening_) *touched = true;
        continue;
      }
      for (auto it = entries_.begin(); it != entries_.end();) {
        const Touch touch = it->watched ? Touches(it->watch, e, name) : Touch::kNone;
        if (touch == Touch::kGone) {
          it = entries_.erase(it);
          continue;
        }
        if (touch == Touch::kChanged) it->unchanged = ++lastUnchanged_;
        ++it;
      }
      for (auto& [watch, touched] : opening_)
        if (Touches(*watch, e, name) != Touch::kNone) *touched = true;
      // A moved folder keeps its watch: dropped, so a later open watches what the path names.
      if (e.mask & IN_MOVE_SELF) inotify_rm_watch(notices_, e.wd);
    }
    // Room for another notice was left: the queue was emptied.
    if (static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
  }
}

std::shared_ptr<const TilesTable> BundleReaderCache::Reader(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn,
                                                            LONG packetSize, HRESULT* hr, uint64_t* unchanged) {
  *hr = S_OK;
  *unchanged = 0;
  std::shared_ptr<const TilesTable> kept;
  bool watched = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    TakeNotices();
    auto it = Find(levelFolder, firstRow, firstColumn, packetSize);
    if (it != entries_.end()) {
      entries_.splice(entries_.begin(), entries_, it);
      kept = it->table;
      watched = it->watched;
      *unchanged = it->unchanged;
    }
  }
  // Unwatched, the index path is looked at outside the lock: other readers go on meanwhile.
  if (kept && (watched || kept->SameFilesOnDisk())) return kept;
  *unchanged = 0;
  auto fresh = std::make_shared<TilesTable>();
  Watched watch;
  bool touched = false, watching = false;
  {
    // Watched before the files are opened, so no change after the open goes untold.
    std::lock_guard<std::mutex> hold(mutex_);
    TakeNotices();
    watching = Watch(levelFolder, firstRow, firstColumn, &watch);
    if (watching) opening_.emplace_back(&watch, &touched);
  }
  *hr = fresh->Open(levelFolder, firstRow, firstColumn, packetSize);
  std::lock_guard<std::mutex> hold(mutex_);
  TakeNotices();
  if (watching) opening_.erase(std::find(opening_.begin(), opening_.end(), std::make_pair(static_cast<const Watched*>(&watch), &touched)));
  auto it = Find(levelFolder, firstRow, firstColumn, packetSize);
  if (it != entries_.end()) entries_.erase(it);
  if (*hr != S_OK) return nullptr;
  // Changed while it was opened: this read takes it as it is, the next one opens it afresh.
  if (touched) return fresh;
  entries_.push_front(Entry{levelFolder, firstRow, firstColumn, packetSize, fresh, watching, std::move(watch),
                            watching ? ++lastUnchanged_ : 0});
  *unchanged = entries_.front().unchanged;
  while (entries_.size() > capacity_) entries_.pop_back();
  return fresh;
}

HRESULT BundleReaderCache::QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                                     LONG column, const std::function<char*(uint32_t)>& room) {
  if (!room) return E_POINTER;
  HRESULT hr = S_OK;
  uint64_t unchanged = 0;
  std::shared_ptr<const TilesTable> table = Reader(levelFolder, firstRow, firstColumn, packetSize, &hr, &unchanged);
  if (!table) return FAILED(hr) && hr != E_FAIL ? hr : S_FALSE;
  return table->QueryTileNoticed(row, column, room, unchanged);
}

HRESULT BundleReaderCache::QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                                     LONG column, std::string* bytes) {
  if (!bytes) return E_POINTER;
  std::string tile;
  HRESULT hr = QueryTile(levelFolder, firstRow, firstColumn, packetSize, row, column,
                         [&tile](uint32_t n) { return tile.resize(n), tile.data(); });
  if (hr == S_OK) *bytes = std::move(tile);
  return hr;
}

void BundleReaderCache::Clear() {
  std::list<Entry> gone;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    gone.swap(entries_);
  }
}

size_t BundleReaderCache::OpenCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.size();
}

}  // namespace plandra::CacheUtils
