// Raster datasets made from image bytes, checked by GDAL in memory before they reach a file.
#include "Tabulon/RasterWorkspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <Formix/ClassIds.h>
#include <Formix/ErrorReport.h>
#include <Formix/OgrBridge.h>
#include <Formix/SpatialReference.h>
#include <Krgapi/ImageFormats.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include "Tabulon/GdbTypes.h"
#include "Tabulon/NamedRasterDataset.h"
#include "Tabulon/Table.h"
#include <Qzbase/GdalDrivers.h>

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Stores image bytes as new files in a folder and hands out dataset objects for them.
// OpenRasterWorkspace checks the folder and makes the workspace, whose OpenRasterDatasetFromBytes
// unpacks the byte array, has GDAL open it in memory, writes the bytes unchanged under a random
// name and builds a dataset from the facts found. Nothing reaches the disk until the in-memory
// check has passed. The dataset answers from those facts and goes back to its file only when
// put_Extent places the image.
HRESULT Fail(HRESULT hr, const std::wstring& m) {
  return formix::ReportError(hr, IID_IRasterWorkspace, m, L"Tabulon");
}

// Four device values give eight digits each, 32 in all. The lowest four bits come first, so
// 0x1234ABCD is written as "dcba4321"; the result is a name part, not a number to read back.
std::string RandomHex() {
  std::random_device device;
  std::string out;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    unsigned value = device();
    for (int j = 0; j < 8; ++j, value >>= 4) out += kDigits[value & 15];
  }
  return out;
}

// The raster rows of the format table that have an encoder: their GDAL drivers (chosen by
// the row's file extension) and the extension each is stored under.
struct ImageDriver {
  std::string driver;
  std::string extension;
};
// The list is built once, on the first call, and then shared. Drivers must be registered before
// the manager is searched; one registered later is not picked up.
const std::vector<ImageDriver>& ImageDrivers() {
  static const std::vector<ImageDriver> drivers = [] {
    QzRegisterGdalDrivers();
    std::vector<ImageDriver> found;
    GDALDriverManager* manager = GetGDALDriverManager();
    for (const KRG::ImageFormatInfo& row : KRG::ImageFormatTable()) {
      using F = KRG::ImageFormat;
      const bool image = row.format == F::PNG || row.format == F::JPEG || row.format == F::GIF ||
                         row.format == F::TIFF || row.format == F::BMP;
      if (row.vector || !image || !row.extension) continue;
      const std::string extension = ole::ToUtf8(row.extension);
      for (int i = 0; i < manager->GetDriverCount(); ++i) {
        GDALDriver* driver = manager->GetDriver(i);
        const char* extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
        if (!extensions || !driver->GetMetadataItem(GDAL_DCAP_RASTER)) continue;
        // The driver's extensions are one blank-separated string, so "tif tiff" becomes two
        // entries. The list object frees the tokens, and FindString ignores case and gives -1 when
        // nothing fits.
        const CPLStringList listed(CSLTokenizeString2(extensions, " ", 0));
        if (listed.FindString(extension.c_str()) < 0) continue;
        bool known = false;
        // Two format rows can lead to the same driver. The first row's extension is kept, so a
        // driver name leads to one extension in InspectImage.
        for (const ImageDriver& d : found) known = known || d.driver == driver->GetDescription();
        if (!known) found.push_back({driver->GetDescription(), extension});
        // The first raster driver that lists the extension settles the row, even when an earlier
        // row had already added it.
        break;
      }
    }
    return found;
  }();
  return drivers;
}

// The bytes of a VT_UI1 array variant (or a reference to one).
bool BytesOf(const VARIANT& value, const unsigned char** data, size_t* size) {
  SAFEARRAY* array = nullptr;
  if (value.vt == (VT_ARRAY | VT_UI1)) array = value.parray;
  if (!array || SafeArrayGetDim(array) != 1) return false;
  // The bounds are inclusive: 0 to 9 is 10 bytes, and 0 to -1 is an empty array. An empty array
  // still counts as success, so the caller tests the size itself. The data pointer is borrowed
  // from the variant's array and holds only as long as that does.
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &low)) || FAILED(SafeArrayGetUBound(array, 1, &high))) return false;
  *size = high >= low ? size_t(high - low + 1) : 0;
  *data = static_cast<const unsigned char*>(array->pvData);
  return *size == 0 || *data;
}

