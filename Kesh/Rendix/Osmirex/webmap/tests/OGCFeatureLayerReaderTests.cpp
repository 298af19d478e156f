/*
 * Checks how web map entries of type WFS and OGC API become connection strings, and what the
 * dispatcher makes of such entries. The text tests call the two string builders directly and turn
 * a failed result into the marker "<refused>", so accepted and refused inputs share one table. The
 * last test sends whole entries through ConvertOperationalLayer and looks at the data connection
 * behind the resulting feature layer and at the converter's messages. The strings are compared
 * whole, so the order of their fields counts as well as their values.
 */
#include <string>

#include <gtest/gtest.h>

#include "LayerPropertiesTestSupport.h"
#include "webmap/OGCFeatureLayerReader.h"
#include "webmap/OperationalLayerDispatcher.h"

namespace {

using webmaptest::Converter;
using webmaptest::LayerJSON;

// `base` is a list of JSON members without braces, since the function adds them itself. An empty
// `wfsInfo` leaves the member out altogether; {"swapXY":true} with the default base gives
// {"url":...,"title":"Rivers","wfsInfo":{"swapXY":true}}.
std::wstring WFSString(const std::wstring& wfsInfo, const wchar_t* base = L"\"url\":\"https://w.test/wfs\",\"title\":\"Rivers\"") {
  LayerJSON layer((L"{" + std::wstring(base) + (wfsInfo.empty() ? L"" : L",\"wfsInfo\":" + wfsInfo) + L"}").c_str());
  std::wstring text, name;
  // The second output is not compared; the tests see the layer name as the LAYERNAME value in the
  // string.
  if (FAILED(ovra::BuildWFSConnectionString(layer.json, text, name))) return L"<refused>";
  return text;
}

// The WFS string with the given fields after the URL and layer name; the others at their defaults.
std::wstring Expected(const std::wstring& head, const wchar_t* version = L"2.0.0", const wchar_t* swap = L"FALSE",
                      const wchar_t* maxFeatures = L"3000", const wchar_t* wkid = L"4326",
                      const wchar_t* length = L"255", const wchar_t* space = L"") {
  // One `swap` value fills both swapXY and swapXYFilter, as a single "swapXY" member in wfsInfo
  // sets the two together. The mode is fixed here, so the case with another mode spells out its
  // whole string.
  return head + L";version=" + version + L";mode=SNAPSHOT;swapXY=" + swap + L";swapXYFilter=" + swap +
         L";maxFeatures=" + maxFeatures + L";wkid=" + wkid + L";stringlength=" + length + L";wfsNamespace=" + space;
}

// An override of an unusable type falls back to the default: the object for maxFeatures gives 3000
// and the array for version gives 2.0.0. The wkid comes from the first spatial reference, text or
// number, so ["3857","4326"] gives 3857 and an empty array leaves 4326. swapXY is read from the
// text "TRUE" as well as from a JSON true.
TEST(WFSConnectionString, DefaultsAndWFSInfoOverrides) {
  const std::wstring rivers = L"url=https://w.test/wfs;LAYERNAME=Rivers";
  struct Case {
    std::wstring wfsInfo, expected;
  } cases[] = {
      {L"", Expected(rivers)},
      {L"{\"swapXY\":\"TRUE\"}", Expected(rivers, L"2.0.0", L"TRUE")},
      {L"{\"swapXY\":true,\"maxFeatures\":500}", Expected(rivers, L"2.0.0", L"TRUE", L"500")},
      {L"{\"name\":\"Lakes\",\"featureUrl\":\"https://f.test/wfs?a=b\"}",
       Expected(L"url=https://f.test/wfs?a=b;LAYERNAME=Lakes")},
      {L"{\"version\":\"1.1.0\",\"stringlength\":\"80\",\"wfsNamespace\":\"urn:x\"}",
       Expected(rivers, L"1.1.0", L"FALSE", L"3000", L"4326", L"80", L"urn:x")},
      {L"{\"wfsNamespace\":\"urn:y\"}", Expected(rivers, L"2.0.0", L"FALSE", L"3000", L"4326", L"255", L"urn:y")},
      {L"{\"supportedSpatialReferences\":[\"3857\",\"4326\"]}", Expected(rivers, L"2.0.0", L"FALSE", L"3000", L"3857")},
      {L"{\"supportedSpatialReferences\":[3857]}", Expected(rivers, L"2.0.0", L"FALSE", L"3000", L"3857")},
      {L"{\"supportedSpatialReferences\":[]}", Expected(rivers)},
      {L"{\"maxFeatures\":{\"a\":1},\"version\":[1]}", Expected(rivers)},
      {L"{\"mode\":\"WFS_CACHE\"}",
       L"url=https://w.test/wfs;LAYERNAME=Rivers;version=2.0.0;mode=WFS_CACHE;swapXY=FALSE;swapXYFilter=FALSE;"
       L"maxFeatures=3000;wkid=4326;stringlength=255;wfsNamespace="},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, WFSString(c.wfsInfo)) << ole::ToUtf8(c.wfsInfo);
}

// With neither a title nor a wfsInfo name a placeholder stands in for the name, so LAYERNAME has a
// value. A space becomes an underscore: "my rivers" gives my_rivers.
TEST(WFSConnectionString, TheLayerNameIsCorrectedAndNeverEmpty) {
  EXPECT_EQ(Expected(L"url=u;LAYERNAME=wfs_layer_name_not_defined"), WFSString(L"", L"\"url\":\"u\""));
  EXPECT_EQ(Expected(L"url=u;LAYERNAME=my_rivers"), WFSString(L"", L"\"url\":\"u\",\"title\":\"my rivers\""));
}

// A ";" in any value would add keys of its own to the string: such a layer is refused.
TEST(WFSConnectionString, SemicolonsInValuesAreRefused) {
  // Each entry puts the semicolon into a different field: the feature URL, the version, the
  // namespace and the first spatial reference.
  for (const wchar_t* wfsInfo : {L"{\"featureUrl\":\"https://w.test/wfs;mode=LIVE\"}", L"{\"version\":\"2.0.0;x=1\"}",
                                 L"{\"wfsNamespace\":\"a;b\"}", L"{\"supportedSpatialReferences\":[\"4326;swapXY=TRUE\"]}"})
    EXPECT_EQ(L"<refused>", WFSString(wfsInfo)) << ole::ToUtf8(wfsInfo);
  // The layer name is corrected by the field checker, which leaves no ";" in it.
  EXPECT_EQ(Expected(L"url=u;LAYERNAME=a_b"), WFSString(L"{\"name\":\"a;b\"}", L"\"url\":\"u\""));
}

// "collectionId" wins over "id", which serves when the first is missing. Custom parameters follow
// as key=value in their order: "f" and the number 3 are written, the object "o" is left out.
// Unlike the WFS name, a collection name with a semicolon is refused and not corrected, and a
// semicolon in a parameter's key or value refuses the string too.
TEST(OGCFeatureConnectionString, CollectionAndCustomParameters) {
  struct Case {
    const wchar_t *json, *expected;
  } cases[] = {
      {L"{\"url\":\"https://o.test/ogc\",\"collectionId\":\"rivers\",\"id\":\"x\"}",
       L"URL=https://o.test/ogc;LAYERNAME=rivers;OGCAPI=TRUE"},
      {L"{\"url\":\"https://o.test/ogc\",\"id\":\"lake s\"}", L"URL=https://o.test/ogc;LAYERNAME=lake s;OGCAPI=TRUE"},
      {L"{\"url\":\"u\",\"collectionId\":\"c\",\"customParameters\":{\"f\":\"json\",\"n\":3,\"o\":{\"a\":1}}}",
       L"URL=u;LAYERNAME=c;OGCAPI=TRUE;f=json;n=3"},
      {L"{\"url\":\"u;x=1\",\"collectionId\":\"c\"}", L"<refused>"},
      {L"{\"url\":\"u\",\"collectionId\":\"c;OGCAPI=FALSE\"}", L"<refused>"},
      {L"{\"url\":\"u\",\"collectionId\":\"c\",\"customParameters\":{\"f\":\"json;URL=evil\"}}", L"<refused>"},
      {L"{\"url\":\"u\",\"collectionId\":\"c\",\"customParameters\":{\"URL=evil;f\":\"json\"}}", L"<refused>"},
  };
  for (const Case& c : cases) {
    LayerJSON layer(c.json);
    std::wstring text;
    // The marker replaces whatever a failed call left in `text`, so partial output is not
    // compared.
    if (FAILED(ovra::BuildOGCFeatureConnectionString(layer.json, text))) text = L"<refused>";
    EXPECT_EQ(std::wstring(c.expected), text) << ole::ToUtf8(c.json);
  }
}

std::wstring DatasetOf(ICIMLayerDefinition* layer) {
  auto table = webmaptest::TableOf(layer);
  ComPtr<ICIMDataConnection> connection;
  if (!table || table->get_DataConnection(connection.GetAddressOf()) != S_OK) return L"<none>";
  BString dataset;
  LONG workspace = 0, type = 0;
  connection->get_Dataset(dataset.Out());
  connection->get_WorkspaceFactory(&workspace);
  connection->get_DatasetType(&type);
  return dataset.str() + L"/" + std::to_wstring(workspace) + L"/" + std::to_wstring(type);
}

TEST(OGCFeatureLayers, TheDispatcherMakesFeatureLayersOrReportsARefusal) {
  Converter converter;
  LayerJSON ogc(L"{\"layerType\":\"OGCFeatureLayer\",\"url\":\"https://o.test/ogc\",\"id\":\"lake s\",\"title\":\"Lakes\"}");
  ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, ogc.json, false);
  ASSERT_TRUE(document);
  ComPtr<ICIMLayerDefinition> layer = ovra::GetFirstLayerDefinition(document.get());
  // The dataset name is corrected to "lake_s", while the LAYERNAME in the connection string keeps
  // the space of "lake s", as the test above shows.
  EXPECT_EQ(L"lake_s/18/5", DatasetOf(layer.get()));

  LayerJSON wfs(L"{\"layerType\":\"WFS\",\"url\":\"https://w.test/wfs\",\"title\":\"Rivers\"}");
  document = ovra::ConvertOperationalLayer(*converter.object, wfs.json, false);
  ASSERT_TRUE(document);
  EXPECT_EQ(L"Rivers/18/5", DatasetOf(ovra::GetFirstLayerDefinition(document.get()).get()));
  // Checked before the refused layer below, so the one message counted there must come from that
  // layer.
  EXPECT_TRUE(converter->Messages().empty());

  // The semicolon in the URL would set maxFeatures a second time. The builder refuses it, and the
  // dispatcher turns this into a null document and one message.
  LayerJSON bad(L"{\"layerType\":\"WFS\",\"url\":\"https://w.test/wfs;maxFeatures=9999999\",\"title\":\"Rivers\"}");
  EXPECT_FALSE(ovra::ConvertOperationalLayer(*converter.object, bad.json, false));
  ASSERT_EQ(1u, converter->Messages().size());
  EXPECT_EQ(L"Skipping unsupported layer.", converter->Messages()[0].text.str());
}

}  // namespace
