// The options of a client's request for classic drawing descriptions: how symbol pictures
// are handed out (0 files with URLs, 1 files without URLs, 2 or more none) and whether
// label expressions are converted to the simple form. A property holder like the other
// carto objects.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#define CARTO_SYMBOL_OUTPUT_OPTIONS_PROPERTIES(X) \
  X(LONG, PictureOutputMode, LONG)                \
  X(BOOL, ConvertLabelExpressions, long)

struct IServerSymbolOutputOptions : IUnknown {
  CARTO_SYMBOL_OUTPUT_OPTIONS_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IServerSymbolOutputOptions() = default;
};
OLE_DECLARE_IID(IServerSymbolOutputOptions, "{5E0C7A36-2F41-4B8D-9C1E-7A3D6B90F214}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_ServerSymbolOutputOptions = OLE_GUID("{A4B19E52-7C3D-4E8F-B160-2D9F84C3E7A5}");
}  // namespace carto
