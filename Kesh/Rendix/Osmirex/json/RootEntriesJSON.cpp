// The layer and table entries of the service root.
#include <Servimo/DynamicMapService.h>
#include <Servimo/LayerData.h>
#include <Servimo/LayerLegend.h>
#include <Tabulon/Object3DUtility.h>

#include <cfloat>
#include <vector>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Null for a shape outside the table; the caller then leaves "geometryType" out instead of writing
// an empty name.
const wchar_t* GeometryTypeName(LONG shape) {
  switch (shape) {
    case 1:
      return L"ovraGeometryPoint";
    case 2:
      return L"ovraGeometryMultipoint";
    case 3:
      return L"ovraGeometryPolyline";
    case 4:
      return L"ovraGeometryPolygon";
    case 5:
      return L"ovraGeometryEnvelope";
    case 9:
      return L"ovraGeometryMultiPatch";
    case 13:
      return L"ovraGeometryLine";
    default:
      return nullptr;
  }
}

// A failed read and an empty slot both come back as null, which the loops below skip without
// stopping.
ComPtr<IMELayer> LayerAt(IMELayerContainer* container, LONG index) {
  ComPtr<IMELayer> layer;
  if (FAILED(container->get_Layer(index, &layer))) return nullptr;
  return layer;
}

// A null container, a failed read and a negative count all give 0, so callers can loop on the
// result unchecked.
LONG LayerCount(IMELayerContainer* container) {
  LONG count = 0;
  return container && SUCCEEDED(container->get_LayerCount(&count)) && count > 0 ? count : 0;
}

}  // namespace

// S_FALSE marks an invalid layer and leaves `entry` untouched; AddJSONRootSubLayers appends an
// entry only on S_OK.
HRESULT JSONSerializerRendix::QueryJSONRootLayerEntry(ServiceInstance* instance, IMELayer* layer,
                                                      IMELayerContainer* parent, IJSONObject* entry) const {
  if (!instance || !layer || !entry) return E_POINTER;
  VARIANT_BOOL valid = VARIANT_TRUE;
  // Validity that cannot be read counts as valid, so a failing getter does not drop the layer from
  // the list.
  if (FAILED(layer->get_Valid(&valid))) valid = VARIANT_TRUE;
  if (valid == VARIANT_FALSE) return S_FALSE;
  const DynamicMapService* engine = instance->engine.get();
  // Without an engine each id in the entry is -1, and the visibility is whatever a fresh
  // LayerDescription holds.
  const long id = engine ? engine->LayerID(layer) : -1;
  LayerDescription defaults;
  if (engine) engine->QueryDefaultLayerDescription(id, defaults);
  entry->AddLong(LiteralBSTR(L"id"), id);

  ComPtr<ICIMLayerDefinition> definition;
  if (layer->get_LayerDefinition(&definition) != S_OK) definition = nullptr;
  BString name;
  if (definition) definition->get_Name(name.Out());
  // The layer's own name serves only when there is no definition; an empty name in a definition is
  // kept as it is.
  if (!definition) layer->get_Name(name.Out());
  entry->AddString(LiteralBSTR(L"name"), name);

  long parentId = -1;
  // A parent that is null or is a container but not itself a layer has no layer id, so its
  // children get -1 as for the top level.
  if (ComPtr<IMELayer> parentLayer = ComPtr<IMELayerContainer>(parent).As<IMELayer>())
    parentId = engine ? engine->LayerID(parentLayer) : -1;
  entry->AddLong(LiteralBSTR(L"parentLayerId"), parentId);
  entry->AddBoolean(LiteralBSTR(L"defaultVisibility"), defaults.visible ? VARIANT_TRUE : VARIANT_FALSE);

  const LiteralBSTR subLayerIds(L"subLayerIds");
  // A group always differs from a plain layer here: an empty group gets an empty array, a layer
  // that is no container gets null.
  if (ComPtr<IMELayerContainer> group = ComPtr<IMELayer>(layer).As<IMELayerContainer>()) {
    ComPtr<IJSONArray> ids = CreateJSONArray();
    if (ids) {
      const LONG count = LayerCount(group);
      for (LONG i = 0; i < count; ++i)
        if (ComPtr<IMELayer> sub = LayerAt(group, i)) ids->AddLong(engine ? engine->LayerID(sub) : -1);
      entry->AddArray(subLayerIds, ids);
    }
  } else {
    entry->AddNull(subLayerIds);
  }

  // The layer's own scale range; without one both ends are 0.
  double minScale = 0, maxScale = 0;
  if (definition) {
    if (definition->get_MinScale(&minScale) != S_OK) minScale = 0;
    if (definition->get_MaxScale(&maxScale) != S_OK) maxScale = 0;
  }
  // DBL_MAX as the minimum scale stands for no limit, which the entry expresses as 0.
  if (minScale == DBL_MAX) minScale = 0;
  entry->AddDouble(LiteralBSTR(L"minScale"), minScale);
  entry->AddDouble(LiteralBSTR(L"maxScale"), maxScale);

  if (definition) {
    BString type;
    GetLayerTypeName(layer, type);
    entry->AddString(LiteralBSTR(L"type"), type);
    ComPtr<IFeatureClass> featureClass;
    LONG shape = 0;
    // The shape type is asked for last, after the layer has given a feature class and has shown
    // that it is not of the kind without geometry.
    if (layer->get_FeatureClass(&featureClass) == S_OK && featureClass &&
        !ComPtr<IMELayer>(layer).As<IMENoGeometryType>() && SUCCEEDED(featureClass->get_ShapeType(&shape)))
      if (const wchar_t* geometry = GeometryTypeName(shape))
        entry->AddString(LiteralBSTR(L"geometryType"), BString(geometry));
  }
  entry->AddBoolean(LiteralBSTR(L"supportsDynamicLegends"), LayerSupportsDynamicLegends(layer));
  return S_OK;
}

// Appends everything below `group`, but not the group itself. With B and D in the group and C
// inside B, the order is B, C, D. A null group or array is no error and adds nothing.
HRESULT JSONSerializerRendix::AddJSONRootSubLayers(ServiceInstance* instance, IMELayerContainer* group,
                                                   IJSONArray* layers) const {
  if (!group || !layers) return S_OK;
  // Depth first, each layer before its sublayers, without recursion: a stack of the
  // groups being walked with the next index of each.
  struct Level {
    ComPtr<IMELayerContainer> container;
    LONG next;
    LONG count;
  };
  std::vector<Level> stack;
  stack.push_back({ComPtr<IMELayerContainer>(group), 0, LayerCount(group)});
  while (!stack.empty()) {
    Level& top = stack.back();
    // A level is dropped once its index reaches the count taken when it was pushed; the parent
    // level then goes on at its own stored index.
    if (top.next >= top.count) {
      stack.pop_back();
      continue;
    }
    ComPtr<IMELayerContainer> container = top.container;
    // The index moves on before anything is pushed. `top` refers into the vector, and the
    // push_back below may reallocate it, so `top` must not be used after that.
    ComPtr<IMELayer> layer = LayerAt(container, top.next++);
    if (!layer) continue;
    if (ComPtr<IJSONObject> entry = CreateJSONObject())
      if (QueryJSONRootLayerEntry(instance, layer, container, entry) == S_OK) layers->AddObject(entry);
    // Sublayers are walked whether or not the entry above was written, so the children of an
    // invalid group are still listed.
    if (ComPtr<IMELayerContainer> sub = layer.As<IMELayerContainer>()) {
      const LONG count = LayerCount(sub);
      stack.push_back({sub, 0, count});
    }
  }
  return S_OK;
}

}  // namespace ovra
