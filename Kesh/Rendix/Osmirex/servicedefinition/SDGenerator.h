// The service definition generator: service and layer JSON of map, feature and scene
// services over a map service object.
#pragma once

#include <Osmirex/ClassIds.h>
#include <Qzbase/BString.h>
#include <ole/comptr.h>

#include "frame/Unknown.h"
#include <Osmirex/ServiceDefinitionInterfaces.h>

#include <Fenrava/FeatureServer.h>
#include <Formix/SpatialReference.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class SDGenerator final : public Unknown,
                          public ISDGenerator,
                          public ISDGeneratorImpl,
                          public IServiceDefinitionConverter,
                          public IServiceDefinitionConverter2 {
 public:
  explicit SDGenerator(IUnknown* outer) : Unknown(outer) {}
  const wchar_t* GetClassName() const override { return L"SDGenerator"; }
  HRESULT GetClassID(CLSID* clsid) override;

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;

  // ISDGenerator
  HRESULT Reserved() override { return S_OK; }
  HRESULT SetServerObject(IUnknown* mapServer) override;
  HRESULT LoadMapDocument(BSTR documentPath) override;
  HRESULT GetServiceJSON(BSTR serviceType, SAFEARRAY** response) override;
  HRESULT GetLayerJSON(BSTR serviceType, LONG layerId, SAFEARRAY** response) override;
  // ISDGeneratorImpl
  HRESULT WriteServiceJSON(BSTR serviceType, IPropertySet* options, SAFEARRAY** response) override;
  HRESULT SetServerObjectWithOptions(IUnknown* mapServer, IPropertySet* options) override;
  // IServiceDefinitionConverter
  HRESULT Convert(BSTR sourceJson, LONG unused, BSTR outputPath) override;
  // IServiceDefinitionConverter2
  HRESULT ConvertToMapServiceDefinition(BSTR sourceJson, LONG unused, BSTR outputPath,
                                        IPropertySet* options) override;

  // The operation input of the feature service root for a CIM version (empty: none).
  static BString FeatureRootInput(const wchar_t* cimVersion);
  // "Query,Editing", with ",Create,Update,Delete" when the registry allows updates.
  static const wchar_t* DefaultFeatureCapabilities();

 private:
  void HoldMapServer(IUnknown* mapServer);
  // Creates the feature service object; `options` null takes the plain initialisation.
  HRESULT RecreateFeatureServer(IPropertySet* options, bool withOptions);
  HRESULT WriteSceneServiceJSON(IPropertySet* options, SAFEARRAY** response);

  ComPtr<IUnknown> mapServer_;
  ComPtr<IFeatureServer> featureServer_;
  bool saveLayerIds_ = false;
  BString openingQuote_{L""};
  BString closingQuote_{L""};
  bool preserveViewExtent_ = false;
  ComPtr<ISpatialReference> mapSpatialReference_;
  BString cimVersion_{L""};
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
