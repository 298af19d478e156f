/*
 * Walks, looks up and wraps layer definitions held in flat arrays, where groups name their members
 * by URI. A nested walk resolves each URI against the array, shows the layer to the visitor and
 * then descends into groups, with the set of open groups guarding against cycles. Visitors return
 * false to stop, and that answer travels up through all levels to the caller. Other helpers build
 * a one-layer document or a group and read defaults such as type and renderer.
 */
#include "Mervel/LayerUtil.h"
#include "Mervel/TreeLayers.h"

#include <cwchar>
#include <set>

#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>

#include "InstanceCreation.h"

namespace Kesh::LayerUtil {
namespace {

using Kesh::instance::Create;

// Empty text stands for a null layer as well as for a URI that can't be read.
std::wstring LayerURI(ICIMLayerDefinition* layer) {
  BString uri;
  if (!layer || layer->get_URI(&uri) != S_OK) return {};
  return uri.str();
}

// Group layers read from a document nest as deep as it says; past this the walk stops.
constexpr size_t kMaxGroupDepth = 512;

// Visits a group before its members. Returning false ends the whole walk, whether the visitor
// asked for it or the depth limit was passed.
bool Walk(const std::vector<std::wstring>& uris, IArrayOfCIMDefinition* definitions, bool recursive,
          const LayerVisitor& visit, std::set<std::wstring>& open) {
  if (open.size() > kMaxGroupDepth) return false;
  for (const std::wstring& uri : uris) {
    ComPtr<ICIMLayerDefinition> layer = FindLayerDefinition(uri.c_str(), definitions);
    // A URI with no definition in the array is skipped, and its siblings are still visited.
    if (!layer) continue;
    if (!visit(layer.get())) return false;
    // `open` holds only the groups on the current path. If A lists B and B lists A, the visits are
    // A, B, A, and the second A isn't entered.
    if (!recursive || !As<ICIMGroupLayerDefinition>(layer.get()) || !open.insert(uri).second) continue;
    bool go = Walk(GetGroupLayerURIs(layer.get()), definitions, recursive, visit, open);
    // Closing the group lets it be entered again from another branch, so a group listed under two
    // parents is walked in both.
    open.erase(uri);
    if (!go) return false;
  }
  return true;
}

}  // namespace

// The layer goes in first and the extras follow, but only the layer's own URI is listed as a layer
// of the document. Extras that can't be read are left out, whereas a failed Add gives up the whole
// document.
ComPtr<ICIMLayerDocument> WrapInLayerDocument(ICIMLayerDefinition* layer, IArrayOfCIMDefinition* extras) {
  if (!layer) return nullptr;
  auto document = Create<ICIMLayerDocument>(CLSID_CIMLayerDocument);
  auto definitions = Create<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  auto main = As<ICIMDefinition>(layer);
  if (!document || !definitions || !main || FAILED(definitions->Add(main.get()))) return nullptr;
  LONG count = 0;
  if (extras && SUCCEEDED(extras->get_Count(&count))) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMDefinition> extra;
      if (SUCCEEDED(extras->get_Item(i, extra.GetAddressOf())) && extra && FAILED(definitions->Add(extra.get())))
        return nullptr;
    }
  }
  SAFEARRAY* list = NewTextsArray({LayerURI(layer)});
  if (!list) return nullptr;
  HRESULT hr = document->put_Layers(list);
  // The array still belongs to this function, so it is destroyed before the result is tested;
  // otherwise the failure return would leak it.
  SafeArrayDestroy(list);
  if (FAILED(hr) || FAILED(document->putref_LayerDefinitions(definitions.get()))) return nullptr;
  return document;
}

