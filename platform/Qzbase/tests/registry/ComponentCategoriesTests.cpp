/*
 * Registers component categories through the categories manager and looks at the resulting
 * registry keys directly, then checks that the installation's name and qualifier come from
 * environment variables. The steps of the first test build on each other: a category is described,
 * assigned to a class, withdrawn and finally deleted.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <ole/comptr.h>
#include <ole/registry.h>

#include "Qzbase/ClassRegistry.h"
#include "Qzbase/ComponentCategories.h"
#include "Qzbase/SideBySide.h"

namespace {

// Any failure to open counts as absent, not just a missing key. The handle is closed at once, so
// only the answer is left.
bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(ComponentCategories, RegistersDescriptionsAndImplementedCategories) {
  auto dir = std::filesystem::temp_directory_path() / ("ovra-cat-" + std::to_string(::getpid()));
  // Comes before the manager is created and before any key is written, so that all keys of this
  // test go to its own folder, which the last line deletes.
  ole::SetRegistryPath((dir / "registry").string());
  ComPtr<ICatRegister> manager;
  ASSERT_EQ(QzCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister, manager.OutVoid()),
            S_OK);

  CATEGORYINFO info{OLE_GUID("{11111111-2222-3333-4444-555555555555}"), 1033, {}};
  std::wstring longName(200, L'x');
  // With 127 characters copied from a longer source, wcsncpy adds no terminator. The zero that
  // ends the text comes from the empty braces in the initializer.
  wcsncpy(info.szDescription, longName.c_str(), 127);
  ASSERT_EQ(manager->RegisterCategories(1, &info), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Component Categories\\{11111111-2222-3333-4444-555555555555}", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  wchar_t text[200];
  DWORD size = sizeof text;
  // The value is named after the locale in hexadecimal: 1033 is 0x409.
  ASSERT_EQ(RegQueryValueExW(key, L"409", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), std::wstring(127, L'x'));
  RegCloseKey(key);

  const CLSID clsid = OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}");
  CATID categories[] = {OLE_GUID("{40FC6ED5-2438-11CF-A3DB-080036F12502}"), info.catid};
  const std::wstring implemented = L"CLSID\\{84336D19-721E-44F6-8A6C-B8320C486679}\\Implemented Categories";
  ASSERT_EQ(manager->RegisterClassImplCategories(clsid, 2, categories), S_OK);
  EXPECT_TRUE(KeyExists(implemented + L"\\{40FC6ED5-2438-11CF-A3DB-080036F12502}"));
  // The count of 1 withdraws only the first category, so the parent key must stay for the second.
  ASSERT_EQ(manager->UnRegisterClassImplCategories(clsid, 1, categories), S_OK);
  EXPECT_FALSE(KeyExists(implemented + L"\\{40FC6ED5-2438-11CF-A3DB-080036F12502}"));
  EXPECT_TRUE(KeyExists(implemented));
  ASSERT_EQ(manager->UnRegisterClassImplCategories(clsid, 1, categories + 1), S_OK);
  EXPECT_FALSE(KeyExists(implemented));  // the emptied parent goes too

  ASSERT_EQ(manager->UnRegisterCategories(1, &info.catid), S_OK);
  EXPECT_FALSE(KeyExists(L"Component Categories\\{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ(manager->RegisterClassReqCategories(clsid, 1, categories), E_NOTIMPL);
  std::filesystem::remove_all(dir);
}

TEST(SideBySide, InstallationFromEnvironment) {
  // The environment belongs to the whole process, so each variable set here is unset again before
  // the test ends.
  setenv("OVRA_INSTALL_NAME", "Server", 1);
  setenv("OVRA_INSTALL_QUALIFIER", "11.3", 1);
  OVRASxS::Installation install;
  ASSERT_EQ(OVRASxS::GetCurrentInstallation(&install), S_OK);
  EXPECT_EQ(install.name, L"Server");
  EXPECT_EQ(install.qualifier, L"11.3");
  setenv("OVRA_INSTALL_VERSIONED_KEYS", "true", 1);
  EXPECT_TRUE(OVRASxS::InstallUsesVersionedRegKeys());
  unsetenv("OVRA_INSTALL_VERSIONED_KEYS");
  // The answer changes within one process, so the variable is read on each call and not
  // remembered.
  EXPECT_FALSE(OVRASxS::InstallUsesVersionedRegKeys());
  unsetenv("OVRA_INSTALL_NAME");
  unsetenv("OVRA_INSTALL_QUALIFIER");
  EXPECT_EQ(OVRASxS::GetCurrentInstallation(nullptr), E_POINTER);
}

}  // namespace
