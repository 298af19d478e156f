/*
 * Looks up output image formats by numeric code or by keyword in one fixed table, and turns a
 * chosen row into the settings a canvas is created with. Both lookups scan from the top and return
 * a pointer into the static table, or null, so row order decides between rows that share a key and
 * callers have nothing to free. A caller picks a row first, then passes it with the request's
 * options to SettingsOf.
 */
#include "Krgapi/ImageFormats.h"

#include <cwctype>

namespace KRG {
namespace {

using F = ImageFormat;
constexpr bool kVector = true, kRaster = false;

// clang-format off
const ImageFormatInfo kTable[] = {
  // code image keyword    record   extension mime                       class                    format     depth gzip   kind
    {4,   4,   L"png",    L"png",  L"png",   L"image/png",              &CLSID_ExportPNG,        F::PNG,     8,  false, kRaster},
    {4,   4,   L"png8",   L"png",  L"png",   L"image/png",              &CLSID_ExportPNG,        F::PNG,     8,  false, kRaster},
    {5,   5,   L"png24",  L"png",  L"png",   L"image/png",              &CLSID_ExportPNG,        F::PNG,     24, false, kRaster},
    {13,  13,  L"png32",  L"png",  L"png",   L"image/png",              &CLSID_ExportPNG,        F::PNG,     32, false, kRaster},
    {1,   1,   L"jpg",    L"jpg",  L"jpg",   L"image/jpeg",             &CLSID_ExportJPEG,       F::JPEG,    24, false, kRaster},
    {0,   0,   L"bmp",    L"bmp",  L"bmp",   L"image/bmp",              &CLSID_ExportBMP,        F::BMP,     24, false, kRaster},
    {3,   3,   L"tif",    L"tif",  L"tif",   L"image/tiff",             &CLSID_ExportTIFF,       F::TIFF,    24, false, kRaster},
    {10,  10,  L"gif",    L"gif",  L"gif",   L"image/gif",              &CLSID_ExportGIF,        F::GIF,     8,  false, kRaster},
    {8,   8,   L"pdf",    L"pdf",  L"pdf",   L"application/pdf",        &CLSID_ExportPDF,        F::PDF,     32, false, kVector},
    {11,  11,  L"svg",    L"svg",  L"svg",   L"image/svg+xml",          &CLSID_ExportSVG,        F::SVG,     32, false, kVector},
    {12,  12,  L"svgz",   L"svgz", L"svgz",  L"image/svg+xml",          &CLSID_ExportSVG,        F::SVG,     32, true,  kVector},
    {6,   6,   L"emf",    L"emf",  L"emf",   L"application/emf",        &CLSID_ExportEMF,        F::EMF,     24, false, kVector},
    {7,   7,   L"ps",     L"eps",  L"eps",   L"application/postscript", &CLSID_ExportPostScript, F::PostScript, 24, false, kRaster},
    // A drawing file in its PostScript form: encapsulated PostScript under its own name.
    {9,   9,   L"ai",     L"krgf", L"ai",    L"application/postscript", &CLSID_ExportKRGF,       F::PostScript, 24, false, kRaster},
    {14,  14,  L"jpgpng", L"mix",  L"png",   nullptr,                   &CLSID_ExportMixed,      F::Mixed,   24, false, kRaster},
    {2,   2,   nullptr,   L"bmp",  L"bmp",   L"image/bmp",              &CLSID_ExportBMP,        F::BMP,     24, false, kRaster},
    {15,  15,  nullptr,   L"png",  L"png",   nullptr,                   &CLSID_ExportMixed,      F::Mixed,   24, false, kRaster},
    // No image type: drawn as png24, but its output files are named as a BMP's.
    {-1,  5,   nullptr,   L"png",  L"bmp",   L"image/png",              &CLSID_ExportPNG,        F::PNG,     24, false, kRaster},
};
// clang-format on

bool SameNoCase(std::wstring_view a, std::wstring_view b) {
  // Unequal lengths fail first, so "png2" does not match "png24" and one index is valid for both
  // views in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

}  // namespace

std::span<const ImageFormatInfo> ImageFormatTable() { return kTable; }

// Code 4 stands in two rows, png and png8, and the upper one is returned; a new row that reuses a
// code must go below the row that should win. Code -1 is a real key here, so "not found" is told
// only by the null result.
const ImageFormatInfo* ImageFormatByCode(int code) {
  for (const ImageFormatInfo& row : kTable)
    if (row.code == code) return &row;
  return nullptr;
}

// Rows with a null keyword can be reached only by code. They must be skipped before the
// comparison, because a string view cannot be built from a null pointer. "PNG8" finds the png8 row
// here, although its code 4 leads to the png row.
const ImageFormatInfo* ImageFormatByKeyword(std::wstring_view keyword) {
  for (const ImageFormatInfo& row : kTable)
    if (row.keyword && SameNoCase(keyword, row.keyword)) return &row;
  return nullptr;
}

// The row fixes format, depth and compression, and the options supply the rest: svgz gives SVG
// with compressed set, which Canvas::Encode turns into gzip output. deflateLevel and
// adaptiveFilters are not assigned, so they keep the values ExportSettings starts with.
ExportSettings SettingsOf(const ImageFormatInfo& format, const ExportOptions& options) {
  ExportSettings settings;
  settings.format = format.format;
  settings.colorDepth = format.colorDepth;
  settings.compressed = format.compressed;
  settings.transparency = options.transparency;
  settings.hasTransparentColor = options.hasTransparentColor;
  settings.transparentColor = options.transparentColor;
  settings.quality = options.quality;
  settings.mixedMode = options.mixedMode;
  return settings;
}

}  // namespace KRG
