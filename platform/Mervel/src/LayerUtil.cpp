#include "Mervel/LayerUtil.h"

#include <cwchar>
#include <set>

#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>

#include "InstanceCreation.h"

namespace Kesh::LayerUtil {
namespace {

using Kesh::instance::Create;

std::wstring LayerURI(ICIMLayerDefinition* layer) {
  BString uri;
  if (!layer || layer->get_URI(&uri) != S_OK) return {};
  return uri.str();
}

// Group layers read from a document nest as deep as it says; past this the walk stops.
constexpr size_t kMaxGroupDepth = 512;

bool Walk(const std::vector<std::wstring>& uris, IArrayOfCIMDefinition* definitions, bool recursive,
          const LayerVisitor& visit, std::set<std::wstring>& open) {
  if (open.size() > kMaxGroupDepth) return false;
  for (const std::wstring& uri : uris) {
    ComPtr<ICIMLayerDefinition> layer = FindLayerDefinition(uri.c_str(), definitions);
    if (!layer) continue;
    if (!visit(layer.get())) return false;
    if (!recursive || !As<ICIMGroupLayerDefinition>(layer.get()) || !open.insert(uri).second) continue;
    bool go = Walk(GetGroupLayerURIs(layer.get()), definitions, recursive, visit, open);
    open.erase(uri);
    if (!go) return false;
  }
  return true;
}

}  // namespace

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
  SafeArrayDestroy(list);
  if (FAILED(hr) || FAILED(document->putref_LayerDefinitions(definitions.get()))) return nullptr;
  return document;
}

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

bool GetDefaultExpansion(ICIMLayerDefinition* layer) {
  LONG type = GetMapLayerType(layer);
  return layer && type != 1 && type != 2;
}

ComPtr<ICIMLayerDefinition> CreateGroupLayer(const wchar_t* name, const wchar_t* uri) {
  auto group = Create<ICIMLayerDefinition>(CLSID_CIMGroupLayer);
  if (!group || FAILED(group->put_Name(name ? name : L"")) || FAILED(group->put_URI(uri ? uri : L"")) ||
      FAILED(group->put_Visibility(VARIANT_TRUE)))
    return nullptr;
  return group;
}

ComPtr<ICIMRenderer> GetRenderer(ICIMLayerDefinition* layer) {
  ComPtr<ICIMRenderer> renderer;
  if (auto drawing = As<ICIMGeoFeatureLayerDefinition>(layer)) {
    if (drawing->get_Renderer(&renderer) == S_OK && renderer) return renderer;
  } else if (auto scene = As<ICIMIndexedSceneLayerDefinition>(layer)) {
    if (scene->get_Renderer(&renderer) == S_OK && renderer) return renderer;
  }
  return nullptr;
}

namespace {

bool HasStyle(ICIMSymbolReference* reference, const wchar_t* style) {
  BSTR path = nullptr;
  bool same = reference && SUCCEEDED(reference->get_StylePath(&path)) && path && ::wcscasecmp(path, style) == 0;
  SysFreeString(path);
  return same;
}

// Whether the renderer's simple symbol, default symbol or a class symbol is of `style`.
bool DrawsWithStyle(ICIMGeoFeatureLayerDefinition* layer, const wchar_t* style) {
  ComPtr<ICIMRenderer> renderer;
  if (!layer || layer->get_Renderer(&renderer) != S_OK || !renderer) return false;
  ComPtr<ICIMSymbolReference> symbol;
  if (auto simple = As<ICIMSimpleRenderer>(renderer.get()))
    return simple->get_Symbol(&symbol) == S_OK && HasStyle(symbol.get(), style);
  auto unique = As<ICIMUniqueValueRenderer>(renderer.get());
  if (!unique) return false;
  if (unique->get_DefaultSymbol(&symbol) == S_OK && HasStyle(symbol.get(), style)) return true;
  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  LONG groupCount = 0;
  if (unique->get_Groups(&groups) != S_OK || !groups || FAILED(groups->get_Count(&groupCount))) return false;
  for (LONG g = 0; g < groupCount; ++g) {
    ComPtr<ICIMUniqueValueGroup> group;
    ComPtr<IArrayOfCIMUniqueValueClass> classes;
    LONG classCount = 0;
    if (FAILED(groups->get_Item(g, &group)) || !group || group->get_Classes(&classes) != S_OK || !classes ||
        FAILED(classes->get_Count(&classCount)))
      continue;
    for (LONG c = 0; c < classCount; ++c) {
      ComPtr<ICIMUniqueValueClass> item;
      ComPtr<ICIMSymbolReference> classSymbol;
      if (SUCCEEDED(classes->get_Item(c, &item)) && item && item->get_Symbol(&classSymbol) == S_OK &&
          HasStyle(classSymbol.get(), style))
        return true;
    }
  }
  return false;
}

}  // namespace

bool IsRealisticTreeLayer(ICIMGeoFeatureLayerDefinition* layer) {
  return DrawsWithStyle(layer, L"OvraRealisticTreesStyle");
}

bool IsThematicTreeLayer(ICIMGeoFeatureLayerDefinition* layer) { return DrawsWithStyle(layer, L"OvraThematicTreesStyle"); }

LONG GetPresetLayerType(ICIMGeoFeatureLayerDefinition* layer) {
  if (IsRealisticTreeLayer(layer)) return ovraPresetLayerTypeRealisticTrees;
  if (IsThematicTreeLayer(layer)) return ovraPresetLayerTypeThematicTrees;
  return ovraPresetLayerTypeNone;
}

}  // namespace Kesh::LayerUtil
