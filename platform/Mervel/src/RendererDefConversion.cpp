// Classification definitions of REST requests run on the class generator, the classes
// written as renderer JSON.
#include <algorithm>
#include <string>
#include <utility>

#include <Carto/ClassGenerator.h>
#include <Carto/ColorRamps.h>
#include <Carto/Colors.h>
#include <Carto/RendererParts.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>

#include "Mervel/JSONDeserializerRendix.h"

namespace Kesh {
namespace {

struct MethodName {
  const wchar_t* name;
  const CLSID* id;
};

const MethodName kMethods[] = {{L"ovraClassifyEqualInterval", &carto::CLSID_EqualInterval},
                               {L"ovraClassifyNaturalBreaks", &carto::CLSID_NaturalBreaks},
                               {L"ovraClassifyQuantile", &carto::CLSID_Quantile},
                               {L"ovraClassifyStandardDeviation", &carto::CLSID_StandardDeviation},
                               {L"ovraClassifyGeometricalInterval", &carto::CLSID_GeometricalInterval},
                               {L"ovraClassifyDefinedInterval", &carto::CLSID_DefinedInterval}};

// An unreadable definition: the reason for the log, the message for the client.
HRESULT Refuse(HRESULT hr, const std::wstring& reason, const wchar_t* message, BSTR* errorText, BSTR* restMessage) {
  if (errorText) *errorText = SysAllocString(reason.c_str());
  if (restMessage) *restMessage = SysAllocString(message);
  return hr;
}

bool Text(IJSONObject* object, const wchar_t* name, BString& out) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return SUCCEEDED(object->GetString(BString(name), out.Out(), &found)) && found != VARIANT_FALSE;
}

bool Number(IJSONObject* object, const wchar_t* name, double* out) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return SUCCEEDED(object->GetDouble(BString(name), out, &found)) && found != VARIANT_FALSE;
}

// A colour of the definition's JSON ([r, g, b, a]) as a classic colour; null when unreadable.
ComPtr<IColor> ColorOf(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONArray> values;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  if (FAILED(object->GetArray(BString(name), &values, &found)) || !found || !values ||
      FAILED(values->GetCount(&count)) || count < 3)
    return nullptr;
  LONG rgb[3] = {0, 0, 0};
  for (LONG i = 0; i < 3; ++i) {
    double v = 0;
    if (FAILED(values->GetDouble(i, &v, &found)) || !found || !(v >= 0 && v <= 255)) return nullptr;
    rgb[i] = static_cast<LONG>(v);
  }
  ComPtr<IColor> color;
  if (FAILED(QzCreateInstance(carto::CLSID_RgbColor, nullptr, CLSCTX_ALL, IID_IColor, color.OutVoid())) || !color)
    return nullptr;
  color->put_RGB(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
  return color;
}

// The definition's "colorRamp": an algorithmic ramp (from and to colours, HSV or straight
// RGB steps) or a multipart ramp of such parts. Null without one; E_INVALIDARG for one that
// cannot be read.
HRESULT RampOf(IJSONObject* json, int depth, ComPtr<IColorRamp>& ramp) {
  if (depth > 8) return E_INVALIDARG;
  BString type;
  Text(json, L"type", type);
  if (QzCompareNoCase(type.c_str(), L"algorithmic") == 0) {
    ComPtr<IAlgorithmicColorRamp> made;
    ComPtr<IColor> from = ColorOf(json, L"fromColor"), to = ColorOf(json, L"toColor");
    if (!from || !to) return E_INVALIDARG;
    if (FAILED(QzCreateInstance(carto::CLSID_AlgorithmicColorRamp, nullptr, CLSCTX_ALL, IID_IAlgorithmicColorRamp,
                                made.OutVoid())) ||
        !made)
      return E_FAIL;
    BString algorithm;
    Text(json, L"algorithm", algorithm);
    // HSV steps, or straight steps when the ramp names none; another keyword draws neither.
    const bool hsv = QzCompareNoCase(algorithm.c_str(), L"ovraHSVAlgorithm") == 0;
    if (!hsv && !algorithm.IsEmpty() && QzCompareNoCase(algorithm.c_str(), L"ovraCIELabAlgorithm") != 0)
      return E_INVALIDARG;
    made->put_FromColor(from);
    made->put_ToColor(to);
    made->put_Algorithm(hsv ? 1 : 2);
    ramp = made.As<IColorRamp>();
    return ramp ? S_OK : E_FAIL;
  }
  if (QzCompareNoCase(type.c_str(), L"multipart") == 0) {
    ComPtr<IJSONArray> parts;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG count = 0;
    if (FAILED(json->GetArray(BString(L"colorRamps"), &parts, &found)) || !found || !parts ||
        FAILED(parts->GetCount(&count)) || count < 1)
      return E_INVALIDARG;
    ComPtr<IMultiPartColorRamp> made;
    if (FAILED(QzCreateInstance(carto::CLSID_MultiPartColorRamp, nullptr, CLSCTX_ALL, IID_IMultiPartColorRamp,
                                made.OutVoid())) ||
        !made)
      return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> part;
      ComPtr<IColorRamp> partRamp;
      if (FAILED(parts->GetObject(i, &part, &found)) || !found || !part) return E_INVALIDARG;
      if (HRESULT hr = RampOf(part, depth + 1, partRamp); FAILED(hr)) return hr;
      made->AddRamp(partRamp);
    }
    ramp = made.As<IColorRamp>();
    return ramp ? S_OK : E_FAIL;
  }
  return E_INVALIDARG;
}