// What the in-memory check found.
struct ImageFacts {
  std::string driver;
  std::string extension;
  int width = 0, height = 0, bands = 0;
  double transform[6] = {0, 1, 0, 0, 0, -1};
  bool georeferenced = false;
};

// Opens the bytes as an image and fills the facts, or refuses them. From pushing the error handler
// to the cleanup at the end there is no early return: failures are kept in hr so that the handler
// is popped and the in-memory file removed on both outcomes.
HRESULT InspectImage(const unsigned char* data, size_t size, ImageFacts* facts) {
  static std::atomic<unsigned> counter{0};
  const std::string name = "/vsimem/tabulon_raster_" + std::to_string(counter++) + "_" + RandomHex();
  // FALSE leaves the buffer with the caller, so GDAL reads the bytes in place and will not free
  // them. They must stay alive until the name is unlinked below.
  VSILFILE* file = VSIFileFromMemBuffer(name.c_str(), const_cast<GByte*>(data), vsi_l_offset(size), FALSE);
  if (!file) return Fail(E_FAIL, L"The image bytes cannot be read in memory.");
  // Closing the handle does not remove the in-memory file; its name stays open to GDALOpenEx.
  VSIFCloseL(file);
  // GDAL wants a null-terminated array of driver names. The pointers stay valid because they point
  // into the static list of ImageDrivers.
  std::vector<const char*> allowed;
  for (const ImageDriver& d : ImageDrivers()) allowed.push_back(d.driver.c_str());
  allowed.push_back(nullptr);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
  GDALDataset* ds = GDALDataset::FromHandle(GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, allowed.data(), nullptr, nullptr));
  HRESULT hr = S_OK;
  if (!ds) {
    hr = Fail(E_INVALIDARG, L"The bytes are no image of a known format.");
  } else {
    facts->driver = ds->GetDriver() ? ds->GetDriver()->GetDescription() : "";
    for (const ImageDriver& d : ImageDrivers())
      if (d.driver == facts->driver) facts->extension = d.extension;
    facts->width = ds->GetRasterXSize();
    facts->height = ds->GetRasterYSize();
    facts->bands = ds->GetRasterCount();
    // On failure GDAL may still write a default transform into the array, so the flag, not the
    // numbers, tells whether the image has a placement.
    facts->georeferenced = ds->GetGeoTransform(facts->transform) == CE_None;
    // The extension is still empty if the driver that opened the image is not in the list. The
    // sample count below is multiplied as double because an int product could overflow: 100000 x
    // 100000 x 3 is 30 billion.
    if (facts->extension.empty()) hr = Fail(E_INVALIDARG, L"The image format is not accepted.");
    else if (facts->width < 1 || facts->height < 1 || facts->bands < 1)
      hr = Fail(E_INVALIDARG, L"The image has no pixels.");
    else if (facts->width > kMaxRasterSide || facts->height > kMaxRasterSide ||
             double(facts->width) * facts->height * facts->bands > kMaxRasterSamples)
      hr = Fail(E_INVALIDARG, L"The image is too large (" + std::to_wstring(facts->width) + L" x " +
                                  std::to_wstring(facts->height) + L" pixels).");
    GDALClose(ds);
  }
  CPLPopErrorHandler();
  VSIUnlink(name.c_str());
  // GDAL may leave a sidecar next to a dataset when it closes it, so that name is removed as well,
  // after the close. A missing sidecar does no harm.
  VSIUnlink((name + ".aux.xml").c_str());
  return hr;
}

