// The subtypes of a layer's or table's data as a client sees them: per subtype its code,
// name, and the default value and domain it gives each field. Property holders like the
// other service description objects.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// DefaultValues and Domains are IPropertySets keyed by field name (a value, an IDomain).
#define CARTO_SUBTYPE_INFO_PROPERTIES(X) \
  X(LONG, Code, LONG)                    \
  X(BSTR, Name, BSTR)                    \
  X(OBJ, DefaultValues, IUnknown)        \
  X(OBJ, Domains, IUnknown)

struct ISubtypeInfo : IUnknown {
  CARTO_SUBTYPE_INFO_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ISubtypeInfo() = default;
};
OLE_DECLARE_IID(ISubtypeInfo, "{3D9A6C27-81E4-4B5F-9C02-7A4E1B8D6F35}");
CARTO_DECLARE_LIST(ISubtypeInfos, ISubtypeInfo)
OLE_DECLARE_IID(ISubtypeInfos, "{A6E21F48-5C93-4D07-B8E4-2F9C7A1D3B60}");

// Fields is the fields collection the subtypes describe.
#define CARTO_TABLE_SUBTYPE_INFO_PROPERTIES(X) \
  X(LONG, ID, LONG)                            \
  X(BSTR, SubtypeFieldName, BSTR)              \
  X(LONG, DefaultSubtypeCode, LONG)            \
  X(OBJ, Fields, IUnknown)                     \
  X(OBJ, Subtypes, ISubtypeInfos)

// The client's view of a table's subtypes.
struct IMapTableSubtypeInfo : IUnknown {
  CARTO_TABLE_SUBTYPE_INFO_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapTableSubtypeInfo() = default;
};
OLE_DECLARE_IID(IMapTableSubtypeInfo, "{BD18550B-ADFB-4FD4-BA80-C26814B5F3FE}");

// The side a service fills; the same properties.
struct IMapTableSubtypeInfoImpl : IUnknown {
  CARTO_TABLE_SUBTYPE_INFO_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapTableSubtypeInfoImpl() = default;
};
OLE_DECLARE_IID(IMapTableSubtypeInfoImpl, "{E6B22ED4-3CD2-4CE9-BE11-129E4AD800C2}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_SubtypeInfo = OLE_GUID("{5B7C9E13-2F48-4A6D-91C5-8D3E0A7F2B64}");
inline constexpr CLSID CLSID_SubtypeInfos = OLE_GUID("{C84F2A69-7D15-4E3B-A0C8-6B1D9E5F3A27}");
inline constexpr CLSID CLSID_MapTableSubtypeInfo = OLE_GUID("{72F8E5B1-6D40-4BC7-A4C0-65AADDC9289B}");
}  // namespace carto
