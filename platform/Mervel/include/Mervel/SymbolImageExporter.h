// The symbol image exporter (class mervel::CLSID_SymbolImageExporter): one CIM symbol
// drawn by the preview painter into a PNG of the pixel size set, handed out in a new
// memory stream.
#pragma once

#include <Formix/Geometry.h>
#include <Modelra/CIM.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ISymbolImageExporter : IUnknown {
  // 1 to 4096 pixels; E_INVALIDARG (with error info) outside, the size unchanged. 24 x 24
  // until set.
  virtual HRESULT put_Width(LONG pixels) = 0;
  virtual HRESULT get_Width(LONG* pixels) = 0;
  virtual HRESULT put_Height(LONG pixels) = 0;
  virtual HRESULT get_Height(LONG* pixels) = 0;
  // A transparent 32-bit PNG of the symbol at 96 dpi (points about the centre, lines
  // across the middle, polygons filling the image) in a new memory blob stream, its
  // position after the last byte. E_POINTER without a reference or output; E_INVALIDARG
  // for a reference without a symbol or with a text symbol; a symbol the painter cannot
  // draw gives the painter's failure and message.
  virtual HRESULT ExportSymbol(ICIMSymbolReference* reference, IStream** png) = 0;
  // A polygon in pixels that polygon symbols fill in place of the whole image, its box centred
  // in the image (a copy is kept; null drops it). Point and line symbols are drawn as without
  // it. E_INVALIDARG for a geometry without points or with a coordinate that is not finite.
  virtual HRESULT putref_PatchGeometry(IGeometry* patch) = 0;

 protected:
  ~ISymbolImageExporter() = default;
};
OLE_DECLARE_IID(ISymbolImageExporter, "{D59A82CB-D864-4ED5-9A12-AC53DA83552F}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
