// A small valid binary glTF model for the web style tests: one triangle.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace webstyletest {

// Stores the least significant byte first, whatever the host's byte order: 36 becomes the bytes
// 0x24, 0, 0, 0.
inline std::string Le32(uint32_t v) {
  return {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

inline std::string TriangleGlb() {
  std::string json =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
      R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],"buffers":[{"byteLength":36}]})";
  while (json.size() % 4) json += ' ';
  // Nine floats of four bytes make the 36 bytes that "byteLength" announces twice in the JSON
  // above; change them together.
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::string bin(reinterpret_cast<const char*>(positions), sizeof positions);
  // The explicit length 4 keeps the zero byte of the chunk type, which a plain literal would lose.
  const std::string body =
      Le32(uint32_t(json.size())) + "JSON" + json + Le32(uint32_t(bin.size())) + std::string("BIN\0", 4) + bin;
  // The total length counts the 12-byte header too.
  return "glTF" + Le32(2) + Le32(uint32_t(12 + body.size())) + body;
}

}  // namespace webstyletest
