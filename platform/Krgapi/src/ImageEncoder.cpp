// Bitmap encoders: PNG through libpng (palettes by libimagequant), JPEG through libjpeg;
// GIF, BMP and TIFF through GDAL.
#include <gdal.h>
#include <cpl_string.h>
#include <libimagequant.h>
#include <omp.h>
#include <png.h>
#include <stdio.h>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>

#include <csetjmp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include <ole/numbers.h>

#include "Krgapi/KRGCanvas.h"
#include "Krgapi/KRGError.h"
#include "Krgapi/KRGStreams.h"
#include <Qzbase/GdalDrivers.h>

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

  // One row of `w` pixels as RGB (`channels` 3) or RGBA (4) bytes; true when a pixel is
  // not opaque.
  bool Row(const uint32_t* row, int w, int channels, uint8_t* o) const {
    bool translucent = false;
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
      translucent |= a != 255;
    }
    return translucent;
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

// Pixels per metre of a resolution in dots per inch (the PNG pHYs unit).
png_uint_32 PixelsPerMetre(double dpi) { return png_uint_32(std::lround(dpi / 0.0254)); }

// What a PNG holds beyond its rows: IHDR's colour type and, for a palette image, the
// entries and their transparency.
struct PngLayout {
  int colorType = PNG_COLOR_TYPE_RGB;
  bool stripFiller = false;  // rows carry a filler byte after RGB
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // tRNS; empty: all opaque
};

// Writes rows of `w` x `h` pixels as a PNG with the resolution and the deflate level and
// filters of `s`.
HRESULT WritePngRows(int w, int h, double dpi, const ExportSettings& s, const PngLayout& layout,
                     std::vector<png_bytep>& rows, IStream* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return ReportError(E_OUTOFMEMORY, L"The PNG encoder could not be started.");
  }
  PngTarget target{out};
  bool ok = RunPng(png, [&] {
    png_set_write_fn(png, &target, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, layout.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
    if (!layout.paletteAlpha.empty())
      png_set_tRNS(png, info, layout.paletteAlpha.data(), int(layout.paletteAlpha.size()), nullptr);
    png_set_pHYs(png, info, PixelsPerMetre(dpi), PixelsPerMetre(dpi), PNG_RESOLUTION_METER);
    png_set_compression_level(png, s.deflateLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, s.adaptiveFilters ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
    png_write_info(png, info);
    if (layout.stripFiller) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows.data());
    png_write_end(png, info);
  });
  png_destroy_write_struct(&png, &info);
  if (FAILED(target.hr)) return target.hr;
  return ok ? S_OK : ReportError(E_FAIL, L"PNG encoding failed.");
}

// Writes the surface as an RGB PNG, or RGBA when it keeps transparency. The surface is
// read once: rows are converted to RGBA while noting whether any pixel is not opaque,
// and libpng drops the filler byte when none is.
HRESULT WritePng(cairo_surface_t* image, double dpi, const Straightening& convert, IStream* out) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  // An opaque surface without a key (most maps) goes straight to RGB bytes, checked as it
  // is converted: the first row with a pixel that is not opaque stops it.
  if (!convert.applyKey) {
    std::unique_ptr<uint8_t[]> rgb(new uint8_t[size_t(w) * h * 3]);  // every byte is written: not zeroed first
    uint32_t all = 0xFF000000;
    for (int y = 0; y < h && all == 0xFF000000; ++y) {
      const uint32_t* row = SurfaceRow(image, y);
      uint8_t* o = rows[size_t(y)] = &rgb[size_t(y) * w * 3];
      for (int x = 0; x < w; ++x, o += 3) {
        const uint32_t p = row[x];
        all &= p;
        o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p);
      }
    }
    if (all == 0xFF000000) return WritePngRows(w, h, dpi, convert.settings, PngLayout{}, rows, out);
  }
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  bool alpha = convert.applyKey;
  for (int y = 0; y < h; ++y) {
    rows[size_t(y)] = &pixels[size_t(y) * w * 4];
    alpha |= convert.Row(SurfaceRow(image, y), w, 4, rows[size_t(y)]);
  }
  PngLayout layout;
  layout.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  layout.stripFiller = !alpha;
  return WritePngRows(w, h, dpi, convert.settings, layout, rows, out);
}

struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf failed;
};

[[noreturn]] void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->failed, 1); }
void JpegQuiet(j_common_ptr) {}

// libjpeg reports failures by longjmp out of `steps`; nothing with a destructor may live
// in their frame.
bool RunJpeg(JpegErrors& errors, const std::function<void()>& steps) {
  if (setjmp(errors.failed)) return false;
  steps();
  return true;
}

// Writes the surface flattened onto white as a baseline JPEG at `s.quality`, with the
// resolution as the JFIF density in dots per inch.
HRESULT WriteJpeg(cairo_surface_t* image, double dpi, const ExportSettings& s, IStream* out) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  Straightening convert{s, false, true};
  std::vector<uint8_t> row(size_t(w) * 3);
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.output_message = JpegQuiet;
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  auto density = UINT16(std::clamp(std::lround(dpi), 1L, 65535L));
  bool ok = RunJpeg(errors, [&] {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &bytes, &length);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(s.quality, 1, 100), TRUE);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;  // dots per inch
    info.X_density = info.Y_density = density;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < h; ++y) {
      convert.Row(SurfaceRow(image, y), w, 3, row.data());
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
  });
  char message[JMSG_LENGTH_MAX] = "";
  if (!ok) errors.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
  jpeg_destroy_compress(&info);
  HRESULT hr = !ok           ? ReportError(E_FAIL, ole::FromUtf8(std::string("JPEG encoding failed: ") + message).c_str())
               : bytes && length ? WriteAll(out, bytes, size_t(length))
                                 : ReportError(E_FAIL, L"The JPEG encoder wrote no bytes.");
  free(bytes);
  return hr;
}

// The resolution as the TIFF writer's resolution tags.
void SetResolution(GDALDatasetH ds, double dpi) {
  std::string resolution = ole::FormatDouble(dpi, 'f', 6);
  GDALSetMetadataItem(ds, "TIFFTAG_XRESOLUTION", resolution.c_str(), nullptr);
  GDALSetMetadataItem(ds, "TIFFTAG_YRESOLUTION", resolution.c_str(), nullptr);
  GDALSetMetadataItem(ds, "TIFFTAG_RESOLUTIONUNIT", "2", nullptr);  // inches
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


// Runs `work` with libimagequant's parallel loops on this thread alone: the palette's
// averages then do not depend on the machine's thread count.
template <class F>
auto SingleThreaded(F work) {
  int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  auto result = work();
  omp_set_num_threads(threads);
  return result;
}

struct Quantizer {
  liq_attr* attr = nullptr;
  liq_image* image = nullptr;
  liq_histogram* histogram = nullptr;
  liq_result* result = nullptr;
  ~Quantizer() {
    if (result) liq_result_destroy(result);
    if (histogram) liq_histogram_destroy(histogram);
    if (image) liq_image_destroy(image);
    if (attr) liq_attr_destroy(attr);
  }
};

// libimagequant keeps an image above about four million pixels in a low-memory form whose
// row buffers it allocates again on every pass and loses (about 1 MB a 4096-pixel-wide
// image); such images are handed over in strips that stay below it.
constexpr size_t kStripPixels = size_t(1) << 21;

// One strip of rows of the straight RGBA bytes, as a libimagequant image.
struct StripImage {
  liq_image* image = nullptr;
  StripImage(liq_attr* attr, std::vector<uint8_t>& input, int w, int y, int rows)
      : image(liq_image_create_rgba(attr, &input[size_t(y) * size_t(w) * 4], w, rows, 0)) {}
  ~StripImage() {
    if (image) liq_image_destroy(image);
  }
};

// The palette of the whole image from its strips' histogram, and each strip's indexes
// mapped to that palette (the palette as quantised: the strips are not averaged into it).
HRESULT QuantizeInStrips(Quantizer& q, std::vector<uint8_t>& input, int w, int h, std::vector<uint8_t>* index,
                         liq_palette* palette) {
  const int stripRows = std::max(1, int(kStripPixels / size_t(w)));
  q.histogram = liq_histogram_create(q.attr);
  if (!q.histogram) return ReportError(E_OUTOFMEMORY, L"The palette reduction could not be started.");
  for (int y = 0; y < h; y += stripRows) {
    StripImage strip(q.attr, input, w, y, std::min(stripRows, h - y));
    if (!strip.image || liq_histogram_add_image(q.histogram, q.attr, strip.image) != LIQ_OK)
      return ReportError(E_FAIL, L"The image could not be handed to the palette reduction.");
  }
  liq_error quantized = SingleThreaded([&] { return liq_histogram_quantize(q.histogram, q.attr, &q.result); });
  if (quantized != LIQ_OK || !q.result)
    return ReportError(E_FAIL, ole::FromUtf8("The palette reduction failed (code " + std::to_string(int(quantized)) + ").").c_str());
  if (liq_set_dithering_level(q.result, 0.0f) != LIQ_OK) return ReportError(E_FAIL, L"Dithering could not be switched off.");
  const liq_palette* quantizedPalette = liq_get_palette(q.result);
  if (!quantizedPalette) return ReportError(E_FAIL, L"The image could not be mapped to its palette.");
  *palette = *quantizedPalette;
  index->assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; y += stripRows) {
    const int rows = std::min(stripRows, h - y);
    StripImage strip(q.attr, input, w, y, rows);
    if (!strip.image) return ReportError(E_FAIL, L"The image could not be handed to the palette reduction.");
    liq_error remapped = SingleThreaded([&] {
      return liq_write_remapped_image(q.result, strip.image, &(*index)[size_t(y) * size_t(w)], size_t(w) * size_t(rows));
    });
    if (remapped != LIQ_OK) return ReportError(E_FAIL, L"The image could not be mapped to its palette.");
  }
  return S_OK;
}

