/*
 * Stores square blocks of map tiles in pairs of files: a data file to which tile records are
 * appended, and an index with one fixed-size entry per tile position. A writer takes the update
 * lock, calls Create, inserts or removes tiles and then calls MarkAsDone; a reader only calls Open
 * and needs no lock. Reads go through ReadChecked, which trusts neither file and reports a tile
 * that fails a check as missing. Checks that passed can be remembered under a number given by the
 * caller, so that unchanged files need not be verified again.
 */
#include "Plandra/TilesTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include <Qzbase/String.h>

namespace plandra::CacheUtils {
namespace {

constexpr char kIndexMagic[4] = {'O', 'V', 'T', 'X'};
constexpr char kDataMagic[4] = {'O', 'V', 'T', 'B'};
constexpr uint32_t kRecordMagic = 0x454c4954;  // "TILE"
constexpr uint32_t kVersion = 1;
constexpr uint64_t kIndexHeader = 32;
constexpr uint64_t kDataHeader = 16;
constexpr uint32_t kEntryBytes = 16;

// Written to disk as it lies in memory, so the order and width of the fields are the file format.
// The reserved words bring it to 32 bytes, where the entries begin.
struct IndexHeader {
  char magic[4];
  uint32_t version, packet;
  int32_t firstRow, firstColumn;
  uint32_t reserved[3];
};
static_assert(sizeof(IndexHeader) == kIndexHeader);

// The offset points at the record header in the data file, while the size counts the tile's bytes
// without that header. An entry of zeros means that there is no tile.
struct Entry {
  uint64_t offset;
  uint32_t size;
  uint32_t check;
};
static_assert(sizeof(Entry) == kEntryBytes);

// Stands directly before the tile's bytes. The position is the tile's slot number within the
// block, which lets a reader notice a record that belongs to another tile.
struct RecordHeader {
  uint32_t magic, size, crc, position;
};

// The CRC-32 of a tile's bytes (zlib's polynomial and start), computed with carry-less
// multiplication where the processor has it: a read checks every byte it hands out.
uint32_t TileCrc(const void* bytes, size_t size) { return libdeflate_crc32(0, bytes, size); }

// The two values are packed by hand into 12 bytes, so no padding can enter the sum. A half-written
// entry then fails its check and reads as missing.
uint32_t EntryCheck(uint64_t offset, uint32_t size) {
  unsigned char bytes[12];
  std::memcpy(bytes, &offset, 8);
  std::memcpy(bytes + 8, &size, 4);
  return static_cast<uint32_t>(crc32(0x5eedu, bytes, sizeof bytes));
}

// Reads exactly size bytes or fails; reaching the end of the file early is a failure. It takes an
// explicit offset and leaves the file position alone, so calls on one descriptor do not disturb
// each other.
bool ReadAll(int fd, void* out, size_t size, uint64_t at) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A tile record, its header and bytes in one read.
bool ReadRecord(int fd, RecordHeader* record, char* tile, size_t size, uint64_t at) {
  iovec parts[2] = {{record, sizeof *record}, {tile, size}};
  ssize_t n;
  do n = preadv(fd, parts, 2, static_cast<off_t>(at));
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  const size_t done = static_cast<size_t>(n);
  // The read may stop inside the header. With 10 of its 16 bytes in, the other 6 are fetched first
  // and then the whole tile.
  if (done < sizeof *record)
    return ReadAll(fd, reinterpret_cast<char*>(record) + done, sizeof *record - done, at + done) &&
           ReadAll(fd, tile, size, at + sizeof *record);
  // The header is complete and part of the tile may be too: 66 bytes read means 50 of the tile,
  // and the rest follows from offset at + 66.
  const size_t got = done - sizeof *record;
  return ReadAll(fd, tile + got, size - got, at + done);
}

bool WriteAll(int fd, const void* in, size_t size, uint64_t at) {
  const auto* p = static_cast<const char*>(in);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    at += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return (folder.back() == L'/') ? folder + name : folder + L"/" + name;
}

}  // namespace

// Device and inode tell which file it is; size and modification time tell whether it changed in
// place.
TilesTable::FileIdentity TilesTable::IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.mtimeNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return id;
}

