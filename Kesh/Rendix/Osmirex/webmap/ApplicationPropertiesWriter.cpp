#include "webmap/ApplicationPropertiesWriter.h"

#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/String.h>
#include <Tabulon/Fields.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/Table.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

constexpr LONG kBaseMapLayer = Kesh::LayerUtil::ovraCIMMapLayerTypeBasemap;
// A field whose type cannot be read counts as a blob.
constexpr LONG kUnreadableFieldType = 8;

ComPtr<ITable> OpenTable(JSONWebConverter& converter, ICIMDataConnection* connection) {
  ComPtr<ITable> table;
  const std::wstring folder = converter.LocalDataFolder();
  if (!connection || FAILED(Kesh::GetTableFromDataConnection(connection, table.GetAddressOf(),
                                                             folder.empty() ? nullptr : folder.c_str())))
    return nullptr;
  return table;
}

// One entry per searchable field description of `display` that names a field of `table` of a type the
// viewer searches; other types add the warning.
void WriteEntries(SearchEntryWalk& walk, const BString& id, const BString& itemName, ICIMDisplayTableDefinition* display,
                  ITable* table) {
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  ComPtr<IFields> fields;
  LONG count = 0;
  if (!display || display->get_FieldDescriptions(descriptions.GetAddressOf()) != S_OK || !descriptions ||
      FAILED(descriptions->get_Count(&count)) || FAILED(table->get_Fields(fields.GetAddressOf())) || !fields)
    return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    if (FAILED(descriptions->get_Item(i, description.GetAddressOf())) || !description) continue;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(description->get_Searchable(&enabled)) || !enabled) continue;
    VARIANT_BOOL exact = VARIANT_FALSE;
    description->get_ExactMatch(&exact);
    BString name;
    description->get_FieldName(name.Out());
    LONG index = -1;
    ComPtr<IField> field;
    if (name.IsEmpty() || FAILED(fields->FindField(name, &index)) || index < 0 ||
        FAILED(fields->get_Field(index, field.GetAddressOf())) || !field)
      continue;
    LONG type = kUnreadableFieldType;
    if (FAILED(field->get_Type(&type))) type = kUnreadableFieldType;
    const wchar_t* typeName = JSONHandlerHelpersGDB::FieldsTypeToString(type);
    if (type == 7 || type == 8) continue;
    if (type != 0 && type != 1 && type != 4) {
      walk.warnings = BString(walk.warnings.str() +
                              String::Format(walk.warningFormat.c_str(), typeName, itemName.c_str(), name.c_str()).str());
      continue;
    }
    ComPtr<IJSONObject> entry = CreateJSONObject();
    ComPtr<IJSONObject> fieldJSON;
    if (!entry || FAILED(entry->AddString(BString(WebMapConstants::c_id), id)) ||
        FAILED(entry->CreateMemberObject(BString(L"field"), fieldJSON.GetAddressOf())) || !fieldJSON)
      continue;
    fieldJSON->AddBoolean(BString(L"exactMatch"), exact ? VARIANT_TRUE : VARIANT_FALSE);
    fieldJSON->AddString(BString(L"name"), name);
    fieldJSON->AddString(BString(L"type"), BString(typeName));
    LONG members = 0;
    if (SUCCEEDED(fieldJSON->GetMemberCount(&members)) && members > 0) walk.entries.Get()->AddObject(entry.get());
  }
}

// The written JSON's id of the definition; empty when it was not written.
BString WrittenId(JSONWebConverter& converter, ICIMDefinition* definition) {
  const JSONObj written = converter.FindWrittenJSON(definition);
  if (!written) return BString(L"");
  return written.GetString(WebMapConstants::c_id);
}

}  // namespace

