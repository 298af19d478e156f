// Decoding of pictures through GDAL into Cairo surfaces.
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Krgapi/KRGCanvas.h"
#include "Krgapi/KRGError.h"
#include <Qzbase/GdalDrivers.h>

namespace KRG {
namespace {

// Shared by the whole process and atomic, so a limit set on one thread can be read by a decode
// running on another.
std::atomic<int> maxSide{Image::kDefaultMaxSide};

}  // namespace

// A limit of 0 or less becomes 1, and one above kLargestSide is cut to it.
void Image::SetMaxSide(int pixels) { maxSide = std::clamp(pixels, 1, kLargestSide); }

int Image::MaxSide() { return maxSide; }

// `out` is emptied first, so after a failure it holds null and not an earlier picture.
HRESULT Image::Decode(const std::string& bytes, std::unique_ptr<Image>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (bytes.empty()) return ReportError(E_INVALIDARG, L"The picture is empty.");
  QzRegisterGdalDrivers();
  // /vsimem is one namespace for the process; the number keeps simultaneous decodes from sharing a
  // name.
  static std::atomic<unsigned> counter{0};
  std::string path = "/vsimem/krg_picture_" + std::to_string(counter++);
  // FALSE leaves the buffer with the caller: GDAL reads `bytes` in place, so it must stay
  // unchanged until the dataset is closed.
  VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())), bytes.size(), FALSE);
  if (!file) return ReportError(E_OUTOFMEMORY, L"The picture could not be opened.");
  VSIFCloseL(file);
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  HRESULT hr = S_OK;
  cairo_surface_t* surface = nullptr;
  int w = ds ? GDALGetRasterXSize(ds) : 0, h = ds ? GDALGetRasterYSize(ds) : 0;
  const int limit = MaxSide();
  if (!ds) {
    hr = ReportError(E_FAIL, L"The picture could not be decoded.");
  } else if (w < 1 || h < 1 || w > limit || h > limit) {
    // Checked before anything is allocated: the header alone gives the size.
    hr = ReportError(E_INVALIDARG, (L"The picture of " + std::to_wstring(w) + L" x " + std::to_wstring(h) +
                                    L" pixels is larger than the " + std::to_wstring(limit) + L" pixels a side allowed.")
                                       .c_str());
    GDALClose(ds);
  } else {
    int bands = GDALGetRasterCount(ds);
    // Starting at 255 makes pixels opaque when no band supplies alpha.
    std::vector<uint8_t> px(size_t(w) * h * 4, 255);
    GDALColorTableH table = bands ? GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)) : nullptr;
    bool ok = bands > 0;
    if (ok && table) {
      std::vector<uint8_t> index(size_t(w) * h);
      ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, w, h, index.data(), w, h, GDT_Byte, 0, 0) == CE_None;
      for (size_t i = 0; ok && i < index.size(); ++i) {
        const GDALColorEntry* e = GDALGetColorEntry(table, index[i]);
        // An index without a table entry keeps the initial opaque white.
        if (e) px[i * 4] = uint8_t(e->c1), px[i * 4 + 1] = uint8_t(e->c2), px[i * 4 + 2] = uint8_t(e->c3), px[i * 4 + 3] = uint8_t(e->c4);
      }
    } else if (ok) {
      // Grey (1 or 2 bands) repeats band 1 into red, green and blue.
      int map1[4] = {1, 1, 1, 2}, map3[4] = {1, 2, 3, 4};
      // With 2 bands the map gives grey, grey, grey, alpha; with 1 band, channel 3 asks for band 2
      // and is skipped, as is band 4 of a 3-band picture.
      int* map = bands < 3 ? map1 : map3;
      for (int c = 0; ok && c < 4; ++c) {
        if (map[c] > bands) continue;
        // Starting at byte `c` and stepping 4 bytes a pixel interleaves the bands as RGBA.
        ok = GDALRasterIO(GDALGetRasterBand(ds, map[c]), GF_Read, 0, 0, w, h, px.data() + c, w, h, GDT_Byte, 4, w * 4) == CE_None;
      }
    }
    GDALClose(ds);
    if (!ok) {
      hr = ReportError(E_FAIL, L"The picture's pixels could not be read.");
    } else {
      surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      uint8_t* data = cairo_image_surface_get_data(surface);
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !data) {
        cairo_surface_destroy(surface);
        // This return bypasses the common clean-up below, so it removes the memory file itself.
        VSIUnlink(path.c_str());
        return ReportError(E_OUTOFMEMORY, L"The picture's surface could not be created.");
      }
      int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = &px[(size_t(y) * w + x) * 4];
          uint32_t a = p[3];
          // Cairo wants colours premultiplied by alpha: red 200 at alpha 128 is stored as 200 *
          // 128 / 255 = 100.
          row[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
        }
      }
      // Cairo must be told that the pixels were written behind its back.
      cairo_surface_mark_dirty(surface);
    }
  }
  VSIUnlink(path.c_str());
  if (FAILED(hr)) return hr;
  // The Image takes over the surface, and its destructor releases it.
  out->reset(new Image(surface));
  return S_OK;
}

Image::~Image() { cairo_surface_destroy(surface_); }

}  // namespace KRG
