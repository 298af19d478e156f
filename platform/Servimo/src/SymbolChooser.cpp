/*
 * Finds the painter a feature draws with from its attribute values, together with the legend class
 * it falls in. The constructor reads the renderer once into lookup tables: a map keyed by joined
 * value texts for unique values, a list of upper bounds for class breaks, or one default painter
 * for simple and proportional symbols. Chosen answers from these tables for each feature, and
 * Choose and ClassOf each return one half of its answer. Values must come in the order of
 * Fields(), because they are matched by position. The painters handed out are raw pointers that
 * the chooser owns, so they must not outlive it.
 */
#include "SymbolChooser.h"

#include <cmath>

#include <Mervel/CIMValues.h>

namespace servimo {
using namespace Kesh;

// A null reference or one without a symbol gives a null painter. A symbol that cannot be drawn
// still gets a painter, whose Status() Broken() looks at later.
std::shared_ptr<CIMSymbolPainter> PainterOf(ICIMSymbolReference* reference) {
  ComPtr<ICIMSymbol> symbol;
  if (reference) reference->get_Symbol(&symbol);
  return symbol ? std::make_shared<CIMSymbolPainter>(symbol) : nullptr;
}

std::wstring RendererValueText(const VARIANT& v) {
  VARIANT text;
  VariantInit(&text);
  std::wstring result;
  if (v.vt == VT_NULL || v.vt == VT_EMPTY) return L"<Null>";
  if (v.vt == VT_R8 || v.vt == VT_R4) {
    double d = v.vt == VT_R8 ? v.dblVal : v.fltVal;
    // 3.0 becomes "3". The bound keeps the cast within long long; infinities fail it, and NaN
    // already fails the comparison with its floor.
    if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_wstring(static_cast<long long>(d));
  }
  // A value that has no text form leaves the result empty.
  if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)) && text.bstrVal) result = text.bstrVal;
  VariantClear(&text);
  return result;
}

// Leaves `*out` untouched on failure. A null does not convert, while a text such as "12" passes as
// 12.
bool ValueNumber(const VARIANT& v, double* out) {
  VARIANT number;
  VariantInit(&number);
  bool ok = SUCCEEDED(VariantChangeType(&number, &v, 0, VT_R8));
  if (ok) *out = number.dblVal;
  VariantClear(&number);
  return ok;
}

SymbolChooser::SymbolChooser(ICIMRenderer* renderer) {
  if (auto simple = As<ICIMSimpleRenderer>(renderer)) {
    ComPtr<ICIMSymbolReference> symbol;
    simple->get_Symbol(&symbol);
    default_ = PainterOf(symbol);
    simple_ = true;
  } else if (auto unique = As<ICIMUniqueValueRenderer>(renderer)) {
    SAFEARRAY* fields = nullptr;
    unique->get_Fields(&fields);
    fields_ = TextsOf(fields);
    ComPtr<IArrayOfCIMUniqueValueGroup> groups;
    unique->get_Groups(&groups);
    LONG ng = 0;
    if (groups) groups->get_Count(&ng);
    int group = 0;  // the legend leaves out the groups that cannot be read
    for (LONG g = 0; g < ng; ++g) {
      ComPtr<ICIMUniqueValueGroup> source;
      groups->get_Item(g, &source);
      if (!source) continue;
      ComPtr<IArrayOfCIMUniqueValueClass> classes;
      source->get_Classes(&classes);
      LONG nc = 0;
      if (classes) classes->get_Count(&nc);
      // Counted like `group`, over readable classes only: with the second of three classes
      // missing, the third gets place 1.
      int place = 0;
      for (LONG c = 0; c < nc; ++c) {
        ComPtr<ICIMUniqueValueClass> item;
        classes->get_Item(c, &item);
        if (!item) continue;
        ComPtr<ICIMSymbolReference> symbol;
        ComPtr<IArrayOfCIMUniqueValue> values;
        item->get_Symbol(&symbol), item->get_Values(&values);
        auto painter = PainterOf(symbol);
        LONG nv = 0;
        if (values) values->get_Count(&nv);
        for (LONG v = 0; v < nv; ++v) {
          ComPtr<ICIMUniqueValue> value;
          values->get_Item(v, &value);
          SAFEARRAY* texts = nullptr;
          if (value) value->get_FieldValues(&texts);
          std::wstring key;
          // Chosen joins a feature's values in the same way, so both must change together: the
          // values A and 3 give the key "A|3".
          for (const auto& t : TextsOf(texts)) key += (key.empty() ? L"" : L"|") + t;
          // All values of a class share its painter and place. A key that occurs again takes the
          // later class.
          unique_[key] = Keyed{painter, {group, place}};
        }
        ++place;
      }
      ++group;
    }
    UseDefault(unique.get());
  } else if (auto breaks = As<ICIMClassBreaksRenderer>(renderer)) {
    BSTR field = nullptr;
    breaks->get_Field(&field);
    fields_.push_back(TextOf(field));
    // Minus infinity as the fallback means that no number lies below the first class.
    minimum_ = DoubleOr(breaks.get(), &ICIMClassBreaksRenderer::get_MinimumBreak, -HUGE_VAL);
    ComPtr<IArrayOfCIMClassBreak> items;
    breaks->get_Breaks(&items);
    LONG n = 0;
    if (items) items->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ICIMClassBreak> item;
      items->get_Item(i, &item);
      ComPtr<ICIMSymbolReference> symbol;
      if (!item) continue;
      item->get_Symbol(&symbol);
      // A break without a symbol still takes its position with a null painter, so the later breaks
      // keep their class numbers.
      breaks_.emplace_back(DoubleOr(item.get(), &ICIMClassBreak::get_UpperBound, 0.0), PainterOf(symbol));
    }
    classBreaks_ = true;
    LONG type = 0;
    unclassed_ = breaks->get_ClassBreakType(&type) == S_OK && type == 2;
    ComPtr<ICIMSymbolReference> background;
    if (breaks->get_BackgroundSymbol(&background) == S_OK) background_ = PainterOf(background);
    UseDefault(breaks.get());
  } else if (auto proportional = As<ICIMProportionalRenderer>(renderer)) {
    // One symbol for every feature, sized by its value (SymbolVariables).
    ComPtr<ICIMSymbolReference> symbol, background;
    proportional->get_Symbol(&symbol);
    default_ = PainterOf(symbol);
    if (proportional->get_BackgroundSymbol(&background) == S_OK) background_ = PainterOf(background);
    simple_ = true;
  }
}

