// The layers resource: the documents of every layer, depth first, and of every standalone
// table; with "dynamicLayers" those of the request's own layers and tables instead.
#include <memory>

#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "operations/MapServerInfoBuilder.h"
#include "rest/CimVersionScope.h"
#include "rest/DynamicLayersParameter.h"
#include "rest/LayerDocumentSupport.h"
#include "rest/MapTransformationsScope.h"
#include "rest/RequestFrame.h"
#include "rest/RequestLayerInfos.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;

constexpr const wchar_t* kMethod = L"Osmirex::HandleREST_LayersResource";

// "id" of a layer or table document as text: a number as its decimal digits.
BString IdText(IJSONObject* document) {
  // Text stays as it is. A missing id, or one of a type not listed in the switch, gives an empty
  // text instead of an error.
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(document->GetValue(BString(L"id"), &value, &found)) || !found) return BString(L"");
  switch (value.vt) {
    case VT_BSTR: return BString(value.bstrVal);
    case VT_I4: return BString(std::to_wstring(value.lVal).c_str());
    case VT_I8: return BString(std::to_wstring(value.llVal).c_str());
    // Cast to an integer first, because to_wstring on a double would write 7.0 as "7.000000"
    // instead of "7". A fraction is cut off.
    case VT_R8: return BString(std::to_wstring(static_cast<long long>(value.dblVal)).c_str());
    default: return BString(L"");
  }
}

// The "drawingInfo" object of each "dynamicLayers" entry that has one, by its "id".
std::map<LONG, ComPtr<IJSONObject>> RequestDrawingInfos(IJSONObject* input) {
  std::map<LONG, ComPtr<IJSONObject>> infos;
  ComPtr<IJSONArray> entries;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!input || FAILED(input->GetArray(BString(L"dynamicLayers"), &entries, &found)) || !found || !entries)
    return infos;
  LONG count = 0;
  entries->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    if (FAILED(entries->GetObject(i, &entry, &found)) || !found || !entry) continue;
    // Needed before the two reads below, so that "ID" or "DrawingInfo" match as well.
    entry->SetCaseSensitive(VARIANT_FALSE);
    ComPtr<IJSONObject> drawing;
    LONG id = INT32_MIN;
    // Without an id there is nothing to match the drawing to later, so the entry is passed over.
    if (!ReadLong(entry, L"id", &id)) continue;
    if (FAILED(entry->GetChild(BString(L"drawingInfo"), &drawing, &found)) || !found || !drawing) continue;
    // When two entries share an id, the drawing of the later one stays.
    infos[id] = drawing;
  }
  return infos;
}

}  // namespace

// Wraps each document for the aggregate answer: {"id": 3, ...} becomes {"name": "3", "contents":
// {"id": 3, ...}}. Entries are appended in source order, and an element that cannot be read is
// left out. A null array on either side makes this a no-op.
void AddAggregateResources(IJSONArray* source, IJSONArray* target) {
  if (!source || !target) return;
  LONG count = 0;
  source->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element, entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(source->GetObject(i, &element, &found)) || !found || !element) continue;
    // The entry is created in the target array itself, which is why no separate add follows.
    if (FAILED(target->CreateObject(&entry)) || !entry) continue;
    entry->AddString(BString(L"name"), IdText(element));
    entry->AddObject(BString(L"contents"), element);
  }
}

// Copies the cached infos into a map by layer id, in the form the serializer takes. Null infos are
// dropped, so an id found in the map has an object behind it. Without a cached info the map is
// empty and the caller is not told, so callers test GetCachedMapServerInfo themselves first.
std::map<long, ComPtr<IUnknown>> RequestLayerInfos(Osmirex* object, ServiceInstance* instance) {
  std::map<long, ComPtr<IUnknown>> infos;
  HRESULT built = S_OK;
  if (CachedMapServerInfo* cached = GetCachedMapServerInfo(object, instance, true, &built))
    for (const auto& [id, info] : cached->layerInfos)
      if (info) infos.emplace(id, info.As<IUnknown>());
  return infos;
}

