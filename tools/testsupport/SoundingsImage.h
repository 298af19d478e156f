#pragma once
// Reading an image drawn over the item collection sample (samples/soundings.msd): which of
// its three items it shows.
#include <algorithm>
#include <string>

#include <cpl_vsi.h>
#include <gdal.h>
#include <Qzbase/GdalDrivers.h>

namespace ovra::test {

// Which of the three items (west, middle, east) an image of 36 x 18 pixels over the world
// shows, as "WME" with '-' for an item not drawn (a white pixel) and `other` for a pixel
// neither blue nor white; "?" when the image cannot be read.
inline std::string ItemsDrawn(const std::string& bytes, char other = '?') {
  QzRegisterGdalDrivers();
  static int counter = 0;
  const std::string path = "/vsimem/soundings-image-" + std::to_string(++counter) + ".png";
  VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                        bytes.size(), FALSE);
  if (!file) return "?";
  VSIFCloseL(file);
  std::string drawn = "?";
  if (GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly)) {
    drawn.clear();
    // Pixels of 10 degrees: the items' centres at 120 W, 0 and 120 E on the equator.
    for (int x : {6, 18, 30}) {
      int rgb[3] = {-1, -1, -1};
      for (int b = 1; b <= std::min(3, GDALGetRasterCount(ds)); ++b)
        if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, x, 9, 1, 1, &rgb[b - 1], 1, 1, GDT_Int32, 0, 0) != CE_None)
          rgb[0] = -1;
      drawn += rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 200 ? (x == 6 ? 'W' : x == 18 ? 'M' : 'E')
               : rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255 ? '-'
                                                                  : other;
    }
    GDALClose(ds);
  }
  VSIUnlink(path.c_str());
  return drawn;
}

}  // namespace ovra::test