// Reduces straight RGBA bytes to palette indexes through libimagequant, at fixed speed
// and quality and without dithering, so the flat areas keep their colours. Alpha is
// ignored except that with `key` fully transparent pixels take the entry after the
// palette (`palette->size()`), and no other pixel does.
HRESULT ReducePixelsToPalette(const std::vector<uint8_t>& rgba, int w, int h, bool key, std::vector<uint32_t>* palette,
                        std::vector<uint8_t>* index) {
  size_t n = rgba.size() / 4;
  auto clear = [&](size_t i) { return key && rgba[i * 4 + 3] == 0; };
  std::vector<uint8_t> input(rgba);
  for (size_t i = 0; i < n; ++i) {
    if (clear(i)) std::memset(&input[i * 4], 0, 4);
    else input[i * 4 + 3] = 255;
  }
  Quantizer q;
  q.attr = liq_attr_create();
  if (!q.attr) return ReportError(E_OUTOFMEMORY, L"The palette reduction could not be started.");
  if (liq_set_max_colors(q.attr, key ? 255 : 256) != LIQ_OK || liq_set_speed(q.attr, 6) != LIQ_OK ||
      liq_set_quality(q.attr, 0, 100) != LIQ_OK)
    return ReportError(E_FAIL, L"The palette reduction settings were refused.");
  liq_palette stripPalette;
  const liq_palette* entries = &stripPalette;
  if (n > kStripPixels) {
    if (HRESULT hr = QuantizeInStrips(q, input, w, h, index, &stripPalette); FAILED(hr)) return hr;
  } else {
    q.image = liq_image_create_rgba(q.attr, input.data(), w, h, 0);
    if (!q.image) return ReportError(E_FAIL, L"The image could not be handed to the palette reduction.");
    liq_error quantized = SingleThreaded([&] { return liq_image_quantize(q.image, q.attr, &q.result); });
    if (quantized != LIQ_OK || !q.result)
      return ReportError(E_FAIL, ole::FromUtf8("The palette reduction failed (code " + std::to_string(int(quantized)) + ").").c_str());
    if (liq_set_dithering_level(q.result, 0.0f) != LIQ_OK) return ReportError(E_FAIL, L"Dithering could not be switched off.");
    index->assign(n, 0);
    liq_error remapped = SingleThreaded([&] { return liq_write_remapped_image(q.result, q.image, index->data(), n); });
    entries = liq_get_palette(q.result);
    if (remapped != LIQ_OK || !entries) return ReportError(E_FAIL, L"The image could not be mapped to its palette.");
  }
  // Opaque entries make the palette; the transparent colour gets its own entry after them.
  palette->clear();
  std::vector<int> renumbered(entries->count, -1);
  for (unsigned i = 0; i < entries->count; ++i) {
    const liq_color& c = entries->entries[i];
    if (c.a != 255) continue;
    renumbered[i] = int(palette->size());
    palette->push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
  }
  uint8_t transparent = uint8_t(palette->size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t& at = (*index)[i];
    if (clear(i)) {
      at = transparent;
    } else if (at < entries->count && renumbered[at] >= 0) {
      at = uint8_t(renumbered[at]);
    } else if (palette->empty()) {
      return ReportError(E_FAIL, L"The palette reduction left no opaque colour.");
    } else {
      // An opaque pixel on a translucent entry takes the nearest opaque one.
      const uint8_t* p = &rgba[i * 4];
      auto distance = [p](uint32_t c) {
        int dr = int(p[0]) - int(c >> 16), dg = int(p[1]) - int((c >> 8) & 0xFF), db = int(p[2]) - int(c & 0xFF);
        return dr * dr + dg * dg + db * db;
      };
      size_t best = 0;
      for (size_t k = 1; k < palette->size(); ++k)
        if (distance((*palette)[k]) < distance((*palette)[best])) best = k;
      at = uint8_t(best);
    }
  }
  return S_OK;
}

