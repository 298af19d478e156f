// Bundles kept open for reading. Opening a bundle's two files costs more than reading a
// tile from them, so a reader keeps the last few dozen bundles it read open (least recently
// used goes first) and reuses one only while its paths still name the files it opened.
// The kernel tells of every change (inotify watches on the level folder and each folder above
// it, read before every tile): a bundle whose index is replaced, removed or moved, or whose
// folder or a folder above it is, is opened afresh; any write to either file, in place or
// appended, by any process, makes the next read check the index entry, the record and the
// tile's CRC again. Between changes a record checked whole is checked by its header alone.
// Without watches (the kernel's limits reached) a kept bundle is reused only while its index
// path shows the file it opened, as it was then, and every read checks everything. Tile bytes
// are never kept. Safe for threads: a table stays open while any read of it runs, even once
// evicted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ole/oleauto.h>

#include "Plandra/TilesTable.h"

namespace plandra::CacheUtils {

class BundleReaderCache {
 public:
  explicit BundleReaderCache(size_t capacity = 32);
  ~BundleReaderCache();
  BundleReaderCache(const BundleReaderCache&) = delete;
  BundleReaderCache& operator=(const BundleReaderCache&) = delete;

  // A tile of the bundle starting at (firstRow, firstColumn) of `levelFolder`, as
  // TilesTable::QueryTile answers it; a bundle that is not there, or not one of ours,
  // answers S_FALSE (a missing tile).
  HRESULT QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                    LONG column, std::string* bytes);
  // `room` as TilesTable::QueryTile takes it; a read done again (its bundle changed under it)
  // may ask it again for another size, and the last answer is the one that holds the tile.
  HRESULT QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                    LONG column, const std::function<char*(uint32_t)>& room);
  // Closes every bundle not being read.
  void Clear();
  // Bundles held open now.
  size_t OpenCount() const;

 private:
  // What tells of changes to a bundle: (watch, name) pairs of each folder on its path with
  // the name of the next one down, the level folder's watch and the files' names there, and
  // the watches on the two files (writes). Reads of a file set off no notice.
  struct Watched {
    std::vector<std::pair<int, std::string>> path;
    int level = -1, dataFile = -1, indexFile = -1;
    std::string dataName, indexName;
  };
  struct Entry {
    std::wstring folder;
    LONG firstRow, firstColumn, packet;
    std::shared_ptr<const TilesTable> table;
    bool watched = false;
    Watched watch;
    uint64_t unchanged = 0;  // 0 without watches
  };
  // The open table of the bundle, opened afresh when its files changed; null (with the
  // answer of Open) when it cannot be opened. `unchanged` as TilesTable::QueryTileNoticed takes it.
  std::shared_ptr<const TilesTable> Reader(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize,
                                           HRESULT* hr, uint64_t* unchanged);
  std::list<Entry>::iterator Find(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize);
  // Under the lock: watches on the bundle's level folder and every folder above it.
  bool Watch(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, Watched* watch);
  // Under the lock: the changes the kernel told of since the last call, applied to the entries.
  void TakeNotices();
  // Under the lock: the file watches of a bundle no longer kept (removed once none uses them).
  void Unwatch(const Watched& watch);
  // Under the lock: an entry goes.
  std::list<Entry>::iterator Erase(std::list<Entry>::iterator it);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  int notices_ = -1;  // the inotify descriptor
  uint64_t lastUnchanged_ = 0;
  std::unordered_map<int, int> fileWatchUses_;
  // Bundles being opened, and whether a change to them was told of meanwhile.
  std::vector<std::pair<const Watched*, bool*>> opening_;
};

}  // namespace plandra::CacheUtils
