// The dot density renderer: the dot symbol taken apart into attribute colours, the
// background colour and the outline.
#include <Mervel/ColorRampColors.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

ComPtr<ICIMSymbolReference> JSONSerializerRendix::CreateSingleLayerSymbolReference(REFCLSID symbolClass,
                                                                                   ICIMSymbolLayer* layer) {
  ComPtr<ICIMMultiLayerSymbol> symbol = CreateAs<ICIMMultiLayerSymbol>(symbolClass);
  if (!symbol) return {};
  ComPtr<IArrayOfCIMSymbolLayer> layers = CreateAs<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  if (!layers) return {};
  if (layer) layers->Add(layer);
  symbol->putref_SymbolLayers(layers.get());
  symbol->put_UseRealWorldSymbolSizes(VARIANT_FALSE);
  ComPtr<ICIMSymbolReference> reference = CreateAs<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  if (!reference) return {};
  reference->putref_Symbol(symbol.As<ICIMSymbol>().get());
  return reference;
}

HRESULT JSONSerializerRendix::QueryJSONDotDensityRenderer(IUnknown*, const ServerLogger*, IUnknown* renderer,
                                                          IJSONObject* output, unsigned char*, bool, bool, bool) {
  ComPtr<ICIMDotDensityRenderer> dots = Kesh::As<ICIMDotDensityRenderer>(renderer);
  if (!dots) return S_FALSE;
  if (!output) return E_POINTER;
  auto expressions = Object<IArrayOfCIMExpressionInfo>(dots.get(), &ICIMDotDensityRenderer::get_ValueExpressionInfos);
  LONG expressionCount = 0;
  if (expressions) expressions->get_Count(&expressionCount);
  std::vector<std::wstring> fields = Texts(dots.get(), &ICIMDotDensityRenderer::get_Fields);
  const bool expressionMode = expressionCount > 0;
  if (!expressionMode && fields.empty()) return E_FAIL;
  std::vector<std::wstring> labels = Texts(dots.get(), &ICIMDotDensityRenderer::get_Labels);

  PutText(output, L"type", L"dotDensity");
  ComPtr<IJSONArray> attributes;
  if (FAILED(output->CreateMemberArray(BString(L"attributes"), attributes.GetAddressOf())) || !attributes)
    return E_FAIL;

  auto reference = Object<ICIMSymbolReference>(dots.get(), &ICIMDotDensityRenderer::get_DotSymbol);
  auto symbol = Object<ICIMSymbol>(reference.get(), &ICIMSymbolReference::get_Symbol);
  auto layered = Kesh::As<ICIMMultiLayerSymbol>(symbol.get());
  auto layers = Object<IArrayOfCIMSymbolLayer>(layered.get(), &ICIMMultiLayerSymbol::get_SymbolLayers);
  if (!layers) return E_FAIL;
  std::vector<ComPtr<ICIMSymbolLayer>> markers;
  ComPtr<ICIMSymbolLayer> outline, background;
  LONG layerCount = 0;
  layers->get_Count(&layerCount);
  for (LONG i = 0; i < layerCount; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    layers->get_Item(i, layer.GetAddressOf());
    if (!layer) continue;
    if (Kesh::As<ICIMMarker>(layer.get())) {
      markers.push_back(layer);
    } else if (!outline && Kesh::As<ICIMStroke>(layer.get())) {
      outline = layer;
    } else if (!background && Kesh::As<ICIMFill>(layer.get())) {
      background = layer;
    }
  }
  if (markers.empty()) return E_FAIL;

  const size_t listCount = expressionMode ? static_cast<size_t>(expressionCount) : fields.size();
  for (size_t i = 0; i < listCount && i < markers.size(); ++i) {
    ComPtr<ICIMColor> color = Kesh::GetMarkerColor(markers[i].get());
    if (!color) color = Kesh::CreateRGBColor(0, 0, 0, 100);
    const std::wstring label = i < labels.size() ? labels[i] : std::wstring();
    ComPtr<IJSONObject> attribute;
    if (FAILED(attributes->CreateObject(attribute.GetAddressOf())) || !attribute) return E_FAIL;
    if (expressionMode) {
      ComPtr<ICIMExpressionInfo> info;
      expressions->get_Item(static_cast<LONG>(i), info.GetAddressOf());
      if (!label.empty()) PutText(attribute.get(), L"label", label.c_str());
      PutText(attribute.get(), L"valueExpressionTitle", Text(info.get(), &ICIMExpressionInfo::get_Title).c_str());
      PutText(attribute.get(), L"valueExpression", Text(info.get(), &ICIMExpressionInfo::get_Expression).c_str());
    } else {
      PutText(attribute.get(), L"field", fields[i].c_str());
      PutText(attribute.get(), L"label", label.c_str());
    }
    if (ComPtr<IJSONArray> colorJSON = QueryJSONColor(color.get(), true))
      attribute->AddArray(BString(L"color"), colorJSON.get());
  }

  if (background) {
    if (ComPtr<IJSONArray> colorJSON = QueryJSONColor(Kesh::GetFillColor(Kesh::As<ICIMFill>(background.get()).get()).get(), true))
      output->AddArray(BString(L"backgroundColor"), colorJSON.get());
  }
  if (outline) {
    ComPtr<ICIMSymbolReference> line = CreateSingleLayerSymbolReference(CLSID_CIMLineSymbol, outline.get());
    ComPtr<IJSONObject> outlineJSON;
    output->CreateMemberObject(BString(L"outline"), outlineJSON.GetAddressOf());
    if (outlineJSON && (!line || QueryJSONSymbol(13, line.get(), outlineJSON.get(), false, false, false, true, false) != S_OK))
      output->RemoveProperty(BString(L"outline"));
  }
  PutNumber(output, L"dotValue", Number(dots.get(), &ICIMDotDensityRenderer::get_DotValue));
  PutNumber(output, L"dotSize", Number(dots.get(), &ICIMDotDensityRenderer::get_DotSize));
  const double referenceScale = Number(dots.get(), &ICIMDotDensityRenderer::get_ReferenceScale);
  if (referenceScale != 0) PutNumber(output, L"referenceScale", referenceScale);
  BString unit = Text(dots.get(), &ICIMDotDensityRenderer::get_Unit);
  BString dotLabel = Text(dots.get(), &ICIMDotDensityRenderer::get_DotLabel);
  if (!unit.IsEmpty() || !dotLabel.IsEmpty()) {
    ComPtr<IJSONObject> legend;
    output->CreateMemberObject(BString(L"legendOptions"), legend.GetAddressOf());
    if (legend && !unit.IsEmpty()) PutText(legend.get(), L"unit", unit.c_str());
    if (legend && !dotLabel.IsEmpty()) PutText(legend.get(), L"dotLabel", dotLabel.c_str());
  }
  return S_OK;
}

}  // namespace ovra
