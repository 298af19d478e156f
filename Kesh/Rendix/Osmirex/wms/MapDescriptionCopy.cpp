/*
 * Copies a map description together with its tree of layer descriptions. CopyMapDescription copies
 * the plain properties and passes the layer list to CopyList, which calls
 * CopyLayerDescriptionObject for each element; for a group layer that function calls CopyList
 * again, so the recursion follows the tree. A layer that cannot be copied makes the whole result
 * null, so a caller does not get a tree with layers missing. Object-valued properties outside the
 * tree are handed on by pointer, not cloned here.
 */
#include "wms/MapDescriptionCopy.h"

#include <Carto/DataSourceDescriptions.h>
#include <Carto/GraphicElements.h>
#include <Carto/GroupLayerDescription.h>
#include <Qzbase/BString.h>

#include <string_view>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// Every property of the three interfaces the description objects share, one by one.
#define OVRA_COPY_PROPERTY(Kind, Name, Type) OVRA_COPY_##Kind(Name, Type)
// The Kind in a property list picks one of these macros, and Name is pasted into the getter and
// setter. When the getter fails the setter is not called, so the new object keeps the value it was
// created with.
#define OVRA_COPY_LONG(Name, Type) \
  {                                \
    LONG v = 0;                    \
    if (SUCCEEDED(from->get_##Name(&v))) to->put_##Name(v); \
  }
#define OVRA_COPY_DOUBLE(Name, Type) \
  {                                  \
    double v = 0;                    \
    if (SUCCEEDED(from->get_##Name(&v))) to->put_##Name(v); \
  }
#define OVRA_COPY_BOOL(Name, Type) \
  {                                \
    VARIANT_BOOL v = VARIANT_FALSE; \
    if (SUCCEEDED(from->get_##Name(&v))) to->put_##Name(v); \
  }
#define OVRA_COPY_BSTR(Name, Type) \
  {                                \
    BString v;                     \
    if (SUCCEEDED(from->get_##Name(v.Out()))) to->put_##Name(v); \
  }
// Passes on the pointer the getter gave, null included; the object behind it is not cloned.
#define OVRA_COPY_OBJ(Name, Type) \
  {                               \
    ComPtr<Type> v;               \
    if (SUCCEEDED(from->get_##Name(&v))) to->put_##Name(v.get()); \
  }

void CopyLayerProperties(ILayerDescription* from, ILayerDescription* to) { CARTO_LAYER_DESCRIPTION_PROPERTIES(OVRA_COPY_PROPERTY) }
void CopyDynamicProperties(IDynamicLayerDescription* from, IDynamicLayerDescription* to) {
  CARTO_DYNAMIC_LAYER_PROPERTIES(OVRA_COPY_PROPERTY)
}
void CopyResultOptions(ILayerResultOptions* from, ILayerResultOptions* to) {
  CARTO_LAYER_RESULT_OPTION_PROPERTIES(OVRA_COPY_PROPERTY)
}

// LayerDescriptions is left out because the plain copy would hand the source's own list to the new
// description, and a later change to a layer would then reach the source. CopyMapDescription sets
// a copied list instead.
#define OVRA_COPY_MAP_PROPERTY(Kind, Name, Type) \
  if (std::string_view(#Name) != "LayerDescriptions") OVRA_COPY_##Kind(Name, Type)

void CopyMapProperties(IMapDescription* from, IMapDescription* to) { CARTO_MAP_DESCRIPTION_PROPERTIES(OVRA_COPY_MAP_PROPERTY) }

// A null list gives an empty copy, and elements that cannot be read or are null are skipped. An
// element that was read but cannot be copied or added fails the whole list.
ComPtr<ILayerDescriptions> CopyList(ILayerDescriptions* list) {
  ComPtr<ILayerDescriptions> copy = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  if (!copy) return nullptr;
  LONG count = 0;
  if (list) list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> element;
    if (FAILED(list->get_Element(i, &element)) || !element) continue;
    ComPtr<ILayerDescription> elementCopy = CopyLayerDescriptionObject(element);
    if (!elementCopy || FAILED(copy->Add(elementCopy))) return nullptr;
  }
  return copy;
}

}  // namespace

// Writes over the settings of an existing target. The dynamic and result-option settings sit on
// separate interfaces and are copied only when both objects have them.
void CopyLayerDescriptionSettings(ILayerDescription* from, ILayerDescription* to) {
  if (!from || !to) return;
  CopyLayerProperties(from, to);
  ComPtr<ILayerDescription> source(from), target(to);
  ComPtr<IDynamicLayerDescription> dynamicFrom = source.As<IDynamicLayerDescription>();
  ComPtr<IDynamicLayerDescription> dynamicTo = target.As<IDynamicLayerDescription>();
  if (dynamicFrom && dynamicTo) CopyDynamicProperties(dynamicFrom, dynamicTo);
  ComPtr<ILayerResultOptions> optionsFrom = source.As<ILayerResultOptions>();
  ComPtr<ILayerResultOptions> optionsTo = target.As<ILayerResultOptions>();
  if (optionsFrom && optionsTo) CopyResultOptions(optionsFrom, optionsTo);
}

ComPtr<ILayerDescription> CopyLayerDescriptionObject(ILayerDescription* description) {
  if (!description) return nullptr;
  ComPtr<ILayerDescription> source(description);
  ComPtr<IGroupLayerDescription> group = source.As<IGroupLayerDescription>();
  // The class follows the source: one with the group interface becomes a group description, any
  // other a plain layer description. A group of two layers thus gives a new group whose list holds
  // two new descriptions.
  ComPtr<ILayerDescription> copy =
      CreateAs<ILayerDescription>(group ? carto::CLSID_GroupLayerDescription : carto::CLSID_LayerDescription);
  if (!copy) return nullptr;
  CopyLayerDescriptionSettings(description, copy);
  if (group) {
    ComPtr<ILayerDescriptions> members;
    group->get_LayerDescriptions(&members);
    if (members) {
      ComPtr<ILayerDescriptions> membersCopy = CopyList(members);
      ComPtr<IGroupLayerDescription> copyGroup = copy.As<IGroupLayerDescription>();
      // Null, rather than a group that has lost its members.
      if (!membersCopy || !copyGroup) return nullptr;
      copyGroup->put_LayerDescriptions(membersCopy);
    }
  }
  return copy;
}

ComPtr<IMapDescription> CopyMapDescription(IMapDescription* description) {
  if (!description) return nullptr;
  ComPtr<IMapDescription> copy = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  if (!copy) return nullptr;
  CopyMapProperties(description, copy);
  ComPtr<ILayerDescriptions> layers;
  description->get_LayerDescriptions(&layers);
  // With no list in the source, the new description keeps the one it was created with.
  if (layers) {
    ComPtr<ILayerDescriptions> layersCopy = CopyList(layers);
    if (!layersCopy) return nullptr;
    copy->put_LayerDescriptions(layersCopy);
  }
  ComPtr<IMapDescription> source(description);
  ComPtr<IDynamicMapDescription> dynamicFrom = source.As<IDynamicMapDescription>();
  ComPtr<IDynamicMapDescription> dynamicTo = copy.As<IDynamicMapDescription>();
  VARIANT_BOOL dynamic = VARIANT_FALSE;
  // Optional, like the graphics below: a description without the interface is still copied, just
  // without this setting.
  if (dynamicFrom && dynamicTo && SUCCEEDED(dynamicFrom->get_DynamicLayers(&dynamic))) dynamicTo->put_DynamicLayers(dynamic);
  ComPtr<IMapDescription2> graphicsFrom = source.As<IMapDescription2>();
  ComPtr<IMapDescription2> graphicsTo = copy.As<IMapDescription2>();
  ComPtr<IGraphicElements> graphics;
  // The copy is given the source's graphics collection itself, so its elements are not duplicated
  // here as the layers are.
  if (graphicsFrom && graphicsTo && SUCCEEDED(graphicsFrom->get_CustomGraphics(&graphics))) graphicsTo->put_CustomGraphics(graphics);
  return copy;
}

}  // namespace ovra
