// Web map and web scene JSON to and from CIM documents. The object holds what one conversion shares between
// its readers: the documents being built, the definitions waiting for them, lookup tables, the message
// list, the settings and the JSON reader and writer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Formix/JSONConverterGeometry.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/JSONWrapper.h>
#include <Mervel/TolvexUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Osmirex/ClassIds.h>
#include <Osmirex/WebStyleInterfaces.h>
#include <Qzbase/ByteEncoder.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include "frame/Unknown.h"
#include "json/JSONSerializerRendix.h"
#include "webmap/WebMapInterfaces.h"
#include "webmap/LayerFileDownloads.h"
#include "webmap/RemoteConnectionRegistrations.h"
#include "webmap/FeatureCollectionClasses.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

namespace WebMapConstants = Kesh::WebMapConstants;

// One entry of the converter's message list.
struct ConverterMessage {
  String text;
  ULONG type = 0;  // 0 warning, 1 error
  String subject;  // the title or id of the entry being converted when it was added
};

// Kinds of the message list.
enum ConverterMessageType : ULONG { kConverterWarning = 0, kConverterError = 1 };

class JSONWebConverter final : public Unknown, public IJSONWebConverter, public IJSONWebConverterMessages {
 public:
  explicit JSONWebConverter(IUnknown* outer);
  ~JSONWebConverter() override;

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  const wchar_t* GetClassName() const override { return L"JSONWebConverter"; }
  HRESULT GetClassID(CLSID* clsid) override;

  // IJSONWebConverter
  HRESULT ApplyPrintWebMapToLayout(IJSONObject* webMap, IUnknown* layoutTemplate, BSTR mapFrameName,
                                   IUnknown** layoutDocument) override;
  HRESULT ConvertWebMapToCIM(IJSONObject* webMap, IUnknown* bookmarkInput, ICIMMapDocument** document) override;
  HRESULT ConvertWebSceneToCIM(IJSONObject* webScene, ICIMRepository* repository, ICIMMapDocument** document,
                               IStringArray** binaryReferencePaths) override;
  HRESULT ConvertLayerJSONToCIM(IJSONObject* layer, ICIMLayerDocument** document) override;
  HRESULT Reserved7() override;
  HRESULT ConvertBaseMapLayersToCIM(IJSONObject* baseMap, IArrayOfCIMDefinition* definitions,
                                    IStringArray* layerList) override;
  HRESULT ReservedConversion9(IUnknown* input, IUnknown** output) override;
  HRESULT ConvertSymbolJSONToCIM(IJSONObject* symbol, ICIMSymbolReference** reference) override;
  HRESULT ConvertColorJSONToCIM(IJSONArray* color, ICIMColor** cimColor) override;
  HRESULT ReservedConversion12(IJSONObject* json, IUnknown* input, IUnknown** output) override;
  HRESULT ConvertCIMMapToWebMap(ICIMMapDocument* document, IUnknown* mapResolver, IJSONObject** webMap) override;
  HRESULT ConvertCIMSceneToWebScene(ICIMMapDocument* document, IUnknown* mapResolver, IJSONObject** webScene) override;
  HRESULT ConvertCIMLayerToJSON(ICIMLayerDefinition* layer, IUnknown* mapResolver, IJSONObject** json) override;
  HRESULT ConvertRendererToJSON(ICIMRenderer* renderer, IUnknown* table, LONG geometryType,
                                IJSONObject** json) override;
  HRESULT ConvertSymbolToJSON(ICIMSymbolReference* symbol, LONG geometryType, IJSONObject** json) override;
  HRESULT ConvertCIMColorToJSON(ICIMColor* color, IJSONArray** json) override;
  HRESULT ConvertPointCloudRendererToJSON(ICIMPointCloudRenderer* renderer, IJSONObject** json) override;
  HRESULT Reserved20() override;
  HRESULT ConvertLayerJSONToCIMInRepository(IJSONObject* layerJSON, ICIMRepository* repository,
                                            ICIMLayerDefinition* layer, IStringArray* binaryReferencePaths) override;
  HRESULT get_MessageCount(LONG* count) override;
  HRESULT get_Message(LONG index, BSTR* text) override;
  HRESULT get_ErrorMessages(BSTR separator, IUnknown* ignored, BSTR* text) override;
  HRESULT get_Settings(IPropertySet** settings) override;
  HRESULT put_Settings(IPropertySet* settings) override;
  HRESULT ConvertStyleToWebStyleItems(BSTR stylePath, BSTR secondText, BSTR outputText, VARIANT_BOOL firstFlag,
                                      VARIANT_BOOL secondFlag) override;
  HRESULT ConvertLayerTemplateToCIM(IUnknown* layerTemplate, ICIMLayerDefinition* layer) override;
  HRESULT ConvertCIMLayerToLayerTemplate(ICIMLayerDefinition* layer, IUnknown* mapResolver,
                                         IPropertySet** parameters) override;
  HRESULT CreateLegendPatchImage(ICIMSymbolReference* symbol, LONG patchMode, LONG size, IUnknown* ignored,
                                 IStream** image) override;
  HRESULT ConvertCIMMapToMobileMap(ICIMMapDocument* document, IUnknown* mapResolver, IUnknown* unused,
                                   IJSONObject** json) override;
  HRESULT ConvertCIMSceneToMobileScene(ICIMMapDocument* document, IUnknown* mapResolver, IUnknown* unused,
                                       IJSONObject** json) override;
  HRESULT put_AuxiliaryObject(IUnknown* object) override;
  HRESULT get_AuxiliaryObject(IUnknown** object) override;
  HRESULT ConvertTableJSONToCIM(IJSONObject* tableJSON, ICIMStandaloneTableDefinition* table) override;
  HRESULT ConvertCIMLayerToFeatureCollection(ICIMLayerDefinition* layer, IJSONObject** json, ITable* table,
                                             IPropertySet* recordSetOptions) override;
  HRESULT PrepareTableRelationshipInfo(IMEMap* map) override;
  // IJSONWebConverterMessages
  HRESULT GetMessageDetail(LONG index, LONG* type, BSTR* subject) override;

