#include "servicedefinition/HostedLayerConversion.h"

#include <cwchar>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Mervel/CatalogLayerUtil.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/GeometryDef.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/JSONSerializerGdbImpl.h>

#include "frame/TypedCreators.h"
#include "servicedefinition/DescriptionJSON.h"
#include "servicedefinition/FdaCoreUtil.h"

namespace ovra {
namespace {

namespace dj = description;

constexpr LONG kQueryDatasetType = 10;

// What a layer or table info says about its hosted table.
struct HostedTable {
  std::wstring table, geometryField, objectIdFields, definitionQuery, displayField;
  bool hasGeometryField = false;
  LONG srid = 0;
  bool hasSrid = false;
  LONG geometryType = 0;
  bool hasZ = false, hasM = false;
  DatabaseConnectionInfo database;
  std::wstring extentJson;
  std::wstring spatialReferenceJson;
  ComPtr<ISpatialReference> spatialReference;
};

// Dynamic hosting hands table names bracketed part by part ("[owner].[parcels]"); the
// name is what the brackets hold.
std::wstring Unbracketed(const std::wstring& name) {
  if (name.size() < 3 || name.front() != L'[' || name.back() != L']') return name;
  const std::wstring inner = name.substr(1, name.size() - 2);
  std::wstring out;
  size_t start = 0;
  for (size_t at = inner.find(L"].["); at != std::wstring::npos; at = inner.find(L"].[", start)) {
    out += inner.substr(start, at - start) + L".";
    start = at + 3;
  }
  return out + inner.substr(start);
}

HRESULT ReadHostedTable(IJSONObject* element, const DatabaseConnectionInfo& service, HostedTable* out) {
  ComPtr<IJSONObject> admin = dj::Child(element, L"adminLayerInfo");
  if (!admin) return E_INVALIDARG;
  if (!dj::Text(admin, L"tableName", &out->table) || out->table.empty()) return E_INVALIDARG;
  out->table = Unbracketed(out->table);
  bool hasOwn = false;
  DatabaseConnectionInfo own;
  HRESULT hr = ServiceDatabaseConnection::ReadLayer(admin, &hasOwn, &own);
  if (FAILED(hr)) return hr;
  out->database = hasOwn ? own : service;
  std::wstring text;
  dj::Text(element, L"geometryType", &text);
  out->geometryType = JSONDeserializerGdbImpl::ToGeometryType(text.c_str());
  dj::Bool(element, L"hasZ", &out->hasZ);
  dj::Bool(element, L"hasM", &out->hasM);
  dj::Text(element, L"definitionQuery", &out->definitionQuery);
  dj::Text(element, L"objectIdField", &out->objectIdFields);
  dj::Text(element, L"displayField", &out->displayField);
  if (ComPtr<IJSONObject> geometry = dj::Child(admin, L"geometryField")) {
    out->hasGeometryField = true;
    dj::Text(geometry, L"name", &out->geometryField);
    out->hasSrid = dj::Long(geometry, L"srid", &out->srid);
  }
  if (out->hasSrid && out->srid > 0) {
    ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory();
    ComPtr<ISpatialReference> sr;
    if (factory && SUCCEEDED(factory->CreateSpatialReference(out->srid, sr.GetAddressOf())) && sr) {
      out->spatialReferenceJson = L"{\"wkid\":" + std::to_wstring(out->srid) + L"}";
      out->spatialReference = sr;
    }
  }
  if (ComPtr<IJSONObject> extent = dj::Child(element, L"extent")) {
    ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
    ComPtr<IGeometry> envelope;
    BSTR json = nullptr;
    if (converter && SUCCEEDED(converter->ToGeometry(extent, formix::kGeometryEnvelope, 0, envelope.GetAddressOf())) &&
        envelope && SUCCEEDED(extent->ToJSONString(&json)) && json)
      out->extentJson.assign(json, SysStringLen(json));
    SysFreeString(json);
  }
  return S_OK;
}

// The fields of an info: the geodatabase fields of the query, the select names and the
// field descriptions.
struct FieldList {
  std::vector<std::wstring> names;
  ComPtr<IFieldsEdit> fields;
  std::vector<ComPtr<ICIMFieldDescription>> descriptions;
};

// The geometry field: its geometry definition carries the type, spatial reference,
// heights and measures; the spatial index grid is left to the data source.
HRESULT GeometryField(const HostedTable& table, ComPtr<IFieldEdit>& out) {
  ComPtr<IFieldEdit> field = CreateField();
  ComPtr<IFieldEdit2> withDefinition = field.As<IFieldEdit2>();
  ComPtr<IGeometryDefEdit> definition = CreateGeometryDefinition();
  ComPtr<IGeometryDefGrid> grid = definition.As<IGeometryDefGrid>();
  ComPtr<IGeometryDef> asDefinition = definition.As<IGeometryDef>();
  if (!field || !withDefinition || !definition || !grid || !asDefinition) return E_FAIL;
  HRESULT hr = field->put_Name(BString(table.geometryField));
  if (SUCCEEDED(hr)) hr = field->put_Type(tabulon::kFieldGeometry);
  if (SUCCEEDED(hr) && table.spatialReference) hr = definition->putref_SpatialReference(table.spatialReference);
  if (SUCCEEDED(hr)) hr = definition->put_GeometryType(table.geometryType);
  if (SUCCEEDED(hr)) hr = definition->put_HasZ(table.hasZ ? VARIANT_TRUE : VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = definition->put_HasM(table.hasM ? VARIANT_TRUE : VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = grid->put_GridCount(0);
  if (SUCCEEDED(hr)) hr = withDefinition->putref_GeometryDef(asDefinition);
  if (FAILED(hr)) return hr;
  out = field;
  return S_OK;
}

// Adds a named field once; a later field of a name already there is left out of the
// query's fields (the first stands).
HRESULT AddOnce(IFieldsEdit* fields, IFieldEdit* field) {
  ComPtr<IField> read = ComPtr<IFieldEdit>(field).As<IField>();
  ComPtr<IFields> list = ComPtr<IFieldsEdit>(fields).As<IFields>();
  BString name;
  LONG index = -1;
  if (!read || !list || FAILED(read->get_Name(&name))) return E_FAIL;
  if (name.IsEmpty() || FAILED(list->FindField(name, &index)) || index >= 0) return S_OK;
  return fields->AddField(read);
}

HRESULT ReadFields(IJSONObject* element, const HostedTable& table, FieldList* out) {
  out->fields = CreateFields();
  if (!out->fields) return E_FAIL;
  HRESULT hr = S_OK;
  if (table.hasGeometryField) {
    ComPtr<IFieldEdit> geometry;
    if (FAILED(hr = GeometryField(table, geometry)) || FAILED(hr = AddOnce(out->fields, geometry))) return hr;
  }
  ComPtr<IJSONArray> fields = dj::Array(element, L"fields");
  const LONG count = dj::Count(fields);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description = CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    ComPtr<IFieldEdit> field = CreateField();
    if (!description || !field) return E_FAIL;
    if (ComPtr<IJSONObject> item = dj::ElementObject(fields, i)) {
      std::wstring text;
      bool flag = false;
      LONG length = 0;
      if (dj::Text(item, L"name", &text) && !text.empty()) {
        std::wstring quoted;
        if (FAILED(FdaCoreUtil::AddDelimitersToIdentifier(text, L"", L"", &quoted))) return E_INVALIDARG;
        if (FAILED(hr = field->put_Name(BString(text)))) return hr;
        description->put_FieldName(text.c_str());
        out->names.push_back(text);
      }
      if (dj::Text(item, L"type", &text) && !text.empty()) {
        const LONG type = HostedLayerConversion::FieldTypeFromName(text);
        if (type < 0 || FAILED(field->put_Type(type))) return E_INVALIDARG;
        description->put_FieldType(type);
      }
      if (dj::Text(item, L"alias", &text) && !text.empty()) {
        if (FAILED(hr = field->put_AliasName(BString(text)))) return hr;
        description->put_Alias(text.c_str());
      }
      if (dj::Bool(item, L"editable", &flag)) description->put_ReadOnly(flag ? VARIANT_FALSE : VARIANT_TRUE);
      if (dj::Bool(item, L"visible", &flag)) description->put_Visible(flag ? VARIANT_TRUE : VARIANT_FALSE);
      if (dj::Bool(item, L"highlight", &flag)) description->put_Highlight(flag ? VARIANT_TRUE : VARIANT_FALSE);
      if (dj::Long(item, L"length", &length) && FAILED(field->put_Length(length))) return E_INVALIDARG;
      if (dj::Text(item, L"defaultValue", &text) && !text.empty() &&
          FAILED(hr = field->put_DefaultValue(Variant(text.c_str()))))
        return hr;
    }
    if (FAILED(hr = AddOnce(out->fields, field))) return hr;
    out->descriptions.push_back(description);
  }
  return S_OK;
}

// The query's fields as the connection keeps them: name, type, alias and length, the
// default value, and for the geometry field its geometry type, heights, measures and
// spatial reference id.
HRESULT QueryFieldsJson(IFieldsEdit* edit, std::wstring* json) {
  ComPtr<IFields> fields = ComPtr<IFieldsEdit>(edit).As<IFields>();
  ComPtr<IJSONArray> array = CreateJSONArray();
  LONG count = 0;
  if (!fields || !array || FAILED(fields->get_FieldCount(&count))) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    ComPtr<IJSONObject> item;
    HRESULT hr = fields->get_Field(i, field.GetAddressOf());
    if (SUCCEEDED(hr)) hr = array->CreateObject(item.GetAddressOf());
    if (SUCCEEDED(hr)) hr = JSONSerializerGdbImpl::QueryJSONField(field, item);
    if (FAILED(hr)) return hr;
    Variant value;
    if (field->get_DefaultValue(&value) == S_OK && value.vt == VT_BSTR && value.bstrVal)
      item->AddString(BString(L"defaultValue"), value.bstrVal);
    LONG type = 0;
    if (SUCCEEDED(field->get_Type(&type)) && type == tabulon::kFieldGeometry) {
      LONG geometryType = 0, srid = 0;
      VARIANT_BOOL z = VARIANT_FALSE, m = VARIANT_FALSE;
      ComPtr<IGeometryDef> definition = field.As<IGeometryDef>();
      ComPtr<ISpatialReference> sr;
      field->get_GeometryType(&geometryType);
      if (definition && (FAILED(definition->get_HasZ(&z)) || FAILED(definition->get_HasM(&m)))) return E_FAIL;
      item->AddLong(BString(L"geometryType"), geometryType);
      item->AddBoolean(BString(L"hasZ"), z);
      item->AddBoolean(BString(L"hasM"), m);
      if (field->get_SpatialReference(sr.GetAddressOf()) == S_OK && sr && SUCCEEDED(sr->get_FactoryCode(&srid)))
        item->AddLong(BString(L"srid"), srid);
    }
  }
  BSTR text = nullptr;
  if (FAILED(array->ToJSONString(&text)) || !text) return E_FAIL;
  json->assign(text, SysStringLen(text));
  SysFreeString(text);
  return S_OK;
}

HRESULT QueryConnection(const HostedTable& table, const std::wstring& query, const FieldList* fields,
                        const HostedConversionSettings& settings, bool featureLayer, ComPtr<ICIMDataConnection>& out) {
  ComPtr<ICIMSqlQueryDataConnection> sql = CreateSQLQueryDataConnection();
  ComPtr<ICIMDataConnection> connection = sql.As<ICIMDataConnection>();
  if (!sql || !connection) return E_FAIL;
  HRESULT hr = connection->put_WorkspaceFactory(table.database.workspaceFactory);
  if (SUCCEEDED(hr)) hr = connection->put_WorkspaceConnectionString(table.database.connectionString.c_str());
  if (SUCCEEDED(hr)) hr = connection->put_Dataset(table.table.c_str());
  if (SUCCEEDED(hr) && !featureLayer) hr = connection->put_DatasetType(kQueryDatasetType);
  if (SUCCEEDED(hr)) hr = sql->put_SqlQuery(query.c_str());
  if (SUCCEEDED(hr) && !table.objectIdFields.empty()) hr = sql->put_OIDFields(table.objectIdFields.c_str());
  if (SUCCEEDED(hr) && featureLayer) {
    hr = sql->put_GeometryType(table.geometryType);
    if (SUCCEEDED(hr) && !table.extentJson.empty()) hr = sql->put_Extent(table.extentJson.c_str());
    if (SUCCEEDED(hr) && !table.spatialReferenceJson.empty())
      hr = sql->put_SpatialReference(table.spatialReferenceJson.c_str());
    if (SUCCEEDED(hr)) hr = sql->put_SpatialStorageType(settings.spatialStorageType);
    if (SUCCEEDED(hr) && fields) {
      std::wstring json;
      hr = QueryFieldsJson(fields->fields, &json);
      if (SUCCEEDED(hr)) hr = sql->put_QueryFields(json.c_str());
    }
    if (SUCCEEDED(hr)) hr = sql->put_SRID(std::to_wstring(table.hasSrid ? table.srid : 0).c_str());
  }
  if (FAILED(hr)) return hr;
  out = connection;
  return S_OK;
}

HRESULT StandardConnection(const HostedTable& table, bool tableType, ComPtr<ICIMDataConnection>& out) {
  ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
  if (!connection) return E_FAIL;
  HRESULT hr = connection->put_WorkspaceFactory(table.database.workspaceFactory);
  if (SUCCEEDED(hr)) hr = connection->put_WorkspaceConnectionString(table.database.connectionString.c_str());
  if (SUCCEEDED(hr)) hr = connection->put_Dataset(table.table.c_str());
  if (SUCCEEDED(hr) && tableType) hr = connection->put_DatasetType(kQueryDatasetType);
  if (FAILED(hr)) return hr;
  out = connection;
  return S_OK;
}

// The feature table over the info's hosted table with the fields' descriptions.
HRESULT BuildFeatureTable(IJSONObject* element, const HostedTable& table, const HostedConversionSettings& settings,
                          bool addDescriptions, bool sqlConnection, ComPtr<ICIMDisplayTableDefinition>& out) {
  FieldList fields;
  HRESULT hr = ReadFields(element, table, &fields);
  if (FAILED(hr)) return hr;
  std::wstring query;
  hr = HostedLayerConversion::SelectQuery(table.hasGeometryField ? table.geometryField : L"", fields.names,
                                          table.table, settings, &query);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMDisplayTableDefinition> featureTable = CreateCIMFeatureTable();
  ComPtr<IArrayOfCIMFieldDescription> descriptions = CreateArrayOfCIMFieldDescription();
  if (!featureTable || !descriptions) return E_FAIL;
  if (!table.definitionQuery.empty()) featureTable->put_DefinitionExpression(table.definitionQuery.c_str());
  if (!table.displayField.empty()) featureTable->put_DisplayField(table.displayField.c_str());
  if (addDescriptions) {
    for (auto& description : fields.descriptions)
      if (FAILED(hr = descriptions->Add(description))) return hr;
    if (FAILED(hr = featureTable->putref_FieldDescriptions(descriptions))) return hr;
  }
  ComPtr<ICIMDataConnection> connection;
  hr = sqlConnection ? QueryConnection(table, query, &fields, settings, true, connection)
                     : StandardConnection(table, false, connection);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = featureTable->putref_DataConnection(connection))) return hr;
  out = featureTable;
  return S_OK;
}

