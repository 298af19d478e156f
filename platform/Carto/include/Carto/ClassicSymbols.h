// The classic marker, line, picture fill and text symbols. Sizes, widths and offsets are
// points; angles degrees. Property holders like the fill symbols (FillSymbol.h).
#pragma once

#include "Carto/CartoProperties.h"
#include "Carto/Colors.h"
#include "Carto/FillSymbol.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#define CARTO_MARKER_SYMBOL_PROPERTIES(X) \
  X(DOUBLE, Size, double)                 \
  X(OBJ, Color, IColor)                   \
  X(DOUBLE, Angle, double)                \
  X(DOUBLE, XOffset, double)              \
  X(DOUBLE, YOffset, double)

struct IMarkerSymbol : IUnknown {
  CARTO_MARKER_SYMBOL_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMarkerSymbol() = default;
};
OLE_DECLARE_IID(IMarkerSymbol, "{156EA8F3-1820-4E06-8DCC-4D02A7A2F4AD}");

// Style codes: 0 circle, 1 square, 2 cross, 3 x, 4 diamond.
#define CARTO_SIMPLE_MARKER_PROPERTIES(X) \
  X(LONG, Style, LONG)                    \
  X(BOOL, Outline, long)                  \
  X(DOUBLE, OutlineSize, double)          \
  X(OBJ, OutlineColor, IColor)

struct ISimpleMarkerSymbol : IMarkerSymbol {
  CARTO_SIMPLE_MARKER_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ISimpleMarkerSymbol() = default;
};
OLE_DECLARE_IID(ISimpleMarkerSymbol, "{247C051C-9EB9-43CC-ACF9-EC6D318AAC8B}");

// Picture is the loaded picture (IPictureDisp); SourceText where it was loaded from;
// PictureData its bytes (a byte stream).
#define CARTO_PICTURE_PROPERTIES(X) \
  X(OBJ, Picture, IUnknown)         \
  X(BSTR, SourceText, BSTR)         \
  X(OBJ, PictureData, IUnknown)

struct IPictureMarkerSymbol : IMarkerSymbol {
  CARTO_PICTURE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IPictureMarkerSymbol() = default;
};
OLE_DECLARE_IID(IPictureMarkerSymbol, "{E93B3ECD-97BB-42E9-B0B1-4805E698B747}");

#define CARTO_LINE_SYMBOL_PROPERTIES(X) \
  X(OBJ, Color, IColor)                 \
  X(DOUBLE, Width, double)

struct ILineSymbol : IUnknown {
  CARTO_LINE_SYMBOL_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILineSymbol() = default;
};
OLE_DECLARE_IID(ILineSymbol, "{1C537D0F-4010-418A-925A-69E4410CC516}");

// Style codes: 0 solid, 1 dash, 2 dot, 3 dash dot, 4 dash dot dot, 5 null.
struct ISimpleLineSymbol : ILineSymbol {
  CARTO_DECLARE(LONG, Style, LONG)

 protected:
  ~ISimpleLineSymbol() = default;
};
OLE_DECLARE_IID(ISimpleLineSymbol, "{DC57D5D9-9398-455B-9A66-8B38D1AEA377}");

// BackgroundColor and ForegroundColor are the second and third colours (two-colour
// pictures); Size the height of one tile.
#define CARTO_PICTURE_FILL_PROPERTIES(X) \
  X(OBJ, BackgroundColor, IColor)        \
  X(OBJ, ForegroundColor, IColor)        \
  X(DOUBLE, Angle, double)               \
  X(DOUBLE, XScale, double)              \
  X(DOUBLE, YScale, double)              \
  X(DOUBLE, XOffset, double)             \
  X(DOUBLE, YOffset, double)             \
  X(DOUBLE, Size, double)

struct IPictureFillSymbol : IFillSymbol {
  CARTO_PICTURE_PROPERTIES(CARTO_DECLARE)
  CARTO_PICTURE_FILL_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IPictureFillSymbol() = default;
};
OLE_DECLARE_IID(IPictureFillSymbol, "{255346E8-4969-49DE-8513-D74F21BAD1B7}");

// Font is an IFontDisp (its size is the symbol's Size); alignments: vertical 0 top,
// 1 middle, 2 baseline, 3 bottom; horizontal 0 left, 1 center, 2 right, 3 justify.
#define CARTO_TEXT_SYMBOL_PROPERTIES(X) \
  X(OBJ, Font, IUnknown)                \
  X(DOUBLE, Size, double)               \
  X(OBJ, Color, IColor)                 \
  X(LONG, VerticalAlignment, LONG)      \
  X(LONG, HorizontalAlignment, LONG)    \
  X(DOUBLE, Angle, double)              \
  X(BOOL, RightToLeft, long)

