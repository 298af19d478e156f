#include "CachedMapImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <cairo.h>
#include <cpl_error.h>
#include <gdal.h>

#include <Plandra/CacheRasterDataset.h>
#include <Plandra/MapCookerHelper.h>
#include <Tabulon/Table.h>


namespace servimo {
namespace {

// Resolutions closer than this (relative) are the same level.
constexpr double kSameResolution = 1e-6;

struct ChosenLevel {
  std::string path;
  double resolution = 0;
  bool exact = false;
};

// The level nearest `resolution` (only an equal one when the view allows no downsampling):
// S_OK with it, S_FALSE when there is none or it holds no tiles.
HRESULT ChooseLevel(ICacheRasterLevels* levels, double resolution, ChosenLevel* chosen) {
  LONG count = 0;
  HRESULT hr = levels->get_LevelCount(&count);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL exactOnly = VARIANT_FALSE;
  if (FAILED(hr = levels->get_ExactLevelsOnly(&exactOnly))) return hr;
  double best = std::numeric_limits<double>::infinity();
  for (LONG i = 0; i < count; ++i) {
    LONG index = 0;
    double r = 0;
    BSTR path = nullptr;
    if (FAILED(hr = levels->GetLevel(i, &index, &r, &path))) return hr;
    const std::wstring text = path ? std::wstring(path, SysStringLen(path)) : std::wstring();
    SysFreeString(path);
    if (!(r > 0) || !std::isfinite(r)) continue;
    const double distance = std::fabs(r - resolution);
    if (distance < best) {
      best = distance;
      chosen->path = ole::ToUtf8(text);
      chosen->resolution = r;
      chosen->exact = distance <= kSameResolution * resolution;
    }
  }
  if (!std::isfinite(best) || chosen->path.empty()) return S_FALSE;
  if (exactOnly == VARIANT_TRUE && !chosen->exact) return S_FALSE;
  return S_OK;
}

bool SameReference(IUnknown* view, ISpatialReference* request) {
  ComPtr<IGeoDataset> geo = ComPtr<IUnknown>(view).As<IGeoDataset>();
  ComPtr<ISpatialReference> cache;
  if (!geo || FAILED(geo->get_SpatialReference(cache.GetAddressOf())) || !cache || !request) return false;
  VARIANT_BOOL equal = VARIANT_FALSE;
  return SUCCEEDED(cache->IsEqual(request, &equal)) && equal == VARIANT_TRUE;
}

struct GdalDataset {
  GDALDatasetH handle = nullptr;
  ~GdalDataset() {
    if (handle) GDALClose(handle);
  }
};

struct CairoSurface {
  cairo_surface_t* handle = nullptr;
  ~CairoSurface() {
    if (handle) cairo_surface_destroy(handle);
  }
};

}  // namespace

HRESULT DrawCachedMapImage(IUnknown* tileCache, ISpatialReference* requestSR, const DrawFrame& frame,
                           const _ImageDescriptionDef& image, const KRG::ExportSettings& settings, KRG::RGBA background,
                           std::unique_ptr<KRG::Canvas>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (!tileCache || frame.rotation != 0 || image.width < 1 || image.height < 1) return S_FALSE;
  ComPtr<IMapCookerXHelper> source = ComPtr<IUnknown>(tileCache).As<IMapCookerXHelper>();
  if (!source) return S_FALSE;
  ComPtr<IUnknown> view, second;
  if (source->GetCacheRasterDataset(nullptr, view.GetAddressOf(), second.GetAddressOf()) != S_OK || !view) return S_FALSE;
  if (!SameReference(view.get(), requestSR)) return S_FALSE;
  ComPtr<ICacheRasterLevels> levels = view.As<ICacheRasterLevels>();
  if (!levels) return S_FALSE;

  const WKSEnvelope& e = frame.extent;
  const double rx = (e.XMax - e.XMin) / image.width, ry = (e.YMax - e.YMin) / image.height;
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry) || std::fabs(rx - ry) > kSameResolution * rx)
    return S_FALSE;
  ChosenLevel level;
  HRESULT hr = ChooseLevel(levels.get(), rx, &level);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;

  const char* const drivers[] = {"VRT", nullptr};
  GdalDataset ds;
  CPLErrorReset();
  ds.handle = GDALOpenEx(level.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (!ds.handle) return E_FAIL;
  const int bands = GDALGetRasterCount(ds.handle);
  const int sw = GDALGetRasterXSize(ds.handle), sh = GDALGetRasterYSize(ds.handle);
  double gt[6];
  if ((bands != 3 && bands != 4) || GDALGetGeoTransform(ds.handle, gt) != CE_None || !(gt[1] > 0) || !(gt[5] < 0))
    return E_FAIL;

  // The image pixels that the level covers, then the level's window under them.
  auto clamp = [](double v, int high) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(high))); };
  const int dx0 = clamp(std::ceil((gt[0] - e.XMin) / rx - 1e-6), image.width);
  const int dx1 = clamp(std::floor((gt[0] + sw * gt[1] - e.XMin) / rx + 1e-6), image.width);
  const int dy0 = clamp(std::ceil((e.YMax - gt[3]) / ry - 1e-6), image.height);
  const int dy1 = clamp(std::floor((e.YMax - gt[3] - sh * gt[5]) / ry + 1e-6), image.height);

  if (FAILED(hr = KRG::Canvas::Create(image.width, image.height, image.dpi, settings, out))) return hr;
  (*out)->Clear(background);
  if (dx1 <= dx0 || dy1 <= dy0) return S_OK;
  const int w = dx1 - dx0, h = dy1 - dy0;
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = level.exact ? GRIORA_NearestNeighbour : GRIORA_Bilinear;
  extra.bFloatingPointWindowValidity = TRUE;
  extra.dfXOff = std::clamp((e.XMin + dx0 * rx - gt[0]) / gt[1], 0.0, static_cast<double>(sw));
  extra.dfYOff = std::clamp((gt[3] - (e.YMax - dy0 * ry)) / -gt[5], 0.0, static_cast<double>(sh));
  extra.dfXSize = std::min(w * rx / gt[1], sw - extra.dfXOff);
  extra.dfYSize = std::min(h * ry / -gt[5], sh - extra.dfYOff);
  const int xoff = static_cast<int>(std::floor(extra.dfXOff + 1e-9)), yoff = static_cast<int>(std::floor(extra.dfYOff + 1e-9));
  const int xsize = std::clamp(static_cast<int>(std::ceil(extra.dfXOff + extra.dfXSize - 1e-9)) - xoff, 1, sw - xoff);
  const int ysize = std::clamp(static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize - 1e-9)) - yoff, 1, sh - yoff);
  if (xoff >= sw || yoff >= sh || !(extra.dfXSize > 0) || !(extra.dfYSize > 0)) return S_OK;

  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * bands);
  CPLErrorReset();
  if (GDALDatasetRasterIOEx(ds.handle, GF_Read, xoff, yoff, xsize, ysize, pixels.data(), w, h, GDT_Byte, bands, nullptr,
                            bands, static_cast<GSpacing>(bands) * w, 1, &extra) != CE_None) {
    out->reset();
    return E_FAIL;
  }

  CairoSurface mosaic;
  mosaic.handle = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(mosaic.handle) != CAIRO_STATUS_SUCCESS) {
    out->reset();
    return E_OUTOFMEMORY;
  }
  cairo_surface_flush(mosaic.handle);
  unsigned char* data = cairo_image_surface_get_data(mosaic.handle);
  const int stride = cairo_image_surface_get_stride(mosaic.handle);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const unsigned char* p = pixels.data() + static_cast<size_t>(y) * w * bands;
    for (int x = 0; x < w; ++x, p += bands) {
      const uint32_t a = bands == 4 ? p[3] : 255;
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(mosaic.handle);
  cairo_t* cr = (*out)->Context();
  cairo_save(cr);
  cairo_set_source_surface(cr, mosaic.handle, dx0, dy0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, dx0, dy0, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    out->reset();
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace servimo
