// A layer document's "drawingInfo" (renderer, symbol-layer drawing, symbol scaling,
// transparency, labelingInfo) and its "featureReduction".
#include <Carto/ClassicRenderers.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Modelra/CIMObject.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Servimo/LayerTable.h>

#include "drawing/RendererConversion.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "operations/MapLayerInfoBuilder.h"

namespace ovra {
namespace {

void WriteDefaultRenderer(IMELayer* layer, IJSONObject* renderer) {
  ComPtr<IFeatureRenderer> random;
  if (FAILED(CreateRandomSymbolRenderer(layer, &random)) || !random) return;
  if (ComPtr<ISimpleRenderer> simple = random.As<ISimpleRenderer>()) {
    plandra::JSONSerializerCarto carto;
    carto.QueryJSONSimpleRendererJO(simple, renderer);
  }
}

}  // namespace

void JSONSerializerRendix::WriteLayerDrawingInfo(IMELayer* layer, ICIMGeoFeatureLayerDefinition* definition,
                                                 ICIMMapDefinition* map, LONG shapeType,
                                                 double transparency,
                                                 const ServerLogger* logger, const LayerOptions& options,
                                                 IJSONObject* out) {
  if (!layer || !definition || !out) return;
  ComPtr<ICIMRenderer> cimRenderer;
  definition->get_Renderer(&cimRenderer);
  const bool ruleBased = cimRenderer && cimRenderer.As<ICIMRuleRenderer>();
  if (!HasConvertibleRenderer(layer) && !ruleBased) return;
  ComPtr<IJSONObject> drawingInfo;
  if (FAILED(out->CreateMemberObject(LiteralBSTR(L"drawingInfo"), &drawingInfo)) || !drawingInfo) return;

  ComPtr<ICIMGeoFeatureLayerDefinition> hold(definition);
  ComPtr<ICIMSymbolLayerDrawing> symbolLayerDrawing;
  if (options.returnAdvancedSymbols && definition->get_SymbolLayerDrawing(&symbolLayerDrawing) == S_OK &&
      symbolLayerDrawing) {
    ComPtr<IJSONObject> drawing;
    if (SUCCEEDED(drawingInfo->CreateMemberObject(LiteralBSTR(L"symbolLayerDrawing"), &drawing)) && drawing) {
      ComPtr<IPropertySet> drawingOptions;
      GetAdvancedSymbolSerializationOptions(drawing, &drawingOptions);
      if (ComPtr<ICIMJSONSerializable> own = symbolLayerDrawing.As<ICIMJSONSerializable>()) {
        own->WriteJSON(drawingOptions.get(), drawing.get());
        Kesh::RepositoryUtil::RunTranslators(drawing, drawingOptions);
      }
    }
  }
  ComPtr<IJSONObject> cluster;
  QueryJSONClusterReduction(definition, options.returnAdvancedLayerDefinition != 0, cluster);
  // One value per member name: with the advanced layer definition the CIM form below
  // takes the cluster's place.
  if (cluster) out->AddObject(LiteralBSTR(L"featureReduction"), cluster);
  ComPtr<IJSONObject> renderer;
  drawingInfo->CreateMemberObject(LiteralBSTR(L"renderer"), &renderer);
  if (renderer) {
    if (options.returnAdvancedLayerDefinition) {
      ComPtr<IPropertySet> rendererOptions;
      GetAdvancedSymbolSerializationOptions(renderer, &rendererOptions);
      if (ComPtr<ICIMJSONSerializable> own = cimRenderer.As<ICIMJSONSerializable>()) {
        own->WriteJSON(rendererOptions.get(), renderer.get());
        Kesh::RepositoryUtil::RunTranslators(renderer, rendererOptions);
      }
      ComPtr<ICIMFeatureReduction> reduction;
      if (SUCCEEDED(definition->get_FeatureReduction(&reduction)) && reduction) {
        // The cluster object's member keeps its place and takes the CIM form.
        ComPtr<IJSONObject> cimReduction;
        VARIANT_BOOL found = VARIANT_FALSE;
        if (cluster && SUCCEEDED(out->GetChild(LiteralBSTR(L"featureReduction"), &cimReduction, &found)) && found &&
            cimReduction)
          cimReduction->Clear();
        else
          out->CreateMemberObject(LiteralBSTR(L"featureReduction"), &cimReduction);
        if (cimReduction) {
          ComPtr<IPropertySet> reductionOptions;
          GetAdvancedSymbolSerializationOptions(renderer, &reductionOptions);
          if (ComPtr<ICIMJSONSerializable> own = reduction.As<ICIMJSONSerializable>())
            own->WriteJSON(reductionOptions.get(), cimReduction.get());
        }
      }
    } else if (ruleBased) {
      QueryJSONRuleRenderer(shapeType, logger, layer, renderer, options.returnAdvancedSymbols != 0);
    } else if (Kesh::LayerUtil::IsRealisticTreeLayer(definition) || Kesh::LayerUtil::IsThematicTreeLayer(definition)) {
      WriteDefaultRenderer(layer, renderer);
    } else {
      unsigned char fallback = 0;
      // The renderer writers read the layer's data through its layer table.
      ComPtr<IFeatureClass> featureClass;
      ComPtr<IMEStandaloneTable> layerTable;
      if (layer->get_FeatureClass(&featureClass) == S_OK && featureClass)
        servimo::CreateLayerTable(featureClass.As<ITable>().get(), &layerTable);
      QueryJSONRenderer(shapeType, layerTable.get(), logger, cimRenderer, renderer, &fallback, options.returnAdvancedSymbols != 0,
                        options.rendererFlag != 0, options.limitToLeftTable != 0, L"",
                        Kesh::LayerUtil::GetPresetLayerType(definition));
      if (fallback) WriteDefaultRenderer(layer, renderer);
    }
  }
  VARIANT_BOOL scaleSymbols = VARIANT_FALSE;
  definition->get_ScaleSymbols(&scaleSymbols);
  drawingInfo->AddBoolean(LiteralBSTR(L"scaleSymbols"), scaleSymbols ? VARIANT_TRUE : VARIANT_FALSE);
  drawingInfo->AddDouble(LiteralBSTR(L"transparency"), transparency);
  ComPtr<IJSONArray> labelingInfo;
  if (SUCCEEDED(drawingInfo->CreateMemberArray(LiteralBSTR(L"labelingInfo"), &labelingInfo)) && labelingInfo &&
      QueryJSONLayerLabelingInfo(layer, map, options.returnAdvancedSymbols != 0,
                                 options.returnAdvancedLayerDefinition != 0, labelingInfo) != S_OK)
    drawingInfo->SetNull(LiteralBSTR(L"labelingInfo"));
}

}  // namespace ovra
