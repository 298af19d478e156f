/*
 * Checks how the JSON of web tiled, OpenStreetMap, keyed imagery and WMTS layers becomes layer
 * definitions with the matching service connection. Small helpers go from a layer to its data
 * connection and return a property as text, or a marker such as <unset>, so that tables of cases
 * can compare plain strings. Each test has one converter, whose messages and connection
 * registrations collect over all its reads. The last test also converts inside a server request,
 * for which it installs a host configuration that has to be taken away again at the end.
 */
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerEnvironment.h>

#include "LayerPropertiesTestSupport.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/WebTiledLayerReader.h"

namespace {

using webmaptest::Converter;
using webmaptest::LayerJSON;

// Gives null for a layer that is no service layer. The helpers below then return their marker
// instead of failing.
ComPtr<ICIMDataConnection> DataConnectionOf(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDataConnection> connection;
  if (auto service = Kesh::As<ICIMServiceLayerDefinition>(layer)) service->get_DataConnection(connection.GetAddressOf());
  return connection;
}

// Anything but S_OK gives <unset>, as does a connection of another kind. A property that was set
// to an empty text gives "" instead, and the provider table relies on that difference.
std::wstring Text(HRESULT (ICIMTiledServiceConnection::*get)(BSTR*), ICIMLayerDefinition* layer) {
  auto tiled = Kesh::As<ICIMTiledServiceConnection>(DataConnectionOf(layer).get());
  BString text;
  if (!tiled || (tiled.get()->*get)(text.Out()) != S_OK) return L"<unset>";
  return text.str();
}

std::wstring Template(ICIMLayerDefinition* layer) { return Text(&ICIMTiledServiceConnection::get_URLTemplate, layer); }

std::wstring WMTSLayerName(ICIMLayerDefinition* layer) {
  auto wmts = Kesh::As<ICIMWMTSServiceConnection>(DataConnectionOf(layer).get());
  BString text;
  if (!wmts || wmts->get_LayerName(text.Out()) != S_OK) return L"<no WMTS>";
  return text.str();
}

// The test framework builds a new fixture for each test, so messages and registrations never come
// from another test. Within a test they add up.
struct WebTiled : ::testing::Test {
  ComPtr<ICIMLayerDefinition> Read(const wchar_t* json) {
    LayerJSON layer(json);
    return ovra::ReadWebTiledLayer(*converter.object, layer.json);
  }
  Converter converter;
};

// Only the first entry is looked at, and only if it is a text that is not empty. ["", "b"] does
// not fall back to "b", the number in [7] is not turned into text and a bare "a" is not taken as a
// list: in all three cases the placeholder stays. With ["x"] the second {subDomain} stays, too.
TEST_F(WebTiled, OnlyTheFirstSubDomainFillsOnlyTheFirstPlaceholder) {
  struct Case {
    const wchar_t* subDomains;
    const wchar_t* urlTemplate;
    const wchar_t* url;
  } cases[] = {
      {L"[\"a\",\"b\",\"c\"]", L"https://{subDomain}.tiles.test/{level}/{col}/{row}.png",
       L"https://a.tiles.test/{level}/{col}/{row}.png"},
      {L"[\"\",\"b\"]", L"https://{subDomain}.tiles.test/{level}.png", L"https://{subDomain}.tiles.test/{level}.png"},
      {L"[\"x\"]", L"https://{subDomain}.t.test/{subDomain}/{row}", L"https://x.t.test/{subDomain}/{row}"},
      {L"\"a\"", L"https://{subDomain}.t.test/{row}", L"https://{subDomain}.t.test/{row}"},
      {L"[7]", L"https://{subDomain}.t.test/{row}", L"https://{subDomain}.t.test/{row}"},
  };
  for (const Case& c : cases) {
    // The subdomains go into the JSON as they stand, without added quotes, so that a case can hold
    // a value that is not an array.
    const std::wstring json = std::wstring(L"{\"layerType\":\"WebTiledLayer\",\"title\":\"T\",\"templateURL\":\"") +
                              c.urlTemplate + L"\",\"subDomains\":" + c.subDomains + L"}";
    ComPtr<ICIMLayerDefinition> layer = Read(json.c_str());
    ASSERT_TRUE(layer) << ole::ToUtf8(json);
    EXPECT_EQ(std::wstring(c.url), Template(layer.get())) << ole::ToUtf8(json);
    EXPECT_EQ(L"1", Text(&ICIMTiledServiceConnection::get_StyleCode, layer.get()));
  }
}

// The layer type is matched without regard to case, as "bingmapshybrid" shows. OpenStreetMap takes
// its "url" as the template and sets no culture. The keyed imagery types have no template but
// always set a culture, which is empty when the JSON has none.
TEST_F(WebTiled, ProvidersFollowTheTable) {
  struct Case {
    const wchar_t* json;
    const wchar_t *provider, *style, *urlTemplate, *culture;
  } cases[] = {
      {L"{\"layerType\":\"openStreetMap\",\"url\":\"https://streets.test/\"}", L"openStreetMap", L"0", L"https://streets.test/",
       L"<unset>"},
      {L"{\"layerType\":\"BingMapsAerial\",\"culture\":\"de-DE\"}", L"KeyedImageryTiles", L"1", L"<unset>", L"de-DE"},
      {L"{\"layerType\":\"bingmapshybrid\",\"culture\":\"fr\"}", L"KeyedImageryTiles", L"2", L"<unset>", L"fr"},
      {L"{\"layerType\":\"BingMapsRoad\"}", L"KeyedImageryTiles", L"0", L"<unset>", L""},
      {L"{\"layerType\":\"SomethingElse\",\"templateURL\":\"https://t.test/{row}\"}", L"<unset>", L"<unset>",
       L"<unset>", L"<unset>"},
  };
  for (const Case& c : cases) {
    ComPtr<ICIMLayerDefinition> layer = Read(c.json);
    // An unknown type still gives a layer. It differs only in that none of the four properties can
    // be read, even though its JSON has a template.
    ASSERT_TRUE(layer) << ole::ToUtf8(c.json);
    EXPECT_EQ(std::wstring(c.provider), Text(&ICIMTiledServiceConnection::get_Provider, layer.get())) << ole::ToUtf8(c.json);
    EXPECT_EQ(std::wstring(c.style), Text(&ICIMTiledServiceConnection::get_StyleCode, layer.get())) << ole::ToUtf8(c.json);
    EXPECT_EQ(std::wstring(c.urlTemplate), Template(layer.get())) << ole::ToUtf8(c.json);
    EXPECT_EQ(std::wstring(c.culture), Text(&ICIMTiledServiceConnection::get_Culture, layer.get())) << ole::ToUtf8(c.json);
  }
}

TEST_F(WebTiled, TitleAttributionAndOneColourObject) {
  for (auto [json, attribution] : {std::pair{L"{\"layerType\":\"OpenStreetMap\",\"title\":\"Streets\",\"copyright\":\"C\",\"credits\":\"D\"}", L"C"},
                                   std::pair{L"{\"layerType\":\"OpenStreetMap\",\"title\":\"Streets\",\"copyright\":\"\",\"credits\":\"D\"}", L"D"}}) {
    ComPtr<ICIMLayerDefinition> layer = Read(json);
    ASSERT_TRUE(layer);
    BString name, description, text;
    layer->get_Name(name.Out());
    layer->get_Description(description.Out());
    layer->get_Attribution(text.Out());
    EXPECT_EQ(L"Streets", name.str());
    EXPECT_EQ(L"Streets", description.str());
    EXPECT_EQ(std::wstring(attribution), text.str());
    auto service = Kesh::As<ICIMServiceConnection>(DataConnectionOf(layer.get()).get());
    BString connectionDescription;
    ASSERT_TRUE(service);
    service->get_Description(connectionDescription.Out());
    EXPECT_EQ(L"Streets", connectionDescription.str());
    auto colours = Kesh::As<ICIMWebTiledLayer>(layer.get());
    ComPtr<ICIMColor> background, transparent;
    colours->get_BackgroundColor(background.GetAddressOf());
    colours->get_TransparentColor(transparent.GetAddressOf());
    // Compares pointers, not colour values: both properties hold the same object, so a change to
    // one shows in the other. The first operand keeps two null colours from passing.
    EXPECT_TRUE(background && background.get() == transparent.get());
  }
}

// "wmtsInfo" makes a WMTS connection even of a layer whose type is WebTiledLayer. Within it
// "layerIdentifier" goes before "layer", so the first case gives "roads" and not "other". Without
// it the layer's own members are read, and the type may stand under "type" and in any case.
TEST_F(WebTiled, WMTSFromWMTSInfoOrFromTheLayerItself) {
  struct Case {
    const wchar_t* json;
    const wchar_t* identifier;
  } cases[] = {
      {L"{\"layerType\":\"WebTiledLayer\",\"templateURL\":\"https://t.test/{row}\",\"wmtsInfo\":{\"url\":\"https://w.test/wmts\","
       L"\"layerIdentifier\":\"roads\",\"layer\":\"other\",\"tileMatrixSet\":\"g\"}}",
       L"roads"},
      {L"{\"layerType\":\"WMTS\",\"url\":\"https://w.test/wmts\",\"layer\":\"rivers\"}", L"rivers"},
      {L"{\"type\":\"wMtS\",\"url\":\"https://w.test/wmts\",\"layerIdentifier\":\"lakes\"}", L"lakes"},
  };
  for (const Case& c : cases) {
    ComPtr<ICIMLayerDefinition> layer = Read(c.json);
    ASSERT_TRUE(layer) << ole::ToUtf8(c.json);
    EXPECT_EQ(std::wstring(c.identifier), WMTSLayerName(layer.get())) << ole::ToUtf8(c.json);
  }
  // There is no layer type at all here: "wmtsInfo" alone decides. The template keeps its {TileRow}
  // unchanged.
  ComPtr<ICIMLayerDefinition> layer =
      Read(L"{\"templateURL\":\"https://t.test/{TileRow}\",\"wmtsInfo\":{\"url\":\"https://w.test/wmts\",\"layer\":\"a\","
           L"\"customParameters\":{\"k\":\"v\"},\"customLayerParameters\":{\"n\":2}}}");
  auto wmts = Kesh::As<ICIMWMTSServiceConnection>(DataConnectionOf(layer.get()).get());
  ASSERT_TRUE(wmts);
  BString urlTemplate;
  wmts->get_URLTemplate(urlTemplate.Out());
  EXPECT_EQ(L"https://t.test/{TileRow}", urlTemplate.str());
  EXPECT_EQ((std::vector<std::wstring>{L"k", L"v"}), webmaptest::CustomParameters(DataConnectionOf(layer.get()).get()));
  SAFEARRAY* texts = nullptr;
  ASSERT_EQ(S_OK, wmts->get_CustomLayerParameters(&texts));
  // Names and values alternate in one flat list, and the number 2 arrives as text.
  EXPECT_EQ((std::vector<std::wstring>{L"n", L"2"}), Kesh::TextsOf(texts));
}

// The two reads differ only in the first letter of the layer type, and the message names the
// missing member differently for each: 'templateURL' for "WebTiledLayer", 'templateUrl' for
// "webTiledLayer".
TEST_F(WebTiled, AMissingTemplateIsReportedByTheNameOfItsCheck) {
  EXPECT_FALSE(Read(L"{\"layerType\":\"WebTiledLayer\",\"title\":\"T\"}"));
  EXPECT_FALSE(Read(L"{\"layerType\":\"webTiledLayer\",\"title\":\"T\"}"));
  // Each failed read adds exactly one message, in the order of the reads. The indexes below depend
  // on that.
  ASSERT_EQ(2u, converter->Messages().size());
  EXPECT_NE(std::wstring::npos, converter->Messages()[0].text.str().find(L"'templateURL'"));
  EXPECT_NE(std::wstring::npos, converter->Messages()[1].text.str().find(L"'templateUrl'"));
  EXPECT_EQ(1u, converter->Messages()[1].type);
}

// Two forms of one template are in use. The connection gets the one with the subdomain filled in,
// while the registration is stored under the text as written, with {subDomain} still in it. A
// lookup has to use the unresolved form.
TEST_F(WebTiled, ATokenWithoutURLRegistersTheTemplateTheConnectionKeepsResolved) {
  ComPtr<ICIMLayerDefinition> layer =
      Read(L"{\"layerType\":\"WebTiledLayer\",\"urlTemplate\":\"https://{subDomain}.tok.test/{row}\",\"subDomains\":[\"s\"],"
           L"\"token\":\"t0k\"}");
  ASSERT_TRUE(layer);
  EXPECT_EQ(L"https://s.tok.test/{row}", Template(layer.get()));
  EXPECT_TRUE(converter->ConnectionRegistrations().Find(L"https://{subDomain}.tok.test/{row}"));
}

// The key of a keyed imagery layer goes to the request property set inside the server, and nowhere else.
TEST_F(WebTiled, TheKeyReachesOnlyTheRequestProperties) {
  constexpr const wchar_t* kKeyed = L"{\"layerType\":\"BingMapsRoad\",\"title\":\"Road\",\"key\":\"k3y-secret\"}";
  // This read has to come before the host configuration is installed, as it stands for a
  // conversion outside the server.
  ComPtr<ICIMLayerDefinition> outside = Read(kKeyed);
  ASSERT_TRUE(outside);
  EXPECT_EQ(std::string::npos, webmaptest::StableJSON(outside.get()).find("k3y-secret"));

  QzInstallHostConfiguration(std::make_shared<HostConfiguration>());
  {
    // Opens the property set of the request and closes it at the end of the block. The reads of
    // the set must therefore stay inside the braces.
    QzRequestPropertiesScope request;
    LayerJSON layer(kKeyed);
    ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, layer.json, false);
    ASSERT_TRUE(document);
    EXPECT_EQ(std::string::npos, webmaptest::StableJSON(document.get()).find("k3y-secret"));
    auto properties = Kesh::As<IServerRequestProperties>(ServerEnvHelpers::GetServerEnvironment().get());
    ComPtr<IPropertySet> set;
    ASSERT_TRUE(properties);
    ASSERT_EQ(S_OK, properties->get_RequestProperties(set.GetAddressOf()));
    Variant key;
    // The assertion comes first because bstrVal may be read only when the property was found.
    ASSERT_EQ(S_OK, set->GetProperty(BString(L"bingKey"), &key));
    EXPECT_EQ(L"k3y-secret", std::wstring(key.bstrVal));
  }
  // Closed with its request: nothing is left for the next one.
  auto properties = Kesh::As<IServerRequestProperties>(ServerEnvHelpers::GetServerEnvironment().get());
  ComPtr<IPropertySet> set;
  // S_FALSE is not a failure code: the environment still answers but has no property set once the
  // request is closed.
  EXPECT_EQ(S_FALSE, properties->get_RequestProperties(set.GetAddressOf()));
  // Takes the configuration away again, so that tests that run later in the same process start
  // without one.
  QzInstallHostConfiguration(nullptr);
  // Covers the messages of both conversions, as they share the fixture's converter.
  for (const ovra::ConverterMessage& message : converter->Messages())
    EXPECT_EQ(std::wstring::npos, message.text.str().find(L"k3y-secret"));
}

}  // namespace
