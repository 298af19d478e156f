// The lists of the layers resource: sublayer documents depth first, and one standalone
// table's document unless it serves 3D object layers.
#include <vector>

#include <Servimo/DynamicMapService.h>
#include <Tabulon/Object3DUtility.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {

// Layers come out in pre-order: a root holding group A (with A1 and A2) and then B gives A, A1,
// A2, B. A null list or container adds nothing and still counts as success, and so does a layer
// whose document could not be made.
HRESULT JSONSerializerRendix::AddJSONLayers(ServiceInstance* instance, IMELayerContainer* container,
                                            const ServerLogger* logger, const wchar_t* capabilities,
                                            const std::map<long, ComPtr<IUnknown>>* layerInfos, IJSONArray* layers,
                                            const LayerOptions& options) {
  if (!layers || !container) return S_OK;
  // Groups are walked with a stack of their own, so any depth is listed.
  struct Level {
    ComPtr<IMELayerContainer> container;
    LONG next = 0;
    LONG count = 0;
  };
  std::vector<Level> stack;
  // The count is read once, when the level is entered. It starts at 0, so a count that is never
  // filled in makes the level pop at once.
  auto push = [&stack](IMELayerContainer* group) {
    Level level{ComPtr<IMELayerContainer>(group), 0, 0};
    group->get_LayerCount(&level.count);
    stack.push_back(std::move(level));
  };
  push(container);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.count) {
      stack.pop_back();
      continue;
    }
    // The push at the end of the loop can reallocate the vector and leave `level` dangling, so
    // `level` must not be read after it. The parent is held in a pointer of its own.
    ComPtr<IMELayerContainer> parent = level.container;
    ComPtr<IMELayer> layer;
    // The index moves on before the result is tested, so a layer that can't be fetched is skipped
    // and the loop still ends.
    if (FAILED(parent->get_Layer(level.next++, &layer)) || !layer) continue;
    if (ComPtr<IJSONObject> document = CreateJSONObject()) {
      // Just S_OK lists the document; other success codes drop it. The sublayers are walked either
      // way.
      if (QueryJSONLayer(instance, nullptr, layer, parent, logger, capabilities, layerInfos, document, options) == S_OK)
        layers->AddObject(document);
    }
    if (ComPtr<IMELayerContainer> group = layer.As<IMELayerContainer>()) push(group);
  }
  return S_OK;
}

HRESULT JSONSerializerRendix::AddJSONTable(TableListState& state, IMEStandaloneTable* table) {
  if (!table || !state.tables || !state.instance || !state.instance->engine) return E_POINTER;
  ComPtr<IJSONObject> document = CreateJSONObject();
  if (!document) return E_OUTOFMEMORY;
  ComPtr<ICIMStandaloneTableDefinition> definition;
  table->get_Definition(&definition);
  // The result also stays in the state, where the caller can read it after the call. Only failure
  // codes stop here, so a table answered with S_FALSE goes on to be listed.
  state.result = QueryJSONTable(state.instance, definition, state.capabilities, document,
                                state.options.limitToLeftTable != 0, state.options.returnDomainNames != 0);
  if (FAILED(state.result)) return state.result;
  const DynamicMapService* engine = state.instance->engine.get();
  // The engine is searched by id, so the table's id is found by comparing pointers. It stays -1
  // when no entry matches.
  long id = -1;
  for (long candidate : engine->TableIds())
    if (engine->StandaloneTable(candidate) == table) id = candidate;
  ITable* data = nullptr;
  if (!state.options.expose3DObjectLayers && id != 0) data = engine->GetVirtualTable(id);
  if (data) {
    // Without the utility no table can be told to serve 3D objects: all are listed.
    if (!state.utility && !state.utilityFailed) state.utilityFailed = FAILED(TryCreate3DObjectUtility(state.utility));
    VARIANT_BOOL serves3D = VARIANT_FALSE;
    // A table that serves 3D objects is left out, yet the call succeeds. If the test itself fails,
    // the table is listed.
    if (state.utility && SUCCEEDED(state.utility->IsObject3DTable(data, &serves3D)) && serves3D) return S_OK;
  }
  state.tables->AddObject(document);
  return S_OK;
}

}  // namespace ovra
