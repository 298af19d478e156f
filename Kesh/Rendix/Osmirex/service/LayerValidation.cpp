/*
 * Finds layers and standalone tables whose data cannot be reached, in two ways.
 * CollectInvalidLayers only looks: it fills parallel lists, which ValidateMap turns into one error
 * per broken item for the caller. CheckForInvalidLayersAndTables first tries to reconnect each
 * broken item and reports those that stay broken to the error collection, the log and the object's
 * validation error list. Both judge a layer by its valid flag and a table by whether it yields a
 * data source.
 */
#include "service/LayerValidation.h"

#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/InvalidDataRecord.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

const wchar_t* WorkspaceTypeText(LONG factory) {
  switch (factory) {
    case ovraCIMWorkspaceFactoryFileGDB: return L"FileGDB";
    case ovraCIMWorkspaceFactorySDE: return L"SDE";
    case ovraCIMWorkspaceFactoryShapefile: return L"Shapefile";
    case ovraCIMWorkspaceFactorySqlite: return L"Sqlite";
    default: return L"Custom";
  }
}

// Workspace connection strings may carry credentials: PASSWORD=... values are masked.
String ConnectionForDisplay(const wchar_t* connection) {
  // The key is compared trimmed and without regard to case, and other parts are kept as they are:
  // "SERVER=a;PASSWORD=x" becomes "SERVER=a;PASSWORD=*****".
  std::wstring out;
  const DelimitedList parts(connection, L';');
  for (const std::wstring& part : parts.Items()) {
    if (!out.empty()) out += L';';
    size_t equals = part.find(L'=');
    String key(equals == std::wstring::npos ? part : part.substr(0, equals));
    out += key.Trim().EqualsNoCase(L"PASSWORD") ? key.str() + L"=*****" : part;
  }
  return String(out);
}

// Each Add appends one element to all four lists, so the same index describes the same item in
// each. An item without a connection gets empty strings for type, connection and dataset, which
// keeps the lists aligned.
struct InvalidLists {
  ComPtr<IStringArray> names, connections, types, datasets;

  void Add(const wchar_t* name, ICIMDataConnection* connection) {
    BString dataset, workspace;
    LONG factory = 0;
    String type, display;
    if (connection) {
      connection->get_WorkspaceFactory(&factory);
      connection->get_Dataset(dataset.Out());
      connection->get_WorkspaceConnectionString(workspace.Out());
      type = WorkspaceTypeText(factory);
      display = ConnectionForDisplay(workspace.c_str());
    }
    names->Add(BString(name));
    connections->Add(BString(display));
    types->Add(BString(type));
    datasets->Add(dataset);
  }
};

// Prefers the name in the layer's definition and falls back to the layer's own name when there is
// no definition.
BString LayerName(IMELayer* layer) {
  BString name;
  ComPtr<ICIMLayerDefinition> definition;
  if (SUCCEEDED(layer->get_LayerDefinition(&definition)) && definition) definition->get_Name(name.Out());
  else layer->get_Name(name.Out());
  return name;
}

// The flag starts as false, so a layer that gives no answer counts as broken.
bool IsValid(IMELayer* layer) {
  VARIANT_BOOL valid = VARIANT_FALSE;
  layer->get_Valid(&valid);
  return valid != VARIANT_FALSE;
}

// Asks for exactly S_OK and a non-null table; a success code without a table still counts as
// broken.
bool HasDataSource(IMEStandaloneTable* table) {
  ComPtr<ITable> data;
  return table->get_DataSource(&data) == S_OK && data;
}

// The text of the error info the thread holds, taken off the thread.
String TakeErrorText() {
  ComPtr<IErrorInfo> info;
  BString text;
  if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(text.Out());
  return String(text.c_str());
}

// Does nothing for a null map or one without standalone tables, and skips a table that cannot be
// fetched, so visit never sees null.
void ForEachStandaloneTable(IMEMap* map, const auto& visit) {
  ComPtr<IMEStandaloneTableContainer> tables;
  if (!map || FAILED(tables.QueryFrom(map))) return;
  LONG count = 0;
  tables->get_StandaloneTableCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    if (SUCCEEDED(tables->get_StandaloneTable(i, &table)) && table) visit(table.get());
  }
}

// Returns null when the map is null or is no layer container; the callers test for that before
// their loop.
ComPtr<IEnumMELayer> AllLayers(IMEMap* map, const IID* filter) {
  ComPtr<IMELayerContainer> container;
  ComPtr<IEnumMELayer> layers;
  if (map && SUCCEEDED(container.QueryFrom(map))) container->GetLayers(filter, VARIANT_TRUE, &layers);
  if (layers) layers->Reset();
  return layers;
}

