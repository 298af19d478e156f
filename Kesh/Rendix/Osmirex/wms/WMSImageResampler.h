// Resizes an encoded map image to the size a client asked for and encodes it again in the
// same format: GDAL reads the bytes, nearest-neighbour resampling keeps every colour (the
// transparent one and the alpha values) exact, and the format's driver writes the copy.
#pragma once

#include <string>

namespace ovra {

class WMSImageResampler {
 public:
  // The GDAL driver of a WMS format: BMP, JPEG, GTiff, GIF, else PNG.
  static const char* DriverName(const std::wstring& format);
  // False with a reason in `error` when the bytes cannot be read, resized or written.
  static bool Resample(const std::string& image, const std::wstring& format, int width, int height, std::string* out,
                       std::string* error);
};

}  // namespace ovra
