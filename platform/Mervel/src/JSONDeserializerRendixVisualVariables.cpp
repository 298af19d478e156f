// Web visual variables read as CIM ones: "colorInfo" and "sizeInfo" (also the values of layer
// template parameters of those kinds), "transparencyInfo" and "rotationInfo", and the
// "visualVariables" list of a renderer.
#include <cmath>
#include <string>
#include <vector>

#include <Mervel/ColorRampColors.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIMColorJSON.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/String.h>

namespace Kesh {
namespace {

using JSONWrapper::JSONArr;
using JSONWrapper::JSONObj;

// More stops than any legend shows: larger arrays are refused, not walked.
constexpr LONG kMaxStops = 256;

// Null stands for any failure and the HRESULT is dropped, so callers that report it answer
// E_OUTOFMEMORY whatever the cause. The object is requested directly as interface I, so a class
// without that interface gives null too.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

// Turns NaN and the infinities into a missing value, so the readers need one test for both cases.
// Their order checks rely on this: a less-than comparison with NaN is false, so a NaN stop would
// otherwise pass as being in order.
std::optional<double> Finite(std::optional<double> value) {
  return value && std::isfinite(*value) ? value : std::nullopt;
}

// Builds a zero-based, one-dimensional array of doubles that the caller owns and must release with
// SafeArrayDestroy. Null means it could not be created or filled.
SAFEARRAY* NewDoubles(const std::vector<double>& values) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, ULONG(values.size()));
  if (!array) return nullptr;
  // SafeArrayPutElement takes the index by address and copies the double into the array. The
  // const_cast only satisfies its void pointer parameter; the source value is not changed.
  for (LONG i = 0; i < LONG(values.size()); ++i)
    if (FAILED(SafeArrayPutElement(array, &i, const_cast<double*>(&values[size_t(i)])))) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  return array;
}

// Passes the values through one of the variable's array setters, picked by member pointer so that
// stop values and stop sizes share one allocation and cleanup path. The array is destroyed right
// after the call, whether or not it succeeded, so a setter must not keep the pointer.
HRESULT PutDoubles(ICIMSizeVisualVariable* variable, HRESULT (ICIMSizeVisualVariable::*put)(SAFEARRAY*),
                   const std::vector<double>& values) {
  SAFEARRAY* array = NewDoubles(values);
  if (!array) return E_OUTOFMEMORY;
  const HRESULT hr = (variable->*put)(array);
  SafeArrayDestroy(array);
  return hr;
}

// "valueExpression" with its "valueExpressionTitle" as an expression info; null without one.
ComPtr<ICIMExpressionInfo> ValueExpression(const JSONObj& json) {
  const BString expression = json.GetString(L"valueExpression");
  // A title without an expression is dropped: the result is null and callers set nothing.
  if (expression.IsEmpty()) return nullptr;
  auto info = Create<ICIMExpressionInfo>(CLSID_CIMExpressionInfo);
  if (!info) return nullptr;
  info->put_Expression(expression.c_str());
  const BString title = json.GetString(L"valueExpressionTitle");
  if (!title.IsEmpty()) info->put_Title(title.c_str());
  return info;
}

// The web type check shared by both readers: S_FALSE for another kind, so a caller may try the next.
bool IsKind(const JSONObj& json, const wchar_t* kind) {
  // A missing type reads as an empty string, which matches none of the kinds, so such an object
  // ends as S_FALSE in the readers rather than as an error.
  return String(json.GetString(L"type").c_str()).EqualsNoCase(kind);
}

// The web names of size units, by the codes the size variables carry.
LONG SizeUnitCode(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    LONG code;
  } kUnits[] = {{L"inches", 1},       {L"feet", 3},         {L"yards", 4},          {L"miles", 5},
                {L"nautical-miles", 6}, {L"millimeters", 7}, {L"centimeters", 8},    {L"meters", 9},
                {L"kilometers", 10},  {L"decimal-degrees", 11}, {L"decimeters", 12}};
  for (const auto& unit : kUnits)
    if (String(name.c_str()).EqualsNoCase(unit.name)) return unit.code;
  // Zero marks a name that is not in the table, and no listed unit uses it. The size reader tests
  // for it and then leaves the unit unset.
  return 0;
}

