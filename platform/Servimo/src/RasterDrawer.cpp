/*
 * Draws a raster layer onto a canvas, using GDAL to read the pixels and cairo to paint them.
 * DrawRasterLayer opens the raster, chooses its bands and lays a pixel grid over the frame. The
 * grid is then filled by ReadDirect when the references agree and the raster is north up, or else
 * by Warp. Both store a pixel's alpha first and then call Colour, which may lower it. The grid
 * starts fully transparent, so places the raster does not reach stay unpainted when PaintRGBA puts
 * the image on the canvas.
 */
#include "RasterDrawer.h"

#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Mervel/CIMValues.h>
#include <Servimo/MEMap.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <new>
#include <vector>
#include <Qzbase/GdalDrivers.h>

namespace servimo {
namespace {

// GDAL's failures inside the scope are kept for the caller, not logged.
class QuietErrors {
 public:
  // GDAL keeps its last error after a call returns, so it is reset here to let Failed see just the
  // errors raised from now on. The reset also wipes what an enclosing scope had recorded.
  QuietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietErrors() { CPLPopErrorHandler(); }
  // A copy would pop the error handler a second time and remove one that belongs to somebody else.
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  static bool Failed() { return CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal; }
  static std::wstring Reason() {
    std::wstring text = ole::FromUtf8(CPLGetLastErrorMsg());
    return text.empty() ? std::wstring(L"GDAL gave no reason") : text;
  }
};

struct DatasetCloser {
  void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// Which bands give red, green, blue and alpha.
struct BandUse {
  int red = 1, green = 1, blue = 1;  // gray: one band thrice
  int alpha = 0;                     // 0: none
  GDALColorTableH palette = nullptr;  // band 1 holds palette indices
  bool background = false;            // values 0 in every data band are not drawn
  bool Gray() const { return red == green && green == blue; }
  // A gray use reads its band once, so callers must take the number of values per pixel from the
  // size of this list.
  std::vector<int> Data() const { return Gray() ? std::vector<int>{red} : std::vector<int>{red, green, blue}; }
};

BandUse UseOf(GDALDatasetH ds) {
  BandUse use;
  const int count = GDALGetRasterCount(ds);
  int found[3] = {0, 0, 0};
  for (int b = 1; b <= count; ++b) {
    switch (GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, b))) {
      case GCI_RedBand: found[0] = found[0] ? found[0] : b; break;
      case GCI_GreenBand: found[1] = found[1] ? found[1] : b; break;
      case GCI_BlueBand: found[2] = found[2] ? found[2] : b; break;
      case GCI_AlphaBand: use.alpha = use.alpha ? use.alpha : b; break;
      default: break;
    }
  }
  // Bands named red, green and blue win, the first of each name counting. Otherwise bands 1 to 3
  // are used unless the alpha band is among them. What remains is gray: a gray and alpha pair
  // draws band 1, or band 2 when band 1 is the alpha.
  if (found[0] && found[1] && found[2]) use.red = found[0], use.green = found[1], use.blue = found[2];
  else if (count >= 3 && use.alpha != 1 && use.alpha != 2 && use.alpha != 3) use.red = 1, use.green = 2, use.blue = 3;
  else use.red = use.green = use.blue = use.alpha == 1 && count > 1 ? 2 : 1;
  GDALRasterBandH first = GDALGetRasterBand(ds, use.red);
  // The colour table belongs to the dataset, so the dataset must stay open as long as this BandUse
  // is in use.
  if (use.Gray() && GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex)
    use.palette = GDALGetRasterColorTable(first);
  return use;
}

// The layer's resampling as GDAL's warper and RasterIO name it; `direct` false when
// RasterIO has no such resampling.
struct Resampling {
  GDALResampleAlg warp = GRA_NearestNeighbour;
  GDALRIOResampleAlg read = GRIORA_NearestNeighbour;
  bool direct = true;
};

Resampling ResamplingOf(LONG type) {
  switch (type) {
    case ovraCIMRasterResamplingBilinearInterpolation:
    case ovraCIMRasterResamplingBilinearInterpolationPlus:
    case ovraCIMRasterResamplingBilinearGaussBlur:
    case ovraCIMRasterResamplingBilinearGaussBlurPlus:
    case ovraCIMRasterResamplingVectorAverage:
      return {GRA_Bilinear, GRIORA_Bilinear, true};
    case ovraCIMRasterResamplingCubicConvolution: return {GRA_Cubic, GRIORA_Cubic, true};
    case ovraCIMRasterResamplingMajority: return {GRA_Mode, GRIORA_Mode, true};
    case ovraCIMRasterResamplingAverage: return {GRA_Average, GRIORA_Average, true};
    // RasterIO offers no minimum or maximum, so these two go through the warper even when the
    // references agree.
    case ovraCIMRasterResamplingMinimum: return {GRA_Min, GRIORA_NearestNeighbour, false};
    case ovraCIMRasterResamplingMaximum: return {GRA_Max, GRIORA_NearestNeighbour, false};
    default: return {};
  }
}

// The pixels drawn: a grid of the frame's resolution whose top left pixel is (x0, y0) of
// the unturned image, RGBA (not premultiplied), row by row.
struct Grid {
  int x0 = 0, y0 = 0, width = 0, height = 0;
  double geo[6] = {0, 1, 0, 0, 0, -1};
  std::vector<uint8_t> rgba;
};

// Fills the colour channels from the values of the data bands (`values`: one or three
// values a pixel, as read) and a palette.
void Colour(const BandUse& use, Grid* grid, size_t pixel, const uint8_t* values) {
  // The pixel's alpha must already be stored, because it is scaled or cleared here and not set
  // afresh.
  uint8_t* p = &grid->rgba[pixel * 4];
  // Zero in a palette band is an index with a colour of its own, so the background rule leaves
  // palettes out.
  if (use.background && !use.palette && values[0] == 0 && (use.Gray() || (values[1] == 0 && values[2] == 0))) {
    p[3] = 0;
    return;
  }
  if (use.palette) {
    const GDALColorEntry* entry = GDALGetColorEntry(use.palette, values[0]);
    // An index beyond the palette has no entry and is left transparent.
    if (!entry) {
      p[3] = 0;
      return;
    }
    p[0] = uint8_t(entry->c1), p[1] = uint8_t(entry->c2), p[2] = uint8_t(entry->c3);
    // Combines the coverage with the entry's own opacity: 255 and 128 give 128, 128 and 128 give
    // 64.
    p[3] = uint8_t(p[3] * entry->c4 / 255);
  } else if (use.Gray()) {
    p[0] = p[1] = p[2] = values[0];
  } else {
    p[0] = values[0], p[1] = values[1], p[2] = values[2];
  }
}

// Same reference: reads the grid's window of the raster straight into a buffer of the
// grid's size, so that GDAL picks an overview and resamples.
HRESULT ReadDirect(GDALDatasetH ds, const BandUse& use, const Resampling& resampling, Grid* grid) {
  double s[6];
  GDALGetGeoTransform(ds, s);
  const int xs = GDALGetRasterXSize(ds), ys = GDALGetRasterYSize(ds);
  // The grid in pixels of the raster: origin and raster pixels per grid pixel.
  const double ox = (grid->geo[0] - s[0]) / s[1], oy = (grid->geo[3] - s[3]) / s[5];
  // With a raster starting at 100 with pixels of 10, and a grid starting at 80 with pixels of 5,
  // ox is -2 and kx is 0.5. The caller admits only north up rasters, so kx and ky are positive.
  const double kx = grid->geo[1] / s[1], ky = grid->geo[5] / s[5];
  // Grid pixels whose centres fall on the raster.
  auto edge = [](double pixel, int size) { return int(std::clamp(std::ceil(pixel - 0.5), 0.0, double(size))); };
  // The first index is included and the second is not. In the example above -ox / kx is 4, so the
  // range starts at grid pixel 4, whose centre 102.5 is the first on the raster.
  const int tx0 = edge(-ox / kx, grid->width), tx1 = edge((xs - ox) / kx, grid->width);
  const int ty0 = edge(-oy / ky, grid->height), ty1 = edge((ys - oy) / ky, grid->height);
  // The raster lies outside the grid, which is no error: the grid stays transparent.
  if (tx1 <= tx0 || ty1 <= ty0) return S_OK;
  const int bw = tx1 - tx0, bh = ty1 - ty0;
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  // Makes GDAL resample from the fractional window set below, where whole pixels alone would shift
  // the image by part of a pixel.
  extra.bFloatingPointWindowValidity = TRUE;
  // A grid pixel whose centre is on the raster may still begin outside it, so the window is cut to
  // the raster's edges.
  extra.dfXOff = std::clamp(ox + tx0 * kx, 0.0, double(xs));
  extra.dfYOff = std::clamp(oy + ty0 * ky, 0.0, double(ys));
  extra.dfXSize = std::min(bw * kx, xs - extra.dfXOff);
  extra.dfYSize = std::min(bh * ky, ys - extra.dfYOff);
  // The whole-pixel window must enclose the fractional one: offset 2.3 and size 4 end at 6.3,
  // which gives nx = 2 and nw = 5.
  const int nx = int(std::floor(extra.dfXOff)), ny = int(std::floor(extra.dfYOff));
  const int nw = std::max(1, std::min(xs, int(std::ceil(extra.dfXOff + extra.dfXSize))) - nx);
  const int nh = std::max(1, std::min(ys, int(std::ceil(extra.dfYOff + extra.dfYSize))) - ny);
  if (extra.dfXSize <= 0 || extra.dfYSize <= 0) return S_OK;

  const std::vector<int> data = use.Data();
  std::vector<uint8_t> values(size_t(bw) * bh * data.size());
  std::vector<uint8_t> alpha(size_t(bw) * bh, 255);
  QuietErrors quiet;
  for (size_t i = 0; i < data.size(); ++i) {
    // Palette indices are labels, so blending 2 and 4 into 3 would give an unrelated colour.
    extra.eResampleAlg = use.palette ? GRIORA_NearestNeighbour : resampling.read;
    // The bands are interleaved: band i starts at value i and steps over the others, so with three
    // bands the green of the second pixel is value 4.
    CPLErr err = GDALRasterIOEx(GDALGetRasterBand(ds, data[i]), GF_Read, nx, ny, nw, nh, values.data() + i, bw, bh, GDT_Byte,
                                GSpacing(data.size()), GSpacing(data.size()) * bw, &extra);
    if (err != CE_None || QuietErrors::Failed())
      return KRG::ReportError(E_FAIL, (L"The raster could not be read: " + QuietErrors::Reason()).c_str());
  }
  // The alpha band (resampled as the colours), else the mask of nodata values (nearest,
  // so that nodata edges stay sharp).
  GDALRasterBandH band = GDALGetRasterBand(ds, data[0]);
  GDALRasterBandH mask = use.alpha ? GDALGetRasterBand(ds, use.alpha) : GDALGetMaskBand(band);
  // When the mask flags say that all pixels are valid, nothing is read and alpha keeps its initial
  // 255.
  if (use.alpha || !(GDALGetMaskFlags(band) & GMF_ALL_VALID)) {
    extra.eResampleAlg = use.alpha ? resampling.read : GRIORA_NearestNeighbour;
    CPLErr err = GDALRasterIOEx(mask, GF_Read, nx, ny, nw, nh, alpha.data(), bw, bh, GDT_Byte, 1, bw, &extra);
    if (err != CE_None || QuietErrors::Failed())
      return KRG::ReportError(E_FAIL, (L"The raster's mask could not be read: " + QuietErrors::Reason()).c_str());
  }
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      // The values cover just the overlapping window, so its pixels are shifted by tx0 and ty0 to
      // find their place in the grid.
      size_t at = size_t(y) * bw + x, pixel = size_t(ty0 + y) * grid->width + (tx0 + x);
      grid->rgba[pixel * 4 + 3] = alpha[at];
      Colour(use, grid, pixel, &values[at * data.size()]);
    }
  return S_OK;
}

