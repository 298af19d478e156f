// The "sizeInfo" of a proportional symbols renderer, for web maps and web scenes.
#include <cmath>
#include <cwctype>

#include <Mervel/SymbolReaders.h>
#include <Mervel/VisualVariableUtil.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Code 4 and any unlisted code mean that the size applies to all axes.
const wchar_t* AxisText(LONG axis) {
  switch (axis) {
    case 0: return L"height";
    case 1: return L"width";
    case 2: return L"depth";
    case 3: return L"widthAndDepth";
    default: return L"all";
  }
}

}  // namespace

// Writes the value source first, then stops or a data range with sizes, and last the keys that
// scenes need. The variable may be null; renderer and object must not be. S_FALSE is a success
// too: it tells the caller that the sizes are distances along a line symbol.
HRESULT JSONSerializerRendix::QueryJSONProportionalSizeInfo(ICIMProportionalRenderer* renderer, IUnknown* dataObject,
                                                            IJSONObject* object, bool unqualify, bool scene,
                                                            ICIMSizeVisualVariable* variable) const {
  if (!renderer || !object) return E_INVALIDARG;
  const bool validStops = VisualVariableUtil::HasValidStops(variable);
  BString field = Text(renderer, &ICIMProportionalRenderer::get_Field);
  const double minData = Number(renderer, &ICIMProportionalRenderer::get_MinDataValue);
  const double maxData = Number(renderer, &ICIMProportionalRenderer::get_MaxDataValue);
  auto reference = Object<ICIMSymbolReference>(renderer, &ICIMProportionalRenderer::get_Symbol);
  auto symbol = Object<ICIMSymbol>(reference.get(), &ICIMSymbolReference::get_Symbol);
  // Lines are scaled in proportion to the value, other symbols by its square root, so this flag
  // steers the size calculation below.
  const bool line = static_cast<bool>(Kesh::As<ICIMLineSymbol>(symbol.get()));

  BString normalization;
  if (auto info = Kesh::As<ICIMNormalizationInfo>(renderer)) {
    normalization = Text(info.get(), &ICIMNormalizationInfo::get_NormalizationField);
    // A normalization field that doesn't pass the check is cleared, which leaves its key out of
    // the JSON.
    if (!CheckRendererField(dataObject, std::addressof(normalization), unqualify)) normalization.Clear();
  }

  PutText(object, L"type", L"sizeInfo");
  // An expression takes precedence: when there is one, the field name isn't written.
  if (auto expressionInfo = Object<ICIMExpressionInfo>(renderer, &ICIMProportionalRenderer::get_ValueExpressionInfo)) {
    PutText(object, L"valueExpressionTitle", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title).c_str());
    PutText(object, L"valueExpression", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression).c_str());
  } else if (!field.IsEmpty()) {
    PutText(object, L"field", field.c_str());
  }
  if (!normalization.IsEmpty()) PutText(object, L"normalizationField", normalization.c_str());

  // The renderer's real-world size: its unit code, when it has one.
  LONG unitCode = 0;
  const bool realWorld = renderer->get_ValueUnit(&unitCode) == S_OK;
  bool realUnit = false;
  // The start value 3 matches none of the representation codes tested below, so without a unit or
  // a variable no "valueRepresentation" is written.
  LONG representation = 3;
  if (realWorld) {
    const wchar_t* unit = UnitText(unitCode);
    // The text is compared through std::wstring because comparing two raw pointers would compare
    // addresses.
    realUnit = std::wstring(unit) != L"unknown";
    if (scene) PutText(object, L"valueUnit", unit);
    representation = Long(renderer, &ICIMProportionalRenderer::get_ValueRepresentation);
  }

  double varMinSize = 0, varMaxSize = 0, varMinData = 0, varMaxData = 0;
  bool keepsSymbolSize = false, ownMaxSize = false;
  LONG axis = 1;
  if (variable) {
    if (validStops) {
      std::vector<double> values = Doubles(variable, &ICIMSizeVisualVariable::get_StopValues);
      std::vector<double> sizes = Doubles(variable, &ICIMSizeVisualVariable::get_StopSizes);
      // Values and sizes are paired by index, so lists of different length give no stops at all.
      if (!values.empty() && values.size() == sizes.size()) {
        ComPtr<IJSONArray> stops;
        object->CreateMemberArray(BString(L"stops"), stops.GetAddressOf());
        for (size_t i = 0; stops && i < values.size(); ++i) {
          ComPtr<IJSONObject> stop;
          if (FAILED(stops->CreateObject(stop.GetAddressOf())) || !stop) continue;
          PutNumber(stop.get(), L"size", sizes[i]);
          PutNumber(stop.get(), L"value", values[i]);
        }
      }
    } else {
      varMinSize = Number(variable, &ICIMSizeVisualVariable::get_MinSize);
      varMaxSize = Number(variable, &ICIMSizeVisualVariable::get_MaxSize);
      varMinData = Number(variable, &ICIMSizeVisualVariable::get_MinValue);
      varMaxData = Number(variable, &ICIMSizeVisualVariable::get_MaxValue);
    }
    // Recognises a variable that changes nothing: no field, both minimums 0, and maximums that are
    // both 1 or both 0. With valid stops the four numbers were not read and are still 0, so such a
    // variable without a field matches too.
    keepsSymbolSize = scene && Text(variable, &ICIMSizeVisualVariable::get_Field).IsEmpty() && varMinSize == 0 &&
                      varMinData == 0 &&
                      ((varMaxSize == 1 && varMaxData == 1) || (varMaxSize == 0 && varMaxData == 0));
    // A maximum of 0 or 1 isn't taken as a real size; the sizes then come from the symbol.
    ownMaxSize = varMaxSize != 0 && varMaxSize != 1;
    // The variable's representation and axis replace those set before, including the one read from
    // the renderer.
    representation = Long(variable, &ICIMSizeVisualVariable::get_ValueRepresentation);
    axis = Long(variable, &ICIMSizeVisualVariable::get_Axis);
  }

  double minSize = 0, maxSize = 0;
  // Web maps with a known real-world unit get fixed size ranges: 1 to 13 for lines and 4 to 90 for
  // other symbols. This goes before the variable's own sizes, which go before the symbol's size.
  if (realUnit && !scene) {
    minSize = line ? 1 : 4;
    maxSize = line ? 13 : 90;
  } else if (ownMaxSize) {
    minSize = varMinSize;
    maxSize = varMaxSize;
  } else {
    const double size = Kesh::GetSymbolSize(symbol.get(), false);
    minSize = maxSize = size;
    // Data from 10 to 90 gives the ratio 9. A symbol of size 4 then grows to 36 as a line, but to
    // 12 otherwise, because its area follows the value. A minimum of 0 would divide by zero, so
    // the size stays the same.
    const double ratio = minData != 0 ? maxData / minData : 0.0;
    // A range that crosses zero has no meaningful ratio: the symbol keeps its size.
    if (minData != 0 && ratio >= 0) maxSize = line ? size * ratio : size * std::sqrt(ratio);
  }

  bool distance = false;
  if (scene) {
    // Distance applies to line symbols alone and fixes the axis to width. The test for codes 0 and
    // 1 below can't overwrite it, as the code is 2.
    if (line && representation == 2) {
      PutText(object, L"valueRepresentation", L"distance");
      axis = 1;
      distance = true;
    }
    if (keepsSymbolSize) {
      PutBool(object, L"useSymbolValue", true);
    } else if (representation == 0 || representation == 1) {
      PutText(object, L"valueRepresentation", representation == 0 ? L"radius" : L"area");
      axis = 1;
    }
  }
  // A scene gets the range just when the size isn't left to the symbol and the renderer has no
  // unit code; realWorld is tested, so even an unknown unit leaves it out. A web map gets it
  // unless valid stops replace it.
  if (scene && !keepsSymbolSize && !realWorld) {
    PutNumber(object, L"minDataValue", minData);
    PutNumber(object, L"maxDataValue", maxData);
    PutNumber(object, L"minSize", minSize);
    PutNumber(object, L"maxSize", maxSize);
  } else if (!scene && !validStops) {
    // The variable's data range is taken as a pair as soon as one end isn't 0. With 0 and 500 both
    // come from the variable, so its minimum of 0 is not replaced by the renderer's.
    const bool own = varMinData != 0 || varMaxData != 0;
    PutNumber(object, L"minDataValue", own ? varMinData : minData);
    PutNumber(object, L"maxDataValue", own ? varMaxData : maxData);
    PutNumber(object, L"minSize", minSize);
    PutNumber(object, L"maxSize", maxSize);
    PutText(object, L"valueUnit", L"unknown");
  }
  // The axis has to be written last, since the representation steps above may have changed it to
  // width.
  if (scene) PutText(object, L"axis", AxisText(axis));
  return distance ? S_FALSE : S_OK;
}

}  // namespace ovra
