// Graphics symbols of CIM line, polygon and text symbols, drawn by the one CIM symbol
// painter: a paint symbol strokes or fills a path of pixel points; a text painter draws
// its text at a point, its glyphs filled by the text symbol's polygon symbol.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <ole/guid.h>

#include "Mervel/KRGSymbols.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IKRGPaintSymbol : IKRGSymbol {
  // Draws the path through `count` points (x, y pairs in the canvas's pixels): a line
  // symbol strokes it, a polygon symbol fills and outlines it closed. `part` -1 draws the
  // whole path; another value is refused.
  virtual HRESULT Draw(KRG::Canvas* canvas, const double* xy, LONG count, LONG part) = 0;

 protected:
  ~IKRGPaintSymbol() = default;
};
OLE_DECLARE_IID(IKRGPaintSymbol, "{C3A81F5E-6D42-4B97-A0E3-71B9D24C58F6}");

struct IKRGTextPainter : IUnknown {
  // The text to draw (UTF-16, `length` characters or -1 for all up to its end).
  virtual HRESULT put_Text(const wchar_t* text, LONG length) = 0;
  // Draws the text anchored at (x, y) in the canvas's pixels, as the symbol aligns it.
  virtual HRESULT Draw(KRG::Canvas* canvas, double x, double y) = 0;

 protected:
  ~IKRGTextPainter() = default;
};
OLE_DECLARE_IID(IKRGTextPainter, "{5E27B0C9-18D4-4F6A-B3E5-A09C6D71F2B4}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Kesh {

// The marker symbol of a CIM point symbol (as ConvertToKRGSymbol makes it).
HRESULT ToKRGSymbol(ICIMPointSymbol* symbol, IKRGBasicMarkerSymbol** out);
// The paint symbol of a CIM line or polygon symbol. Symbol caches and marker-placement
// lists are not kept here: a non-null one is refused (E_NOTIMPL). `forDisplay` is kept for
// callers. A symbol the painter cannot read fails with the painter's error.
HRESULT ToKRGSymbol(ICIMLineSymbol* symbol, IUnknown* cache, IUnknown* placements, bool forDisplay,
                    IKRGPaintSymbol** out);
HRESULT ToKRGSymbol(ICIMPolygonSymbol* symbol, IUnknown* cache, IUnknown* placements, bool forDisplay,
                    IKRGPaintSymbol** out);
// A CIM text symbol as a graphics symbol and its text painter: family (the engine's
// default sans-serif when empty), style name, height in points, horizontal (0 left,
// 1 centre, 2 right) and vertical (0 top, 1 middle, 2 baseline, 3 bottom) alignment,
// offsets in points, kerning and the glyph fill. Other symbols convert as
// ConvertToKRGSymbol does and give no painter. Leaders are refused (E_NOTIMPL).
HRESULT ConvertToKRGSymbol(ICIMSymbol* symbol, IKRGSymbol** out, IKRGTextPainter** painter,
                           IUnknown* leaders = nullptr);

}  // namespace Kesh