// Writes the bytes to a new file of its own; never through a link, never over a file.
HRESULT WriteNewFile(const fs::path& folder, const std::string& extension, const unsigned char* data, size_t size,
                     std::string* fileName) {
  // A new name is tried only when the last one was taken; any other error ends the search at once.
  // Eight taken names in a row end in failure.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = "image_" + RandomHex() + "." + extension;
    const fs::path path = folder / name;
    // O_EXCL makes the test for an existing name and the creation one step, so two writers cannot
    // both get the same file. Mode 0600 lets only the owner read and write it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(E_FAIL, L"The image file cannot be created in \"" + ole::FromUtf8(folder.string()) + L"\".");
    }
    size_t written = 0;
    // A write may take fewer bytes than asked. If 4096 of 10000 go through, the next call starts
    // at byte 4096 and asks for the other 5904.
    while (written < size) {
      const ssize_t n = ::write(fd, data + written, size - written);
      if (n <= 0) break;
      written += size_t(n);
    }
    // Some write errors first show at close, so its result counts as much as the byte count. On
    // failure the partial file is removed and no name is returned.
    const bool closed = ::close(fd) == 0;
    if (written != size || !closed) {
      std::error_code error;
      fs::remove(path, error);
      return Fail(E_FAIL, L"The image file cannot be written.");
    }
    *fileName = name;
    return S_OK;
  }
  return Fail(E_FAIL, L"No new image file name could be made.");
}

class RasterDataset final : public NamedRasterDataset<IGeoDataset, IRasterDatasetFromBytes> {
 public:
  // The base class is built before the members, so it can still read file before file_ takes its
  // contents. The body reads facts_, because facts has been moved from by then.
  RasterDataset(fs::path folder, std::string file, ImageFacts facts)
      : NamedRasterDataset(ole::FromUtf8(file)), folder_(std::move(folder)), file_(std::move(file)),
        facts_(std::move(facts)) {
    const double* g = facts_.transform;
    const double w = facts_.width, h = facts_.height;
    // The four corners of the pixel grid go through the transform, as rotation can put the
    // extremes at any of them. A 10 x 5 image with {100, 2, 0, 50, 0, -2} has x from 100 to 120
    // and y from 40 to 50.
    double xs[4] = {g[0], g[0] + w * g[1], g[0] + h * g[2], g[0] + w * g[1] + h * g[2]};
    double ys[4] = {g[3], g[3] + w * g[4], g[3] + h * g[5], g[3] + w * g[4] + h * g[5]};
    if (!facts_.georeferenced) {  // the pixel grid, upwards
      xs[0] = xs[2] = 0; xs[1] = xs[3] = w;
      ys[0] = ys[1] = 0; ys[2] = ys[3] = h;
    }
    // box_ is kept in the order xmin, ymin, xmax, ymax, here and in put_Extent.
    box_[0] = std::min(std::min(xs[0], xs[1]), std::min(xs[2], xs[3]));
    box_[1] = std::min(std::min(ys[0], ys[1]), std::min(ys[2], ys[3]));
    box_[2] = std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]));
    box_[3] = std::max(std::max(ys[0], ys[1]), std::max(ys[2], ys[3]));
  }

  // Makes a new envelope on each call, so a caller that changes it does not move the image.
  // Placement changes go through put_Extent.
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<IEnvelope> made;
    HRESULT hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, made.OutVoid());
    if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_FAIL;
    made->PutCoords(box_[0], box_[1], box_[2], box_[3]);
    if (sr_) made->putref_SpatialReference(sr_.get());
    *extent = made.Detach();
    return S_OK;
  }
  // sr_ is set by put_Extent alone; a reference stored in the image itself is not read. Until then
  // the answer is null with S_FALSE.
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = sr_.get();
    if (!*sr) return S_FALSE;
    (*sr)->AddRef();
    return S_OK;
  }
  HRESULT get_FormatName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(ole::FromUtf8(facts_.driver)).Detach();
    return S_OK;
  }
  HRESULT get_BandCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = facts_.bands;
    return S_OK;
  }
  HRESULT get_Folder(BSTR* folder) override {
    if (!folder) return E_POINTER;
    *folder = BString(ole::FromUtf8(folder_.string())).Detach();
    return S_OK;
  }
  // Places the image by stretching its pixel grid over the extent, north up, and stores that
  // beside the file. The extent needs a positive width and height.
  HRESULT put_Extent(IEnvelope* extent) override {
    VARIANT_BOOL empty = VARIANT_TRUE;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // empty starts as true, so an extent that does not answer is refused. Writing !(xmax > xmin)
    // rather than xmax <= xmin also refuses NaN coordinates.
    if (!extent || FAILED(extent->get_IsEmpty(&empty)) || empty || FAILED(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax)) ||
        !(xmax > xmin) || !(ymax > ymin))
      return Fail(E_INVALIDARG, L"The extent of an image is empty.");
    ComPtr<ISpatialReference> sr;
    extent->get_SpatialReference(&sr);
    // The rows run downwards from ymax, hence the negative height. An extent of 0 to 200 by 0 to
    // 100 on a 100 x 50 image gives {0, 2, 0, 100, 0, -2}. InspectImage has ruled out a zero width
    // or height.
    const double transform[6] = {xmin, (xmax - xmin) / facts_.width, 0, ymax, 0, -(ymax - ymin) / facts_.height};
    const std::string path = (folder_ / file_).string();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    // With a read-only open, GDAL keeps the placement in an .aux.xml sidecar and leaves the image
    // bytes as they were.
    GDALDataset* ds = GDALDataset::FromHandle(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    bool ok = ds && ds->SetGeoTransform(const_cast<double*>(transform)) == CE_None;
    if (ok && sr)
      if (const OGRSpatialReference* ogr = formix::GetOgrSpatialReference(sr.get())) ok = ds->SetSpatialRef(ogr) == CE_None;
    // The sidecar is written when the dataset closes, so the test for its existence has to come
    // after this.
    if (ds) GDALClose(ds);
    CPLPopErrorHandler();
    std::error_code error;
    if (!ok || !fs::is_regular_file(path + ".aux.xml", error))
      return Fail(E_FAIL, L"The placement of the image cannot be written.");
    // The object changes only once the placement is on disk, so a failed call keeps the old box
    // and reference. An extent without a reference clears the old one.
    box_[0] = xmin, box_[1] = ymin, box_[2] = xmax, box_[3] = ymax;
    sr_ = sr;
    return S_OK;
  }

 private:
  fs::path folder_;
  std::string file_;
  ImageFacts facts_;
  double box_[4] = {0, 0, 0, 0};
  ComPtr<ISpatialReference> sr_;
};

