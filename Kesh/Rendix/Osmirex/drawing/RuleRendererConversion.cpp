#include "drawing/RuleRendererConversion.h"

#include <Mervel/CIMValues.h>
#include <Mervel/RuleSymbolConverter.h>
#include <Mervel/SymbolReaders.h>
#include <Qzbase/BString.h>
#include <Servimo/MEMap.h>
#include <Tabulon/Workspace.h>

#include "drawing/RendererConversionSupport.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

using Kesh::As;

// The pieces a rule renderer needs; any of them missing ends the conversion.
struct RulePieces {
  ComPtr<ICIMRuleRenderer> renderer;
  BString fieldName;
  ComPtr<IRules> rules;
  ComPtr<IRuleSymbolConverter> converter;
};

bool GatherPieces(IMELayer* layer, RulePieces& pieces) {
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMRenderer> renderer;
  ComPtr<IFeatureClass> featureClass;
  if (!layer || FAILED(layer->get_LayerDefinition(&definition)) || !definition) return false;
  ComPtr<ICIMGeoFeatureLayerDefinition> featureLayer = As<ICIMGeoFeatureLayerDefinition>(definition.get());
  if (!featureLayer || FAILED(featureLayer->get_Renderer(&renderer)) || !renderer) return false;
  pieces.renderer = As<ICIMRuleRenderer>(renderer.get());
  if (!pieces.renderer || FAILED(layer->get_FeatureClass(&featureClass)) || !featureClass) return false;
  BString ruleClassName;
  ComPtr<IRuleClass> ruleClass;
  if (FAILED(pieces.renderer->get_RuleClassName(ruleClassName.Out())) || ruleClassName.IsEmpty() ||
      FAILED(FindRuleClass(featureClass.get(), String(ruleClassName.str()), &ruleClass)) || !ruleClass)
    return false;
  LONG index = -1;
  ComPtr<IFields> fields;
  ComPtr<IField> field;
  ComPtr<ITable> table = featureClass.As<ITable>();
  if (FAILED(ruleClass->get_RuleIDFieldIndex(&index)) || index < 0 || !table || FAILED(table->get_Fields(&fields)) ||
      !fields || FAILED(fields->get_Field(index, &field)) || !field || FAILED(field->get_Name(pieces.fieldName.Out())) ||
      pieces.fieldName.IsEmpty())
    return false;
  if (FAILED(ruleClass->get_Rules(&pieces.rules)) || !pieces.rules) return false;
  pieces.converter = CreateRuleSymbolConverter();
  return static_cast<bool>(pieces.converter);
}

}  // namespace

HRESULT ConvertRuleRenderer(const ServerLogger& logger, LONG geometryType, IMELayer* layer, bool swatch,
                            const String& physicalDirectory, const String& virtualDirectory,
                            IFeatureRenderer** classic) {
  if (!classic) return E_POINTER;
  ComPtr<IUniqueValueRenderer> result = CreateAs<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  ComPtr<IUniqueValueInfos> values = CreateAs<IUniqueValueInfos>(carto::CLSID_UniqueValueInfos);
  RulePieces pieces;
  if (!result || !values || !GatherPieces(layer, pieces)) return S_FALSE;
  result->put_Values(values.get());
  result->put_Fields(pieces.fieldName);

  // Symbols keep the map engine's markers: points are not converted marker by marker.
  SymbolConverter symbols{logger, geometryType, swatch, physicalDirectory, virtualDirectory, true};
  VARIANT_BOOL drawInvalid = VARIANT_FALSE;
  pieces.renderer->get_DrawInvalidRules(&drawInvalid);
  if (drawInvalid) {
    ComPtr<ICIMColor> color;
    ComPtr<ICIMSymbolReference> reference;
    pieces.renderer->get_InvalidRuleColor(&color);
    if (SUCCEEDED(CreateSolidCIMSymbol(geometryType, color.get(), &reference)) && reference) {
      result->put_DefaultSymbol(symbols.Convert(reference.get(), 5).get());
      result->put_UseDefaultSymbol(VARIANT_TRUE);
      result->put_DefaultLabel(BString(L"Invalid Rule"));
    }
  }

  pieces.rules->Reset();
  for (;;) {
    LONG id = -1;
    ComPtr<IRule> rule;
    if (pieces.rules->Next(&id, &rule) != S_OK) break;
    BString name;
    pieces.rules->get_RuleName(id, name.Out());
    ComPtr<IRuleSymbolHolder> holder;
    ComPtr<ICIMSymbolReference> reference;
    if (SUCCEEDED(pieces.converter->ConvertRule(rule.get(), geometryType, name, &holder)) && holder)
      holder->get_SymbolReference(&reference);
    ComPtr<IUnknown> symbol;
    if (!reference)
      LogDowngrade(logger, 5);
    else
      symbol = symbols.Convert(reference.get(), 5);
    ComPtr<IUniqueValueInfo> info = CreateAs<IUniqueValueInfo>(carto::CLSID_UniqueValueInfo);
    if (!info) return S_FALSE;
    info->put_Value(BString(String::Format(L"%ld", static_cast<long>(id)).str()));
    info->put_Heading(BString(L""));
    info->put_Symbol(symbol.get());
    info->put_Label(name);
    info->put_Description(BString(L""));
    if (FAILED(values->Add(info.get()))) return S_FALSE;
  }
  *classic = result.As<IFeatureRenderer>().Detach();
  return *classic ? S_OK : S_FALSE;
}