  // Shared operations of the readers.

  // Appends the text with its type; returns E_INVALIDARG, which callers may hand on.
  HRESULT AddConverterMessage(const wchar_t* text, ULONG type);
  // Message 7114 naming the property, as an error; E_INVALIDARG.
  HRESULT AddMissingPropertyMessage(const wchar_t* propertyName);
  // The thread's COM error description as an error: E_FAIL; S_FALSE and nothing added without error info.
  HRESULT AddErrorInfoMessage();
  // Only major versions are compared: a newer major "version" adds message 7113 and gives E_FAIL. A missing
  // or unreadable version passes; a huge or non-finite one is too new.
  HRESULT CheckWebMapVersion(IJSONObject* json, const wchar_t* supportedVersion);
  // The layer definitions of the current map document, else of the current layer document; null without
  // either.
  ComPtr<IArrayOfCIMDefinition> GetDocumentDefinitions() const;

  // Points the JSON reader at the converter's base URI for the scope's life; nothing when that is empty.
  class ScopedBaseUri {
   public:
    ScopedBaseUri(Kesh::JSONDeserializerRendix& reader, const String& baseUri);
    ~ScopedBaseUri();
    ScopedBaseUri(const ScopedBaseUri&) = delete;
    ScopedBaseUri& operator=(const ScopedBaseUri&) = delete;

   private:
    Kesh::JSONDeserializerRendix& reader_;
    std::wstring saved_;
    bool active_ = false;
  };
  // Messages added during the scope's life name `subject` (a layer or table entry's title or id); scopes nest,
  // the innermost naming.
  class ScopedMessageSubject {
   public:
    ScopedMessageSubject(JSONWebConverter& converter, const std::wstring& subject) : converter_(converter) {
      converter_.subjects_.push_back(subject);
    }
    ~ScopedMessageSubject() { converter_.subjects_.pop_back(); }
    ScopedMessageSubject(const ScopedMessageSubject&) = delete;
    ScopedMessageSubject& operator=(const ScopedMessageSubject&) = delete;

   private:
    JSONWebConverter& converter_;
  };
  // The scope of the converter's own reader and base URI.
  ScopedBaseUri OpenBaseUriScope() { return ScopedBaseUri(reader_, baseUri_); }

  // The host's server environment, or null outside a host.
  static ComPtr<IServerEnvironment> GetHostEnvironment();
  // The host environment's property set, or null.
  static ComPtr<IPropertySet> GetRequestPropertySet();