// Both modes fill the same two arrays, `layers` and `tables`, and the end of the handler wraps
// them in one of two answer shapes. With "dynamicLayers" the entries come from the request's ids,
// otherwise from a walk through the map.
HRESULT Osmirex::HandleREST_LayersResource(void* context, const wchar_t* capabilities, RESTSupport::RESTResource*,
                                           const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                           const wchar_t* outputFormat, IJSONObject* requestProperties,
                                           IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_INVALIDARG;
  if (!response) return E_POINTER;
  object->request.methodName = BString(kMethod);
  ReleaseResponseProperties(responseProperties);
  if (requestProperties) requestProperties->SetCaseSensitive(VARIANT_FALSE);
  SetMeteringName(object, requestProperties, L"layers");
  const auto [limitRenderer, expose3D] = ReadLayerDocumentFlags(requestProperties);

  // Input that does not parse reads as no parameters.
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  // A failed parse ends the request only if it left no input object. One is needed because `input`
  // is called directly further down.
  if (!ParseOperationInput(operationInput, input, &hr) && !input) return hr;
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, kMethod);
  if (!instance) return E_INVALIDARG;
  if (IsRefusedDocumentFormat(outputFormat)) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &object->instances);
  ResetViewScope reset(instance);
  DynamicMapService* engine = instance->engine.get();
  MapTransformationsScope transformations(engine);

  ComPtr<IJSONArray> layers = CreateJSONArray(), tables = CreateJSONArray();
  if (!layers || !tables) return E_FAIL;
  HRESULT built = S_OK;
  if (!GetCachedMapServerInfo(object, instance, true, &built)) return E_FAIL;
  // Fetched once and shared by every layer document below.
  const std::map<long, ComPtr<IUnknown>> infos = RequestLayerInfos(object, instance);

  const bool domainNames = ReadFlag(input, L"returnDomainNames");
  ComPtr<IJSONArray> dynamicLayers;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Only the presence of the array selects dynamic mode. Its length is not tested, so an empty
  // array does not fall back to the map's own layers.
  const bool dynamicMode = SUCCEEDED(input->GetArray(BString(L"dynamicLayers"), &dynamicLayers, &found)) &&
                           found == VARIANT_TRUE && dynamicLayers;
  const bool includeAdvanced = ReadFlag(input, L"includeAdvancedSymbols");
  const bool advancedSymbols = ReadFlag(input, L"returnAdvancedSymbols");
  const bool advancedDefinition = ReadFlag(input, L"returnAdvancedLayerDefinition");
  const bool pbfEncodings = ReadFlag(input, L"returnPbfFeatureEncodings");
  if (advancedSymbols) EnsureAdvancedSymbolOptions(object);
  CimVersionScope cimScope(RequestedCimVersion(input).c_str(), object, advancedSymbols || includeAdvanced);

  JSONSerializerRendix::LayerOptions options;
  options.returnAdvancedSymbols = advancedSymbols;
  options.limitToLeftTable = limitRenderer;
  // Three options depend on the mode: domain names and 3D object layers are offered only for the
  // map's own layers, pbf encodings only for dynamic ones. A request with both "dynamicLayers" and
  // "returnDomainNames" therefore gets no domain names.
  options.returnDomainNames = dynamicMode ? false : domainNames;
  options.returnAdvancedLayerDefinition = advancedDefinition;
  options.returnPbfFeatureEncodings = dynamicMode ? pbfEncodings : false;
  options.expose3DObjectLayers = dynamicMode ? false : expose3D;

  std::map<long, long> dynamicIds;
  // Owns the view for the whole handler; the layer writer below is lent only the raw pointer.
  std::unique_ptr<CXMapView> view;
  std::map<LONG, ComPtr<IJSONObject>> drawingInfos;
  if (dynamicMode) {
    // Fills `dynamicIds` and `view`, so it has to run before the drawing infos are read and before
    // the loop over the ids.
    if (auto error = ParseDynamicLayers(object, instance, input, dynamicIds, kMethod, object->Logger(), view, false))
      return HandleError(*error, responseProperties, response);
    // Without a view the map stays empty, and the documents keep the drawing the writer gave them.
    if (view) drawingInfos = RequestDrawingInfos(input);
  }
  JSONSerializerRendix serializer;
  PrepareLayerSerializer(object, serializer);

  if (dynamicMode) {
    // The key is the id the engine knows, the value the id the request is answered with. If 101
    // maps to 3, Layer(101) is looked up and the document says 3. The map is sorted, so documents
    // come out by ascending engine id, not in the order of the request.
    for (const auto& [key, requestId] : dynamicIds) {
      const LONG id = static_cast<LONG>(requestId);
      if (IMELayer* layer = engine->Layer(key)) {
        ComPtr<IJSONObject> document = CreateJSONObject();
        if (!document) return E_FAIL;
        if (id != -1) document->AddLong(BString(L"id"), id);
        // The request's layer stays listed, with its id, even when its document fails.
        layers->AddObject(document);
        serializer.QueryJSONLayer(instance, view.get(), layer, nullptr, &object->Logger(), capabilities, &infos, document,
                                  options);
        // Done after the writer, so that the id it wrote for the engine's layer gives way to the
        // request's.
        ReplaceLongMember(document, L"id", &id);
        // Looked up by the request's id, not by the engine's key, because RequestDrawingInfos
        // files the drawings under the ids in the request.
        if (auto drawing = drawingInfos.find(id); drawing != drawingInfos.end())
          ReplaceObjectMember(document, L"drawingInfo", drawing->second);
      } else if (IMEStandaloneTable* table = engine->StandaloneTable(key)) {
        ComPtr<ICIMStandaloneTableDefinition> definition;
        // A table without a definition is left out altogether, unlike one whose document fails
        // further down.
        if (FAILED(table->get_Definition(&definition)) || !definition) continue;
        ComPtr<IJSONObject> document = CreateJSONObject();
        if (!document) return E_FAIL;
        // As with a layer, the request's table stays listed even when its document fails.
        tables->AddObject(document);
        serializer.QueryJSONTable(instance, definition, capabilities, document, limitRenderer, false);
        // With -1 the id written by the serializer stays.
        if (id != -1) ReplaceLongMember(document, L"id", &id);
      }
    }
  } else {
    if (ComPtr<IMELayerContainer> top = ComPtr<IMEMap>(engine->GetMap()).As<IMELayerContainer>()) {
      LONG count = 0;
      top->get_LayerCount(&count);
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IMELayer> layer;
        if (FAILED(top->get_Layer(i, &layer)) || !layer) continue;
        ComPtr<IJSONObject> document = CreateJSONObject();
        if (!document) return E_FAIL;
        // Compared with S_OK and not tested with SUCCEEDED, so a success code such as S_FALSE also
        // keeps the document out of the list.
        if (serializer.QueryJSONLayer(instance, nullptr, layer, nullptr, &object->Logger(), capabilities, &infos, document,
                                      options) == S_OK)
          layers->AddObject(document);
        // The group's members are added right after the group itself, which gives the depth-first
        // order. This happens even when the group's own document was left out.
        if (ComPtr<IMELayerContainer> group = layer.As<IMELayerContainer>())
          serializer.AddJSONLayers(instance, group, &object->Logger(), capabilities, &infos, layers, options);
      }
    }
    JSONSerializerRendix::TableListState state;
    state.instance = instance;
    state.capabilities = capabilities;
    state.options = options;
    state.tables = tables;
    // Ids for which the engine has no standalone table are skipped.
    for (long id : engine->TableIds())
      if (IMEStandaloneTable* table = engine->StandaloneTable(id)) serializer.AddJSONTable(state, table);
  }

  bool aggregate = false;
  ComPtr<IUnknown> answer;
  // The flag must be both readable and true; otherwise the plain object with "layers" and "tables"
  // is answered.
  if (ReadBoolean(requestProperties, L"Aggregate", &aggregate) && aggregate) {
    ComPtr<IJSONArray> resources = CreateJSONArray();
    if (!resources) return E_FAIL;
    // Both entries are written even when their arrays are empty. The raw pointers are only
    // borrowed; `layers` and `tables` hold the arrays throughout the loop.
    for (auto [name, source] : {std::pair{L"layers", layers.get()}, std::pair{L"tables", tables.get()}}) {
      ComPtr<IJSONObject> entry;
      ComPtr<IJSONArray> members;
      if (FAILED(resources->CreateObject(&entry)) || !entry) return E_FAIL;
      entry->AddString(BString(L"name"), BString(name));
      if (FAILED(entry->CreateMemberArray(BString(L"resources"), &members)) || !members) return E_FAIL;
      AddAggregateResources(source, members);
    }
    answer = resources.As<IUnknown>();
  } else {
    ComPtr<IJSONObject> document = CreateJSONObject();
    if (!document || FAILED(document->AddArray(BString(L"layers"), layers)) ||
        FAILED(document->AddArray(BString(L"tables"), tables)))
      return E_FAIL;
    answer = document.As<IUnknown>();
  }
  return AnswerPlainObject(answer.Detach(), responseProperties, response);
}

}  // namespace ovra