void WriteLayerSearchEntries(SearchEntryWalk& walk, ICIMLayerDefinition* layer) {
  ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(layer);
  VARIANT_BOOL searchable = VARIANT_FALSE;
  if (!feature || FAILED(feature->get_Searchable(&searchable)) || !searchable ||
      Kesh::LayerUtil::GetMapLayerType(layer) == kBaseMapLayer)
    return;
  const BString id = WrittenId(walk.converter, Kesh::As<ICIMDefinition>(layer).get());
  if (id.IsEmpty()) return;
  BString name;
  layer->get_Name(name.Out());
  ComPtr<ICIMDisplayTableDefinition> featureTable;
  ComPtr<ICIMDataConnection> connection;
  if (feature->get_FeatureTable(featureTable.GetAddressOf()) != S_OK || !featureTable ||
      featureTable->get_DataConnection(connection.GetAddressOf()) != S_OK)
    return;
  ComPtr<ITable> table = OpenTable(walk.converter, connection.get());
  if (!table) return;
  WriteEntries(walk, id, name, featureTable.get(), table.get());
}

void WriteTableSearchEntries(SearchEntryWalk& walk, ICIMStandaloneTableDefinition* table) {
  VARIANT_BOOL searchable = VARIANT_FALSE;
  if (!table || FAILED(table->get_Searchable(&searchable)) || !searchable) return;
  const BString id = WrittenId(walk.converter, Kesh::As<ICIMDefinition>(table).get());
  if (id.IsEmpty()) return;
  BString name;
  table->get_Name(name.Out());
  ComPtr<ICIMDataConnection> connection;
  if (table->get_DataConnection(connection.GetAddressOf()) != S_OK) return;
  ComPtr<ITable> data = OpenTable(walk.converter, connection.get());
  if (!data) return;
  WriteEntries(walk, id, name, Kesh::As<ICIMDisplayTableDefinition>(table).get(), data.get());
}

JSONObj WriteApplicationProperties(JSONWebConverter& converter, ICIMMapDefinition* map,
                                   IArrayOfCIMDefinition* definitions, IArrayOfCIMDefinition* tableDefinitions,
                                   BString* warnings) {
  if (!map) return {};
  ComPtr<IJSONObject> result = CreateJSONObject();
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
  if (!result || !view) return JSONObj(result.get());
  ComPtr<IJSONArray> layers = CreateJSONArray(), tables = CreateJSONArray();
  if (!layers || !tables) return JSONObj(result.get());
  const BString format(String(7111, ResourceModule()).str());
  BString warningText(L"");

  if (definitions) {
    SearchEntryWalk walk{converter, format, warningText, JSONArr(layers.get())};
    SAFEARRAY* uris = nullptr;
    if (SUCCEEDED(view->get_Layers(&uris)))
      Kesh::LayerUtil::ForEachLayer(Kesh::TextsOf(uris), definitions, true, [&](ICIMLayerDefinition* layer) {
        if (layer) WriteLayerSearchEntries(walk, layer);
        return true;
      });
  }
  if (tableDefinitions) {
    SearchEntryWalk walk{converter, format, warningText, JSONArr(tables.get())};
    LONG count = 0;
    tableDefinitions->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMDefinition> definition;
      if (SUCCEEDED(tableDefinitions->get_Item(i, definition.GetAddressOf())))
        if (ComPtr<ICIMStandaloneTableDefinition> table = Kesh::As<ICIMStandaloneTableDefinition>(definition.get()))
          WriteTableSearchEntries(walk, table.get());
    }
  }
  LONG layerCount = 0, tableCount = 0;
  layers->GetCount(&layerCount);
  tables->GetCount(&tableCount);
  if (layerCount > 0 || tableCount > 0) {
    ComPtr<IJSONObject> viewing, search;
    if (SUCCEEDED(result->CreateMemberObject(BString(L"viewing"), viewing.GetAddressOf())) && viewing &&
        SUCCEEDED(viewing->CreateMemberObject(BString(L"search"), search.GetAddressOf())) && search) {
      search->AddBoolean(BString(L"enabled"), VARIANT_TRUE);
      if (layerCount > 0) search->AddArray(BString(L"layers"), layers.get());
      if (tableCount > 0) search->AddArray(BString(L"tables"), tables.get());
    }
  }
  if (warnings) *warnings = warningText;
  return JSONObj(result.get());
}

}  // namespace ovra
