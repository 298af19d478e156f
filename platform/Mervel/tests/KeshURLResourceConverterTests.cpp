// Data URLs of picture bytes and files: the media type sniffed, the picture decoded first.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gdal_priv.h>

#include <ole/comptr.h>
#include <Mervel/KeshURLResourceConverter.h>
#include <Qzbase/BString.h>
#include <Qzbase/GdalDrivers.h>

namespace {

// Encodes a picture of 3 by 2 pixels with the named GDAL driver and returns the file's bytes. The
// MEM dataset is only the source of the copy, which goes to GDAL's in-memory file system. A
// missing driver gives an empty string, and the row that expected S_OK then fails.
std::string Picture(const char* driverName, const char* extension, int bands = 3) {
  QzRegisterGdalDrivers();
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
  if (!mem || !driver) return std::string();
  GDALDataset* source = mem->Create("", 3, 2, bands, GDT_Byte, nullptr);
  const std::string name = std::string("/vsimem/data-url-test") + extension;
  // Closing the copy writes out what the driver still holds, so it has to come before the buffer
  // is read.
  GDALClose(driver->CreateCopy(name.c_str(), source, FALSE, nullptr, nullptr, nullptr));
  GDALClose(source);
  vsi_l_offset size = 0;
  // TRUE removes the in-memory file and passes its buffer to the caller, hence the CPLFree after
  // the bytes are copied.
  GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &size, TRUE);
  std::string text(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
  CPLFree(bytes);
  return text;
}

TEST(KeshURLResourceConverter, DataURLsOfPictureBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    HRESULT hr;
    const wchar_t* prefix;
  } cases[] = {
      {"png", Picture("PNG", ".png"), S_OK, L"data:image/png;base64,"},
      {"jpeg", Picture("JPEG", ".jpg"), S_OK, L"data:image/jpeg;base64,"},
      {"gif", Picture("GIF", ".gif", 1), S_OK, L"data:image/gif;base64,"},
      {"bmp", Picture("BMP", ".bmp"), S_OK, L"data:image/bmp;base64,"},
      {"tiff", Picture("GTiff", ".tif"), S_OK, L"data:image/tiff;base64,"},
      {"text", "no picture", E_INVALIDARG, nullptr},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", E_INVALIDARG, nullptr},
      {"empty", "", E_INVALIDARG, nullptr},
      {"a PNG header only", "\x89PNG\r\n\x1a\n", E_FAIL, nullptr},
      {"too large", std::string(Kesh::KeshURLResourceConverter::kMaxPictureBytes + 1, 'x'), E_OUTOFMEMORY, nullptr},
  };
  for (const auto& c : cases) {
    BString url;
    const HRESULT hr = Kesh::KeshURLResourceConverter::GetDataURLFromBytes(c.bytes, url.Out());
    // E_FAIL in the table stands for any failure: the PNG header is enough to be recognised, but
    // the code then comes from decoding.
    if (c.hr == E_FAIL) {
      EXPECT_TRUE(FAILED(hr)) << c.what;
    } else {
      EXPECT_EQ(c.hr, hr) << c.what;
    }
    if (c.prefix) {
      // Position 0 means that the URL starts with the prefix, not merely that it contains it.
      EXPECT_EQ(0u, url.str().find(c.prefix)) << c.what;
    } else {
      EXPECT_TRUE(url.IsEmpty()) << c.what;
    }
  }
  // From a file the same; a missing file fails.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "data-url-test.png";
  std::ofstream(file, std::ios::binary) << Picture("PNG", ".png");
  BString url;
  EXPECT_EQ(S_OK, Kesh::KeshURLResourceConverter::GetDataURLFromFile(file.wstring().c_str(), url.Out(), nullptr));
  EXPECT_EQ(0u, url.str().find(L"data:image/png;base64,"));
  // With the file gone, the same path serves as the case of the missing file.
  std::filesystem::remove(file);
  EXPECT_TRUE(FAILED(Kesh::KeshURLResourceConverter::GetDataURLFromFile(file.wstring().c_str(), url.Out(), nullptr)));
}

}  // namespace