HRESULT AddToDocument(ICIMRepository* document, IUnknown* definition, const std::wstring& serviceName,
                      std::wstring* uri, ComPtr<ICIMDefinition>& stored) {
  ComPtr<ICIMDefinition> asDefinition;
  BString made;
  if (!definition || FAILED(definition->QueryInterface(IID_ICIMDefinition, asDefinition.OutVoid())) ||
      FAILED(document->MakeURI(serviceName.c_str(), VARIANT_FALSE, &made)) || made.IsEmpty())
    return E_FAIL;
  asDefinition->put_URI(made.c_str());
  ComPtr<ICIMDefinition> kept;
  const HRESULT hr = document->AddDefinition(made.c_str(), asDefinition, kept.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!kept) return E_FAIL;
  *uri = made.str();
  stored = kept;
  return S_OK;
}

}  // namespace

LONG HostedLayerConversion::FieldTypeFromName(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    LONG type;
  } kTypes[] = {
      {L"ovraFieldTypeInteger", 1},       {L"ovraFieldTypeSmallInteger", 0},    {L"ovraFieldTypeBigInteger", 13},
      {L"ovraFieldTypeDouble", 3},        {L"ovraFieldTypeSingle", 2},          {L"ovraFieldTypeString", 4},
      {L"ovraFieldTypeDate", 5},          {L"ovraFieldTypeDateOnly", 14},       {L"ovraFieldTypeTimeOnly", 15},
      {L"ovraFieldTypeTimestampOffset", 16}, {L"ovraFieldTypeGeometry", 7},     {L"ovraFieldTypeOID", 6},
      {L"ovraFieldTypeBlob", 8},          {L"ovraFieldTypeRaster", 9},          {L"ovraFieldTypeGUID", 10},
      {L"ovraFieldTypeGlobalID", 11},     {L"ovraFieldTypeXML", 12},
  };
  for (const auto& entry : kTypes)
    if (name == entry.name) return entry.type;
  return -1;
}

