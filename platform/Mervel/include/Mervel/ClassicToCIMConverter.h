// The classic-to-CIM converter: classic renderers, symbols and graphic elements (Carto)
// as CIM objects (Modelra), the inverse of the module's CIM-to-classic conversions
// wherever those map one to one.
//
// Codes: 5 converts a renderer (simple, unique value, class breaks) to its CIM renderer,
// or a symbol to a CIM symbol reference; 3 converts a symbol to a CIM symbol reference,
// or a graphic element (marker, line, polygon, text) to a CIM graphic.
//
// Symbols: simple markers (circle, square, cross, x, diamond) become vector markers,
// picture markers picture markers (their source text, or their picture bytes as a data
// URL), simple lines solid strokes with the dashes of their style, simple fills a solid
// fill or hatch fills under a stroke of their outline, picture fills picture fills, text
// symbols text symbols (font, size, colour, alignments, offsets, halo).
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IClassicToCIMConverter : IUnknown {
  // S_OK and the CIM object (one reference for the caller); S_FALSE and null for a null
  // object; E_INVALIDARG (with error info) for a code other than 3 and 5, an object the
  // code does not take, or a classic object that cannot be expressed (a picture without
  // source or bytes, a geometry that is no JSON geometry).
  virtual HRESULT Convert(IUnknown* classic, LONG code, IUnknown** cim) = 0;

 protected:
  ~IClassicToCIMConverter() = default;
};
OLE_DECLARE_IID(IClassicToCIMConverter, "{5E8A2C41-7B3D-4F96-A1C8-3D6F9B2E4A75}");

namespace Kesh {
inline constexpr CLSID CLSID_ClassicToCIMConverter = OLE_GUID("{A3C5E7F9-1B2D-4E68-9A0C-2E4F6B8D0C19}");
enum : LONG { kClassicToCIMLayerSymbol = 3, kClassicToCIMRenderer = 5 };
}  // namespace Kesh

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
