#include "Plandra/BundleReaderCache.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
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
  constexpr uint32_t kSelf = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
  if (e.wd == watch.indexFile) return (e.mask & (IN_MODIFY | IN_ATTRIB)) ? Touch::kChanged : (e.mask & kSelf) ? Touch::kGone : Touch::kNone;
  // The data file is replaced first, its index last: the kept pair stays whole till then.
  if (e.wd == watch.dataFile) return (e.mask & (IN_MODIFY | IN_ATTRIB | kSelf)) ? Touch::kChanged : Touch::kNone;
  if (e.mask & kSelf) {
    if (e.wd == watch.level) return Touch::kGone;
    for (const auto& [wd, below] : watch.path)
      if (wd == e.wd) return Touch::kGone;
    return Touch::kNone;
  }
  if (name.empty()) return Touch::kNone;
  if (e.wd == watch.level) {
    if (name == watch.indexName) return Touch::kGone;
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
  const std::string name = ole::ToUtf8(GetBlocksFileName(firstRow, firstColumn));
  // A bundle not there (most of a sparse cache) costs one look, not a watch per folder.
  if (access((folder / (name + ".bundlx")).c_str(), F_OK) != 0) return false;
  constexpr uint32_t kAbove = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR | IN_MASK_ADD;
  std::vector<std::string> parts;
  for (const fs::path& part : folder)
    if (!part.empty()) parts.push_back(part.string());
  fs::path at;
  int above = -1;
  for (size_t i = 0; i < parts.size(); ++i) {
    at /= parts[i];
    const int wd = inotify_add_watch(notices_, at.c_str(), kAbove);
    if (wd < 0) return false;
    if (above >= 0) watch->path.emplace_back(above, parts[i]);
    above = wd;
  }
  if (above < 0) return false;
  watch->level = above;
  watch->dataName = name + ".bundle";
  watch->indexName = name + ".bundlx";
  constexpr uint32_t kFile = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_MASK_ADD;
  watch->indexFile = inotify_add_watch(notices_, (at / watch->indexName).c_str(), kFile);
  if (watch->indexFile < 0) return false;
  ++fileWatchUses_[watch->indexFile];
  watch->dataFile = inotify_add_watch(notices_, (at / watch->dataName).c_str(), kFile);
  if (watch->dataFile < 0) return Unwatch(*watch), false;
  ++fileWatchUses_[watch->dataFile];
  return true;
}

void BundleReaderCache::Unwatch(const Watched& watch) {
  for (int wd : {watch.indexFile, watch.dataFile}) {
    auto it = fileWatchUses_.find(wd);
    if (wd < 0 || it == fileWatchUses_.end() || --it->second > 0) continue;
    fileWatchUses_.erase(it);
    inotify_rm_watch(notices_, wd);
  }
}

std::list<BundleReaderCache::Entry>::iterator BundleReaderCache::Erase(std::list<Entry>::iterator it) {
  if (it->watched) Unwatch(it->watch);
  return entries_.erase(it);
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
        while (!entries_.empty()) Erase(entries_.begin());
        for (auto& [watch, touched] : opening_) *touched = true;
        continue;
      }
      for (auto it = entries_.begin(); it != entries_.end();) {
        const Touch touch = it->watched ? Touches(it->watch, e, name) : Touch::kNone;
        if (touch == Touch::kGone) {
          it = Erase(it);
          continue;
        }
        if (touch == Touch::kChanged) it->unchanged = ++lastUnchanged_;
        ++it;
      }
      for (auto& [watch, touched] : opening_)
        if (Touches(*watch, e, name) != Touch::kNone) *touched = true;
      // A moved folder keeps its watch: dropped, so a later open watches what the path names.
      if ((e.mask & IN_MOVE_SELF) && !fileWatchUses_.count(e.wd)) inotify_rm_watch(notices_, e.wd);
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
  std::unique_lock<std::mutex> hold(mutex_, std::defer_lock);
  {
    // Off the list of bundles being opened whatever happens (under the lock again).
    struct Listed {
      BundleReaderCache* cache;
      std::unique_lock<std::mutex>* hold;
      const Watched* watch;
      ~Listed() {
        if (!hold->owns_lock()) hold->lock();
        auto& list = cache->opening_;
        list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& p) { return p.first == watch; }), list.end());
      }
    } listed{this, &hold, &watch};
    *hr = fresh->Open(levelFolder, firstRow, firstColumn, packetSize);
    hold.lock();
    TakeNotices();
  }
  auto it = Find(levelFolder, firstRow, firstColumn, packetSize);
  if (it != entries_.end()) Erase(it);
  // Changed while it was opened: this read takes it as it is, the next one opens it afresh.
  if (*hr != S_OK || touched) {
    if (watching) Unwatch(watch);
    return *hr == S_OK ? fresh : nullptr;
  }
  entries_.push_front(Entry{levelFolder, firstRow, firstColumn, packetSize, fresh, watching, std::move(watch),
                            watching ? ++lastUnchanged_ : 0});
  *unchanged = entries_.front().unchanged;
  while (entries_.size() > capacity_) Erase(std::prev(entries_.end()));
  return fresh;
}

HRESULT BundleReaderCache::QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                                     LONG column, const std::function<char*(uint32_t)>& room) {
  if (!room) return E_POINTER;
  // Asked twice for the same size (a read done again), the same room serves.
  char* given = nullptr;
  uint32_t givenSize = 0;
  auto once = [&](uint32_t n) -> char* {
    if (!given || n != givenSize) given = room(n), givenSize = n;
    return given;
  };
  std::shared_ptr<const TilesTable> kept;
  uint64_t unchanged = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = Find(levelFolder, firstRow, firstColumn, packetSize);
    if (it != entries_.end() && it->watched) {
      entries_.splice(entries_.begin(), entries_, it);
      kept = it->table;
      unchanged = it->unchanged;
    }
  }
  // A record checked whole is read as the bytes alone; the notices taken after the read tell
  // whether anything changed the files since they were last taken. Else the read is done
  // again with every check.
  uint64_t offset = 0;
  uint32_t size = 0;
  if (kept && kept->CheckedRange(row, column, unchanged, &offset, &size)) {
    char* out = once(size);
    if (!out) return E_OUTOFMEMORY;
    const bool read = kept->ReadData(offset, out, size);
    std::lock_guard<std::mutex> hold(mutex_);
    TakeNotices();
    auto it = Find(levelFolder, firstRow, firstColumn, packetSize);
    if (read && it != entries_.end() && it->table == kept && it->unchanged == unchanged) return S_OK;
  }
  HRESULT hr = S_OK;
  std::shared_ptr<const TilesTable> table = Reader(levelFolder, firstRow, firstColumn, packetSize, &hr, &unchanged);
  if (!table) return FAILED(hr) && hr != E_FAIL ? hr : S_FALSE;
  return table->QueryTileNoticed(row, column, once, unchanged);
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
    for (const Entry& entry : entries_)
      if (entry.watched) Unwatch(entry.watch);
    gone.swap(entries_);
  }
}

size_t BundleReaderCache::OpenCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.size();
}

}  // namespace plandra::CacheUtils
