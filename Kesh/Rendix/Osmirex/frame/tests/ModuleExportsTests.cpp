#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>

namespace {

using ovra::GetClassObjectFn;
using NoArgFn = ovra::ModuleEntryFn;

const CLSID kClasses[] = {
    ovra::CLSID_Osmirex, ovra::CLSID_MapCookerX, ovra::CLSID_TileDescription, ovra::CLSID_WMSServerX,
    ovra::CLSID_MEFeatureLayerDrawingDescription, ovra::CLSID_MapServerWorkspaceInfo, ovra::CLSID_SDGenerator,
    ovra::CLSID_JSONWebConverter, ovra::CLSID_JSONLayerHelper, ovra::CLSID_WebStyle,
    ovra::CLSID_FolderDynamicLayerProvider, ovra::CLSID_WebResourceWrapper,
    ovra::CLSID_WebSceneLayerModificationResource, ovra::CLSID_WebVoxelStaticSectionResource,
    ovra::CLSID_SymbolServer, ovra::CLSID_DocumentMapResolverFactory,
};
const CLSID kSymbolServer = kClasses[14];

class ModuleExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = dlopen(OSMIREX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(module_, ovra::kGetClassObjectEntry));
    canUnloadNow_ = reinterpret_cast<NoArgFn>(dlsym(module_, ovra::kCanUnloadNowEntry));
  }
  static void* module_;
  static GetClassObjectFn getClassObject_;
  static NoArgFn canUnloadNow_;

  ComPtr<IClassFactory> Factory(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
    return factory;
  }
};
void* ModuleExports::module_ = nullptr;
GetClassObjectFn ModuleExports::getClassObject_ = nullptr;
NoArgFn ModuleExports::canUnloadNow_ = nullptr;

TEST_F(ModuleExports, ExportsOnlyTheModuleEntries) {
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
                           "ovraDllRegisterServer", "ovraDllUnregisterServer", "ovraRunNativeUnitTest"})
    EXPECT_NE(dlsym(module_, name), nullptr) << name;
  EXPECT_EQ(dlsym(module_, "_ZN4ovra13ClassTableEv"), nullptr);
  EXPECT_EQ(reinterpret_cast<NoArgFn>(dlsym(module_, "DllRegisterServer"))(), S_OK);
  EXPECT_EQ(reinterpret_cast<NoArgFn>(dlsym(module_, "DllUnregisterServer"))(), S_OK);
}

TEST_F(ModuleExports, EveryClassObjectCreatesItsObject) {
  ASSERT_EQ(canUnloadNow_(), S_OK);
  for (const CLSID& clsid : kClasses) {
    SCOPED_TRACE(ole::GuidToStringA(clsid));
    ComPtr<IClassFactory> factory = Factory(clsid);
    ASSERT_TRUE(factory);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
    ASSERT_TRUE(object);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    object = nullptr;
    EXPECT_EQ(canUnloadNow_(), S_OK);
  }
}

TEST_F(ModuleExports, ClassObjectAnswersOnlyItsInterfaces) {
  ComPtr<IClassFactory> factory = Factory(kSymbolServer);
  ComPtr<IUnknown> asUnknown;
  ASSERT_EQ(getClassObject_(kSymbolServer, IID_IUnknown, asUnknown.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(factory.get()), asUnknown.get());
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject_(kSymbolServer, IID_IErrorInfo, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(getClassObject_(kSymbolServer, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleExports, UnknownClassIdsAreNotAvailable) {
  // The same Data1 as Osmirex, so the lookup starts in an occupied slot.
  const CLSID sameHome{ovra::CLSID_Osmirex.Data1, 0, 0, {}};
  const CLSID unknown{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  for (const CLSID& clsid : {sameHome, unknown}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(ModuleExports, LockServerAndAggregationRules) {
  ComPtr<IClassFactory> factory = Factory(kClasses[0]);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_OK);

  // Aggregation may ask only for IUnknown; refused requests create nothing.
  struct Outer : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IClassFactory, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(canUnloadNow_(), S_OK);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(canUnloadNow_(), S_OK);

  // The inner unknown answers for the inner object and keeps it alive on its own count.
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

}  // namespace
