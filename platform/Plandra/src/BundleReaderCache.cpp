#include "Plandra/BundleReaderCache.h"

#include <utility>

namespace plandra::CacheUtils {

std::list<BundleReaderCache::Entry>::iterator BundleReaderCache::Find(const std::wstring& levelFolder, LONG firstRow,
                                                                      LONG firstColumn, LONG packetSize) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->firstRow == firstRow && it->firstColumn == firstColumn && it->packet == packetSize && it->folder == levelFolder)
      return it;
  return entries_.end();
}

std::shared_ptr<const TilesTable> BundleReaderCache::Reader(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn,
                                                            LONG packetSize, HRESULT* hr) {
  std::shared_ptr<const TilesTable> kept;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = Find(levelFolder, firstRow, firstColumn, packetSize);
    if (it != entries_.end()) {
      entries_.splice(entries_.begin(), entries_, it);
      kept = it->table;
    }
  }
  // The files are looked at outside the lock: other readers go on meanwhile.
  *hr = S_OK;
  if (kept && kept->SameFilesOnDisk()) return kept;
  auto fresh = std::make_shared<TilesTable>();
  *hr = fresh->Open(levelFolder, firstRow, firstColumn, packetSize);
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = Find(levelFolder, firstRow, firstColumn, packetSize);
  if (it != entries_.end()) entries_.erase(it);
  if (*hr != S_OK) return nullptr;
  entries_.push_front(Entry{levelFolder, firstRow, firstColumn, packetSize, fresh});
  while (entries_.size() > capacity_) entries_.pop_back();
  return fresh;
}

HRESULT BundleReaderCache::QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                                     LONG column, const std::function<char*(uint32_t)>& room) {
  if (!room) return E_POINTER;
  HRESULT hr = S_OK;
  std::shared_ptr<const TilesTable> table = Reader(levelFolder, firstRow, firstColumn, packetSize, &hr);
  if (!table) return FAILED(hr) && hr != E_FAIL ? hr : S_FALSE;
  return table->QueryTile(row, column, room);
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
