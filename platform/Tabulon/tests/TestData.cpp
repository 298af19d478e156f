/*
 * Opens the sample GeoPackage, its countries table and a shapefile copy of two of its layers for
 * the tests. Paths start at SamplePath, and the shapefiles are converted from that same GeoPackage
 * on first use, so both formats hold the same layers. The openers report a failure through EXPECT
 * and still return, so a caller can get a null pointer and has to check it before use.
 */
#include "TestData.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gdal_utils.h>
#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/GdalDrivers.h>

#include "Tabulon/ClassIds.h"

std::string SamplePath() {
  // A variable that is set but empty counts as unset; both cases use the compiled-in folder.
  const char* env = std::getenv("OVRA_SAMPLES");
  std::string dir = env && *env ? env : TABULON_SAMPLES_DIR;
  return dir + "/naturalearth.gpkg";
}

ComPtr<IWorkspace> OpenSample() {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> ws;
  EXPECT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(SamplePath())), &ws));
  return ws;
}

ComPtr<ITable> OpenCountries() {
  ComPtr<ITable> table;
  EXPECT_EQ(S_OK, OpenSample()->OpenTable(BString(L"countries"), &table));
  return table;
}

std::wstring LastError() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  BString text;
  if (info) info->GetDescription(&text);
  return text.str();
}

namespace {

// The sample's layers as a shapefile folder, made once per process (runs may overlap) and
// removed when the process ends.
struct ShapefileCopy {
  std::filesystem::path dir;
  ShapefileCopy() {
    QzRegisterGdalDrivers();
    dir = std::filesystem::temp_directory_path() / ("tabulon_shp_" + std::to_string(getpid()));
    // A folder left by an earlier process with the same id is cleared before the layers are
    // written.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GDALDatasetH source = GDALOpenEx(SamplePath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, source);
    // One file per layer; GDAL picks the format from the ".shp" extension.
    for (const char* layer : {"countries", "cities"}) {
      char* args[] = {const_cast<char*>(layer), nullptr};
      GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(args, nullptr);
      int failed = 0;
      const std::string target = (dir / (std::string(layer) + ".shp")).string();
      CPLPushErrorHandler(CPLQuietErrorHandler);  // the shapefile narrows a few numbers
      GDALDatasetH out = source ? GDALVectorTranslate(target.c_str(), nullptr, 1, &source, options, &failed) : nullptr;
      CPLPopErrorHandler();
      EXPECT_TRUE(out && !failed) << layer;
      // Closing the dataset writes out what GDAL still buffers, so the files are complete before
      // the folder is read.
      if (out) GDALClose(out);
      GDALVectorTranslateOptionsFree(options);
    }
    if (source) GDALClose(source);
  }
  ~ShapefileCopy() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

std::string ShapefileFolder() {
  // Built on the first call and destroyed at normal process exit, which is what removes the
  // folder.
  static const ShapefileCopy copy;
  return copy.dir.string();
}

ComPtr<ITable> OpenShapefile(const wchar_t* name) {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_ShapefileWorkspaceFactory);
  ComPtr<IWorkspace> ws;
  EXPECT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(ShapefileFolder())), &ws)) << LastError();
  ComPtr<ITable> table;
  if (ws) {
    EXPECT_EQ(S_OK, ws->OpenTable(BString(name), &table)) << LastError();
  }
  return table;
}