// Distinct 32-bit words and how often each occurs, by open addressing (a slot is free
// while its count is 0); each slot carries a value for its word. `capacity` is a power
// of two.
class WordTable {
 public:
  explicit WordTable(size_t capacity = 1024) { Rehash(capacity); }
  size_t Size() const { return size_; }
  size_t Capacity() const { return keys_.size(); }
  bool Used(size_t slot) const { return counts_[slot] != 0; }
  uint32_t Key(size_t slot) const { return keys_[slot]; }
  uint32_t Count(size_t slot) const { return counts_[slot]; }
  uint32_t& Value(size_t slot) { return values_[slot]; }
  // The slot of `word`, which must be in the table.
  size_t Find(uint32_t word) const {
    size_t i = Home(word);
    while (keys_[i] != word || !counts_[i]) i = (i + 1) & mask_;
    return i;
  }
  // Adds `count` of `word`, which takes `value` when it is new; answers the word's value.
  uint32_t Add(uint32_t word, uint32_t count, uint32_t value = 0) {
    size_t i = Home(word);
    while (counts_[i] && keys_[i] != word) i = (i + 1) & mask_;
    if (counts_[i]) {
      counts_[i] += count;
      return values_[i];
    }
    keys_[i] = word, counts_[i] = count, values_[i] = value;
    if (++size_ * 2 > keys_.size()) Rehash(keys_.size() * 2);
    return value;
  }

 private:
  size_t Home(uint32_t word) const { return size_t(uint32_t(word * 2654435761u) >> shift_) & mask_; }
  void Rehash(size_t capacity) {
    std::vector<uint32_t> keys(capacity), counts(capacity), values(capacity);
    keys.swap(keys_), counts.swap(counts_), values.swap(values_);
    mask_ = capacity - 1;
    shift_ = 32 - unsigned(std::countr_zero(capacity));
    size_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (counts[i]) Add(keys[i], counts[i], values[i]);
  }
  std::vector<uint32_t> keys_, counts_, values_;
  size_t mask_ = 0, size_ = 0;
  unsigned shift_ = 0;
};

// Above this many distinct pixel words the palette is reduced from the pixels themselves.
constexpr size_t kMostCountedWords = size_t(1) << 18;