// Null can mean either no values or a failed allocation. The transparency reader refuses empty
// stop lists beforehand, so there it can only mean the latter.
SAFEARRAY* DoublesOrNull(const std::vector<double>& values) { return values.empty() ? nullptr : NewDoubles(values); }

}  // namespace

// Answers S_OK with a variable, S_FALSE for an object of another kind, or a failure for a
// colorInfo that does not read. The output is nulled before any parsing and filled only at the
// end, so a caller gets no half-built variable. Both input forms are reduced to the same two
// parallel lists, values and colours, from which one ramp is made.
HRESULT JSONDeserializerRendix::CreateCIMColorInfo(IJSONObject* json, ICIMColorVisualVariable** variable) {
  if (!json || !variable) return E_POINTER;
  *variable = nullptr;
  const JSONObj info(json);
  if (!IsKind(info, L"colorInfo")) return S_FALSE;

  // Stops give values and colours; the older form gives a data range and a colour list.
  std::vector<double> values;
  std::vector<ComPtr<ICIMColor>> colors;
  auto addColor = [&](const JSONArr& array) -> HRESULT {
    ComPtr<ICIMColor> color;
    if (!array || CIM::JSONDeserializeCIMColor(array.Get(), color.GetAddressOf()) != S_OK || !color) {
      // Clears any COM error object left on this thread by the colour reader, so that its text
      // does not get attached to the plain E_INVALIDARG returned here.
      SetErrorInfo(0, nullptr);
      return E_INVALIDARG;
    }
    colors.push_back(color);
    return S_OK;
  };
  const JSONArr stops = info.GetArray(L"stops");
  if (stops && stops.GetCount() > 0) {
    if (stops.GetCount() > kMaxStops) return E_INVALIDARG;
    for (LONG i = 0; i < stops.GetCount(); ++i) {
      const JSONObj stop = stops.GetObj(i);
      const std::optional<double> value = stop ? Finite(stop.GetDouble(L"value")) : std::nullopt;
      // Stops must come in rising order, but equal values are allowed: 0, 5, 5, 10 passes and
      // makes a sharp step at 5, while 0, 5, 4 is refused.
      if (!value || (!values.empty() && *value < values.back())) return E_INVALIDARG;
      if (FAILED(addColor(stop.GetArray(L"color")))) return E_INVALIDARG;
      // The value is added only after its colour was accepted, which keeps the two lists the same
      // length and index i the same stop in both.
      values.push_back(*value);
    }
  } else {
    const JSONArr list = info.GetArray(L"colors");
    const std::optional<double> low = Finite(info.GetDouble(L"minDataValue"));
    const std::optional<double> high = Finite(info.GetDouble(L"maxDataValue"));
    // The older form needs at least one colour and both ends of the range. Equal ends are
    // accepted; reversed ends are refused, which keeps the computed values in rising order.
    if (!list || list.GetCount() < 1 || list.GetCount() > kMaxStops || !low || !high || *high < *low)
      return E_INVALIDARG;
    for (LONG i = 0; i < list.GetCount(); ++i) {
      ComPtr<IJSONArray> element;
      VARIANT_BOOL found = VARIANT_FALSE;
      // The elements are themselves arrays of colour components, so they are fetched through the
      // raw interface. An element of another type leaves found false and refuses the whole list.
      if (FAILED(list.Get()->GetArray(i, element.GetAddressOf(), &found)) || found == VARIANT_FALSE)
        return E_INVALIDARG;
      if (FAILED(addColor(JSONArr(element.get())))) return E_INVALIDARG;
      // Spreads the colours evenly over the range, both ends included: five colours from 0 to 100
      // land on 0, 25, 50, 75 and 100. A single colour is handled apart because the divisor, count
      // minus one, would be zero.
      values.push_back(list.GetCount() == 1 ? *low : *low + (*high - *low) * double(i) / double(list.GetCount() - 1));
    }
  }

  ComPtr<ICIMColorRamp> ramp = CreateStopsColorRamp(colors, values);
  auto result = Create<ICIMColorVisualVariable>(CLSID_CIMColorVisualVariable);
  if (!ramp || !result) return E_OUTOFMEMORY;
  const BString field = info.GetString(L"field");
  if (!field.IsEmpty()) result->put_Field(field.c_str());
  const BString normalization = info.GetString(L"normalizationField");
  if (!normalization.IsEmpty()) result->put_NormalizationField(normalization.c_str());
  if (auto expression = ValueExpression(info)) result->putref_ValueExpressionInfo(expression.get());
  // Both branches above leave at least one value in rising order, so front and back exist and are
  // the smallest and largest.
  result->put_MinValue(values.front());
  result->put_MaxValue(values.back());
  HRESULT hr = result->putref_ColorRamp(ramp.get());
  if (FAILED(hr)) return hr;
  *variable = result.Detach();
  return S_OK;
}