// The symbol of each class: the base symbol, coloured by the ramp when there is one.
class ClassSymbols {
 public:
  ClassSymbols(IJSONObject* base, IColorRamp* ramp) : base_(base), ramp_(ramp) {}
  // Makes the ramp's colours for `count` classes.
  HRESULT Prepare(LONG count) {
    if (!ramp_ || !base_ || count < 1) return S_OK;
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = ramp_->put_Size(count);
    if (SUCCEEDED(hr)) hr = ramp_->CreateRamp(&ok);
    if (FAILED(hr)) return hr;
    return ok ? S_OK : E_FAIL;
  }
  HRESULT Add(IJSONObject* info, LONG index) const {
    if (!base_) return S_OK;
    if (!ramp_) return info->AddObject(BString(L"symbol"), base_);
    ComPtr<IColor> color;
    LONG rgb = 0;
    BYTE transparency = 255;
    if (FAILED(ramp_->get_Color(index, &color)) || !color) return E_FAIL;
    color->get_RGB(&rgb);
    // The base symbol's own alpha stays.
    ComPtr<IJSONArray> baseColor;
    VARIANT_BOOL found = VARIANT_FALSE;
    double alpha = 255;
    if (SUCCEEDED(base_->GetArray(BString(L"color"), &baseColor, &found)) && found && baseColor)
      baseColor->GetDouble(3, &alpha, &found);
    transparency = static_cast<BYTE>(std::clamp(alpha, 0.0, 255.0));
    BString text;
    ComPtr<IJSONObject> copy;
    HRESULT hr = base_->ToJSONString(text.Out());
    if (SUCCEEDED(hr)) hr = info->CreateMemberObject(BString(L"symbol"), &copy);
    if (SUCCEEDED(hr)) hr = copy->FromJSONString(text);
    if (FAILED(hr)) return hr;
    copy->RemoveProperty(BString(L"color"));
    ComPtr<IJSONArray> values;
    if (FAILED(hr = copy->CreateMemberArray(BString(L"color"), &values))) return hr;
    values->AddLong(rgb & 0xFF);
    values->AddLong((rgb >> 8) & 0xFF);
    values->AddLong((rgb >> 16) & 0xFF);
    return values->AddLong(transparency);
  }

 private:
  IJSONObject* base_;
  IColorRamp* ramp_;
};

