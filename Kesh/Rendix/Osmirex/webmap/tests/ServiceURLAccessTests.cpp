/*
 * Tests the helpers that take access details out of web map layer JSON: tokens and referers go
 * into property sets, custom parameters into URLs and data connections, and tokens into a
 * converter's registrations. Merging of JSON members and masking of tokens in messages are covered
 * as well. The table-driven tests parse a row's JSON, call one helper and compare the result as
 * text, printing the row's JSON when it differs. The registration test depends on its order, since
 * later counts and lookups rest on what was registered or reset before.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/ServiceURLAccess.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::CustomParameters;
using webmaptest::ParseObject;

std::wstring Property(IPropertySet* set, const wchar_t* name) {
  Variant value;
  if (!set || FAILED(set->GetProperty(BString(name), &value))) return L"<none>";
  if (value.vt == VT_BOOL) return value.boolVal ? L"<true>" : L"<false>";
  return value.vt == VT_BSTR ? value.bstrVal : L"<other>";
}

std::wstring Text(const JSONObj& object) { return object.ToJSONString().str(); }

// A set is made for a layer with a URL and a token or a referer. An empty or non-string "url" is
// passed over for "styleUrl" or "urlTemplate". A token in the URL's query beats the "token" key,
// its name matched in any case: "?TOKEN=s" beside the key's "key" gives "s".
TEST(ServiceURLAccess, ExternalTokenProperties) {
  const struct {
    const wchar_t* layer;
    const wchar_t* referer;
    // When false, the two texts after it are not looked at, because the loop goes on to the next
    // row.
    bool made;
    const wchar_t* token;
    const wchar_t* externalReferer;
  } cases[] = {
      {LR"({"urlTemplate": "https://t/{z}/{x}/{y}.png", "token": "k"})", L"", true, L"k", L"<none>"},
      {LR"({"urlTemplate": "https://t/{z}/{x}/{y}.png", "token": "k"})", L"https://app", true, L"k", L"https://app"},
      {LR"({"token": "k"})", L"https://app", false, L"", L""},
      {LR"({"url": "https://h/rest/services/A/MapServer?token=inurl", "token": "key"})", L"", true, L"inurl", L"<none>"},
      {LR"({"url": "", "styleUrl": "https://h/style.json?TOKEN=s", "token": "key"})", L"", true, L"s", L"<none>"},
      {LR"({"url": "https://h/rest/services/A/MapServer"})", L"https://app", true, L"<none>", L"https://app"},
      {LR"({"url": "https://h/rest/services/A/MapServer"})", L"", false, L"", L""},
      // Keys of the wrong kind count as missing.
      {LR"({"url": 5, "styleUrl": ["x"], "urlTemplate": "https://t/{z}?token=z", "token": 7})", L"", true, L"z",
       L"<none>"},
      {LR"({"url": "https://h/rest/services/A/MapServer", "token": {"t": 1}})", L"", false, L"", L""},
  };
  for (const auto& c : cases) {
    ComPtr<IJSONObject> layer = ParseObject(c.layer);
    ComPtr<IPropertySet> set = ovra::CreateExternalTokenProperties(JSONObj(layer.get()), c.referer);
    // A mismatch here ends the test and later rows do not run; the EXPECT checks below let the
    // loop go on.
    ASSERT_EQ(c.made, static_cast<bool>(set)) << c.layer;
    if (!set) continue;
    EXPECT_EQ(c.token, Property(set.get(), L"externalToken")) << c.layer;
    EXPECT_EQ(c.externalReferer, Property(set.get(), L"externalReferer")) << c.layer;
    // Holds for a set with a referer but no token, too.
    EXPECT_EQ(L"<true>", Property(set.get(), L"ANONYMOUSSOURCE")) << c.layer;
  }
}

// Pairs go after "?", or after "&" when the URL already has a query (a second "?" would fold
// the first pair into the query's last value).
TEST(ServiceURLAccess, CustomParametersAppendedToURLs) {
  // Keys and values are percent-encoded, "k y" to k%20y. Numbers, booleans and null are written as
  // their JSON words, while an object or array leaves an empty value. A URL that already ends in
  // "?" or "&" gets no further separator before the first pair.
  const struct {
    const wchar_t* parameters;
    const wchar_t* url;
    const wchar_t* expected;
  } cases[] = {
      {LR"({"a": "x/y", "n": null})", L"https://h/wms", L"https://h/wms?a=x%2Fy&n=null"},
      {LR"({})", L"https://h/wms", L"https://h/wms"},
      {LR"({"a": "1"})", L"https://h/wms?service=WMS", L"https://h/wms?service=WMS&a=1"},
      {LR"({"a": "1", "b": "2"})", L"https://h/wms?", L"https://h/wms?a=1&b=2"},
      {LR"({"a": "1"})", L"https://h/wms?x=1&", L"https://h/wms?x=1&a=1"},
      {LR"({"k y": "v&w", "e": "", "n": 5, "f": 1.5, "t": true})", L"u",
       L"u?k%20y=v%26w&e=&n=5&f=1.5&t=true"},
      {LR"({"o": {"x": 1}, "l": [1]})", L"u", L"u?o=&l="},
  };
  for (const auto& c : cases) {
    ComPtr<IJSONObject> parameters = ParseObject(c.parameters);
    // The helper changes the string in place, so each row works on its own copy.
    std::wstring url = c.url;
    ovra::AppendCustomParametersToURL(JSONObj(parameters.get()), url);
    EXPECT_EQ(c.expected, url) << c.parameters;
  }
  std::wstring url = L"https://h/wms";
  // A default-made object counts as one without parameters.
  ovra::AppendCustomParametersToURL(JSONObj(), url);
  EXPECT_EQ(L"https://h/wms", url);
}

// CustomParameters lists keys and values in turn, in JSON order. Null and numbers arrive as text,
// but unlike in a URL nothing is percent-encoded: "x/y" stays "x/y".
TEST(ServiceURLAccess, CustomParametersOnConnections) {
  ComPtr<ICIMDataConnection> connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMQVSServiceConnection);
  ASSERT_TRUE(connection);
  ComPtr<IJSONObject> layer = ParseObject(LR"({"customParameters": {"a": "x/y", "n": null, "k": 3}})");
  ovra::ApplyCustomParametersToConnection(JSONObj(layer.get()), connection.get());
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"x/y", L"n", L"null", L"k", L"3"}), CustomParameters(connection.get()));

  // A later set replaces the earlier one; an empty or missing object leaves it.
  layer = ParseObject(LR"({"customParameters": {"b": "2"}})");
  ovra::ApplyCustomParametersToConnection(JSONObj(layer.get()), connection.get());
  // Had the two sets been merged, a, n and k would still be listed.
  EXPECT_EQ((std::vector<std::wstring>{L"b", L"2"}), CustomParameters(connection.get()));
  layer = ParseObject(LR"({"customParameters": {}, "url": "u"})");
  ovra::ApplyCustomParametersToConnection(JSONObj(layer.get()), connection.get());
  EXPECT_EQ((std::vector<std::wstring>{L"b", L"2"}), CustomParameters(connection.get()));

  // A connection without custom parameters, and no connection, are left alone.
  ComPtr<ICIMDataConnection> standard = ovra::CreateCIMDataConnection();
  ovra::ApplyCustomParametersToConnection(JSONObj(ParseObject(LR"({"customParameters": {"a": "1"}})").get()),
                                          standard.get());
  EXPECT_TRUE(CustomParameters(standard.get()).empty());
  ovra::ApplyCustomParametersToConnection(JSONObj(layer.get()), nullptr);
}

std::wstring RegisteredToken(ovra::JSONWebConverter& converter, const wchar_t* url) {
  return Property(converter.ConnectionRegistrations().Find(url).get(), L"externalToken");
}

// Tokens are registered per converter: one caller's token never serves the next, and a reset
// (the print road's) clears the converter's own registrations only.
TEST(ServiceURLAccess, RegistrationsBelongToTheirConverter) {
  // Both converters live at the same time, so registrations shared between them would show up in
  // the second one's lookups.
  webmaptest::Converter first, second;
  // Two of the five entries can be registered; the empty object, the empty token and the empty URL
  // are passed over.
  ComPtr<IJSONObject> layer = ParseObject(LR"({"additionalTokens": [
      {"url": "https://h/rest/services/A/MapServer", "token": "a"}, {},
      {"url": "https://h/rest/services/B/FeatureServer", "token": ""},
      {"url": "", "token": "x"},
      {"url": "https://h/rest/services/C/ImageServer", "token": "c"}]})");
  ovra::RegisterAdditionalTokens(JSONObj(layer.get()), first->ConnectionRegistrations());
  EXPECT_EQ(2, first->ConnectionRegistrations().Count());
  // A URL below the registered one finds its token as well: "/MapServer/0/query" falls under
  // "/MapServer".
  EXPECT_EQ(L"a", RegisteredToken(*first.object, L"https://h/rest/services/A/MapServer/0/query"));
  EXPECT_EQ(L"c", RegisteredToken(*first.object, L"https://h/rest/services/C/ImageServer"));
  EXPECT_EQ(L"<none>", RegisteredToken(*first.object, L"https://h/rest/services/B/FeatureServer"));
  EXPECT_EQ(L"<none>", RegisteredToken(*second.object, L"https://h/rest/services/A/MapServer"));

  ComPtr<IPropertySet> token = ovra::CreateExternalTokenProperties(
      JSONObj(ParseObject(LR"({"url": "https://h/rest/services/S/SceneServer?token=s"})").get()), L"");
  // Only the first of these three calls registers something; an empty URL and a null set are
  // ignored, so the count is 1.
  ovra::RegisterTokenProperties(token.get(), L"https://h/rest/services/S/SceneServer", second->ConnectionRegistrations());
  ovra::RegisterTokenProperties(token.get(), L"", second->ConnectionRegistrations());
  ovra::RegisterTokenProperties(nullptr, L"https://h/x", second->ConnectionRegistrations());
  EXPECT_EQ(1, second->ConnectionRegistrations().Count());
  EXPECT_EQ(L"<none>", Property(token.get(), L"URL"));  // the caller's set is not changed

  first->ConnectionRegistrations().Reset();
  EXPECT_EQ(0, first->ConnectionRegistrations().Count());
  EXPECT_EQ(L"s", RegisteredToken(*second.object, L"https://h/rest/services/S/SceneServer/layers/0"));

  // A manager handed out for the converter works on its registrations.
  ComPtr<IRemoteConnectionManager> manager = second->ConnectionRegistrations().CreateManager();
  ASSERT_TRUE(manager);
  // If the manager held a copy of the registrations, the count would stay at 1.
  manager->Reset();
  EXPECT_EQ(0, second->ConnectionRegistrations().Count());
}

// Missing members are added after the target's own, and objects on both sides are merged member by
// member: "o" keeps x = 1 and gains y = 4. A key that is present stays even when empty or null, so
// "e" remains {} although the source has q in it. A null from the source is added like other
// values.
TEST(ServiceURLAccess, MergeMissingMembers) {
  ComPtr<IJSONObject> target = ParseObject(LR"({"a": 1, "o": {"x": 1}, "e": {}, "s": [], "z": null})");
  ComPtr<IJSONObject> source =
      ParseObject(LR"({"a": 2, "b": 3, "o": {"x": 2, "y": 4}, "e": {"q": 1}, "s": [1], "z": 7, "n": null})");
  EXPECT_TRUE(ovra::MergeMissingJSONMembers(JSONObj(target.get()), JSONObj(source.get())));
  EXPECT_EQ(LR"({"a":1,"o":{"x":1,"y":4},"e":{},"s":[],"z":null,"b":3,"n":null})", Text(JSONObj(target.get())));
  // The result tells whether something was added, so merging the same source again gives false.
  EXPECT_FALSE(ovra::MergeMissingJSONMembers(JSONObj(target.get()), JSONObj(source.get())));
  EXPECT_FALSE(ovra::MergeMissingJSONMembers(JSONObj(target.get()), JSONObj(ParseObject(L"{}").get())));
  // A source value that is no object adds nothing to an object.
  EXPECT_FALSE(ovra::MergeMissingJSONMembers(JSONObj(target.get()), JSONObj(ParseObject(LR"({"o": 5})").get())));

  // Arrays merge by position only and never grow.
  ComPtr<IJSONObject> withArray = ParseObject(LR"({"l": [{"x": 1}, 2]})");
  // Position 0 has an object on both sides and gains y. At position 1 the target holds the number
  // 2, which {"z": 3} cannot join, and {"w": 4} has no partner and is dropped.
  EXPECT_TRUE(ovra::MergeMissingJSONMembers(JSONObj(withArray.get()),
                                            JSONObj(ParseObject(LR"({"l": [{"y": 2}, {"z": 3}, {"w": 4}]})").get())));
  EXPECT_EQ(LR"({"l":[{"x":1,"y":2},2]})", Text(JSONObj(withArray.get())));
  EXPECT_FALSE(ovra::MergeMissingJSONElements(JSONObj(withArray.get()).GetArray(L"l"), JSONArr()));
}

TEST(ServiceURLAccess, MessagesMaskTokens) {
  // Masking stops at the "&", so f=1 and the sentence around the URL stay readable.
  EXPECT_EQ(L"Failed to download file at: https://h/f.csv?token=***&f=1.",
            ovra::MaskTokensInMessage(L"Failed to download file at: https://h/f.csv?token=abc&f=1."));
}

}  // namespace