HRESULT HostedLayerConversion::SelectQuery(const std::wstring& geometryField, const std::vector<std::wstring>& fields,
                                           const std::wstring& table, const HostedConversionSettings& settings,
                                           std::wstring* query) {
  if (!query) return E_POINTER;
  query->clear();
  std::wstring list, quoted;
  auto append = [&](const std::wstring& name) -> HRESULT {
    if (name.empty()) return S_OK;
    const HRESULT hr =
        FdaCoreUtil::AddDelimitersToIdentifier(name, settings.openingQuote, settings.closingQuote, &quoted);
    if (FAILED(hr)) return hr;
    if (!list.empty()) list += L',';
    list += quoted;
    return S_OK;
  };
  HRESULT hr = append(geometryField);
  for (size_t i = 0; SUCCEEDED(hr) && i < fields.size(); ++i) hr = append(fields[i]);
  if (FAILED(hr)) return hr;
  hr = FdaCoreUtil::AddDelimitersToIdentifier(table, settings.openingQuote, settings.closingQuote, &quoted);
  if (FAILED(hr)) return hr;
  *query = L"SELECT " + (list.empty() ? std::wstring(L"*") : list) + L" FROM " + quoted;
  return S_OK;
}

HRESULT HostedLayerConversion::ApplyViewLayerDefinition(IJSONObject* element, std::wstring* geometry,
                                                        LONG* relation) {
  if (!element || !geometry || !relation) return E_POINTER;
  geometry->clear();
  *relation = tabulon::kSpatialRelIntersects;
  ComPtr<IJSONObject> admin = dj::Child(element, L"adminLayerInfo");
  if (!admin) return E_UNEXPECTED;
  ComPtr<IJSONObject> view = dj::Child(admin, L"viewLayerDefinition");
  ComPtr<IJSONObject> table = dj::Child(view, L"table");
  ComPtr<IJSONObject> filter = dj::Child(table, L"filter");
  ComPtr<IJSONObject> value = dj::Child(filter, L"value");
  if (!value) return S_FALSE;
  std::wstring text;
  if (!dj::Text(value, L"geometryType", &text) || text.empty()) return E_FAIL;
  // A geometry type name the reader does not know would let any geometry through.
  const LONG type = JSONDeserializerGdbImpl::ToGeometryType(text.c_str());
  if (type == 0) return E_INVALIDARG;
  ComPtr<IJSONObject> shape = dj::Child(value, L"geometry");
  if (!shape) return E_FAIL;
  ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  if (!converter) return E_FAIL;
  ComPtr<IGeometry> read;
  HRESULT hr = converter->ToGeometry(shape, type, 0, read.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!read) return E_FAIL;
  if (!dj::Text(filter, L"operator", &text) || text.empty()) return E_FAIL;
  LONG parsed = 0;
  if (FAILED(hr = JSONHandlerHelpersGDB::ParseSpatialRel(BString(text), &parsed))) return hr;
  BSTR json = nullptr;
  if (FAILED(hr = converter->WriteGeometryText(read, -1, &json)) || !json) {
    SysFreeString(json);
    return FAILED(hr) ? hr : E_FAIL;
  }
  geometry->assign(json, SysStringLen(json));
  SysFreeString(json);
  *relation = parsed;
  return S_OK;
}