HRESULT AddText(IJSONObject* object, const wchar_t* name, const BString& text) {
  return text.IsEmpty() ? object->AddNull(BString(name)) : object->AddString(BString(name), text);
}

HRESULT UniqueValues(IJSONObject* definition, ITable* table, IQueryFilter* filter, ClassSymbols& symbols,
                     IJSONObject* answer, BSTR* errorText, BSTR* restMessage, LONG maxSampleSize) {
  ComPtr<IJSONArray> names;
  VARIANT_BOOL found = VARIANT_FALSE;
  definition->GetArray(BString(L"uniqueValueFields"), &names, &found);
  LONG count = 0;
  if (names) names->GetCount(&count);
  if (count < 1 || count > 3)
    return Refuse(E_INVALIDARG, L"uniqueValueFields", L"'uniqueValueFields' must name 1 to 3 fields.", errorText,
                  restMessage);
  ComPtr<IStringArray> fields;
  if (FAILED(QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IID_IStringArray, fields.OutVoid())) || !fields)
    return E_OUTOFMEMORY;
  BString field[3];
  for (LONG i = 0; i < count; ++i) {
    LONG index = -1;
    if (FAILED(names->GetString(i, field[i].Out(), &found)) || !found || field[i].IsEmpty() ||
        FAILED(table->FindField(field[i], &index)) || index < 0)
      return Refuse(E_INVALIDARG, L"uniqueValueFields", L"Invalid field in 'uniqueValueFields'.", errorText,
                    restMessage);
    fields->Add(field[i]);
  }
  BString delimiter;
  if (!Text(definition, L"fieldDelimiter", delimiter) || delimiter.IsEmpty()) delimiter = BString(L",");

  ComPtr<IClassGenerator> generator;
  if (FAILED(QzCreateInstance(carto::CLSID_ClassGenerator, nullptr, CLSCTX_ALL, IID_IClassGenerator,
                              generator.OutVoid())) ||
      !generator)
    return E_FAIL;
  generator->put_SortValues(VARIANT_TRUE);
  generator->put_IncludeNulls(VARIANT_FALSE);
  generator->put_SampleLimit(maxSampleSize > 0 ? maxSampleSize : 0);
  ComPtr<IUniqueValueItems> items;
  HRESULT hr = generator->UniqueValues(table, filter, fields, delimiter, &items);
  if (hr == E_INVALIDARG)
    return Refuse(E_INVALIDARG, L"uniqueValueFields", L"Invalid field in 'uniqueValueFields'.", errorText, restMessage);
  if (FAILED(hr) || !items) return Refuse(E_FAIL, L"unique values", L"Unable to generate renderer.", errorText, restMessage);

  hr = answer->AddString(BString(L"type"), BString(L"uniqueValue"));
  for (int i = 0; i < 3 && SUCCEEDED(hr); ++i)
    hr = AddText(answer, (L"field" + std::to_wstring(i + 1)).c_str(), field[i]);
  if (SUCCEEDED(hr)) hr = answer->AddString(BString(L"fieldDelimiter"), delimiter);
  ComPtr<IJSONArray> infos;
  if (SUCCEEDED(hr)) hr = answer->CreateMemberArray(BString(L"uniqueValueInfos"), &infos);
  LONG itemCount = 0;
  items->get_Count(&itemCount);
  if (SUCCEEDED(hr)) hr = symbols.Prepare(itemCount);
  for (LONG i = 0; SUCCEEDED(hr) && i < itemCount; ++i) {
    ComPtr<IUniqueValueItem> item;
    ComPtr<IJSONObject> info;
    BString value, label, description;
    LONG rows = 0;
    if (FAILED(hr = items->get_Element(i, &item)) || !item) break;
    item->get_Value(value.Out());
    item->get_Label(label.Out());
    item->get_Description(description.Out());
    item->get_Count(&rows);
    if (FAILED(hr = infos->CreateObject(&info)) || !info) break;
    hr = info->AddString(BString(L"value"), value);
    if (SUCCEEDED(hr)) hr = info->AddString(BString(L"label"), label);
    if (SUCCEEDED(hr)) hr = info->AddString(BString(L"description"), description);
    if (SUCCEEDED(hr)) hr = info->AddLong(BString(L"count"), rows);
    if (SUCCEEDED(hr)) hr = symbols.Add(info, i);
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ClassBreaks(IJSONObject* definition, ITable* table, IQueryFilter* filter, ClassSymbols& symbols,
                    IJSONObject* answer, BSTR* errorText, BSTR* restMessage, LONG maxSampleSize) {
  BString field, methodName, normalizationField, normalizationName;
  if (!Text(definition, L"classificationField", field) || field.IsEmpty())
    return Refuse(E_INVALIDARG, L"classificationField", L"Missing 'classificationField'.", errorText, restMessage);
  if (!Text(definition, L"classificationMethod", methodName)) methodName = BString(L"ovraClassifyNaturalBreaks");
  const CLSID* method = nullptr;
  for (const MethodName& m : kMethods)
    if (QzCompareNoCase(m.name, methodName.c_str()) == 0) method = m.id;
  if (!method)
    return Refuse(E_INVALIDARG, L"classificationMethod", L"Invalid 'classificationMethod'.", errorText, restMessage);
  double breaks = 5, interval = 1;
  Number(definition, L"breakCount", &breaks);
  Number(definition, L"standardDeviationInterval", &interval);
  if (!(breaks >= 1 && breaks <= 256) || breaks != static_cast<double>(static_cast<LONG>(breaks)))
    return Refuse(E_INVALIDARG, L"breakCount", L"Invalid 'breakCount'.", errorText, restMessage);
  // "ovraNormalizeByField" 0, "ovraNormalizeByLog" 1, "ovraNormalizeByPercentOfTotal" 2, none 4.
  LONG normalization = 4;
  if (Text(definition, L"normalizationType", normalizationName)) {
    const std::pair<const wchar_t*, LONG> kinds[] = {{L"ovraNormalizeByField", 0},
                                                     {L"ovraNormalizeByLog", 1},
                                                     {L"ovraNormalizeByPercentOfTotal", 2},
                                                     {L"ovraNormalizeNone", 4}};
    normalization = -1;
    for (const auto& [name, code] : kinds)
      if (QzCompareNoCase(name, normalizationName.c_str()) == 0) normalization = code;
    if (normalization < 0)
      return Refuse(E_INVALIDARG, L"normalizationType", L"Invalid 'normalizationType'.", errorText, restMessage);
  }
  Text(definition, L"normalizationField", normalizationField);
  if (normalization == 0 && normalizationField.IsEmpty())
    return Refuse(E_INVALIDARG, L"normalizationField", L"Missing 'normalizationField'.", errorText, restMessage);
  if (normalization != 0) normalizationField = BString(L"");

  ComPtr<IClassGenerator> generator;
  ComPtr<IUID> uid;
  if (FAILED(QzCreateInstance(carto::CLSID_ClassGenerator, nullptr, CLSCTX_ALL, IID_IClassGenerator,
                              generator.OutVoid())) ||
      !generator || FAILED(QzCreateInstance(CLSID_UID, nullptr, CLSCTX_ALL, IID_IUID, uid.OutVoid())) || !uid)
    return E_FAIL;
  ComPtr<IUIDSet> set = uid.As<IUIDSet>();
  if (!set || FAILED(set->SetGUID(*method, 0))) return E_FAIL;
  generator->put_DeviationInterval(interval);
  generator->put_IncludeNulls(VARIANT_FALSE);
  generator->put_SampleLimit(maxSampleSize > 0 ? maxSampleSize : 0);
  LONG count = static_cast<LONG>(breaks);
  ComPtr<IClassBreakItems> items;
  HRESULT hr = generator->ClassBreaks(table, filter, field, normalizationField, normalization, uid, nullptr, &count,
                                      &items);
  if (hr == E_INVALIDARG)
    return Refuse(E_INVALIDARG, L"classificationField", L"Invalid 'classificationField'.", errorText, restMessage);
  if (FAILED(hr) || !items) return Refuse(E_FAIL, L"class breaks", L"Unable to generate renderer.", errorText, restMessage);
  double minimum = 0;
  generator->get_Minimum(&minimum);

  hr = answer->AddString(BString(L"type"), BString(L"classBreaks"));
  if (SUCCEEDED(hr)) hr = answer->AddString(BString(L"field"), field);
  if (SUCCEEDED(hr)) hr = answer->AddString(BString(L"classificationMethod"), BString(methodName.c_str()));
  if (SUCCEEDED(hr))
    hr = answer->AddString(BString(L"normalizationType"),
                           normalizationName.IsEmpty() ? BString(L"ovraNormalizeNone") : normalizationName);
  if (SUCCEEDED(hr)) hr = AddText(answer, L"normalizationField", normalizationField);
  if (SUCCEEDED(hr)) hr = answer->AddDouble(BString(L"minValue"), minimum);
  ComPtr<IJSONArray> infos;
  if (SUCCEEDED(hr)) hr = answer->CreateMemberArray(BString(L"classBreakInfos"), &infos);
  LONG itemCount = 0;
  items->get_Count(&itemCount);
  if (SUCCEEDED(hr)) hr = symbols.Prepare(itemCount);
  for (LONG i = 0; SUCCEEDED(hr) && i < itemCount; ++i) {
    ComPtr<IClassBreakItem> item;
    ComPtr<IJSONObject> info;
    double upper = 0;
    BString label, description;
    if (FAILED(hr = items->get_Element(i, &item)) || !item) break;
    item->get_UpperBound(&upper);
    item->get_Label(label.Out());
    item->get_Description(description.Out());
    if (FAILED(hr = infos->CreateObject(&info)) || !info) break;
    hr = info->AddDouble(BString(L"classMaxValue"), upper);
    if (SUCCEEDED(hr)) hr = info->AddString(BString(L"label"), label);
    if (SUCCEEDED(hr)) hr = info->AddString(BString(L"description"), description);
    if (SUCCEEDED(hr)) hr = symbols.Add(info, i);
  }
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT JSONDeserializerRendix::ConvertRendererDefToRendererJSON(IJSONObject* definition, IUnknown*, ITable* table,
                                                                 IQueryFilter* filter, IJSONObject* answer,
                                                                 BSTR* errorText, BSTR* restMessage,
                                                                 LONG maxSampleSize) {
  if (errorText) *errorText = nullptr;
  if (restMessage) *restMessage = nullptr;
  if (!definition || !table || !answer) return E_POINTER;
  BString type;
  Text(definition, L"type", type);
  ComPtr<IJSONObject> symbol;
  VARIANT_BOOL found = VARIANT_FALSE;
  definition->GetChild(BString(L"baseSymbol"), &symbol, &found);
  ComPtr<IJSONObject> rampJSON;
  ComPtr<IColorRamp> ramp;
  if (SUCCEEDED(definition->GetChild(BString(L"colorRamp"), &rampJSON, &found)) && found && rampJSON) {
    if (HRESULT hr = RampOf(rampJSON, 0, ramp); FAILED(hr))
      return hr == E_INVALIDARG ? Refuse(E_INVALIDARG, L"colorRamp", L"Invalid 'colorRamp'.", errorText, restMessage) : hr;
  }
  ClassSymbols symbols(symbol, ramp);
  if (QzCompareNoCase(type.c_str(), L"uniqueValueDef") == 0)
    return UniqueValues(definition, table, filter, symbols, answer, errorText, restMessage, maxSampleSize);
  if (QzCompareNoCase(type.c_str(), L"classBreaksDef") == 0)
    return ClassBreaks(definition, table, filter, symbols, answer, errorText, restMessage, maxSampleSize);
  return Refuse(E_INVALIDARG, L"classificationDef type", L"Invalid 'classificationDef'.", errorText, restMessage);
}

}  // namespace Kesh
