// The image formats by the map engine's format code: one row per format keyword (plus the
// codes that no keyword names), read by everyone who turns a keyword, a code, a file
// extension or a MIME type into another.
#pragma once

#include <span>
#include <string_view>

#include "Krgapi/KRGExport.h"

namespace KRG {

// Export class of a format that has no encoder here (no class is registered).
inline constexpr CLSID CLSID_ExportKRGF = OLE_GUID("{F2D1C0B8-73A4-4E55-8C1B-0E9D4C6A2B10}");

// The code of a request without an image type.
inline constexpr int kNoImageTypeCode = -1;

struct ImageFormatInfo {
  int code;
  int imageCode;                  // the code its images are recorded and drawn under
  const wchar_t* keyword;         // what a client asks for (any case); null: no keyword names the code
  const wchar_t* recordKeyword;   // written to image descriptions; the engine's file extension
  const wchar_t* extension;       // of the service's output image names for this code
  const wchar_t* mimeType;        // null: decided from the image bytes
  const CLSID* exportClass;       // null: none
  ImageFormat format;             // the encoder; Unknown: none here
  int colorDepth;                 // bits per pixel the engine encodes with
  bool compressed;                // SVG: gzip the document
  bool vector;                    // a client's transparency request clears the background
};

// Every row: the keywords in the order a client list shows them, then the codes without one.
std::span<const ImageFormatInfo> ImageFormatTable();
// The first row of `code`, or null for a code outside -1 to 15.
const ImageFormatInfo* ImageFormatByCode(int code);
// The row of a keyword (any case), or null.
const ImageFormatInfo* ImageFormatByKeyword(std::wstring_view keyword);

// What a caller sets for one export beside its format.
struct ExportOptions {
  bool transparency = false;  // PNG: keep an alpha channel / apply the transparent colour
  bool hasTransparentColor = false;
  RGBA transparentColor;      // PNG and GIF: pixels of this colour become transparent
  int quality = 75;           // JPEG, 1..100
  int mixedMode = 0;          // the mixed format: see IKRGExportMixed
};

// The encoder settings of a format with a caller's options.
ExportSettings SettingsOf(const ImageFormatInfo& format, const ExportOptions& options);

}  // namespace KRG
