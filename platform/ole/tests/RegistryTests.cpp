/*
 * Tests the registry functions, which here keep their keys in a plain text file. The fixture
 * points the library at a file in a temporary directory of its own for each test and removes the
 * directory afterwards. Tests write keys through the API or straight into the file, then read them
 * back through fresh handles, checking persistence, deletion rules, hive separation and the ProgID
 * lookups built on top.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <ole/oleauto.h>
#include <ole/registry.h>

namespace {

// Each test works on a registry file of its own.
class Registry : public ::testing::Test {
 protected:
  // Process id and test name make the directory unique, so parallel runs do not meet. Leftovers
  // are removed first, and the directory is not created here: a test that writes the file itself
  // has to create it.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ovra-reg-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    ole::SetRegistryPath((dir_ / "registry").string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Stores the text with its terminator, measured in bytes; a null name means the key's default
  // value. It returns void because the ASSERT macros need that.
  static void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  // Failures come back as marker texts, so a test can expect a missing key with an ordinary
  // comparison. The key is closed before the status is looked at, so no path leaks it.
  static std::wstring GetText(HKEY parent, const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    wchar_t buffer[260];
    DWORD size = sizeof buffer, type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return L"<no value>";
    // The size is in bytes and includes the terminator stored by SetText, hence the division and
    // the minus one.
    return std::wstring(buffer, size / sizeof(wchar_t) - 1);
  }

  std::filesystem::path dir_;
};

TEST_F(Registry, KeysValuesAndDefaultsPersistAcrossReload) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // The levels in between are created along with the last one.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{1}\\InprocServer32", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  SetText(key, nullptr, L"/opt/lib/libX.so");
  SetText(key, L"ThreadingModel", L"Apartment");
  // Quotes, a backslash, a line break and a non-ASCII letter are the characters that a text file
  // format can most easily spoil.
  SetText(key, L"Quoted", L"a \"b\" \\ c\nd é");
  DWORD number = 42;
  ASSERT_EQ(RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), sizeof number), ERROR_SUCCESS);
  RegCloseKey(key);

  // A fresh read of the file gives the same content; names ignore case.
  ole::SetRegistryPath((dir_ / "registry").string());
  EXPECT_EQ(GetText(HKEY_CLASSES_ROOT, L"clsid\\{1}\\inprocserver32", nullptr), L"/opt/lib/libX.so");
  EXPECT_EQ(GetText(HKEY_CLASSES_ROOT, L"CLSID\\{1}\\InprocServer32", L"threadingmodel"), L"Apartment");
  EXPECT_EQ(GetText(HKEY_CLASSES_ROOT, L"CLSID\\{1}\\InprocServer32", L"Quoted"), L"a \"b\" \\ c\nd é");
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{1}\\InprocServer32", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = sizeof number;
  // Cleared so that 42 can only come from the registry.
  number = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(number, 42u);
  // Too small a buffer reports the size needed.
  char tiny[2];
  size = sizeof tiny;
  EXPECT_EQ(RegQueryValueExW(key, L"ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(tiny), &size),
            ERROR_MORE_DATA);
  // Nine characters of "Apartment" and the terminator.
  EXPECT_EQ(size, 10 * sizeof(wchar_t));
  EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // Hives are apart.
  EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, L"CLSID\\{1}\\InprocServer32", nullptr), L"<no key>");
}

TEST_F(Registry, EnumerateAndDeleteOnlyLeafKeys) {
  HKEY root = nullptr, sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\T", 0, nullptr, 0, KEY_WRITE, nullptr, &root, nullptr),
            ERROR_SUCCESS);
  // The second name creates "A" as the parent of "deep", so root has two direct subkeys.
  for (const wchar_t* name : {L"b", L"A\\deep"}) {
    ASSERT_EQ(RegCreateKeyExW(root, name, 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  wchar_t name[16];
  DWORD length = 16;
  ASSERT_EQ(RegEnumKeyExW(root, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // "A" comes first although "b" was created before it, so the order is not that of creation.
  EXPECT_STREQ(name, L"A");
  EXPECT_EQ(length, 1u);
  // The length goes in as the room in the buffer and comes out as the characters written, so it is
  // set again before each call.
  length = 16;
  // Indexes 0 and 1 are the direct subkeys; "deep" does not count.
  EXPECT_EQ(RegEnumKeyExW(root, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // A key with subkeys is refused, so "deep" has to go before "A" can. RegDeleteTreeW below
  // removes a whole branch at once.
  EXPECT_EQ(RegDeleteKeyW(root, L"A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(root, L"A\\deep"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(root, L"A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(root, L"A"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCreateKeyExW(root, L"b\\c\\d", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  EXPECT_EQ(RegDeleteTreeW(root, L"b"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(root, L"b"), ERROR_FILE_NOT_FOUND);
  // Works because both branches below it are gone by now. The handle in root stays open on purpose
  // for the next checks.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\T"), ERROR_SUCCESS);
  // The open handle now names a deleted key.
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExW(root, L"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(root, L"again", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\T", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  // Closing still succeeds for a handle whose key is deleted, but the handle is used up, as the
  // second close shows.
  EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(root), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, ChangesByAnotherWriterAreSeen) {
  // An output stream creates no directories, so this must come first.
  std::filesystem::create_directories(dir_);
  {
    // The block ends the stream's life, which flushes and closes the file before the registry
    // reads it.
    std::ofstream out(dir_ / "registry");
    out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovra\\ZintarOrrin]\n\"InstallDir\"=sz:\"/opt/zintar\"\n";
  }
  EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ovra\\ZintarOrrin", L"InstallDir"), L"/opt/zintar");
  {
    // The new path is longer than the old one, so the file changes in size even when both writes
    // fall within the same timestamp tick.
    std::ofstream out(dir_ / "registry");
    out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovra\\ZintarOrrin]\n\"InstallDir\"=sz:\"/srv/other/zintar\"\n";
  }
  EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ovra\\ZintarOrrin", L"InstallDir"), L"/srv/other/zintar");
}

TEST_F(Registry, ProgIdLookupsReadClassesRoot) {
  const CLSID clsid = OLE_GUID("{84336D19-721E-44F6-8A6C-B8320C486679}");
  LPOLESTR progId = nullptr;
  // Nothing is registered yet, so the later success must come from the keys written below.
  EXPECT_EQ(ProgIDFromCLSID(clsid, &progId), REGDB_E_CLASSNOTREG);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{84336D19-721E-44F6-8A6C-B8320C486679}\\ProgID", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetText(key, nullptr, L"ovraRendix.Osmirex.1");
  RegCloseKey(key);
  // The two directions use separate keys: class id to the name ending in .1, and the name without
  // a number back to the class id. Each lookup is served by its own entry.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"ovraRendix.Osmirex\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  SetText(key, nullptr, L"{84336D19-721E-44F6-8A6C-B8320C486679}");
  RegCloseKey(key);

  ASSERT_EQ(ProgIDFromCLSID(clsid, &progId), S_OK);
  EXPECT_STREQ(progId, L"ovraRendix.Osmirex.1");
  // The text was allocated for the caller, who frees it with the COM task allocator.
  CoTaskMemFree(progId);
  CLSID found{};
  ASSERT_EQ(CLSIDFromProgID(L"ovraRendix.Osmirex", &found), S_OK);
  EXPECT_EQ(found, clsid);
  EXPECT_EQ(CLSIDFromProgID(L"ovraRendix.Nothing", &found), CO_E_CLASSSTRING);
}

}  // namespace