HRESULT HostedLayerConversion::AddCatalogLayerDefinition(ICIMRepository* document, IJSONObject* element,
                                                         const DatabaseConnectionInfo& service, ICIMMap* map,
                                                         const std::wstring& serviceName, std::wstring* uri,
                                                         ComPtr<ICIMLayerDefinition>& layer) {
  if (!document || !element || !map) return E_INVALIDARG;
  if (!uri) return E_POINTER;
  HostedTable table;
  HRESULT hr = ReadHostedTable(element, service, &table);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMDataConnection> connection;
  if (FAILED(hr = StandardConnection(table, false, connection))) return hr;
  ComPtr<ICIMDisplayTableDefinition> featureTable = CreateCIMFeatureTable();
  if (!featureTable) return E_FAIL;
  if (FAILED(hr = featureTable->putref_DataConnection(connection))) return hr;
  ComPtr<ITable> opened;
  if (FAILED(hr = Kesh::GetTableFromDataConnection(connection, opened.GetAddressOf()))) return hr;
  ComPtr<IFeatureClass> featureClass = opened.As<IFeatureClass>();
  if (!featureClass) return E_INVALIDARG;
  ComPtr<ICIMLayerDefinition> catalog;
  if (FAILED(hr = Kesh::CatalogLayerUtil::CreateCatalogLayerDefinitionFromData(connection, featureClass, document, map,
                                                                              nullptr, catalog.GetAddressOf())))
    return hr;
  if (!catalog) return E_FAIL;
  std::wstring text;
  if (dj::Text(element, L"name", &text) && !text.empty()) catalog->put_Name(text.c_str());
  if (dj::Text(element, L"description", &text) && !text.empty()) catalog->put_Description(text.c_str());
  if (dj::Text(element, L"copyrightText", &text) && !text.empty()) catalog->put_Attribution(text.c_str());
  ComPtr<ICIMDefinition> stored;
  std::wstring made;
  if (FAILED(hr = AddToDocument(document, catalog, serviceName, &made, stored))) return hr;
  ComPtr<ICIMLayerDefinition> kept = stored.As<ICIMLayerDefinition>();
  if (!kept) return E_FAIL;
  *uri = made;
  layer = kept;
  return S_OK;
}

