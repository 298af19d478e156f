// The data sources a request may give a dynamic layer or table: a layer or table of the
// map (optionally at another geodatabase version), a table or a query in a registered
// workspace, or a join of two such sources. Layer and table descriptions carry them
// through their dynamic interfaces. Property holders like the other request objects.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A layer or standalone table of the service's map.
#define CARTO_MAP_TABLE_SOURCE_PROPERTIES(X) \
  X(LONG, MapTableID, LONG)                  \
  X(BSTR, GdbVersion, BSTR)

struct IMapTableDataSource : IUnknown {
  CARTO_MAP_TABLE_SOURCE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IMapTableDataSource() = default;
};
OLE_DECLARE_IID(IMapTableDataSource, "{6DC4D2F0-4C47-4E3B-9C86-3B7E2B3A8D51}");

// A source in a workspace the server registered; refined by the table or query interface.
struct IWorkspaceDataSource : IUnknown {
  CARTO_DECLARE(BSTR, WorkspaceID, BSTR)

 protected:
  ~IWorkspaceDataSource() = default;
};
OLE_DECLARE_IID(IWorkspaceDataSource, "{A2F1D9C4-7E2B-4F6A-8D3C-5B1E9A7C4F20}");

#define CARTO_TABLE_SOURCE_PROPERTIES(X) \
  X(BSTR, DataSourceName, BSTR)          \
  X(BSTR, GdbVersion, BSTR)

struct ITableDataSource : IUnknown {
  CARTO_TABLE_SOURCE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~ITableDataSource() = default;
};
OLE_DECLARE_IID(ITableDataSource, "{3E8B6A15-92D4-4C7F-B1A0-6F2D8E4C9B37}");

// GeometryType is the platform's geometry type code; SpatialReference an
// ISpatialReference or null.
#define CARTO_QUERY_TABLE_SOURCE_PROPERTIES(X) \
  X(BSTR, Query, BSTR)                         \
  X(BSTR, OIDFields, BSTR)                     \
  X(LONG, GeometryType, LONG)                  \
  X(OBJ, SpatialReference, IUnknown)

struct IQueryTableDataSource : IUnknown {
  CARTO_QUERY_TABLE_SOURCE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IQueryTableDataSource() = default;
};
OLE_DECLARE_IID(IQueryTableDataSource, "{C7A4E2B9-1D53-4E8F-A6B2-9F0C3D7E5A18}");

// JoinType 0 keeps every left row (left outer join); any other value is an inner join.
#define CARTO_JOIN_SOURCE_PROPERTIES(X) \
  X(OBJ, LeftTableSource, IUnknown)     \
  X(OBJ, RightTableSource, IUnknown)    \
  X(BSTR, LeftTableKey, BSTR)           \
  X(BSTR, RightTableKey, BSTR)          \
  X(LONG, JoinType, LONG)

struct IJoinTableDataSource : IUnknown {
  CARTO_JOIN_SOURCE_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IJoinTableDataSource() = default;
};
OLE_DECLARE_IID(IJoinTableDataSource, "{58B3F7D1-2C9E-4A64-8E0B-D4A17C6F3E92}");

// The dynamic side of a layer description: its source and drawing description (a CIM
// drawing description holding a CIM renderer and label classes), either may be null.
#define CARTO_DYNAMIC_LAYER_PROPERTIES(X) \
  X(OBJ, Source, IUnknown)                \
  X(OBJ, DrawingDescription, IUnknown)

struct IDynamicLayerDescription : IUnknown {
  CARTO_DYNAMIC_LAYER_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IDynamicLayerDescription() = default;
};
OLE_DECLARE_IID(IDynamicLayerDescription, "{E1C85A3F-6B27-4D9E-93F4-0A8B2C6D7E15}");

struct IDynamicTableDescription : IUnknown {
  CARTO_DECLARE(OBJ, Source, IUnknown)

 protected:
  ~IDynamicTableDescription() = default;
};
OLE_DECLARE_IID(IDynamicTableDescription, "{9F4B2E6A-3C81-4D7B-A5E0-1B6C8D2F4A93}");


#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_MapTableDataSource = OLE_GUID("{0F3A7C52-8E14-4B69-9D2A-6C5B1E8F7A34}");
inline constexpr CLSID CLSID_TableDataSource = OLE_GUID("{4C9E1B73-2A58-4F0D-8B6E-3D7A9C2F5E81}");
inline constexpr CLSID CLSID_QueryTableDataSource = OLE_GUID("{B6D2F8A4-7C31-4E5B-9A0F-8E3C1D6B4A27}");
inline constexpr CLSID CLSID_JoinTableDataSource = OLE_GUID("{71E4A9C6-3B2D-4F85-A1E7-5C9B0D3F8E62}");
}  // namespace carto
