// The geometry definition of a geometry field that is being made: its geometry type,
// spatial reference, heights and measures, handed to the field through IFieldEdit2.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Fields.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Class tabulon::CLSID_GeometryDef answers IGeometryDef, IGeometryDefEdit and
// IGeometryDefGrid.
struct IGeometryDefEdit : IUnknown {
  virtual HRESULT put_GeometryType(LONG type) = 0;  // formix::GeometryType, 0 to 5
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
  virtual HRESULT put_HasZ(VARIANT_BOOL hasZ) = 0;
  virtual HRESULT put_HasM(VARIANT_BOOL hasM) = 0;

 protected:
  ~IGeometryDefEdit() = default;
};
OLE_DECLARE_IID(IGeometryDefEdit, "{20DBD939-0780-4B94-BC49-F9400ABA80FD}");

// The spatial index grid of the field: the number of grid levels, 0 (the default) to
// leave the index to the data source (a GeoPackage keeps an R-tree). Kept with the
// definition; the stand-in's data sources index by themselves.
struct IGeometryDefGrid : IUnknown {
  virtual HRESULT get_GridCount(LONG* count) = 0;
  virtual HRESULT put_GridCount(LONG count) = 0;  // E_INVALIDARG below 0 or above 3

 protected:
  ~IGeometryDefGrid() = default;
};
OLE_DECLARE_IID(IGeometryDefGrid, "{B7A78CD5-79E2-46BC-9513-014C1AB2745B}");

// A field takes a geometry definition: its type becomes the geometry type and the
// definition's geometry type, spatial reference, heights and measures the field's. A
// definition of another class gives only its heights and measures.
struct IFieldEdit2 : IUnknown {
  virtual HRESULT putref_GeometryDef(IGeometryDef* definition) = 0;  // E_POINTER when null

 protected:
  ~IFieldEdit2() = default;
};
OLE_DECLARE_IID(IFieldEdit2, "{AD7A9B37-B497-4BC0-8070-10D17DDE32E7}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
