/*
 * Checks that a file system store is created only for an existing absolute folder, and that its
 * objects stay inside that folder. The fixture makes a fresh temporary folder with the store one
 * level down, and builds stores from JSON descriptions through the factory. The tests then write,
 * read, upload and delete objects through the store, and look at the disk directly to see where
 * the bytes went. A service id has to be set before the object calls, because it names the
 * subfolder they work in.
 */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Plandra/CloudStorage.h>

namespace {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X letters in place, so it needs a writable string, and the path is taken
  // from that string afterwards. A fatal failure here keeps the test body from running.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "plandra-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    // The store's folder sits in a folder of its own, so an escape shows up beside it.
    top_ = pattern;
    dir_ = top_ / "store";
    fs::create_directory(dir_);
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_StorageFactory, nullptr, CLSCTX_ALL, IID_IStorageFactory, factory_.OutVoid()));
  }
  void TearDown() override { fs::remove_all(top_); }

  // Trouble in building the JSON is returned as E_UNEXPECTED, so it can't pass for the
  // E_INVALIDARG that the tests expect from the factory.
  HRESULT Create(const std::wstring& json, ICloudStorage** store) {
    ComPtr<IJSONObject> description;
    if (FAILED(QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, description.OutVoid())) ||
        FAILED(description->FromJSONString(BString(json))))
      return E_UNEXPECTED;
    return factory_->CreateStore(description, store);
  }
  // The path goes into the JSON text unescaped, so it must hold no quotes or backslashes.
  std::wstring Folder(const fs::path& path) { return L"{\"provider\":\"fileSystem\",\"info\":{\"path\":\"" + path.wstring() + L"\"}}"; }

  // The caller owns the array and destroys it after the call it is passed to.
  static SAFEARRAY* Bytes(const std::string& text) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::copy(text.begin(), text.end(), static_cast<char*>(data));
    SafeArrayUnaccessData(array);
    return array;
  }
  // The upper bound is inclusive: "image bytes" has 11 characters and upper bound 10. The array
  // still belongs to the caller.
  static std::string Text(SAFEARRAY* array) {
    void* data = nullptr;
    LONG upper = -1;
    SafeArrayGetUBound(array, 1, &upper);
    SafeArrayAccessData(array, &data);
    std::string text(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
    SafeArrayUnaccessData(array);
    return text;
  }

  fs::path top_, dir_;
  ComPtr<IStorageFactory> factory_;
};

// The provider name is matched without regard to case. A missing folder is refused, not created,
// and a relative path is refused too.
TEST_F(StorageTest, OnlyALocalFolderStoreIsCreated) {
  const struct {
    std::wstring json;
    HRESULT result;
  } cases[] = {
      {Folder(dir_), S_OK},
      {L"{\"provider\":\"FILESYSTEM\",\"info\":{\"path\":\"" + dir_.wstring() + L"\"}}", S_OK},
      {L"{\"provider\":\"s3\",\"info\":{\"secretKey\":\"TOPSECRET\"}}", E_INVALIDARG},
      {L"{\"provider\":\"fileSystem\",\"info\":{}}", E_INVALIDARG},
      {L"{\"provider\":\"fileSystem\"}", E_INVALIDARG},
      {Folder(dir_ / "missing"), E_INVALIDARG},
      {Folder("relative/folder"), E_INVALIDARG},
  };
  for (const auto& c : cases) {
    ComPtr<ICloudStorage> store;
    EXPECT_EQ(c.result, Create(c.json, &store)) << std::string(c.json.begin(), c.json.end());
    EXPECT_EQ(c.result == S_OK, store != nullptr);
  }
  // A refusal names the provider, never the settings.
  ComPtr<ICloudStorage> store;
  Create(L"{\"provider\":\"s3\",\"info\":{\"secretKey\":\"TOPSECRET\"}}", &store);
  ComPtr<IErrorInfo> error;
  BString description;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &error));
  error->GetDescription(description.Out());
  EXPECT_NE(std::wstring::npos, description.str().find(L"s3"));
  EXPECT_EQ(std::wstring::npos, description.str().find(L"TOPSECRET"));
}

TEST_F(StorageTest, ObjectsLiveUnderTheServiceIdInsideTheFolder) {
  ComPtr<ICloudStorage> store;
  ASSERT_EQ(S_OK, Create(Folder(dir_), &store));
  ComPtr<ICloudStorage2> store2;
  ASSERT_EQ(S_OK, store->QueryInterface(IID_ICloudStorage2, store2.OutVoid()));
  ASSERT_EQ(S_OK, store->put_ServiceId(BString(L"S1")));
  // A refused id leaves the earlier one in force: the write below still lands under S1.
  EXPECT_EQ(E_INVALIDARG, store->put_ServiceId(BString(L"../up")));

  SAFEARRAY* bytes = Bytes("image bytes");
  EXPECT_EQ(S_OK, store->WriteObject(BString(L"maps/a.png"), bytes));
  SafeArrayDestroy(bytes);
  // Reading the file without the store proves the layout on disk, including the maps folder that
  // the write had to create.
  std::ifstream written(dir_ / "S1" / "maps" / "a.png", std::ios::binary);
  EXPECT_EQ("image bytes", std::string((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>()));
  SAFEARRAY* read = nullptr;
  ASSERT_EQ(S_OK, store->ReadObject(BString(L"maps/a.png"), &read));
  EXPECT_EQ("image bytes", Text(read));
  SafeArrayDestroy(read);

  std::ofstream(dir_ / "local.png", std::ios::binary) << "uploaded";
  EXPECT_EQ(S_OK, store2->UploadFile(BString((dir_ / "local.png").wstring()), BString(L"b.png")));
  VARIANT_BOOL exists = VARIANT_FALSE;
  EXPECT_EQ(S_OK, store->ObjectExists(BString(L"b.png"), &exists));
  EXPECT_EQ(VARIANT_TRUE, exists);
  EXPECT_EQ(S_OK, store->DeleteObject(BString(L"b.png")));
  EXPECT_EQ(S_OK, store->ObjectExists(BString(L"b.png"), &exists));
  EXPECT_EQ(VARIANT_FALSE, exists);
  // A missing object is an ordinary answer for ObjectExists, S_OK with VARIANT_FALSE, but an error
  // for DeleteObject.
  EXPECT_EQ(E_INVALIDARG, store->DeleteObject(BString(L"b.png")));
  EXPECT_EQ(E_INVALIDARG, store2->UploadFile(BString((dir_ / "none.png").wstring()), BString(L"c.png")));

  // Names that would leave the store are refused before anything is touched.
  for (const wchar_t* name : {L"", L"/etc/passwd", L"../x", L"a/../../x", L"a//b", L"a\\b", L"./a", L"a/"}) {
    SAFEARRAY* some = Bytes("x");
    // Some of these, such as "./a" and "a//b", would stay inside the folder. They are refused as
    // well, so an object has one spelling.
    EXPECT_EQ(E_INVALIDARG, store->WriteObject(BString(name), some)) << name;
    SafeArrayDestroy(some);
    EXPECT_EQ(E_INVALIDARG, store->ObjectExists(BString(name), &exists)) << name;
  }
  // From S1, both "../x" and "a/../../x" would end at x in the store folder; taken from the store
  // folder itself, they would end at x beside it. Both places are checked.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_FALSE(fs::exists(top_ / "x"));
}

}  // namespace
