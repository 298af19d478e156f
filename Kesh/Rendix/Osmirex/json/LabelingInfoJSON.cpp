// A layer's "labelingInfo": one web label class per visible label class, with its label
// expression, the placement members of the map's label engine and its text symbol.
#include <Mervel/RepositoryUtil.h>
#include <Modelra/CIMObject.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/MEMap.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LabelPlacement.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

constexpr LONG kTolvex = 3;

std::wstring Trimmed(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t\r\n\f\v");
  if (first == std::wstring::npos) return std::wstring();
  const auto last = text.find_last_not_of(L" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

int GeometryKind(LONG geometryType) {
  switch (geometryType) {
    case 1: case 2: return 0;
    case 3: case 13: return 1;
    case 4: case 9: return 2;
    default: return -1;
  }
}

// A copy of the class through its CIM text form; null when it cannot be made.
ComPtr<ICIMLabelClass> CopyLabelClass(ICIMLabelClass* labelClass) {
  ComPtr<ICIMSerializer> serializer;
  if (FAILED(CreateByClassId(CLSID_CIMSerializer, ole::iid_of<ICIMSerializer>(), serializer.OutVoid())) ||
      !serializer)
    return nullptr;
  BString text;
  if (FAILED(serializer->ToJSON(labelClass, text.Out())) || text.IsEmpty()) return nullptr;
  ComPtr<IUnknown> object;
  if (FAILED(serializer->FromJSON(text, &object)) || !object) return nullptr;
  return object.As<ICIMLabelClass>();
}

// A script class whose expression is one bracketed field becomes a Tolvex class of that
// field; anything else (nested, unbalanced or several brackets) stays as it is.
void RewriteSingleFieldExpression(ICIMLabelClass* copy) {
  LONG engine = 0;
  copy->get_ExpressionEngine(&engine);
  if (engine == kTolvex) return;
  BString expression;
  copy->get_Expression(expression.Out());
  const std::wstring text = Trimmed(expression.str());
  if (text.size() < 2 || text.front() != L'[' || text.find(L'[', 1) != std::wstring::npos ||
      text.find(L']') != text.size() - 1)
    return;
  copy->put_ExpressionEngine(kTolvex);
  copy->put_Expression((L"$feature." + text.substr(1, text.size() - 2)).c_str());
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONLabelClass(int geometryKind, ICIMLabelClass* labelClass, bool useCorvane,
                                                  bool convertExpression, bool returnExtended,
                                                  IJSONObject* labelClassJSON) {
  if (!labelClass) return E_FAIL;
  if (!labelClassJSON) return E_POINTER;
  ComPtr<ICIMLabelClass> hold(labelClass);
  ComPtr<IJSONObject> holdJSON(labelClassJSON);
  LONG engine = 0;
  labelClass->get_ExpressionEngine(&engine);
  BString expressionText, title;
  labelClass->get_Expression(expressionText.Out());
  labelClass->get_ExpressionTitle(title.Out());
  std::wstring expression = expressionText.str();
  if (engine != kTolvex && expression.find(L"FindLabel") != std::wstring::npos) return E_FAIL;
  if (convertExpression && engine >= 0 && engine <= 2) {
    String converted, failure;
    const String input(Trimmed(expression));
    if (engine == 0) MapServiceHelpers::ConvertVBScriptExpression(input, converted, failure);
    else if (engine == 1) MapServiceHelpers::ConvertJScriptExpression(input, converted, failure);
    else MapServiceHelpers::ConvertPythonScriptExpression(input, converted, failure);
    if (!failure.IsEmpty()) return E_FAIL;
    if (!converted.IsEmpty()) expression = converted.str();
  }
  if (engine == kTolvex) {
    ComPtr<IJSONObject> info;
    if (SUCCEEDED(labelClassJSON->CreateMemberObject(LiteralBSTR(L"labelExpressionInfo"), &info)) && info) {
      info->AddString(LiteralBSTR(L"expression"), BString(expression));
      if (!title.IsEmpty()) info->AddString(LiteralBSTR(L"title"), title);
    }
  } else {
    labelClassJSON->AddString(LiteralBSTR(L"labelExpression"), BString(expression));
  }
  HRESULT hr;
  if (useCorvane) {
    ComPtr<ICIMCorvaneLabelPlacementProperties> placement;
    labelClass->get_CorvaneLabelPlacementProperties(&placement);
    hr = WriteCorvaneLabelPlacement(placement, returnExtended, labelClassJSON);
  } else {
    ComPtr<ICIMStandardLabelPlacementProperties> placement;
    labelClass->get_StandardLabelPlacementProperties(&placement);
    hr = WriteStandardLabelPlacement(geometryKind, placement, returnExtended, labelClassJSON);
  }
  if (FAILED(hr)) return hr;
  BString where, name;
  labelClass->get_WhereClause(where.Out());
  if (!where.IsEmpty()) labelClassJSON->AddString(LiteralBSTR(L"where"), where);
  VARIANT_BOOL coded = VARIANT_FALSE;
  labelClass->get_UseCodedValue(&coded);
  labelClassJSON->AddBoolean(LiteralBSTR(L"useCodedValues"), coded ? VARIANT_TRUE : VARIANT_FALSE);
  double maxScale = 0, minScale = 0;
  if (FAILED(labelClass->get_MaximumScale(&maxScale))) maxScale = 0;
  if (FAILED(labelClass->get_MinimumScale(&minScale))) minScale = 0;
  labelClassJSON->AddDouble(LiteralBSTR(L"maxScale"), maxScale);
  labelClassJSON->AddDouble(LiteralBSTR(L"minScale"), minScale);
  labelClass->get_Name(name.Out());
  if (!name.IsEmpty()) labelClassJSON->AddString(LiteralBSTR(L"name"), name);
  LONG priority = 0;
  labelClass->get_Priority(&priority);
  labelClassJSON->AddLong(LiteralBSTR(L"priority"), priority);
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONLabelingInfo(ICIMMapDefinition* map, ICIMFeatureLayerDefinition* layer,
                                                    LONG geometryType, bool writeCIMTextSymbols, bool returnExtended,
                                                    bool writeCIMLabelClasses, IJSONArray* labelingInfo) {
  if (!labelingInfo) return E_POINTER;
  ComPtr<ICIMGeoFeatureLayerDefinition> geoFeature =
      layer ? ComPtr<ICIMFeatureLayerDefinition>(layer).As<ICIMGeoFeatureLayerDefinition>() : nullptr;
  if (!geoFeature) return S_FALSE;
  VARIANT_BOOL visible = VARIANT_FALSE;
  if (FAILED(geoFeature->get_LabelVisibility(&visible)) || !visible) return S_FALSE;
  bool useCorvane = true;
  if (map) {
    ComPtr<ICIMGeneralPlacementProperties> general;
    map->get_GeneralPlacementProperties(&general);
    useCorvane = general && general.As<ICIMCorvaneGeneralPlacementProperties>();
  }
  ComPtr<IArrayOfCIMLabelClass> classes;
  LONG count = 0;
  if (FAILED(geoFeature->get_LabelClasses(&classes)) || !classes || FAILED(classes->get_Count(&count)) || count <= 0)
    return S_FALSE;
  int kind = 0;
  if (!useCorvane) {
    kind = GeometryKind(geometryType);
    if (kind < 0) return E_UNEXPECTED;
  }
  LONG conversion = 0;
  if (map) map->get_LabelExpressionConversion(&conversion);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLabelClass> labelClass;
    if (FAILED(classes->get_Item(i, &labelClass)) || !labelClass) continue;
    if (map && conversion == 1) {
      // The map's own class is shared by every request: only a copy is rewritten, and a
      // class that cannot be copied is written as it is.
      if (ComPtr<ICIMLabelClass> copy = CopyLabelClass(labelClass)) {
        RewriteSingleFieldExpression(copy);
        labelClass = copy;
      }
    }
    VARIANT_BOOL classVisible = VARIANT_FALSE;
    if (FAILED(labelClass->get_Visibility(&classVisible)) || !classVisible) continue;
    if (ComPtr<ICIMJSONSerializable> own = labelClass.As<ICIMJSONSerializable>(); writeCIMLabelClasses && own) {
      ComPtr<IJSONObject> object = CreateJSONObject();
      if (!object) continue;
      ComPtr<IPropertySet> options;
      GetAdvancedSymbolSerializationOptions(object, &options);
      own->WriteJSON(options.get(), object.get());
      Kesh::RepositoryUtil::RunTranslators(object, options);
      labelingInfo->AddObject(object);
      continue;
    }
    // The entry joins the array only once it is whole: a class that cannot be published
    // leaves no half-filled element behind.
    ComPtr<IJSONObject> entry = CreateJSONObject();
    if (!entry) return E_OUTOFMEMORY;
    const HRESULT hr = QueryJSONLabelClass(kind, labelClass, useCorvane, true, returnExtended, entry);
    if (FAILED(hr)) return hr;
    ComPtr<ICIMSymbolReference> textSymbol;
    labelClass->get_TextSymbol(&textSymbol);
    ComPtr<IJSONObject> symbol;
    if (SUCCEEDED(entry->CreateMemberObject(LiteralBSTR(L"symbol"), &symbol)) && symbol && textSymbol)
      QueryJSONTextSymbol(textSymbol, writeCIMTextSymbols, symbol);
    labelingInfo->AddObject(entry);
  }
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONLayerLabelingInfo(IMELayer* layer, IUnknown* map, bool returnAdvancedSymbols,
                                                         bool returnAdvancedLayerDefinition, IJSONArray* labelingInfo) {
  if (!labelingInfo) return E_POINTER;
  ComPtr<ICIMLayerDefinition> definition;
  if (layer) layer->get_LayerDefinition(&definition);
  ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
  if (!feature) return S_FALSE;
  ComPtr<IFeatureClass> featureClass;
  if (layer->get_FeatureClass(&featureClass) != S_OK || !featureClass) return E_FAIL;
  LONG shapeType = 0;
  featureClass->get_ShapeType(&shapeType);
  if (!map) return E_POINTER;
  ComPtr<ICIMMapDefinition> mapDefinition = ComPtr<IUnknown>(map).As<ICIMMapDefinition>();
  return QueryJSONLabelingInfo(mapDefinition, feature, shapeType, returnAdvancedSymbols, true,
                               returnAdvancedLayerDefinition, labelingInfo);
}

}  // namespace ovra