HRESULT HostedLayerConversion::AddFeatureLayerDefinition(ICIMRepository* document, IJSONObject* element,
                                                         const DatabaseConnectionInfo& service,
                                                         const std::wstring& serviceName,
                                                         const HostedConversionSettings& settings, std::wstring* uri,
                                                         ComPtr<ICIMLayerDefinition>& layer) {
  if (!document || !element) return E_INVALIDARG;
  if (!uri) return E_POINTER;
  HostedTable table;
  HRESULT hr = ReadHostedTable(element, service, &table);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMFeatureLayerDefinition> feature = CreateAs<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  ComPtr<ICIMLayerDefinition> common = feature.As<ICIMLayerDefinition>();
  ComPtr<ICIMGeoFeatureLayerDefinition> geo = feature.As<ICIMGeoFeatureLayerDefinition>();
  if (!feature || !common || !geo) return E_FAIL;
  std::wstring text;
  double scale = 0;
  if (dj::Text(element, L"name", &text) && !text.empty()) common->put_Name(text.c_str());
  if (dj::Text(element, L"description", &text) && !text.empty()) common->put_Description(text.c_str());
  if (dj::Text(element, L"copyrightText", &text) && !text.empty()) common->put_Attribution(text.c_str());
  if (dj::Double(element, L"minScale", &scale) && FAILED(hr = common->put_MinScale(scale))) return E_INVALIDARG;
  if (dj::Double(element, L"maxScale", &scale) && FAILED(hr = common->put_MaxScale(scale))) return E_INVALIDARG;
  if (ComPtr<IJSONObject> drawingInfo = dj::Child(element, L"drawingInfo")) {
    // Label classes the reader takes; one it refuses is left out.
    if (ComPtr<IJSONArray> labeling = dj::Array(drawingInfo, L"labelingInfo")) {
      ComPtr<IArrayOfCIMLabelClass> classes = CreateLabelClassList();
      const LONG count = dj::Count(labeling);
      for (LONG i = 0; classes && i < count; ++i) {
        ComPtr<IJSONObject> json = dj::ElementObject(labeling, i);
        ComPtr<ICIMLabelClass> label = CreateAs<ICIMLabelClass>(CLSID_CIMLabelClass);
        if (json && label &&
            SUCCEEDED(Kesh::JSONDeserializerRendix().CreateCIMLabelProperties(json, 0, table.geometryType, label)))
          classes->Add(label);
      }
      LONG added = 0;
      if (classes && SUCCEEDED(classes->get_Count(&added)) && added > 0 &&
          SUCCEEDED(geo->putref_LabelClasses(classes)))
        geo->put_LabelVisibility(VARIANT_TRUE);
    }
    // A renderer the reader does not take leaves the layer without one.
    ComPtr<ICIMRenderer> renderer;
    if (ComPtr<IJSONObject> json = dj::Child(drawingInfo, L"renderer"))
      if (FAILED(Kesh::JSONDeserializerRendix().CreateCIMRendererEx(json, table.geometryType,
                                                                     renderer.GetAddressOf())))
        renderer.Reset();
    if (renderer) geo->putref_Renderer(renderer);
  }
  // Templates the reader refuses leave the layer without any.
  ComPtr<IArrayOfCIMEditingTemplate> templates;
  if (SUCCEEDED(Kesh::JSONDeserializerRendix().CreateCIMEditingTemplates(element, LONG(0x80000000),
                                                                         templates.GetAddressOf())) &&
      templates)
    feature->putref_FeatureTemplates(templates);
  ComPtr<ICIMDisplayTableDefinition> featureTable;
  if (FAILED(hr = BuildFeatureTable(element, table, settings, settings.exportFieldDefinitions,
                                    !settings.databaseConnection, featureTable)))
    return hr;
  featureTable->put_UseSubtypeValue(VARIANT_FALSE);
  bool isView = false;
  if (settings.preserveViewExtent && dj::Bool(element, L"isView", &isView) && isView) {
    std::wstring geometry;
    LONG relation = 0;
    if (FAILED(hr = ApplyViewLayerDefinition(element, &geometry, &relation))) return hr;
    if (hr == S_OK && (FAILED(hr = featureTable->put_FilterGeometry(geometry.c_str())) ||
                       FAILED(hr = featureTable->put_SpatialRelationship(relation))))
      return hr;
  }
  if (FAILED(hr = feature->putref_FeatureTable(featureTable))) return hr;
  LONG id = 0;
  if (settings.saveLayerIds && dj::Long(element, L"id", &id)) common->put_ServiceLayerID(id);
  ComPtr<ICIMDefinition> stored;
  std::wstring made;
  if (FAILED(hr = AddToDocument(document, feature, serviceName, &made, stored))) return hr;
  ComPtr<ICIMLayerDefinition> kept = stored.As<ICIMLayerDefinition>();
  if (!kept) return E_FAIL;
  *uri = made;
  layer = kept;
  return S_OK;
}

