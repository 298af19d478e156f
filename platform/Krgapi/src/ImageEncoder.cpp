// Bitmap encoders: 24 and 32-bit PNG through libpng; palette PNG and GIF, JPEG, BMP and
// TIFF through GDAL.
#include <gdal.h>
#include <cpl_string.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <ole/numbers.h>

#include "Krgapi/KRGCanvas.h"
#include "Krgapi/KRGError.h"
#include "Krgapi/KRGStreams.h"

namespace KRG {
namespace {

struct PngTarget {
  IStream* out;
  HRESULT hr = S_OK;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
  if (SUCCEEDED(target->hr)) target->hr = WriteAll(target->out, data, length);
}
void PngFlush(png_structp) {}
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// How a Cairo ARGB32 surface (premultiplied) becomes straight bytes: pixels of the
// transparent colour become fully transparent when `applyKey`; `flatten` composes onto
// white.
struct Straightening {
  const ExportSettings& settings;
  bool applyKey, flatten;

  // One row of `w` pixels as RGB (`channels` 3) or RGBA (4) bytes.
  void Row(const uint32_t* row, int w, int channels, uint8_t* o) const {
    for (int x = 0; x < w; ++x, o += channels) {
      uint32_t p = row[x];
      uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (flatten) {
        r += 255 - a, g += 255 - a, b += 255 - a, a = 255;
      } else if (a != 0 && a != 255) {
        r = r * 255 / a, g = g * 255 / a, b = b * 255 / a;
      }
      const RGBA& key = settings.transparentColor;
      if (applyKey && a == 255 && r == key.r && g == key.g && b == key.b) a = 0;
      o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b);
      if (channels == 4) o[3] = uint8_t(a);
    }
  }
};

const uint32_t* SurfaceRow(cairo_surface_t* image, int y) {
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image) + size_t(y) * cairo_image_surface_get_stride(image));
}

// Straight RGBA bytes of the whole surface.
std::vector<uint8_t> Unpremultiply(cairo_surface_t* image, const ExportSettings& s, bool applyKey, bool flatten) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  Straightening convert{s, applyKey, flatten};
  for (int y = 0; y < h; ++y) convert.Row(SurfaceRow(image, y), w, 4, &rgba[size_t(y) * w * 4]);
  return rgba;
}

// libpng reports failures by longjmp out of `steps`; nothing with a destructor may live
// in their frame.
bool RunPng(png_structp png, const std::function<void()>& steps) {
  if (setjmp(png_jmpbuf(png))) return false;
  steps();
  return true;
}

// Writes the surface as an RGB PNG, or RGBA when it keeps transparency. Rows are not
// filtered (the usual choice for drawn maps: flat areas compress well without).
HRESULT WritePng(cairo_surface_t* image, const Straightening& convert, IStream* out) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  bool alpha = convert.applyKey;
  for (int y = 0; y < h && !alpha && !convert.flatten; ++y) {
    const uint32_t* row = SurfaceRow(image, y);
    for (int x = 0; x < w && !alpha; ++x) alpha = row[x] >> 24 != 255;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return ReportError(E_OUTOFMEMORY, L"The PNG encoder could not be started.");
  }
  PngTarget target{out};
  int channels = alpha ? 4 : 3;
  std::vector<uint8_t> row(size_t(w) * channels);
  bool ok = RunPng(png, [&] {
    png_set_write_fn(png, &target, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      convert.Row(SurfaceRow(image, y), w, channels, row.data());
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  });
  png_destroy_write_struct(&png, &info);
  if (FAILED(target.hr)) return target.hr;
  return ok ? S_OK : ReportError(E_FAIL, L"PNG encoding failed.");
}

// An in-memory GDAL dataset over `bands` channels of the RGBA bytes.
GDALDatasetH MemoryDataset(std::vector<uint8_t>& rgba, int w, int h, int bands) {
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, bands, GDT_Byte, nullptr);
  if (!ds) return nullptr;
  int map[4] = {1, 2, 3, 4};
  if (GDALDatasetRasterIO(ds, GF_Write, 0, 0, w, h, rgba.data(), w, h, GDT_Byte, bands, map, 4, w * 4, 1) != CE_None) {
    GDALClose(ds);
    return nullptr;
  }
  return ds;
}

