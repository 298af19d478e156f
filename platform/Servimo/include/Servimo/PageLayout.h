// The page a scale bar is drawn on: a page map (spatial reference, visible extent and the
// display transformation that places it on a device), a page layout (its page with size
// and background, its graphics container and its display), the frame elements placed on
// the page (a map frame, a map-surround frame holding a scale bar) and their backgrounds.
// Pages are measured in inches from the bottom left; devices in pixels from the top left.
#pragma once

#include <Carto/Colors.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

namespace KRG {
class Canvas;
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Where a map or a page lands on a device: the device frame in pixels, its resolution,
// the visible bounds (map units, or page inches) and the rotation in degrees.
struct IPageDisplayTransformation : IUnknown {
  virtual HRESULT put_DeviceFrame(LONG left, LONG top, LONG right, LONG bottom) = 0;
  virtual HRESULT QueryDeviceFrame(LONG* left, LONG* top, LONG* right, LONG* bottom) = 0;
  virtual HRESULT put_Resolution(double dpi) = 0;
  virtual HRESULT get_Resolution(double* dpi) = 0;
  virtual HRESULT PutVisibleBounds(double xmin, double ymin, double xmax, double ymax) = 0;
  virtual HRESULT QueryVisibleBounds(double* xmin, double* ymin, double* xmax, double* ymax) = 0;
  virtual HRESULT put_Rotation(double degrees) = 0;
  virtual HRESULT get_Rotation(double* degrees) = 0;
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;

 protected:
  ~IPageDisplayTransformation() = default;
};
OLE_DECLARE_IID(IPageDisplayTransformation, "{20F63E71-11D9-47B2-944B-F47F057E27B5}");

struct IPageMap;

// A map surround that draws a scale bar of its map: alternating divisions of a round
// length in the map's units, with the length and the unit's name.
struct IScaleBar : IUnknown {
  virtual HRESULT get_Map(IPageMap** map) = 0;
  // Attaches to `map` (null detaches).
  virtual HRESULT putref_Map(IPageMap* map) = 0;
  // The bounds (page inches) the bar takes inside `frame` on a page shown by `display`.
  virtual HRESULT QueryBounds(IPageDisplayTransformation* display, IEnvelope* frame, IEnvelope* bounds) = 0;
  // Draws into the pixel rectangle of `canvas`. E_FAIL with error info when the map has no
  // scale (no visible extent or device frame).
  virtual HRESULT Draw(KRG::Canvas* canvas, double left, double top, double right, double bottom) = 0;
  // The length the last drawing showed, in map units, and the number of its divisions.
  virtual HRESULT QueryLastLength(double* mapUnits, LONG* divisions) = 0;

 protected:
  ~IScaleBar() = default;
};
OLE_DECLARE_IID(IScaleBar, "{06454A0A-96E4-40CF-B92B-6B160553F728}");

// The map a page shows: spatial reference, visible extent (kept in its display
// transformation), its scale, and the surrounds (scale bars) attached to it.
struct IPageMap : IUnknown {
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  virtual HRESULT put_VisibleExtent(IEnvelope* extent) = 0;
  virtual HRESULT get_VisibleExtent(IEnvelope** extent) = 0;
  virtual HRESULT get_DisplayTransformation(IPageDisplayTransformation** transformation) = 0;
  // Takes over the transformation's rotation and spatial reference.
  virtual HRESULT UpdateView() = 0;
  // 1:scale of the visible extent over the device frame at the resolution; 0 without them.
  virtual HRESULT get_MapScale(double* scale) = 0;
  // Shows the visible extent's centre at 1:scale over the device frame at the resolution;
  // E_INVALIDARG for a scale not above 0, S_FALSE (nothing changed) without a frame or
  // resolution.
  virtual HRESULT put_MapScale(double scale) = 0;
  // Meters in one map unit (a degree on the equator of a geographic system's spheroid).
  virtual HRESULT get_MetersPerUnit(double* meters) = 0;
  // A new surround of class `clsid`, attached to this map.
  virtual HRESULT CreateMapSurround(REFCLSID clsid, IUnknown** surround) = 0;
  virtual HRESULT AddMapSurround(IUnknown* surround) = 0;
  virtual HRESULT DeleteMapSurround(IUnknown* surround) = 0;
  virtual HRESULT get_MapSurroundCount(LONG* count) = 0;

 protected:
  ~IPageMap() = default;
};
OLE_DECLARE_IID(IPageMap, "{E6BDAA75-4D35-11D0-98BE-00805F7CED21}");

// A fill behind a page or an element; no outline.
struct IPageBackground : IUnknown {
  virtual HRESULT putref_Color(IColor* color) = 0;
  virtual HRESULT get_Color(IColor** color) = 0;
  virtual HRESULT Draw(KRG::Canvas* canvas, double left, double top, double right, double bottom) = 0;

