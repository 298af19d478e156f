// Test helper: GDAL's vector driver for files with an extension.
#pragma once

#include <cpl_string.h>
#include <gdal.h>
#include <Qzbase/GdalDrivers.h>

namespace testsupport {

// The registered vector driver that lists `extension` ("shp", "gpkg", ...); null when none.
inline GDALDriverH VectorDriverForExtension(const char* extension) {
  QzRegisterGdalDrivers();
  for (int i = 0; i < GDALGetDriverCount(); ++i) {
    GDALDriverH driver = GDALGetDriver(i);
    const char* extensions = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
    if (!extensions || !GDALGetMetadataItem(driver, GDAL_DCAP_VECTOR, nullptr)) continue;
    if (CPLStringList(CSLTokenizeString2(extensions, " ", 0)).FindString(extension) >= 0) return driver;
  }
  return nullptr;
}

}  // namespace testsupport