// The distinct words of the surface with their counts, each word's value its number in
// order of arrival; false when there are too many. A run of one word (a map's flat areas)
// costs one look-up. `runs` gets each run's word number and length, in pixel order, while
// there are fewer runs than a quarter of the pixels; with more it is left empty.
bool CountWords(cairo_surface_t* image, WordTable* words, std::vector<uint32_t>* runs) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const size_t mostRuns = size_t(w) * size_t(h) / 4;
  bool keep = true;
  const auto add = [&](uint32_t word, uint32_t length) {
    const uint32_t number = words->Add(word, length, uint32_t(words->Size()));
    if (!keep) return;
    if (runs->size() / 2 >= mostRuns) {
      keep = false;
      std::vector<uint32_t>().swap(*runs);
      return;
    }
    runs->push_back(number);
    runs->push_back(length);
  };
  for (int y = 0; y < h && w > 0; ++y) {
    const uint32_t* row = SurfaceRow(image, y);
    uint32_t run = row[0], length = 0;
    for (int x = 0; x < w; ++x) {
      if (row[x] == run) {
        ++length;
        continue;
      }
      add(run, length);
      run = row[x], length = 1;
    }
    add(run, length);
    if (words->Size() > kMostCountedWords) return false;
  }
  return true;
}

// The nearest entry of a palette to a colour by RGB distance: the entries sorted by red
// and searched outward from the colour's red while the red difference alone can still
// beat the best.
class NearestEntry {
 public:
  explicit NearestEntry(const std::vector<uint32_t>& palette) {
    for (size_t i = 0; i < palette.size(); ++i) byRed_.push_back({int(palette[i] >> 16), int(i), palette[i]});
    std::sort(byRed_.begin(), byRed_.end(),
              [](const Entry& a, const Entry& b) { return a.red < b.red || (a.red == b.red && a.index < b.index); });
  }
  uint32_t Find(uint32_t colour) const {
    const int r = int(colour >> 16) & 0xFF, g = int(colour >> 8) & 0xFF, b = int(colour) & 0xFF;
    auto start = std::lower_bound(byRed_.begin(), byRed_.end(), r, [](const Entry& e, int red) { return e.red < red; });
    int best = INT_MAX, bestIndex = 0;
    auto consider = [&](const Entry& e) {
      const int dr = e.red - r, dg = int(e.colour >> 8 & 0xFF) - g, db = int(e.colour & 0xFF) - b;
      if (dr * dr >= best) return false;
      const int d = dr * dr + dg * dg + db * db;
      if (d < best) best = d, bestIndex = e.index;
      return true;
    };
    for (auto it = start; it != byRed_.end() && consider(*it); ++it) {}
    for (auto it = start; it != byRed_.begin() && consider(*(it - 1)); --it) {}
    return uint32_t(bestIndex);
  }

 private:
  struct Entry {
    int red, index;
    uint32_t colour;
  };
  std::vector<Entry> byRed_;
};

// A palette of at most `most` colours for the counted colours (0x00RRGGBB) through
// libimagequant's reduction of their histogram; each colour's value becomes the index
// of its nearest entry.
HRESULT QuantizeHistogram(WordTable& colours, int most, std::vector<uint32_t>* palette) {
  Quantizer q;
  q.attr = liq_attr_create();
  if (!q.attr) return ReportError(E_OUTOFMEMORY, L"The palette reduction could not be started.");
  if (liq_set_max_colors(q.attr, most) != LIQ_OK || liq_set_speed(q.attr, 7) != LIQ_OK ||
      liq_set_quality(q.attr, 0, 100) != LIQ_OK)
    return ReportError(E_FAIL, L"The palette reduction settings were refused.");
  std::vector<liq_histogram_entry> entries;
  entries.reserve(colours.Size());
  for (size_t i = 0; i < colours.Capacity(); ++i)
    if (colours.Used(i)) {
      const uint32_t c = colours.Key(i);
      entries.push_back({liq_color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255}, colours.Count(i)});
    }
  // In the colours' order, not the table's: the palette depends on the order it is given.
  std::sort(entries.begin(), entries.end(), [](const liq_histogram_entry& a, const liq_histogram_entry& b) {
    return std::tie(a.color.r, a.color.g, a.color.b) < std::tie(b.color.r, b.color.g, b.color.b);
  });
  q.histogram = liq_histogram_create(q.attr);
  if (!q.histogram) return ReportError(E_OUTOFMEMORY, L"The palette reduction could not be started.");
  if (liq_histogram_add_colors(q.histogram, q.attr, entries.data(), int(entries.size()), 0) != LIQ_OK)
    return ReportError(E_FAIL, L"The image could not be handed to the palette reduction.");
  liq_error quantized = SingleThreaded([&] { return liq_histogram_quantize(q.histogram, q.attr, &q.result); });
  if (quantized != LIQ_OK || !q.result)
    return ReportError(E_FAIL, ole::FromUtf8("The palette reduction failed (code " + std::to_string(int(quantized)) + ").").c_str());
  const liq_palette* reduced = liq_get_palette(q.result);
  if (!reduced) return ReportError(E_FAIL, L"The image could not be mapped to its palette.");
  palette->clear();
  for (unsigned i = 0; i < reduced->count; ++i) {
    const liq_color& c = reduced->entries[i];
    if (c.a == 255) palette->push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
  }
  if (palette->empty()) return ReportError(E_FAIL, L"The palette reduction left no opaque colour.");
  NearestEntry nearest(*palette);
  for (size_t i = 0; i < colours.Capacity(); ++i)
    if (colours.Used(i)) colours.Value(i) = nearest.Find(colours.Key(i));
  return S_OK;
}

