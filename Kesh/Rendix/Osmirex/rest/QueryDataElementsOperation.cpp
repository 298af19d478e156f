// The queryDataElements operation: the data element of each requested layer or standalone
// table (all of them when none is requested), written by the data element itself.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/DataElement.h>
#include <Tabulon/SQLSyntax.h>
#include <Tabulon/Workspace.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerMethodFrame.h"
#include "rest/JSONAnswerBytes.h"
#include "rest/LayerDataElement.h"
#include "rest/QueryDataElements.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr wchar_t kHandler[] = L"Osmirex::HandleREST_QueryDataElements";

// BuildFieldNameSet answers with this same 400 in two cases: no property set to fill, and a table
// whose fields cannot be read.
RESTErrorPtr FieldSetError() {
  return std::make_unique<RESTSupport::RESTError>(400, L"Invalid argument in generating fields name set.");
}

// Only an exact S_OK counts. With any other result, success codes such as S_FALSE included, the
// pointer is cleared, so callers need just one null test. A null layer gives null too.
ComPtr<IFeatureClass> FeatureClassOf(IMELayer* layer) {
  ComPtr<IFeatureClass> featureClass;
  if (layer && layer->get_FeatureClass(&featureClass) != S_OK) featureClass = nullptr;
  return featureClass;
}

// Takes a snapshot of the map's layers that holds a reference to each, so callers can loop without
// handling the enumerator. A null map or a failing call gives an empty list, which callers can't
// tell from a map without layers.
std::vector<ComPtr<IMELayer>> MapLayers(IMEMap* map) {
  std::vector<ComPtr<IMELayer>> list;
  ComPtr<IMELayerContainer> container;
  ComPtr<IEnumMELayer> layers;
  if (!map || FAILED(map->QueryInterface(IID_IMELayerContainer, container.OutVoid())) || !container ||
      FAILED(container->GetLayers(&IID_IMELayer, VARIANT_TRUE, &layers)) || !layers)
    return list;
  layers->Reset();
  ComPtr<IMELayer> layer;
  while (layers->Next(&layer) == S_OK && layer) {
    list.push_back(layer);
    // The list now holds its own reference; clearing the variable hands the next call an empty
    // pointer to fill.
    layer = nullptr;
  }
  return list;
}

void SetProperty(IPropertySet* set, const wchar_t* name, const Variant& value) {
  set->SetProperty(BString(name), value);
}

}  // namespace