// A template because the unique value and class breaks interfaces are each asked for the same two
// getters. When the renderer does not use its default symbol, default_ stays null and unmatched
// values get no painter.
template <class R>
void SymbolChooser::UseDefault(R* renderer) {
  VARIANT_BOOL use = VARIANT_FALSE;
  ComPtr<ICIMSymbolReference> symbol;
  renderer->get_UseDefaultSymbol(&use);
  if (use != VARIANT_FALSE && renderer->get_DefaultSymbol(&symbol) == S_OK) default_ = PainterOf(symbol);
}

// Null painters do not count as broken, since they stand for symbols that are absent.
const CIMSymbolPainter* SymbolChooser::Broken() const {
  auto broken = [](const std::shared_ptr<CIMSymbolPainter>& p) { return p && FAILED(p->Status()); };
  if (broken(default_)) return default_.get();
  if (broken(background_)) return background_.get();
  for (const auto& [key, keyed] : unique_)
    if (broken(keyed.painter)) return keyed.painter.get();
  for (const auto& [upper, painter] : breaks_)
    if (broken(painter)) return painter.get();
  return nullptr;
}

SymbolChooser::Entry SymbolChooser::Chosen(const std::vector<VARIANT>& values) const {
  const Entry fallback{default_.get(), {-1, -1}};
  if (classBreaks_) {
    double x = 0;
    // Tested before the unclassed case, so a null or a text that is no number takes the default
    // there too.
    if (values.empty() || !ValueNumber(values[0], &x)) return fallback;
    // The served classes of an unclassed renderer span every number.
    if (unclassed_ && !breaks_.empty()) return Entry{breaks_[0].second.get(), {0, 0}};
    if (x < minimum_) return fallback;
    // Upper bounds are inclusive and the first match wins: with bounds 10 and 20, the value 10
    // takes class 0, 10.5 class 1, and 25 the default.
    for (size_t i = 0; i < breaks_.size(); ++i)
      if (x <= breaks_[i].first) return Entry{breaks_[i].second.get(), {0, static_cast<int>(i)}};
    return fallback;
  }
  if (!fields_.empty()) {
    std::wstring key;
    for (const auto& v : values) key += (key.empty() ? L"" : L"|") + RendererValueText(v);
    auto found = unique_.find(key);
    return found != unique_.end() ? Entry{found->second.painter.get(), found->second.place} : fallback;
  }
  // Simple and proportional renderers have one legend class, {0, 0}, whatever the values are.
  return Entry{default_.get(), simple_ ? LegendClassPlace{0, 0} : LegendClassPlace{-1, -1}};
}

}  // namespace servimo