// Compares URIs exactly, case included, and returns the first match. An empty URI is refused up
// front, so it can't match layers that have none. Each call scans the array from the start, which
// a walk repeats for every URI.
ComPtr<ICIMLayerDefinition> FindLayerDefinition(const wchar_t* uri, IArrayOfCIMDefinition* definitions) {
  LONG count = 0;
  if (!uri || !*uri || !definitions || FAILED(definitions->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    auto layer = As<ICIMLayerDefinition>(definition.get());
    if (layer && LayerURI(layer.get()) == uri) return layer;
  }
  return nullptr;
}

bool ForEachLayer(const std::vector<std::wstring>& uris, IArrayOfCIMDefinition* definitions, bool recursive,
                  const LayerVisitor& visit) {
  std::set<std::wstring> open;
  return Walk(uris, definitions, recursive, visit, open);
}

// Goes through the document's definitions in array order, ignoring nesting, so group members are
// visited whether or not a group lists them. A document that can't be read counts as a finished
// walk and returns true.
bool ForEachLayer(ICIMLayerDocument* document, const LayerVisitor& visit) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  LONG count = 0;
  if (!document || document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK || !definitions ||
      FAILED(definitions->get_Count(&count)))
    return true;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    auto layer = As<ICIMLayerDefinition>(definition.get());
    if (layer && !visit(layer.get())) return false;
  }
  return true;
}

// Also answers for layers that aren't groups, with an empty list.
std::vector<std::wstring> GetGroupLayerURIs(ICIMLayerDefinition* group) {
  auto members = As<ICIMGroupLayerDefinition>(group);
  SAFEARRAY* list = nullptr;
  if (!members || members->get_Layers(&list) != S_OK) return {};
  return TextsOf(list);
}

LONG GetMapLayerType(ICIMLayerDefinition* layer) {
  LONG type = 0;
  if (!layer || layer->get_MapLayerType(&type) != S_OK) return 0;
  return type;
}

// A type that can't be read is 0 and so counts as expanded; a null layer gives false.
bool GetDefaultExpansion(ICIMLayerDefinition* layer) {
  LONG type = GetMapLayerType(layer);
  return layer && type != 1 && type != 2;
}

// A failed setter drops the whole group, so callers get either a complete, visible group or null.
// Adding it to a document is left to them.
ComPtr<ICIMLayerDefinition> CreateGroupLayer(const wchar_t* name, const wchar_t* uri) {
  auto group = Create<ICIMLayerDefinition>(CLSID_CIMGroupLayer);
  if (!group || FAILED(group->put_Name(name ? name : L"")) || FAILED(group->put_URI(uri ? uri : L"")) ||
      FAILED(group->put_Visibility(VARIANT_TRUE)))
    return nullptr;
  return group;
}

// The scene layer branch is tried only if the layer isn't a geo-feature layer, not when that one
// lacks a renderer.
ComPtr<ICIMRenderer> GetRenderer(ICIMLayerDefinition* layer) {
  ComPtr<ICIMRenderer> renderer;
  if (auto drawing = As<ICIMGeoFeatureLayerDefinition>(layer)) {
    if (drawing->get_Renderer(&renderer) == S_OK && renderer) return renderer;
  } else if (auto scene = As<ICIMIndexedSceneLayerDefinition>(layer)) {
    if (scene->get_Renderer(&renderer) == S_OK && renderer) return renderer;
  }
  return nullptr;
}

// The geo-feature forms of the tree layer tests (TreeLayers.h).
bool IsRealisticTreeLayer(ICIMGeoFeatureLayerDefinition* layer) {
  // The cast selects the overload for layer definitions, so this doesn't call itself. The
  // temporary pointer lives until the call returns.
  return IsRealisticTreeLayer(As<ICIMLayerDefinition>(layer).get());
}
bool IsThematicTreeLayer(ICIMGeoFeatureLayerDefinition* layer) {
  return IsThematicTreeLayer(As<ICIMLayerDefinition>(layer).get());
}
LONG GetPresetLayerType(ICIMGeoFeatureLayerDefinition* layer) {
  return GetPresetLayerType(As<ICIMLayerDefinition>(layer).get());
}

}  // namespace Kesh::LayerUtil
