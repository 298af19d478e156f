// Bytes gzip-compressed in memory and written to a file in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Lumisk::utl {

// The gzip form (header, deflate data, trailer) of `size` bytes at `level` (0 to 9). False when
// the level is out of range or zlib fails; `out` is then empty.
bool compress_gzip(const std::uint8_t* data, std::size_t size, int level, std::vector<std::uint8_t>& out);

// The bytes of one gzip member. False, `out` empty, for data that is not gzip, is cut short or
// corrupt, or would grow past `limit` bytes.
bool decompress_gzip(const std::uint8_t* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>& out);

// Writes the bytes to the path, replacing the file; false when it cannot be written whole.
bool write_file(const std::wstring& path, const std::vector<std::uint8_t>& bytes);

}  // namespace Lumisk::utl
