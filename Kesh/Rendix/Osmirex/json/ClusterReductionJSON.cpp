// The web "featureReduction" of a layer drawn with clusters: radius, sizes, the cluster
// labels and the scale up to which clusters are drawn.
#include <Mervel/FeatureAggregationUtil.h>
#include <Mervel/FieldExpression.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/IClone.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

ComPtr<ICIMLabelClass> CopyOf(ICIMLabelClass* labelClass) {
  ComPtr<IClone> clone = ComPtr<ICIMLabelClass>(labelClass).As<IClone>();
  ComPtr<IClone> copy;
  if (!clone || FAILED(clone->Clone(&copy)) || !copy) return nullptr;
  return copy.As<ICIMLabelClass>();
}

}  // namespace

void JSONSerializerRendix::QueryJSONClusterReduction(IUnknown* layer, bool writeCIMTextSymbols,
                                                     ComPtr<IJSONObject>& out) {
  out = nullptr;
  ComPtr<ICIMGeoFeatureLayerDefinition> definition =
      layer ? ComPtr<IUnknown>(layer).As<ICIMGeoFeatureLayerDefinition>() : nullptr;
  if (!definition) return;
  ComPtr<ICIMFeatureReduction> reduction;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (FAILED(definition->get_FeatureReduction(&reduction)) || !reduction ||
      FAILED(reduction->get_Enabled(&enabled)) || !enabled)
    return;
  // Binning and other kinds are not clusters.
  ComPtr<ICIMClusterFeatureReduction> cluster = reduction.As<ICIMClusterFeatureReduction>();
  if (!cluster) return;
  ComPtr<IJSONObject> result = CreateJSONObject();
  if (!result) return;
  double radius = 0;
  cluster->get_ClusterRadius(&radius);
  result->AddString(LiteralBSTR(L"type"), BString(L"cluster"));
  result->AddDouble(LiteralBSTR(L"clusterRadius"), radius * 2);
  ComPtr<ICIMRenderer> renderer;
  if (FAILED(cluster->get_Renderer(&renderer)) || !renderer) return;

  bool haveMin = false, haveMax = false;
  double minSize = 0, maxSize = 0;
  ComPtr<IArrayOfCIMVisualVariable> variables;
  if (ComPtr<ICIMVisualVariableRenderer> withVariables = renderer.As<ICIMVisualVariableRenderer>();
      withVariables && SUCCEEDED(withVariables->get_VisualVariables(&variables)) && variables) {
    LONG count = 0;
    variables->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMVisualVariable> variable;
      if (FAILED(variables->get_Item(i, &variable)) || !variable) continue;
      ComPtr<ICIMSizeVisualVariable> size = variable.As<ICIMSizeVisualVariable>();
      if (!size) continue;
      double low = 0, high = 0;
      size->get_MinSize(&low);
      size->get_MaxSize(&high);
      if (low != 0 || high != 0) {
        minSize = low;
        maxSize = high;
        haveMin = haveMax = true;
      }
      break;
    }
  }
  if (!haveMin) {
    ComPtr<ICIMSymbolReference> single;
    if (ComPtr<ICIMSimpleRenderer> simple = renderer.As<ICIMSimpleRenderer>();
        simple && SUCCEEDED(simple->get_Symbol(&single)) && single) {
      if (ComPtr<ICIMSymbol> symbol = Kesh::UnwrapSymbol(single)) {
        minSize = Kesh::GetSymbolSize(symbol, false);
        haveMin = true;
      }
    }
  }
  if (haveMin) result->AddDouble(LiteralBSTR(L"clusterMinSize"), minSize);
  if (haveMax) result->AddDouble(LiteralBSTR(L"clusterMaxSize"), maxSize);

  ComPtr<ICIMLabelClass> labelClass;
  ComPtr<IArrayOfCIMLabelClass> classes;
  LONG classCount = 0;
  if (SUCCEEDED(cluster->get_LabelClasses(&classes)) && classes && SUCCEEDED(classes->get_Count(&classCount)) &&
      classCount > 0)
    classes->get_Item(0, &labelClass);
  if (labelClass) {
    BString expression;
    labelClass->get_Expression(expression.Out());
    LONG engine = 3;
    labelClass->get_ExpressionEngine(&engine);
    if (!expression.IsEmpty() && engine == 3) {
      Kesh::FieldExpression parsed(expression.c_str());
      const auto names = parsed.GetFieldNames();
      if (names.size() >= 2) {
        labelClass = nullptr;
      } else if (names.size() == 1 &&
                 names[0].name == FeatureAggregationUtil::GetPointCountFieldName(reduction)) {
        // The layer's own class stays as it is; without a copy the cluster gets no labels.
        ComPtr<ICIMLabelClass> copy = CopyOf(labelClass);
        if (copy) {
          parsed.Replace(names[0], L"cluster_count");
          copy->put_Expression(parsed.GetCurrent().c_str());
        }
        labelClass = copy;
      }
    }
  }
  if (labelClass) {
    VARIANT_BOOL show = VARIANT_FALSE;
    cluster->get_LabelsVisibility(&show);
    result->AddBoolean(LiteralBSTR(L"showLabels"), show ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IJSONObject> entry = CreateJSONObject();
    if (entry && SUCCEEDED(QueryJSONLabelClass(0, labelClass, true, true, false, entry))) {
      ComPtr<IJSONObject> drawingInfo, symbol;
      ComPtr<IJSONArray> labelingInfo;
      ComPtr<ICIMSymbolReference> textSymbol;
      labelClass->get_TextSymbol(&textSymbol);
      if (SUCCEEDED(result->CreateMemberObject(LiteralBSTR(L"drawingInfo"), &drawingInfo)) && drawingInfo) {
        if (SUCCEEDED(entry->CreateMemberObject(LiteralBSTR(L"symbol"), &symbol)) && symbol && textSymbol)
          QueryJSONTextSymbol(textSymbol, writeCIMTextSymbols, symbol);
        if (SUCCEEDED(drawingInfo->CreateMemberArray(LiteralBSTR(L"labelingInfo"), &labelingInfo)) && labelingInfo)
          labelingInfo->AddObject(entry);
      }
    }
  }
  double maxScale = 500000;
  if (cluster->get_ClusterMaxScale(&maxScale) != S_OK) maxScale = 500000;
  ComPtr<IJSONObject> visibility;
  if (SUCCEEDED(result->CreateMemberObject(LiteralBSTR(L"visibilityInfo"), &visibility)) && visibility) {
    visibility->AddString(LiteralBSTR(L"type"), BString(L"scale"));
    visibility->AddDouble(LiteralBSTR(L"maxScale"), maxScale);
  }
  out = result;
}

}  // namespace ovra