// Uses the same result codes as the colour reader. Stops take precedence: when the list has
// entries, the minSize, maxSize, minDataValue and maxDataValue members are not looked at. Field,
// normalization, target and expression are read alike for both forms.
HRESULT JSONDeserializerRendix::CreateCIMSizeInfo(IJSONObject* json, ICIMRenderer* /*renderer*/,
                                                  ICIMSizeVisualVariable** variable) const {
  if (!json || !variable) return E_POINTER;
  *variable = nullptr;
  const JSONObj info(json);
  if (!IsKind(info, L"sizeInfo")) return S_FALSE;
  auto result = Create<ICIMSizeVisualVariable>(CLSID_CIMSizeVisualVariable);
  if (!result) return E_OUTOFMEMORY;

  const JSONArr stops = info.GetArray(L"stops");
  if (stops && stops.GetCount() > 0) {
    if (stops.GetCount() > kMaxStops) return E_INVALIDARG;
    std::vector<double> values, sizes;
    for (LONG i = 0; i < stops.GetCount(); ++i) {
      const JSONObj stop = stops.GetObj(i);
      const std::optional<double> value = stop ? Finite(stop.GetDouble(L"value")) : std::nullopt;
      const std::optional<double> size = stop ? Finite(stop.GetDouble(L"size")) : std::nullopt;
      // A size of zero is accepted and a negative one is not. The value order follows the same
      // rule as the colour stops, but the sizes may rise or fall freely.
      if (!value || !size || *size < 0.0 || (!values.empty() && *value < values.back())) return E_INVALIDARG;
      values.push_back(*value);
      sizes.push_back(*size);
    }
    HRESULT hr = PutDoubles(result.get(), &ICIMSizeVisualVariable::put_StopValues, values);
    if (FAILED(hr) || FAILED(hr = PutDoubles(result.get(), &ICIMSizeVisualVariable::put_StopSizes, sizes))) return hr;
    // These are the sizes at the first and last stop, not the smallest and largest size. Stops of
    // 0 with size 20 and 100 with size 4 give MinSize 20 and MaxSize 4.
    result->put_MinValue(values.front());
    result->put_MaxValue(values.back());
    result->put_MinSize(sizes.front());
    result->put_MaxSize(sizes.back());
  } else {
    // Sizes given by scale (objects) are not read; a range needs finite numbers.
    const std::optional<double> minSize = Finite(info.GetDouble(L"minSize"));
    const std::optional<double> maxSize = Finite(info.GetDouble(L"maxSize"));
    const std::optional<double> minValue = Finite(info.GetDouble(L"minDataValue"));
    const std::optional<double> maxValue = Finite(info.GetDouble(L"maxDataValue"));
    const BString unit = info.GetString(L"valueUnit");
    // A named unit means the data values are themselves measurements, so the size range is then
    // optional. A missing unit and the word unknown both count as no unit.
    const bool realWorld = !unit.IsEmpty() && !String(unit.c_str()).EqualsNoCase(L"unknown");
    // Without a unit, all four numbers are required, since a partial range could not map a value
    // to a size.
    if (!realWorld && (!minSize || !maxSize || !minValue || !maxValue)) return E_INVALIDARG;
    // From here a number can be absent only in the real-world case; it is then left unset rather
    // than written as zero.
    if (minSize) result->put_MinSize(*minSize);
    if (maxSize) result->put_MaxSize(*maxSize);
    if (minValue) result->put_MinValue(*minValue);
    if (maxValue) result->put_MaxValue(*maxValue);
  }

  const BString unit = info.GetString(L"valueUnit");
  if (const LONG code = SizeUnitCode(unit.str())) result->put_ValueUnit(code);
  const BString field = info.GetString(L"field");
  if (!field.IsEmpty()) result->put_Field(field.c_str());
  const BString normalization = info.GetString(L"normalizationField");
  if (!normalization.IsEmpty()) result->put_NormalizationField(normalization.c_str());
  const BString target = info.GetString(L"target");
  if (!target.IsEmpty()) result->put_Target(target.c_str());
  if (auto expression = ValueExpression(info)) result->putref_ValueExpressionInfo(expression.get());
  *variable = result.Detach();
  return S_OK;
}

