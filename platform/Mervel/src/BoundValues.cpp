/*
 * Puts parameter values into the SQL text of a layer definition and builds open placeholder ranges
 * for the ranges a layer declares. ApplyBoundValues scans the expression once, looks up each
 * `::name` with FindBinding and replaces it with literals made from the request's values or,
 * without those, the parameter's defaults. Each value is written according to the parameter's data
 * type, and one that does not fit is refused with a message naming the parameter. The caller's
 * result is set only after the whole text has been resolved.
 */
#include "Mervel/BoundValues.h"

#include <Qzbase/ValueArrays.h>
#include "Mervel/LayerRanges.h"

#include <cmath>
#include <cwctype>
#include <string>
#include <vector>

#include <Krgapi/KRGError.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/Variant.h>
#include <ole/numbers.h>

#include "InstanceCreation.h"

namespace Kesh {
namespace {

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) { return QzCompareNoCase(a ? a : L"", b ? b : L"") == 0; }

HRESULT Refuse(const std::wstring& message) { return KRG::ReportError(E_INVALIDARG, message.c_str()); }

// Doubling the inner quotes keeps the value inside its SQL literal: O'Brien becomes 'O''Brien'.
std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"'";
  for (wchar_t c : text) out += c == L'\'' ? std::wstring(L"''") : std::wstring(1, c);
  return out + L"'";
}

// Seventeen significant digits are enough to tell any two doubles apart, so the literal keeps the
// exact value.
std::wstring Number(double value) { return ole::FormatDoubleW(value, 'g', 17); }

// A whole number written as text, as an integer parameter may be given.
bool WholeNumber(const wchar_t* text, double* value) {
  if (!text || !*text) return false;
  wchar_t* end = nullptr;
  const long long parsed = std::wcstoll(text, &end, 10);
  // The parse has to reach the end of the text: "12" is taken, while "12.5" and "12a" stop early
  // and are refused.
  if (!end || *end) return false;
  *value = static_cast<double>(parsed);
  return true;
}

std::wstring Timestamp(double oleDate) {
  const double ms = ConvertToJStime(oleDate);
  // Floor rather than truncation, so that a fraction of a second before 1970 falls into the
  // earlier second.
  const long long seconds = static_cast<long long>(std::floor(ms / 1000.0));
  long long days = seconds / 86400, rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 leave a negative rest. One second before
  // the epoch gives days 0 and rest -1, corrected to day -1 and rest 86399, which is 1969-12-31
  // 23:59:59.
  if (rest < 0) rest += 86400, --days;
  // Civil date of a day count since 1970-01-01.
  long long z = days + 719468;
  // An era is 400 years, or 146097 days. The shift for negative z makes the division round down,
  // which keeps `doe` within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March (mp 0), which puts the leap day at the end of the counted year.
  // Day 0 gives mp 10, hence January.
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year that began the March before, so the civil year
  // is one higher.
  if (m <= 2) ++y;
  wchar_t text[64];
  std::swprintf(text, 64, L"TIMESTAMP '%04lld-%02lld-%02lld %02lld:%02lld:%02lld'", y, m, d, rest / 3600,
                rest / 60 % 60, rest % 60);
  return text;
}

// The literal of one value for a parameter of `type` (0 text, 1 integer, 2 double, 3 date).
HRESULT Literal(const VARIANT& value, LONG type, bool javaScriptTime, const std::wstring& name, std::wstring* out) {
  double number = 0;
  bool isNumber = true;
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: *out = L"NULL"; return S_OK;
    // Null and boolean values are settled before the type is looked at: a boolean is written as 1
    // or 0 even for a text parameter.
    case VT_BOOL: *out = value.boolVal ? L"1" : L"0"; return S_OK;
    case VT_I2: number = value.iVal; break;
    case VT_I4: number = value.lVal; break;
    case VT_I8: number = static_cast<double>(value.llVal); break;
    case VT_R4: number = value.fltVal; break;
    case VT_R8: number = value.dblVal; break;
    // A VT_DATE is already an OLE date, so the conversion from JavaScript milliseconds must not be
    // applied to it.
    case VT_DATE: number = value.date, javaScriptTime = false; break;
    case VT_BSTR: isNumber = false; break;
    default: return Refuse(L"The value of the query parameter '" + name + L"' is no text, number or date.");
  }
  // Infinity and NaN have no SQL number literal. Text passes this test because `number` is still
  // 0.
  if (isNumber && !std::isfinite(number))
    return Refuse(L"The value of the query parameter '" + name + L"' is not a finite number.");
  const std::wstring text = value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L"";
  switch (type) {
    case 1:
    case 2:
      if (!isNumber && !WholeNumber(text.c_str(), &number))
        return Refuse(L"The value of the query parameter '" + name + L"' is not a number.");
      *out = Number(number);
      return S_OK;
    case 3:
      if (!isNumber) return Refuse(L"The value of the query parameter '" + name + L"' is not a date.");
      *out = Timestamp(javaScriptTime ? ConvertFromJStime(number) : number);
      return S_OK;
    // Text parameters, and data types not listed above, get a quoted literal, so the number 5
    // becomes '5'.
    default:
      *out = Quoted(isNumber ? Number(number) : text);
      return S_OK;
  }
}