struct ITextSymbol : IUnknown {
  CARTO_TEXT_SYMBOL_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ITextSymbol() = default;
};
OLE_DECLARE_IID(ITextSymbol, "{368E9C8A-FC73-42DD-997F-0DA6A2C07AF3}");

// The text symbol's offsets from its anchor, in points.
#define CARTO_TEXT_OFFSETS_PROPERTIES(X) \
  X(DOUBLE, XOffset, double)             \
  X(DOUBLE, YOffset, double)

struct ITextSymbolOffsets : IUnknown {
  CARTO_TEXT_OFFSETS_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ITextSymbolOffsets() = default;
};
OLE_DECLARE_IID(ITextSymbolOffsets, "{8A8E6A9F-2555-44D2-BD16-B0429DBFF3C5}");

// Kerning; Background one of the text backgrounds (TextBackgrounds.h); FillSymbol the fill
// the glyphs are drawn with.
#define CARTO_FORMATTED_TEXT_PROPERTIES(X) \
  X(BOOL, Kerning, long)                   \
  X(OBJ, Background, IUnknown)             \
  X(OBJ, FillSymbol, IFillSymbol)

struct IFormattedTextSymbol : IUnknown {
  CARTO_FORMATTED_TEXT_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IFormattedTextSymbol() = default;
};
OLE_DECLARE_IID(IFormattedTextSymbol, "{A8B5A836-2664-4FD0-BF8A-D308B37320C4}");

// The mask (halo) drawn around the glyphs: style 0 none, 1 halo; size in points; its fill.
#define CARTO_MASK_PROPERTIES(X)  \
  X(LONG, MaskStyle, LONG)        \
  X(DOUBLE, MaskSize, double)     \
  X(OBJ, MaskSymbol, IFillSymbol)

struct IMask : IUnknown {
  CARTO_MASK_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMask() = default;
};
OLE_DECLARE_IID(IMask, "{BF4EB658-2683-40E4-9D4A-D5206A902DEC}");

// Where a picture marker's or picture fill's picture comes from: its source text (a URL),
// its size in points (width and height) and the picture's bytes (VT_ARRAY | VT_UI1,
// taken over by put_PictureBytes).
struct IPictureSourceText : IUnknown {
  virtual HRESULT put_SourceText(BSTR text) = 0;
  virtual HRESULT get_SourceText(BSTR* text) = 0;
  virtual HRESULT put_SourceSize(double* width, double* height) = 0;
  virtual HRESULT get_SourceSize(double* width, double* height) = 0;
  virtual HRESULT put_PictureBytes(SAFEARRAY* bytes) = 0;
  virtual HRESULT get_PictureBytes(SAFEARRAY** bytes) = 0;

 protected:
  ~IPictureSourceText() = default;
};
OLE_DECLARE_IID(IPictureSourceText, "{B16AB20E-546F-4F2D-B61A-595D4C12BA89}");

// Picture kinds of a picture file.
enum : LONG { cartoPictureEMF = 0, cartoPictureBMP = 1 };

// Loads a picture marker's or picture fill's picture (IPictureDisp) from a file of the
// kind given: E_FAIL (with error info) when the file cannot be read or is not a picture
// of that kind; the picture held before stays.
struct IPictureFromFile : IUnknown {
  virtual HRESULT LoadPictureFromFile(LONG type, BSTR file) = 0;

 protected:
  ~IPictureFromFile() = default;
};
OLE_DECLARE_IID(IPictureFromFile, "{01349625-ADEE-419A-9EB0-586A7821FED7}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_SimpleMarkerSymbol = OLE_GUID("{C266A239-D1FD-4382-B63E-51CB9F15E7F9}");
inline constexpr CLSID CLSID_PictureMarkerSymbol = OLE_GUID("{F34DC9E6-A1F8-4FCC-AEC6-593E003F78E9}");
inline constexpr CLSID CLSID_SimpleLineSymbol = OLE_GUID("{772714A5-FDCA-4C25-879A-5EFE18CA5EB3}");
inline constexpr CLSID CLSID_PictureFillSymbol = OLE_GUID("{1874B5B0-BC02-425A-BC01-E49AF8D8D7E4}");
inline constexpr CLSID CLSID_TextSymbol = OLE_GUID("{38EC2E64-E942-4CCA-BEB6-C3C74680D9AB}");
}  // namespace carto
