/*
 * Walks the sublayers of a building layer, which names them by URI in a shared array of
 * definitions. One set of seen URIs lasts for the whole walk, so repeats and cycles are cut off
 * across all branches. The visitor sees a sublayer before that sublayer's own children and can end
 * the walk by returning false.
 */
#include <set>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/BString.h>

namespace Kesh::LayerUtil {
namespace {

// Sublayer trees come from documents; past this depth the walk ends.
constexpr size_t kMaxSublayerDepth = 64;

std::wstring URIOf(ICIMLayerDefinition* layer) {
  BString uri;
  if (!layer || layer->get_URI(uri.Out()) != S_OK) return {};
  return uri.str();
}

bool WalkSublayers(IArrayOfCIMDefinition* definitions, ICIMLayerDefinition* layer, bool recursive,
                   const LayerVisitor& visit, std::set<std::wstring>& seen, size_t depth) {
  // Returning true abandons only this branch; false would stop its siblings too.
  if (depth > kMaxSublayerDepth) return true;
  for (const std::wstring& uri : GetSublayerURIs(layer)) {
    // Each sublayer once: a tree that lists one twice (or itself) stays a walk of its distinct members.
    if (!seen.insert(uri).second) continue;
    ComPtr<ICIMLayerDefinition> sublayer = FindLayerDefinition(uri.c_str(), definitions);
    if (!sublayer) continue;
    if (!visit(sublayer.get())) return false;
    if (recursive && !WalkSublayers(definitions, sublayer.get(), recursive, visit, seen, depth + 1)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::wstring> GetSublayerURIs(ICIMLayerDefinition* layer) {
  auto holder = As<ICIMBuildingSublayers>(layer);
  SAFEARRAY* list = nullptr;
  if (!holder || holder->get_Sublayers(&list) != S_OK) return {};
  return TextsOf(list);
}

// Returns false only if the visitor stopped the walk; null arguments count as nothing to visit.
bool ForEachSublayer(IArrayOfCIMDefinition* definitions, ICIMLayerDefinition* layer, bool recursive,
                     const LayerVisitor& visit) {
  if (!definitions || !layer || !visit) return true;
  // The starting layer's URI is marked as seen, so a tree that leads back to it doesn't visit it.
  std::set<std::wstring> seen{URIOf(layer)};
  return WalkSublayers(definitions, layer, recursive, visit, seen, 0);
}

// The starting layer itself isn't in the result; parents come before their children.
std::vector<ComPtr<ICIMLayerDefinition>> Flatten(IArrayOfCIMDefinition* definitions, ICIMLayerDefinition* layer) {
  std::vector<ComPtr<ICIMLayerDefinition>> flat;
  ForEachSublayer(definitions, layer, true, [&](ICIMLayerDefinition* sublayer) {
    flat.emplace_back(sublayer);
    return true;
  });
  return flat;
}

}  // namespace Kesh::LayerUtil
