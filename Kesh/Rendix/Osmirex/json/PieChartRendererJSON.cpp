// The pie chart renderer: one attribute per slice, the others slice, default colour,
// outline, background and a size variable.
#include <algorithm>

#include <Mervel/FeatureLayerUtil.h>
#include <Mervel/FieldExpression.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

ComPtr<ICIMSymbolReference> Wrap(ICIMSymbol* symbol) {
  ComPtr<ICIMSymbolReference> reference = CreateAs<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  if (reference) reference->putref_Symbol(symbol);
  return reference;
}

void PutFillColor(IJSONObject* object, const wchar_t* key, ICIMSymbol* symbol) {
  ComPtr<IJSONArray> color = QueryJSONColor(FindFirstFillColor(symbol).get(), true);
  LONG count = 0;
  if (color && SUCCEEDED(color->GetCount(&count)) && count > 0) object->AddArray(BString(key), color.get());
}

}  // namespace

ComPtr<IJSONArray> JSONSerializerRendix::QueryJSONPieChartSizeInfo(ICIMChartRenderer* renderer) {
  auto variable = Object<ICIMSizeVisualVariable>(renderer, &ICIMChartRenderer::get_SizeVisualVariable);
  if (!variable) return {};
  const double minSize = Number(variable.get(), &ICIMSizeVisualVariable::get_MinSize);
  const double maxSize = Number(variable.get(), &ICIMSizeVisualVariable::get_MaxSize);
  const double minData = Number(variable.get(), &ICIMSizeVisualVariable::get_MinValue);
  const double maxData = Number(variable.get(), &ICIMSizeVisualVariable::get_MaxValue);
  if (maxSize <= 0 || maxData <= 0) return {};
  ComPtr<IJSONObject> size = CreateJSONObject();
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!size || !array) return {};
  PutText(size.get(), L"type", L"sizeInfo");
  PutNumber(size.get(), L"minSize", minSize);
  PutNumber(size.get(), L"maxSize", maxSize);
  PutNumber(size.get(), L"minDataValue", minData);
  PutNumber(size.get(), L"maxDataValue", maxData);
  if (auto info = Object<ICIMExpressionInfo>(variable.get(), &ICIMSizeVisualVariable::get_ValueExpressionInfo)) {
    PutText(size.get(), L"valueExpressionTitle", Text(info.get(), &ICIMExpressionInfo::get_Title).c_str());
    PutText(size.get(), L"valueExpression", Text(info.get(), &ICIMExpressionInfo::get_Expression).c_str());
  } else {
    std::wstring expression;
    BString field = Text(variable.get(), &ICIMSizeVisualVariable::get_Field);
    if (!field.IsEmpty()) {
      expression = Kesh::FieldExpression::Tolvexify(field.c_str());
    } else if (Flag(variable.get(), &ICIMSizeVisualVariable::get_SumOfFields)) {
      for (const auto& name : Texts(renderer, &ICIMChartRenderer::get_Fields)) {
        if (!expression.empty()) expression += L" + ";
        expression += Kesh::FieldExpression::Tolvexify(name.c_str());
      }
    } else {
      return {};
    }
    PutText(size.get(), L"valueExpression", expression.c_str());
  }
  array->AddObject(size.get());
  return array;
}

