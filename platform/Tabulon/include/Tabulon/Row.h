// Rows, features and cursors.
#pragma once

#include <ole/oleauto.h>

#include <Formix/Geometry.h>

#include "Tabulon/Fields.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ITable;

// Values are VARIANTs by field type: VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR (text, GUID,
// XML), VT_DATE, VT_I8 (object ids, big integers), VT_UNKNOWN (IGeometry), VT_ARRAY|VT_UI1
// (blobs); VT_NULL for a null value.
struct IRow : IUnknown {
  virtual HRESULT get_HasOID(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_OID(LONGLONG* oid) = 0;  // -1 for a row not stored yet
  virtual HRESULT get_Fields(IFields** fields) = 0;  // the fields of the row (the sub-fields)
  virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
  virtual HRESULT put_Value(LONG index, VARIANT value) = 0;  // E_INVALIDARG for a bad type
  virtual HRESULT get_Table(ITable** table) = 0;
  // Writes the row into its table (insert or update). Only an edit writes data.
  virtual HRESULT Store() = 0;
  virtual HRESULT Delete() = 0;

 protected:
  ~IRow() = default;
};
OLE_DECLARE_IID(IRow, "{3BF4695F-73B4-48B3-A793-BB708079DBF3}");

struct IFeature : IRow {
  virtual HRESULT get_Shape(IGeometry** shape) = 0;  // S_FALSE and null when it has none
  virtual HRESULT get_ShapeCopy(IGeometry** shape) = 0;
  virtual HRESULT putref_Shape(IGeometry* shape) = 0;
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;

 protected:
  ~IFeature() = default;
};
OLE_DECLARE_IID(IFeature, "{7E9A1281-A883-47D1-8298-9F93EACE47B1}");

struct ICursor : IUnknown {
  // The next row; S_FALSE and null after the last. A recycling cursor hands out the same
  // row object each time, refilled.
  virtual HRESULT NextRow(IRow** row) = 0;
  virtual HRESULT get_Fields(IFields** fields) = 0;
  virtual HRESULT FindField(BSTR name, LONG* index) = 0;

 protected:
  ~ICursor() = default;
};
OLE_DECLARE_IID(ICursor, "{52C1BABD-F8DC-4198-AFA5-F354E9C2C2A0}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
