#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <ole/registry.h>

#include "frame/ClassRegistration.h"
#include "frame/RegistryKeys.h"

namespace {

using ovra::ClassTableEntry;

const CLSID kFirst = OLE_GUID("{0A000001-0000-4000-8000-000000000001}");
const CLSID kSecond = OLE_GUID("{0A000001-0000-4000-8000-000000000002}");
const GUID kCategory = OLE_GUID("{0A000001-0000-4000-8000-0000000000C1}");
const GUID kOwnCategory = OLE_GUID("{0A000001-0000-4000-8000-0000000000C2}");

// A registry file of the test's own.
class ClassRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ovra-classreg-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    ole::SetRegistryPath((dir_ / "registry").string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static bool Exists(const std::wstring& path, HKEY hive = HKEY_CLASSES_ROOT) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  static std::wstring Text(const std::wstring& path, const wchar_t* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    wchar_t buffer[300];
    DWORD size = sizeof buffer;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
  }

  // Two classes (the second free-threaded, with a category and an error lookup naming the
  // first) after a category entry.
  ClassTableEntry table_[4] = {
      {nullptr, L"Own category", nullptr, {&kOwnCategory}, 0, nullptr, 0, 1},
      {&kFirst, L"First", nullptr, {}, 0, nullptr, 0, 0},
      {&kSecond, L"Second", nullptr, {&kCategory}, 0, &kFirst, 1, 0},
      {nullptr, nullptr, nullptr, {}, 0, nullptr, 0, 0},
  };
  std::filesystem::path dir_;
};

TEST_F(ClassRegistration, WritesEveryKeyOfEveryClassAndRemovesThem) {
  ASSERT_EQ(ovra::RegisterClasses(table_), S_OK);
  ASSERT_EQ(ovra::RegisterClasses(table_), S_OK);  // again: the same keys

  const std::wstring second = L"CLSID\\" + ole::GuidToString(kSecond);
  EXPECT_EQ(Text(second), L"ovraRendix.Second");
  EXPECT_EQ(Text(second + L"\\InprocServer32", L"ThreadingModel"), L"Free");
  EXPECT_EQ(Text(L"CLSID\\" + ole::GuidToString(kFirst) + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(Text(second + L"\\VersionIndependentProgID"), L"ovraRendix.Second");
  EXPECT_EQ(Text(second + L"\\ProgID"), L"ovraRendix.Second.1");
  EXPECT_EQ(Text(second + L"\\TypeLib"), ole::GuidToString(ovra::LIBID_Osmirex));
  EXPECT_EQ(Text(L"ovraRendix.Second"), L"ovraRendix.Second");
  EXPECT_EQ(Text(L"ovraRendix.Second\\CLSID"), ole::GuidToString(kSecond));
  EXPECT_EQ(Text(L"ovraRendix.Second\\CurVer"), L"ovraRendix.Second.1");
  EXPECT_EQ(Text(L"ovraRendix.Second.1"), L"ovraRendix.Second");
  EXPECT_EQ(Text(L"ovraRendix.Second.1\\CLSID"), ole::GuidToString(kSecond));
  EXPECT_TRUE(Exists(second + L"\\Implemented Categories\\" + ole::GuidToString(CATID_Programmable)));
  EXPECT_TRUE(Exists(second + L"\\Implemented Categories\\" + ole::GuidToString(kCategory)));
  EXPECT_EQ(Text(second + L"\\ExtendedErrors\\" + ole::GuidToString(kFirst)), L"ovraRendix.First.1");
  EXPECT_EQ(Text(L"Component Categories\\" + ole::GuidToString(kOwnCategory), L"409"), L"Own category");

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kSecond, &progId), S_OK);
  EXPECT_STREQ(progId, L"ovraRendix.Second.1");
  CoTaskMemFree(progId);

  ASSERT_EQ(ovra::UnregisterClasses(table_), S_OK);
  for (const CLSID* clsid : {&kFirst, &kSecond}) EXPECT_FALSE(Exists(L"CLSID\\" + ole::GuidToString(*clsid)));
  for (const wchar_t* key : {L"ovraRendix.First", L"ovraRendix.First.1", L"ovraRendix.Second", L"ovraRendix.Second.1"})
    EXPECT_FALSE(Exists(key)) << key;
  EXPECT_FALSE(Exists(L"Component Categories\\" + ole::GuidToString(kOwnCategory)));
  EXPECT_EQ(ProgIDFromCLSID(kSecond, &progId), REGDB_E_CLASSNOTREG);
  // Nothing registered: removal succeeds.
  EXPECT_EQ(ovra::UnregisterClasses(table_), S_OK);
}

TEST_F(ClassRegistration, MissingProgIdKeysFailRemovalAfterTheClassKey) {
  ASSERT_EQ(ovra::RegisterClasses(table_ + 1), S_OK);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"ovraRendix.First"), ERROR_SUCCESS);
  EXPECT_EQ(ovra::UnregisterClasses(table_ + 1), ovra::SELFREG_E_CLASS);
  EXPECT_FALSE(Exists(L"CLSID\\" + ole::GuidToString(kFirst)));
  EXPECT_TRUE(Exists(L"ovraRendix.First.1"));
  // A table without entries does nothing.
  EXPECT_EQ(ovra::RegisterClasses(table_ + 3), S_OK);
}

TEST_F(ClassRegistration, SettingsPathsAreRedirectedIntoTheInstallationBranch) {
  setenv("OVRA_INSTALL_NAME", "Server", 1);
  setenv("OVRA_INSTALL_QUALIFIER", "11.3", 1);
  const std::wstring classKey = L"CLSID\\" + ole::GuidToString(ovra::CLSID_Osmirex);
  struct Case {
    std::wstring path;
    std::wstring expected;
    bool redirected;
  } cases[] = {
      {L"SOFTWARE\\OVRA\\Settings", L"SOFTWARE\\OVRA\\Server11.3\\Settings", true},
      {L"\\software\\ovra\\Settings", L"\\SOFTWARE\\OVRA\\Server11.3\\Settings", true},
      {L"SOFTWARE\\OVRA\\Server11.3\\Settings", L"SOFTWARE\\OVRA\\Server11.3\\Settings", false},
      {classKey, classKey, false},
  };
  for (const Case& c : cases) {
    bool redirected = !c.redirected;
    EXPECT_EQ(ovra::RedirectKeyPath(c.path, &redirected), c.expected);
    EXPECT_EQ(redirected, c.redirected);
  }
  setenv("OVRA_INSTALL_VERSIONED_KEYS", "1", 1);
  bool redirected = false;
  EXPECT_EQ(ovra::RedirectKeyPath(L"SOFTWARE\\OVRA\\Settings", &redirected), L"SOFTWARE\\OVRA\\Server\\Settings");

  // Keys made through the helpers land in the branch; deletion follows the same path.
  HKEY key = nullptr;
  ASSERT_EQ(ovra::CreateRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OVRA\\Settings\\Deep", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(Exists(L"SOFTWARE\\OVRA\\Server\\Settings\\Deep", HKEY_LOCAL_MACHINE));
  EXPECT_TRUE(ovra::DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OVRA\\Settings"));
  EXPECT_FALSE(Exists(L"SOFTWARE\\OVRA\\Server\\Settings", HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(ovra::DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OVRA\\Settings"));
  for (const char* name : {"OVRA_INSTALL_NAME", "OVRA_INSTALL_QUALIFIER", "OVRA_INSTALL_VERSIONED_KEYS"}) unsetenv(name);
}

}  // namespace
