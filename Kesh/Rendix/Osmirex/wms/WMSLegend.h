// Legend images of the WMS extension: the service legend of a layer (drawn from the map
// service's legend patches, or only measured for the capabilities) and the legend of an
// SLD user style (a row per rule). Both paint on a WMSImage and write the encoded image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ole/comptr.h>
#include <ole/stream.h>

#include <Formix/SpatialReference.h>
#include <Modelra/CIM.h>

#include "wms/SLDocument.h"
#include "wms/WMSImage.h"

namespace ovra {

// Where DrawLegendSymbol draws, in canvas pixels: points (x, y pairs) for a point or line
// symbol and the anchor of a text; with `envelope`, the first two points are opposite
// corners of an area.
struct WMSLegendShape {
  std::vector<double> xy;
  bool envelope = false;
};

// The text symbol of every heading, title and label: 8 points of the engine's default
// sans-serif, black, left-aligned and vertically centred on its point. Null when the
// symbol library cannot make it.
ComPtr<ICIMTextSymbol> CreateLegendTextSymbol();

// Draws `symbol` on the image's canvas at `shape`: a point symbol at each point, a line
// symbol along the points, a polygon symbol over the envelope (or the closed points), a
// text symbol with `text` at the first point. A symbol that does not convert draws nothing.
void DrawLegendSymbol(WMSImage& image, ICIMSymbol* symbol, const WMSLegendShape& shape, const std::wstring& text);

// The rows of a style legend: the selected rules (all when `ruleName` is empty or names
// none), plus one for a title.
LONG CountStyleLegendRows(const SLDStyle& style, const std::wstring& ruleName);
// The default size: 16 pixels a row, 6 a character of the longest label or title plus 40.
void GetStyleLegendSize(const SLDStyle& style, const std::wstring& ruleName, LONG* width, LONG* height);
// Draws the style legend (title, then the selected rules from the last to the first) and
// copies the encoded image into `out`; false when nothing could be written.
bool DrawStyleLegend(const SLDStyle& style, IStream* out, const std::wstring& format, bool transparent,
                     uint32_t background, const std::wstring& ruleName, LONG width, LONG height);
// One row of a service legend: a group's heading, or a class's label with its patch bytes
// and patch size in pixels.
struct WMSServiceLegendRow {
  bool heading = false;
  std::wstring text;
  std::string patch;
  LONG width = 0, height = 0;
};
// The rows of the map service's legend information; groups without classes give none.
std::vector<WMSServiceLegendRow> ReadServiceLegendRows(IUnknown* legendInfos);
// The size the rows need, at least the given one and at most the maximum; the widest patch.
void MeasureServiceLegend(const std::vector<WMSServiceLegendRow>& rows, LONG maxWidth, LONG maxHeight, LONG* width,
                          LONG* height, LONG* widestPatch);
// Draws the rows (patches centred in a column `widestPatch` wide, text 2 pixels right of it)
// and writes the encoded image into `stream`.
HRESULT DrawServiceLegendRows(const std::vector<WMSServiceLegendRow>& rows, LONG widestPatch,
                              const std::wstring& format, bool transparent, uint32_t background, LONG width,
                              LONG height, IStream* stream);
// Finishes the image and writes its encoded bytes to `path`.
HRESULT SaveLegendImageToFile(WMSImage& image, const std::wstring& path);

}  // namespace ovra
