// The client's description of a related-records query: the relationship to follow, the
// fields and rows of the related records it wants, and their form. A property holder
// like the request descriptions.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// OutFields "*" or names separated by commas (empty: the display field);
// DefinitionExpression selects the related rows; ResultFormat 0 the answer as text, 1 as
// bytes, 2 both. The objects are the platform's: a result options object, an output
// spatial reference, a datum transformation and a time zone (each may be null).
#define CARTO_RELATE_DESCRIPTION_PROPERTIES(X) \
  X(BSTR, OutFields, BSTR)                     \
  X(LONG, RelationshipID, LONG)                \
  X(BSTR, DefinitionExpression, BSTR)          \
  X(OBJ, ResultOptions, IUnknown)              \
  X(BOOL, ReturnGeometry, long)                \
  X(OBJ, OutputSpatialReference, IUnknown)     \
  X(OBJ, GeoTransformation, IUnknown)          \
  X(OBJ, TimeZone, IUnknown)                   \
  X(LONG, ResultFormat, LONG)

struct IRelateDescription : IUnknown {
  CARTO_RELATE_DESCRIPTION_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IRelateDescription() = default;
};
OLE_DECLARE_IID(IRelateDescription, "{EE28B5FC-C6DA-4EFB-B219-659FD342C92F}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_RelateDescription = OLE_GUID("{50BC889F-CE43-4BA1-81CB-2E20FC89F940}");
}  // namespace carto
