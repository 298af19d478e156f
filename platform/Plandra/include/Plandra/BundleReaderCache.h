// Bundles kept open for reading. Opening a bundle's two files costs more than reading a
// tile from them, so a reader keeps the last few dozen bundles it read open (least recently
// used goes first) and reuses one only while its paths still name the files it opened, as
// they were then: a bundle replaced by rename, rewritten or cut is opened afresh, and every
// read still checks the index entry, the record and the tile's CRC. Tile bytes are never
// kept. Safe for threads: a table stays open while any read of it runs, even once evicted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <ole/oleauto.h>

#include "Plandra/TilesTable.h"

namespace plandra::CacheUtils {

class BundleReaderCache {
 public:
  explicit BundleReaderCache(size_t capacity = 32) : capacity_(capacity ? capacity : 1) {}
  BundleReaderCache(const BundleReaderCache&) = delete;
  BundleReaderCache& operator=(const BundleReaderCache&) = delete;

  // A tile of the bundle starting at (firstRow, firstColumn) of `levelFolder`, as
  // TilesTable::QueryTile answers it; a bundle that is not there, or not one of ours,
  // answers S_FALSE (a missing tile).
  HRESULT QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                    LONG column, std::string* bytes);
  HRESULT QueryTile(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, LONG row,
                    LONG column, const std::function<char*(uint32_t)>& room);
  // Closes every bundle not being read.
  void Clear();
  // Bundles held open now.
  size_t OpenCount() const;

 private:
  struct Entry {
    std::wstring folder;
    LONG firstRow, firstColumn, packet;
    std::shared_ptr<const TilesTable> table;
  };
  // The open table of the bundle, opened afresh when its files changed; null (with the
  // answer of Open) when it cannot be opened.
  std::shared_ptr<const TilesTable> Reader(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize,
                                           HRESULT* hr);
  std::list<Entry>::iterator Find(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace plandra::CacheUtils
