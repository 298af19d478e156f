// The converter's entries for prints, scenes and single objects: each hands its arguments to its reader.
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTemplates.h"
#include "webmap/ExpressionPaths.h"
#include "webmap/PrintWebMapToLayout.h"
#include "webmap/SingleObjectConversions.h"
#include "webmap/WebSceneToScene.h"

namespace ovra {

// No entry in this file checks its arguments: a null pointer reaches the Impl function as it is,
// and that function's HRESULT comes back unchanged. Passing *this lets the reader work with the
// converter's own state, such as the JSON reader that template symbols go through.
HRESULT JSONWebConverter::ApplyPrintWebMapToLayout(IJSONObject* webMap, IUnknown* layoutTemplate, BSTR mapFrameName,
                                                   IUnknown** layoutDocument) {
  return ApplyPrintWebMapToLayoutImpl(*this, webMap, layoutTemplate, mapFrameName, layoutDocument);
}

// Two results come back through out-pointers, the document and the list of binary reference paths.
// Neither is set to null here, so what they hold after a failure is up to the Impl function.
HRESULT JSONWebConverter::ConvertWebSceneToCIM(IJSONObject* webScene, ICIMRepository* repository,
                                               ICIMMapDocument** document, IStringArray** binaryReferencePaths) {
  return ConvertWebSceneToCIMImpl(*this, webScene, repository, document, binaryReferencePaths);
}

HRESULT JSONWebConverter::ConvertLayerJSONToCIM(IJSONObject* layer, ICIMLayerDocument** document) {
  return ConvertLayerJSONToCIMImpl(*this, layer, document);
}

HRESULT JSONWebConverter::ConvertBaseMapLayersToCIM(IJSONObject* baseMap, IArrayOfCIMDefinition* definitions,
                                                    IStringArray* layerList) {
  return ConvertBaseMapLayersToCIMImpl(*this, baseMap, definitions, layerList);
}

HRESULT JSONWebConverter::ConvertSymbolJSONToCIM(IJSONObject* symbol, ICIMSymbolReference** reference) {
  return ConvertSymbolJSONToCIMImpl(*this, symbol, reference);
}

HRESULT JSONWebConverter::ConvertColorJSONToCIM(IJSONArray* color, ICIMColor** cimColor) {
  return ConvertColorJSONToCIMImpl(*this, color, cimColor);
}

// Unlike ConvertLayerJSONToCIM, which hands back a document through an out-pointer, this takes a
// layer definition the caller already has.
HRESULT JSONWebConverter::ConvertLayerJSONToCIMInRepository(IJSONObject* layerJSON, ICIMRepository* repository,
                                                            ICIMLayerDefinition* layer,
                                                            IStringArray* binaryReferencePaths) {
  return ConvertLayerJSONToCIMInRepositoryImpl(*this, layerJSON, repository, layer, binaryReferencePaths);
}

// The three texts share one type and so do the two flags, so the compiler would accept them
// swapped; keep them in the order of the Impl's parameters.
HRESULT JSONWebConverter::ConvertStyleToWebStyleItems(BSTR stylePath, BSTR secondText, BSTR outputText,
                                                      VARIANT_BOOL firstFlag, VARIANT_BOOL secondFlag) {
  return ConvertStyleToWebStyleItemsImpl(*this, stylePath, secondText, outputText, firstFlag, secondFlag);
}

// Null for either argument gives E_INVALIDARG. On success the template is bound to the caller's
// layer and its saved parameter values are cleared.
HRESULT JSONWebConverter::ConvertLayerTemplateToCIM(IUnknown* layerTemplate, ICIMLayerDefinition* layer) {
  return ConvertLayerTemplateToCIMImpl(*this, layerTemplate, layer);
}

HRESULT JSONWebConverter::CreateLegendPatchImage(ICIMSymbolReference* symbol, LONG patchMode, LONG size,
                                                 IUnknown* ignored, IStream** image) {
  return CreateLegendPatchImageImpl(*this, symbol, patchMode, size, ignored, image);
}

HRESULT JSONWebConverter::ConvertTableJSONToCIM(IJSONObject* tableJSON, ICIMStandaloneTableDefinition* table) {
  return ConvertTableJSONToCIMImpl(*this, tableJSON, table);
}

HRESULT JSONWebConverter::PrepareTableRelationshipInfo(IMEMap* map) {
  return PrepareTableRelationshipInfoImpl(*this, map);
}

}  // namespace ovra
