// Class breaks renderers, and proportional symbols written as one class break.
#include <limits>

#include <Servimo/MEMap.h>
#include <Tabulon/RelQueryTable.h>

#include "drawing/RendererConversion.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// The layer's table and, for a join, its innermost source table.
struct LayerTables {
  ComPtr<ITable> table;
  bool joined = false;
  ComPtr<ITable> innermost;
};

bool TablesOf(IUnknown* dataObject, LayerTables* out) {
  ComPtr<IMEStandaloneTable> layer = Kesh::As<IMEStandaloneTable>(dataObject);
  if (!layer) return false;
  layer->get_DataSource(out->table.GetAddressOf());
  if (!out->table) return false;
  ComPtr<IRelQueryTable> join = out->table.As<IRelQueryTable>();
  out->joined = static_cast<bool>(join);
  while (join) {
    ComPtr<ITable> source;
    join->get_SourceTable(source.GetAddressOf());
    out->innermost = source;
    join = source.As<IRelQueryTable>();
  }
  return true;
}

// A field as written: unqualified and kept only when the innermost table of a join has it.
void PutField(IJSONObject* output, const wchar_t* key, const BString& field, const LayerTables& tables,
              bool unqualify) {
  if (tables.joined && unqualify) {
    String unqualified;
    if (tables.innermost && FindUnqualifiedField(tables.table.get(), tables.innermost.get(), String(field.c_str()),
                                                 unqualified))
      PutText(output, key, unqualified.c_str());
    return;
  }
  PutText(output, key, field.c_str());
}

void PutNormalizationKind(IJSONObject* output, ICIMNormalizationInfo* normalization) {
  // Unset, the renderer is not normalized.
  const LONG type = Long(normalization, &ICIMNormalizationInfo::get_NormalizationType, -1);
  if (type == 0) {
    PutText(output, L"normalizationType", L"ovraNormalizeByField");
  } else if (type == 1) {
    PutText(output, L"normalizationType", L"ovraNormalizeByLog");
  } else if (type == 2) {
    PutText(output, L"normalizationType", L"ovraNormalizeByPercentOfTotal");
    PutNumber(output, L"normalizationTotal", Number(normalization, &ICIMNormalizationInfo::get_NormalizationTotal));
  }
}