// Appends one record to the object's validation error list, creating the list on first
// use; nothing is recorded when the list or the record cannot be created.
void RecordInvalidData(Osmirex* object, const wchar_t* name) {
  if (!object->validationErrors && FAILED(TryCreateArray(object->validationErrors))) return;
  ComPtr<IInvalidDataRecord> record = CreateAs<IInvalidDataRecord>(CLSID_InvalidDataRecord);
  // Stays null when the record itself could not be created, so the one test below covers both
  // cases.
  ComPtr<IInvalidDataMessage> message = record ? record.As<IInvalidDataMessage>() : nullptr;
  if (!message) return;
  record->put_Name(BString(name));
  record->put_IsDataError(VARIANT_TRUE);
  message->put_Message(BString(String::Format(String(7108, ResourceModule()), name ? name : L"")));
  message->put_IsError(VARIANT_TRUE);
  message->put_IsFatal(VARIANT_TRUE);
  message->put_IsReported(VARIANT_TRUE);
  object->validationErrors->Add(record.get());
}

// The message of a broken layer or table: the text with its name and the map's, then the
// reconnect's error text.
String BrokenItemMessage(UINT textId, const wchar_t* name, const wchar_t* mapName, const String& error) {
  std::wstring text = String(textId, ResourceModule()).str();
  // Replaces the first occurrence of a two-character marker. A text "%1 in %2" with layer roads
  // and map City gives "roads in City", followed directly by the error text.
  auto replace = [&text](const wchar_t* marker, const wchar_t* value) {
    size_t at = text.find(marker);
    if (at != std::wstring::npos) text.replace(at, 2, value ? value : L"");
  };
  replace(L"%1", name);
  replace(L"%2", mapName);
  return String(text + error.str());
}

}  // namespace

HRESULT CollectInvalidLayers(Osmirex* object, BSTR mapName, IStringArray** names, IStringArray** connections,
                             IStringArray** workspaceTypes, IStringArray** datasets, VARIANT_BOOL* valid) {
  // The type and dataset outputs are optional; the other three are required and get their defaults
  // before any later failure can return.
  if (!names || !connections || !valid) return E_POINTER;
  *names = nullptr;
  *connections = nullptr;
  *valid = VARIANT_TRUE;
  InvalidLists lists{CreateStringArray(), CreateStringArray(), CreateStringArray(), CreateStringArray()};
  if (!lists.names || !lists.connections || !lists.types || !lists.datasets) return E_OUTOFMEMORY;
  ComPtr<IUnknown> mapObject;
  ComPtr<IMEMap> map;
  if (FAILED(object->GetMap(mapName, &mapObject)) || !mapObject || FAILED(map.QueryFrom(mapObject))) return E_INVALIDARG;

  if (ComPtr<IEnumMELayer> layers = AllLayers(map, nullptr)) {
    // The pointer is emptied after each round, so Next writes into a null pointer.
    for (ComPtr<IMELayer> layer; layers->Next(&layer) == S_OK && layer; layer = nullptr) {
      BString name = LayerName(layer);
      // A broken layer without a name is passed over and does not make the map invalid. Tables
      // below are treated differently: a broken one counts even if its name is empty.
      if (IsValid(layer) || name.IsEmpty()) continue;
      ComPtr<ICIMDataConnection> connection;
      layer->get_DataConnection(&connection);
      lists.Add(name.c_str(), connection);
      *valid = VARIANT_FALSE;
    }
  }
  ForEachStandaloneTable(map, [&](IMEStandaloneTable* table) {
    if (HasDataSource(table)) return;
    ComPtr<ICIMStandaloneTableDefinition> definition;
    ComPtr<ICIMDataConnection> connection;
    BString name;
    if (SUCCEEDED(table->get_Definition(&definition)) && definition) {
      definition->get_Name(name.Out());
      definition->get_DataConnection(&connection);
    }
    lists.Add(name.c_str(), connection);
    *valid = VARIANT_FALSE;
  });
  // Detach passes the references to the caller. For a valid map the names and connections outputs
  // stay null.
  if (!*valid) {
    *names = lists.names.Detach();
    *connections = lists.connections.Detach();
    if (workspaceTypes) *workspaceTypes = lists.types.Detach();
    if (datasets) *datasets = lists.datasets.Detach();
  }
  return S_OK;
}