HRESULT HostedLayerConversion::AddStandaloneTableDefinition(ICIMRepository* document, IJSONObject* element,
                                                            const DatabaseConnectionInfo& service,
                                                            const std::wstring& serviceName,
                                                            const HostedConversionSettings& settings,
                                                            std::wstring* uri,
                                                            ComPtr<ICIMStandaloneTableDefinition>& table) {
  if (!document || !element) return E_INVALIDARG;
  if (!uri) return E_POINTER;
  ComPtr<ICIMStandaloneTableDefinition> definition =
      CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  ComPtr<ICIMDisplayTableDefinition> display = definition.As<ICIMDisplayTableDefinition>();
  if (!definition || !display) return E_FAIL;
  std::wstring text;
  dj::Text(element, L"name", &text);
  definition->put_Name(text.c_str());
  if (dj::Text(element, L"description", &text) && !text.empty()) definition->put_Description(text.c_str());
  HRESULT hr = RewriteStandaloneTable(service, element, settings, definition);
  if (FAILED(hr)) return hr;
  if (settings.databaseConnection) {
    HostedTable hosted;
    ComPtr<ICIMDataConnection> connection;
    if (FAILED(hr = ReadHostedTable(element, service, &hosted)) ||
        FAILED(hr = StandardConnection(hosted, true, connection)) ||
        FAILED(hr = definition->putref_DataConnection(connection)))
      return hr;
  }
  ComPtr<IArrayOfCIMFieldDescription> descriptions = CreateArrayOfCIMFieldDescription();
  if (!descriptions) return E_FAIL;
  ComPtr<IJSONArray> fields = dj::Array(element, L"fields");
  if (settings.exportFieldDefinitions && fields) {
    const LONG count = dj::Count(fields);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMFieldDescription> description = CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
      if (!description) return E_FAIL;
      if (ComPtr<IJSONObject> item = dj::ElementObject(fields, i)) {
        bool flag = false;
        if (dj::Text(item, L"name", &text) && !text.empty()) description->put_FieldName(text.c_str());
        if (dj::Text(item, L"alias", &text) && !text.empty()) description->put_Alias(text.c_str());
        if (dj::Bool(item, L"editable", &flag)) description->put_ReadOnly(flag ? VARIANT_FALSE : VARIANT_TRUE);
        if (dj::Bool(item, L"visible", &flag)) description->put_Visible(flag ? VARIANT_TRUE : VARIANT_FALSE);
      }
      if (FAILED(hr = descriptions->Add(description))) return hr;
    }
    if (FAILED(hr = display->putref_FieldDescriptions(descriptions))) return hr;
  }
  LONG id = 0;
  if (settings.saveLayerIds && dj::Long(element, L"id", &id)) definition->put_ServiceTableID(id);
  ComPtr<ICIMDefinition> stored;
  std::wstring made;
  if (FAILED(hr = AddToDocument(document, definition, serviceName, &made, stored))) return hr;
  ComPtr<ICIMStandaloneTableDefinition> kept = stored.As<ICIMStandaloneTableDefinition>();
  if (!kept) return E_FAIL;
  *uri = made;
  table = kept;
  return S_OK;
}