  // State of the conversion, for the readers.
  const std::vector<ConverterMessage>& Messages() const { return messages_; }
  Kesh::JSONDeserializerRendix& JSONReader() { return reader_; }
  JSONSerializerRendix& JSONWriter() { return writer_; }
  IJSONConverterGeometry* GeometryConverter() const { return geometryConverter_.get(); }
  IByteEncoder* SceneSupport() const { return sceneSupport_.get(); }

  ComPtr<IUnknown>& CurrentLayoutDocument() { return currentLayoutDocument_; }
  ComPtr<ICIMMapDocument>& CurrentMapDocument() { return currentMapDocument_; }
  ComPtr<ICIMLayerDocument>& CurrentLayerDocument() { return currentLayerDocument_; }
  ComPtr<ICIMRepository>& Repository() { return repository_; }
  IPropertySet* Settings() const { return settings_.get(); }
  IUnknown* AuxiliaryObject() const { return auxiliaryObject_.get(); }
  // The auxiliary object as the resolver provider (the host's web resource wrapper: symbol resolver, scene
  // layer and voxel resources); null when it is not set or does not answer that interface.
  ComPtr<IWebResourceWrapper> ResolverProvider() const;
  // The binary references the readers made, until FlushPendingDefinitions moves them into the document.
  ComPtr<IArrayOfCIMBinaryReference>& PendingDefinitions() { return pendingDefinitions_; }
  IStringArray* StringList() const { return stringList_.get(); }

  // Web "id" to the layer or table made from that entry; emptied at the start of every web map or scene.
  std::map<std::wstring, ComPtr<ICIMLayerDefinition>>& LayersByWebMapId() { return layersByWebMapId_; }
  // Web "id" to the standalone table made from that "tables" entry (a later one replaces it).
  std::map<std::wstring, ComPtr<ICIMDefinition>>& TablesByWebMapId() { return tablesByWebMapId_; }
  // Portal item id to its item data JSON.
  std::map<std::wstring, Kesh::JSONWrapper::JSONObj>& PortalItemCache() { return portalItemCache_; }
  Kesh::TolvexUtil::PathHelper& TolvexPaths() { return tolvexPaths_; }
  // Relationship name to relationship id of the map last prepared (PrepareTableRelationshipInfo).
  std::map<std::wstring, LONG>& RelationshipIdsByName() { return relationshipIdsByName_; }

  const String& BaseUri() const { return baseUri_; }
  // The folder that relative workspace paths of local data are taken from: the base URI when it is a path
  // (a "file://" URL included); empty otherwise.
  std::wstring LocalDataFolder() const;
  // The folder a base URI names, empty unless it is a local path or file URI.
  static std::wstring LocalFolderOf(const std::wstring& baseUri);
  bool AllowBetaFeatures() const { return allowBetaFeatures_; }
  bool TreatBrokenLayersAsErrors() const { return treatBrokenLayersAsErrors_; }
  bool RunningInPrintingService() const { return runningInPrintingService_; }
  bool ValidateLayers() const { return validateLayers_; }
  const BString& Referer() const { return referer_; }
  bool InServerEnvironment() const { return serverEnvironment_; }

  bool& WebSceneFlag() { return webScene_; }
  bool& LocalSceneFlag() { return localScene_; }
  double& WebMapVersion() { return webMapVersion_; }
  String& AuthoringApp() { return authoringApp_; }
  // Ids of generated map service sublayers: the next free one, starting at 1000.
  LONG NextSublayerId() { return sublayerId_++; }
  LONG& SublayerIdCounter() { return sublayerId_; }
  // This converter's token registrations: they end with it and serve no other converter.
  RemoteConnectionRegistrations& ConnectionRegistrations() { return connectionRegistrations_; }
  // Files of CSV and image layers: a folder of this converter's own goes with it.
  LayerFileDownloads& LayerFiles() { return layerFiles_; }
  // In-memory feature classes of feature collection layers: dropped with the converter.
  FeatureCollectionClasses& FeatureCollections() { return featureCollections_; }

