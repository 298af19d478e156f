// The classic graphic elements a client draws on a map: a marker, line, polygon or text
// element holding a geometry (a Formix IGeometry, held as IUnknown) and a classic symbol
// (a marker, line, fill or text symbol, ClassicSymbols.h and FillSymbol.h); a text
// element also holds its text. A map description hands its elements out through
// IMapDescription2. Property holders like the other carto objects.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// What every graphic element answers.
struct IGraphicElement : IUnknown {
  CARTO_DECLARE(OBJ, Geometry, IUnknown)

 protected:
  ~IGraphicElement() = default;
};
OLE_DECLARE_IID(IGraphicElement, "{6C1F0B3E-2D7A-4E59-9B84-1A3E5F7C9D20}");

struct IMarkerElement : IUnknown {
  CARTO_DECLARE(OBJ, Symbol, IUnknown)

 protected:
  ~IMarkerElement() = default;
};
OLE_DECLARE_IID(IMarkerElement, "{8A2D4C6E-1B3F-4A57-8C9D-2E4F6A8B0C13}");

struct ILineElement : IUnknown {
  CARTO_DECLARE(OBJ, Symbol, IUnknown)

 protected:
  ~ILineElement() = default;
};
OLE_DECLARE_IID(ILineElement, "{3E5A7C9B-4D2F-4B61-A3C5-7E9B1D3F5A24}");

struct IFillShapeElement : IUnknown {
  CARTO_DECLARE(OBJ, Symbol, IUnknown)

 protected:
  ~IFillShapeElement() = default;
};
OLE_DECLARE_IID(IFillShapeElement, "{5B7D9F1A-6E3C-4C82-B4D6-8F0A2C4E6B35}");

#define CARTO_TEXT_ELEMENT_PROPERTIES(X) \
  X(BSTR, Text, BSTR)                    \
  X(OBJ, Symbol, IUnknown)

struct ITextElement : IUnknown {
  CARTO_TEXT_ELEMENT_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ITextElement() = default;
};
OLE_DECLARE_IID(ITextElement, "{7C9E1B3D-8F5A-4D93-C5E7-9A1B3D5F7C46}");

CARTO_DECLARE_LIST(IGraphicElements, IGraphicElement)
OLE_DECLARE_IID(IGraphicElements, "{9D1F3A5C-0B7E-4EA4-D6F8-AB2C4E6A8D57}");

// The map description's custom graphics, drawn above the layers.
struct IMapDescription2 : IUnknown {
  CARTO_DECLARE(OBJ, CustomGraphics, IGraphicElements)

 protected:
  ~IMapDescription2() = default;
};
OLE_DECLARE_IID(IMapDescription2, "{2F4B6D8E-3C1A-4FB5-E7A9-BC3D5F7B9E68}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_MarkerElement = OLE_GUID("{4A6C8E0B-5D2F-4C17-9E3A-6B8D0F2A4C71}");
inline constexpr CLSID CLSID_LineElement = OLE_GUID("{6B8E0A2C-7F4D-4E29-A05B-8C0E2A4B6D82}");
inline constexpr CLSID CLSID_PolygonElement = OLE_GUID("{8C0A2B4D-9A6F-4F3B-B16C-9D2F4B6C8E93}");
inline constexpr CLSID CLSID_TextElement = OLE_GUID("{0D2B4C6E-1B8A-4A4D-C27D-AE4A6C8D0FA4}");
inline constexpr CLSID CLSID_GraphicElements = OLE_GUID("{2E4C6D8F-3C0B-4B5F-D38E-BF6B8D0E2AB5}");
}  // namespace carto
