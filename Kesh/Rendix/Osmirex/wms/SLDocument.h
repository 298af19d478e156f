// An SLD 1.0.0 document's styles by named layer: user styles (one drawing description per
// kept rule) and named styles. The records are found by layer name and style name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include "wms/WMSInterfaces.h"

namespace ovra {

struct SLDStyle {
  std::wstring name;
  std::wstring title;
  std::wstring xmlText;  // the whole style element, as serialised
  std::vector<std::wstring> ruleNames;
  std::vector<ComPtr<IMEFeatureLayerDrawingDescription>> drawingDescriptions;  // parallel to ruleNames
  ComPtr<IUnknown> constraintFilter;  // the named layer's constraint filter, shared by its styles
};

struct SLDNamedLayer {
  std::wstring name;
  std::vector<std::unique_ptr<SLDStyle>> styles;  // user styles, then named styles
};

class SLDocument {
 public:
  SLDocument() = default;
  SLDocument(const SLDocument&) = delete;
  SLDocument& operator=(const SLDocument&) = delete;

  std::vector<std::unique_ptr<SLDNamedLayer>>& NamedLayers() { return namedLayers_; }
  const std::vector<std::unique_ptr<SLDNamedLayer>>& NamedLayers() const { return namedLayers_; }
  bool Empty() const { return namedLayers_.empty(); }
  void Clear() { namedLayers_.clear(); }

  // The first named layer of that name (ignoring case), or null.
  const SLDNamedLayer* findNamedLayer(const std::wstring& layerName) const;
  // In the first named layer of that name, the first style of that name (both ignoring
  // case), or null; later named layers of the same name are not searched.
  const SLDStyle* findStyle(const std::wstring& layerName, const std::wstring& styleName) const;

 private:
  std::vector<std::unique_ptr<SLDNamedLayer>> namedLayers_;
};

}  // namespace ovra