// The overview level (-1: the raster itself) for a grid of `resolution` (units of `wkt`):
// the coarsest whose reduction stays below the ratio of the grid's resolution to the
// raster's (its width in that reference over its columns), as the warping tool picks.
int OverviewLevel(GDALDatasetH ds, const char* wkt, double resolution) {
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  const int overviews = GDALGetOverviewCount(band);
  if (overviews == 0) return -1;
  // No target dataset exists for this estimate, so the transformer is told the reference by name.
  char** list = CSLSetNameValue(nullptr, "DST_SRS", wkt);
  void* transformer = GDALCreateGenImgProjTransformer2(ds, nullptr, list);
  CSLDestroy(list);
  if (!transformer) return -1;
  double suggested[6];
  int pixels = 0, lines = 0;
  double extent[4] = {0, 0, 0, 0};
  CPLErr err = GDALSuggestedWarpOutput2(ds, GDALGenImgProjTransform, transformer, suggested, &pixels, &lines, extent, 0);
  GDALDestroyGenImgProjTransformer(transformer);
  if (err != CE_None) return -1;
  // The raster's resolution in the grid's reference, which makes it comparable with `resolution`
  // even if the raster itself is in degrees and the grid in metres.
  const double own = (extent[2] - extent[0]) / GDALGetRasterXSize(ds);
  // Written as a negation so that NaN is rejected along with zero and negative widths.
  if (!(own > 0) || !std::isfinite(own)) return -1;
  const double target = resolution / own;
  // The grid is as fine as the raster or finer, so an overview would lose detail.
  if (!(target > 1)) return -1;
  auto reduction = [&](int level) {
    GDALRasterBandH overview = level < 0 ? band : GDALGetOverview(band, level);
    const int size = overview ? GDALGetRasterBandXSize(overview) : 0;
    // An overview that cannot be had counts as infinitely reduced, which stops the search before
    // it.
    return size > 0 ? double(GDALGetRasterXSize(ds)) / size : HUGE_VAL;
  };
  int level = -1;
  for (; level < overviews - 1; ++level) {
    const double here = reduction(level), next = reduction(level + 1);
    // With reductions 2, 4 and 8, a target of 5 stops at level 1, since 4 < 5 < 8. A target of
    // exactly 4 fails both strict comparisons, and the tolerance is what stops it at level 1. A
    // target of 20 runs through to the last level.
    if ((here < target && next > target) || std::fabs(here - target) < 0.1) break;
  }
  return level;
}