// This reader has no range form: at least one stop is required. Transparency is a percentage from
// 0 to 100 with both ends allowed, and the value order is checked as for colours.
HRESULT JSONDeserializerRendix::CreateCIMTransparencyInfo(IJSONObject* json, ICIMTransparencyVisualVariable** variable) {
  if (!json || !variable) return E_POINTER;
  *variable = nullptr;
  const JSONObj info(json);
  if (!IsKind(info, L"transparencyInfo")) return S_FALSE;
  const JSONArr stops = info.GetArray(L"stops");
  if (!stops || stops.GetCount() < 1 || stops.GetCount() > kMaxStops) return E_INVALIDARG;
  std::vector<double> values, transparencies;
  for (LONG i = 0; i < stops.GetCount(); ++i) {
    const JSONObj stop = stops.GetObj(i);
    const std::optional<double> value = stop ? Finite(stop.GetDouble(L"value")) : std::nullopt;
    const std::optional<double> transparency = stop ? Finite(stop.GetDouble(L"transparency")) : std::nullopt;
    if (!value || !transparency || *transparency < 0.0 || *transparency > 100.0 ||
        (!values.empty() && *value < values.back()))
      return E_INVALIDARG;
    values.push_back(*value);
    transparencies.push_back(*transparency);
  }
  auto result = Create<ICIMTransparencyVisualVariable>(CLSID_CIMTransparencyVisualVariable);
  SAFEARRAY* data = DoublesOrNull(values);
  SAFEARRAY* faded = DoublesOrNull(transparencies);
  // Creation of the object and of both arrays is judged together, so that every later path, failed
  // or not, runs through the two destroy calls below.
  HRESULT hr = result && data && faded ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = result->put_DataValues(data);
  if (SUCCEEDED(hr)) hr = result->put_TransparencyValues(faded);
  // The arrays stay owned by this method even after successful puts. Returning before this point
  // would leak them.
  if (data) SafeArrayDestroy(data);
  if (faded) SafeArrayDestroy(faded);
  if (FAILED(hr)) return hr;
  const BString field = info.GetString(L"field");
  if (!field.IsEmpty()) result->put_Field(field.c_str());
  const BString normalization = info.GetString(L"normalizationField");
  if (!normalization.IsEmpty()) result->put_NormalizationField(normalization.c_str());
  if (auto expression = ValueExpression(info)) result->putref_ValueExpressionInfo(expression.get());
  *variable = result.Detach();
  return S_OK;
}

