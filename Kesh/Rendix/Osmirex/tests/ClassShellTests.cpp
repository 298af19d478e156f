/*
 * Creates the classes of a table one after another through GetClassObject and their class
 * factories, and compares what the objects report with the expected name and interface list. The
 * new object is first held as a plain IUnknown, and its first listed interface is then used to
 * reach the C++ object and its class name. The listed interfaces are queried from that same
 * IUnknown and followed back to it.
 */
#include <vector>

#include <gtest/gtest.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/WebMapResolverInterfaces.h>

#include "frame/ClassTable.h"
#include "frame/Unknown.h"
#include "service/DynamicLayerProviderInterfaces.h"
#include "service/WorkspaceInfoInterfaces.h"
#include <Osmirex/ServiceDefinitionInterfaces.h>
#include "tilecache/TileCacheInterfaces.h"
#include "webmap/WebMapInterfaces.h"
#include "webresources/WebResourceInterfaces.h"
#include "wms/WMSInterfaces.h"
#include <Carto/ClassicRenderers.h>
#include <Qzbase/ServerObjectInterfaces.h>

namespace {

// The interface list must not be empty, and its first entry has a special part: the test reaches
// the C++ object through it.
struct ClassCase {
  const CLSID* clsid;
  const wchar_t* name;
  std::vector<IID> interfaces;
};

// Every class of the table, created through the class-object lookup behind
// DllGetClassObject, reports its own class name and answers its interfaces.
TEST(ClassTable, EveryClassReportsItsNameAndAnswersItsInterfaces) {
  // A class added to the class table needs a row here, or the count check below stops the test
  // before a single object is created.
  const ClassCase cases[] = {
      {&ovra::CLSID_Osmirex, L"Osmirex", {IID_IObjectConstruct}},
      {&ovra::CLSID_MapCookerX, L"MapCookerX",
       {IID_IMapCooker, IID_IMapCooker2, IID_IMapCooker3, IID_IMapCooker4, IID_IMapCookerX, IID_IMapCookerImpl,
        IID_IMapCookerXHelper, IID_ITileCacheStats, IID_IMapServerErrors, IID_IMapCookerXImpl}},
      {&ovra::CLSID_TileDescription, L"TileDescription", {IID_ITileDescription, IID_ITileDescription2}},
      {&ovra::CLSID_WMSServerX, L"WMSServerX",
       {IID_IWMSServer, IID_IServerObjectExtension, IID_IObjectConstruct, IID_IObjectActivate}},
      {&ovra::CLSID_MEFeatureLayerDrawingDescription, L"MEFeatureLayerDrawingDescription",
       {IID_IMEFeatureLayerDrawingDescription, IID_ILayerDrawingDescription}},
      {&ovra::CLSID_MapServerWorkspaceInfo, L"MapServerWorkspaceInfo",
       {IID_IWorkspaceItemContainer, IID_IWorkspaceLayers}},
      {&ovra::CLSID_SDGenerator, L"SDGenerator",
       {IID_ISDGenerator, IID_ISDGeneratorImpl, IID_IServiceDefinitionConverter, IID_IServiceDefinitionConverter2}},
      {&ovra::CLSID_JSONWebConverter, L"JSONWebConverter", {IID_IJSONWebConverter}},
      {&ovra::CLSID_JSONLayerHelper, L"JSONLayerHelper", {IID_IJSONLayerHelper}},
      {&ovra::CLSID_WebStyle, L"WebStyle", {IID_IWebStyle, IID_ICPPWebStyle}},
      {&ovra::CLSID_FolderDynamicLayerProvider, L"FolderDynamicLayerProvider", {IID_IDynamicLayerProvider}},
      {&ovra::CLSID_WebResourceWrapper, L"WebResourceWrapper", {IID_IWebResourceWrapper}},
      {&ovra::CLSID_WebSceneLayerModificationResource, L"WebSceneLayerModificationResource",
       {IID_IWebSceneLayerModificationResource}},
      {&ovra::CLSID_WebVoxelStaticSectionResource, L"WebVoxelStaticSectionResource",
       {IID_IWebVoxelStaticSectionResource}},
      {&ovra::CLSID_SymbolServer, L"SymbolServer",
       {IID_IObjectConstruct, IID_IObjectActivate, IID_IRESTRequestHandler, IID_IRequestHandler,
        IID_IRequestHandler2}},
      {&ovra::CLSID_DocumentMapResolverFactory, L"DocumentMapResolverFactory", {IID_IDocumentMapResolverFactory}},
  };
  ASSERT_EQ(std::size(cases), ovra::ClassTableCount());
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(ole::GuidToStringA(*c.clsid));
    ComPtr<IClassFactory> factory;
    // The out pointers below are used straight away, so a failed step asserts and ends the test
    // instead of continuing with null.
    ASSERT_EQ(ovra::GetClassObject(*c.clsid, IID_IClassFactory, factory.OutVoid()), S_OK);

    ComPtr<IUnknown> unknown;
    // The null outer object asks for a standalone instance, not an aggregated one.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, unknown.OutVoid()), S_OK);
    // The class's first interface leads to the object itself.
    ASSERT_FALSE(c.interfaces.empty());
    ComPtr<IUnknown> first;
    ASSERT_EQ(unknown->QueryInterface(c.interfaces.front(), first.OutVoid()), S_OK);
    // GetClassName is not reached through a COM interface, so the pointer is cast across to the
    // shared base class. The cast gives null if the answering object does not derive from it.
    auto* object = dynamic_cast<ovra::Unknown*>(first.get());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), c.name);

    for (const IID& iid : c.interfaces) {
      ComPtr<IUnknown> answer;
      // A missing interface is reported with its id here, and the assertion after it prevents a
      // call through a null pointer.
      EXPECT_EQ(unknown->QueryInterface(iid, answer.OutVoid()), S_OK) << ole::GuidToStringA(iid);
      ASSERT_TRUE(answer);
      // The interface leads back to the same object.
      ComPtr<IUnknown> identity;
      ASSERT_EQ(answer->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
      // COM identity requires that asking for IID_IUnknown gives the same pointer whichever
      // interface is asked, so comparing raw pointers is enough.
      EXPECT_EQ(identity.get(), unknown.get());
    }
  }
}

}  // namespace