// Another reference (or a resampling RasterIO lacks): GDAL's warper into a memory
// raster of the grid, with an alpha band of what the raster covers.
HRESULT Warp(GDALDatasetH source, const std::string& name, const BandUse& use, const Resampling& resampling,
             const OGRSpatialReference& sr, Grid* grid) {
  const std::vector<int> data = use.Data();
  // One band more than the colours: the last one receives the alpha.
  const int count = int(data.size()) + 1;
  QuietErrors quiet;
  GDALDriverH memory = GDALGetDriverByName("MEM");
  Dataset target(memory ? GDALCreate(memory, "", grid->width, grid->height, count, GDT_Byte, nullptr) : nullptr);
  if (!target) return KRG::ReportError(E_OUTOFMEMORY, (L"No memory raster for the drawing: " + QuietErrors::Reason()).c_str());
  char* wkt = nullptr;
  const char* const wktOptions[] = {"FORMAT=WKT2_2018", nullptr};
  sr.exportToWkt(&wkt, wktOptions);
  GDALSetGeoTransform(target.get(), grid->geo);
  CPLErr set = GDALSetProjection(target.get(), wkt ? wkt : "");
  // Copied because the GDAL string is freed next, while the overview choice below still needs the
  // text.
  const std::string targetWkt = wkt ? wkt : "";
  CPLFree(wkt);
  if (set != CE_None) return KRG::ReportError(E_FAIL, L"The map's spatial reference cannot be given to the warper.");

  // Read from the overview that fits the grid's resolution.
  Dataset overview;
  // Either the source or the dataset held by `overview`, which therefore has to live until the
  // warp is done.
  GDALDatasetH ds = source;
  int level = targetWkt.empty() ? -1 : OverviewLevel(source, targetWkt.c_str(), grid->geo[1]);
  if (level >= 0) {
    // Opened with this option, the overview behaves as a raster of its own, with its own size and
    // geotransform. If that fails, the full raster is warped instead.
    std::string option = "OVERVIEW_LEVEL=" + std::to_string(level);
    const char* const options[] = {option.c_str(), nullptr};
    std::wstring error;
    overview.reset(OpenRaster(name, options, &error));
    if (overview) ds = overview.get();
  }
  // A failed overview open is tolerated, but its error would otherwise be taken for a failure of
  // the warp below.
  CPLErrorReset();

  void* projection = GDALCreateGenImgProjTransformer2(ds, target.get(), nullptr);
  if (!projection)
    return KRG::ReportError(E_FAIL, (L"The raster cannot be projected into the map's spatial reference: " + QuietErrors::Reason()).c_str());
  // Within an eighth of a pixel, as the warping tool does by default.
  void* approximate = GDALCreateApproxTransformer(GDALGenImgProjTransform, projection, 0.125);
  // Destroying the approximating transformer now destroys `projection` too, so that one must not
  // be destroyed separately.
  GDALApproxTransformerOwnsSubtransformer(approximate, TRUE);
  GDALWarpOptions* options = GDALCreateWarpOptions();
  options->hSrcDS = ds;
  options->hDstDS = target.get();
  options->eResampleAlg = use.palette ? GRA_NearestNeighbour : resampling.warp;
  options->nBandCount = int(data.size());
  // GDALDestroyWarpOptions frees these arrays with CPLFree, so they have to come from CPLMalloc.
  options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * data.size()));
  options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * data.size()));
  bool nodata = false;
  for (size_t i = 0; i < data.size(); ++i) {
    options->panSrcBands[i] = data[i];
    options->panDstBands[i] = int(i) + 1;
    int has = FALSE;
    GDALGetRasterNoDataValue(GDALGetRasterBand(ds, data[i]), &has);
    nodata = nodata || has;
  }
  // An alpha band takes precedence over nodata values, as in ReadDirect.
  if (nodata && !use.alpha) {
    options->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * data.size()));
    for (size_t i = 0; i < data.size(); ++i) {
      int has = FALSE;
      double value = GDALGetRasterNoDataValue(GDALGetRasterBand(ds, data[i]), &has);
      // The array needs an entry for each band. A band without a nodata value gets a number that
      // pixels of the usual integer types cannot hold.
      options->padfSrcNoDataReal[i] = has ? value : -1e300;
    }
  }
  options->nSrcAlphaBand = use.alpha;
  // The warper writes coverage here. Since INIT_DEST starts the bands at 0, pixels it does not
  // reach remain transparent.
  options->nDstAlphaBand = count;
  options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");
  options->pfnTransformer = GDALApproxTransform;
  options->pTransformerArg = approximate;
  GDALWarpOperationH operation = GDALCreateWarpOperation(options);
  CPLErr err = operation ? GDALChunkAndWarpImage(operation, 0, 0, grid->width, grid->height) : CE_Failure;
  bool failed = err != CE_None || QuietErrors::Failed();
  // Taken before the cleanup, whose calls could replace GDAL's last error.
  std::wstring reason = failed ? QuietErrors::Reason() : std::wstring();
  // The operation goes first, as it still refers to the transformer.
  if (operation) GDALDestroyWarpOperation(operation);
  GDALDestroyApproxTransformer(approximate);
  options->pTransformerArg = nullptr;
  GDALDestroyWarpOptions(options);
  if (failed) return KRG::ReportError(E_FAIL, (L"The raster could not be projected: " + reason).c_str());

  const size_t pixels = size_t(grid->width) * grid->height;
  std::vector<uint8_t> values(pixels * data.size()), alpha(pixels);
  for (size_t i = 0; i < data.size() && err == CE_None; ++i)
    err = GDALRasterIO(GDALGetRasterBand(target.get(), int(i) + 1), GF_Read, 0, 0, grid->width, grid->height, values.data() + i,
                       grid->width, grid->height, GDT_Byte, int(data.size()), int(data.size()) * grid->width);
  if (err == CE_None)
    err = GDALRasterIO(GDALGetRasterBand(target.get(), count), GF_Read, 0, 0, grid->width, grid->height, alpha.data(),
                       grid->width, grid->height, GDT_Byte, 1, grid->width);
  if (err != CE_None) return KRG::ReportError(E_FAIL, (L"The projected raster could not be read: " + QuietErrors::Reason()).c_str());
  for (size_t p = 0; p < pixels; ++p) {
    // Alpha precedes the colours here as well, for Colour scales it by the palette.
    grid->rgba[p * 4 + 3] = alpha[p];
    Colour(use, grid, p, &values[p * data.size()]);
  }
  return S_OK;
}

}  // namespace

