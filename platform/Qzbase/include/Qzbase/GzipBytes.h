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

// Writes the bytes to the path, replacing the file; false when it cannot be written whole.
bool write_file(const std::wstring& path, const std::vector<std::uint8_t>& bytes);

}  // namespace Lumisk::utl
