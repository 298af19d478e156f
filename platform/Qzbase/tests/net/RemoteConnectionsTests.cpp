/*
 * Checks URL component encoding, token masking, the registry that finds a token for a URL, and the
 * manager that fetches over HTTP with those tokens. Registrations go in as property sets built by
 * one helper and are read back by another that turns a miss into an empty string, so a lookup is a
 * single comparison. The fetch test talks to a local web site and judges what was sent by that
 * site's request log, not just by the returned codes.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/RemoteConnections.h>
#include <Qzbase/UrlComponent.h>
#include <Qzbase/Variant.h>

#include "LocalSiteTest.h"

namespace {

namespace fs = std::filesystem;

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> result;
  // EXPECT rather than ASSERT, because the bare return inside ASSERT compiles only in void
  // functions. After a failure the caller goes on with whatever the pointer holds, so tests that
  // depend on it check it first.
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), result.OutVoid()));
  return result;
}

ComPtr<IPropertySet> TokenSet(const wchar_t* url, const wchar_t* token) {
  ComPtr<IPropertySet> set = Make<IPropertySet>(CLSID_PropertySet);
  // A null url leaves the property out altogether, which builds the incomplete set that Register
  // answers with E_INVALIDARG.
  if (url) set->SetProperty(BString(L"URL"), Variant(url));
  set->SetProperty(BString(L"externalToken"), Variant(token));
  return set;
}

std::wstring Token(IRemoteConnectionRegistry* registry, const wchar_t* url) {
  ComPtr<IPropertySet> found;
  // A code other than S_OK and a null set both count as a miss. A token that is not a string also
  // ends up as an empty result, so a test cannot tell these cases apart by the return value.
  if (registry->Find(BString(url), &found) != S_OK || !found) return L"";
  Variant token;
  found->GetProperty(BString(L"externalToken"), &token);
  return token.vt == VT_BSTR ? token.bstrVal : L"";
}

TEST(UrlComponent, EncodesReservedCharactersAndDecodesBack) {
  // Each row is checked in both directions. Escapes are made from UTF-8 bytes, not from
  // characters: the last row's first letter is the two bytes C3 A4 and gives %C3%A4, while the
  // euro sign takes three bytes and three escapes.
  const struct {
    const wchar_t* text;
    const wchar_t* encoded;
  } cases[] = {
      {L"", L""},
      {L"abc-_.~XYZ09", L"abc-_.~XYZ09"},
      {L"x/y", L"x%2Fy"},
      {L"a b&c=d?e#f+g%", L"a%20b%26c%3Dd%3Fe%23f%2Bg%25"},
      {L"\u00e4\u20ac", L"%C3%A4%E2%82%AC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoded, QzEncodeUrlComponent(c.text)) << c.text;
    EXPECT_EQ(c.text, QzDecodeUrlComponent(c.encoded)) << c.encoded;
  }
  // Decoding leaves alone what is no complete escape: a percent sign at the end, or one followed
  // by letters that are not hex digits. A plus sign stays a plus and does not become a space.
  EXPECT_EQ(L"100%", QzDecodeUrlComponent(L"100%"));
  EXPECT_EQ(L"%zz+", QzDecodeUrlComponent(L"%zz+"));
}

TEST(TokenMasking, MasksEveryTokenValue) {
  // The name matches in any case and also as the end of a longer one such as access_token. The
  // value stops at an ampersand, a hash, a space or a quote, so the text around it survives. An
  // empty value is left as it is, without stars.
  const struct {
    const wchar_t* text;
    const wchar_t* masked;
  } cases[] = {
      {L"Failed at https://h/x?token=abc&f=json.", L"Failed at https://h/x?token=***&f=json."},
      {L"a?TOKEN=s3cr3t#frag b?token=other c", L"a?TOKEN=***#frag b?token=*** c"},
      {L"\"https://h/x?access_token=abc\"", L"\"https://h/x?access_token=***\""},
      {L"token= empty, no token here", L"token= empty, no token here"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.masked, QzMaskTokens(c.text)) << c.text;
}

// Each registry keeps its own registrations: a token registered for one owner is not found
// through another's, and clearing one leaves the other.
TEST(RemoteConnectionRegistry, RegistrationsBelongToTheirRegistry) {
  ComPtr<IRemoteConnectionRegistry> first = Make<IRemoteConnectionRegistry>(CLSID_RemoteConnectionRegistry);
  ComPtr<IRemoteConnectionRegistry> second = Make<IRemoteConnectionRegistry>(CLSID_RemoteConnectionRegistry);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(S_OK, first->Register(TokenSet(L"https://h/server/rest/services/A/MapServer", L"one").get()));
  EXPECT_EQ(S_OK, first->Register(TokenSet(L"https://h/server/rest/services/A/MapServer/2", L"two").get()));
  EXPECT_EQ(S_OK, second->Register(TokenSet(L"https://h/server/rest/services/B/MapServer/", L"b").get()));
  EXPECT_EQ(E_INVALIDARG, first->Register(TokenSet(nullptr, L"x").get()));
  EXPECT_EQ(E_POINTER, first->Register(nullptr));

  // At or below a registered URL, on a "/" boundary, the longest one wins; any case.
  EXPECT_EQ(L"one", Token(first.get(), L"https://h/server/rest/services/A/MapServer?f=json"));
  // Differs in the case of scheme, host and path. Layer 0 has no registration of its own, so the
  // service's token applies to it.
  EXPECT_EQ(L"one", Token(first.get(), L"HTTPS://H/server/rest/services/a/mapserver/0/query"));
  EXPECT_EQ(L"two", Token(first.get(), L"https://h/server/rest/services/A/MapServer/2/query"));
  EXPECT_EQ(L"", Token(first.get(), L"https://h/server/rest/services/A/MapServerX"));
  EXPECT_EQ(L"", Token(first.get(), L"https://h/server/rest/services/B/MapServer"));
  EXPECT_EQ(L"b", Token(second.get(), L"https://h/server/rest/services/B/MapServer/1"));

  // A later registration of the same URL replaces the earlier one.
  EXPECT_EQ(S_OK, first->Register(TokenSet(L"https://h/server/rest/services/A/MapServer/", L"three").get()));
  EXPECT_EQ(L"three", Token(first.get(), L"https://h/server/rest/services/A/MapServer/0"));
  LONG count = 0;
  first->get_Count(&count);
  // Three successful registrations leave two entries, because the trailing slash does not make a
  // different URL: "three" took the place of "one", and the entry for layer 2 is still there.
  EXPECT_EQ(2, count);

  ComPtr<IRemoteConnectionManager> manager = Make<IRemoteConnectionManager>(CLSID_RemoteConnectionManager);
  // Once bound, the manager works on this registry, so its Reset empties the entries that were
  // registered directly above.
  manager->putref_Registry(first.get());
  EXPECT_EQ(S_OK, manager->Reset());
  first->get_Count(&count);
  EXPECT_EQ(0, count);
  EXPECT_EQ(L"b", Token(second.get(), L"https://h/server/rest/services/B/MapServer"));
}

// An unbound manager registers into a registry of its own, which no other manager sees.
TEST(RemoteConnectionManager, UnboundManagersShareNothing) {
  ComPtr<IRemoteConnectionManager> one = Make<IRemoteConnectionManager>(CLSID_RemoteConnectionManager);
  ComPtr<IRemoteConnectionManager> two = Make<IRemoteConnectionManager>(CLSID_RemoteConnectionManager);
  EXPECT_EQ(S_OK, one->RegisterConnectionProperties(TokenSet(L"https://h/s/MapServer", L"t").get()));
  ComPtr<IRemoteConnectionRegistry> registryOne, registryTwo;
  ASSERT_EQ(S_OK, one->get_Registry(&registryOne));
  // A manager that has registered nothing still hands out a registry, so the lookup below runs
  // against a real, empty one.
  ASSERT_EQ(S_OK, two->get_Registry(&registryTwo));
  EXPECT_EQ(L"t", Token(registryOne.get(), L"https://h/s/MapServer"));
  EXPECT_EQ(L"", Token(registryTwo.get(), L"https://h/s/MapServer"));
}

// Serves a temporary folder with one CSV file over HTTP and wraps the manager's Fetch so that
// tests compare plain strings.
class RemoteFetchTest : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("remote-fetch-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site" / "data");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server starts.
    std::ofstream(root_ / "site" / "data" / "file.csv") << "a,b\n1,2\n";
    // The log lies beside the served folder, not in it, so it is not part of the site.
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // missing server.
    ASSERT_GT(port_, 0) << "python3 -m http.server did not start";
  }
  std::wstring Url(const wchar_t* path) const { return L"http://127.0.0.1:" + std::to_wstring(port_) + path; }
  // The connection is given a URL and nothing else, so a token seen in a request can only have
  // come from the manager's side.
  HRESULT Fetch(IRemoteConnectionManager* manager, const std::wstring& url, std::string* body, std::wstring* why) {
    ComPtr<IRemoteConnection> connection = Make<IRemoteConnection>(CLSID_RemoteConnection);
    ComPtr<IPropertySet> properties = Make<IPropertySet>(CLSID_PropertySet);
    properties->SetProperty(BString(L"URL"), Variant(url));
    connection->putref_ConnectionProperties(properties.get());
    Variant content;
    BString reason;
    const HRESULT hr = manager->Fetch(connection.get(), &content, reason.Out());
    *why = reason.str();
    body->clear();
    // The body was emptied just above and is filled only from a byte array, so a refused fetch
    // cannot leave an earlier test step's content behind.
    if (content.vt == (VT_ARRAY | VT_UI1)) {
      void* data = nullptr;
      SafeArrayAccessData(content.parray, &data);
      body->assign(static_cast<const char*>(data), content.parray->rgsabound[0].cElements);
      SafeArrayUnaccessData(content.parray);
    }
    return hr;
  }
};

TEST_F(RemoteFetchTest, RefusesHostsOutsideTheAllowedListAndCarriesRegisteredTokens) {
  ComPtr<IRemoteConnectionManager> manager = Make<IRemoteConnectionManager>(CLSID_RemoteConnectionManager);
  manager->RegisterConnectionProperties(TokenSet(Url(L"/data").c_str(), L"s3cr3t").get());
  std::string body;
  std::wstring why;

  Allow(L"");
  EXPECT_EQ(E_ACCESSDENIED, Fetch(manager.get(), Url(L"/data/file.csv"), &body, &why));
  EXPECT_NE(std::wstring::npos, why.find(L"not listed in AllowedFetchHosts")) << why;
  Allow(L"example.test");
  EXPECT_EQ(E_ACCESSDENIED, Fetch(manager.get(), Url(L"/data/file.csv"), &body, &why));
  EXPECT_EQ(E_ACCESSDENIED, Fetch(manager.get(), L"file:///etc/passwd", &body, &why));
  // The refusals happen before anything is sent. This check has to stay ahead of the first
  // permitted fetch, which does log a GET.
  EXPECT_EQ(std::string::npos, Requests().find("GET")) << Requests();

  Allow(Site());
  ASSERT_EQ(S_OK, Fetch(manager.get(), Url(L"/data/file.csv"), &body, &why)) << why;
  EXPECT_EQ("a,b\n1,2\n", body);
  // The URL passed in had no query. The registration for /data covers the file below it, and its
  // token is appended as the query.
  EXPECT_NE(std::string::npos, Requests().find("GET /data/file.csv?token=s3cr3t")) << Requests();

  // A failure's reason never shows the token.
  EXPECT_EQ(E_FAIL, Fetch(manager.get(), Url(L"/data/missing.csv"), &body, &why));
  EXPECT_EQ(std::wstring::npos, why.find(L"s3cr3t")) << why;

  // Without the registration the request carries no token.
  manager->Reset();
  ASSERT_EQ(S_OK, Fetch(manager.get(), Url(L"/data/file.csv?f=1"), &body, &why)) << why;
  // The query f=1 tells this request from the earlier one in the log. The space that ends the
  // search text is the one before the protocol version in the request line, so it proves that
  // nothing follows f=1.
  EXPECT_NE(std::string::npos, Requests().find("GET /data/file.csv?f=1 ")) << Requests();

  ComPtr<IRemoteConnection> empty = Make<IRemoteConnection>(CLSID_RemoteConnection);
  Variant content;
  // A connection without properties and a null connection give different codes. Both calls also
  // pass no place for the reason.
  EXPECT_EQ(E_INVALIDARG, manager->Fetch(empty.get(), &content, nullptr));
  EXPECT_EQ(E_POINTER, manager->Fetch(nullptr, &content, nullptr));
}

}  // namespace