class RasterWorkspace final : public QzObject<IRasterWorkspace> {
 public:
  explicit RasterWorkspace(fs::path folder) : folder_(std::move(folder)) {}

  HRESULT get_Folder(BSTR* folder) override {
    if (!folder) return E_POINTER;
    *folder = BString(ole::FromUtf8(folder_.string())).Detach();
    return S_OK;
  }
  // The tests on type and size come before GDAL sees the bytes, and the file is written last. The
  // LONG argument is not used.
  HRESULT OpenRasterDatasetFromBytes(VARIANT bytes, LONG, IUnknown** dataset) override {
    if (!dataset) return E_POINTER;
    *dataset = nullptr;
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (!BytesOf(bytes, &data, &size)) return Fail(E_INVALIDARG, L"The image is no array of bytes.");
    if (size == 0) return Fail(E_INVALIDARG, L"The image has no bytes.");
    if (size > kMaxRasterBytes) return Fail(E_INVALIDARG, L"The image is too large (" + std::to_wstring(size) + L" bytes).");
    ImageFacts facts;
    HRESULT hr = InspectImage(data, size, &facts);
    if (FAILED(hr)) return hr;
    std::string file;
    hr = WriteNewFile(folder_, facts.extension, data, size, &file);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> made = QzMakeObject<RasterDataset, IUnknown>(folder_, file, facts);
    if (!made) return E_OUTOFMEMORY;
    *dataset = made.Detach();
    return S_OK;
  }

 private:
  fs::path folder_;
};

}  // namespace

// The folder is kept as it was given, so a relative one depends on the working directory at the
// time of each file access. Errors in looking it up count as no folder, because the error_code
// form does not throw.
HRESULT OpenRasterWorkspace(const wchar_t* folder, IRasterWorkspace** workspace) {
  if (!folder || !workspace) return E_POINTER;
  *workspace = nullptr;
  const fs::path path(ole::ToUtf8(folder));
  std::error_code error;
  if (path.empty() || !fs::is_directory(path, error))
    return Fail(E_INVALIDARG, L"\"" + std::wstring(folder) + L"\" is no folder.");
  *workspace = QzMakeObject<RasterWorkspace, IRasterWorkspace>(path).Detach();
  return *workspace ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tabulon
