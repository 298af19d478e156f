#include "DynamicLayer.h"

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Row.h>
#include <ole/errorinfo.h>

namespace servimo {
namespace {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A table with a shape field seen as a feature class. Its rows are the table's, so they
// answer IFeature when the table reads a feature class (a query table over one).
class TableFeatureClass final : public QzObject<IFeatureClass, ITable, IGeoDataset, IDataset> {
 public:
  TableFeatureClass(ITable* table, std::wstring shapeField, LONG shapeType, ISpatialReference* sr)
      : table_(table), shapeField_(std::move(shapeField)), shapeType_(shapeType), sr_(sr) {}

  // IFeatureClass
  HRESULT get_ShapeType(LONG* type) override { return type ? (*type = shapeType_, S_OK) : E_POINTER; }
  HRESULT get_ShapeFieldName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(shapeField_.c_str());
    return S_OK;
  }
  HRESULT FeatureCount(IQueryFilter* filter, LONGLONG* count) override { return table_->RowCount(filter, count); }
  HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override {
    return table_->Search(filter, recycling, cursor);
  }
  HRESULT GetFeature(LONGLONG oid, IFeature** feature) override {
    if (!feature) return E_POINTER;
    *feature = nullptr;
    ComPtr<IRow> row;
    HRESULT hr = table_->GetRow(oid, &row);
    if (FAILED(hr)) return hr;
    return row ? row->QueryInterface(IID_IFeature, reinterpret_cast<void**>(feature)) : E_FAIL;
  }
  HRESULT CreateFeature(IFeature** feature) override {
    if (feature) *feature = nullptr;
    return ole::PostErrorInfo(IID_IFeatureClass, L"Servimo", L"The data of a dynamic layer cannot be edited.", E_ACCESSDENIED);
  }
  HRESULT get_FeatureType(LONG* type) override { return type ? (*type = tabulon::kFeatureTypeSimple, S_OK) : E_POINTER; }
  // ITable
  HRESULT get_Fields(IFields** fields) override { return table_->get_Fields(fields); }
  HRESULT FindField(BSTR name, LONG* index) override { return table_->FindField(name, index); }
  HRESULT get_HasOID(VARIANT_BOOL* has) override { return table_->get_HasOID(has); }
  HRESULT get_OIDFieldName(BSTR* name) override { return table_->get_OIDFieldName(name); }
  HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override { return table_->RowCount(filter, count); }
  HRESULT GetRow(LONGLONG oid, IRow** row) override { return table_->GetRow(oid, row); }
  HRESULT CreateRow(IRow** row) override {
    if (row) *row = nullptr;
    return CreateFeature(nullptr);
  }
  HRESULT AddField(IField*) override { return CreateFeature(nullptr); }
  HRESULT get_Indexes(IIndexes** indexes) override { return table_->get_Indexes(indexes); }
  // IGeoDataset: the union of the shapes' envelopes, taken once.
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    if (!extent_) {
      ComPtr<ICursor> cursor;
      HRESULT hr = table_->Search(nullptr, VARIANT_TRUE, &cursor);
      if (FAILED(hr)) return hr;
      ComPtr<IRow> row;
      while (cursor && (hr = cursor->NextRow(&row)) == S_OK && row) {
        ComPtr<IFeature> feature = row.As<IFeature>();
        ComPtr<IGeometry> shape;
        ComPtr<IEnvelope> part;
        if (!feature || feature->get_Shape(&shape) != S_OK || !shape || FAILED(shape->get_Envelope(&part)) || !part) continue;
        if (!extent_) extent_ = part;
        else extent_->Union(part);
      }
      if (FAILED(hr)) return hr;
      if (!extent_) return S_FALSE;
      if (sr_) extent_->putref_SpatialReference(sr_);
    }
    return extent_.CopyTo(extent);
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    return sr_ ? sr_.CopyTo(sr) : S_FALSE;
  }
  // IDataset: the table's, when it has one.
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    if (ComPtr<IDataset> dataset = table_.As<IDataset>()) return dataset->get_Name(name);
    *name = SysAllocString(L"");
    return S_OK;
  }
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = tabulon::kDatasetFeatureClass;
    return S_OK;
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    if (ComPtr<IDataset> dataset = table_.As<IDataset>()) return dataset->get_Workspace(workspace);
    return S_FALSE;
  }

 private:
  ComPtr<ITable> table_;
  std::wstring shapeField_;
  LONG shapeType_;
  ComPtr<ISpatialReference> sr_;
  ComPtr<IEnvelope> extent_;
};

