// Test helper: small PNG pictures as the base64 text web maps embed.
#pragma once

#include <string>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <Qzbase/GdalDrivers.h>

namespace testsupport {

// `source` written by the GDAL driver `driver` to the in-memory file `name`, as base64; the file
// is removed again.
inline std::string ImageBase64Of(GDALDataset* source, const char* name, const char* driver) {
  GDALClose(GetGDALDriverManager()->GetDriverByName(driver)->CreateCopy(name, source, FALSE, nullptr, nullptr, nullptr));
  vsi_l_offset size = 0;
  GByte* data = VSIGetMemFileBuffer(name, &size, FALSE);
  char* text = CPLBase64Encode(int(size), data);
  std::string out(text);
  CPLFree(text);
  VSIUnlink(name);
  return out;
}

// `source` written as PNG to the in-memory file `name`, as base64.
inline std::string PngBase64Of(GDALDataset* source, const char* name) { return ImageBase64Of(source, name, "PNG"); }

// Two pixels, green then blue, as base64 PNG.
inline std::string TwoPixelPngBase64(const char* name) {
  QzRegisterGdalDrivers();
  GDALDataset* mem = GetGDALDriverManager()->GetDriverByName("MEM")->Create("", 2, 1, 3, GDT_Byte, nullptr);
  const unsigned char values[3][2] = {{0, 0}, {200, 0}, {0, 200}};
  for (int b = 0; b < 3; ++b)
    EXPECT_EQ(CE_None, mem->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, 2, 1, const_cast<unsigned char*>(values[b]),
                                                           2, 1, GDT_Byte, 0, 0, nullptr));
  const std::string out = PngBase64Of(mem, name);
  GDALClose(mem);
  return out;
}

}  // namespace testsupport