// Reduces the surface's straight colours to palette indexes. A map has few distinct pixel
// words: they are counted first, and their colours are kept exactly when they fit in the
// palette, else libimagequant reduces their histogram and each colour takes its nearest
// entry; only an image of very many (a photograph) goes through libimagequant pixel by
// pixel. Alpha is ignored except that with `key` fully transparent pixels take the entry
// after the palette (`palette->size()`), and no other pixel does.
HRESULT ReduceToPalette(cairo_surface_t* image, const ExportSettings& s, bool key, std::vector<uint32_t>* palette,
                        std::vector<uint8_t>* index) {
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  WordTable words;
  std::vector<uint32_t> runs;
  if (!CountWords(image, &words, &runs))
    return ReducePixelsToPalette(Unpremultiply(image, s, key, false), w, h, key, palette, index);
  // Each word's colour (0x00RRGGBB) or kClear, by the word's number, then its entry; the
  // colours' counts.
  constexpr uint32_t kClear = 0xFF000000;
  std::vector<uint32_t> byNumber(words.Size());
  const Straightening convert{s, key, false};
  // As large as the words' table: filled in that table's slot order, a smaller one (same
  // hash, fewer bits) would get long runs of words with one home slot.
  WordTable colours(words.Capacity());
  for (size_t i = 0; i < words.Capacity(); ++i) {
    if (!words.Used(i)) continue;
    const uint32_t word = words.Key(i);
    uint8_t p[4];
    convert.Row(&word, 1, 4, p);
    const uint32_t colour = key && p[3] == 0 ? kClear : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    byNumber[words.Value(i)] = colour;
    if (colour != kClear) colours.Add(colour, words.Count(i));
  }
  const size_t most = key ? 255 : 256;
  palette->clear();
  if (colours.Size() <= most) {
    for (size_t i = 0; i < colours.Capacity(); ++i)
      if (colours.Used(i)) palette->push_back(colours.Key(i));
    std::sort(palette->begin(), palette->end());
    for (size_t k = 0; k < palette->size(); ++k) colours.Value(colours.Find((*palette)[k])) = uint32_t(k);
  } else if (HRESULT hr = QuantizeHistogram(colours, int(most), palette); FAILED(hr)) {
    return hr;
  }
  const uint32_t transparent = uint32_t(palette->size());
  for (uint32_t& v : byNumber) v = v == kClear ? transparent : colours.Value(colours.Find(v));
  index->resize(size_t(w) * size_t(h));
  // The runs counted are written without a look-up; without them each pixel that differs
  // from the one before looks its word up.
  if (!runs.empty()) {
    uint8_t* out = index->data();
    for (size_t r = 0; r < runs.size(); r += 2) {
      std::memset(out, int(byNumber[runs[r]]), runs[r + 1]);
      out += runs[r + 1];
    }
    return S_OK;
  }
  for (int y = 0; y < h && w > 0; ++y) {
    const uint32_t* row = SurfaceRow(image, y);
    uint8_t* out = &(*index)[size_t(y) * size_t(w)];
    uint32_t last = row[0];
    uint8_t at = uint8_t(byNumber[words.Value(words.Find(last))]);
    for (int x = 0; x < w; ++x) {
      if (row[x] != last) last = row[x], at = uint8_t(byNumber[words.Value(words.Find(last))]);
      out[x] = at;
    }
  }
  return S_OK;
}