HRESULT HostedLayerConversion::RewriteFeatureLayer(const DatabaseConnectionInfo& service, IJSONObject* info,
                                                   const HostedConversionSettings& settings,
                                                   ICIMFeatureLayerDefinition* layer) {
  if (!info) return E_INVALIDARG;
  if (!layer) return E_POINTER;
  HostedTable table;
  HRESULT hr = ReadHostedTable(info, service, &table);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMDisplayTableDefinition> featureTable;
  if (FAILED(hr = BuildFeatureTable(info, table, settings, true, true, featureTable))) return hr;
  return layer->putref_FeatureTable(featureTable);
}

HRESULT HostedLayerConversion::RewriteStandaloneTable(const DatabaseConnectionInfo& service, IJSONObject* info,
                                                      const HostedConversionSettings& settings,
                                                      ICIMStandaloneTableDefinition* table) {
  if (!info) return E_INVALIDARG;
  if (!table) return E_POINTER;
  ComPtr<ICIMDisplayTableDefinition> display = ComPtr<ICIMStandaloneTableDefinition>(table).As<ICIMDisplayTableDefinition>();
  if (!display) return E_NOINTERFACE;
  HostedTable hosted;
  HRESULT hr = ReadHostedTable(info, service, &hosted);
  if (FAILED(hr)) return hr;
  std::wstring query;
  if (FAILED(hr = SelectQuery(L"", {}, hosted.table, settings, &query))) return hr;
  ComPtr<ICIMDataConnection> connection;
  if (FAILED(hr = QueryConnection(hosted, query, nullptr, settings, false, connection))) return hr;
  if (FAILED(hr = table->putref_DataConnection(connection))) return hr;
  if (!hosted.definitionQuery.empty()) display->put_DefinitionExpression(hosted.definitionQuery.c_str());
  if (!hosted.displayField.empty()) display->put_DisplayField(hosted.displayField.c_str());
  return S_OK;
}

}  // namespace ovra
