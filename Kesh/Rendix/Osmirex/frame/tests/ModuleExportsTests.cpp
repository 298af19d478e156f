#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using NoArgFn = HRESULT (*)();

const CLSID kClasses[] = {
    OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}"), OLE_GUID("{20BAB064-0ACF-4DA2-89B7-A2980694AA04}"),
    OLE_GUID("{7272C82C-91E9-46F6-95CC-A5B10432D710}"), OLE_GUID("{90414A88-129A-4244-87AD-B6BE9E2A43F4}"),
    OLE_GUID("{25DE01E6-A449-45CA-894D-18983188890F}"), OLE_GUID("{29ED408D-27A0-41AF-9831-554476EBEADE}"),
    OLE_GUID("{5A26678F-5307-4210-BE64-7F917E020825}"), OLE_GUID("{0B457F85-B768-44D7-B4CB-8AAD540F6B99}"),
    OLE_GUID("{3E4E803E-A5D0-48B2-88CE-69943214324C}"), OLE_GUID("{E434B0A9-74F8-4AE7-A19B-3C275849D344}"),
    OLE_GUID("{49D76E4F-D638-42AD-8F8D-3D10188BD279}"), OLE_GUID("{17B9321D-E6D0-44D4-B6F8-B577676BD387}"),
    OLE_GUID("{38341684-9046-4B49-B930-A9BD9C00DC61}"), OLE_GUID("{8FC7CB05-57D8-4417-A31E-D93A2301846C}"),
    OLE_GUID("{45D05FEE-FE5E-466C-AC72-BAE5A5FE5610}"),
};
const CLSID kSymbolServer = kClasses[14];

class ModuleExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = dlopen(OSMIREX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(module_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<NoArgFn>(dlsym(module_, "DllCanUnloadNow"));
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
  const CLSID sameHome = OLE_GUID("{84336D19-0000-0000-0000-000000000000}");
  for (const CLSID& clsid : {sameHome, OLE_GUID("{00000000-0000-0000-0000-000000000001}")}) {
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
