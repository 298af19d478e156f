/*
 * Passes an encoded image through GDAL entirely in memory: the bytes become a virtual file, a
 * dataset opened on it is scaled into a MEM dataset, and the format's driver writes that to a
 * second virtual file, whose bytes are copied out. Small owner types close the datasets and unlink
 * the files on every return path. Their declaration order matters, because a dataset must be
 * closed before the file under it goes.
 */
#include "wms/WMSImageResampler.h"

#include <atomic>
#include <memory>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <Qzbase/String.h>
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// The /vsimem/ names are shared by the whole process, so an atomic counter keeps concurrent calls
// apart.
std::string UniqueMemoryPath(const char* what) {
  static std::atomic<unsigned long long> counter{0};
  return "/vsimem/wms-resample-" + std::to_string(reinterpret_cast<uintptr_t>(&counter)) + "-" +
         std::to_string(++counter) + "-" + what;
}

// Unlinks the file at the end of the scope, together with the .aux.xml sidecar that GDAL may write
// beside it.
struct MemoryFile {
  std::string path;
  ~MemoryFile() {
    if (path.empty()) return;
    VSIUnlink(path.c_str());
    VSIUnlink((path + ".aux.xml").c_str());
  }
};

struct DatasetCloser {
  void operator()(void* dataset) const {
    if (dataset) GDALClose(dataset);
  }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

std::string LastError(const char* step) {
  std::string text = step;
  const char* message = CPLGetLastErrorMsg();
  if (message && *message) text += std::string(": ") + message;
  return text;
}

}  // namespace

const char* WMSImageResampler::DriverName(const std::wstring& format) {
  const String f(format);
  if (f.EqualsNoCase(L"image/bmp")) return "BMP";
  if (f.EqualsNoCase(L"image/jpeg")) return "JPEG";
  if (f.EqualsNoCase(L"image/tiff")) return "GTiff";
  if (f.EqualsNoCase(L"image/gif")) return "GIF";
  return "PNG";
}

bool WMSImageResampler::Resample(const std::string& image, const std::wstring& format, int width, int height,
                                 std::string* out, std::string* error) {
  std::string ignored;
  // From here on the error pointer can be written without a null test.
  if (!error) error = &ignored;
  if (!out || image.empty() || width < 1 || height < 1) {
    *error = "nothing to resample";
    return false;
  }
  QzRegisterGdalDrivers();
  CPLErrorReset();
  MemoryFile input{UniqueMemoryPath("in")};
  // FALSE leaves the buffer with the caller: GDAL reads straight from the image string, which must
  // stay unchanged until the source is closed.
  VSILFILE* file = VSIFileFromMemBuffer(input.path.c_str(),
                                        reinterpret_cast<GByte*>(const_cast<char*>(image.data())),
                                        static_cast<vsi_l_offset>(image.size()), FALSE);
  if (!file) {
    *error = LastError("VSIFileFromMemBuffer");
    // No file was made, so the destructor has nothing to unlink.
    input.path.clear();
    return false;
  }
  VSIFCloseL(file);
  const char* const readOnly[] = {nullptr};
  Dataset source(GDALOpenEx(input.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, readOnly, nullptr));
  if (!source) {
    *error = LastError("GDALOpenEx");
    return false;
  }
  // The argument list holds bare pointers into these strings, so they need names that outlive the
  // options call.
  const std::string w = std::to_string(width), h = std::to_string(height);
  std::vector<const char*> arguments = {"-of", "MEM", "-outsize", w.c_str(), h.c_str(), "-r", "nearest", nullptr};
  GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments.data()), nullptr);
  if (!options) {
    *error = LastError("GDALTranslateOptionsNew");
    return false;
  }
  int usage = 0;
  Dataset resized(GDALTranslate("", source.get(), options, &usage));
  GDALTranslateOptionsFree(options);
  if (!resized || usage) {
    *error = LastError("GDALTranslate");
    return false;
  }
  GDALDriverH driver = GDALGetDriverByName(DriverName(format));
  if (!driver) {
    *error = std::string("no GDAL driver ") + DriverName(format);
    return false;
  }
  MemoryFile output{UniqueMemoryPath("out")};
  Dataset copy(GDALCreateCopy(driver, output.path.c_str(), resized.get(), FALSE, nullptr, nullptr, nullptr));
  if (!copy) {
    *error = LastError("GDALCreateCopy");
    return false;
  }
  // Some drivers write their last bytes only on closing, so the buffer may be read only after
  // this.
  copy.reset();  // flushes the encoded file
  // Closing reports no result here; a failure during the flush shows up only as GDAL's last error.
  if (CPLGetLastErrorType() >= CE_Failure) {
    *error = LastError("GDALCreateCopy");
    return false;
  }
  vsi_l_offset length = 0;
  // FALSE keeps the bytes owned by the virtual file, so they are copied before the output's
  // destructor unlinks it.
  GByte* bytes = VSIGetMemFileBuffer(output.path.c_str(), &length, FALSE);
  if (!bytes || length == 0) {
    *error = LastError("VSIGetMemFileBuffer");
    return false;
  }
  out->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  return true;
}

}  // namespace ovra
