// The colour visual variable: field or expression and the colour stops of its ramp.
#include <Mervel/ColorRampColors.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

void JSONSerializerRendix::AppendColorRampStops(ICIMColorRamp* ramp, const wchar_t* field, double start, double end,
                                                IJSONArray* stops, bool withValues) const {
  if (!stops) return;
  ComPtr<IJSONArray> first = QueryJSONColor(Kesh::GetCIMColorFromCIMColorRamp(ramp, 0, 100, false).get(), true);
  ComPtr<IJSONArray> last = QueryJSONColor(Kesh::GetCIMColorFromCIMColorRamp(ramp, 99, 100, false).get(), true);
  const bool values = (field && *field) || withValues;

  bool duplicate = false;
  LONG count = 0;
  stops->GetCount(&count);
  if (count > 0) {
    ComPtr<IJSONObject> previous;
    VARIANT_BOOL found = VARIANT_FALSE;
    stops->GetObject(count - 1, previous.GetAddressOf(), &found);
    if (previous) {
      double value = 0.0;
      VARIANT_BOOL has = VARIANT_FALSE;
      if (FAILED(previous->GetDouble(BString(L"value"), &value, &has)) || !has) value = 0.0;
      duplicate = value == start;
    }
  }
  auto append = [&](double value, IJSONArray* color) {
    ComPtr<IJSONObject> stop;
    if (FAILED(stops->CreateObject(stop.GetAddressOf())) || !stop) return;
    if (values) PutNumber(stop.get(), L"value", value);
    stop->AddArray(BString(L"color"), color);
  };
  if (first && !duplicate) append(start, first.get());
  if (last && start != end) append(end, last.get());
}

HRESULT JSONSerializerRendix::QueryJSONColorInfo(ICIMColorVisualVariable* variable, IJSONObject* object,
                                                 bool withValues, LONG presetLayerType) const {
  if (!variable || !object) return E_INVALIDARG;
  const double minimum = Number(variable, &ICIMColorVisualVariable::get_MinValue);
  const double maximum = Number(variable, &ICIMColorVisualVariable::get_MaxValue);
  BString field = UnbracketFieldName(Text(variable, &ICIMColorVisualVariable::get_Field).c_str());
  auto ramp = Object<ICIMColorRamp>(variable, &ICIMColorVisualVariable::get_ColorRamp);
  BString normalization = Text(variable, &ICIMColorVisualVariable::get_NormalizationField);
  auto expressionInfo = Object<ICIMExpressionInfo>(variable, &ICIMColorVisualVariable::get_ValueExpressionInfo);

  PutText(object, L"type", L"colorInfo");
  ComPtr<IJSONArray> stops;
  if (FAILED(TryCreateJSONArray(stops))) return E_OUTOFMEMORY;
  if (expressionInfo) {
    BString expression = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression);
    PutText(object, L"valueExpressionTitle", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title).c_str());
    PutText(object, L"valueExpression", expression.c_str());
    withValues = !expression.IsEmpty();
  } else if (!field.IsEmpty()) {
    PutText(object, L"field", field.c_str());
  }
  if (!normalization.IsEmpty()) PutText(object, L"normalizationField", normalization.c_str());
  if (!ramp) return E_FAIL;

  if (auto multipart = ramp.As<ICIMMultipartColorRamp>()) {
    auto parts = Object<IArrayOfCIMColorRamp>(multipart.get(), &ICIMMultipartColorRamp::get_ColorRamps);
    LONG n = 0;
    if (parts) parts->get_Count(&n);
    // A copy: the variable's own weights stay as they are.
    std::vector<double> weights = Doubles(multipart.get(), &ICIMMultipartColorRamp::get_Weights);
    if (n > 0) {
      if (weights.size() < static_cast<size_t>(n)) weights.resize(static_cast<size_t>(n), 1.0);
      double sum = 0;
      std::vector<double> running(static_cast<size_t>(n));
      for (LONG i = 0; i < n; ++i) running[i] = sum += weights[i];
      // Weights that add up to nothing place the parts evenly.
      if (!(sum > 0)) {
        for (LONG i = 0; i < n; ++i) running[i] = double(i + 1);
        sum = double(n);
      }
      double previous = minimum;
      for (LONG i = 0; i < n; ++i) {
        const double end = minimum + (maximum - minimum) * running[i] / sum;
        ComPtr<ICIMColorRamp> part;
        parts->get_Item(i, part.GetAddressOf());
        AppendColorRampStops(part.get(), field.c_str(), previous, end, stops.get(), withValues);
        previous = end;
      }
    }
  } else if (field.IsEmpty() && !expressionInfo && presetLayerType != 4) {
    if (ComPtr<IJSONArray> color = QueryJSONColor(Kesh::GetCIMColorFromCIMColorRamp(ramp.get(), 0, 100, false).get(), true)) {
      ComPtr<IJSONObject> stop;
      if (SUCCEEDED(stops->CreateObject(stop.GetAddressOf())) && stop) stop->AddArray(BString(L"color"), color.get());
    }
  } else {
    AppendColorRampStops(ramp.get(), field.c_str(), minimum, maximum, stops.get(), withValues);
  }
  object->AddArray(BString(L"stops"), stops.get());
  return S_OK;
}

}  // namespace ovra