// A one-band dataset of palette indexes for GIF (at most 256 entries); the transparent colour
// (when keyed) gets an entry of its own that is marked transparent.
HRESULT PaletteDataset(cairo_surface_t* image, const ExportSettings& s, bool key, GDALDatasetH* out) {
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  std::vector<uint32_t> palette;
  std::vector<uint8_t> index;
  if (HRESULT hr = ReduceToPalette(image, s, key, &palette, &index); FAILED(hr)) return hr;
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 1, GDT_Byte, nullptr);
  if (!ds) return ReportError(E_OUTOFMEMORY, L"The image could not be prepared for encoding.");
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
  bool ok = GDALRasterIO(band, GF_Write, 0, 0, w, h, index.data(), w, h, GDT_Byte, 0, 0) == CE_None;
  for (size_t i = 0; i < palette.size(); ++i) {
    GDALColorEntry color{short(palette[i] >> 16), short((palette[i] >> 8) & 0xFF), short(palette[i] & 0xFF), 255};
    GDALSetColorEntry(table, int(i), &color);
  }
  if (key) {
    GDALColorEntry clear{short(s.transparentColor.r), short(s.transparentColor.g), short(s.transparentColor.b), 0};
    GDALSetColorEntry(table, int(palette.size()), &clear);
    ok = ok && GDALSetRasterNoDataValue(band, double(palette.size())) == CE_None;
  }
  ok = ok && GDALSetRasterColorTable(band, table) == CE_None;
  GDALDestroyColorTable(table);
  if (!ok) {
    GDALClose(ds);
    return ReportError(E_FAIL, ole::FromUtf8(std::string("The palette image could not be built: ") + CPLGetLastErrorMsg()).c_str());
  }
  *out = ds;
  return S_OK;
}

// Writes `source` with `driver` into a memory file and copies its bytes to `out`.
HRESULT CopyWithDriver(GDALDatasetH source, const char* driver, const char* extension, char** options, IStream* out) {
  static std::atomic<unsigned> counter{0};
  std::string path = "/vsimem/krg_encode_" + std::to_string(counter++) + "." + extension;
  GDALDriverH handle = GDALGetDriverByName(driver);
  if (!handle) return ReportError(E_FAIL, ole::FromUtf8(std::string("The GDAL driver ") + driver + " is missing.").c_str());
  CPLErrorReset();
  GDALDatasetH written = GDALCreateCopy(handle, path.c_str(), source, FALSE, options, nullptr, nullptr);
  HRESULT hr = S_OK;
  if (!written) {
    hr = ReportError(E_FAIL, ole::FromUtf8(std::string("Encoding failed: ") + CPLGetLastErrorMsg()).c_str());
  } else {
    GDALClose(written);  // the file is complete only once closed
    bool closed = CPLGetLastErrorType() != CE_Failure;
    vsi_l_offset length = 0;
    GByte* bytes = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
    hr = !closed ? ReportError(E_FAIL, ole::FromUtf8(std::string("Encoding failed: ") + CPLGetLastErrorMsg()).c_str())
         : bytes && length ? WriteAll(out, bytes, size_t(length))
                           : ReportError(E_FAIL, L"The encoder wrote no bytes.");
  }
  VSIUnlink(path.c_str());
  return hr;
}

// Whether every pixel of the surface is opaque.
bool IsOpaque(cairo_surface_t* image) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = SurfaceRow(image, y);
    uint32_t all = 0xFF000000;
    for (int x = 0; x < w; ++x) all &= row[x];
    if (all != 0xFF000000) return false;
  }
  return true;
}

// Whether the surface holds at most `limit` distinct pixel values.
bool HasAtMostColors(cairo_surface_t* image, size_t limit) {
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  std::unordered_set<uint32_t> seen;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = SurfaceRow(image, y);
    for (int x = 0; x < w; ++x)
      if (seen.insert(row[x]).second && seen.size() > limit) return false;
  }
  return true;
}

