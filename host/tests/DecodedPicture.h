// Test helper: the pixels of an encoded image the host answered, read with GDAL.
#pragma once

#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>
#include <Qzbase/GdalDrivers.h>

namespace ovra::test {

// The pixels of an encoded image, as RGB; none when GDAL cannot read them.
struct DecodedPicture {
  // When GDAL cannot open the bytes, the size stays 0 and driver is empty. When it opens them but
  // the pixels cannot be read, size and driver are set and only rgb is empty, so rgb is what tells
  // success.
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::string driver;

  static DecodedPicture Decode(const std::string& bytes) {
    DecodedPicture picture;
    QzRegisterGdalDrivers();
    // Gives each call its own in-memory file name, so no call meets the file of an earlier one.
    static int serial = 0;
    const std::string name = "/vsimem/decoded_picture_" + std::to_string(++serial);
    // FALSE leaves the buffer with the caller: GDAL reads straight from bytes without owning it.
    // Closing this handle keeps the file in place for GDALOpen.
    VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                    bytes.size(), FALSE));
    GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly);
    if (ds) {
      picture.driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
      picture.width = GDALGetRasterXSize(ds);
      picture.height = GDALGetRasterYSize(ds);
      picture.rgb.resize(size_t(picture.width) * picture.height * 3);
      GDALColorTableH palette = GDALGetRasterColorTable(GDALGetRasterBand(ds, 1));
      if (palette) {
        // A palette image is read through its colours.
        std::vector<unsigned char> index(size_t(picture.width) * picture.height);
        // Reads one index per pixel, then spreads it into three colour bytes: the index of pixel 2
        // fills rgb bytes 6 to 8.
        if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, picture.width, picture.height, index.data(),
                         picture.width, picture.height, GDT_Byte, 0, 0) != CE_None) {
          picture.rgb.clear();
        } else {
          for (size_t i = 0; i < index.size(); ++i) {
            // An index with no palette entry becomes black.
            const GDALColorEntry* entry = GDALGetColorEntry(palette, index[i]);
            picture.rgb[i * 3] = entry ? static_cast<unsigned char>(entry->c1) : 0;
            picture.rgb[i * 3 + 1] = entry ? static_cast<unsigned char>(entry->c2) : 0;
            picture.rgb[i * 3 + 2] = entry ? static_cast<unsigned char>(entry->c3) : 0;
          }
        }
      } else {
        // Pixel step 3, line step width * 3 and band step 1 interleave the bands, so pixel 1 of
        // the first row lands in bytes 3 to 5. A fourth band is ignored; an image with fewer than
        // three bands and no palette yields no pixels.
        int bands[3] = {1, 2, 3};
        if (GDALGetRasterCount(ds) < 3 ||
            GDALDatasetRasterIO(ds, GF_Read, 0, 0, picture.width, picture.height, picture.rgb.data(), picture.width,
                                picture.height, GDT_Byte, 3, bands, 3, picture.width * 3, 1) != CE_None)
          picture.rgb.clear();
      }
      GDALClose(ds);
    }
    // Comes after GDALClose and before the return, as the file refers to memory the caller owns.
    VSIUnlink(name.c_str());
    return picture;
  }
};

}  // namespace ovra::test
