// Width and height of image bytes as GDAL decodes them, for tests that check written thumbnails.
#pragma once

#include <string>
#include <utility>

#include <cpl_vsi.h>
#include <gdal.h>

#include <Qzbase/GdalDrivers.h>

namespace webmaptest {

// {0, 0} when GDAL reads no image from the bytes.
inline std::pair<int, int> DecodedImageSize(const std::string& bytes) {
  QzRegisterGdalDrivers();
  const std::string path = "/vsimem/webmap-test-decoded-image";
  VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                        static_cast<vsi_l_offset>(bytes.size()), FALSE);
  if (!file) return {0, 0};
  VSIFCloseL(file);
  std::pair<int, int> size{0, 0};
  if (GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly)) {
    size = {GDALGetRasterXSize(dataset), GDALGetRasterYSize(dataset)};
    GDALClose(dataset);
  }
  VSIUnlink(path.c_str());
  return size;
}

}  // namespace webmaptest
