#include "webmap/StandaloneTableReader.h"

#include <limits>
#include <cwctype>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/DisplayField.h>
#include <Mervel/ServiceConnections.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/ExpressionPaths.h"
#include "webmap/PortalItemLayerReader.h"
#include "webmap/ServiceURLAccess.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// The subtype code tables hand to the editing templates reader.
constexpr LONG kTableSubtypeCode = std::numeric_limits<LONG>::min();
// The platform's dataset kind of a table.
constexpr LONG kTableDatasetType = 10;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The first definition the factory makes for the connection, when it is a standalone table.
ComPtr<ICIMStandaloneTableDefinition> FirstTableOf(ICIMLayerFactory* factory, ICIMDataConnection* connection) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  ComPtr<IUnknown> second;
  ComPtr<ICIMLayerDefinition> layer;
  if (FAILED(factory->CreateLayerWithDefinitions(connection, definitions.GetAddressOf(), second.GetAddressOf(),
                                                 layer.GetAddressOf())))
    return nullptr;
  LONG count = 0;
  if (definitions && SUCCEEDED(definitions->get_Count(&count)) && count > 0) {
    ComPtr<ICIMDefinition> first;
    if (FAILED(definitions->get_Item(0, first.GetAddressOf()))) return nullptr;
    return Kesh::As<ICIMStandaloneTableDefinition>(first.get());
  }
  return Kesh::As<ICIMStandaloneTableDefinition>(layer.get());
}

// The data table behind the table, opened from its data connection; null when it does not open.
ComPtr<ITable> DataTableOf(ICIMStandaloneTableDefinition* table, ICIMDisplayTableDefinition* display) {
  ComPtr<ICIMDataConnection> connection;
  if (table->get_DataConnection(connection.GetAddressOf()) != S_OK || !connection) {
    connection = nullptr;
    if (display) display->get_DataConnection(connection.GetAddressOf());
  }
  ComPtr<ITable> data;
  if (!connection || FAILED(Kesh::GetTableFromDataConnection(connection.get(), data.GetAddressOf()))) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return data;
}

}  // namespace

ComPtr<ICIMStandaloneTableDefinition> ConvertTableURLToCIM(JSONWebConverter& converter, const JSONObj& tableJSON,
                                                           ICIMLayerFactory* factory) {
  if (!tableJSON) return nullptr;
  std::wstring url = tableJSON.GetString(WebMapConstants::c_url).str();
  if (Lower(url).find(L"/rest/services/") == std::wstring::npos)
    AppendCustomParametersToURL(tableJSON.GetChild(WebMapConstants::c_customParameters), url);
  ComPtr<ICIMDataConnection> connection = Kesh::CreateServiceConnectionForPortalItem(url.c_str());
  if (!connection) return nullptr;
  ApplyCustomParametersToConnection(tableJSON, connection.get());
  // The entry is a table: the factory tells a table from a layer by the connection's dataset kind.
  if (FAILED(connection->put_DatasetType(kTableDatasetType))) return nullptr;

  ComPtr<ICIMLayerFactory> platformFactory;
  if (!factory) {
    platformFactory = CreateAs<ICIMLayerFactory>(CLSID_CIMLayerFactory);
    factory = platformFactory.get();
  }
  if (!factory) return nullptr;
  ComPtr<ICIMStandaloneTableDefinition> table = FirstTableOf(factory, connection.get());
  if (!table) return nullptr;

  // Ids of the web map's own tables and of the item's tables may be texts or numbers.
  const std::wstring id = PortalEntryIdText(tableJSON);
  if (!id.empty()) table->put_WebMapTableID(id.c_str());
  ReadPortalItemTableCharts(converter, tableJSON.GetString(L"serviceItemId").c_str(), id.c_str(), table.get());

  // The table has no web map id of its own: the converter's table by id records it.
  BString uri;
  table->get_URI(&uri);
  if (!uri.IsEmpty() && !id.empty()) {
    if (auto definition = Kesh::As<ICIMDefinition>(table.get())) converter.TablesByWebMapId()[id] = definition;
    converter.TolvexPaths().InsertCIMPathAndItemId(uri.str(), id);
  }
  ReadStandaloneTableProperties(converter, tableJSON, table.get());
  return table;
}

void ReadStandaloneTableProperties(JSONWebConverter& converter, const JSONObj& tableJSON,
                                   ICIMStandaloneTableDefinition* table) {
  if (!table || !tableJSON) return;
  const BString title = tableJSON.GetString(L"title");
  if (!title.IsEmpty()) table->put_Name(title.c_str());
  const BString itemId = tableJSON.GetString(WebMapConstants::c_itemId);
  if (!itemId.IsEmpty()) table->put_SourceItemID(itemId.c_str());

  auto display = Kesh::As<ICIMDisplayTableDefinition>(table);
  ComPtr<ITable> data = DataTableOf(table, display.get());

  const JSONObj popup = tableJSON.GetChild(L"popupInfo");
  if (popup && !popup.IsEmpty()) {
    converter.JSONReader().ReadPopupInfo(popup.Get(), table);
    ComPtr<ICIMPopupInfo> popupInfo;
    if (table->get_PopupInfo(&popupInfo) == S_OK) ConvertLayerPopupExpressions(converter, popupInfo.get(), table);
  }

  if (display) {
    const BString expression =
        tableJSON.GetChild(WebMapConstants::c_layerDefinition).GetString(L"definitionExpression");
    if (!expression.IsEmpty()) display->put_DefinitionExpression(expression.c_str());

    const JSONObj expressionInfo = tableJSON.GetChild(L"displayFieldExpressionInfo");
    if (expressionInfo.IsEmpty()) {
      BString field = tableJSON.GetString(L"displayField");
      if (field.IsEmpty()) {
        BSTR chosen = nullptr;
        if (SUCCEEDED(Kesh::GetDefaultDisplayField(L"", data.get(), &chosen))) field = BString::Attach(chosen);
        else SysFreeString(chosen);
      }
      display->put_DisplayField(field.c_str());
    } else if (auto info = CreateAs<ICIMExpressionInfo>(CLSID_CIMExpressionInfo)) {
      info->put_Expression(expressionInfo.GetString(L"expression").c_str());
      info->put_Title(expressionInfo.GetString(L"title").c_str());
      display->putref_DisplayExpressionInfo(info.get());
    }
  }

  ComPtr<IArrayOfCIMEditingTemplate> templates;
  if (SUCCEEDED(converter.JSONReader().CreateCIMEditingTemplates(tableJSON.Get(), kTableSubtypeCode,
                                                                 templates.GetAddressOf())) &&
      templates)
    table->putref_FeatureTemplates(templates.get());
}

}  // namespace ovra