// A layer drawing its own definition and data, or taking over an inner layer's. Group
// and raster layers pass their container and raster to the inner layer.
class DynamicMELayer final : public QzObject<IMELayer, IDataset, IMEDynamicLayer> {
 public:
  DynamicMELayer(IMELayer* inner, ICIMLayerDefinition* definition, IFeatureClass* featureClass, bool above, long clientId)
      : inner_(inner), definition_(definition), featureClass_(featureClass), above_(above), clientId_(clientId) {}

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    if (definition_) return definition_->get_Name(name);
    return inner_->get_Name(name);
  }
  HRESULT get_Valid(VARIANT_BOOL* valid) override {
    if (!valid) return E_POINTER;
    if (featureClass_ || !inner_) return *valid = featureClass_ ? VARIANT_TRUE : VARIANT_FALSE, S_OK;
    return inner_->get_Valid(valid);
  }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override {
    if (!definition) return E_POINTER;
    if (definition_) return definition_.CopyTo(definition);
    return inner_->get_LayerDefinition(definition);
  }
  HRESULT get_TypeText(BSTR* text) override {
    if (!text) return E_POINTER;
    if (inner_ && !featureClass_) return inner_->get_TypeText(text);
    *text = SysAllocString(L"Feature Layer");
    return S_OK;
  }
  HRESULT get_Capabilities(LONG* flags) override {
    if (!flags) return E_POINTER;
    if (inner_ && !featureClass_) return inner_->get_Capabilities(flags);
    *flags = ovraMELayerCanDraw | ovraMELayerCanQuery | ovraMELayerCanIdentify | ovraMELayerHasLabels;
    return S_OK;
  }
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    if (inner_ && !featureClass_) return inner_->get_Extent(extent);
    ComPtr<IGeoDataset> geo = featureClass_.As<IGeoDataset>();
    return geo ? geo->get_Extent(extent) : S_FALSE;
  }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    if (!featureClass) return E_POINTER;
    *featureClass = nullptr;
    if (featureClass_) return featureClass_.CopyTo(featureClass);
    return inner_ ? inner_->get_FeatureClass(featureClass) : S_FALSE;
  }
  HRESULT get_GeometryType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = formix::kGeometryNull;
    if (featureClass_) return featureClass_->get_ShapeType(type);
    return inner_ ? inner_->get_GeometryType(type) : S_FALSE;
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    if (!time) return E_POINTER;
    ComPtr<ICIMLayerDefinition> definition;
    get_LayerDefinition(&definition);
    *time = nullptr;
    return definition ? definition->get_TimeDimension(time) : S_FALSE;
  }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override {
    if (!connection) return E_POINTER;
    *connection = nullptr;
    return inner_ && !featureClass_ ? inner_->get_DataConnection(connection) : S_FALSE;
  }
  HRESULT get_ConnectionError(BSTR* text) override {
    if (!text) return E_POINTER;
    if (inner_ && !featureClass_) return inner_->get_ConnectionError(text);
    *text = SysAllocString(L"");
    return S_OK;
  }
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = 0;
    return S_OK;
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return S_FALSE;
  }
  HRESULT get_ClientID(LONG* id) override { return id ? (*id = LONG(clientId_), S_OK) : E_POINTER; }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    *out = nullptr;
    if (inner_ && !featureClass_ && (iid == IID_IMERasterLayer || iid == IID_IMELayerContainer))
      return inner_->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }

 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IMEDynamicLayer && !above_) {
      if (out) *out = nullptr;
      return out ? E_NOINTERFACE : E_POINTER;
    }
    return QzObject::QueryInterface(iid, out);
  }

 private:
  ComPtr<IMELayer> inner_;
  ComPtr<ICIMLayerDefinition> definition_;
  ComPtr<IFeatureClass> featureClass_;
  bool above_;
  long clientId_;
};