// Row and column are in hexadecimal with at least four digits: 128 and 256 give R0080C0100.
std::wstring GetBlocksFileName(LONG firstRow, LONG firstColumn) {
  wchar_t name[32];
  std::swprintf(name, 32, L"R%04xC%04x", static_cast<unsigned>(firstRow), static_cast<unsigned>(firstColumn));
  return name;
}

std::wstring GenerateLevelSubDirName(LONG level) {
  wchar_t name[16];
  std::swprintf(name, 16, L"L%02d", static_cast<int>(level));
  return name;
}

// Must succeed before Create. Column comes before row here, as in Create and MarkAsDone, while
// Open takes the row first; all are LONG, so the compiler will not notice a swap.
HRESULT TilesTable::AcquireUpdateLock(const std::wstring& levelFolder, LONG firstColumn, LONG firstRow, bool wait) {
  if (firstColumn < 0 || firstRow < 0) return E_INVALIDARG;
  return lock_.Acquire(Join(levelFolder, GetBlocksFileName(firstRow, firstColumn) + L".lock"), 0, wait);
}

// Opens or creates both files and checks them against the block asked for. S_FALSE means that a
// file does not exist, E_FAIL that it cannot be used. Whatever was open before is closed first,
// even if the arguments turn out to be invalid.
HRESULT TilesTable::OpenFiles(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize, bool write) {
  Close();
  if (firstRow < 0 || firstColumn < 0 || packetSize < 1 || packetSize > 4096) return E_INVALIDARG;
  const std::wstring base = Join(levelFolder, GetBlocksFileName(firstRow, firstColumn));
  dataPath_ = base + L".bundle";
  indexPath_ = base + L".bundlx";
  dataFile_ = ole::ToUtf8(dataPath_);
  indexFile_ = ole::ToUtf8(indexPath_);
  // O_NOFOLLOW makes the open fail if the file name itself is a symbolic link.
  const int flags = (write ? (O_RDWR | O_CREAT) : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW;
  index_ = open(indexFile_.c_str(), flags, 0644);
  if (index_ < 0) {
    // Read before Close, whose own system calls may change errno.
    const bool missing = errno == ENOENT;
    Close();
    return missing ? S_FALSE : E_FAIL;
  }
  data_ = open(dataFile_.c_str(), flags, 0644);
  if (data_ < 0) {
    const bool missing = errno == ENOENT;
    Close();
    return missing ? S_FALSE : E_FAIL;
  }
  struct stat st {};
  if (fstat(index_, &st) != 0 || !S_ISREG(st.st_mode)) return Close(), E_FAIL;
  // A packet of 128 has 16384 entries, which makes an index of 32 + 16384 * 16 = 262176 bytes.
  const uint64_t entries = static_cast<uint64_t>(packetSize) * static_cast<uint64_t>(packetSize);
  if (st.st_size == 0 && write) {
    // A new bundle: data header first, then the index, so a reader never meets an index
    // whose data file lacks its header.
    char dataHeader[kDataHeader] = {};
    std::memcpy(dataHeader, kDataMagic, 4);
    std::memcpy(dataHeader + 4, &kVersion, 4);
    IndexHeader header{};
    std::memcpy(header.magic, kIndexMagic, 4);
    header.version = kVersion;
    header.packet = static_cast<uint32_t>(packetSize);
    header.firstRow = firstRow;
    header.firstColumn = firstColumn;
    // Truncating the data file drops leftovers from an earlier attempt. Extending the index fills
    // it with zeros, so every position starts as empty, and its header is written last because no
    // reader accepts the index without it.
    if (ftruncate(data_, 0) != 0 || !WriteAll(data_, dataHeader, sizeof dataHeader, 0) || fdatasync(data_) != 0 ||
        ftruncate(index_, static_cast<off_t>(kIndexHeader + entries * kEntryBytes)) != 0 ||
        !WriteAll(index_, &header, sizeof header, 0))
      return Close(), E_FAIL;
  } else {
    IndexHeader header{};
    // The index must be at least full length and carry the same packet size and first row and
    // column as requested; otherwise the slot arithmetic would point at other tiles.
    if (static_cast<uint64_t>(st.st_size) < kIndexHeader + entries * kEntryBytes || !ReadAll(index_, &header, sizeof header, 0) ||
        std::memcmp(header.magic, kIndexMagic, 4) != 0 || header.version != kVersion ||
        header.packet != static_cast<uint32_t>(packetSize) || header.firstRow != firstRow || header.firstColumn != firstColumn)
      return Close(), E_FAIL;
  }
  // What was opened, from the descriptors themselves (the paths may name others by now).
  struct stat dataStat {};
  if (fstat(index_, &st) != 0 || fstat(data_, &dataStat) != 0 || !S_ISREG(dataStat.st_mode)) return Close(), E_FAIL;
  indexIdentity_ = IdentityOf(st);
  dataIdentity_ = IdentityOf(dataStat);
  // These fields must be set before ReclaimTail runs: it refuses a table that is not writable and
  // takes the number of entries from packet_.
  writable_ = write;
  firstRow_ = firstRow;
  firstColumn_ = firstColumn;
  packet_ = packetSize;
  // A writer killed between a record and its entry left bytes no entry names; the next
  // writer takes them back before it appends.
  if (write && FAILED(ReclaimTail())) return Close(), E_FAIL;
  return S_OK;
}

// Cuts the data file after the last byte that a valid entry names. Returns S_OK when it cut
// something and S_FALSE when there was nothing to cut. The lock is required because another
// writer's record has no entry yet while it is being appended and would be cut off.
HRESULT TilesTable::ReclaimTail() {
  if (!writable_ || !lock_.Held()) return E_ACCESSDENIED;
  const uint64_t entries = static_cast<uint64_t>(packet_) * static_cast<uint64_t>(packet_);
  std::vector<Entry> all(static_cast<size_t>(entries));
  if (!ReadAll(index_, all.data(), all.size() * sizeof(Entry), kIndexHeader)) return E_FAIL;
  // Every byte an entry names stays, damaged or not.
  uint64_t end = kDataHeader;
  // The conditions match those in ReadChecked, so no record a reader would accept is lost. An
  // entry with offset 16 and size 100 ends at 16 + 16 + 100 = 132; a file of 150 bytes is then cut
  // to 132.
  for (const Entry& entry : all)
    if (entry.size != 0 && entry.size <= kMaxTileBytes && entry.check == EntryCheck(entry.offset, entry.size) &&
        entry.offset >= kDataHeader)
      end = std::max<uint64_t>(end, entry.offset + sizeof(RecordHeader) + entry.size);
  struct stat st {};
  if (fstat(data_, &st) != 0) return E_FAIL;
  if (static_cast<uint64_t>(st.st_size) <= end) return S_FALSE;
  return ftruncate(data_, static_cast<off_t>(end)) == 0 && fdatasync(data_) == 0 ? S_OK : E_FAIL;
}

// Flushes the open bundle after checking that the arguments name that very one. S_FALSE from
// ReclaimTail counts as success. Data is flushed before the index, so that this step does not make
// entries durable ahead of their bytes. The files stay open and the lock stays held.
bool TilesTable::MarkAsDone(const std::wstring& levelFolder, LONG firstColumn, LONG firstRow) {
  if (!writable_ || index_ < 0 || firstColumn != firstColumn_ || firstRow != firstRow_ ||
      Join(levelFolder, GetBlocksFileName(firstRow, firstColumn)) + L".bundle" != dataPath_)
    return false;
  // The bundle is whole on disk before its lock goes: entries are written without a flush.
  return SUCCEEDED(ReclaimTail()) && fdatasync(data_) == 0 && fdatasync(index_) == 0;
}

// Compares the index now at the path with the one seen at opening. False also when nothing is open
// or the file is gone.
bool TilesTable::SameFilesOnDisk() const {
  if (index_ < 0) return false;
  // An open descriptor keeps its inode alive, so the number cannot be reused by a new file.
  // The index alone tells: a bundle is replaced data first, index last, and removed index
  // first, so the index in place is never older than the data it names.
  struct stat st {};
  return stat(indexFile_.c_str(), &st) == 0 && IdentityOf(st) == indexIdentity_;
}

HRESULT TilesTable::Open(const std::wstring& levelFolder, LONG firstRow, LONG firstColumn, LONG packetSize) {
  return OpenFiles(levelFolder, firstRow, firstColumn, packetSize, false);
}

// Also opens a bundle that already exists and keeps its tiles; only an empty index is set up as
// new.
HRESULT TilesTable::Create(const std::wstring& levelFolder, LONG firstColumn, LONG firstRow, LONG packetSize) {
  if (!lock_.Held()) return E_ACCESSDENIED;
  return OpenFiles(levelFolder, firstRow, firstColumn, packetSize, true);
}

// Entries run row by row. In a packet of 128 starting at row 128, column 0, the tile at row 130,
// column 5 is slot 2 * 128 + 5 = 261, at byte 32 + 261 * 16 = 4208. Outside the block the offset
// is left alone.
bool TilesTable::Slot(LONG row, LONG column, uint64_t* offset) const {
  if (row < firstRow_ || column < firstColumn_ || row - firstRow_ >= packet_ || column - firstColumn_ >= packet_) return false;
  *offset = kIndexHeader + (static_cast<uint64_t>(row - firstRow_) * static_cast<uint64_t>(packet_) +
                            static_cast<uint64_t>(column - firstColumn_)) * kEntryBytes;
  return true;
}

// Reads into a local string first, so the caller's string changes only on S_OK.
HRESULT TilesTable::QueryTile(LONG row, LONG column, std::string* bytes) const {
  if (!bytes) return E_POINTER;
  std::string tile;
  uint32_t size = 0;
  uint64_t offset = 0;
  HRESULT hr = ReadChecked(row, column, [&tile](uint32_t n) { return tile.resize(n), tile.data(); }, &size, &offset);
  if (hr == S_OK) *bytes = std::move(tile);
  return hr;
}

// Lets the caller supply the memory. The buffer is filled before the bytes are verified, so its
// content counts only when the result is S_OK.
HRESULT TilesTable::QueryTile(LONG row, LONG column, const std::function<char*(uint32_t)>& room) const {
  if (!room) return E_POINTER;
  uint32_t size = 0;
  uint64_t offset = 0;
  return ReadChecked(row, column, room, &size, &offset);
}

// Reads and verifies the whole tile only to report where it lies. The offset is that of the tile's
// bytes, past the record header, as ReadData expects.
HRESULT TilesTable::LocateTile(LONG row, LONG column, uint64_t* offset, uint32_t* size) const {
  if (!offset || !size) return E_POINTER;
  std::string bytes;
  uint64_t at = 0;
  uint32_t n = 0;
  HRESULT hr = ReadChecked(row, column, [&bytes](uint32_t k) { return bytes.resize(k), bytes.data(); }, &n, &at);
  if (hr != S_OK) return hr;
  *offset = at;
  *size = n;
  return S_OK;
}

// The number stands for a state of the files: calls with the same nonzero value may reuse each
// other's checks, so the caller has to pass a larger one once the files may have changed. Zero
// turns the reuse off.
HRESULT TilesTable::QueryTileNoticed(LONG row, LONG column, const std::function<char*(uint32_t)>& room,
                                     uint64_t unchanged) const {
  if (!room) return E_POINTER;
  uint32_t size = 0;
  uint64_t offset = 0;
  return ReadChecked(row, column, room, &size, &offset, unchanged);
}

// The path behind all tile queries: find the slot, take the entry from the index or from memory,
// read the record, then verify it. S_FALSE means missing or damaged, without telling which; error
// codes stand for a closed table, a position outside the block or no memory.
HRESULT TilesTable::ReadChecked(LONG row, LONG column, const std::function<char*(uint32_t)>& room, uint32_t* size,
                                uint64_t* dataOffset, uint64_t unchanged) const {
  if (index_ < 0) return E_FAIL;
  uint64_t at = 0;
  if (!Slot(row, column, &at)) return E_INVALIDARG;
  const uint32_t position = static_cast<uint32_t>((row - firstRow_) * packet_ + (column - firstColumn_));
  Checked known{};
  bool isKnown = false;
  if (unchanged != 0) {
    // The mutex is held only to copy the remembered check, so reads of the files by several
    // threads do not wait for each other.
    std::lock_guard<std::mutex> hold(checkedMutex_);
    if (checkedUnder_ == unchanged) {
      auto it = checked_.find(position);
      if (it != checked_.end()) known = it->second, isKnown = true;
    }
  }
  Entry entry{};
  if (isKnown) {
    entry.offset = known.offset;
    entry.size = known.size;
  } else if (!ReadAll(index_, &entry, sizeof entry, at) || entry.size == 0 || entry.size > kMaxTileBytes ||
             entry.check != EntryCheck(entry.offset, entry.size) || entry.offset < kDataHeader) {
    return S_FALSE;
  }
  // Asked for only after the entry has passed its checks, so a damaged size cannot lead to a huge
  // request; the limit is kMaxTileBytes.
  char* tile = room(entry.size);
  if (!tile) return E_OUTOFMEMORY;
  RecordHeader record{};
  if (!ReadRecord(data_, &record, tile, entry.size, entry.offset) || record.magic != kRecordMagic ||
      record.size != entry.size || record.position != position)
    return S_FALSE;
  // Unchanged files hold the bytes that were checked: the header read with them is enough.
  if (!isKnown || record.crc != known.crc) {
    // Also reached for a remembered tile whose stored checksum differs from the one noted: its
    // bytes are then verified afresh.
    if (TileCrc(tile, entry.size) != record.crc) return S_FALSE;
    if (unchanged != 0) {
      std::lock_guard<std::mutex> hold(checkedMutex_);
      // A larger number makes all earlier checks void. A slow reader that arrives with 5 after 6
      // was seen still gets its tile, but its check is not remembered.
      if (unchanged > checkedUnder_) {
        checked_.clear();
        checkedUnder_ = unchanged;
      }
      if (unchanged == checkedUnder_) checked_[position] = Checked{entry.offset, entry.size, record.crc};
    }
  }
  *size = entry.size;
  *dataOffset = entry.offset + sizeof record;
  return S_OK;
}

// Answers from memory alone, without touching the files: true only if this tile was already
// verified under the same number. The offset is that of the tile's bytes, past the record header.
bool TilesTable::CheckedRange(LONG row, LONG column, uint64_t unchanged, uint64_t* offset, uint32_t* size) const {
  uint64_t at = 0;
  if (unchanged == 0 || index_ < 0 || !Slot(row, column, &at)) return false;
  const uint32_t position = static_cast<uint32_t>((row - firstRow_) * packet_ + (column - firstColumn_));
  std::lock_guard<std::mutex> hold(checkedMutex_);
  if (checkedUnder_ != unchanged) return false;
  auto it = checked_.find(position);
  if (it == checked_.end()) return false;
  *offset = it->second.offset + sizeof(RecordHeader);
  *size = it->second.size;
  return true;
}

// Plain bytes with no check of their own, for ranges that LocateTile or CheckedRange gave out.
bool TilesTable::ReadData(uint64_t offset, char* out, uint32_t size) const {
  return data_ >= 0 && out && ReadAll(data_, out, size, offset);
}

// Reads and verifies the full tile, so a damaged one does not exist by this answer, and the call
// costs as much as a query.
bool TilesTable::Exists(LONG row, LONG column) const {
  std::string bytes;
  return QueryTile(row, column, &bytes) == S_OK;
}

// Appends the record first and points the index at it afterwards, so until the entry is written a
// reader still finds the previous tile. The bytes of a replaced tile stay in the data file. An
// empty tile is refused because size 0 marks an empty slot.
HRESULT TilesTable::InsertTile(LONG row, LONG column, const void* bytes, size_t size) {
  if (!bytes && size) return E_POINTER;
  if (!writable_ || !lock_.Held()) return E_ACCESSDENIED;
  if (size == 0 || size > kMaxTileBytes) return E_INVALIDARG;
  uint64_t at = 0;
  if (!Slot(row, column, &at)) return E_INVALIDARG;
  struct stat st {};
  if (fstat(data_, &st) != 0) return E_FAIL;
  // The end of the file is the place for the next record; this holds only while the lock keeps
  // other writers from appending.
  const uint64_t offset = static_cast<uint64_t>(st.st_size);
  RecordHeader record{kRecordMagic, static_cast<uint32_t>(size),
                      TileCrc(bytes, size),
                      static_cast<uint32_t>((row - firstRow_) * packet_ + (column - firstColumn_))};
  // No flush per tile: a record and its entry carry checks, so a tile cut short by a crash
  // reads as missing, and the bundle is made durable once, when it is marked done.
  if (!WriteAll(data_, &record, sizeof record, offset) || !WriteAll(data_, bytes, size, offset + sizeof record))
    return E_FAIL;
  Entry entry{offset, static_cast<uint32_t>(size), EntryCheck(offset, static_cast<uint32_t>(size))};
  return WriteAll(index_, &entry, sizeof entry, at) ? S_OK : E_FAIL;
}

// Overwrites the entry with zeros and leaves the record where it is; ReclaimTail can take the
// space back only if it lies at the end. Removing a tile that is not there succeeds as well.
HRESULT TilesTable::RemoveTile(LONG row, LONG column) {
  if (!writable_ || !lock_.Held()) return E_ACCESSDENIED;
  uint64_t at = 0;
  if (!Slot(row, column, &at)) return E_INVALIDARG;
  Entry entry{};
  return WriteAll(index_, &entry, sizeof entry, at) ? S_OK : E_FAIL;
}

// May be called repeatedly, since the descriptors go back to -1. The lock and the paths are kept,
// and DeleteOnDisk depends on both; the remembered checks go, as they hold only for the files just
// closed.
void TilesTable::Close() {
  if (data_ >= 0) close(data_);
  if (index_ >= 0) close(index_);
  data_ = index_ = -1;
  writable_ = false;
  std::lock_guard<std::mutex> hold(checkedMutex_);
  checked_.clear();
  checkedUnder_ = 0;
}

// Needs the lock and the paths set by an earlier Open or Create. A file that is already gone
// counts as deleted.
HRESULT TilesTable::DeleteOnDisk() {
  if (!lock_.Held() || dataPath_.empty()) return E_ACCESSDENIED;
  Close();
  // The index goes first: without it the data file is never read.
  bool ok = unlink(ole::ToUtf8(indexPath_).c_str()) == 0 || errno == ENOENT;
  // The old result is tested last, so the data file is removed even if removing the index failed.
  ok = (unlink(ole::ToUtf8(dataPath_).c_str()) == 0 || errno == ENOENT) && ok;
  return ok ? S_OK : E_FAIL;
}

}  // namespace plandra::CacheUtils
