#include "Plandra/CacheRasterDataset.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <Formix/ClassIds.h>
#include <Formix/ErrorReport.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/GdbTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/XmlTextEscape.h>
#include <ole/oleauto.h>

#include "Plandra/BasicMapCooker.h"
#include "Plandra/CacheDescription.h"
#include <Qzbase/GdalDrivers.h>

namespace plandra {
namespace {

// Largest number of tile positions one level view lists.
constexpr long long kMaxViewTiles = 1LL << 20;

HRESULT Report(HRESULT hr, const std::wstring& text) { return formix::ReportError(hr, IID_ITileCacheInfo, text, L"Plandra"); }

std::string Number(double value) {
  // Locale-free and exact enough to give the same geotransform back.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  std::string out = text;
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

bool RegularFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Pixel size of a tile GDAL decodes with `bands` bands; false when it does not.
bool DecodableTile(const std::string& gdalPath, bool jpeg, int bands, int* width, int* height) {
  const char* png[] = {"PNG", nullptr};
  const char* jpg[] = {"JPEG", nullptr};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH ds = GDALOpenEx(gdalPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, jpeg ? jpg : png, nullptr, nullptr);
  CPLPopErrorHandler();
  CPLErrorReset();
  if (!ds) return false;
  const bool ok = GDALGetRasterCount(ds) == bands;
  *width = GDALGetRasterXSize(ds);
  *height = GDALGetRasterYSize(ds);
  GDALClose(ds);
  return ok && *width > 0 && *height > 0;
}

}  // namespace

CacheRasterDataset::CacheRasterDataset(std::string gdalPath, ComPtr<IEnvelope> extent, ComPtr<ISpatialReference> sr)
    : path_(std::move(gdalPath)), extent_(std::move(extent)), sr_(std::move(sr)) {}

CacheRasterDataset::~CacheRasterDataset() {
  VSIUnlink(path_.c_str());
  for (const Level& level : levels_)
    if (!level.gdalPath.empty() && level.gdalPath != path_) VSIUnlink(level.gdalPath.c_str());
}

void CacheRasterDataset::SetLevels(std::vector<Level> levels, bool exactOnly) {
  for (const Level& level : levels_)
    if (!level.gdalPath.empty() && level.gdalPath != path_) VSIUnlink(level.gdalPath.c_str());
  levels_ = std::move(levels);
  exactOnly_ = exactOnly;
}

HRESULT CacheRasterDataset::get_LevelCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(levels_.size());
  return S_OK;
}

HRESULT CacheRasterDataset::GetLevel(LONG index, LONG* levelIndex, double* resolution, BSTR* gdalPath) {
  if (!levelIndex || !resolution || !gdalPath) return E_POINTER;
  *gdalPath = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= levels_.size()) return E_INVALIDARG;
  const Level& level = levels_[static_cast<size_t>(index)];
  *levelIndex = level.index;
  *resolution = level.resolution;
  *gdalPath = SysAllocString(ole::FromUtf8(level.gdalPath).c_str());
  return *gdalPath ? S_OK : E_OUTOFMEMORY;
}