// The concrete format of a mixed-format image: JPEG for an opaque image in mode 0, else
// PNG, with a palette in mode 1 when the colours fit in one (kept exactly), else with its
// alpha.
ExportSettings MixedChoice(cairo_surface_t* image, const ExportSettings& s, bool key) {
  ExportSettings chosen = s;
  if (s.mixedMode == 0 && !key && IsOpaque(image)) {
    chosen.format = ImageFormat::JPEG;
    return chosen;
  }
  chosen.format = ImageFormat::PNG;
  chosen.colorDepth = s.mixedMode == 1 && HasAtMostColors(image, 256) ? 8 : 32;
  chosen.transparency = true;
  return chosen;
}

}  // namespace

HRESULT EncodeImage(cairo_surface_t* image, double dpi, const ExportSettings& s, IStream* out) {
  if (!image || !out) return E_POINTER;
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(image))
    return ReportError(E_FAIL, L"The image surface holds no pixels.");
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
    return ReportError(E_INVALIDARG, L"Only 32-bit image surfaces can be encoded.");
  if (!(dpi > 0.0)) return ReportError(E_INVALIDARG, L"The resolution must be above 0 dpi.");
  QzRegisterGdalDrivers();
  int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  bool key = s.hasTransparentColor && (s.transparency || s.format == ImageFormat::GIF);
  if (s.format == ImageFormat::Mixed) return EncodeImage(image, dpi, MixedChoice(image, s, key), out);
  if (s.format == ImageFormat::PNG && (s.deflateLevel < 0 || s.deflateLevel > 9))
    return ReportError(E_INVALIDARG, L"The PNG deflate level must be 0 to 9.");
  if (s.format == ImageFormat::PNG && s.colorDepth != 8) {
    // A 24-bit PNG is the surface flattened onto white; a keyed colour clears its pixels.
    return WritePng(image, dpi, Straightening{s, key, s.colorDepth != 32 && !key}, out);
  }
  switch (s.format) {
    case ImageFormat::PNG: {
      // Palette PNG: the indexes written by libpng, the transparent colour as the entry
      // after the palette.
      std::vector<uint32_t> palette;
      std::vector<uint8_t> index;
      if (HRESULT hr = ReduceToPalette(image, s, key, &palette, &index); FAILED(hr)) return hr;
      PngLayout layout;
      layout.colorType = PNG_COLOR_TYPE_PALETTE;
      for (uint32_t c : palette) layout.palette.push_back(png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
      if (key) {
        layout.palette.push_back(png_color{s.transparentColor.r, s.transparentColor.g, s.transparentColor.b});
        layout.paletteAlpha.assign(layout.palette.size(), 255);
        layout.paletteAlpha.back() = 0;
      }
      std::vector<png_bytep> rows(static_cast<size_t>(h));
      for (int y = 0; y < h; ++y) rows[size_t(y)] = &index[size_t(y) * w];
      return WritePngRows(w, h, dpi, s, layout, rows, out);
    }
    case ImageFormat::GIF: {
      GDALDatasetH ds = nullptr;
      if (HRESULT hr = PaletteDataset(image, s, key, &ds); FAILED(hr)) return hr;
      HRESULT hr = CopyWithDriver(ds, "GIF", "gif", nullptr, out);
      GDALClose(ds);
      return hr;
    }
    case ImageFormat::JPEG:
      return WriteJpeg(image, dpi, s, out);
    case ImageFormat::BMP:
    case ImageFormat::TIFF: {
      std::vector<uint8_t> rgba = Unpremultiply(image, s, false, true);
      GDALDatasetH ds = MemoryDataset(rgba, w, h, 3);
      if (!ds) return ReportError(E_OUTOFMEMORY, L"The image could not be prepared for encoding.");
      char** options = nullptr;
      HRESULT hr;
      if (s.format == ImageFormat::BMP) {
        hr = CopyWithDriver(ds, "BMP", "bmp", nullptr, out);
      } else {
        SetResolution(ds, dpi);
        options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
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
