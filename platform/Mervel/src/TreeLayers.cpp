/*
 * Recognises layers that draw trees and turns simple renderers into tree renderers, both by way of
 * the style path in a CIM symbol reference. The layer tests fetch the renderer, walk the symbols
 * it can draw with and compare each path with one of two style constants. The conversion applies
 * the same comparison to a single symbol and, where it does not match, names the style on a clone
 * of the renderer. Nothing is kept between calls.
 */
#include "Mervel/TreeLayers.h"

#include <functional>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/String.h>

#include "Mervel/CIMValues.h"
#include "Mervel/LayerUtil.h"

namespace Kesh {
namespace {

// Visits nothing for a null list or a failed count, and skips items that cannot be read. The
// pointer handed to visit is released after the call, so visit must not keep it.
template <class T, class Item>
void ForEachItem(T* list, const std::function<void(Item*)>& visit) {
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<Item> item;
    if (SUCCEEDED(list->get_Item(i, item.GetAddressOf())) && item) visit(item.get());
  }
}

// Only S_OK with a non-empty path can match, so a getter that answers S_FALSE counts as no style.
// Case is ignored.
bool NamesStyle(ICIMSymbolReference* reference, const wchar_t* style) {
  BString path;
  return reference && reference->get_StylePath(path.Out()) == S_OK && !path.IsEmpty() &&
         QzCompareNoCase(path.c_str(), style) == 0;
}

// Whether any symbol the renderer draws with names the style.
bool DrawsStyle(ICIMRenderer* renderer, const wchar_t* style) {
  bool found = false;
  // Once true, found stays true; later symbols are still walked but no longer compared.
  auto check = [&](ICIMSymbolReference* reference) { found = found || NamesStyle(reference, style); };
  ComPtr<ICIMSymbolReference> symbol;
  if (auto simple = As<ICIMSimpleRenderer>(renderer)) {
    if (simple->get_Symbol(symbol.GetAddressOf()) == S_OK) check(symbol.get());
  } else if (auto unique = As<ICIMUniqueValueRenderer>(renderer)) {
    // The default symbol counts too, so a renderer whose classes all use other styles can still
    // match.
    if (unique->get_DefaultSymbol(symbol.GetAddressOf()) == S_OK) check(symbol.get());
    ComPtr<IArrayOfCIMUniqueValueGroup> groups;
    if (unique->get_Groups(groups.GetAddressOf()) == S_OK)
      ForEachItem<IArrayOfCIMUniqueValueGroup, ICIMUniqueValueGroup>(groups.get(), [&](ICIMUniqueValueGroup* group) {
        ComPtr<IArrayOfCIMUniqueValueClass> classes;
        // Leaves only this group's callback; the next group is still visited.
        if (group->get_Classes(classes.GetAddressOf()) != S_OK) return;
        ForEachItem<IArrayOfCIMUniqueValueClass, ICIMUniqueValueClass>(classes.get(), [&](ICIMUniqueValueClass* item) {
          ComPtr<ICIMSymbolReference> classSymbol;
          if (item->get_Symbol(classSymbol.GetAddressOf()) == S_OK) check(classSymbol.get());
        });
      });
  } else if (auto breaks = As<ICIMClassBreaksRenderer>(renderer)) {
    ComPtr<IArrayOfCIMClassBreak> list;
    if (breaks->get_Breaks(list.GetAddressOf()) == S_OK)
      ForEachItem<IArrayOfCIMClassBreak, ICIMClassBreak>(list.get(), [&](ICIMClassBreak* item) {
        ComPtr<ICIMSymbolReference> breakSymbol;
        if (item->get_Symbol(breakSymbol.GetAddressOf()) == S_OK) check(breakSymbol.get());
      });
  }
  // Stays false for a renderer of any other kind.
  return found;
}

bool IsTreeLayer(ICIMLayerDefinition* layer, const wchar_t* style) {
  if (!As<ICIMGeoFeatureLayerDefinition>(layer)) return false;
  ComPtr<ICIMRenderer> renderer = LayerUtil::GetRenderer(layer);
  return renderer && DrawsStyle(renderer.get(), style);
}

}  // namespace

namespace LayerUtil {

bool IsRealisticTreeLayer(ICIMLayerDefinition* layer) { return IsTreeLayer(layer, c_realisticTreesStyle); }

bool IsThematicTreeLayer(ICIMLayerDefinition* layer) { return IsTreeLayer(layer, c_thematicTreesStyle); }

// Realistic is tested first, so a layer whose symbols name both styles is reported as realistic.
LONG GetPresetLayerType(ICIMLayerDefinition* layer) {
  if (IsRealisticTreeLayer(layer)) return ovraPresetLayerTypeRealisticTrees;
  if (IsThematicTreeLayer(layer)) return ovraPresetLayerTypeThematicTrees;
  return ovraPresetLayerTypeNone;
}

}  // namespace LayerUtil

namespace RendererUtil {

// Returns the renderer passed in when its symbol already has the style and a name, otherwise an
// altered clone, so the caller must not count on getting a separate object. Null means that there
// was no renderer or that a step failed.
ComPtr<ICIMRenderer> ConvertToTreeRenderer(ICIMSimpleRenderer* renderer, bool realistic) {
  if (!renderer) return nullptr;
  const wchar_t* style = realistic ? c_realisticTreesStyle : c_thematicTreesStyle;
  ComPtr<ICIMSymbolReference> symbol;
  if (renderer->get_Symbol(symbol.GetAddressOf()) != S_OK) symbol = nullptr;
  BString name;
  if (symbol && NamesStyle(symbol.get(), style) && symbol->get_SymbolName(name.Out()) == S_OK && !name.IsEmpty())
    return As<ICIMRenderer>(renderer);

  ComPtr<IClone> original = As<IClone>(renderer);
  ComPtr<IClone> copy;
  if (!original || FAILED(original->Clone(copy.GetAddressOf())) || !copy) return nullptr;
  ComPtr<ICIMSimpleRenderer> tree = As<ICIMSimpleRenderer>(copy.get());
  ComPtr<ICIMSymbolReference> treeSymbol;
  if (!tree) return nullptr;
  // A clone without a symbol gets a new reference, attached first and given its style and name
  // below.
  if (tree->get_Symbol(treeSymbol.GetAddressOf()) != S_OK || !treeSymbol) {
    treeSymbol = nullptr;
    if (FAILED(QzCreateInstance(CLSID_CIMSymbolReference, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSymbolReference>(),
                                treeSymbol.OutVoid())) ||
        !treeSymbol || FAILED(tree->putref_Symbol(treeSymbol.get())))
      return nullptr;
  }
  // A symbol of another style keeps its own drawing, but is named as the style's default tree.
  BString own;
  // An empty name counts as unnamed: a reference with the right path but no name also becomes
  // "default".
  if (!NamesStyle(treeSymbol.get(), style) || treeSymbol->get_SymbolName(own.Out()) != S_OK || own.IsEmpty())
    if (FAILED(treeSymbol->put_StylePath(style)) || FAILED(treeSymbol->put_SymbolName(L"default"))) return nullptr;
  return As<ICIMRenderer>(tree.get());
}

}  // namespace RendererUtil

}  // namespace Kesh
