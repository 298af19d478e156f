// Size, transparency and rotation visual variables and the pieces every variable shares.
#include <Mervel/VisualVariableUtil.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Turns size, transparency and rotation visual variables into JSON objects, and adds the slider
// ranges and legend options that go with them. The writers read properties through getter helpers,
// append members to an object the caller supplies, and return an error HRESULT when the source or
// target object is null. A value expression takes the place of the field name where the variable
// has one. The size writer asks the object which members it already holds before it decides on
// later ones, so the order of its steps matters. Slider entries collect in a "visualVariables"
// array that is created on first use.
const wchar_t* SizeAxisText(LONG axis) {
  switch (axis) {
    case 1: return L"width";
    case 2: return L"depth";
    case 3: return L"widthAndDepth";
    case 4: return L"all";
    default: return L"height";
  }
}

}  // namespace

// Enclosing brackets only: as many trailing ']' go as leading '[' went ("A[1]" stays).
BString JSONSerializerRendix::UnbracketFieldName(const wchar_t* field) {
  // A null name is treated as empty. "[[A]" loses two leading brackets and then the one trailing
  // bracket it has, giving "A"; "[A[1]]" loses one on each side and gives "A[1]".
  std::wstring name = field ? field : L"";
  size_t leading = 0;
  while (leading < name.size() && name[leading] == L'[') ++leading;
  name.erase(0, leading);
  while (leading > 0 && !name.empty() && name.back() == L']') {
    name.pop_back();
    --leading;
  }
  return BString(name);
}