// The set only tests for repeats while the vector keeps the order: [3, 1, 3] gives 3, 1. An empty
// result matters to the caller, since CollectServiceLayerIds reads it as a request for everything;
// a list without one usable integer therefore counts as no list.
std::vector<long> ReadRequestedDataElementIds(IJSONObject* input) {
  std::vector<long> ids;
  std::set<long> seen;
  ComPtr<IJSONArray> layers;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  if (!input || FAILED(input->GetArray(BString(L"layers"), &layers, &found)) || !found || !layers ||
      FAILED(layers->GetCount(&count)))
    return ids;
  for (LONG i = 0; i < count; ++i) {
    LONG id = 0;
    VARIANT_BOOL has = VARIANT_FALSE;
    if (SUCCEEDED(layers->GetLong(i, &id, &has)) && has && seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

// Layers without a feature class, a dataset or a workspace are passed over, and so is a workspace
// that doesn't offer the syntax interface. Standalone tables are not looked at, so a map that
// holds nothing else ends in E_FAIL, which the handler turns into a 400.
HRESULT GetMapSQLSyntax(const DynamicMapService* engine, ComPtr<ISQLSyntax>& syntax) {
  if (!engine) return E_POINTER;
  for (const ComPtr<IMELayer>& layer : MapLayers(engine->GetMap())) {
    ComPtr<IFeatureClass> featureClass = FeatureClassOf(layer);
    ComPtr<IDataset> dataset = featureClass ? featureClass.As<IDataset>() : nullptr;
    ComPtr<IWorkspace> workspace;
    if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) continue;
    if ((syntax = workspace.As<ISQLSyntax>())) return S_OK;
  }
  return E_FAIL;
}

void CollectServiceLayerIds(const DynamicMapService* engine, ISQLSyntax* syntax, IPropertySet* classLayerIds,
                            std::vector<long>& requested, std::map<long, std::wstring>& shapeFields) {
  if (!engine || !syntax || !classLayerIds) return;
  std::vector<long> collected;
  std::set<long> seen;
  for (const ComPtr<IMELayer>& layer : MapLayers(engine->GetMap())) {
    const long id = engine->LayerID(layer);
    // The id is noted before the feature class is looked up, so a layer without one still belongs
    // to "all layers"; it merely adds no class name and no shape field.
    if (seen.insert(id).second) collected.push_back(id);
    ComPtr<IFeatureClass> featureClass = FeatureClassOf(layer);
    if (!featureClass) continue;
    BString shapeField, name;
    // emplace doesn't overwrite: if an id turns up twice, its first shape field stays.
    if (SUCCEEDED(featureClass->get_ShapeFieldName(shapeField.Out()))) shapeFields.emplace(id, shapeField.str());
    ComPtr<IDataset> dataset = featureClass.As<IDataset>();
    if (!dataset || FAILED(dataset->get_Name(name.Out())) || name.IsEmpty()) continue;
    // database.owner.table: the table part names the class.
    const std::wstring qualified = name.str();
    // The last dot decides. In "db.owner.roads" it is at index 8, so substr(9) gives "roads"; a
    // name without a dot is taken whole. Classes of different owners that share a table name thus
    // share one key.
    const size_t dot = qualified.rfind(L'.');
    const std::wstring table = dot == std::wstring::npos ? qualified : qualified.substr(dot + 1);
    SetProperty(classLayerIds, table.c_str(), Variant(static_cast<LONG>(id)));
  }
  // Tables go through the same set as the layers, so an id already listed is not added again.
  for (long id : engine->TableIds())
    if (seen.insert(id).second) collected.push_back(id);
  // Ids the request named are left as they are. The class map and the shape fields above are
  // filled from the whole map in either case, not just from the requested layers.
  if (requested.empty()) requested = collected;
}

// Looks for a feature class behind the layer first and tries a standalone table only when there is
// none. An id that yields no table at all is a success with an untouched set, not an error.
RESTErrorPtr BuildFieldNameSet(const MapLayerIDs* engine, long id, IPropertySet* fieldNames) {
  if (!fieldNames) return FieldSetError();
  ComPtr<ITable> table;
  if (ComPtr<IFeatureClass> featureClass = engine ? FeatureClassOf(engine->Layer(id)) : nullptr)
    table = featureClass.As<ITable>();
  else if (IMEStandaloneTable* standalone = engine ? engine->StandaloneTable(id) : nullptr) {
    if (standalone->get_DataSource(&table) != S_OK) table = nullptr;
    // When the data source has an inner table, the field names come from that one; otherwise the
    // source itself is read.
    if (ComPtr<ITable> inner = InnerTableOf(table.get())) table = inner;
  }
  if (!table) return nullptr;
  ComPtr<IFields> fields;
  if (FAILED(table->get_Fields(&fields)) || !fields) return FieldSetError();
  LONG count = 0;
  fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    BString name;
    // A field that can't be read or named is left out, and the rest are still collected.
    if (FAILED(fields->get_Field(i, &field)) || !field || FAILED(field->get_Name(name.Out()))) continue;
    // The name is both key and value, so the set can be searched by name and read back as a list
    // of names.
    SetProperty(fieldNames, name.c_str(), Variant(name.c_str()));
  }
  return nullptr;
}

// `options` is shared by all rounds and changed in each: the caller's entries stay, while
// "fieldNames" is replaced for every element written. After the call it still holds the set of the
// last layer that got that far.
RESTErrorPtr WriteLayerDataElements(const MapLayerIDs* engine, IMEMap* map, const std::vector<long>& ids,
                                    const std::map<long, std::wstring>& shapeFields, IPropertySet* options,
                                    IJSONArray* elements, const ServerLogger& logger) {
  for (long id : ids) {
    ComPtr<IDataElement> element;
    // Entries appended for earlier ids stay in `elements` on an error; the handler drops the whole
    // array then.
    if (RESTErrorPtr error = GetLayerDataElement(engine, map, id, element)) return error;
    if (!element) continue;
    // A new set for each id keeps the field names of one layer from showing up in the next.
    ComPtr<IPropertySet> fieldNames = CreateAs<IPropertySet>(CLSID_PropertySet);
    if (RESTErrorPtr error = BuildFieldNameSet(engine, id, fieldNames)) return error;
    // Adds the shape field the layer itself reported, in case the table's field list didn't bring
    // it. If it did, the same key is simply set again.
    if (auto shape = shapeFields.find(id); shape != shapeFields.end() && !shape->second.empty())
      SetProperty(fieldNames, shape->second.c_str(), Variant(shape->second.c_str()));
    // Has to come before WriteJSON, which gets the field names through `options` alone.
    SetProperty(options, L"fieldNames", Variant(static_cast<IUnknown*>(fieldNames.get())));
    ComPtr<ICIMJSONSerializable> serializer = element.As<ICIMJSONSerializable>();
    if (!serializer) continue;
    ComPtr<IJSONObjectEx> written = CreateJSONObjectEx();
    ComPtr<IJSONObject> entry = CreateJSONObject();
    if (!written || !entry) return std::make_unique<RESTSupport::RESTError>(RESTSupport::RESTError::GenericError);
    // A data element that cannot write itself is left out, as one without an element is.
    if (const HRESULT hr = serializer->WriteJSON(options, written.get()); FAILED(hr)) {
      logger.LogMessageFormat(2, kHandler, 0, L"The data element of layer %ld could not be written (0x%08lX).", id,
                              static_cast<unsigned long>(hr));
      continue;
    }
    // The entry is filled and appended only after the write succeeded, so a failed element leaves
    // no half-filled entry behind.
    entry->AddLong(BString(L"layerId"), id);
    entry->AddObject(BString(L"dataElement"), written.get());
    elements->AddObject(entry);
  }
  return nullptr;
}

// Reads the ids, finds the SQL syntax, collects the service's names and ids, then writes the
// elements. The order matters: the collecting step needs the syntax and may replace the empty id
// list, and the writing step needs the completed list and the shape fields.
HRESULT Osmirex::HandleREST_QueryDataElements(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                              const RESTSupport::PathValues& pathValues,
                                              const wchar_t* operationInput, const wchar_t*, IJSONObject*,
                                              IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!response) return E_POINTER;
  CurrentOperationScope method(object, kHandler);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  // On false, `hr` holds the value to return, and nothing has been taken from an instance yet.
  if (!ReadOperationInput(operationInput, input, responseProperties, response, &hr)) return hr;
  BString mapName;
  ServiceInstance* instance =
      GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.queryDataElements");
  if (!instance) return E_INVALIDARG;
  // Declared before `engine` is taken from the instance and kept to the end of the method, so it
  // covers every use of that raw pointer.
  ServiceInstanceLease lease(instance, &object->instances);
  ResetViewScope reset(instance);
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);

  std::vector<long> ids = ReadRequestedDataElementIds(input);
  ComPtr<ISQLSyntax> syntax;
  // This is checked even when only tables are requested: without a syntax no element is written.
  if (FAILED(GetMapSQLSyntax(engine, syntax)))
    return RESTSupport::HandleError(400, L"Failed to obtain SQLSyntax.", responseProperties, response);
  ComPtr<IPropertySet> classLayerIds = CreateAs<IPropertySet>(CLSID_PropertySet);
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  ComPtr<IJSONArray> elements = CreateJSONArray();
  if (!classLayerIds || !options || !elements) return E_OUTOFMEMORY;
  std::map<long, std::wstring> shapeFields;
  CollectServiceLayerIds(engine, syntax, classLayerIds, ids, shapeFields);
  // These two options hold for all layers and are set once; WriteLayerDataElements adds the one
  // that changes per layer.
  SetProperty(options, L"serializationObjective", Variant(L"fsRestAPI"));
  SetProperty(options, L"featureclassNameServiceLayerIdMap", Variant(static_cast<IUnknown*>(classLayerIds.get())));

  if (RESTErrorPtr error =
          WriteLayerDataElements(engine, engine->GetMap(), ids, shapeFields, options, elements, object->Logger()))
    return RESTSupport::HandleError(*error, responseProperties, response);
  ComPtr<IJSONObject> root = CreateJSONObject();
  if (!root) return E_OUTOFMEMORY;
  root->AddArray(BString(L"layerDataElements"), elements);
  if (FAILED(hr = AnswerJSONObjectBytes(root, response))) return hr;
  // Earlier properties go first and the content type is set afterwards, so that it isn't dropped
  // with them.
  ReleaseResponseProperties(responseProperties);
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

}  // namespace ovra
