// The data element of a table or feature class: name, dataset type, fields with type,
// alias, nullability and domain, geometry type, spatial reference and subtypes.
#include "Tabulon/DataElement.h"

#include <string>

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>

#include "Tabulon/Domain.h"
#include "Tabulon/GdbTypes.h"
#include "Tabulon/JSONHandlerHelpersGDB.h"
#include "Tabulon/Subtypes.h"
#include "TableExtras.h"
#include "TearOff.h"

namespace tabulon {
namespace {

// The property `name` of the option set, VT_EMPTY when absent.
Variant Option(IPropertySet* options, const wchar_t* name) {
  Variant value;
  if (options) options->GetProperty(BString(name), &value);
  return value;
}

ComPtr<IPropertySet> OptionSet(IPropertySet* options, const wchar_t* name) {
  Variant value = Option(options, name);
  ComPtr<IPropertySet> set;
  if (value.vt == VT_UNKNOWN && value.punkVal) set.QueryFrom(value.punkVal);
  return set;
}

bool Has(IPropertySet* set, const wchar_t* name) {
  Variant value;
  return set && SUCCEEDED(set->GetProperty(BString(name), &value));
}

std::wstring Unqualified(const std::wstring& name) {
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(dot + 1);
}

const wchar_t* DatasetTypeName(LONG type) {
  return type == kDatasetFeatureClass ? L"ovraDTFeatureClass" : L"ovraDTTable";
}

const wchar_t* GeometryTypeName(LONG type) {
  static const wchar_t* const names[] = {L"ovraGeometryPoint", L"ovraGeometryMultipoint", L"ovraGeometryPolyline",
                                         L"ovraGeometryPolygon", L"ovraGeometryEnvelope"};
  const LONG index = type - formix::kGeometryPoint;
  return index >= 0 && index < 5 ? names[index] : nullptr;
}

HRESULT WriteSpatialReference(ISpatialReference* sr, IJSONObject* json) {
  ComPtr<IJSONObject> member;
  HRESULT hr = json->CreateMemberObject(BString(L"spatialReference"), &member);
  if (FAILED(hr) || !member) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  LONG code = 0;
  if (SUCCEEDED(sr->get_FactoryCode(&code)) && code > 0) return member->AddLong(BString(L"wkid"), code);
  BString wkt;
  if (FAILED(hr = sr->ExportToWkt(wkt.Out()))) return hr;
  return member->AddString(BString(L"wkt"), wkt);
}

HRESULT WriteFields(ITable* table, IPropertySet* fieldNames, IJSONObject* json) {
  ComPtr<IFields> fields;
  HRESULT hr = table->get_Fields(&fields);
  if (FAILED(hr) || !fields) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IJSONArray> list;
  if (FAILED(hr = json->CreateMemberArray(BString(L"fields"), &list)) || !list) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  LONG count = 0;
  fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    if (FAILED(hr = fields->get_Field(i, &field)) || !field) return FAILED(hr) ? hr : E_FAIL;
    BString name, alias;
    field->get_Name(name.Out());
    if (fieldNames && !Has(fieldNames, name.c_str())) continue;
    field->get_AliasName(alias.Out());
    LONG type = 0;
    VARIANT_BOOL nullable = VARIANT_TRUE;
    field->get_Type(&type);
    field->get_IsNullable(&nullable);
    ComPtr<IJSONObject> entry;
    if (FAILED(hr = list->CreateObject(&entry)) || !entry) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    entry->AddString(BString(L"name"), name);
    entry->AddString(BString(L"type"), BString(JSONHandlerHelpersGDB::FieldsTypeToString(type)));
    entry->AddString(BString(L"alias"), alias.IsEmpty() ? name : alias);
    entry->AddBoolean(BString(L"nullable"), nullable);
    ComPtr<IDomain> domain;
    BString domainName;
    if (field->get_Domain(&domain) == S_OK && domain && SUCCEEDED(domain->get_Name(domainName.Out())))
      entry->AddString(BString(L"domain"), domainName);
    else
      entry->AddNull(BString(L"domain"));
  }
  return S_OK;
}

HRESULT WriteSubtypes(ITable* table, IJSONObject* json) {
  ComPtr<ISubtypes> subtypes;
  VARIANT_BOOL has = VARIANT_FALSE;
  if (FAILED(table->QueryInterface(IID_ISubtypes, subtypes.OutVoid())) || !subtypes ||
      FAILED(subtypes->get_HasSubtype(&has)) || !has)
    return S_OK;
  BString field;
  subtypes->get_SubtypeFieldName(field.Out());
  json->AddString(BString(L"subtypeFieldName"), field);
  ComPtr<IJSONArray> list;
  ComPtr<IEnumSubtype> items;
  HRESULT hr = json->CreateMemberArray(BString(L"subtypes"), &list);
  if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr = subtypes->get_Subtypes(&items)) || !items) return FAILED(hr) ? hr : E_FAIL;
  items->Reset();
  for (;;) {
    BString name;
    LONG code = 0;
    if (items->Next(name.Out(), &code) != S_OK) break;
    ComPtr<IJSONObject> entry;
    if (FAILED(hr = list->CreateObject(&entry)) || !entry) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    entry->AddLong(BString(L"code"), code);
    entry->AddString(BString(L"name"), name);
  }
  return S_OK;
}

