/*
 * Turns the request's "dynamicLayers" array into a map view that belongs to the request. The
 * sources of all elements are collected first; then the definitions are built one by one in array
 * order, and each result goes into the view below its group layers. `inserted` carries the
 * ancestors already placed from one element to the next, so neighbours under one group share it.
 * The caller gets the view only after the whole array has been processed.
 */
#include "rest/DynamicLayersParameter.h"

#include <Qzbase/BString.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "rest/DynamicLayerDefinitions.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

RESTErrorPtr Error(const wchar_t* message) { return std::make_unique<RESTSupport::RESTError>(400, message); }

// The engine's default description of `id`, visible, transparency 0 when asked.
bool DefaultOf(const DynamicMapService& engine, long id, bool zeroTransparency, LayerDescription& out) {
  // On failure `out` must not be used; both callers test the result first.
  if (!engine.QueryDefaultLayerDescription(id, out)) return false;
  out.visible = true;
  if (zeroTransparency) out.transparency = 0.0;
  return true;
}

}  // namespace

void InsertAncestorLayerDescriptions(const DynamicMapService& engine, CXMapView& view, long id, bool zeroTransparency,
                                     std::set<long>& inserted) {
  // The recursion ends at a parent of -1, at an id already in `inserted`, or at an id without a
  // default description. Parents go in before their children: for layer 3 under 2 under 0 the view
  // receives 0, 2, 3.
  if (inserted.count(id)) return;
  LayerDescription description;
  if (!DefaultOf(engine, id, zeroTransparency, description)) return;
  if (description.parentLayerId != -1)
    InsertAncestorLayerDescriptions(engine, view, description.parentLayerId, zeroTransparency, inserted);
  view.InsertLayerDescription(description, description.parentLayerId, nullptr);
  inserted.insert(id);
}

RESTErrorPtr ParseDynamicLayers(Osmirex* service, ServiceInstance* instance, IJSONObject* input,
                                std::map<long, long>& dynamicIds, const wchar_t* method, const ServerLogger& logger,
                                std::unique_ptr<CXMapView>& view, bool skipTables) {
  view.reset();
  VARIANT_BOOL has = VARIANT_FALSE, isNull = VARIANT_TRUE;
  if (!input || FAILED(input->HasMember(BString(L"dynamicLayers"), &has)) || !has ||
      FAILED(input->IsNull(BString(L"dynamicLayers"), &isNull)) || isNull)
    return nullptr;
  ComPtr<IJSONArray> layers;
  VARIANT_BOOL found = VARIANT_FALSE;
  const bool array = SUCCEEDED(input->GetArray(BString(L"dynamicLayers"), &layers, &found)) && found && layers;
  const bool enabled = instance && instance->engine && instance->EnableDynamicLayers;
  // The disabled service is told apart only when a real array was sent; a "dynamicLayers" of
  // another type gets the parse error whether the feature is on or not.
  if (array && !enabled) return Error(L"'dynamicLayers' is not enabled on this MapService.");
  if (!array || !enabled) return Error(L"Error parsing dynamicLayers.");
  DynamicMapService& engine = *instance->engine;
  auto built = std::make_unique<CXMapView>();
  if (FAILED(built->Init(engine.GetMap(), &engine, true))) return Error(L"Error parsing dynamicLayers.");
  std::set<long> sourceIds;
  std::map<long, long> parentOf;
  if (RESTErrorPtr error = CollectMapLayerSources(service, instance, built.get(), layers, sourceIds, parentOf))
    return error;
  std::set<long> inserted;
  long previousParent = -1;
  bool previousZero = false;
  LONG count = 0;
  layers->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    if (FAILED(layers->GetObject(i, &element, &found)) || !found || !element) continue;
    LayerDescription description;
    bool isTable = false, zeroTransparency = false;
    if (RESTErrorPtr error = ParseDynamicLayerDefinition(service, instance, built.get(), element, method, logger,
                                                         description, &isTable, &zeroTransparency))
      return error;
    // A definition that gave no engine layer is passed over without error and leaves
    // `previousParent` and `previousZero` as they were.
    if (description.layerId == -1) continue;
    LONG id = -1;
    if (FAILED(element->GetLong(BString(L"id"), &id, &found)) || !found) id = -1;
    // Recorded before the table test below, so a table left out of the view still has its entry. A
    // later definition with the same engine id replaces the earlier one.
    dynamicIds[description.layerId] = id;
    description.visible = true;
    if (skipTables && isTable) continue;
    LayerDescription defaults;
    // Without an engine default the definition stands in for it, so parent and drawing mode are
    // then read from the definition itself.
    if (!engine.QueryDefaultLayerDescription(description.layerId, defaults)) defaults = description;
    const long parent = defaults.parentLayerId;
    // Forgetting the ancestors makes them go in again for this element. With parents 5, 5, 7 the
    // second element reuses the group of the first, while the third starts afresh and repeats even
    // ancestors that 5 and 7 share. An element with zero transparency starts afresh each time.
    if ((previousParent != -1 && previousParent != parent) || zeroTransparency != previousZero || zeroTransparency)
      inserted.clear();
    const auto listedParent = parentOf.find(description.layerId);
    // The group chain is left out when the parent recorded for this layer is itself among the
    // collected source layers.
    if (parent != -1 && !(listedParent != parentOf.end() && sourceIds.count(listedParent->second)))
      InsertAncestorLayerDescriptions(engine, *built, parent, zeroTransparency, inserted);
    // Without default drawing the engine's description is inserted and takes just the label
    // settings from the definition; otherwise the definition goes in whole.
    if (!defaults.defaultDrawing) {
      defaults.showLabels = description.showLabels;
      if (description.showLabels && defaults.labelClasses != description.labelClasses)
        defaults.labelClasses = description.labelClasses;
      built->InsertLayerDescription(defaults, defaults.parentLayerId, nullptr);
    } else {
      built->InsertLayerDescription(description, description.parentLayerId, nullptr);
    }
    previousParent = parent;
    previousZero = zeroTransparency;
  }
  view = std::move(built);
  return nullptr;
}

}  // namespace ovra
