#include "wms/SLDocument.h"

#include <Qzbase/String.h>

namespace ovra {

const SLDNamedLayer* SLDocument::findNamedLayer(const std::wstring& layerName) const {
  if (layerName.empty()) return nullptr;
  for (const auto& layer : namedLayers_)
    if (layer && String(layer->name).EqualsNoCase(layerName.c_str())) return layer.get();
  return nullptr;
}

const SLDStyle* SLDocument::findStyle(const std::wstring& layerName, const std::wstring& styleName) const {
  const SLDNamedLayer* layer = findNamedLayer(layerName);
  if (!layer) return nullptr;
  for (const auto& style : layer->styles)
    if (style && String(style->name).EqualsNoCase(styleName.c_str())) return style.get();
  return nullptr;
}

}  // namespace ovra
