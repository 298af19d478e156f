// Tables and feature classes, and the dataset interfaces they share.
#pragma once

#include <ole/oleauto.h>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

#include "Tabulon/Fields.h"
#include "Tabulon/QueryFilter.h"
#include "Tabulon/Row.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IWorkspace;
struct IIndexes;
struct IEnumRelationshipClass;

struct IDataset : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Type(LONG* type) = 0;  // tabulon::DatasetType
  virtual HRESULT get_Workspace(IWorkspace** workspace) = 0;

 protected:
  ~IDataset() = default;
};
OLE_DECLARE_IID(IDataset, "{2D04C042-7766-11D0-B77D-00805F7CED21}");

struct IGeoDataset : IUnknown {
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;

 protected:
  ~IGeoDataset() = default;
};
OLE_DECLARE_IID(IGeoDataset, "{C2F2CA7E-8446-4DDB-86AA-5C31336F971D}");

// A filter, when given, is checked before it reaches the data: its where clause and
// order-by clause must pass the SQL checks (GdbCoreUtil) and name fields of the table;
// a refused filter fails with E_INVALIDARG and a message naming the clause.
struct ITable : IUnknown {
  virtual HRESULT get_Fields(IFields** fields) = 0;
  virtual HRESULT FindField(BSTR name, LONG* index) = 0;
  virtual HRESULT get_HasOID(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_OIDFieldName(BSTR* name) = 0;
  virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
  virtual HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) = 0;
  virtual HRESULT GetRow(LONGLONG oid, IRow** row) = 0;  // E_INVALIDARG naming an unknown id
  virtual HRESULT CreateRow(IRow** row) = 0;  // a new row, written by IRow::Store
  virtual HRESULT AddField(IField* field) = 0;
  virtual HRESULT get_Indexes(IIndexes** indexes) = 0;  // the attribute indexes (Indexes.h)

 protected:
  ~ITable() = default;
};
OLE_DECLARE_IID(ITable, "{FCB01CB5-9F0B-11D0-BEC7-00805F7C4268}");

struct IObjectClass : IUnknown {
  virtual HRESULT get_AliasName(BSTR* alias) = 0;
  virtual HRESULT get_ObjectClassID(LONG* id) = 0;  // the class's position in its workspace
  // The relationship classes in which the class takes part in `role` (tabulon::RelRole).
  virtual HRESULT get_RelationshipClasses(LONG role, IEnumRelationshipClass** classes) = 0;

 protected:
  ~IObjectClass() = default;
};
OLE_DECLARE_IID(IObjectClass, "{1584025E-5F67-4A39-9EDE-3806381FA8C4}");

// A feature class also answers ITable (its rows are IFeature), IDataset, IGeoDataset,
// IObjectClass, ISubtypes and ITableAttachments.
struct IFeatureClass : IUnknown {
  virtual HRESULT get_ShapeType(LONG* type) = 0;  // formix::GeometryType
  virtual HRESULT get_ShapeFieldName(BSTR* name) = 0;
  virtual HRESULT FeatureCount(IQueryFilter* filter, LONGLONG* count) = 0;
  virtual HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
  virtual HRESULT GetFeature(LONGLONG oid, IFeature** feature) = 0;
  virtual HRESULT CreateFeature(IFeature** feature) = 0;
  virtual HRESULT get_FeatureType(LONG* type) = 0;  // tabulon::FeatureType

 protected:
  ~IFeatureClass() = default;
};
OLE_DECLARE_IID(IFeatureClass, "{D4803EE6-79F4-11D0-97FC-0080C7F79481}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