class DynamicMETable final : public QzObject<IMEStandaloneTable> {
 public:
  DynamicMETable(ITable* table, ICIMStandaloneTableDefinition* definition) : table_(table), definition_(definition) {}
  HRESULT get_DataSource(ITable** table) override {
    if (!table) return E_POINTER;
    return table_.CopyTo(table);
  }
  HRESULT get_Definition(ICIMStandaloneTableDefinition** definition) override {
    if (!definition) return E_POINTER;
    return definition_.CopyTo(definition);
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    return definition_->get_Name(name);
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    if (!time) return E_POINTER;
    return definition_->get_TimeDimension(time);
  }
  HRESULT Reconnect() override { return S_OK; }

 private:
  ComPtr<ITable> table_;
  ComPtr<ICIMStandaloneTableDefinition> definition_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace

bool FindShapeField(ITable* table, LONG* index, std::wstring* name, LONG* type, ISpatialReference** sr) {
  ComPtr<IFields> fields;
  if (!table || FAILED(table->get_Fields(&fields)) || !fields) return false;
  LONG count = 0;
  fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    LONG fieldType = -1;
    if (FAILED(fields->get_Field(i, &field)) || !field || FAILED(field->get_Type(&fieldType)) ||
        fieldType != tabulon::kFieldGeometry)
      continue;
    if (index) *index = i;
    if (name) {
      BString text;
      field->get_Name(&text);
      *name = text.str();
    }
    if (type) {
      *type = formix::kGeometryNull;
      field->get_GeometryType(type);
    }
    if (sr) {
      *sr = nullptr;
      field->get_SpatialReference(sr);
    }
    return true;
  }
  return false;
}

HRESULT FeatureClassOf(ITable* table, IFeatureClass** featureClass) {
  if (!featureClass) return E_POINTER;
  *featureClass = nullptr;
  std::wstring shapeField;
  LONG shapeType = formix::kGeometryNull;
  ComPtr<ISpatialReference> sr;
  if (!FindShapeField(table, nullptr, &shapeField, &shapeType, &sr))
    return ole::PostErrorInfo(IID_IFeatureClass, L"Servimo", L"The data source has no shape field: it cannot be drawn as a layer.",
                              E_INVALIDARG);
  // A table that is a feature class reads its own features (a shape field tells it is).
  if (ComPtr<IFeatureClass> own = ComPtr<ITable>(table).As<IFeatureClass>()) return own.CopyTo(featureClass);
  ComPtr<IFeatureClass> wrapped = QzMakeObject<TableFeatureClass, IFeatureClass>(table, shapeField, shapeType, sr.get());
  if (!wrapped) return E_OUTOFMEMORY;
  return wrapped.CopyTo(featureClass);
}

HRESULT CreateDynamicMELayer(IMELayer* inner, ICIMLayerDefinition* definition, IFeatureClass* featureClass, bool above,
                             long clientId, IMELayer** layer) {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  if (!inner && (!definition || !featureClass)) return E_INVALIDARG;
  ComPtr<IMELayer> made = QzMakeObject<DynamicMELayer, IMELayer>(inner, definition, featureClass, above, clientId);
  if (!made) return E_OUTOFMEMORY;
  *layer = made.Detach();
  return S_OK;
}

HRESULT CreateDynamicMETable(ITable* table, ICIMStandaloneTableDefinition* definition, IMEStandaloneTable** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!table || !definition) return E_INVALIDARG;
  ComPtr<IMEStandaloneTable> made = QzMakeObject<DynamicMETable, IMEStandaloneTable>(table, definition);
  if (!made) return E_OUTOFMEMORY;
  *out = made.Detach();
  return S_OK;
}

}  // namespace servimo
