/*
 * Turns a renderer's visual variables into plain tables, and a feature's values into the colour,
 * size, outline size, opacity and angle its symbol is varied by. The constructor passes each
 * variable to its Read method, and ReadInput enters the fields it needs in the shared list
 * fields_. The values given to Vary must follow the order of that list, because inputs hold
 * positions in it. The first failure stays in status_ and ends the reading. Vary and
 * LegendVariables then work from the same tables without changing them.
 */
#include "SymbolVariables.h"

#include <algorithm>
#include <cmath>

#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/VisualVariableUtil.h>
#include <Qzbase/BString.h>

#include "SymbolChooser.h"

namespace servimo {
using namespace Kesh;
namespace {

// Colours a colour variable's ramp is sampled at.
constexpr int kRampColors = 256;

// The name without its enclosing brackets ("[POP]" is POP).
std::wstring Unbracketed(std::wstring name) {
  // Strips every bracket at either end, not just one pair. A name of brackets alone becomes empty,
  // which FieldIndex takes as no field.
  size_t begin = name.find_first_not_of(L'[');
  if (begin == std::wstring::npos) return L"";
  name = name.substr(begin);
  while (!name.empty() && name.back() == L']') name.pop_back();
  return name;
}

std::wstring TextOfGetter(BSTR text) { return TextOf(text); }

template <class T, class Getter>
std::wstring Text(T* object, Getter get) {
  // Stays null when there is no object to ask.
  BSTR text = nullptr;
  if (object) (object->*get)(&text);
  return TextOfGetter(text);
}

template <class T, class Getter>
std::vector<double> Doubles(T* object, Getter get) {
  // Any result other than S_OK, S_FALSE included, gives an empty list.
  SAFEARRAY* array = nullptr;
  if (!object || (object->*get)(&array) != S_OK) return {};
  return DoublesOf(array);
}

// Metres in one of the size variables' unit codes; 0 for none.
double MetresPerUnit(LONG code) {
  // Callers test the factor with > 0 to tell real-world units from the rest, so an unlisted code
  // must give 0. With code 3, a value of 10 is 3.048 metres.
  switch (code) {
    case 1: return 0.0254;
    case 3: return 0.3048;
    case 4: return 0.9144;
    case 5: return 1609.344;
    case 6: return 1852.0;
    case 7: return 0.001;
    case 8: return 0.01;
    case 9: return 1.0;
    case 10: return 1000.0;
    case 11: return 111319.49079327357;  // a degree along the equator
    case 12: return 0.1;
    default: return 0.0;
  }
}

}  // namespace

// NaN means that the feature has no usable value, and Vary then skips the variable. An expression
// goes before the field.
double SymbolVariables::Input::Read(const std::vector<VARIANT>& values) const {
  double value = std::nan("");
  if (expression) {
    std::vector<const VARIANT*> given;
    // A missing value is passed as a null pointer rather than left out, so that the others keep
    // the positions the expression expects.
    for (int i : expressionFields) given.push_back(i >= 0 && size_t(i) < values.size() ? &values[size_t(i)] : nullptr);
    const FeatureExpression::Value result = expression->Evaluate(given);
    if (result.kind != FeatureExpression::Value::Number) return std::nan("");
    value = result.number;
  } else if (field < 0 || size_t(field) >= values.size() || !ValueNumber(values[size_t(field)], &value)) {
    return std::nan("");
  }
  // A negative index means no normalization. A value of 50 normalized by 200 gives 0.25; a divisor
  // that is zero or no number gives no value at all.
  if (normalization >= 0) {
    double by = 0;
    if (size_t(normalization) >= values.size() || !ValueNumber(values[size_t(normalization)], &by) || by == 0)
      return std::nan("");
    value /= by;
  }
  // Infinities are dropped as well, so the stop and colour lookups work on finite numbers.
  return std::isfinite(value) ? value : std::nan("");
}

// Interpolates linearly between stops and holds the end results outside them: with values 0 and
// 100 and results 4 and 20, 25 gives 4 + 16 * 0.25 = 8, and 150 gives 20. Needs ascending values
// and one result for each.
double SymbolVariables::Stops::At(double value) const {
  if (values.empty()) return std::nan("");
  if (value <= values.front()) return results.front();
  // Two stops at the same value make a step: the value itself takes the first one's result, and
  // anything just above it starts from the second's.
  for (size_t i = 1; i < values.size(); ++i)
    if (value <= values[i]) {
      const double span = values[i] - values[i - 1];
      const double t = span > 0 ? (value - values[i - 1]) / span : 1.0;
      return results[i - 1] + (results[i] - results[i - 1]) * t;
    }
  return results.back();
}

// Keeps the first failure, so the error text reported belongs to the status reported.
void SymbolVariables::Fail(HRESULT hr, const std::wstring& error) {
  if (FAILED(status_)) return;
  status_ = hr;
  error_ = error;
}

// Variables that use the same field share one entry. Names are only appended, so positions already
// stored in inputs stay valid. Names are compared with case.
int SymbolVariables::FieldIndex(const std::wstring& name) {
  if (name.empty()) return -1;
  auto found = std::find(fields_.begin(), fields_.end(), name);
  if (found != fields_.end()) return int(found - fields_.begin());
  fields_.push_back(name);
  return int(fields_.size() - 1);
}

// Returns false in two cases: after a failure, with status_ set, and when the variable names
// neither a field nor an expression, with status_ untouched. Most callers just drop the variable
// in the second case.
bool SymbolVariables::ReadInput(const std::wstring& field, ICIMExpressionInfo* expression, const std::wstring& normalization,
                                Input* out) {
  std::wstring name = Unbracketed(field);
  const std::wstring text = expression ? Text(expression, &ICIMExpressionInfo::get_Expression) : L"";
  if (!text.empty()) {
    auto read = std::make_shared<FeatureExpression>();
    if (!read->Read(text)) {
      Fail(E_INVALIDARG, L"The visual variable's expression \"" + text + L"\" cannot be evaluated: it cannot be drawn.");
      return false;
    }
    // An expression that amounts to a single field is read as that field, which spares evaluating
    // it for each feature.
    if (const int single = read->SingleField(); single >= 0) {
      name = read->Fields()[size_t(single)];
    } else {
      // Filled in the order of the expression's Fields(), the order in which Input::Read hands the
      // values over.
      for (const std::wstring& used : read->Fields()) out->expressionFields.push_back(FieldIndex(used));
      out->expression = std::move(read);
    }
  }
  if (!out->expression) out->field = FieldIndex(name);
  // Applies to an expression's result as well as to a field. An empty name gives -1, no
  // normalization.
  out->normalization = FieldIndex(Unbracketed(normalization));
  return (out->field >= 0 || out->expression) && SUCCEEDED(status_);
}

SymbolVariables::SymbolVariables(ICIMRenderer* renderer) {
  ComPtr<ICIMVisualVariableRenderer> varied = As<ICIMVisualVariableRenderer>(renderer);
  ComPtr<IArrayOfCIMVisualVariable> variables;
  if (varied) varied->get_VisualVariables(&variables);
  LONG count = 0;
  if (variables) variables->get_Count(&count);
  ComPtr<ICIMProportionalRenderer> proportional = As<ICIMProportionalRenderer>(renderer);
  ComPtr<ICIMSizeVisualVariable> proportionalOwn;
  int proportionalOrder = -1;
  for (LONG i = 0; i < count && SUCCEEDED(status_); ++i) {
    ComPtr<ICIMVisualVariable> variable;
    variables->get_Item(i, &variable);
    // A Read method may add nothing. Comparing the sizes afterwards shows whether it did; without
    // that, the index would be stamped on an earlier variable's entry or on an empty list.
    const size_t colors = color_.size(), sizes = sizes_.size(), opacities = opacity_.size();
    if (auto color = As<ICIMColorVisualVariable>(variable)) ReadColor(color.get());
    else if (auto size = As<ICIMSizeVisualVariable>(variable)) {
      // A proportional renderer takes the sizes of its first size variable.
      if (!proportional) ReadSize(size.get());
      else if (!proportionalOwn) proportionalOwn = size, proportionalOrder = int(i);
    } else if (auto transparency = As<ICIMTransparencyVisualVariable>(variable)) ReadTransparency(transparency.get());
    else if (auto rotation = As<ICIMRotationVisualVariable>(variable)) ReadRotation(rotation.get());
    if (color_.size() > colors) color_.back().order = int(i);
    if (sizes_.size() > sizes) sizes_.back().order = int(i);
    if (opacity_.size() > opacities) opacity_.back().order = int(i);
  }
  // Done after the loop because the first size variable may stand anywhere in the list.
  if (proportional && SUCCEEDED(status_)) {
    ReadProportional(proportional.get(), proportionalOwn.get());
    // ReadSize is not called for a proportional renderer, so the front entry is the one just
    // added. Without a size variable its order is -1, which sorts it before the others in the
    // legend.
    if (SUCCEEDED(status_) && !sizes_.empty()) sizes_.front().order = proportionalOrder;
  }
}

// Maps the range onto the sampled colours and clamps outside it. For 0 to 100 and 256 colours, 50
// gives 0.5 * 255 = 127.5, rounded to index 128. In a range of zero width, values below it take
// the first colour and the rest the last.
KRG::RGBA SymbolVariables::Colored::At(double value) const {
  const double span = max - min;
  const double t = span > 0 ? std::clamp((value - min) / span, 0.0, 1.0) : value < min ? 0.0 : 1.0;
  return colors[size_t(std::lround(t * (colors.size() - 1)))];
}

std::vector<SymbolVariables::LegendVariable> SymbolVariables::LegendVariables() const {
  std::vector<LegendVariable> out;
  for (const Colored& colored : color_) {
    LegendVariable entry{colored.order, false, {}};
    // Samples both ends and the middle: a range of 0 to 100 gives stops at 0, 50 and 100.
    for (double value : {colored.min, (colored.min + colored.max) / 2, colored.max}) {
      LegendStop stop{value, {}};
      stop.variation.colored = true;
      stop.variation.color = colored.At(value);
      entry.stops.push_back(stop);
    }
    out.push_back(std::move(entry));
  }
  for (const Sized& sized : sizes_) {
    // A size on the ground changes in points with the map scale, so it has no fixed size to list.
    if (sized.metresPerUnit > 0) continue;
    LegendVariable entry{sized.order, sized.proportional, {}};
    for (size_t i = 0; i < sized.stops.values.size(); ++i) {
      LegendStop stop{sized.stops.values[i], {}};
      (sized.outline ? stop.variation.outlineSize : stop.variation.size) = sized.stops.results[i];
      entry.stops.push_back(stop);
    }
    out.push_back(std::move(entry));
  }
  for (const Faded& faded : opacity_) {
    const Stops& stops = faded.stops;
    LegendVariable entry{faded.order, false, {}};
    for (size_t k = 0; k < stops.values.size(); ++k) {
      LegendStop stop{stops.values[k], {}};
      // Turns a transparency in percent into an opacity: 25 gives 0.75. Vary uses the same
      // formula, which keeps legend and map alike.
      stop.variation.opacity = 1.0 - std::clamp(stops.results[k], 0.0, 100.0) / 100.0;
      entry.stops.push_back(stop);
    }
    out.push_back(std::move(entry));
  }
  // The three lists were walked one after the other; sorting by `order` brings back the renderer's
  // own sequence.
  std::stable_sort(out.begin(), out.end(), [](const LegendVariable& a, const LegendVariable& b) { return a.order < b.order; });
  return out;
}

void SymbolVariables::ReadColor(ICIMColorVisualVariable* variable) {
  Colored colored;
  ComPtr<ICIMExpressionInfo> expression;
  variable->get_ValueExpressionInfo(&expression);
  if (!ReadInput(Text(variable, &ICIMColorVisualVariable::get_Field), expression.get(),
                 Text(variable, &ICIMColorVisualVariable::get_NormalizationField), &colored.input))
    return;
  // With neither limit given, both are 0: negative values take the first colour and all others the
  // last.
  colored.min = DoubleOr(variable, &ICIMColorVisualVariable::get_MinValue, 0.0);
  colored.max = DoubleOr(variable, &ICIMColorVisualVariable::get_MaxValue, 0.0);
  ComPtr<ICIMColorRamp> ramp;
  variable->get_ColorRamp(&ramp);
  // The ramp is sampled once here, so that a feature's colour is only an index. One missing colour
  // refuses the variable, which means a stored list is always complete and never empty.
  for (int i = 0; i < kRampColors; ++i) {
    KRG::RGBA rgba;
    ComPtr<ICIMColor> color = GetCIMColorFromCIMColorRamp(ramp.get(), i, kRampColors, false);
    if (!color || !ColorOf(color.get(), &rgba)) return Fail(E_INVALIDARG, L"The colour visual variable's ramp gives no colours.");
    colored.colors.push_back(rgba);
  }
  // Equal limits are accepted, since Colored::At handles a range without width.
  if (!std::isfinite(colored.min) || !std::isfinite(colored.max) || colored.max < colored.min)
    return Fail(E_INVALIDARG, L"The colour visual variable's value range is not a range.");
  color_.push_back(std::move(colored));
}

void SymbolVariables::ReadSize(ICIMSizeVisualVariable* variable) {
  Sized sized;
  ComPtr<ICIMExpressionInfo> expression;
  variable->get_ValueExpressionInfo(&expression);
  if (!ReadInput(Text(variable, &ICIMSizeVisualVariable::get_Field), expression.get(),
                 Text(variable, &ICIMSizeVisualVariable::get_NormalizationField), &sized.input))
    return;
  // Any other target varies the size of the symbol itself.
  sized.outline = Text(variable, &ICIMSizeVisualVariable::get_Target) == L"outline";
  // Valid stops go before both the unit and the smallest and largest sizes.
  if (VisualVariableUtil::HasValidStops(variable)) {
    sized.stops.values = Doubles(variable, &ICIMSizeVisualVariable::get_StopValues);
    sized.stops.results = Doubles(variable, &ICIMSizeVisualVariable::get_StopSizes);
  } else {
    // In real-world units the value is the symbol's size on the ground (a marker's
    // diameter, a line's width).
    LONG unit = 0;
    if (variable->get_ValueUnit(&unit) == S_OK && MetresPerUnit(unit) > 0) {
      sized.metresPerUnit = MetresPerUnit(unit);
      // Stored without stops and ahead of the checks below, because Vary computes the size from
      // the value itself.
      sizes_.push_back(std::move(sized));
      return;
    }
    const double minSize = DoubleOr(variable, &ICIMSizeVisualVariable::get_MinSize, 0.0);
    const double maxSize = DoubleOr(variable, &ICIMSizeVisualVariable::get_MaxSize, 0.0);
    const double minValue = DoubleOr(variable, &ICIMSizeVisualVariable::get_MinValue, 0.0);
    const double maxValue = DoubleOr(variable, &ICIMSizeVisualVariable::get_MaxValue, 0.0);
    // Without a largest size the variable keeps its smallest.
    sized.stops.values = {minValue, maxValue};
    // Sizes of 6 and 0 become 6 at both ends, so each value gives 6.
    sized.stops.results = {minSize, maxSize > 0 ? maxSize : minSize};
  }
  for (double v : sized.stops.values)
    if (!std::isfinite(v)) return Fail(E_INVALIDARG, L"The size visual variable's values are not numbers.");
  for (double s : sized.stops.results)
    if (!std::isfinite(s) || s < 0) return Fail(E_INVALIDARG, L"The size visual variable's sizes are not numbers of 0 or more.");
  // Stops::At searches from the front and needs this order. Equal neighbours pass.
  if (!std::is_sorted(sized.stops.values.begin(), sized.stops.values.end()))
    return Fail(E_INVALIDARG, L"The size visual variable's values do not ascend.");
  sizes_.push_back(std::move(sized));
}

void SymbolVariables::ReadTransparency(ICIMTransparencyVisualVariable* variable) {
  Faded faded;
  ComPtr<ICIMExpressionInfo> expression;
  variable->get_ValueExpressionInfo(&expression);
  if (!ReadInput(Text(variable, &ICIMTransparencyVisualVariable::get_Field), expression.get(),
                 Text(variable, &ICIMTransparencyVisualVariable::get_NormalizationField), &faded.input))
    return;
  faded.stops.values = Doubles(variable, &ICIMTransparencyVisualVariable::get_DataValues);
  faded.stops.results = Doubles(variable, &ICIMTransparencyVisualVariable::get_TransparencyValues);
  // Transparencies that cannot be read are none, as the served stops give them.
  faded.stops.results.resize(faded.stops.values.size(), 0.0);
  // A variable without stops is left out and is not a failure.
  if (faded.stops.values.empty()) return;
  for (size_t i = 0; i < faded.stops.values.size(); ++i)
    if (!std::isfinite(faded.stops.values[i]) || !std::isfinite(faded.stops.results[i]))
      return Fail(E_INVALIDARG, L"The transparency visual variable's stops are not numbers.");
  if (!std::is_sorted(faded.stops.values.begin(), faded.stops.values.end()))
    return Fail(E_INVALIDARG, L"The transparency visual variable's values do not ascend.");
  opacity_.push_back(std::move(faded));
}

void SymbolVariables::ReadRotation(ICIMRotationVisualVariable* variable) {
  // The angle on the map is the Z axis's.
  ComPtr<ICIMVisualVariableInfo> info;
  variable->get_VisualVariableInfoZ(&info);
  if (!info) return;
  ComPtr<ICIMExpressionInfo> expression;
  info->get_ValueExpressionInfo(&expression);
  Input input;
  if (!ReadInput(Text(info.get(), &ICIMVisualVariableInfo::get_Field), expression.get(), L"", &input)) return;
  // The cast copies the input part alone and leaves `geographic` to be set below. With several
  // rotation variables, the last one that has an input counts.
  static_cast<Input&>(rotation_) = input;
  LONG type = 0;
  // A type that cannot be read counts as geographic.
  if (variable->get_RotationTypeZ(&type) != S_OK) type = 0;
  rotation_.geographic = type == 0;
}

void SymbolVariables::ReadProportional(ICIMProportionalRenderer* renderer, ICIMSizeVisualVariable* own) {
  // The sizes the served size info gives: fixed ones for sizes in real-world units, the
  // variable's when it has a largest size of its own, else the symbol's size growing as
  // the square root (a line's width as the ratio) of the data range.
  Sized sized;
  ComPtr<ICIMExpressionInfo> expression;
  renderer->get_ValueExpressionInfo(&expression);
  std::wstring normalization;
  if (auto info = As<ICIMNormalizationInfo>(renderer)) normalization = Text(info.get(), &ICIMNormalizationInfo::get_NormalizationField);
  if (!ReadInput(Text(renderer, &ICIMProportionalRenderer::get_Field), expression.get(), normalization, &sized.input)) {
    // For other variables a missing field means there is nothing to vary, but a proportional
    // renderer cannot size its symbols without one. An error that ReadInput has already recorded
    // is left as it is.
    if (SUCCEEDED(status_)) Fail(E_INVALIDARG, L"The proportional symbols renderer names no field.");
    return;
  }
  const double minData = DoubleOr(renderer, &ICIMProportionalRenderer::get_MinDataValue, 0.0);
  // With -1 for a missing maximum and a positive minimum, the ratio below is negative, and the
  // symbol keeps its own size at both ends.
  const double maxData = DoubleOr(renderer, &ICIMProportionalRenderer::get_MaxDataValue, -1.0);
  ComPtr<ICIMSymbolReference> reference;
  ComPtr<ICIMSymbol> symbol;
  renderer->get_Symbol(&reference);
  if (reference) reference->get_Symbol(&symbol);
  const bool line = static_cast<bool>(As<ICIMLineSymbol>(symbol));
  LONG unit = 0;
  const bool realUnit = renderer->get_ValueUnit(&unit) == S_OK && MetresPerUnit(unit) > 0;
  if (own && VisualVariableUtil::HasValidStops(own)) {
    sized.stops.values = Doubles(own, &ICIMSizeVisualVariable::get_StopValues);
    sized.stops.results = Doubles(own, &ICIMSizeVisualVariable::get_StopSizes);
  } else {
    double varMinSize = 0, varMaxSize = 0, varMinData = 0, varMaxData = 0;
    if (own) {
      varMinSize = DoubleOr(own, &ICIMSizeVisualVariable::get_MinSize, 0.0);
      varMaxSize = DoubleOr(own, &ICIMSizeVisualVariable::get_MaxSize, 0.0);
      varMinData = DoubleOr(own, &ICIMSizeVisualVariable::get_MinValue, 0.0);
      varMaxData = DoubleOr(own, &ICIMSizeVisualVariable::get_MaxValue, 0.0);
    }
    double minSize = 0, maxSize = 0;
    if (realUnit) {
      minSize = line ? 1 : 4;
      maxSize = line ? 13 : 90;
    } else if (varMaxSize != 0 && varMaxSize != 1) {
      // A largest size of 0 or 1 does not count as the variable's own and leads to the branch
      // below.
      minSize = varMinSize, maxSize = varMaxSize;
    } else {
      const double size = GetSymbolSize(symbol.get(), false);
      minSize = maxSize = size;
      const double ratio = minData != 0 ? maxData / minData : 0.0;
      // For data from 10 to 1000 the ratio is 100: a marker of size 4 grows to 4 * 10 = 40, a line
      // of width 4 to 400. A minimum of 0 has no ratio, so the size stays fixed.
      if (minData != 0 && ratio >= 0) maxSize = line ? size * ratio : size * std::sqrt(ratio);
    }
    // One nonzero limit is enough to take both from the variable: 0 and 500 replace the renderer's
    // data range entirely.
    const bool ownData = varMinData != 0 || varMaxData != 0;
    sized.stops.values = {ownData ? varMinData : minData, ownData ? varMaxData : maxData};
    sized.stops.results = {minSize, maxSize};
  }
  for (size_t i = 0; i < sized.stops.values.size(); ++i)
    if (!std::isfinite(sized.stops.values[i]) || !std::isfinite(sized.stops.results[i]) || sized.stops.results[i] < 0)
      return Fail(E_INVALIDARG, L"The proportional symbols renderer's sizes or data values are not numbers.");
  // A range given upside down is taken the right way up.
  if (sized.stops.values.size() == 2 && sized.stops.values[1] < sized.stops.values[0]) {
    // The sizes move with their values: values 100 and 10 with sizes 4 and 40 become 10 and 100
    // with sizes 40 and 4.
    std::swap(sized.stops.values[0], sized.stops.values[1]);
    std::swap(sized.stops.results[0], sized.stops.results[1]);
  }
  if (!std::is_sorted(sized.stops.values.begin(), sized.stops.values.end()))
    return Fail(E_INVALIDARG, L"The proportional symbols renderer's size values do not ascend.");
  sized.proportional = true;
  // Put at the front because the constructor sets the order on the first entry.
  sizes_.insert(sizes_.begin(), std::move(sized));
}

// A variable without a usable value leaves its part of the variation as it was. Where several
// variables of one kind have a value, the last one wins.
CIMSymbolPainter::Variation SymbolVariables::Vary(const std::vector<VARIANT>& values, double pointsPerMetre) const {
  CIMSymbolPainter::Variation variation;
  for (const Colored& colored : color_) {
    const double value = colored.input.Read(values);
    if (std::isnan(value)) continue;
    variation.colored = true;
    variation.color = colored.At(value);
  }
  for (const Sized& sized : sizes_) {
    const double value = sized.input.Read(values);
    if (std::isnan(value)) continue;
    // For a size in real-world units there are no stops and this is NaN; the block below replaces
    // it or skips the variable.
    double size = sized.stops.At(value);
    if (sized.metresPerUnit > 0) {
      // Written as a negation so that a NaN scale is skipped too. Without a scale or with a
      // negative value there is no size on the ground to draw.
      if (!(pointsPerMetre > 0) || value < 0) continue;
      // A value of 2 at 0.3048 metres per unit and 10 points per metre gives 6.096 points.
      size = value * sized.metresPerUnit * pointsPerMetre;
    }
    (sized.outline ? variation.outlineSize : variation.size) = size;
  }
  for (const Faded& faded : opacity_) {
    const double value = faded.input.Read(values);
    if (!std::isnan(value)) variation.opacity = 1.0 - std::clamp(faded.stops.At(value), 0.0, 100.0) / 100.0;
  }
  // Both kinds end up as an anticlockwise turn from north: east is 90 as a geographic angle and 0
  // as an arithmetic one, and each gives -90.
  const double angle = rotation_.Read(values);
  // Geographic angles turn clockwise from north, arithmetic ones anticlockwise from east.
  if (!std::isnan(angle)) variation.angle = rotation_.geographic ? -angle : angle - 90.0;
  return variation;
}

}  // namespace servimo