HRESULT PaintRGBA(const std::vector<uint8_t>& rgba, int x0, int y0, int width, int height, KRG::Canvas& canvas) {
  // A buffer larger than the picture is accepted; its surplus is ignored.
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * height * 4) return E_INVALIDARG;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return KRG::ReportError(E_OUTOFMEMORY, L"No image for the picture.");
  }
  // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards, so
  // that it neither overwrites nor overlooks them.
  cairo_surface_flush(surface);
  unsigned char* bytes = cairo_image_surface_get_data(surface);
  // Cairo may pad its rows, so the step between them comes from the surface and not from the
  // width.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(bytes + size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      const uint32_t a = p[3];
      // Cairo's ARGB32 wants colours multiplied by alpha. Adding 127 rounds to nearest: 201 at
      // alpha 100 is 78.8 and becomes 79, where plain division would give 78.
      auto pre = [a](uint8_t c) { return uint32_t((c * a + 127) / 255); };
      // The format is defined as a 32-bit number in the machine's byte order, hence shifts and not
      // single bytes.
      row[x] = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = canvas.Context();
  // Saved and restored so that the source set here does not linger in the canvas for later
  // drawing.
  cairo_save(cr);
  cairo_set_source_surface(cr, surface, x0, y0);
  KRG::Paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return S_OK;
}


