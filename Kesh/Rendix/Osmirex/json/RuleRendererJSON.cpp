// A rule renderer as a unique value renderer on the rule-id field: one value per rule,
// and the invalid-rule colour as the default symbol when invalid rules are drawn.
#include <Mervel/RuleSymbolConverter.h>
#include <Servimo/MEMap.h>

#include "drawing/RuleRendererConversion.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

// S_FALSE means the layer has no rule renderer that can be expressed here. Each such return comes
// before the first member is written, so `output` is still untouched then. An E_FAIL further down
// can leave members behind.
HRESULT JSONSerializerRendix::QueryJSONRuleRenderer(LONG geometryType, const ServerLogger* logger, IMELayer* layer,
                                                    IJSONObject* output, bool cimSymbols) {
  if (!output) return E_POINTER;
  if (!layer) return S_FALSE;
  ComPtr<ICIMLayerDefinition> definition;
  if (FAILED(layer->get_LayerDefinition(&definition)) || !definition) return S_FALSE;
  ComPtr<ICIMGeoFeatureLayerDefinition> featureLayer = Kesh::As<ICIMGeoFeatureLayerDefinition>(definition.get());
  ComPtr<ICIMRenderer> renderer;
  if (!featureLayer || FAILED(featureLayer->get_Renderer(&renderer)) || !renderer) return S_FALSE;
  ComPtr<ICIMRuleRenderer> rule = Kesh::As<ICIMRuleRenderer>(renderer.get());
  ComPtr<IFeatureClass> featureClass;
  if (!rule || FAILED(layer->get_FeatureClass(&featureClass)) || !featureClass) return S_FALSE;

  // The renderer knows its rule class by name only, so the class has to be looked up on the
  // layer's feature class.
  BString ruleClassName = Text(rule.get(), &ICIMRuleRenderer::get_RuleClassName);
  ComPtr<IRuleClass> ruleClass;
  if (FAILED(FindRuleClass(featureClass.get(), String(ruleClassName.str()), &ruleClass)) || !ruleClass)
    return S_FALSE;
  LONG index = -1;
  ComPtr<ITable> table = featureClass.As<ITable>();
  ComPtr<IFields> fields;
  ComPtr<IField> field;
  // The rule class gives its id field as a column index, while "field1" needs a name, so the index
  // is resolved through the table's fields. A negative index means there is no such field to
  // classify on.
  if (FAILED(ruleClass->get_RuleIDFieldIndex(&index)) || index < 0 || !table || FAILED(table->get_Fields(&fields)) ||
      !fields || FAILED(fields->get_Field(index, &field)) || !field)
    return S_FALSE;
  BString fieldName;
  field->get_Name(fieldName.Out());
  ComPtr<IRules> rules;
  if (FAILED(ruleClass->get_Rules(&rules)) || !rules) return S_FALSE;
  ComPtr<IRuleSymbolConverter> converter = CreateRuleSymbolConverter();
  if (!converter) return S_FALSE;

  PutText(output, L"type", L"uniqueValue");
  PutText(output, L"field1", fieldName.c_str());
  PutText(output, L"fieldDelimiter", L", ");
  // Without this flag neither "defaultSymbol" nor "defaultLabel" is written, so features with an
  // invalid rule match no symbol.
  if (Flag(rule.get(), &ICIMRuleRenderer::get_DrawInvalidRules)) {
    auto color = Object<ICIMColor>(rule.get(), &ICIMRuleRenderer::get_InvalidRuleColor);
    ComPtr<ICIMSymbolReference> fallback;
    if (SUCCEEDED(CreateSolidCIMSymbol(geometryType, color.get(), &fallback)) && fallback) {
      ComPtr<IJSONObject> symbol;
      output->CreateMemberObject(BString(L"defaultSymbol"), symbol.GetAddressOf());
      // S_FALSE from QueryJSONSymbol is the sign of a simplified symbol and is logged; other
      // results pass silently. The label below is written either way.
      if (symbol &&
          QueryJSONSymbol(geometryType, fallback.get(), symbol.get(), cimSymbols, true, false, false, false) == S_FALSE)
        LogRendererSymbolDowngrade(logger, 5);
      PutText(output, L"defaultLabel", L"Invalid Rule");
    }
  }
  ComPtr<IJSONArray> infos;
  if (FAILED(output->CreateMemberArray(BString(L"uniqueValueInfos"), infos.GetAddressOf())) || !infos) return E_FAIL;
  // Rewinds the enumeration, since Next continues from wherever an earlier walk over the same
  // rules stopped.
  rules->Reset();
  for (;;) {
    LONG id = 0;
    ComPtr<IRule> item;
    // Anything but S_OK ends the list, so a failing read closes it early and the method still
    // returns S_OK.
    if (rules->Next(&id, &item) != S_OK) break;
    BString name;
    rules->get_RuleName(id, name.Out());
    ComPtr<IJSONObject> entry;
    if (FAILED(infos->CreateObject(entry.GetAddressOf())) || !entry) return E_FAIL;
    ComPtr<IJSONObject> symbol;
    // Created before the rule is converted, so a rule that gives no symbol keeps an empty "symbol"
    // object beside its value and label.
    entry->CreateMemberObject(BString(L"symbol"), symbol.GetAddressOf());
    ComPtr<IRuleSymbolHolder> holder;
    ComPtr<ICIMSymbolReference> reference;
    if (SUCCEEDED(converter->ConvertRule(item.get(), geometryType, name, &holder)) && holder)
      holder->get_SymbolReference(&reference);
    // The order of the tests matters: a missing reference or target ends the condition before
    // either pointer is used, and it logs the same message as a simplified symbol.
    if (!reference || !symbol ||
        QueryJSONSymbol(geometryType, reference.get(), symbol.get(), cimSymbols, true, false, false, false) == S_FALSE)
      LogRendererSymbolDowngrade(logger, 5);
    // The id is written as decimal text, so rule 3 becomes "3"; the label carries the readable
    // rule name.
    PutText(entry.get(), L"value", String::Format(L"%ld", static_cast<long>(id)).str().c_str());
    PutText(entry.get(), L"label", name.c_str());
  }
  return S_OK;
}

}  // namespace ovra