  // Export context: what the CIM-to-web slots reset, fill and hand to their writers.
  struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return QzCompareNoCase(a.c_str(), b.c_str()) < 0;
    }
  };
  using WrittenJSONList = std::vector<std::pair<ComPtr<ICIMDefinition>, Kesh::JSONWrapper::JSONObj>>;
  // Layers and tables written so far, in writing order; a definition written again replaces its entry.
  void RememberWrittenJSON(ICIMDefinition* definition, const Kesh::JSONWrapper::JSONObj& json);
  Kesh::JSONWrapper::JSONObj FindWrittenJSON(ICIMDefinition* definition) const;
  WrittenJSONList& WrittenJSON() { return writtenJSON_; }
  bool& GlobalSceneWGS84Flag() { return globalSceneWGS84_; }
  bool& GlobalSceneCGCS2000Flag() { return globalSceneCGCS2000_; }
  double& PortalVersionNumber() { return portalVersionNumber_; }
  IStringArray* Mode2LayerPaths() const { return mode2LayerPaths_.get(); }
  std::map<std::wstring, Kesh::JSONWrapper::JSONObj>& LayerFieldMaps() { return layerFieldMaps_; }
  std::map<std::wstring, std::wstring>& WebMapIdsByLayerURI() { return webMapIdsByLayerURI_; }
  std::map<std::wstring, std::wstring, NoCaseLess>& MobileItemIdsByLayerURI() { return mobileItemIdsByLayerURI_; }
  std::vector<std::wstring>& SharedSceneLayers() { return sharedSceneLayers_; }
  std::map<std::wstring, ComPtr<IArrayOfCIMFieldDescription>>& RelatedFieldDescriptions() {
    return relatedFieldDescriptions_;
  }
  // The map resolver of the layer call under way (held with a reference).
  ComPtr<IUnknown>& CurrentMapResolver() { return currentMapResolver_; }
  IByteEncoder* ImageEncoder() const { return sceneSupport_.get(); }

 private:
  ComPtr<IUnknown> currentLayoutDocument_;
  ComPtr<ICIMMapDocument> currentMapDocument_;
  ComPtr<ICIMLayerDocument> currentLayerDocument_;
  ComPtr<IPropertySet> settings_;
  std::vector<ConverterMessage> messages_;
  std::vector<std::wstring> subjects_;
  JSONSerializerRendix writer_;
  Kesh::JSONDeserializerRendix reader_{nullptr};
  bool webScene_ = false;
  bool localScene_ = false;
  bool thirdFlag_ = false;
  std::map<std::wstring, Kesh::JSONWrapper::JSONObj> portalItemCache_;
  ComPtr<IJSONConverterGeometry> geometryConverter_;
  LONG sublayerId_ = 1000;
  ComPtr<IUnknown> reservedPointer_;
  ComPtr<ICIMRepository> repository_;
  ComPtr<IByteEncoder> sceneSupport_;
  String baseUri_;
  bool allowBetaFeatures_ = false;
  bool treatBrokenLayersAsErrors_ = false;
  bool runningInPrintingService_ = false;
  bool validateLayers_ = false;
  ComPtr<IUnknown> auxiliaryObject_;
  ComPtr<IStringArray> stringList_;
  BString referer_;
  bool serverEnvironment_ = false;
  std::map<std::wstring, ComPtr<ICIMLayerDefinition>> layersByWebMapId_;
  std::map<std::wstring, ComPtr<ICIMDefinition>> tablesByWebMapId_;
  ComPtr<IArrayOfCIMBinaryReference> pendingDefinitions_;
  Kesh::TolvexUtil::PathHelper tolvexPaths_;
  std::map<std::wstring, LONG> relationshipIdsByName_;
  double webMapVersion_ = 0.0;
  String authoringApp_;
  RemoteConnectionRegistrations connectionRegistrations_;
  LayerFileDownloads layerFiles_;
  FeatureCollectionClasses featureCollections_;
  WrittenJSONList writtenJSON_;
  bool globalSceneWGS84_ = false;
  bool globalSceneCGCS2000_ = false;
  double portalVersionNumber_ = 0.0;
  ComPtr<IStringArray> mode2LayerPaths_;
  std::map<std::wstring, Kesh::JSONWrapper::JSONObj> layerFieldMaps_;
  std::map<std::wstring, std::wstring> webMapIdsByLayerURI_;
  std::map<std::wstring, std::wstring, NoCaseLess> mobileItemIdsByLayerURI_;
  std::vector<std::wstring> sharedSceneLayers_;
  std::map<std::wstring, ComPtr<IArrayOfCIMFieldDescription>> relatedFieldDescriptions_;
  ComPtr<IUnknown> currentMapResolver_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
