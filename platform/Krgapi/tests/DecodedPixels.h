// Decoding encoded image bytes back to straight RGBA pixels, for the Krgapi tests.
#pragma once

#include <gtest/gtest.h>

#include <Krgapi/KRGCanvas.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krgtest {

// Straight (not premultiplied) RGBA pixels of a decoded picture, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<KRG::RGBA> at;
  KRG::RGBA At(int x, int y) const { return at[size_t(y) * width + x]; }
};

// Decodes bytes with Image::Decode (expecting success); empty pixels when it fails.
inline Pixels Decode(const std::string& bytes) {
  std::unique_ptr<KRG::Image> image;
  EXPECT_EQ(S_OK, KRG::Image::Decode(bytes, &image));
  Pixels d;
  if (!image) return d;
  d.width = image->Width();
  d.height = image->Height();
  cairo_surface_t* s = image->Surface();
  for (int y = 0; y < d.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < d.width; ++x) {
      uint32_t p = row[x], a = p >> 24;
      auto un = [a](uint32_t c) { return uint8_t(a ? c * 255 / a : 0); };
      d.at.push_back(KRG::RGBA{un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), uint8_t(a)});
    }
  }
  return d;
}

}  // namespace krgtest
