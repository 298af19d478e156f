/*
 * Checks the way from a registration path such as /cloudStores/good to a usable ICloudStorage, and
 * the rewriting of a store's end point to the name of this host. The fixture installs a host
 * configuration whose data stores are valid or wrong in one respect each, and the lookups reach
 * them through the server's admin objects. Failures are checked in full: the HRESULT, the emptied
 * outputs and a part of the message. EndPointStore stands in for a store with a URL, since the
 * configured ones are folders.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include "Plandra/CacheStoreLookup.h"
#include "Plandra/MessageConnection.h"
#include <ole/refcounted.h>
#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/HostConfiguration.h"
#include "Qzbase/ServerAdmin.h"

namespace {

namespace fs = std::filesystem;
using plandra::CacheUtils::GetCacheRegistrationPath;
using plandra::CacheUtils::GetCloudStore;

// Escapes quotes and backslashes so that a path can stand inside a JSON string: a"b becomes a\"b.
std::string JsonText(const fs::path& p) {
  std::string out;
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The host configuration is shared by the whole process, so each test installs its own and takes
// it out again.
class CacheStoreLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cache-store-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    top_ = pattern;
    fs::create_directories(top_ / "store" / "zintarcache");
    // A path that exists without being a folder, for the store "isFile".
    std::ofstream(top_ / "file") << "not a folder";
    // Only "good" can be opened. "share" points to the same existing folder, so its type is the
    // only reason to refuse it.
    const std::string json = R"({"dataStores": [
      {"id": "good", "type": "cloudStore", "folder": ")" + JsonText(top_ / "store") + R"(", "inServerURL": "/tiles"},
      {"id": "isFile", "type": "cloudStore", "folder": ")" + JsonText(top_ / "file") + R"("},
      {"id": "missing", "type": "cloudStore", "folder": ")" + JsonText(top_ / "gone") + R"("},
      {"id": "relative", "type": "cloudStore", "folder": "store"},
      {"id": "noFolder", "type": "cloudStore"},
      {"id": "share", "type": "folder", "folder": ")" + JsonText(top_ / "store") + R"("}]})";
    auto c = std::make_shared<HostConfiguration>();
    ASSERT_EQ(S_OK, HostConfiguration::Parse(json, c.get()));
    QzInstallHostConfiguration(c);
  }
  void TearDown() override {
    // Without this the next user of the configuration would see stores in a folder that is about
    // to be deleted.
    QzInstallHostConfiguration(nullptr);
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    fs::remove_all(top_, ec);
  }
  // Walks from the connection factory over the connection and the object manager to the admin
  // object, and asks it for the item. A failed step or an unknown id gives an empty pointer, so
  // callers test the pointer and get no HRESULT.
  ComPtr<IDataStoreItem> Item(const wchar_t* id) {
    ComPtr<IServerConnectionFactory> factory;
    ComPtr<IUnknown> connection, manager, admin;
    ComPtr<IDataStoreItem> item;
    if (FAILED(QzCreateInstance(CLSID_ServerConnectionFactory, nullptr, CLSCTX_ALL, IID_IServerConnectionFactory,
                                factory.OutVoid())) ||
        FAILED(factory->Open(&connection)) ||
        FAILED(connection.As<IServerConnection>()->get_ServerObjectManager(&manager)) ||
        FAILED(manager.As<IServerObjectAdminAccess>()->get_ServerObjectAdmin(&admin)))
      return item;
    admin.As<IServerObjectAdmin3>()->GetDataStoreItem(BString(id), &item);
    return item;
  }
  fs::path top_;
};

TEST_F(CacheStoreLookup, RegistrationPathsOfItems) {
  std::wstring path, why;
  ASSERT_TRUE(Item(L"good"));
  EXPECT_EQ(S_OK, GetCacheRegistrationPath(Item(L"good").get(), &path, &why));
  EXPECT_EQ(L"/cloudStores/good", path);
  EXPECT_EQ(E_INVALIDARG, GetCacheRegistrationPath(Item(L"share").get(), &path, &why));
  // path still held "/cloudStores/good" from the call before, so this shows that a failure clears
  // it.
  EXPECT_TRUE(path.empty());
  EXPECT_NE(std::wstring::npos, why.find(L"not a cloud store"));
  EXPECT_FALSE(Item(L"unknown")) << "an unknown id gives no item";
  BString url;
  ASSERT_EQ(S_OK, Item(L"good")->get_InServerURL(url.Out()));
  EXPECT_EQ(L"/tiles", url.str());
}

TEST_F(CacheStoreLookup, CloudStoresByRegistrationPath) {
  // What follows the prefix has to be a single id. "good/../share" is refused as a name and not
  // resolved to "share", which would give the other message, "not a cloud store".
  const struct {
    const wchar_t* text;
    HRESULT expected;
    const wchar_t* message;  // part of the failure's message
  } cases[] = {
      {L"/cloudStores/good", S_OK, L""},
      {L"/cloudStores/unknown", E_INVALIDARG, L"No data-store item has the id unknown"},
      {L"/cloudStores/isFile", E_INVALIDARG, L"is missing or not a folder"},
      {L"/cloudStores/missing", E_INVALIDARG, L"is missing or not a folder"},
      {L"/cloudStores/relative", E_INVALIDARG, L"is missing or not a folder"},
      {L"/cloudStores/noFolder", E_INVALIDARG, L"is missing or not a folder"},
      {L"/cloudStores/share", E_INVALIDARG, L"not a cloud store"},
      {L"/cloudStores/", E_INVALIDARG, L"names no cloud store"},
      {L"/cloudStores/good/../share", E_INVALIDARG, L"names no cloud store"},
      {L"x/cloudStore/abc", E_INVALIDARG, L"names no cloud store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.text));
    BString separator;
    ComPtr<ICloudStorage> store;
    std::wstring why;
    // The outputs are new in each pass, so what they hold afterwards comes from this call alone.
    EXPECT_EQ(c.expected, GetCloudStore(c.text, false, separator.Out(), store.GetAddressOf(), &why));
    if (c.expected == S_OK) {
      ASSERT_TRUE(store);
      EXPECT_EQ(L"/", separator.str());
      // Starts as true, so the check below passes only if the call really writes false. The folder
      // zintarcache exists; the object in it does not.
      VARIANT_BOOL exists = VARIANT_TRUE;
      EXPECT_EQ(S_OK, store->ObjectExists(BString(L"zintarcache/none.xml"), &exists));
      EXPECT_EQ(VARIANT_FALSE, exists);
    } else {
      EXPECT_FALSE(store);
      EXPECT_TRUE(separator.IsEmpty());
      EXPECT_NE(std::wstring::npos, why.find(c.message)) << ole::ToUtf8(why);
    }
  }
}

TEST_F(CacheStoreLookup, NoHostConfigurationNoStore) {
  // Replaces the fixture's configuration with none, so the lookup fails before any store id
  // matters, and the reason has to mention the admin object.
  QzInstallHostConfiguration(nullptr);
  BString separator;
  ComPtr<ICloudStorage> store;
  std::wstring why;
  EXPECT_TRUE(FAILED(GetCloudStore(L"/cloudStores/good", false, separator.Out(), store.GetAddressOf(), &why)));
  EXPECT_FALSE(store);
  EXPECT_NE(std::wstring::npos, why.find(L"admin")) << ole::ToUtf8(why);
}

// A store reached through an end point URL.
class EndPointStore final : public ole::RefCounted<ICloudStorage, ICloudStorageEndPoint> {
 public:
  explicit EndPointStore(const wchar_t* url) : url_(url) {}
  // One object answers for two interfaces, and each cast selects the matching base. IUnknown
  // shares the ICloudStorage pointer, so the object's identity is the same whichever interface is
  // asked. Success adds a reference for the caller; an unknown interface sets the output to null.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ICloudStorage) *out = static_cast<ICloudStorage*>(this);
    else if (iid == IID_ICloudStorageEndPoint) *out = static_cast<ICloudStorageEndPoint*>(this);
    else return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT get_Provider(BSTR* p) override { return BString(L"test").CopyTo(p); }
  HRESULT get_PathSeparator(BSTR* p) override { return BString(L"/").CopyTo(p); }
  HRESULT ObjectExists(BSTR, VARIANT_BOOL* e) override { return *e = VARIANT_FALSE, S_OK; }
  HRESULT WriteObject(BSTR, SAFEARRAY*) override { return E_NOTIMPL; }
  HRESULT ReadObject(BSTR, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT DeleteObject(BSTR) override { return E_NOTIMPL; }
  HRESULT put_ServiceId(BSTR) override { return S_OK; }
  HRESULT get_EndPoint(BSTR* url) override { return BString(url_).CopyTo(url); }
  // Keeps the new URL where the test can read it directly through url_.
  HRESULT put_EndPoint(BSTR url) override { return url_ = url, S_OK; }
  std::wstring url_;
};

TEST_F(CacheStoreLookup, EndPointsMoveToThisHost) {
  char name[256] = {};
  // The buffer is zeroed and one byte is held back, so the name is terminated even if it is cut
  // short.
  ASSERT_EQ(0, gethostname(name, sizeof name - 1));
  const std::wstring host = ole::FromUtf8(name);
  // Only the host part may change: scheme, port, path and query stay. Another scheme, a user name
  // in the URL or a missing scheme is refused, and then the store must keep its old URL.
  const struct {
    const wchar_t* from;
    HRESULT expected;
    std::wstring to;
  } cases[] = {
      {L"https://store.cluster.local:9000/bucket/a?x=1", S_OK, L"https://" + host + L":9000/bucket/a?x=1"},
      {L"http://store", S_OK, L"http://" + host},
      {L"ftp://store/bucket", E_INVALIDARG, L"ftp://store/bucket"},
      {L"https://user@store/bucket", E_INVALIDARG, L"https://user@store/bucket"},
      {L"store/bucket", E_INVALIDARG, L"store/bucket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.from));
    ComPtr<EndPointStore> store;
    store.Attach(new EndPointStore(c.from));
    std::wstring why;
    EXPECT_EQ(c.expected, plandra::CacheUtils::ModifyEndPointUsingCurrentHost(store.get(), &why));
    EXPECT_EQ(c.to, store->url_);
  }
  BString separator;
  ComPtr<ICloudStorage> folder;
  std::wstring why;
  ASSERT_EQ(S_OK, GetCloudStore(L"/cloudStores/good", false, separator.Out(), folder.GetAddressOf(), &why));
  // S_FALSE sets "nothing to change" apart from a failure, so the call can also be made on stores
  // of this kind.
  EXPECT_EQ(S_FALSE, plandra::CacheUtils::ModifyEndPointUsingCurrentHost(folder.get(), &why)) << "a folder has no end point";
}

TEST_F(CacheStoreLookup, InServerInfoGivesTheStoreUrlAndAConnection) {
  BString url;
  ComPtr<IUnknown> connection;
  ASSERT_EQ(S_OK, plandra::CacheUtils::GetInServerInfo(L"Countries", L"MapServer", L"http://127.0.0.1:1/tiles", url.Out(),
                                                       connection.GetAddressOf()));
  EXPECT_EQ(L"http://127.0.0.1:1/tiles", url.str());
  // The connection is returned as IUnknown, so the test asks for the interface a caller would use.
  EXPECT_TRUE(connection.As<IMessageConnection>());
  // Emptied first, so that the last check is not looking at the earlier connection.
  connection.Reset();
  // An empty service name is refused although the type and the URL are given.
  EXPECT_EQ(E_INVALIDARG, plandra::CacheUtils::GetInServerInfo(L"", L"MapServer", L"x", url.Out(), connection.GetAddressOf()));
  EXPECT_FALSE(connection);
}

}  // namespace
