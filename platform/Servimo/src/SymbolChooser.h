// The symbol a feature of a renderer draws with, chosen from its values, and the legend
// class (group and place, as the engine's legend lists them) that symbol belongs to.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Mervel/CIMSymbolPainter.h>
#include <Modelra/CIM.h>

namespace servimo {
using Kesh::CIMSymbolPainter;

std::shared_ptr<CIMSymbolPainter> PainterOf(ICIMSymbolReference* reference);
// A value as a renderer's unique-value key reads it ("<Null>" for null, whole doubles
// without decimals).
std::wstring RendererValueText(const VARIANT& v);
bool ValueNumber(const VARIANT& v, double* out);

// A legend class: its group and its place in the group; {-1, -1} for the default symbol.
using LegendClassPlace = std::pair<int, int>;

class SymbolChooser {
 public:
  // Simple, unique value, class breaks and proportional symbols renderers; any other
  // chooses nothing.
  explicit SymbolChooser(ICIMRenderer* renderer);
  const std::vector<std::wstring>& Fields() const { return fields_; }
  // The first of the renderer's symbols that cannot be drawn; null when all can.
  const CIMSymbolPainter* Broken() const;
  // `values` are the feature's values of Fields(), in order.
  const CIMSymbolPainter* Choose(const std::vector<VARIANT>& values) const { return Chosen(values).painter; }
  // The symbol drawn under each area's own (class breaks and proportional symbols); null
  // without one.
  const CIMSymbolPainter* Background() const { return background_.get(); }
  LegendClassPlace ClassOf(const std::vector<VARIANT>& values) const { return Chosen(values).place; }

 private:
  struct Entry {
    const CIMSymbolPainter* painter = nullptr;
    LegendClassPlace place{-1, -1};
  };
  Entry Chosen(const std::vector<VARIANT>& values) const;
  template <class R>
  void UseDefault(R* renderer);

  std::vector<std::wstring> fields_;
  std::shared_ptr<CIMSymbolPainter> default_, background_;
  struct Keyed {
    std::shared_ptr<CIMSymbolPainter> painter;
    LegendClassPlace place;
  };
  std::map<std::wstring, Keyed> unique_;
  std::vector<std::pair<double, std::shared_ptr<CIMSymbolPainter>>> breaks_;
  double minimum_ = -HUGE_VAL;
  bool classBreaks_ = false;
  bool unclassed_ = false;  // an unclassed colour renderer: every number takes the first class
  bool simple_ = false;
};

}  // namespace servimo
