// The layer resource, layers/{id}: the document of a map layer, of a standalone table or
// of another table the engine knows; with "returnUpdates" the update document instead.
#include <cwctype>

#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "operations/MapServerInfoBuilder.h"
#include "rest/CimVersionScope.h"
#include "rest/LayerDocumentSupport.h"
#include "rest/MapTransformationsScope.h"
#include "rest/ParseWideInteger.h"
#include "rest/QueryJSONPlainTable.h"
#include "rest/RequestFrame.h"
#include "rest/RequestLayerInfos.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

// Group layers nest only as deep as a document can sensibly hold.
constexpr int kMaxGroupDepth = 256;

// COM promises one fixed pointer per object only for IUnknown, so both interface pointers are
// asked for it before they are compared. A null argument or a failed query counts as not the same.
bool SameObject(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> left, right;
  return a && b && SUCCEEDED(a->QueryInterface(IID_IUnknown, left.OutVoid())) &&
         SUCCEEDED(b->QueryInterface(IID_IUnknown, right.OutVoid())) && left.get() == right.get();
}

// The container (the map's own, or a group layer) that holds `layer`.
ComPtr<IMELayerContainer> ContainerOf(IMELayerContainer* container, IMELayer* layer, int depth) {
  // The map's own container is depth 0. Past the limit this branch gives up with null, the same
  // result as for a layer that is not found, so the caller's loop moves on to the next sibling.
  // The limit also ends the recursion if a group ever contained itself.
  if (!container || depth > kMaxGroupDepth) return nullptr;
  LONG count = 0;
  container->get_LayerCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMELayer> member;
    // A member that cannot be read is skipped, so one bad entry does not hide the layers after it.
    if (FAILED(container->get_Layer(i, &member)) || !member) continue;
    // Members are tested before their contents, and the container being walked is returned. For a
    // layer inside group B inside group A the result is B, not A or the map.
    if (SameObject(member, layer)) return ComPtr<IMELayerContainer>(container);
    if (ComPtr<IMELayerContainer> group = member.As<IMELayerContainer>())
      if (ComPtr<IMELayerContainer> found = ContainerOf(group, layer, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

// The handler reads the id and the flags, resolves the id against the instance's engine, then
// writes one document into `answer`. Failures before the writer runs return a bare HRESULT; a
// failure of the writer goes through HandleError, which is also given the response.
HRESULT Osmirex::HandleREST_LayerResource(void* context, const wchar_t* capabilities, RESTSupport::RESTResource*,
                                          const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                          const wchar_t* outputFormat, IJSONObject* requestProperties,
                                          IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_INVALIDARG;
  if (!response) return E_POINTER;
  object->request.methodName = BString(L"Osmirex::HandleREST_LayerResource");
  ReleaseResponseProperties(responseProperties);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr)) return hr;
  // Only the leading decimal number of the path value is read: layers/5abc is layer 5.
  auto path = pathValues.find(L"layers");
  int32_t parsed = 0;
  if (path == pathValues.end() || !ParseWideInteger(&parsed, path->second.c_str())) return E_INVALIDARG;
  const LONG id = parsed;
  // Has to come before the reads of requestProperties below, so that they find their names in
  // whatever case the request uses.
  if (requestProperties) requestProperties->SetCaseSensitive(VARIANT_FALSE);
  SetMeteringName(object, requestProperties, (L"layers/" + path->second).c_str());
  const bool leftTable = ReadPresentFlag(requestProperties, MapServiceHelpers::c_limitRendererToLeftLayer) ||
                         ReadFlag(requestProperties, MapServiceHelpers::c_limitRendererToLeftLayer);

  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.Layer");
  if (!instance) return E_INVALIDARG;
  // Declared before the scopes that work on the instance. Locals are destroyed in reverse order,
  // so the lease ends only after `transformations` and `reset` are done.
  ServiceInstanceLease lease(instance, &object->instances);
  if (IsRefusedDocumentFormat(outputFormat)) return E_INVALIDARG;
  ResetViewScope reset(instance);
  DynamicMapService* engine = instance->engine.get();
  MapTransformationsScope transformations(engine);

  // The id is tried as a layer, then as a standalone table, then as a table of the engine, and the
  // first match wins. After these lines at most one of `layer`, `definition` and `plainTable` is
  // set, which the branches below rely on.
  IMELayer* layer = engine->Layer(id);
  IMEStandaloneTable* standalone = layer ? nullptr : engine->StandaloneTable(id);
  ComPtr<ICIMStandaloneTableDefinition> definition;
  // A standalone table whose definition cannot be read falls through to engine->Table, so it can
  // still be answered with the plain table document.
  if (standalone && (FAILED(standalone->get_Definition(&definition)) || !definition)) definition = nullptr;
  ITable* plainTable = layer || definition ? nullptr : engine->Table(id);
  ComPtr<IMELayerContainer> parent;
  if (layer) parent = ContainerOf(ComPtr<IMEMap>(engine->GetMap()).As<IMELayerContainer>(), layer, 0);
  // An id naming nothing: no document. The id is the client's mistake, so it is refused as
  // an invalid argument rather than answered as a server failure.
  if (!layer && !definition && !plainTable) return E_INVALIDARG;

  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return E_FAIL;
  HRESULT built = S_OK;
  // Failure has to be caught here: RequestLayerInfos below makes the same call but turns a failure
  // into an empty map.
  if (!GetCachedMapServerInfo(object, instance, true, &built)) return E_FAIL;
  const bool includeAdvanced = ReadFlag(input, L"includeAdvancedSymbols");
  const bool advancedSymbols = ReadFlag(input, L"returnAdvancedSymbols");
  const bool advancedDefinition = ReadFlag(input, L"returnAdvancedLayerDefinition");
  if (advancedSymbols) EnsureAdvancedSymbolOptions(object);
  // Either flag reaches this scope, while only returnAdvancedSymbols also sets up the symbol
  // options above and is passed to the layer writer. The scope lasts to the end of the handler, so
  // it spans all the writing below.
  CimVersionScope cimScope(RequestedCimVersion(input).c_str(), object, advancedSymbols || includeAdvanced);
  JSONSerializerRendix serializer;
  PrepareLayerSerializer(object, serializer);
  const bool updates = ReadFlag(input, L"returnUpdates");
  const bool domainNames = ReadFlag(input, L"returnDomainNames");

  if (updates) {
    // A table without a standalone definition has no time of its own here.
    WriteUpdateDocument(serializer, engine->GetMap(), &id, layer, definition ? standalone : nullptr, answer);
  } else {
    if (layer) {
      JSONSerializerRendix::LayerOptions options;
      options.returnAdvancedSymbols = advancedSymbols;
      options.limitToLeftTable = leftTable;
      options.returnDomainNames = domainNames;
      options.returnAdvancedLayerDefinition = advancedDefinition;
      const std::map<long, ComPtr<IUnknown>> infos = RequestLayerInfos(object, instance);
      hr = serializer.QueryJSONLayer(instance, nullptr, layer, parent, &object->Logger(), capabilities, &infos, answer,
                                     options);
    } else if (definition) {
      hr = serializer.QueryJSONTable(instance, definition, capabilities, answer, leftTable, domainNames);
    } else {
      // The capabilities and the left-table and domain-name flags have no effect on this document.
      hr = QueryJSONPlainTable(id, plainTable, answer);
    }
    // A document the writer could not finish is no answer.
    if (FAILED(hr)) return HandleError(RESTError::GenericError, responseProperties, response);
  }
  // Detach gives up the handler's reference, so `answer` is empty from here on.
  return AnswerPlainObject(answer.Detach(), responseProperties, response);
}

}  // namespace ovra