HRESULT JSONSerializerRendix::QueryJSONSizeInfo(ICIMSizeVisualVariable* variable, IJSONObject* object) const {
  if (!variable || !object) return E_INVALIDARG;
  // With valid stops the four range values stay at 0, and that is what leads to the stops branch
  // further down.
  const bool validStops = VisualVariableUtil::HasValidStops(variable);
  double minSize = 0, maxSize = 0, minData = 0, maxData = 0;
  if (!validStops) {
    minSize = Number(variable, &ICIMSizeVisualVariable::get_MinSize);
    maxSize = Number(variable, &ICIMSizeVisualVariable::get_MaxSize);
    minData = Number(variable, &ICIMSizeVisualVariable::get_MinValue);
    maxData = Number(variable, &ICIMSizeVisualVariable::get_MaxValue);
  }
  BString field = Text(variable, &ICIMSizeVisualVariable::get_Field);
  // The variable's unit is kept as its unit code; unset means no linear unit.
  LONG unit = 0;
  // Compared with S_OK exactly, so a success code such as S_FALSE also counts as no unit.
  const bool hasUnit = variable->get_ValueUnit(&unit) == S_OK;
  LONG axis = Long(variable, &ICIMSizeVisualVariable::get_Axis);
  BString target = Text(variable, &ICIMSizeVisualVariable::get_Target);
  BString normalization = Text(variable, &ICIMSizeVisualVariable::get_NormalizationField);
  auto expressionInfo = Object<ICIMExpressionInfo>(variable, &ICIMSizeVisualVariable::get_ValueExpressionInfo);

  PutText(object, L"type", L"sizeInfo");
  BString unbracketed;
  BString expression;
  // The presence of the expression object decides here, not its text: an empty expression still
  // writes both expression members and suppresses "field".
  if (expressionInfo) {
    expression = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression);
    PutText(object, L"valueExpressionTitle", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title).c_str());
    PutText(object, L"valueExpression", expression.c_str());
  } else {
    unbracketed = UnbracketFieldName(field.c_str());
    if (!unbracketed.IsEmpty()) PutText(object, L"field", unbracketed.c_str());
  }
  if (!normalization.IsEmpty()) PutText(object, L"normalizationField", normalization.c_str());

  // Maximum size and data range are written only for a variable that has a field name or a
  // non-empty expression.
  const bool named = !unbracketed.IsEmpty() || !expression.IsEmpty();
  // Both -1 and 0 mean that there is no maximum size.
  const bool hasMaxSize = maxSize != -1.0 && maxSize != 0.0;
  // Reached with valid stops, or with a plain range whose two sizes are 0; the latter writes
  // neither sizes nor stops.
  if (minSize == 0.0 && maxSize == 0.0) {
    if (validStops) {
      std::vector<double> values = Doubles(variable, &ICIMSizeVisualVariable::get_StopValues);
      std::vector<double> sizes = Doubles(variable, &ICIMSizeVisualVariable::get_StopSizes);
      // Values and sizes pair up by index, so lists of different lengths write no stops rather
      // than a partial set.
      if (!values.empty() && values.size() == sizes.size()) {
        ComPtr<IJSONArray> stops = CreateJSONArray();
        if (stops) {
          for (size_t i = 0; i < values.size(); ++i) {
            ComPtr<IJSONObject> stop;
            if (FAILED(stops->CreateObject(stop.GetAddressOf())) || !stop) continue;
            PutNumber(stop.get(), L"size", sizes[i]);
            PutNumber(stop.get(), L"value", values[i]);
          }
          object->AddArray(BString(L"stops"), stops.get());
        }
      }
    }
  } else {
    PutNumber(object, L"minSize", minSize);
    if (named && hasMaxSize) PutNumber(object, L"maxSize", maxSize);
  }
  if (!target.IsEmpty()) PutText(object, L"target", target.c_str());
  // One non-zero bound is enough: 0 to 100 writes both members, provided there is a maximum size.
  // Without one, "maxDataValue" is left out and only the minimum is written.
  if ((minData != 0.0 || maxData != 0.0) && named) {
    PutNumber(object, L"minDataValue", minData);
    if (hasMaxSize) PutNumber(object, L"maxDataValue", maxData);
  }
  // Asks the object itself, so this must come after the data range has been written. A data range
  // and a unit exclude each other.
  bool writeUnit = !Has(object, L"maxDataValue") && !Has(object, L"minDataValue");
  // A minimum size of 1 at a minimum value of 1 with no upper data bound is dropped again. For
  // example, sizes 1 and -1 with data 1 to 50 first write "minSize" and "minDataValue"; both are
  // removed here and the unit is written instead.
  if (minSize == 1.0 && minData == 1.0 && !Has(object, L"maxDataValue")) {
    object->RemoveProperty(BString(L"minSize"));
    object->RemoveProperty(BString(L"minDataValue"));
    writeUnit = true;
  }
  PutText(object, L"axis", SizeAxisText(axis));
  // When a unit is due but none is set, the member is still written, with empty text.
  if (writeUnit) PutText(object, L"valueUnit", hasUnit ? UnitText(unit) : L"");
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONTransparencyInfo(ICIMTransparencyVisualVariable* variable,
                                                        IJSONObject* object) const {
  if (!variable || !object) return E_INVALIDARG;
  PutText(object, L"type", L"transparencyInfo");
  BString field = Text(variable, &ICIMTransparencyVisualVariable::get_Field);
  auto expressionInfo = Object<ICIMExpressionInfo>(variable, &ICIMTransparencyVisualVariable::get_ValueExpressionInfo);
  // Unlike the size writer, this one writes the field name as stored, brackets included, and also
  // when it is empty.
  if (expressionInfo) {
    PutText(object, L"valueExpressionTitle", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title).c_str());
    PutText(object, L"valueExpression", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression).c_str());
  } else {
    PutText(object, L"field", field.c_str());
  }
  BString normalization = Text(variable, &ICIMTransparencyVisualVariable::get_NormalizationField);
  if (!normalization.IsEmpty()) PutText(object, L"normalizationField", normalization.c_str());
  bool haveData = false, haveTransparency = false;
  std::vector<double> data = Doubles(variable, &ICIMTransparencyVisualVariable::get_DataValues, &haveData);
  std::vector<double> transparency =
      Doubles(variable, &ICIMTransparencyVisualVariable::get_TransparencyValues, &haveTransparency);
  if (haveData && haveTransparency) {
    ComPtr<IJSONArray> stops;
    for (size_t i = 0; i < data.size(); ++i) {
      // The array is created with the first data value, so an empty list adds no "stops" member.
      if (!stops && FAILED(TryCreateJSONArray(stops))) break;
      ComPtr<IJSONObject> stop;
      if (FAILED(stops->CreateObject(stop.GetAddressOf())) || !stop) continue;
      PutNumber(stop.get(), L"value", data[i]);
      // The data values set the number of stops. With data 10, 20, 30 and transparencies 50, 60,
      // the third stop gets 0; surplus transparencies are ignored.
      PutNumber(stop.get(), L"transparency", i < transparency.size() ? transparency[i] : 0.0);
    }
    if (stops) object->AddArray(BString(L"stops"), stops.get());
  }
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONRotationInfo(ICIMVisualVariableInfo* info, LONG rotationType,
                                                    const wchar_t* axis, IJSONObject* object) const {
  if (!info || !object) return E_FAIL;
  BString field = Text(info, &ICIMVisualVariableInfo::get_Field);
  auto expressionInfo = Object<ICIMExpressionInfo>(info, &ICIMVisualVariableInfo::get_ValueExpressionInfo);
  BString expression = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression);
  PutText(object, L"type", L"rotationInfo");
  // The expression counts only when its text is non-empty; otherwise the field is used, unlike in
  // the size and transparency writers.
  if (!expression.IsEmpty()) {
    BString title = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title);
    if (!title.IsEmpty()) PutText(object, L"valueExpressionTitle", title.c_str());
    PutText(object, L"valueExpression", expression.c_str());
  } else if (!field.IsEmpty()) {
    PutText(object, L"field", UnbracketFieldName(field.c_str()).c_str());
  } else {
    // "type" is already in the object at this point, so a caller that sees the failure holds a
    // partly filled object.
    return E_FAIL;
  }
  // Rotation type 0 is geographic, and any other value is written as arithmetic.
  PutText(object, L"rotationType", rotationType == 0 ? L"geographic" : L"arithmetic");
  if (axis && *axis) PutText(object, L"axis", axis);
  return S_OK;
}

