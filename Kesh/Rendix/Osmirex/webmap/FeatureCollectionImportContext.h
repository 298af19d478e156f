// What the steps of one inner layer of a feature collection share while it is imported.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Modelra/CIM.h>
#include <Tabulon/AnnotationClass.h>
#include <ole/comptr.h>

namespace ovra {

// A symbol that features carry and the renderer does not hold, with its label.
struct SymbolOverride {
  ComPtr<ICIMSymbolReference> symbol;
  std::wstring label;
};

struct FeatureCollectionImportContext {
  ComPtr<ICIMRenderer> renderer;       // the CIM layer's renderer; null for text layers
  ComPtr<IUnknown> classicRenderer;    // text layers only: supplies the annotation symbols
  std::vector<SymbolOverride> overrides;
  bool numericSymbolIds = true;        // override values as numbers, else as override names
  std::wstring rendererField;
  // (name in the JSON, name the field checker gave it), one pair per renamed field.
  std::vector<std::pair<std::wstring, std::wstring>> fieldRenames;
  bool allVisible = true;
  std::set<LONG> ownSymbolObjectIds;  // ascending
  // Set while the feature being filled carries a symbol of its own; its id joins the set
  // above once it is stored.
  bool pendingOwnSymbol = false;
  // Text layers: the annotation class's symbols by symbol id; the first is the default.
  std::vector<tabulon::AnnotationText> textSymbols;
};

}  // namespace ovra
