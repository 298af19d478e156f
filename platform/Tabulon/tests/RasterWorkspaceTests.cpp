/*
 * Makes small images with GDAL in memory, hands their bytes to a raster workspace over a temporary
 * folder, and checks what ends up in that folder. The first test follows a running file count
 * through accepted and refused input, so a stray or missing file shows. The second sets an extent
 * on a kept image and reads it back twice, from the file through GDAL and from the dataset still
 * open.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <Formix/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/RasterWorkspace.h>
#include <Tabulon/Table.h>

#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;

// An image of `driver` (GDAL short name) with `bands` bands of w x h pixels, as bytes.
std::string ImageBytes(const char* driver, int w, int h, int bands, const char* name = "/vsimem/raster_test_image") {
  // GetDriverByName finds only registered drivers, so this has to come first.
  QzRegisterGdalDrivers();
  // GDAL writes formats such as PNG and JPEG only as a copy of another dataset, so the pixels are
  // first put into a MEM dataset.
  GDALDataset* mem = GetGDALDriverManager()->GetDriverByName("MEM")->Create("", w, h, bands, GDT_Byte, nullptr);
  // The bands get 40, 80, 120 and so on, which fits a byte up to six bands (240).
  for (int b = 1; b <= bands; ++b) mem->GetRasterBand(b)->Fill(40 * b);
  GDALDataset* out = GetGDALDriverManager()->GetDriverByName(driver)->CreateCopy(name, mem, FALSE, nullptr, nullptr, nullptr);
  // Closed before the check of out, so the source is released when the copy fails too.
  GDALClose(mem);
  if (!out) return std::string();
  // Closing writes out what the driver still holds, so the buffer may be read only afterwards.
  GDALClose(out);
  vsi_l_offset size = 0;
  // FALSE leaves the buffer with the in-memory file, so the bytes have to be copied before
  // VSIUnlink frees it.
  GByte* data = VSIGetMemFileBuffer(name, &size, FALSE);
  std::string bytes(reinterpret_cast<const char*>(data), size_t(size));
  VSIUnlink(name);
  return bytes;
}

Variant ByteArray(const std::string& bytes) {
  Variant v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  // Empty input still gives a byte array, one with no elements, and there is nothing to copy.
  if (!bytes.empty()) std::memcpy(v.parray->pvData, bytes.data(), bytes.size());
  return v;
}

// Counts every entry directly in the folder, so a side file written next to an image would be
// noticed.
size_t FileCount(const fs::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(RasterWorkspace, KeepsImagesOfTheFormatTableAsNewFilesAndRefusesTheRestLeavingNothing) {
  ovra::test::TempDir dir;
  ComPtr<IRasterWorkspace> workspace;
  ASSERT_EQ(S_OK, tabulon::OpenRasterWorkspace(dir.Path().wstring().c_str(), &workspace));
  struct Case {
    const char* driver;
    int bands;
    const wchar_t* format;
  } accepted[] = {{"PNG", 4, L"PNG"}, {"PNG", 3, L"PNG"}, {"JPEG", 3, L"JPEG"}, {"GTiff", 1, L"GTiff"}, {"BMP", 3, L"BMP"}};
  size_t files = 0;
  for (const Case& c : accepted) {
    const std::string bytes = ImageBytes(c.driver, 8, 4, c.bands);
    ASSERT_FALSE(bytes.empty()) << c.driver;
    ComPtr<IUnknown> dataset;
    ASSERT_EQ(S_OK, workspace->OpenRasterDatasetFromBytes(ByteArray(bytes), -1, &dataset)) << c.driver;
    auto raster = dataset.As<IRasterDatasetFromBytes>();
    auto named = dataset.As<IDataset>();
    ASSERT_TRUE(raster && named);
    BString format, name;
    LONG bands = 0, type = 0;
    raster->get_FormatName(format.Out());
    raster->get_BandCount(&bands);
    named->get_Name(name.Out());
    named->get_Type(&type);
    EXPECT_EQ(c.format, format.str());
    EXPECT_EQ(c.bands, bands);
    EXPECT_EQ(tabulon::kDatasetRasterDataset, type);
    EXPECT_EQ(bytes, ovra::test::ReadText(dir.Path() / name.str())) << "the file holds the bytes as given";
    // Each accepted image has to add exactly one entry, so the count is 5 after this loop.
    EXPECT_EQ(++files, FileCount(dir.Path()));
  }
  // Two of the same bytes are two files.
  ComPtr<IUnknown> a, b;
  const std::string png = ImageBytes("PNG", 2, 2, 3);
  ASSERT_EQ(S_OK, workspace->OpenRasterDatasetFromBytes(ByteArray(png), -1, &a));
  ASSERT_EQ(S_OK, workspace->OpenRasterDatasetFromBytes(ByteArray(png), -1, &b));
  BString nameA, nameB;
  a.As<IDataset>()->get_Name(nameA.Out());
  b.As<IDataset>()->get_Name(nameB.Out());
  EXPECT_NE(nameA.str(), nameB.str());
  files += 2;

  // The oversized PNG is one pixel high, so its width alone goes over the limit.
  const std::string refused[] = {
      std::string("not an image at all"),
      ImageBytes("GTiff", 8, 4, 1).substr(0, 40),  // cut short
      ImageBytes("PNG", tabulon::kMaxRasterSide + 1, 1, 1),
      ImageBytes("netCDF", 4, 4, 1, "/vsimem/raster_test_image.nc"),  // a raster format outside the table
      std::string(),
  };
  for (const std::string& bytes : refused) {
    ComPtr<IUnknown> dataset;
    EXPECT_EQ(E_INVALIDARG, workspace->OpenRasterDatasetFromBytes(ByteArray(bytes), -1, &dataset)) << bytes.size();
    EXPECT_FALSE(dataset);
  }
  Variant text(L"iVBORw0KGgo=");
  ComPtr<IUnknown> none;
  EXPECT_EQ(E_INVALIDARG, workspace->OpenRasterDatasetFromBytes(text, -1, &none));
  // Still 7, five accepted images and the two equal ones, after all the refusals above.
  EXPECT_EQ(files, FileCount(dir.Path())) << "a refused image leaves no file";

  // The folder has to exist before a workspace is opened on it.
  ComPtr<IRasterWorkspace> missing;
  EXPECT_EQ(E_INVALIDARG, tabulon::OpenRasterWorkspace((dir.Path() / "none").wstring().c_str(), &missing));
}

TEST(RasterWorkspace, AnExtentPlacesTheImageForEveryoneWhoOpensTheFile) {
  ovra::test::TempDir dir;
  ComPtr<IRasterWorkspace> workspace;
  ASSERT_EQ(S_OK, tabulon::OpenRasterWorkspace(dir.Path().wstring().c_str(), &workspace));
  ComPtr<IUnknown> dataset;
  ASSERT_EQ(S_OK, workspace->OpenRasterDatasetFromBytes(ByteArray(ImageBytes("PNG", 20, 10, 4)), -1, &dataset));
  auto raster = dataset.As<IRasterDatasetFromBytes>();
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, extent.OutVoid()));
  ComPtr<IEnvelope> empty;
  QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, empty.OutVoid());
  // A new envelope has no coordinates yet and cannot place an image. The refusal does not stop the
  // valid extent below from being accepted.
  EXPECT_EQ(E_INVALIDARG, raster->put_Extent(empty.get()));
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  ComPtr<ISpatialReference> wgs84;
  ASSERT_EQ(S_OK, factory->CreateGeographicCoordinateSystem(4326, &wgs84));
  extent->PutCoords(-10, 40, 10, 50);
  extent->putref_SpatialReference(wgs84.get());
  ASSERT_EQ(S_OK, raster->put_Extent(extent.get()));

  BString name;
  dataset.As<IDataset>()->get_Name(name.Out());
  // The dataset is still held here, so put_Extent itself must have brought the placement to disk.
  GDALDataset* reopened = GDALDataset::Open((dir.Path() / name.str()).string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
  ASSERT_TRUE(reopened);
  double g[6] = {};
  EXPECT_EQ(CE_None, reopened->GetGeoTransform(g));
  // The extent is 20 wide and 10 high over 20 x 10 pixels, so a pixel measures 1 by 1. The origin
  // is the upper left corner (-10, 50), and the row step is -1 because rows run downwards from
  // ymax.
  EXPECT_DOUBLE_EQ(-10, g[0]);
  EXPECT_DOUBLE_EQ(1, g[1]);
  EXPECT_DOUBLE_EQ(50, g[3]);
  EXPECT_DOUBLE_EQ(-1, g[5]);
  ASSERT_TRUE(reopened->GetSpatialRef());
  EXPECT_STREQ("4326", reopened->GetSpatialRef()->GetAuthorityCode(nullptr));
  GDALClose(reopened);

  ComPtr<IEnvelope> placed;
  ASSERT_EQ(S_OK, dataset.As<IGeoDataset>()->get_Extent(&placed));
  double xmin, ymin, xmax, ymax;
  placed->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_EQ(-10, xmin);
  EXPECT_EQ(50, ymax);
}

}  // namespace
