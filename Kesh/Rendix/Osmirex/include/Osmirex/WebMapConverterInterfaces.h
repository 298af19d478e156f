// The web map converter's interface: a host creates CLSID_JSONWebConverter and converts web map JSON into
// CIM map documents (and back), reading the converter's messages afterwards. Methods are listed in slot
// order.
#pragma once

#include <ole/oleauto.h>

struct IArrayOfCIMDefinition;
struct ICIMColor;
struct ICIMLayerDefinition;
struct ICIMLayerDocument;
struct ICIMMapDocument;
struct ICIMPointCloudRenderer;
struct ICIMRenderer;
struct ICIMRepository;
struct ICIMStandaloneTableDefinition;
struct ICIMSymbolReference;
struct IJSONArray;
struct IJSONObject;
struct IMEMap;
struct IPropertySet;
struct IStream;
struct IStringArray;
struct ITable;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif


// Web JSON to CIM documents and back. Slot numbers count IUnknown's three methods.
struct IJSONWebConverter : IUnknown {
  // 3: a print web map applied to a copy of `layoutTemplate` (may be null); the out document answers the
  // layout document interface.
  virtual HRESULT ApplyPrintWebMapToLayout(IJSONObject* webMap, IUnknown* layoutTemplate, BSTR mapFrameName,
                                           IUnknown** layoutDocument) = 0;
  // 4: `bookmarkInput` is handed unchanged to the bookmark reader.
  virtual HRESULT ConvertWebMapToCIM(IJSONObject* webMap, IUnknown* bookmarkInput, ICIMMapDocument** document) = 0;
  // 5: `repository` may be null; `binaryReferencePaths` receives the CIM paths of the binary references.
  virtual HRESULT ConvertWebSceneToCIM(IJSONObject* webScene, ICIMRepository* repository, ICIMMapDocument** document,
                                       IStringArray** binaryReferencePaths) = 0;
  // 6
  virtual HRESULT ConvertLayerJSONToCIM(IJSONObject* layer, ICIMLayerDocument** document) = 0;
  // 7: does nothing.
  virtual HRESULT Reserved7() = 0;
  // 8: `baseMap` holds "baseMapLayers".
  virtual HRESULT ConvertBaseMapLayersToCIM(IJSONObject* baseMap, IArrayOfCIMDefinition* definitions,
                                            IStringArray* layerList) = 0;
  // 9
  virtual HRESULT ReservedConversion9(IUnknown* input, IUnknown** output) = 0;
  // 10
  virtual HRESULT ConvertSymbolJSONToCIM(IJSONObject* symbol, ICIMSymbolReference** reference) = 0;
  // 11
  virtual HRESULT ConvertColorJSONToCIM(IJSONArray* color, ICIMColor** cimColor) = 0;
  // 12
  virtual HRESULT ReservedConversion12(IJSONObject* json, IUnknown* input, IUnknown** output) = 0;
  // 13: `mapResolver` (may be null) is a host object handed to every layer writer.
  virtual HRESULT ConvertCIMMapToWebMap(ICIMMapDocument* document, IUnknown* mapResolver, IJSONObject** webMap) = 0;
  // 14
  virtual HRESULT ConvertCIMSceneToWebScene(ICIMMapDocument* document, IUnknown* mapResolver,
                                            IJSONObject** webScene) = 0;
  // 15: S_FALSE with a null result when nothing was written for the layer.
  virtual HRESULT ConvertCIMLayerToJSON(ICIMLayerDefinition* layer, IUnknown* mapResolver, IJSONObject** json) = 0;
  // 16: `table` is the table the renderer draws (may be null).
  virtual HRESULT ConvertRendererToJSON(ICIMRenderer* renderer, IUnknown* table, LONG geometryType,
                                        IJSONObject** json) = 0;
  // 17
  virtual HRESULT ConvertSymbolToJSON(ICIMSymbolReference* symbol, LONG geometryType, IJSONObject** json) = 0;
  // 18
  virtual HRESULT ConvertCIMColorToJSON(ICIMColor* color, IJSONArray** json) = 0;
  // 19
  virtual HRESULT ConvertPointCloudRendererToJSON(ICIMPointCloudRenderer* renderer, IJSONObject** json) = 0;
  // 20: E_NOTIMPL.
  virtual HRESULT Reserved20() = 0;
  // 21: `repository` and `binaryReferencePaths` may be null; `layer` is completed in place.
  virtual HRESULT ConvertLayerJSONToCIMInRepository(IJSONObject* layerJSON, ICIMRepository* repository,
                                                    ICIMLayerDefinition* layer,
                                                    IStringArray* binaryReferencePaths) = 0;
  // 22 - 26: messages (type 0 warning, 1 error) and settings.
  virtual HRESULT get_MessageCount(LONG* count) = 0;
  virtual HRESULT get_Message(LONG index, BSTR* text) = 0;
  virtual HRESULT get_ErrorMessages(BSTR separator, IUnknown* ignored, BSTR* text) = 0;
  virtual HRESULT get_Settings(IPropertySet** settings) = 0;
  virtual HRESULT put_Settings(IPropertySet* settings) = 0;
  // 27
  virtual HRESULT ConvertStyleToWebStyleItems(BSTR stylePath, BSTR secondText, BSTR outputText,
                                              VARIANT_BOOL firstFlag, VARIANT_BOOL secondFlag) = 0;
  // 28: `layerTemplate` is a CIM layer template object; `layer` is filled in place.
  virtual HRESULT ConvertLayerTemplateToCIM(IUnknown* layerTemplate, ICIMLayerDefinition* layer) = 0;
  // 29: the property set of the template's parameter values.
  virtual HRESULT ConvertCIMLayerToLayerTemplate(ICIMLayerDefinition* layer, IUnknown* mapResolver,
                                                 IPropertySet** parameters) = 0;
  // 30: the patch image as a PNG stream.
  virtual HRESULT CreateLegendPatchImage(ICIMSymbolReference* symbol, LONG patchMode, LONG size, IUnknown* ignored,
                                         IStream** image) = 0;
  // 31, 32: `unused` is not read.
  virtual HRESULT ConvertCIMMapToMobileMap(ICIMMapDocument* document, IUnknown* mapResolver, IUnknown* unused,
                                           IJSONObject** json) = 0;
  virtual HRESULT ConvertCIMSceneToMobileScene(ICIMMapDocument* document, IUnknown* mapResolver, IUnknown* unused,
                                               IJSONObject** json) = 0;
  // 33, 34: an object the converter only keeps.
  virtual HRESULT put_AuxiliaryObject(IUnknown* object) = 0;
  virtual HRESULT get_AuxiliaryObject(IUnknown** object) = 0;
  // 35: `table` is completed in place.
  virtual HRESULT ConvertTableJSONToCIM(IJSONObject* tableJSON, ICIMStandaloneTableDefinition* table) = 0;
  // 36: `table` holds the features; `recordSetOptions` may be null.
  virtual HRESULT ConvertCIMLayerToFeatureCollection(ICIMLayerDefinition* layer, IJSONObject** json, ITable* table,
                                                     IPropertySet* recordSetOptions) = 0;
  // 37: `map` may be null.
  virtual HRESULT PrepareTableRelationshipInfo(IMEMap* map) = 0;

 protected:
  ~IJSONWebConverter() = default;
};
OLE_DECLARE_IID(IJSONWebConverter, "{8976E621-281A-426E-B568-58CBEE8E3450}");

// What each message of IJSONWebConverter's list is about; the converter answers it beside IJSONWebConverter.
struct IJSONWebConverterMessages : IUnknown {
  // The message's type (0 warning, 1 error) and the title, else the id, of the layer or table entry it
  // names; an empty subject for a message about the whole document. E_INVALIDARG outside the list.
  virtual HRESULT GetMessageDetail(LONG index, LONG* type, BSTR* subject) = 0;

 protected:
  ~IJSONWebConverterMessages() = default;
};
OLE_DECLARE_IID(IJSONWebConverterMessages, "{5C1E7A92-3B04-4F6D-9E8A-27D4B60C1F35}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