HRESULT CacheRasterDataset::get_ExactLevelsOnly(VARIANT_BOOL* exact) {
  if (!exact) return E_POINTER;
  *exact = exactOnly_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CacheRasterDataset::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  *name = SysAllocString(ole::FromUtf8(path_).c_str());
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CacheRasterDataset::get_Type(LONG* type) {
  if (!type) return E_POINTER;
  *type = tabulon::kDatasetRasterDataset;
  return S_OK;
}

HRESULT CacheRasterDataset::get_Workspace(IWorkspace** workspace) {
  if (!workspace) return E_POINTER;
  *workspace = nullptr;
  return S_FALSE;
}

HRESULT CacheRasterDataset::get_Extent(IEnvelope** extent) {
  if (!extent) return E_POINTER;
  *extent = nullptr;
  if (!extent_) return S_FALSE;
  return ComPtr<IEnvelope>(extent_).CopyTo(extent);
}

HRESULT CacheRasterDataset::get_SpatialReference(ISpatialReference** sr) {
  if (!sr) return E_POINTER;
  *sr = nullptr;
  if (!sr_) return S_FALSE;
  return ComPtr<ISpatialReference>(sr_).CopyTo(sr);
}

HRESULT BasicMapCooker::BuildLevelVrt(const std::wstring& layerFolder, LONG levelIndex, std::string* vrt,
                                      double extent[4]) const {
  if (!vrt) return E_POINTER;
  if (levelCount_ == 0 || !fullExtent_ || tileWidth_ < 1 || tileHeight_ < 1) return E_FAIL;
  if (levelIndex < 0 || levelIndex >= levelCount_) return E_INVALIDARG;
  double xmin, ymin, xmax, ymax;
  HRESULT hr = fullExtent_->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  if (FAILED(hr)) return hr;
  const double r = resolutions_[levelIndex];
  if (!(r > 0) || !std::isfinite(xmin) || !std::isfinite(ymax) || !std::isfinite(xmax) || !std::isfinite(ymin))
    return E_FAIL;
  const double fc0 = std::floor((xmin - originX_) / r / tileWidth_), fr0 = std::floor((originY_ - ymax) / r / tileHeight_);
  const double fc1 = std::floor(((xmax - originX_) / r - 0.5) / tileWidth_);
  const double fr1 = std::floor(((originY_ - ymin) / r - 0.5) / tileHeight_);
  const double c0 = std::max(0.0, fc0), r0 = std::max(0.0, fr0);
  if (fc1 < c0 || fr1 < r0) return S_FALSE;
  const double columns = fc1 - c0 + 1, rows = fr1 - r0 + 1;
  if (columns * rows > static_cast<double>(kMaxViewTiles) || columns * tileWidth_ > INT_MAX || rows * tileHeight_ > INT_MAX)
    return Report(E_FAIL, L"the level is too large for a raster view");
  const LONG col0 = static_cast<LONG>(c0), row0 = static_cast<LONG>(r0);
  const LONG col1 = static_cast<LONG>(fc1), row1 = static_cast<LONG>(fr1);
  const bool jpeg = format_ == L"JPEG";
  const int bands = jpeg ? 3 : 4;
  const std::wstring level = LevelFolder(layerFolder, levelIndex);

  // One source per band for each decodable tile.
  std::vector<std::string> sources(bands);
  long long placed = 0;
  auto place = [&](const std::string& gdalPath, LONG row, LONG column) {
    int w = 0, h = 0;
    if (!DecodableTile(gdalPath, jpeg, bands, &w, &h)) return;
    const long long x = static_cast<long long>(column - col0) * tileWidth_;
    const long long y = static_cast<long long>(row - row0) * tileHeight_;
    for (int b = 0; b < bands; ++b) {
      sources[b] += "    <SimpleSource><SourceFilename relativeToVRT=\"0\">" + QzXmlEscapeText(gdalPath) +
                    "</SourceFilename><SourceBand>" + std::to_string(b + 1) +
                    "</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" + std::to_string(w) + "\" ySize=\"" +
                    std::to_string(h) + "\"/><DstRect xOff=\"" + std::to_string(x) + "\" yOff=\"" + std::to_string(y) +
                    "\" xSize=\"" + std::to_string(tileWidth_) + "\" ySize=\"" + std::to_string(tileHeight_) +
                    "\"/></SimpleSource>\n";
    }
    ++placed;
  };
  if (storage_ == kExplodedFiles) {
    const char* ext = jpeg ? "jpg" : "png";
    for (LONG row = row0; row <= row1; ++row) {
      for (LONG col = col0; col <= col1; ++col) {
        char part[48];
        std::snprintf(part, sizeof part, "/R%08x/C%08x.%s", static_cast<unsigned>(row), static_cast<unsigned>(col), ext);
        const std::string file = ole::ToUtf8(level) + part;
        if (RegularFile(file)) place(file, row, col);
      }
    }
  } else {
    const LONG packet = std::max<LONG>(1, packetSize_);
    for (LONG br = row0 - row0 % packet; br <= row1; br += packet) {
      for (LONG bc = col0 - col0 % packet; bc <= col1; bc += packet) {
        CacheUtils::TilesTable table;
        if (table.Open(level, br, bc, packet) != S_OK) continue;
        const std::string data = ole::ToUtf8(table.DataPath());
        for (LONG row = std::max(row0, br); row <= std::min(row1, br + packet - 1); ++row) {
          for (LONG col = std::max(col0, bc); col <= std::min(col1, bc + packet - 1); ++col) {
            uint64_t offset = 0;
            uint32_t size = 0;
            if (table.LocateTile(row, col, &offset, &size) != S_OK) continue;
            place("/vsisubfile/" + std::to_string(offset) + "_" + std::to_string(size) + "," + data, row, col);
          }
        }
      }
    }
  }
  if (placed == 0) return S_FALSE;

  const double x0 = originX_ + static_cast<double>(col0) * tileWidth_ * r;
  const double y0 = originY_ - static_cast<double>(row0) * tileHeight_ * r;
  const long long width = static_cast<long long>(columns) * tileWidth_, height = static_cast<long long>(rows) * tileHeight_;
  std::string out = "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" + std::to_string(height) + "\">\n";
  if (spatialReference_) {
    BString wkt;
    if (SUCCEEDED(spatialReference_->ExportToWkt(wkt.Out())) && wkt.c_str() && *wkt.c_str())
      out += "  <SRS>" + QzXmlEscapeText(ole::ToUtf8(wkt.c_str())) + "</SRS>\n";
  }
  out += "  <GeoTransform>" + Number(x0) + ", " + Number(r) + ", 0, " + Number(y0) + ", 0, " + Number(-r) + "</GeoTransform>\n";
  static const char* kColors[] = {"Red", "Green", "Blue", "Alpha"};
  for (int b = 0; b < bands; ++b) {
    out += "  <VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(b + 1) + "\">\n    <ColorInterp>" +
           kColors[b] + "</ColorInterp>\n" + sources[b] + "  </VRTRasterBand>\n";
  }
  out += "</VRTDataset>\n";
  *vrt = std::move(out);
  if (extent) {
    extent[0] = x0;
    extent[1] = y0 - static_cast<double>(height) * r;
    extent[2] = x0 + static_cast<double>(width) * r;
    extent[3] = y0;
  }
  return S_OK;
}

namespace {

// Writes `vrt` as a new /vsimem/ file and answers its name (empty when it cannot be written).
std::string WriteMemoryVrt(const void* owner, const std::string& vrt) {
  static std::atomic<unsigned long> serial{0};
  char name[96];
  std::snprintf(name, sizeof name, "/vsimem/plandra_view_%p_%lu.vrt", owner, ++serial);
  VSILFILE* file = VSIFOpenL(name, "wb");
  if (!file) return std::string();
  const bool written = VSIFWriteL(vrt.data(), 1, vrt.size(), file) == vrt.size();
  if (VSIFCloseL(file) != 0 || !written) {
    VSIUnlink(name);
    return std::string();
  }
  return name;
}

}  // namespace

HRESULT BasicMapCooker::CreateCacheRasterDataset(IMapLayerInfo* layer, bool exactLevelsOnly) {
  rasterDataset_ = nullptr;
  rasterSecond_ = nullptr;
  const std::wstring folder = FindLayerCacheName(layer);
  if (folder.empty()) return S_FALSE;
  QzRegisterGdalDrivers();
  // The finest level that holds a tile is the view; every level is listed beside it.
  std::vector<CacheRasterDataset::Level> levels;
  struct Unlink {
    std::vector<CacheRasterDataset::Level>* levels;
    bool kept = false;
    ~Unlink() {
      if (kept) return;
      for (const auto& level : *levels)
        if (!level.gdalPath.empty()) VSIUnlink(level.gdalPath.c_str());
    }
  } unlink{&levels};
  std::string finest;
  double box[4] = {0, 0, 0, 0};
  for (LONG index = levelCount_ - 1; index >= 0; --index) {
    std::string vrt;
    double levelBox[4] = {0, 0, 0, 0};
    const HRESULT hr = BuildLevelVrt(folder, index, &vrt, levelBox);
    CacheRasterDataset::Level level{index, resolutions_[index], std::string()};
    if (hr == S_OK) {
      level.gdalPath = WriteMemoryVrt(this, vrt);
      if (level.gdalPath.empty()) return Report(E_FAIL, L"the raster view cannot be written");
      if (finest.empty()) {
        finest = level.gdalPath;
        std::copy(levelBox, levelBox + 4, box);
      }
    } else if (FAILED(hr) && finest.empty()) {
      return hr;
    }
    levels.push_back(std::move(level));
  }
  if (finest.empty()) return S_FALSE;
  ComPtr<IEnvelope> extent;
  if (SUCCEEDED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, extent.OutVoid()))) {
    extent->PutCoords(box[0], box[1], box[2], box[3]);
    if (spatialReference_) extent->putref_SpatialReference(spatialReference_.get());
  }
  CacheRasterDataset* view = new (std::nothrow) CacheRasterDataset(finest, extent, spatialReference_);
  if (!view) return E_OUTOFMEMORY;
  unlink.kept = true;
  view->SetLevels(std::move(levels), exactLevelsOnly);
  ComPtr<IDataset> made;
  view->QueryInterface(IID_IDataset, made.OutVoid());
  view->Release();
  if (!made) return E_OUTOFMEMORY;
  rasterDataset_ = made.As<IUnknown>();
  return S_OK;
}

}  // namespace plandra