class TableDataElement final : public QzObject<IDataElement, ICIMJSONSerializable> {
 public:
  explicit TableDataElement(IUnknown* table) : table_(table) {}

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    ComPtr<IDataset> dataset = table_.As<IDataset>();
    if (!dataset) return E_FAIL;
    return dataset->get_Name(name);
  }
  HRESULT get_DatasetType(LONG* type) override {
    if (!type) return E_POINTER;
    ComPtr<IDataset> dataset = table_.As<IDataset>();
    if (!dataset) return E_FAIL;
    return dataset->get_Type(type);
  }

  // The options are read as written at the top of DataElement.h; a field list or a
  // spatial reference that cannot be read fails the write.
  HRESULT WriteJSON(IUnknown* optionsObject, IUnknown* target) override {
    ComPtr<IJSONObject> json;
    if (!target || FAILED(target->QueryInterface(IID_IJSONObject, json.OutVoid())) || !json) return E_INVALIDARG;
    ComPtr<IPropertySet> options;
    if (optionsObject) options.QueryFrom(optionsObject);
    ComPtr<ITable> table = table_.As<ITable>();
    if (!table) return E_FAIL;
    BString name;
    LONG type = kDatasetTable;
    HRESULT hr = get_Name(name.Out());
    if (FAILED(hr)) return hr;
    get_DatasetType(&type);
    Variant objective = Option(options, L"serializationObjective");
    const bool rest = objective.vt == VT_BSTR && objective.bstrVal && std::wstring(objective.bstrVal) == L"fsRestAPI";
    const std::wstring shortName = Unqualified(name.str());
    json->AddString(BString(L"name"), BString(rest ? shortName.c_str() : name.c_str()));
    json->AddString(BString(L"datasetType"), BString(DatasetTypeName(type)));
    if (ComPtr<IPropertySet> layerIds = OptionSet(options, L"featureclassNameServiceLayerIdMap")) {
      Variant id;
      if (SUCCEEDED(layerIds->GetProperty(BString(shortName.c_str()), &id)) && id.vt == VT_I4)
        json->AddLong(BString(L"layerId"), id.lVal);
    }
    if (ComPtr<IObjectClass> objectClass = table_.As<IObjectClass>()) {
      BString alias;
      if (SUCCEEDED(objectClass->get_AliasName(alias.Out())) && !alias.IsEmpty())
        json->AddString(BString(L"aliasName"), alias);
    }
    VARIANT_BOOL hasOid = VARIANT_FALSE;
    BString oidName;
    if (SUCCEEDED(table->get_HasOID(&hasOid)) && hasOid && SUCCEEDED(table->get_OIDFieldName(oidName.Out())))
      json->AddString(BString(L"objectIdFieldName"), oidName);
    if (FAILED(hr = WriteFields(table, OptionSet(options, L"fieldNames"), json))) return hr;
    if (type == kDatasetFeatureClass) {
      ComPtr<IFeatureClass> featureClass = table_.As<IFeatureClass>();
      LONG shapeType = formix::kGeometryNull;
      BString shapeField;
      if (featureClass) {
        featureClass->get_ShapeType(&shapeType);
        featureClass->get_ShapeFieldName(shapeField.Out());
      }
      if (const wchar_t* geometry = GeometryTypeName(shapeType)) json->AddString(BString(L"geometryType"), BString(geometry));
      json->AddString(BString(L"shapeFieldName"), shapeField);
      ComPtr<IGeoDataset> geo = table_.As<IGeoDataset>();
      ComPtr<ISpatialReference> sr;
      if (geo && SUCCEEDED(geo->get_SpatialReference(&sr)) && sr && FAILED(hr = WriteSpatialReference(sr, json)))
        return hr;
    }
    return WriteSubtypes(table, json);
  }

 private:
  ComPtr<IUnknown> table_;
};

class DatasetComponent final : public TearOff<IDatasetComponent> {
 public:
  explicit DatasetComponent(IUnknown* owner) : TearOff(owner) {}
  HRESULT get_DataElement(IDataElement** element) override { return CreateTableDataElement(owner_, element); }
};

}  // namespace

HRESULT CreateTableDataElement(IUnknown* table, IDataElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  if (!table) return E_INVALIDARG;
  *element = QzMakeObject<TableDataElement, IDataElement>(table).Detach();
  return *element ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateDatasetComponent(IUnknown* owner, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* component = new (std::nothrow) DatasetComponent(owner);
  if (!component) return E_OUTOFMEMORY;
  *out = static_cast<IDatasetComponent*>(component);
  return S_OK;
}

}  // namespace tabulon