// Accepts a rotation driven by a field, by an expression or by both. Unlike the other readers it
// puts them on a separate info object, which is then attached to the variable as its Z rotation.
HRESULT JSONDeserializerRendix::CreateCIMRotationInfo(IJSONObject* json, ICIMRotationVisualVariable** variable) {
  if (!json || !variable) return E_POINTER;
  *variable = nullptr;
  const JSONObj info(json);
  if (!IsKind(info, L"rotationInfo")) return S_FALSE;
  // Only the angle on the map: a rotation about another axis does not show on it.
  const BString axis = info.GetString(L"axis");
  // A missing axis counts as heading. Any other axis is an error and not S_FALSE, because the kind
  // has already matched and no other reader would take the object.
  if (!axis.IsEmpty() && !String(axis.c_str()).EqualsNoCase(L"heading")) return E_INVALIDARG;
  const BString type = info.GetString(L"rotationType");
  // Code 0 covers both geographic and a missing type, and code 1 is arithmetic. Any other word is
  // refused rather than read as the default.
  LONG code = 0;
  if (String(type.c_str()).EqualsNoCase(L"arithmetic")) code = 1;
  else if (!type.IsEmpty() && !String(type.c_str()).EqualsNoCase(L"geographic")) return E_INVALIDARG;
  const BString field = info.GetString(L"field");
  ComPtr<ICIMExpressionInfo> expression = ValueExpression(info);
  // With neither source there is nothing to take an angle from.
  if (field.IsEmpty() && !expression) return E_INVALIDARG;
  auto result = Create<ICIMRotationVisualVariable>(CLSID_CIMRotationVisualVariable);
  auto z = Create<ICIMVisualVariableInfo>(CLSID_CIMVisualVariableInfo);
  if (!result || !z) return E_OUTOFMEMORY;
  if (!field.IsEmpty()) z->put_Field(field.c_str());
  if (expression) z->putref_ValueExpressionInfo(expression.get());
  result->putref_VisualVariableInfoZ(z.get());
  result->put_RotationTypeZ(code);
  *variable = result.Detach();
  return S_OK;
}

// Reads the whole list into a new array and hands it to the renderer in the last statement, so a
// bad entry anywhere leaves the renderer's present variables as they were.
HRESULT JSONDeserializerRendix::ReadVisualVariables(IJSONArray* json, ICIMRenderer* renderer) const {
  if (!json || !renderer) return E_POINTER;
  ComPtr<ICIMVisualVariableRenderer> varied = ComPtr<ICIMRenderer>(renderer).As<ICIMVisualVariableRenderer>();
  auto variables = Create<IArrayOfCIMVisualVariable>(CLSID_ArrayOfCIMVisualVariable);
  if (!varied) return E_INVALIDARG;
  if (!variables) return E_OUTOFMEMORY;
  const JSONArr entries(json);
  // The stop limit serves here as the limit on list entries too.
  if (entries.GetCount() > kMaxStops) return E_INVALIDARG;
  for (LONG i = 0; i < entries.GetCount(); ++i) {
    const JSONObj entry = entries.GetObj(i);
    if (!entry) return E_INVALIDARG;
    ComPtr<ICIMVisualVariable> variable;
    HRESULT hr = S_FALSE;
    // Tries the four readers in turn. S_FALSE moves on to the next one, while a failure makes the
    // remaining conditions false and falls through to the check below. A sizeInfo entry, for
    // example, gets S_FALSE from the colour reader and S_OK from the size reader, and the last two
    // are not called.
    if (ComPtr<ICIMColorVisualVariable> color; (hr = CreateCIMColorInfo(entry.Get(), color.GetAddressOf())) == S_OK)
      variable = color.As<ICIMVisualVariable>();
    else if (ComPtr<ICIMSizeVisualVariable> size;
             hr == S_FALSE && (hr = CreateCIMSizeInfo(entry.Get(), renderer, size.GetAddressOf())) == S_OK)
      variable = size.As<ICIMVisualVariable>();
    else if (ComPtr<ICIMTransparencyVisualVariable> faded;
             hr == S_FALSE && (hr = CreateCIMTransparencyInfo(entry.Get(), faded.GetAddressOf())) == S_OK)
      variable = faded.As<ICIMVisualVariable>();
    else if (ComPtr<ICIMRotationVisualVariable> turned;
             hr == S_FALSE && (hr = CreateCIMRotationInfo(entry.Get(), turned.GetAddressOf())) == S_OK)
      variable = turned.As<ICIMVisualVariable>();
    // Another kind, or one that does not read, is refused: never drawn without it.
    if (FAILED(hr)) return hr;
    // Catches an entry that all four readers answered with S_FALSE, which FAILED does not count as
    // an error. It also catches an object that lacks the common variable interface.
    if (!variable) return E_INVALIDARG;
    if (FAILED(hr = variables->Add(variable.get()))) return hr;
  }
  return varied->putref_VisualVariables(variables.get());
}

}  // namespace Kesh
