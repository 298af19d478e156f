// Query filters: where clause, sub-fields, order and paging, spatial filters.
#pragma once

#include <ole/oleauto.h>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IQueryFilter : IUnknown {
  virtual HRESULT get_SubFields(BSTR* fields) = 0;  // "*" by default
  virtual HRESULT put_SubFields(BSTR fields) = 0;
  virtual HRESULT AddField(BSTR field) = 0;  // appends to the sub-fields list
  virtual HRESULT get_WhereClause(BSTR* where) = 0;
  virtual HRESULT put_WhereClause(BSTR where) = 0;
  // Spatial reference the geometries of a field are projected into.
  virtual HRESULT get_OutputSpatialReference(BSTR field, ISpatialReference** sr) = 0;
  virtual HRESULT putref_OutputSpatialReference(BSTR field, ISpatialReference* sr) = 0;

 protected:
  ~IQueryFilter() = default;
};
OLE_DECLARE_IID(IQueryFilter, "{FDFEBD93-ED75-11D0-9A95-080009EC734B}");

// Order and paging of a query filter.
struct IQueryFilterDefinition : IUnknown {
  virtual HRESULT get_PostfixClause(BSTR* clause) = 0;  // "ORDER BY ..." or empty
  virtual HRESULT put_PostfixClause(BSTR clause) = 0;
  // Rows skipped and rows returned at most (0 = all) after ordering.
  virtual HRESULT SetPagination(LONG offset, LONG count) = 0;
  virtual HRESULT GetPagination(LONG* offset, LONG* count) = 0;

 protected:
  ~IQueryFilterDefinition() = default;
};
OLE_DECLARE_IID(IQueryFilterDefinition, "{ADFE656B-A187-4CD2-ADD3-4F067F61D986}");

struct IFIDSet;

// The object ids a filter is limited to, besides its where clause (all query filter
// classes answer it).
struct IQueryFilterSelection : IUnknown {
  virtual HRESULT putref_ObjectIds(IFIDSet* ids) = 0;  // null: no limit
  virtual HRESULT get_ObjectIds(IFIDSet** ids) = 0;  // S_FALSE and null without a limit

 protected:
  ~IQueryFilterSelection() = default;
};
OLE_DECLARE_IID(IQueryFilterSelection, "{F1D3B7A6-2C58-4E9F-8A4B-6E0C9D2B5A17}");

struct ISpatialFilter : IQueryFilter {
  virtual HRESULT get_Geometry(IGeometry** geometry) = 0;
  virtual HRESULT putref_Geometry(IGeometry* geometry) = 0;
  virtual HRESULT get_GeometryField(BSTR* field) = 0;  // empty: the shape field
  virtual HRESULT put_GeometryField(BSTR field) = 0;
  virtual HRESULT get_SpatialRel(LONG* rel) = 0;  // tabulon::SpatialRel, intersects by default
  virtual HRESULT put_SpatialRel(LONG rel) = 0;
  virtual HRESULT get_SpatialRelDescription(BSTR* pattern) = 0;  // DE-9IM for kSpatialRelRelation
  virtual HRESULT put_SpatialRelDescription(BSTR pattern) = 0;

 protected:
  ~ISpatialFilter() = default;
};
OLE_DECLARE_IID(ISpatialFilter, "{FDFEBD94-ED75-11D0-9A95-080009EC734B}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
