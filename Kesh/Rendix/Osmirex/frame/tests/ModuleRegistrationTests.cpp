#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/registry.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>

// The class-id interface, declared as a host declares it (outside the unnamed namespace:
// the implementation lives in the module, not in this program).
struct IClassID : IUnknown {
  virtual HRESULT GetCLSID(CLSID* clsid) = 0;
  virtual HRESULT GetProgID(BSTR* progId) = 0;
};

namespace {

const IID IID_IClassID = OLE_GUID("{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC}");

using NoArgFn = ovra::ModuleEntryFn;
using ovra::GetClassObjectFn;

// The built module registers its table, as an installer would, into a temporary registry.
TEST(ModuleRegistration, RegistersTheTableAndAnswersProgIds) {
  auto dir = std::filesystem::temp_directory_path() / ("ovra-modreg-" + std::to_string(::getpid()));
  ole::SetRegistryPath((dir / "registry").string());
  void* module = dlopen(OSMIREX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto reg = reinterpret_cast<NoArgFn>(dlsym(module, ovra::kRegisterServerEntry));
  auto unreg = reinterpret_cast<NoArgFn>(dlsym(module, ovra::kUnregisterServerEntry));
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  ASSERT_EQ(reg(), S_OK);

  const std::wstring key = L"CLSID\\" + ole::GuidToString(ovra::CLSID_Osmirex) + L"\\InprocServer32";
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
  wchar_t text[300];
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::filesystem::canonical(ole::ToUtf8(text)), std::filesystem::canonical(OSMIREX_MODULE_PATH));
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(handle, L"ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, L"Apartment");
  RegCloseKey(handle);

  // IClassID answers from the registration (here for the symbol server).
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(ovra::CLSID_SymbolServer, IID_IClassFactory, factory.OutVoid()), S_OK);
  IClassID* classId = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IClassID, reinterpret_cast<void**>(&classId)), S_OK);
  BSTR progId = nullptr;
  ASSERT_EQ(classId->GetProgID(&progId), S_OK);
  EXPECT_STREQ(progId, L"ovraRendix.SymbolServer.1");
  SysFreeString(progId);
  classId->Release();
  factory = nullptr;

  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"ovraRendix.Osmirex", 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND);
  const std::wstring symbolServerKey = L"CLSID\\" + ole::GuidToString(ovra::CLSID_SymbolServer);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, symbolServerKey.c_str(), 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND);
  dlclose(module);
  std::filesystem::remove_all(dir);
}

}  // namespace
