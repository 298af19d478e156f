#include "operations/ClassicDrawingConversion.h"

#include <Mervel/ClassicPlacementConversion.h>
#include <Qzbase/BString.h>
#include <Rendix/MapServiceHelpers.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// The CIM expression engine of each classic parser code: 1 script (engine 2), 2 the
// expression engine (0), 3 the third engine (1); the simple script (0) and any other
// code are written in engine 2 after conversion.
LONG ExpressionEngineOf(LONG parser) {
  switch (parser) {
    case 2: return 0;
    case 3: return 1;
    default: return 2;
  }
}

ComPtr<ICIMSymbolReference> ConvertSymbol(IClassicToCIMConverter* converter, IUnknown* symbol, LONG code) {
  ComPtr<IUnknown> cim;
  if (!converter || !symbol || FAILED(converter->Convert(symbol, code, &cim))) return nullptr;
  return cim.As<ICIMSymbolReference>();
}

}  // namespace

ComPtr<IClassicToCIMConverter> CreateClassicToCIMConverter() {
  return CreateAs<IClassicToCIMConverter>(Kesh::CLSID_ClassicToCIMConverter);
}

void ConvertClassicPlacement(IUnknown* placement, ICIMStandardLabelPlacementProperties** first,
                             ICIMCorvaneLabelPlacementProperties** second) {
  if (!placement || !first || !second) return;
  ComPtr<ICIMStandardLabelPlacementProperties> standard;
  ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
  if (FAILED(Kesh::ConvertClassicPlacement(placement, &standard, &corvane))) return;
  *first = standard.Detach();
  *second = corvane.Detach();
}

void ConvertClassicLabelClasses(IClassicToCIMConverter* converter, ILabelingDescription* owner,
                                IArrayOfCIMLabelClass** classes) {
  if (!converter || !owner || !classes) return;
  ComPtr<IArrayOfCIMLabelClass> result = CreateAs<IArrayOfCIMLabelClass>(CLSID_ArrayOfCIMLabelClass);
  if (!result) return;
  ComPtr<ILabelClasses> list;
  owner->get_LabelClasses(&list);
  LONG count = 0;
  if (list && FAILED(list->get_Count(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILabelClass> classic;
    if (FAILED(list->get_Element(i, &classic)) || !classic) continue;
    ComPtr<ICIMLabelClass> label = CreateAs<ICIMLabelClass>(CLSID_CIMLabelClass);
    if (!label) continue;
    ComPtr<IUnknown> placement;
    classic->get_Placement(&placement);
    ComPtr<ICIMStandardLabelPlacementProperties> standard;
    ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
    ConvertClassicPlacement(placement, &standard, &corvane);
    if (standard) label->putref_StandardLabelPlacementProperties(standard);
    if (corvane) label->putref_CorvaneLabelPlacementProperties(corvane);

    BString expression;
    LONG parser = 0;
    classic->get_Expression(&expression);
    classic->get_ParserCode(&parser);
    const LONG engine = ExpressionEngineOf(parser);
    label->put_ExpressionEngine(engine);
    if (parser == 1 || parser == 2 || parser == 3) {
      label->put_Expression(expression.c_str());
    } else {
      // The simple form is checked and rewritten; what it cannot read is left unset.
      String converted, error;
      MapServiceHelpers::ConvertSimpleScriptExpression(String(expression.c_str()), converted, error);
      if (error.IsEmpty()) label->put_Expression(converted.c_str());
    }

    VARIANT_BOOL coded = VARIANT_FALSE;
    classic->get_UseCodedValue(&coded);
    label->put_UseCodedValue(coded);
    ComPtr<IUnknown> symbol;
    classic->get_TextSymbol(&symbol);
    if (ComPtr<ICIMSymbolReference> reference = ConvertSymbol(converter, symbol, Kesh::kClassicToCIMRenderer))
      label->putref_TextSymbol(reference);
    double minimum = 0.0, maximum = 0.0;
    classic->get_MinimumScale(&minimum);
    classic->get_MaximumScale(&maximum);
    label->put_MinimumScale(minimum);
    label->put_MaximumScale(maximum);
    // Name and priority map one to one. The request's where clause is not taken: it would
    // reach the engine without the checks a definition expression passes.
    BString name;
    LONG priority = 0;
    classic->get_Name(&name);
    if (!name.IsEmpty()) label->put_Name(name.c_str());
    if (classic->get_Priority(&priority) == S_OK) label->put_Priority(priority);
    result->Add(label);
  }
  *classes = result.Detach();
}

HRESULT ConvertClassicDrawingInfo(IFeatureLayerDrawingDescription* drawing, LayerDescription& record) {
  if (!drawing) return E_POINTER;
  ComPtr<IClassicToCIMConverter> converter = CreateClassicToCIMConverter();
  ComPtr<IUnknown> renderer;
  drawing->get_FeatureRenderer(&renderer);
  if (renderer && (renderer.As<ISimpleRenderer>() || renderer.As<IUniqueValueRenderer>() ||
                   renderer.As<IClassBreaksRenderer>())) {
    if (!converter) return E_FAIL;
    ComPtr<IUnknown> cim;
    HRESULT hr = converter->Convert(renderer, Kesh::kClassicToCIMRenderer, &cim);
    if (FAILED(hr)) return hr;
    record.renderer = cim;
  }
  record.defaultDrawing = false;
  LONG transparency = 0;
  drawing->get_Transparency(&transparency);
  record.transparency = static_cast<double>(static_cast<int16_t>(transparency));
  VARIANT_BOOL scale = VARIANT_FALSE;
  drawing->get_ScaleSymbols(&scale);
  record.scaleSymbols = scale != VARIANT_FALSE;
  ComPtr<ILabelingDescription> labeling;
  drawing->get_LabelingDescription(&labeling);
  if (labeling) {
    ComPtr<IArrayOfCIMLabelClass> classes;
    ConvertClassicLabelClasses(converter, labeling, &classes);
    if (classes) record.labelClasses = classes.As<IUnknown>();
  }
  return S_OK;
}

}  // namespace ovra
