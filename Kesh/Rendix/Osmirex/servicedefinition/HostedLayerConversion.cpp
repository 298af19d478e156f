#include "servicedefinition/HostedLayerConversion.h"

#include <cwchar>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/BString.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>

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
    if (factory && SUCCEEDED(factory->CreateSpatialReference(out->srid, sr.GetAddressOf())) && sr)
      out->spatialReferenceJson = L"{\"wkid\":" + std::to_wstring(out->srid) + L"}";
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

// The fields of an info: the query fields JSON, the select names and the field descriptions.
struct FieldList {
  std::vector<std::wstring> names;
  ComPtr<IJSONArray> queryFields;
  std::vector<ComPtr<ICIMFieldDescription>> descriptions;
};

HRESULT ReadFields(IJSONObject* element, const HostedTable& table, FieldList* out) {
  out->queryFields = CreateJSONArray();
  if (!out->queryFields) return E_FAIL;
  if (table.hasGeometryField) {
    ComPtr<IJSONObject> field;
    if (FAILED(out->queryFields->CreateObject(field.GetAddressOf())) || !field) return E_FAIL;
    field->AddString(BString(L"name"), BString(table.geometryField));
    field->AddString(BString(L"type"), BString(L"ovraFieldTypeGeometry"));
    field->AddLong(BString(L"geometryType"), table.geometryType);
    field->AddBoolean(BString(L"hasZ"), table.hasZ ? VARIANT_TRUE : VARIANT_FALSE);
    field->AddBoolean(BString(L"hasM"), table.hasM ? VARIANT_TRUE : VARIANT_FALSE);
    if (table.hasSrid) field->AddLong(BString(L"srid"), table.srid);
  }
  ComPtr<IJSONArray> fields = dj::Array(element, L"fields");
  const LONG count = dj::Count(fields);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description = CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    ComPtr<IJSONObject> field;
    if (!description || FAILED(out->queryFields->CreateObject(field.GetAddressOf())) || !field) return E_FAIL;
    if (ComPtr<IJSONObject> item = dj::ElementObject(fields, i)) {
      std::wstring text;
      bool flag = false;
      LONG length = 0;
      if (dj::Text(item, L"name", &text) && !text.empty()) {
        std::wstring quoted;
        if (FAILED(FdaCoreUtil::AddDelimitersToIdentifier(text, L"", L"", &quoted))) return E_INVALIDARG;
        field->AddString(BString(L"name"), BString(text));
        description->put_FieldName(text.c_str());
        out->names.push_back(text);
      }
      if (dj::Text(item, L"type", &text) && !text.empty()) {
        const LONG type = HostedLayerConversion::FieldTypeFromName(text);
        if (type < 0) return E_INVALIDARG;
        field->AddString(BString(L"type"), BString(text));
        description->put_FieldType(type);
      }
      if (dj::Text(item, L"alias", &text) && !text.empty()) {
        field->AddString(BString(L"alias"), BString(text));
        description->put_Alias(text.c_str());
      }
      if (dj::Bool(item, L"editable", &flag)) description->put_ReadOnly(flag ? VARIANT_FALSE : VARIANT_TRUE);
      if (dj::Bool(item, L"visible", &flag)) description->put_Visible(flag ? VARIANT_TRUE : VARIANT_FALSE);
      if (dj::Bool(item, L"highlight", &flag)) description->put_Highlight(flag ? VARIANT_TRUE : VARIANT_FALSE);
      if (dj::Long(item, L"length", &length)) {
        if (length < 0) return E_INVALIDARG;
        field->AddLong(BString(L"length"), length);
      }
      if (dj::Text(item, L"defaultValue", &text) && !text.empty())
        field->AddString(BString(L"defaultValue"), BString(text));
    }
    out->descriptions.push_back(description);
  }
  return S_OK;
}

std::wstring JsonText(IJSONArray* array) {
  BSTR json = nullptr;
  std::wstring text;
  if (array && SUCCEEDED(array->ToJSONString(&json)) && json) text.assign(json, SysStringLen(json));
  SysFreeString(json);
  return text;
}

HRESULT QueryConnection(const HostedTable& table, const std::wstring& query, const FieldList* fields,
                        const HostedConversionSettings& settings, bool featureLayer, ComPtr<ICIMDataConnection>& out) {
  ComPtr<ICIMSqlQueryDataConnection> sql = CreateAs<ICIMSqlQueryDataConnection>(CLSID_CIMSqlQueryDataConnection);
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
    if (SUCCEEDED(hr) && fields) hr = sql->put_QueryFields(JsonText(fields->queryFields).c_str());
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
  ComPtr<ICIMDisplayTableDefinition> featureTable = CreateFeatureTableDescription();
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
  ComPtr<ICIMDisplayTableDefinition> featureTable;
  if (FAILED(hr = BuildFeatureTable(element, table, settings, settings.exportFieldDefinitions,
                                    !settings.databaseConnection, featureTable)))
    return hr;
  featureTable->put_UseSubtypeValue(VARIANT_FALSE);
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
