// One bundle of a compact cache: a data file "<name>.bundle" holding tile records and an
// index file "<name>.bundlx" (the last character of its extension is "x") with one entry
// per tile of the bundle's packet x packet block. A writer appends the tile record, flushes
// it, then writes the tile's index entry; a reader checks the entry and the record before it
// answers, so a tile is read whole or not at all and a damaged bundle reads as missing
// tiles. Writers hold the bundle's update lock ("<name>.lock", a FileLock); readers take none.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/stat.h>

#include <ole/oleauto.h>

#include "Plandra/FileLock.h"

namespace plandra::CacheUtils {

// "R%04xC%04x" of the bundle's first row and column (hexadecimal).
std::wstring GetBlocksFileName(LONG firstRow, LONG firstColumn);
// "L%02d" of the cache level number.
std::wstring GenerateLevelSubDirName(LONG level);

// Largest tile record accepted.
inline constexpr uint32_t kMaxTileBytes = 32u << 20;

class TilesTable {
 public:
  TilesTable() = default;
  ~TilesTable() { Close(); }
  TilesTable(const TilesTable&) = delete;
  TilesTable& operator=(const TilesTable&) = delete;

  // Version 2 bundles; kept for the caller, the file layout is the same.
  void SetInlineBundles(bool inlineBundles) { inline_ = inlineBundles; }
  bool InlineBundles() const { return inline_; }

  // The update lock of the bundle starting at (firstRow, firstColumn) in `levelFolder`:
  // S_OK held, S_FALSE held elsewhere (with `wait` false), E_FAIL otherwise.
  HRESULT AcquireUpdateLock(const std::wstring& levelFolder, LONG firstColumn, LONG firstRow, bool wait = false);
  void ReleaseUpdateLock() { lock_.Release(); }
  bool HoldsUpdateLock() const { return lock_.Held(); }

  // Opens an existing bundle for reading: S_FALSE when it is not there, E_FAIL when its
  // index is not one of ours (the bundle then reads as having no tiles).
  HRESULT Open(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize);
  // Opens or makes the bundle for writing; the update lock must be held. Bytes at the end
  // of the data file that no entry names (a writer stopped between a tile's record and its
  // entry) are cut off first.
  HRESULT Create(const std::wstring& levelFolder, LONG firstColumn, LONG firstRow, LONG packetSize);

  // S_OK with the bytes, S_FALSE when the tile is missing or damaged, E_INVALIDARG for a
  // tile outside the bundle, E_FAIL when nothing is open.
  HRESULT QueryTile(LONG row, LONG column, std::string* bytes) const;
  // The same read into room the caller gives: `room(size)` answers space for the tile's
  // `size` bytes (null: E_OUTOFMEMORY). Unless S_OK comes back, that space holds no tile.
  HRESULT QueryTile(LONG row, LONG column, const std::function<char*(uint32_t)>& room) const;
  // The same read for a reader told of every change to the bundle's files (BundleReaderCache):
  // `unchanged` stays the same number while neither file has changed since it was given. A
  // record checked whole under that number is then checked by its header alone and its index
  // entry is not read again. 0: no such notice, the entry and the whole record are checked.
  HRESULT QueryTileNoticed(LONG row, LONG column, const std::function<char*(uint32_t)>& room, uint64_t unchanged) const;
  // The tile bytes' range in the data file of a record checked whole under `unchanged` (no
  // file is read); false when none was.
  bool CheckedRange(LONG row, LONG column, uint64_t unchanged, uint64_t* offset, uint32_t* size) const;
  // `size` bytes of the data file at `offset`, in one read.
  bool ReadData(uint64_t offset, char* out, uint32_t size) const;
  bool Exists(LONG row, LONG column) const;
  // The checked tile's bytes as a range of the data file: S_OK with the offset of its
  // first byte and its size, S_FALSE when the tile is missing or damaged.
  HRESULT LocateTile(LONG row, LONG column, uint64_t* offset, uint32_t* size) const;
  HRESULT InsertTile(LONG row, LONG column, const void* bytes, size_t size);
  // The open bundle, (firstColumn, firstRow) of `levelFolder`, is finished: bytes no entry
  // names are cut off the end and both files are flushed. False for another bundle, a
  // table not open for writing, or a failed flush.
  bool MarkAsDone(const std::wstring& levelFolder, LONG firstColumn, LONG firstRow);
  // Clears the tile's index entry (the record's space is kept).
  HRESULT RemoveTile(LONG row, LONG column);
  void Close();
  // Removes both files of the open bundle; the update lock must be held.
  HRESULT DeleteOnDisk();

  // True while the index path still names the index this table opened, as it was then
  // (device, inode, size, modification time): a bundle replaced by rename (data first,
  // index last), removed or written since then answers false and is opened afresh by a
  // reader that keeps tables open.
  bool SameFilesOnDisk() const;

  const std::wstring& DataPath() const { return dataPath_; }
  const std::wstring& IndexPath() const { return indexPath_; }

 private:
  HRESULT OpenFiles(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, bool write);
  bool Slot(LONG row, LONG column, uint64_t* offset) const;
  // Cuts the data file after the last byte an entry names: S_FALSE when nothing is past it.
  HRESULT ReclaimTail();
  HRESULT ReadChecked(LONG row, LONG column, const std::function<char*(uint32_t)>& room, uint32_t* size,
                      uint64_t* dataOffset, uint64_t unchanged = 0) const;

  struct FileIdentity {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, mtimeSeconds = 0, mtimeNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static FileIdentity IdentityOf(const struct stat& st);

  bool inline_ = false;
  FileLock lock_;
  int data_ = -1, index_ = -1;
  bool writable_ = false;
  LONG firstRow_ = 0, firstColumn_ = 0, packet_ = 0;
  std::wstring dataPath_, indexPath_;
  std::string dataFile_, indexFile_;  // the paths as the system takes them
  FileIdentity dataIdentity_, indexIdentity_;
  // Records checked whole (by tile position) while the files stayed as they were under
  // `checkedUnder_`.
  struct Checked {
    uint64_t offset;
    uint32_t size, crc;
  };
  mutable std::mutex checkedMutex_;
  mutable uint64_t checkedUnder_ = 0;
  mutable std::unordered_map<uint32_t, Checked> checked_;
};

}  // namespace plandra::CacheUtils