// The request's value array of `name`, or null.
ComPtr<IVariantArray> RequestValues(IPropertySet* values, const wchar_t* name) {
  if (!values) return nullptr;
  Variant names, items;
  // Names and items come back as two arrays in step: the index of a name is also the index of its
  // value.
  if (FAILED(values->GetAllProperties(&names, &items)) || !(names.vt & VT_ARRAY) || !names.parray) return nullptr;
  // These starting bounds describe an empty range, so the loop does not run if the bounds cannot
  // be read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(names.parray, 1, &lower);
  SafeArrayGetUBound(names.parray, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    Variant key, item;
    if (FAILED(SafeArrayGetElement(names.parray, &i, &key)) || key.vt != VT_BSTR || !EqualsNoCase(key.bstrVal, name))
      continue;
    // An entry that is not an object counts as not given, and the caller then falls back to the
    // defaults.
    if (FAILED(SafeArrayGetElement(items.parray, &i, &item)) || item.vt != VT_UNKNOWN || !item.punkVal) return nullptr;
    return ComPtr<IUnknown>(item.punkVal).As<IVariantArray>();
  }
  return nullptr;
}

// The literals of one parameter: the request's values, else its defaults.
HRESULT ParameterLiterals(ICIMQueryParameter* parameter, IPropertySet* values, const std::wstring& name,
                          std::wstring* out) {
  LONG type = 0;
  parameter->get_DataType(&type);
  VARIANT_BOOL multiple = VARIANT_FALSE;
  parameter->get_MultipleValues(&multiple);
  std::vector<std::wstring> literals;
  HRESULT hr = S_OK;
  // An array that is present but empty still counts as given, so the defaults are not used. It
  // then yields NULL for a multiple-value parameter and is refused for a single-value one.
  if (ComPtr<IVariantArray> given = RequestValues(values, name.c_str())) {
    LONG count = 0;
    given->get_Count(&count);
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
      Variant value;
      if (FAILED(given->get_Element(i, &value))) continue;
      if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH)
        return Refuse(L"The value of the query parameter '" + name + L"' is no text, number or date.");
      std::wstring literal;
      hr = Literal(value, type, multiple != VARIANT_FALSE, name, &literal);
      literals.push_back(literal);
    }
  } else {
    SAFEARRAY* defaults = nullptr;
    LONG lower = 0, upper = -1;
    // Missing, multidimensional and empty defaults are all refused, since nothing is left to put
    // in the parameter's place. The array belongs to this function and is destroyed on this path
    // as well as after the loop.
    if (parameter->get_DefaultValues(&defaults) != S_OK || !defaults || SafeArrayGetDim(defaults) != 1 ||
        FAILED(SafeArrayGetLBound(defaults, 1, &lower)) || FAILED(SafeArrayGetUBound(defaults, 1, &upper)) ||
        upper < lower) {
      if (defaults) SafeArrayDestroy(defaults);
      return Refuse(L"The query parameter '" + name + L"' has no value.");
    }
    for (LONG i = lower; i <= upper && SUCCEEDED(hr); ++i) {
      Variant value;
      if (FAILED(SafeArrayGetElement(defaults, &i, &value))) continue;
      std::wstring literal;
      hr = Literal(value, type, multiple != VARIANT_FALSE, name, &literal);
      literals.push_back(literal);
    }
    SafeArrayDestroy(defaults);
  }
  if (FAILED(hr)) return hr;
  // An explicit null counts as one value, because it has already become the literal NULL.
  if (multiple == VARIANT_FALSE && literals.size() != 1)
    return Refuse(L"The query parameter '" + name + L"' takes one value.");
  std::wstring list;
  // Several values form a comma-separated list without parentheses, so 1, 2 and 3 become "1, 2, 3"
  // and the expression has to supply the brackets of an IN. No values at all give NULL.
  for (const std::wstring& literal : literals) list += (list.empty() ? L"" : L", ") + literal;
  *out = list.empty() ? L"NULL" : list;
  return S_OK;
}

}  // namespace