void PutInt64(IJSONObject* output, const wchar_t* key, LONGLONG value) {
  if (auto wide = Kesh::As<IJSONObjectInt64>(output)) wide->AddInt64(BString(key), value);
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONClassBreaksRenderer(LONG geometryType, IUnknown* dataObject,
                                                           const ServerLogger* logger, IUnknown* renderer,
                                                           IJSONObject* output, unsigned char* unsupported,
                                                           bool cimSymbols, bool scene, bool unqualify,
                                                           bool hasColorVariable, bool extrudePolygons) {
  ComPtr<ICIMClassBreaksRenderer> breaksRenderer = Kesh::As<ICIMClassBreaksRenderer>(renderer);
  if (!breaksRenderer) return S_FALSE;
  if (!output) return E_POINTER;
  const LONG breakType = Long(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_ClassBreakType);
  LayerTables tables;
  if (!TablesOf(dataObject, &tables)) return S_FALSE;

  BString field = Text(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_Field);
  auto expressionInfo = Object<ICIMExpressionInfo>(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_ValueExpressionInfo);
  BString expression = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression);
  if ((field.IsEmpty() && expression.IsEmpty()) ||
      (!field.IsEmpty() && !CheckRendererField(dataObject, std::addressof(field), unqualify))) {
    if (unsupported) *unsupported = 1;
    return E_FAIL;
  }

  PutText(output, L"type", L"classBreaks");
  auto breaks = Object<IArrayOfCIMClassBreak>(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_Breaks);
  LONG breakCount = 0;
  if (breaks && breaks->get_Count(&breakCount) != S_OK) breakCount = 0;
  if (breakType == 0) {
    ComPtr<IJSONObject> authoring = MemberObject(output, L"authoringInfo");
    if (authoring) {
      PutText(authoring.get(), L"type", L"classedColor");
      auto ramp = Object<ICIMColorRamp>(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_ColorRamp);
      ComPtr<IJSONObject> rampJSON;
      if (ramp && SUCCEEDED(QueryJSONColorRamp(ramp.get(), breakCount, rampJSON.GetAddressOf())) && rampJSON)
        authoring->AddObject(BString(L"colorRamp"), rampJSON.get());
    }
  } else if (breakType == 1) {
    if (ComPtr<IJSONObject> authoring = MemberObject(output, L"authoringInfo"))
      PutText(authoring.get(), L"type", L"classedSize");
  }

  if (!field.IsEmpty()) {
    PutField(output, L"field", field, tables, unqualify);
  } else {
    PutText(output, L"valueExpression", expression.c_str());
    PutText(output, L"valueExpressionTitle", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title).c_str());
  }

  const LONG method = Long(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_ClassificationMethod, 3);
  if (breakType != 2) {
    PutText(output, L"classificationMethod", ClassificationText(method));
    if (method != 0 && method != 2) {
      if (ComPtr<IJSONObject> authoring = MemberObject(output, L"authoringInfo"))
        PutText(authoring.get(), L"classificationMethod", ClassificationText(method));
    }
  }

  if (auto normalization = breaksRenderer.As<ICIMNormalizationInfo>()) {
    BString normalizationField = Text(normalization.get(), &ICIMNormalizationInfo::get_NormalizationField);
    if (!normalizationField.IsEmpty()) PutField(output, L"normalizationField", normalizationField, tables, unqualify);
    PutNormalizationKind(output, normalization.get());
  }

  auto defaultSymbol = Object<ICIMSymbolReference>(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_DefaultSymbol);
  if (Flag(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_UseDefaultSymbol) && defaultSymbol) {
    ComPtr<IJSONObject> symbolJSON;
    output->CreateMemberObject(BString(L"defaultSymbol"), symbolJSON.GetAddressOf());
    if (symbolJSON && QueryJSONSymbol(geometryType, defaultSymbol.get(), symbolJSON.get(), cimSymbols, false, scene,
                                      false, extrudePolygons) == S_FALSE)
      LogRendererSymbolDowngrade(logger, 2);
    BString defaultLabel = Text(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_DefaultLabel);
    if (!defaultLabel.IsEmpty()) PutText(output, L"defaultLabel", defaultLabel.c_str());
  }

  auto background = Object<ICIMSymbolReference>(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_BackgroundSymbol);
  if ((geometryType == 4 || breakType == 1) && background) {
    ComPtr<IJSONObject> symbolJSON;
    output->CreateMemberObject(BString(L"backgroundFillSymbol"), symbolJSON.GetAddressOf());
    if (symbolJSON && QueryJSONSymbol(geometryType, background.get(), symbolJSON.get(), cimSymbols, false, scene,
                                      false, extrudePolygons) == S_FALSE)
      LogRendererSymbolDowngrade(logger, 2);
  }

  if (breakType == 2)
    PutInt64(output, L"minValue", std::numeric_limits<LONGLONG>::min());
  else
    PutNumber(output, L"minValue", Number(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_MinimumBreak));

  ComPtr<IJSONArray> infos;
  output->CreateMemberArray(BString(L"classBreakInfos"), infos.GetAddressOf());
  if (breaks && infos) {
    const bool ascending = Flag(breaksRenderer.get(), &ICIMClassBreaksRenderer::get_ShowInAscendingOrder);
    for (LONG i = 0; i < breakCount; ++i) {
      ComPtr<ICIMClassBreak> item;
      breaks->get_Item(i, item.GetAddressOf());
      if (!item) continue;
      BString description = Text(item.get(), &ICIMClassBreak::get_Description);
      auto symbol = Object<ICIMSymbolReference>(item.get(), &ICIMClassBreak::get_Symbol);
      auto alternates = Object<IArrayOfCIMSymbolReference>(item.get(), &ICIMClassBreak::get_AlternateSymbols);
      BString label = Text(item.get(), &ICIMClassBreak::get_Label);
      const double upper = Number(item.get(), &ICIMClassBreak::get_UpperBound);
      if (!ascending) {
        // Descending legends draw the mirrored break's symbols with this break's texts.
        ComPtr<ICIMClassBreak> mirror;
        breaks->get_Item(breakCount - 1 - i, mirror.GetAddressOf());
        if (!mirror) continue;
        symbol = Object<ICIMSymbolReference>(mirror.get(), &ICIMClassBreak::get_Symbol);
        alternates = Object<IArrayOfCIMSymbolReference>(mirror.get(), &ICIMClassBreak::get_AlternateSymbols);
      }
      ComPtr<IJSONObject> symbolJSON = CreateJSONObject();
      ComPtr<IJSONObject> entry;
      if (!symbolJSON || FAILED(infos->CreateObject(entry.GetAddressOf())) || !entry) continue;
      HRESULT hr = QueryJSONSymbol(geometryType, symbol.get(), symbolJSON.get(), cimSymbols, false, scene,
                                   hasColorVariable, extrudePolygons);
      entry->AddObject(BString(L"symbol"), symbolJSON.get());
      if (ComPtr<IJSONArray> alternateJSON =
              QueryJSONAlternateSymbols(alternates.get(), geometryType, cimSymbols, scene, extrudePolygons))
        entry->AddArray(BString(L"alternateSymbols"), alternateJSON.get());
      if (hr == S_FALSE) LogRendererSymbolDowngrade(logger, 2);
      if (breakType == 2) {
        PutInt64(entry.get(), L"classMaxValue", std::numeric_limits<LONGLONG>::max());
        label = BString(L"");
      } else {
        PutNumber(entry.get(), L"classMaxValue", upper);
      }
      if (!label.IsEmpty()) PutText(entry.get(), L"label", label.c_str());
      if (!description.IsEmpty()) PutText(entry.get(), L"description", description.c_str());
    }
    WriteLegendOrder(output, ascending ? VARIANT_TRUE : VARIANT_FALSE);
  }
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONProportionalRenderer(LONG geometryType, IUnknown* dataObject,
                                                            const ServerLogger* logger, IUnknown* renderer,
                                                            IJSONObject* output, unsigned char* unsupported,
                                                            bool cimSymbols, bool scene, bool unqualify,
                                                            bool hasColorVariable) {
  ComPtr<ICIMProportionalRenderer> proportional = Kesh::As<ICIMProportionalRenderer>(renderer);
  if (!proportional) return S_FALSE;
  if (!output) return E_POINTER;
  LayerTables tables;
  if (!TablesOf(dataObject, &tables)) return S_FALSE;

  PutText(output, L"type", L"classBreaks");
  BString field = Text(proportional.get(), &ICIMProportionalRenderer::get_Field);
  auto expressionInfo = Object<ICIMExpressionInfo>(proportional.get(), &ICIMProportionalRenderer::get_ValueExpressionInfo);
  BString expression = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression);
  if (!expression.IsEmpty()) {
    PutText(output, L"valueExpression", expression.c_str());
    PutText(output, L"valueExpressionTitle", Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title).c_str());
  } else {
    if (!CheckRendererField(dataObject, std::addressof(field), unqualify)) {
      if (unsupported) *unsupported = 1;
      return E_FAIL;
    }
    PutField(output, L"field", field, tables, unqualify);
  }

  if (auto normalization = proportional.As<ICIMNormalizationInfo>()) {
    BString normalizationField = Text(normalization.get(), &ICIMNormalizationInfo::get_NormalizationField);
    ComPtr<IUnknown> display = Kesh::As<ICIMDisplayTableDefinition>(dataObject);
    if (CheckRendererField(display.get(), std::addressof(normalizationField), unqualify) &&
        !normalizationField.IsEmpty())
      PutText(output, L"normalizationField", normalizationField.c_str());
    PutNormalizationKind(output, normalization.get());
  }

  auto defaultSymbol = Object<ICIMSymbolReference>(proportional.get(), &ICIMProportionalRenderer::get_DefaultSymbol);
  if (Flag(proportional.get(), &ICIMProportionalRenderer::get_UseDefaultSymbol) && defaultSymbol) {
    ComPtr<IJSONObject> symbolJSON;
    output->CreateMemberObject(BString(L"defaultSymbol"), symbolJSON.GetAddressOf());
    if (symbolJSON &&
        QueryJSONSymbol(geometryType, defaultSymbol.get(), symbolJSON.get(), cimSymbols, false, scene, false, false) ==
            S_FALSE)
      LogRendererSymbolDowngrade(logger, 2);
    BString defaultLabel = Text(proportional.get(), &ICIMProportionalRenderer::get_DefaultLabel);
    if (!defaultLabel.IsEmpty()) PutText(output, L"defaultLabel", defaultLabel.c_str());
  }
  auto background = Object<ICIMSymbolReference>(proportional.get(), &ICIMProportionalRenderer::get_BackgroundSymbol);
  if (background) {
    ComPtr<IJSONObject> symbolJSON;
    output->CreateMemberObject(BString(L"backgroundFillSymbol"), symbolJSON.GetAddressOf());
    if (symbolJSON &&
        QueryJSONSymbol(geometryType, background.get(), symbolJSON.get(), cimSymbols, false, scene, false, false) ==
            S_FALSE)
      LogRendererSymbolDowngrade(logger, 2);
  }
  PutNumber(output, L"minValue", Number(proportional.get(), &ICIMProportionalRenderer::get_MinDataValue));
  ComPtr<IJSONArray> infos;
  output->CreateMemberArray(BString(L"classBreakInfos"), infos.GetAddressOf());
  ComPtr<IJSONObject> entry;
  if (infos && SUCCEEDED(infos->CreateObject(entry.GetAddressOf())) && entry) {
    ComPtr<IJSONObject> symbolJSON;
    entry->CreateMemberObject(BString(L"symbol"), symbolJSON.GetAddressOf());
    auto symbol = Object<ICIMSymbolReference>(proportional.get(), &ICIMProportionalRenderer::get_Symbol);
    if (symbolJSON &&
        QueryJSONSymbol(geometryType, symbol.get(), symbolJSON.get(), cimSymbols, false, scene, hasColorVariable,
                        false) == S_FALSE)
      LogRendererSymbolDowngrade(logger, 2);
    PutNumber(entry.get(), L"classMaxValue", Number(proportional.get(), &ICIMProportionalRenderer::get_MaxDataValue, -1.0));
  }
  return S_OK;
}

}  // namespace ovra