// Reduces straight RGBA bytes to palette indexes. The palette holds the image's most
// frequent colours (all of them when there are at most `colors`), each exactly; any
// other colour takes its nearest entry. No pixel is dithered, so the flat areas of a map
// keep their colours. With `key`, fully transparent pixels take the entry after the
// palette.
std::vector<uint8_t> ReduceToPalette(const std::vector<uint8_t>& rgba, size_t colors, bool key, std::vector<uint32_t>* palette) {
  size_t n = rgba.size() / 4;
  auto rgbOf = [&](size_t i) { return uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2]; };
  auto clear = [&](size_t i) { return key && rgba[i * 4 + 3] == 0; };
  std::unordered_map<uint32_t, uint32_t> counts;
  for (size_t i = 0; i < n; ++i)
    if (!clear(i)) ++counts[rgbOf(i)];
  std::vector<std::pair<uint32_t, uint32_t>> byCount(counts.begin(), counts.end());  // colour, pixels
  size_t kept = std::min(byCount.size(), colors);
  std::partial_sort(byCount.begin(), byCount.begin() + kept, byCount.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  palette->clear();
  std::unordered_map<uint32_t, uint8_t> entry;
  for (size_t i = 0; i < byCount.size(); ++i) {
    uint32_t c = byCount[i].first;
    if (i < kept) {
      entry[c] = uint8_t(i);
      palette->push_back(c);
      continue;
    }
    auto distance = [c](uint32_t p) {
      int dr = int(c >> 16) - int(p >> 16), dg = int((c >> 8) & 0xFF) - int((p >> 8) & 0xFF), db = int(c & 0xFF) - int(p & 0xFF);
      return dr * dr + dg * dg + db * db;
    };
    size_t best = 0;
    int bestDistance = distance((*palette)[0]);
    for (size_t k = 1; k < kept && bestDistance > 0; ++k)
      if (int d = distance((*palette)[k]); d < bestDistance) best = k, bestDistance = d;
    entry[c] = uint8_t(best);
  }
  std::vector<uint8_t> index(n);
  for (size_t i = 0; i < n; ++i) index[i] = clear(i) ? uint8_t(kept) : entry[rgbOf(i)];
  return index;
}

// A one-band dataset of palette indexes (at most 256 entries); the transparent colour
// (when keyed) gets an entry of its own that is marked transparent.
GDALDatasetH PaletteDataset(const std::vector<uint8_t>& rgba, int w, int h, const ExportSettings& s, bool key) {
  std::vector<uint32_t> palette;
  std::vector<uint8_t> index = ReduceToPalette(rgba, key ? 255 : 256, key, &palette);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 1, GDT_Byte, nullptr);
  if (!ds) return nullptr;
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (GDALRasterIO(band, GF_Write, 0, 0, w, h, index.data(), w, h, GDT_Byte, 0, 0) != CE_None) {
    GDALClose(ds);
    return nullptr;
  }
  GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
  for (size_t i = 0; i < palette.size(); ++i) {
    GDALColorEntry color{short(palette[i] >> 16), short((palette[i] >> 8) & 0xFF), short(palette[i] & 0xFF), 255};
    GDALSetColorEntry(table, int(i), &color);
  }
  if (key) {
    GDALColorEntry clear{short(s.transparentColor.r), short(s.transparentColor.g), short(s.transparentColor.b), 0};
    GDALSetColorEntry(table, int(palette.size()), &clear);
    GDALSetRasterNoDataValue(band, double(palette.size()));
  }
  GDALSetRasterColorTable(band, table);
  GDALDestroyColorTable(table);
  return ds;
}