// Returns a dataset that the caller must close, or null with the reason in `error` when that is
// given. Rasters without pixels or without a usable geotransform are refused here, which lets the
// drawing code divide by the pixel sizes.
GDALDatasetH OpenRaster(const std::string& name, const char* const* options, std::wstring* error) {
  QzRegisterGdalDrivers();
  QuietErrors quiet;
  // Some drivers load extensions that set the numeric locale and never restore it.
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  const std::string saved = current ? current : "C";
  GDALDatasetH ds = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, options, nullptr);
  const char* after = std::setlocale(LC_NUMERIC, nullptr);
  if (!after || saved != after) std::setlocale(LC_NUMERIC, saved.c_str());
  const std::wstring shown = ole::FromUtf8(name);
  double geo[6];
  std::wstring problem;
  // The order matters: the later tests need an open dataset.
  if (!ds) problem = L"The raster " + shown + L" could not be opened: " + QuietErrors::Reason();
  else if (GDALGetRasterCount(ds) < 1 || GDALGetRasterXSize(ds) < 1 || GDALGetRasterYSize(ds) < 1)
    problem = L"The raster " + shown + L" has no pixels.";
  else if (GDALGetGeoTransform(ds, geo) != CE_None || geo[1] == 0 || geo[5] == 0)
    problem = L"The raster " + shown + L" has no georeferencing.";
  if (problem.empty()) return ds;
  if (ds) GDALClose(ds);
  if (error) *error = problem;
  return nullptr;
}