 protected:
  ~IPageBackground() = default;
};
OLE_DECLARE_IID(IPageBackground, "{5306C433-4CD6-418A-BE63-7A7BF6A4AECC}");

// An element placed on a page; its geometry is an envelope in page inches.
struct IPageElement : IUnknown {
  virtual HRESULT put_Geometry(IEnvelope* geometry) = 0;
  virtual HRESULT get_Geometry(IEnvelope** geometry) = 0;
  virtual HRESULT Draw(KRG::Canvas* canvas, double left, double top, double right, double bottom) = 0;

 protected:
  ~IPageElement() = default;
};
OLE_DECLARE_IID(IPageElement, "{CB98C89B-7689-4726-8EDC-786B1A9439D1}");

// The frame of a page map. The page does not draw the map's layers (the engine does).
struct IMapFrame : IPageElement {
  virtual HRESULT putref_Map(IPageMap* map) = 0;
  virtual HRESULT get_Map(IPageMap** map) = 0;

 protected:
  ~IMapFrame() = default;
};
OLE_DECLARE_IID(IMapFrame, "{615810C8-A898-4F95-9498-14DCC3C48715}");

// The frame of a map surround: its background, then the surround.
struct IMapSurroundFrame : IPageElement {
  virtual HRESULT putref_MapFrame(IMapFrame* frame) = 0;
  virtual HRESULT get_MapFrame(IMapFrame** frame) = 0;
  virtual HRESULT putref_MapSurround(IScaleBar* surround) = 0;
  virtual HRESULT get_MapSurround(IScaleBar** surround) = 0;
  virtual HRESULT putref_Background(IPageBackground* background) = 0;
  virtual HRESULT get_Background(IPageBackground** background) = 0;

 protected:
  ~IMapSurroundFrame() = default;
};
OLE_DECLARE_IID(IMapSurroundFrame, "{C7E657AD-5013-462B-A44C-B9C7393F5D59}");

// A page: its units code, its size in inches and its background.
struct IPage : IUnknown {
  virtual HRESULT get_Units(LONG* units) = 0;
  virtual HRESULT put_Units(LONG units) = 0;
  virtual HRESULT PutSize(double width, double height) = 0;
  virtual HRESULT QuerySize(double* width, double* height) = 0;
  virtual HRESULT putref_Background(IPageBackground* background) = 0;
  virtual HRESULT get_Background(IPageBackground** background) = 0;

 protected:
  ~IPage() = default;
};
OLE_DECLARE_IID(IPage, "{1DC416FF-9A2A-46A3-9590-3DBEA23C7027}");

// The elements of a page in drawing order.
struct IPageGraphicsContainer : IUnknown {
  virtual HRESULT AddElement(IPageElement* element) = 0;
  // S_FALSE when the element is not in the container.
  virtual HRESULT DeleteElement(IPageElement* element) = 0;
  virtual HRESULT get_ElementCount(LONG* count) = 0;

 protected:
  ~IPageGraphicsContainer() = default;
};
OLE_DECLARE_IID(IPageGraphicsContainer, "{2C9C5778-A896-4CCA-88BB-2229FE98B95F}");

// A page with its elements, drawn onto a device through its display.
struct IPageLayout : IUnknown {
  virtual HRESULT get_Page(IPage** page) = 0;
  virtual HRESULT get_GraphicsContainer(IPageGraphicsContainer** container) = 0;
  // The page's display: its device frame, resolution and visible bounds (the page extent).
  virtual HRESULT get_ScreenDisplay(IPageDisplayTransformation** display) = 0;
  // Draws the page's background and elements, the page extent filling the device
  // rectangle, at `dpi` (the canvas's resolution).
  virtual HRESULT Output(KRG::Canvas* canvas, LONG dpi, LONG left, LONG top, LONG right, LONG bottom) = 0;

 protected:
  ~IPageLayout() = default;
};
OLE_DECLARE_IID(IPageLayout, "{DD94D76A-836D-11D0-87EC-080009EC732A}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace servimo {
inline constexpr CLSID CLSID_PageMap = OLE_GUID("{E6BDAA76-4D35-11D0-98BE-00805F7CED21}");
inline constexpr CLSID CLSID_PageLayout = OLE_GUID("{DD94D76E-836D-11D0-87EC-080009EC732A}");
inline constexpr CLSID CLSID_MapFrame = OLE_GUID("{DD94D770-836D-11D0-87EC-080009EC732A}");
inline constexpr CLSID CLSID_MapSurroundFrame = OLE_GUID("{83FFCAE1-EDCA-11D0-8683-0000F8751720}");
inline constexpr CLSID CLSID_ScaleBar = OLE_GUID("{6589F147-F7F7-11D2-B872-00600802E603}");
inline constexpr CLSID CLSID_PageBackground = OLE_GUID("{1BAA33E9-E13B-11D2-B868-00600802E603}");
}  // namespace servimo
