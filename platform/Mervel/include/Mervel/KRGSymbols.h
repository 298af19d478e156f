// Graphics symbols of the graphics library made from CIM symbols: a marker symbol draws
// its marker layers (pictures, vector and font markers) on a graphics canvas.
#pragma once

#include <ole/comptr.h>
#include <ole/guid.h>

#include <Krgapi/KRGCanvas.h>
#include <Modelra/CIM.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IKRGSymbol : IUnknown {
 protected:
  ~IKRGSymbol() = default;
};
OLE_DECLARE_IID(IKRGSymbol, "{6B1E3A52-8D47-4F0C-9E21-5C7A0B94D3E8}");

struct IKRGBasicMarkerSymbol : IKRGSymbol {
  // Width and height in points of the box that holds the drawn markers.
  virtual HRESULT get_Extent(double* width, double* height) = 0;
  // Draws the markers about (x, y), in the canvas's pixels.
  virtual HRESULT Draw(KRG::Canvas* canvas, double x, double y) = 0;

 protected:
  ~IKRGBasicMarkerSymbol() = default;
};
OLE_DECLARE_IID(IKRGBasicMarkerSymbol, "{A4F09C3D-27B8-4E6A-8C15-D93E70B2F6A1}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Kesh {

// The graphics symbol of a CIM symbol. Point symbols give an IKRGBasicMarkerSymbol; their
// pictures are decoded here, so a picture that is no image fails the conversion (the
// painter's error, with error info). E_POINTER without `symbol` or `out`; E_NOTIMPL for
// line, polygon and text symbols and for resource maps, marker placements and leaders,
// which no caller hands yet. `forDisplay` is kept for callers.
HRESULT ConvertToKRGSymbol(ICIMSymbol* symbol, IKRGSymbol** out, IUnknown* resources = nullptr,
                           IUnknown* placements = nullptr, bool forDisplay = true, IUnknown* leaders = nullptr);

}  // namespace Kesh