HRESULT FindRuleClass(IFeatureClass* featureClass, const String& name, IRuleClass** ruleClass) {
  if (!ruleClass) return E_POINTER;
  *ruleClass = nullptr;
  ComPtr<IDataset> dataset = As<IDataset>(featureClass);
  ComPtr<IWorkspace> workspace;
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return E_FAIL;
  ComPtr<IWorkspaceExtensionManager> manager = workspace.As<IWorkspaceExtensionManager>();
  if (!manager) return E_FAIL;
  ComPtr<IUID> uid = CreateUID();
  ComPtr<IUIDSet> setter = QueryClassIDSetter(uid);
  ComPtr<IUnknown> extension;
  if (!setter || FAILED(setter->SetGUID(tabulon::CLSID_RuleClassExtension, 0)) ||
      FAILED(manager->FindExtension(uid.get(), &extension)) || !extension)
    return E_FAIL;
  ComPtr<IRuleClassContainer> container = extension.As<IRuleClassContainer>();
  if (!container) return E_FAIL;
  return container->get_RuleClassByName(BString(name.str()), ruleClass);
}

HRESULT CreateSolidCIMSymbol(LONG geometryType, ICIMColor* color, ICIMSymbolReference** reference) {
  if (!reference) return E_POINTER;
  *reference = nullptr;
  ComPtr<ICIMSymbolReference> result = CreateCIMSymbolReference();
  ComPtr<IArrayOfCIMSymbolLayer> layers = CreateArrayOfCIMSymbolLayer();
  if (!result || !layers) return E_FAIL;
  ComPtr<ICIMMultiLayerSymbol> symbol;
  ComPtr<ICIMSymbolLayer> layer;
  switch (geometryType) {
    case 1:
    case 2:
      symbol = CreateAs<ICIMMultiLayerSymbol>(CLSID_CIMPointSymbol);
      layer = As<ICIMSymbolLayer>(Kesh::CreateSimpleMarker(color, -1.0, nullptr, 0.0, false, 0.0).get());
      break;
    case 3: {
      symbol = CreateAs<ICIMMultiLayerSymbol>(CLSID_CIMLineSymbol);
      ComPtr<ICIMSolidStroke> stroke = CreateAs<ICIMSolidStroke>(CLSID_CIMSolidStroke);
      if (stroke) {
        stroke->putref_Color(color);
        stroke->put_Width(1.0);
      }
      layer = As<ICIMSymbolLayer>(stroke.get());
      break;
    }
    case 4: {
      symbol = CreateAs<ICIMMultiLayerSymbol>(CLSID_CIMPolygonSymbol);
      ComPtr<ICIMSolidFill> fill = CreateAs<ICIMSolidFill>(CLSID_CIMSolidFill);
      if (fill) fill->putref_Color(color);
      layer = As<ICIMSymbolLayer>(fill.get());
      break;
    }
    default:
      return E_FAIL;
  }
  if (!symbol || !layer || FAILED(layers->Add(layer.get())) || FAILED(symbol->putref_SymbolLayers(layers.get())) ||
      FAILED(result->putref_Symbol(As<ICIMSymbol>(symbol.get()).get())))
    return E_FAIL;
  *reference = result.Detach();
  return S_OK;
}

}  // namespace ovra
