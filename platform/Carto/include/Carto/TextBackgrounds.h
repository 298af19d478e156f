// The classic text backgrounds a text symbol draws behind its text: a line callout (a
// leader line), a styled background (a frame of style 0-7 with two frame lines and a gap)
// and a simple background (a frame of shape 0-2). Tolerance is the leader tolerance in
// points; both frames keep their margins (left, right, top, bottom, points).
#pragma once

#include "Carto/ClassicSymbols.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// What every text background answers; the text symbol takes its backgrounds as this.
struct ITextBackground : IUnknown {
 protected:
  ~ITextBackground() = default;
};
OLE_DECLARE_IID(ITextBackground, "{A14BABAD-B4C4-4F5A-B76E-A7E6F549BB81}");

#define CARTO_LINE_CALLOUT_PROPERTIES(X) \
  X(OBJ, LineSymbol, ILineSymbol)        \
  X(BOOL, ClipLeader, long)

struct ILineCallout : IUnknown {
  CARTO_LINE_CALLOUT_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ILineCallout() = default;
};
OLE_DECLARE_IID(ILineCallout, "{347BFFF5-03C3-428D-BB9F-51633F83747D}");

#define CARTO_STYLED_BACKGROUND_PROPERTIES(X) \
  X(DOUBLE, Tolerance, double)                \
  X(OBJ, Background, IFillSymbol)             \
  X(DOUBLE, Gap, double)                      \
  X(OBJ, FirstLineSymbol, ILineSymbol)        \
  X(LONG, Style, LONG)                        \
  X(OBJ, SecondLineSymbol, ILineSymbol)

struct IStyledBackground : IUnknown {
  CARTO_STYLED_BACKGROUND_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IStyledBackground() = default;
};
OLE_DECLARE_IID(IStyledBackground, "{5BC631F5-C3AA-4FEE-82BB-F5B121447F67}");

#define CARTO_SIMPLE_BACKGROUND_PROPERTIES(X) \
  X(DOUBLE, Tolerance, double)                \
  X(LONG, Shape, LONG)                        \
  X(OBJ, Background, IFillSymbol)

struct ISimpleBackground : IUnknown {
  CARTO_SIMPLE_BACKGROUND_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ISimpleBackground() = default;
};
OLE_DECLARE_IID(ISimpleBackground, "{8419E1C2-2F83-4ECB-9A5A-DB35D6CDA634}");

struct ITextMargins : IUnknown {
  virtual HRESULT PutMargins(double left, double right, double top, double bottom) = 0;
  virtual HRESULT QueryMargins(double* left, double* right, double* top, double* bottom) = 0;

 protected:
  ~ITextMargins() = default;
};
OLE_DECLARE_IID(ITextMargins, "{8E49848B-7353-43EE-A3B9-4E879F76B21F}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_LineCallout = OLE_GUID("{3D590705-72EC-4634-A21A-99F2F8D3784D}");
inline constexpr CLSID CLSID_StyledBackground = OLE_GUID("{0417C95D-84EC-411C-AE95-5B2F1B013B11}");
inline constexpr CLSID CLSID_SimpleBackground = OLE_GUID("{F1BB49F9-557C-4EFA-8836-A3F053909532}");
}  // namespace carto
