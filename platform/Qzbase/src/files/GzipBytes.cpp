/*
 * Compresses and expands gzip data in memory with zlib, and writes bytes to a file. Both
 * directions feed the input in pieces zlib can count and collect output through a 64 KB chunk. On
 * failure they return false with out empty.
 */
#include "Qzbase/GzipBytes.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

namespace Lumisk::utl {

bool compress_gzip(const std::uint8_t* data, std::size_t size, int level, std::vector<std::uint8_t>& out) {
  out.clear();
  // Null data is fine with size 0 and gives a valid gzip stream of nothing.
  if (level < 0 || level > 9 || (!data && size)) return false;
  z_stream stream{};
  // 15 window bits + 16: a gzip header and trailer instead of the zlib ones.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::uint8_t chunk[65536];
  std::size_t offset = 0;
  int rc = Z_OK;
  do {
    // avail_in is a uInt, narrower than size_t on 64-bit platforms, so larger input goes in
    // several rounds.
    const std::size_t take = std::min<std::size_t>(size - offset, std::numeric_limits<uInt>::max());
    stream.next_in = const_cast<Bytef*>(data ? data + offset : nullptr);
    stream.avail_in = static_cast<uInt>(take);
    offset += take;
    // Z_FINISH goes with the last piece; for empty input that is the first round.
    const int flush = offset == size ? Z_FINISH : Z_NO_FLUSH;
    // A full chunk means more output may be waiting, so deflate runs again before new input is
    // set.
    do {
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) break;
      out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (rc != Z_STREAM_ERROR && offset < size);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    out.clear();
    return false;
  }
  return true;
}

bool decompress_gzip(const std::uint8_t* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out) {
  out.clear();
  // A gzip stream has at least a 10-byte header and an 8-byte trailer, and starts with these two
  // bytes.
  if (!data || size < 18 || data[0] != 0x1f || data[1] != 0x8b) return false;
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;
  std::uint8_t chunk[65536];
  std::size_t offset = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // New input is set only once zlib has used up the previous piece.
    if (stream.avail_in == 0 && offset < size) {
      const std::size_t take = std::min<std::size_t>(size - offset, std::numeric_limits<uInt>::max());
      stream.next_in = const_cast<Bytef*>(data + offset);
      stream.avail_in = static_cast<uInt>(take);
      offset += take;
    }
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const std::size_t produced = sizeof chunk - stream.avail_out;
    // Checked before the chunk is appended, so out never grows past limit however far the data
    // expands. Exactly limit bytes are accepted.
    if (out.size() + produced > limit) {
      rc = Z_BUF_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    // No progress with all input taken: the data ends inside the stream.
    if (rc == Z_OK && produced == 0 && stream.avail_in == 0 && offset == size) {
      rc = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    out.clear();
    return false;
  }
  return true;
}

bool write_file(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error, such as a full disk, shows up in the test
  // below.
  file.close();
  return !file.fail();
}

}  // namespace Lumisk::utl
