// Fields of tables and feature classes.
#pragma once

#include <ole/oleauto.h>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

#include "Tabulon/GdbTypes.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDomain;

struct IField : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_AliasName(BSTR* alias) = 0;
  virtual HRESULT get_Type(LONG* type) = 0;  // tabulon::FieldType
  virtual HRESULT get_Length(LONG* length) = 0;
  virtual HRESULT get_Precision(LONG* precision) = 0;
  virtual HRESULT get_Scale(LONG* scale) = 0;
  virtual HRESULT get_IsNullable(VARIANT_BOOL* nullable) = 0;
  virtual HRESULT get_Editable(VARIANT_BOOL* editable) = 0;
  virtual HRESULT get_DefaultValue(VARIANT* value) = 0;
  virtual HRESULT get_Domain(IDomain** domain) = 0;  // S_FALSE and null when none
  // Geometry fields: the geometry type (formix::GeometryType) and spatial reference.
  virtual HRESULT get_GeometryType(LONG* type) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;

 protected:
  ~IField() = default;
};
OLE_DECLARE_IID(IField, "{5E5E333E-EAF3-421D-835B-740B72911C1B}");

struct IFieldEdit : IUnknown {
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT put_AliasName(BSTR alias) = 0;
  virtual HRESULT put_Type(LONG type) = 0;
  virtual HRESULT put_Length(LONG length) = 0;
  virtual HRESULT put_Precision(LONG precision) = 0;
  virtual HRESULT put_Scale(LONG scale) = 0;
  virtual HRESULT put_IsNullable(VARIANT_BOOL nullable) = 0;
  virtual HRESULT put_Editable(VARIANT_BOOL editable) = 0;
  virtual HRESULT put_DefaultValue(VARIANT value) = 0;
  virtual HRESULT putref_Domain(IDomain* domain) = 0;
  virtual HRESULT put_GeometryType(LONG type) = 0;
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;

 protected:
  ~IFieldEdit() = default;
};
OLE_DECLARE_IID(IFieldEdit, "{300AA631-B207-11D0-BECA-00805F7C4268}");

// The geometry definition of a geometry field: whether its shapes carry heights and
// measures. Fields of data sources answer it; other fields are without both.
struct IGeometryDef : IUnknown {
  virtual HRESULT get_HasZ(VARIANT_BOOL* hasZ) = 0;
  virtual HRESULT get_HasM(VARIANT_BOOL* hasM) = 0;

 protected:
  ~IGeometryDef() = default;
};
OLE_DECLARE_IID(IGeometryDef, "{B95BA2CC-8945-4ADA-8142-A9E3AC2F012C}");

struct IFields : IUnknown {
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  virtual HRESULT get_Field(LONG index, IField** field) = 0;
  // Position of a field by name (case-insensitive; a qualified "table.field" matches its
  // field part); -1 when there is none.
  virtual HRESULT FindField(BSTR name, LONG* index) = 0;

 protected:
  ~IFields() = default;
};
OLE_DECLARE_IID(IFields, "{E94F462B-ABC1-436D-959C-D735AE485C18}");

struct IFieldsEdit : IUnknown {
  virtual HRESULT AddField(IField* field) = 0;  // E_INVALIDARG for a duplicate name
  virtual HRESULT DeleteField(IField* field) = 0;

 protected:
  ~IFieldsEdit() = default;
};
OLE_DECLARE_IID(IFieldsEdit, "{74FC9882-444E-4581-A451-64CE528F8C87}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