// Runs only when the property set carries a ValidateMap value, which names the map; without it the
// result is S_OK. A map with broken items gives E_FAIL, with the details in the error info.
HRESULT Osmirex::ValidateMap(IPropertySet* properties) {
  if (!properties) return E_POINTER;
  Variant mapName;
  if (properties->GetProperty(BString(L"ValidateMap"), &mapName) != S_OK) return S_OK;
  mapName.ChangeType(VT_BSTR);
  ComPtr<IStringArray> names, connections, types, datasets;
  VARIANT_BOOL valid = VARIANT_TRUE;
  // A map that no instance serves cannot be called valid.
  HRESULT hr = CollectInvalidLayers(this, mapName.vt == VT_BSTR ? mapName.bstrVal : nullptr, &names, &connections,
                                    &types, &datasets, &valid);
  if (FAILED(hr)) return hr;
  if (valid) return S_OK;
  // Drops error info left on the thread by earlier calls, so that it does not mix with the errors
  // gathered here.
  SetErrorInfo(0, nullptr);
  ErrorCollectionHelper errors(L"");
  LONG count = 0;
  names->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    BString name, type, dataset, connection;
    names->get_Element(i, name.Out());
    types->get_Element(i, type.Out());
    datasets->get_Element(i, dataset.Out());
    connections->get_Element(i, connection.Out());
    errors.AddError(E_FAIL,
                    String::Format(L"LAYER:%s WSTYPE:%s DATASET:%s CONNECTION:%s", name.c_str(), type.c_str(),
                                   dataset.c_str(), connection.c_str()),
                    L"ovraRendix.Osmirex", IID_IErrorInfo);
  }
  // Must come before the return, since the caller reads the details from the error info once it
  // sees E_FAIL.
  errors.SetErrorInfo();
  return E_FAIL;
}

int CheckForInvalidLayersAndTables(Osmirex* object, IMEMap* map, ErrorCollectionHelper* errors) {
  static const wchar_t kMethod[] = L"Osmirex::CheckForInvalidLayersAndTables";
  ComPtr<IMELayerContainer> container;
  if (!map || FAILED(container.QueryFrom(map))) return 0;
  BString mapName;
  map->get_Name(mapName.Out());
  const ServerLogger& logger = object->Logger();
  int result = 0;
  // Broken data counts whatever the log level: the service's start may depend on it.
  auto report = [&](HRESULT code, const String& message, const wchar_t* name) {
    result = 1;
    if (errors) errors->AddError(code, message, L"ovraRendix.Osmirex", IID_IMapServer);
    logger.LogMessage(2, kMethod, logmsg::kBrokenData.code, message);
    RecordInvalidData(object, name);
  };

  if (ComPtr<IEnumMELayer> layers = AllLayers(map, &IID_IMELayer)) {
    for (ComPtr<IMELayer> layer; layers->Next(&layer) == S_OK && layer; layer = nullptr) {
      if (IsValid(layer)) continue;
      HRESULT code = S_OK;
      BString error;
      // A layer that offers no reconnect interface is reported without a try and with an empty
      // error text.
      if (ComPtr<IMEDataReconnect> reconnect = layer.As<IMEDataReconnect>()) {
        SetErrorInfo(0, nullptr);
        code = reconnect->Reconnect();
        // The error info of the attempt is discarded because the layer keeps its own connection
        // error, read next. Tables have their text taken from the thread instead.
        SetErrorInfo(0, nullptr);
        layer->get_ConnectionError(error.Out());
        // The valid flag decides whether the reconnect worked, not the code it returned; that code
        // only goes into the report.
        if (IsValid(layer)) continue;
      }
      BString name = LayerName(layer);
      report(code, BrokenItemMessage(5508, name.c_str(), mapName.c_str(), String(error.c_str())), name.c_str());
    }
  }
  ForEachStandaloneTable(map, [&](IMEStandaloneTable* table) {
    if (HasDataSource(table)) return;
    SetErrorInfo(0, nullptr);
    HRESULT code = table->Reconnect();
    // Taken straight after Reconnect, before HasDataSource makes another call that could replace
    // the thread's error info.
    String error = TakeErrorText();
    if (HasDataSource(table)) return;
    BString name;
    table->get_Name(name.Out());
    report(code, BrokenItemMessage(7095, name.c_str(), mapName.c_str(), error), name.c_str());
  });
  return result;
}

}  // namespace ovra