HRESULT JSONSerializerRendix::WriteVisualVariableSliderInfo(ICIMVisualVariableAuthoringInfo* info,
                                                            IJSONObject* object, const wchar_t* type) {
  if (!info || !object) return E_FAIL;
  PutText(object, L"type", type);
  PutNumber(object, L"minSliderValue", Number(info, &ICIMVisualVariableAuthoringInfo::get_MinSliderValue));
  PutNumber(object, L"maxSliderValue", Number(info, &ICIMVisualVariableAuthoringInfo::get_MaxSliderValue));
  return S_OK;
}

HRESULT JSONSerializerRendix::AddVisualVariableAuthoringInfo(IJSONObject* renderer, IJSONObject* entry) {
  if (!renderer || !entry) return E_FAIL;
  // Finds or creates both levels, so repeated calls for one renderer append to the same array
  // instead of replacing it.
  ComPtr<IJSONObject> authoring = FindObject(renderer, L"authoringInfo");
  if (!authoring) {
    if (FAILED(TryCreateJSONObject(authoring))) return E_FAIL;
    renderer->AddObject(BString(L"authoringInfo"), authoring.get());
  }
  ComPtr<IJSONArray> variables = FindArray(authoring.get(), L"visualVariables");
  if (!variables) {
    if (FAILED(TryCreateJSONArray(variables))) return E_FAIL;
    authoring->AddArray(BString(L"visualVariables"), variables.get());
  }
  return variables->AddObject(entry);
}

HRESULT JSONSerializerRendix::WriteVisualVariableLegendOptions(ICIMVisualVariableAuthoringInfo* info,
                                                               IJSONObject* legend, bool forceShow) {
  if (!info || !legend) return E_POINTER;
  PutText(legend, L"title", Text(info, &ICIMVisualVariableAuthoringInfo::get_Heading).c_str());
  // forceShow wins over the stored flag, which is then not read at all.
  PutBool(legend, L"showLegend", forceShow || Flag(info, &ICIMVisualVariableAuthoringInfo::get_ShowLegend));
  return S_OK;
}

HRESULT JSONSerializerRendix::AddProportionalSizeAuthoringInfo(ICIMProportionalRenderer* renderer,
                                                               IJSONObject* authoringInfo) {
  if (!renderer || !authoringInfo) return E_FAIL;
  ComPtr<IJSONArray> variables = FindArray(authoringInfo, L"visualVariables");
  // Takes the authoring object itself, not the renderer's JSON. Success is judged by the pointer,
  // so a failed creation ends in E_FAIL on the next line.
  if (!variables) authoringInfo->CreateMemberArray(BString(L"visualVariables"), variables.GetAddressOf());
  if (!variables) return E_FAIL;
  ComPtr<IJSONObject> entry;
  if (FAILED(variables->CreateObject(entry.GetAddressOf())) || !entry) return E_FAIL;
  PutText(entry.get(), L"type", L"sizeInfo");
  // The slider range comes from the renderer's own data range, since no authoring info is passed
  // in.
  PutNumber(entry.get(), L"minSliderValue", Number(renderer, &ICIMProportionalRenderer::get_MinDataValue));
  PutNumber(entry.get(), L"maxSliderValue", Number(renderer, &ICIMProportionalRenderer::get_MaxDataValue));
  return S_OK;
}

}  // namespace ovra