// Writes `source` with `driver` into a memory file and copies its bytes to `out`.
HRESULT CopyWithDriver(GDALDatasetH source, const char* driver, const char* extension, char** options, IStream* out) {
  static std::atomic<unsigned> counter{0};
  std::string path = "/vsimem/krg_encode_" + std::to_string(counter++) + "." + extension;
  GDALDriverH handle = GDALGetDriverByName(driver);
  if (!handle) return ReportError(E_FAIL, ole::FromUtf8(std::string("The GDAL driver ") + driver + " is missing.").c_str());
  GDALDatasetH written = GDALCreateCopy(handle, path.c_str(), source, FALSE, options, nullptr, nullptr);
  HRESULT hr = S_OK;
  if (!written) {
    hr = ReportError(E_FAIL, ole::FromUtf8(std::string("Encoding failed: ") + CPLGetLastErrorMsg()).c_str());
  } else {
    GDALClose(written);
    vsi_l_offset length = 0;
    GByte* bytes = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
    hr = bytes && length ? WriteAll(out, bytes, size_t(length)) : ReportError(E_FAIL, L"The encoder wrote no bytes.");
  }
  VSIUnlink(path.c_str());
  return hr;
}

}  // namespace

HRESULT EncodeImage(cairo_surface_t* image, double dpi, const ExportSettings& s, IStream* out) {
  if (!image || !out) return E_POINTER;
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(image))
    return ReportError(E_FAIL, L"The image surface holds no pixels.");
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
    return ReportError(E_INVALIDARG, L"Only 32-bit image surfaces can be encoded.");
  GDALAllRegister();
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  bool key = s.hasTransparentColor && (s.transparency || s.format == ImageFormat::GIF);
  std::string resolution = ole::FormatDouble(dpi, 'f', 6);
  if (s.format == ImageFormat::PNG && s.colorDepth != 8) {
    // A 24-bit PNG is the surface flattened onto white; a keyed colour clears its pixels.
    return WritePng(image, Straightening{s, key, s.colorDepth != 32 && !key}, out);
  }
  switch (s.format) {
    case ImageFormat::PNG:
    case ImageFormat::GIF: {
      std::vector<uint8_t> rgba = Unpremultiply(image, s, key, false);
      GDALDatasetH ds = PaletteDataset(rgba, w, h, s, key);
      if (!ds) return ReportError(E_FAIL, L"The image could not be reduced to a palette.");
      HRESULT hr = s.format == ImageFormat::PNG ? CopyWithDriver(ds, "PNG", "png", nullptr, out)
                                                : CopyWithDriver(ds, "GIF", "gif", nullptr, out);
      GDALClose(ds);
      return hr;
    }
    case ImageFormat::JPEG:
    case ImageFormat::BMP:
    case ImageFormat::TIFF: {
      std::vector<uint8_t> rgba = Unpremultiply(image, s, false, true);
      GDALDatasetH ds = MemoryDataset(rgba, w, h, 3);
      if (!ds) return ReportError(E_OUTOFMEMORY, L"The image could not be prepared for encoding.");
      char** options = nullptr;
      HRESULT hr;
      if (s.format == ImageFormat::JPEG) {
        options = CSLSetNameValue(options, "QUALITY", std::to_string(s.quality).c_str());
        hr = CopyWithDriver(ds, "JPEG", "jpg", options, out);
      } else if (s.format == ImageFormat::BMP) {
        hr = CopyWithDriver(ds, "BMP", "bmp", nullptr, out);
      } else {
        options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
        GDALSetMetadataItem(ds, "TIFFTAG_XRESOLUTION", resolution.c_str(), nullptr);
        GDALSetMetadataItem(ds, "TIFFTAG_YRESOLUTION", resolution.c_str(), nullptr);
        GDALSetMetadataItem(ds, "TIFFTAG_RESOLUTIONUNIT", "2", nullptr);
        hr = CopyWithDriver(ds, "GTiff", "tif", options, out);
      }
      CSLDestroy(options);
      GDALClose(ds);
      return hr;
    }
    default:
      return ReportError(E_INVALIDARG, L"The format is not a bitmap format.");
  }
}

}  // namespace KRG