HRESULT DrawRasterLayer(IMELayer* layer, const DrawFrame& frame, KRG::Canvas& canvas) {
  ComPtr<IMERasterLayer> raster = ComPtr<IMELayer>(layer).As<IMERasterLayer>();
  BSTR raw = nullptr;
  // A layer that is no raster layer, or has no raster name, draws nothing and is reported as
  // S_FALSE, not as a failure.
  if (!raster || raster->get_RasterName(&raw) != S_OK || !raw) {
    SysFreeString(raw);
    return S_FALSE;
  }
  const std::string name = ole::ToUtf8(Kesh::TextOf(raw));
  // Nearest neighbour and no transparent background apply when the layer has no raster definition.
  LONG type = ovraCIMRasterResamplingNearestNeighbor;
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  VARIANT_BOOL background = VARIANT_FALSE;
  if (auto own = definition.As<ICIMRasterLayerDefinition>()) {
    own->get_ResamplingType(&type);
    if (own->get_BackgroundTransparent(&background) != S_OK) background = VARIANT_FALSE;
  }
  const Resampling resampling = ResamplingOf(type);

  std::wstring error;
  Dataset ds(OpenRaster(name, nullptr, &error));
  if (!ds) return KRG::ReportError(E_FAIL, error.c_str());
  BandUse use = UseOf(ds.get());
  use.background = background != VARIANT_FALSE;

  // The grid covers the box the image shows (larger than the extent when turned).
  const WKSEnvelope& e = frame.extent;
  const double r = frame.resolution, a = frame.rotation * M_PI / 180.0;
  // The size of the unturned image in pixels.
  const double w = (e.XMax - e.XMin) / r, h = (e.YMax - e.YMin) / r;
  // Half the sides of the box around the turned image. At 400 by 200 and 90 degrees they are 100
  // and 200, so the grid starts at (100, -100) and measures 200 by 400.
  const double halfW = (std::fabs(w * std::cos(a)) + std::fabs(h * std::sin(a))) / 2;
  const double halfH = (std::fabs(w * std::sin(a)) + std::fabs(h * std::cos(a))) / 2;
  Grid grid;
  // The small offset absorbs rounding noise: an edge computed a hair above 100 would otherwise
  // take in a pixel column more.
  grid.x0 = int(std::floor(w / 2 - halfW + 1e-9)), grid.y0 = int(std::floor(h / 2 - halfH + 1e-9));
  grid.width = int(std::ceil(w / 2 + halfW - 1e-9)) - grid.x0;
  grid.height = int(std::ceil(h / 2 + halfH - 1e-9)) - grid.y0;
  // Checked before the buffer is allocated, so an empty or excessive frame is refused without
  // asking for memory.
  if (grid.width < 1 || grid.height < 1 || grid.width > 32767 || grid.height > 32767)
    return KRG::ReportError(E_INVALIDARG, L"The raster cannot be drawn at this size.");
  // Moves the origin from the extent's corner to the grid's: with XMin 1000, a resolution of 2 and
  // x0 = -50 the grid starts at 900. Rows run downwards, hence the negative last term.
  const double geo[6] = {e.XMin + grid.x0 * r, r, 0, e.YMax - grid.y0 * r, 0, -r};
  std::copy(geo, geo + 6, grid.geo);
  try {
    // All zeros means transparent, which is what pixels outside the raster keep.
    grid.rgba.assign(size_t(grid.width) * grid.height * 4, 0);
  } catch (const std::bad_alloc&) {
    return KRG::ReportError(E_OUTOFMEMORY, L"No memory for the raster's pixels.");
  }

  // Projected when the raster and the drawing have references that differ; read straight
  // when they agree (or either has none) and the raster is north up. A raster without a
  // reference is taken to be in the drawing's, as features are.
  const OGRSpatialReferenceH own = GDALGetSpatialRef(ds.get());
  const OGRSpatialReference* source = own ? OGRSpatialReference::FromHandle(own) : nullptr;
  double s[6];
  GDALGetGeoTransform(ds.get(), s);
  // Two references that differ just in how the data's axes are mapped count as the same.
  const char* const sameOptions[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
  const bool same = !frame.sr || !source || source->IsSame(frame.sr, sameOptions);
  HRESULT hr;
  try {
    // ReadDirect scales each axis on its own, so a turned, sheared or flipped raster has to take
    // the other branch.
    if (same && s[1] > 0 && s[5] < 0 && s[2] == 0 && s[4] == 0 && resampling.direct) {
      hr = ReadDirect(ds.get(), use, resampling, &grid);
    } else {
      OGRSpatialReference target;
      // Warp may be reached with matching references too, for a turned raster or a minimum or
      // maximum resampling. Without a frame reference the raster's own serves as the target, and
      // if both lack one the target stays empty.
      if (frame.sr) target = *frame.sr;
      else if (source) target = *source;
      hr = Warp(ds.get(), name, use, resampling, target, &grid);
    }
  } catch (const std::bad_alloc&) {
    hr = KRG::ReportError(E_OUTOFMEMORY, L"No memory for the raster's pixels.");
  }
  if (FAILED(hr)) return hr;
  return PaintRGBA(grid.rgba, grid.x0, grid.y0, grid.width, grid.height, canvas);
}

}  // namespace servimo