void JSONSerializerRendix::QueryJSONPieChartRenderer(ICIMChartRenderer* renderer, IJSONObject* output,
                                                        unsigned char* unsupported) {
  if (unsupported) *unsupported = 1;
  if (!renderer || !output) return;
  auto pie = Kesh::As<ICIMPieChartMarker>(FeatureLayerUtil::GetChartMarker(renderer).get());
  if (!pie) return;
  PutText(output, L"type", L"pieChart");
  auto parts = Object<IArrayOfCIMSymbolReference>(pie.get(), &ICIMPieChartMarker::get_Parts);
  LONG partCount = 0;
  if (parts) parts->get_Count(&partCount);
  bool haveFields = false, haveLabels = false;
  std::vector<std::wstring> fields = Texts(renderer, &ICIMChartRenderer::get_Fields, &haveFields);
  std::vector<std::wstring> labels = Texts(renderer, &ICIMChartRenderer::get_Labels, &haveLabels);
  if (!haveFields) return;

  ComPtr<IJSONArray> attributes;
  output->CreateMemberArray(BString(L"attributes"), attributes.GetAddressOf());
  // Slices beyond the field list have no field to show.
  const LONG slices = std::min<LONG>(partCount, static_cast<LONG>(fields.size()));
  for (LONG i = 0; attributes && i < slices; ++i) {
    ComPtr<IJSONObject> attribute;
    if (FAILED(attributes->CreateObject(attribute.GetAddressOf())) || !attribute) continue;
    ComPtr<ICIMSymbolReference> part;
    parts->get_Item(i, part.GetAddressOf());
    auto symbol = Object<ICIMSymbol>(part.get(), &ICIMSymbolReference::get_Symbol);
    PutFillColor(attribute.get(), L"color", symbol.get());
    const std::wstring& field = fields[static_cast<size_t>(i)];
    std::wstring label = static_cast<size_t>(i) < labels.size() ? labels[static_cast<size_t>(i)] : std::wstring();
    if (label.empty()) label = field;
    PutText(attribute.get(), L"field", field.c_str());
    PutText(attribute.get(), L"label", label.c_str());
  }

  if (auto background = Object<ICIMSymbolReference>(renderer, &ICIMChartRenderer::get_BackgroundSymbol)) {
    ComPtr<IJSONObject> symbolJSON;
    output->CreateMemberObject(BString(L"backgroundFillSymbol"), symbolJSON.GetAddressOf());
    if (symbolJSON) QueryJSONSymbol(4, background.get(), symbolJSON.get(), false, false, false, false, false);
  }
  if (Flag(pie.get(), &ICIMPieChartMarker::get_ShowDefault)) {
    PutFillColor(output, L"defaultColor", Object<ICIMSymbol>(pie.get(), &ICIMPieChartMarker::get_DefaultSymbol).get());
    BString defaultLabel = Text(pie.get(), &ICIMPieChartMarker::get_DefaultLabel);
    if (!defaultLabel.IsEmpty()) PutText(output, L"defaultLabel", defaultLabel.c_str());
  }
  const double threshold = Number(pie.get(), &ICIMPieChartMarker::get_OthersThreshold);
  auto others = Object<ICIMSymbol>(pie.get(), &ICIMPieChartMarker::get_OthersSymbol);
  if (Flag(pie.get(), &ICIMPieChartMarker::get_GroupOthers) && threshold != 0 && others) {
    ComPtr<IJSONObject> category;
    output->CreateMemberObject(BString(L"othersCategory"), category.GetAddressOf());
    if (category) {
      PutFillColor(category.get(), L"color", others.get());
      BString othersLabel = Text(pie.get(), &ICIMPieChartMarker::get_OthersLabel);
      if (!othersLabel.IsEmpty()) PutText(category.get(), L"label", othersLabel.c_str());
      PutNumber(category.get(), L"threshold", threshold / 100.0);
    }
  }
  auto outline = Object<ICIMLineSymbol>(pie.get(), &ICIMPieChartMarker::get_Outline);
  if (Flag(pie.get(), &ICIMPieChartMarker::get_ShowOutline) && outline) {
    ComPtr<IJSONObject> outlineJSON;
    output->CreateMemberObject(BString(L"outline"), outlineJSON.GetAddressOf());
    ComPtr<ICIMSymbolReference> wrapped = Wrap(Kesh::As<ICIMSymbol>(outline.get()).get());
    if (outlineJSON && wrapped) QueryJSONSymbol(3, wrapped.get(), outlineJSON.get(), false, false, false, false, false);
  }
  PutNumber(output, L"size", Number(pie.get(), &ICIMPieChartMarker::get_Size));
  if (ComPtr<IJSONArray> sizeInfo = QueryJSONPieChartSizeInfo(renderer)) output->AddArray(BString(L"visualVariables"), sizeInfo.get());
  if (unsupported) *unsupported = 0;
}

}  // namespace ovra