// Names match without regard to case and the first match wins. Parameters without a name are never
// matched, not even by an empty `name`.
ComPtr<ICIMQueryParameter> FindBinding(IArrayOfCIMQueryParameter* parameters, const wchar_t* name) {
  LONG count = 0;
  if (!parameters || !name || FAILED(parameters->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMQueryParameter> parameter;
    if (FAILED(parameters->get_Item(i, &parameter)) || !parameter) continue;
    BString own;
    parameter->get_Name(own.Out());
    if (!own.IsEmpty() && EqualsNoCase(own.c_str(), name)) return parameter;
  }
  return nullptr;
}

// With an integer parameter `limit` valued 5, "POP > ::limit" becomes "POP > 5". On failure
// `resolved` keeps what it held.
HRESULT ApplyBoundValues(const wchar_t* expression, IArrayOfCIMQueryParameter* parameters, IPropertySet* values,
                         BString& resolved) {
  const std::wstring text = expression ? expression : L"";
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (c == L'\'' || c == L'"') {
      // Quoted texts and names are copied as they are (a doubled quote stays inside).
      size_t end = i + 1;
      // The scan stops at a quote that is not doubled. If there is none, `end` reaches the end of
      // the text and the remainder is copied unchanged.
      while (end < text.size() && !(text[end] == c && (end + 1 >= text.size() || text[end + 1] != c)))
        end += text[end] == c ? 2 : 1;
      out.append(text, i, end + 1 - i);
      i = end + 1;
      continue;
    }
    // A marker is two colons followed by a letter or underscore. A single colon, or "::1", is
    // copied as ordinary text.
    if (c == L':' && i + 2 < text.size() && text[i + 1] == L':' &&
        (std::iswalpha(text[i + 2]) || text[i + 2] == L'_')) {
      size_t end = i + 2;
      while (end < text.size() && (std::iswalnum(text[end]) || text[end] == L'_')) ++end;
      const std::wstring name = text.substr(i + 2, end - i - 2);
      ComPtr<ICIMQueryParameter> parameter = FindBinding(parameters, name.c_str());
      if (!parameter) return Refuse(L"The definition names the undeclared query parameter '" + name + L"'.");
      std::wstring literals;
      if (HRESULT hr = ParameterLiterals(parameter.get(), values, name, &literals); FAILED(hr)) return hr;
      out += literals;
      // Scanning resumes after the name in the source text, so inserted literals are not searched
      // for markers: a value containing "::x" stays as it is.
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  resolved = BString(out.c_str());
  return S_OK;
}

// Each placeholder carries the declared range's name and the layer key, with a newly created value
// range on which no bounds are set. A layer that declares no ranges yields S_OK with `ranges`
// null, so callers must test the pointer and not just the result.
HRESULT CreateDummyLayerRangesForRangeBindVariables(ICIMLayerDefinition* definition, const wchar_t* layerKey,
                                                     ComPtr<IArrayOfCIMLayerRange>& ranges) {
  ranges.Reset();
  ComPtr<IArrayOfCIMLayerRange> declared = GetLayerRanges(definition);
  LONG count = 0;
  if (!declared || FAILED(declared->get_Count(&count)) || count == 0) return S_OK;
  ComPtr<IArrayOfCIMLayerRange> out = instance::Create<IArrayOfCIMLayerRange>(CLSID_ArrayOfCIMLayerRange);
  if (!out) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLayerRange> range;
    if (FAILED(declared->get_Item(i, &range)) || !range) continue;
    BString name;
    range->get_Name(name.Out());
    ComPtr<ICIMLayerRange> placeholder = instance::Create<ICIMLayerRange>(CLSID_CIMLayerRange);
    ComPtr<ICIMValueRange> open = instance::Create<ICIMValueRange>(CLSID_CIMValueRange);
    if (!placeholder || !open) return E_OUTOFMEMORY;
    HRESULT hr = placeholder->put_LayerKey(layerKey ? layerKey : L"");
    if (SUCCEEDED(hr)) hr = placeholder->put_Name(name.c_str());
    if (SUCCEEDED(hr)) hr = placeholder->putref_Range(open.get());
    if (SUCCEEDED(hr)) hr = out->Add(placeholder.get());
    if (FAILED(hr)) return hr;
  }
  // Handed over only when complete; an error in the loop leaves the caller with null rather than a
  // partial array.
  ranges = out;
  return S_OK;
}

}  // namespace Kesh
