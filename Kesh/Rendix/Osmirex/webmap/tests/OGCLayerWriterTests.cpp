// WMS, WFS and OGC API feature layers written back: WMS sublayer order and visibility, the WFS and
// OGC API tokens of their connection strings with bad values, and web map layers read, written and
// read again.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <TestSupport.h>

#include "LayerPropertiesTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/OGCLayerWriter.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/OperationalLayerWriter.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using ovra::CreateAs;
using webmaptest::Converter;
using webmaptest::LayerJSON;
using webmaptest::ParseObject;

// The display name is derived as "<name> title", so the expected JSON can tell name and title
// apart. A sublayer without members gets no list at all, not an empty one.
ComPtr<ICIMSubLayer> WMSSublayer(const wchar_t* name, bool visible, std::vector<ComPtr<ICIMSubLayer>> members = {}) {
  auto sublayer = CreateAs<ICIMSubLayer>(CLSID_CIMWMSSubLayer);
  sublayer->put_Name(name);
  sublayer->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
  Kesh::As<ICIMWMSSubLayer>(sublayer.get())->put_DisplayName((std::wstring(name) + L" title").c_str());
  if (!members.empty()) {
    auto list = CreateAs<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
    for (const auto& member : members) list->Add(member.get());
    // The list is reached through the composite interface of the same object; it holds references
    // to the members, so a member can be changed after it was added.
    Kesh::As<ICIMCompositeSubLayer>(sublayer.get())->putref_SubLayers(list.get());
  }
  return sublayer;
}

// A group sublayer of the map service class on which no name is set. The writer should pass
// through it to the members without writing an entry for the group itself.
ComPtr<ICIMSubLayer> Container(std::vector<ComPtr<ICIMSubLayer>> members) {
  auto group = CreateAs<ICIMSubLayer>(CLSID_CIMMapServiceGroupSubLayer);
  auto list = CreateAs<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
  for (const auto& member : members) list->Add(member.get());
  Kesh::As<ICIMCompositeSubLayer>(group.get())->putref_SubLayers(list.get());
  return group;
}

// The version is put on the connection because the writer takes it from there. No extent is set,
// so the world extent in the expected text is what the writer puts in without one.
ComPtr<ICIMServiceLayerDefinition> WMSLayer(const std::vector<ComPtr<ICIMSubLayer>>& sublayers) {
  auto layer = CreateAs<ICIMServiceLayerDefinition>(CLSID_CIMWMSLayer);
  auto connection = CreateAs<ICIMWMSServiceConnection>(CLSID_CIMWMSServiceConnection);
  connection->put_Version(L"1.3.0");
  layer->putref_DataConnection(Kesh::As<ICIMDataConnection>(connection.get()).get());
  auto list = CreateAs<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
  for (const auto& sublayer : sublayers) list->Add(sublayer.get());
  // The list is set even when it is empty, which is how the "no sublayers" case differs from a
  // layer without any list.
  layer->putref_SubLayers(list.get());
  return layer;
}

// Writing into an empty object means the returned text holds the members added by the writer and
// nothing else.
std::wstring WrittenWMS(ICIMServiceLayerDefinition* layer) {
  JSONObj json(ParseObject(L"{}").get());
  ovra::WriteWMSLayerInfo(layer, json);
  return json.ToJSONString().str();
}

// The tree is flattened in reverse, members ahead of their parent: P holding Q gives Q, then P.
// "visibleLayers" keeps that order and takes each sublayer's own flag, so Q is listed although its
// parent P is hidden. A, B visible and C hidden give the layers C, B, A and the visible names B,
// A.
TEST(OGCLayerWriter, WMSSublayersInReverseOrder) {
  const std::wstring head = LR"({"version":"1.3.0","extent":[[-180.0,-90.0],[180.0,90.0]],"layers":[)";
  struct Case {
    const char* name;
    std::vector<ComPtr<ICIMSubLayer>> sublayers;
    std::wstring expected;
  } cases[] = {
      {"A, B visible and C hidden give C, B, A",
       {WMSSublayer(L"A", true), WMSSublayer(L"B", true), WMSSublayer(L"C", false)},
       head + LR"({"name":"C","title":"C title"},{"name":"B","title":"B title"},{"name":"A","title":"A title"}],)"
              LR"("visibleLayers":["B","A"]})"},
      {"a named parent is a layer, a container without name is not",
       {Container({WMSSublayer(L"P", false, {WMSSublayer(L"Q", true)})})},
       head + LR"({"name":"Q","title":"Q title"},{"name":"P","title":"P title"}],"visibleLayers":["Q"]})"},
      {"no sublayers", {}, head + LR"(],"visibleLayers":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, WrittenWMS(WMSLayer(c.sublayers).get())) << c.name;
}

// Two trees that a plain recursive walk would not handle: one that contains itself, and one 200
// levels deep. The writer has to end on both and still write what it reached.
TEST(OGCLayerWriter, WMSTreesThatHoldThemselvesOrAreDeepEnd) {
  auto a = WMSSublayer(L"A", true, {WMSSublayer(L"B", true)});
  ComPtr<IArrayOfCIMSubLayerBase> members;
  Kesh::As<ICIMCompositeSubLayer>(a.get())->get_SubLayers(members.GetAddressOf());
  // A is now a member of its own list, so following members down from A leads back to A.
  members->Add(a.get());
  const std::wstring written = WrittenWMS(WMSLayer({a}).get());
  // A appears once, after its member B, so the second meeting with A adds no entry.
  EXPECT_NE(std::wstring::npos, written.find(LR"("visibleLayers":["B","A"])")) << ole::ToUtf8(written.c_str());
  // A holds the list and the list holds A. Without this step the reference counts would stay above
  // zero and the objects would leak.
  Kesh::As<ICIMCompositeSubLayer>(a.get())->putref_SubLayers(nullptr);

  ComPtr<ICIMSubLayer> deep = WMSSublayer(L"L0", true);
  // Each round wraps the tree so far as the single member of a new sublayer, so L199 is the
  // outermost and L0 the innermost.
  for (int i = 1; i < 200; ++i) deep = WMSSublayer((L"L" + std::to_wstring(i)).c_str(), false, {deep});
  JSONObj json(ParseObject(L"{}").get());
  ovra::WriteWMSLayerInfo(WMSLayer({deep}).get(), json);
  // With one sublayer on each level, the number of entries equals the number of levels walked: 65
  // of the 200 are written and the rest are cut off without failing the call.
  EXPECT_EQ(65, json.GetArray(L"layers").GetCount());
}

// The writers reach the connection string through the layer's feature table, so the whole chain of
// layer, table and connection is built. Factory 18 is the same value the dispatcher gives these
// layers on import.
ComPtr<ICIMFeatureLayerDefinition> OGCLayer(const wchar_t* connectionString) {
  auto layer = CreateAs<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  auto table = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  auto connection = ovra::CreateCIMDataConnection();
  connection->put_WorkspaceFactory(18);
  connection->put_WorkspaceConnectionString(connectionString);
  table->putref_DataConnection(connection.get());
  layer->putref_FeatureTable(table.get());
  return layer;
}

// Keys are matched in any case, so VERSION sets the version, and a repeated key takes its last
// value: the second url ends up in both "url" and "featureUrl". A key the writer does not know,
// here language, goes to the parameter object, while mode, swapXYFilter and stringlength are
// dropped.
TEST(OGCLayerWriter, WFSTokens) {
  // The tail shared by strings that give no limit, swap or wkid. The wkid shows up twice, in the
  // list of references and in the layer definition.
  const std::wstring defaults =
      LR"("maxFeatures":3000,"swapXY":false,"supportedSpatialReferences":[4326]},)"
      LR"("layerDefinition":{"spatialReference":{"wkid":4326}}})";
  // Numbers are read from their leading digits: "500abc" gives 500 and "many" gives 0. Tokens with
  // an empty key, such as "=x", or without an equals sign, such as "broken", are passed over.
  struct Case {
    const wchar_t* connection;
    std::wstring expected;
  } cases[] = {
      {L"", LR"({"mode":0,"type":"WFS","url":"","wfsInfo":{"version":"2.0.0","name":"","wfsNamespace":"",)"
            LR"("featureUrl":"","customParemeters":{},)" + defaults},
      {L"url=https://w.test/wfs;LAYERNAME=rivers;VERSION=1.1.0;mode=ONLINE;swapXY=True;swapXYFilter=TRUE;"
       L"maxFeatures=500abc;wkid=3857;stringlength=80;wfsNamespace=ns;language=de;url=https://w.test/wfs2",
       LR"({"mode":0,"type":"WFS","url":"https://w.test/wfs2","wfsInfo":{"version":"1.1.0","name":"rivers",)"
       LR"("wfsNamespace":"ns","featureUrl":"https://w.test/wfs2","customParemeters":{"language":"de"},)"
       LR"("maxFeatures":500,"swapXY":true,"supportedSpatialReferences":[3857]},)"
       LR"("layerDefinition":{"spatialReference":{"wkid":3857}}})"},
      // Another version keeps the default; 20 digits are held to 32 bits, letters give 0; a garbage wkid the default.
      {L"version=3.0;maxFeatures=99999999999999999999;wkid=EPSG",
       LR"({"mode":0,"type":"WFS","url":"","wfsInfo":{"version":"2.0.0","name":"","wfsNamespace":"",)"
       LR"("featureUrl":"","customParemeters":{},"maxFeatures":2147483647,"swapXY":false,)"
       LR"("supportedSpatialReferences":[4326]},"layerDefinition":{"spatialReference":{"wkid":4326}}})"},
      {L"maxFeatures=many;version=1.0.0;;=x;broken",
       LR"({"mode":0,"type":"WFS","url":"","wfsInfo":{"version":"1.0.0","name":"","wfsNamespace":"",)"
       LR"("featureUrl":"","customParemeters":{},"maxFeatures":0,"swapXY":false,)"
       LR"("supportedSpatialReferences":[4326]},"layerDefinition":{"spatialReference":{"wkid":4326}}})"},
  };
  for (const Case& c : cases) {
    JSONObj json(ParseObject(L"{}").get());
    // The writer returns nothing to test, so the JSON it filled is the whole result.
    ovra::WriteWFSLayerInfo(OGCLayer(c.connection).get(), json);
    EXPECT_EQ(c.expected, json.ToJSONString().str()) << ole::ToUtf8(c.connection);
  }
}

// Keys that belong to the connection itself are kept out of "customParameters": pagesize, WKID and
// OGCAPI are dropped, while lang and Key stay with their case. "layername=a;LAYERNAME=b" is one
// key given twice, so the collection is b.
TEST(OGCLayerWriter, OGCFeatureTokens) {
  struct Case {
    const wchar_t* connection;
    const wchar_t* expected;
  } cases[] = {
      {L"URL=https://o.test/ogc;LAYERNAME=lakes;OGCAPI=TRUE;lang=fr;pagesize=10",
       LR"({"customParameters":{"lang":"fr"},"url":"https://o.test/ogc","collectionId":"lakes"})"},
      {L"", LR"({"customParameters":{},"url":"","collectionId":""})"},
      {L"layername=a;LAYERNAME=b;Key=1;WKID=4326", LR"({"customParameters":{"Key":"1"},"url":"","collectionId":"b"})"},
  };
  for (const Case& c : cases) {
    JSONObj json(ParseObject(L"{}").get());
    ovra::WriteOGCFeatureLayerInfo(OGCLayer(c.connection).get(), json);
    EXPECT_EQ(c.expected, json.ToJSONString().str()) << ole::ToUtf8(c.connection);
  }
}

// Covers a feature layer without a table, a WMS layer without a connection, and null layers. The
// five calls share one object, so a member count of 0 at the end speaks for each of them.
TEST(OGCLayerWriter, NothingWithoutTheirConnections) {
  JSONObj json(ParseObject(L"{}").get());
  auto layer = CreateAs<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  ovra::WriteWFSLayerInfo(layer.get(), json);
  ovra::WriteOGCFeatureLayerInfo(layer.get(), json);
  ovra::WriteWFSLayerInfo(nullptr, json);
  auto wms = CreateAs<ICIMServiceLayerDefinition>(CLSID_CIMWMSLayer);
  ovra::WriteWMSLayerInfo(wms.get(), json);
  ovra::WriteWMSLayerInfo(nullptr, json);
  EXPECT_EQ(0, json.GetMemberCount());
}

// ---- read, write, read again ----

ComPtr<ICIMLayerDefinition> Import(Converter& converter, const wchar_t* text) {
  LayerJSON layer(text);
  ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, layer.json, false);
  // A refused entry becomes a null layer, which the callers assert on before using it.
  return document ? ovra::GetFirstLayerDefinition(document.get()) : nullptr;
}

// Puts a WMS layer into one line that two imports can be compared by, such as "radar(Radar)[v]
// v1.3.0 lang en". A layer that is no service layer, or has no sublayer list, gives empty text;
// for those the comparison rests on ConnectionOf.
std::wstring WMSOutline(ICIMLayerDefinition* layer) {
  ComPtr<IArrayOfCIMSubLayerBase> list;
  std::wstring text;
  auto service = Kesh::As<ICIMServiceLayerDefinition>(layer);
  LONG count = 0;
  if (!service || service->get_SubLayers(list.GetAddressOf()) != S_OK || !list) return text;
  list->get_Count(&count);
  // Reads the top level of the list; members inside a sublayer do not show in the outline.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> sublayer;
    list->get_Item(i, sublayer.GetAddressOf());
    BString name, title;
    VARIANT_BOOL visible = VARIANT_FALSE;
    sublayer->get_Name(name.Out());
    sublayer->get_Visible(&visible);
    if (auto wms = Kesh::As<ICIMWMSSubLayer>(sublayer.get())) wms->get_DisplayName(title.Out());
    text += name.str() + L"(" + title.str() + L")" + (visible ? L"[v] " : L"[ ] ");
  }
  ComPtr<ICIMDataConnection> data;
  service->get_DataConnection(data.GetAddressOf());
  if (auto connection = Kesh::As<ICIMWMSServiceConnection>(data.get())) {
    BString version;
    connection->get_Version(version.Out());
    text += L"v" + version.str();
    // The custom parameters come as a flat list of texts with key and value in turn, hence "lang
    // en" without an equals sign.
    for (const std::wstring& parameter : webmaptest::CustomParameters(data.get())) text += L" " + parameter;
  }
  return text;
}

// Joins the connection string and the dataset, so one comparison covers both places that carry the
// layer's name.
std::wstring ConnectionOf(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDataConnection> connection = ovra::GetLayerDataConnection(layer);
  BString text, dataset;
  if (!connection) return L"<none>";
  connection->get_WorkspaceConnectionString(text.Out());
  connection->get_Dataset(dataset.Out());
  return text.str() + L" @" + dataset.str();
}

// Imports an entry, writes it as JSON, parses that text and imports it again. The source and the
// written JSON are compared by `keys`, the two imported layers by outline and connection. WFS
// lists "url" alone because the writer adds members to wfsInfo that the source lacks; the values
// inside it are covered by the connection string.
TEST(OGCLayerWriter, WebMapLayersComeBack) {
  struct Case {
    const char* name;
    const wchar_t* layer;
    std::vector<const wchar_t*> keys;
  } cases[] = {
      {"WMS",
       LR"({"id":"w","layerType":"WMS","title":"Weather","url":"https://wms.test/wms","version":"1.3.0",
           "layers":[{"name":"radar","title":"Radar"},{"name":"clouds","title":"Clouds"},{"name":"temp","title":"T"}],
           "visibleLayers":["radar","clouds"],"customParameters":{"key":"k1"}})",
       {L"layers", L"visibleLayers", L"version", L"customParameters", L"url"}},
      {"WFS",
       LR"({"id":"f","layerType":"WFS","title":"Rivers","url":"https://w.test/wfs",
           "wfsInfo":{"name":"rivers","version":"1.1.0","featureUrl":"https://w.test/wfs","maxFeatures":800,
                      "swapXY":true,"supportedSpatialReferences":[3857],"wfsNamespace":"hydro"}})",
       {L"url"}},
      {"OGC API",
       LR"({"id":"o","layerType":"OGCFeatureLayer","title":"Lakes","url":"https://o.test/ogc","collectionId":"lakes",
           "customParameters":{"lang":"fr"}})",
       {L"url", L"collectionId", L"customParameters"}},
  };
  for (const Case& c : cases) {
    // Each step has its own converter, so layers by id or messages from one step cannot help the
    // next.
    Converter first;
    ComPtr<ICIMLayerDefinition> layer = Import(first, c.layer);
    ASSERT_TRUE(layer) << c.name;
    Converter exporter;
    JSONObj json(ParseObject(L"{}").get());
    ASSERT_TRUE(ovra::WriteLayerJSON(*exporter.object, layer.get(), nullptr, json)) << c.name;
    // A strict parse of the written text, the same members as the source for the keys these layers carry.
    const std::wstring text = json.ToJSONString().str();
    ComPtr<IJSONObject> reparsed = ParseObject(text.c_str());
    const JSONObj source(ParseObject(c.layer).get()), written(reparsed.get());
    for (const wchar_t* key : c.keys) {
      // The type of the source value decides how it is compared: strings by value, objects and
      // arrays by their JSON text.
      Variant in = source.GetValue(key);
      if (in.vt == VT_BSTR) {
        EXPECT_EQ(source.GetString(key).str(), written.GetString(key).str()) << c.name << " " << ole::ToUtf8(key);
      } else if (JSONObj child = source.GetChild(key)) {
        EXPECT_EQ(child.ToJSONString().str(), written.GetChild(key).ToJSONString().str()) << c.name;
      } else {
        // An array missing from the written JSON leaves `b` empty, which differs from any array
        // text and so fails the comparison.
        ComPtr<IJSONArray> array = source.GetArray(key).Get() ? ComPtr<IJSONArray>(source.GetArray(key).Get()) : nullptr;
        BString a, b;
        if (array) array->ToJSONString(a.Out());
        if (written.GetArray(key)) written.GetArray(key).Get()->ToJSONString(b.Out());
        EXPECT_EQ(a.str(), b.str()) << c.name << " " << ole::ToUtf8(key);
      }
    }
    Converter second;
    // The second import reads the written text and not the object in memory, so what serialization
    // loses would show here.
    ComPtr<ICIMLayerDefinition> again = Import(second, text.c_str());
    ASSERT_TRUE(again) << c.name << " " << ole::ToUtf8(text.c_str());
    EXPECT_EQ(WMSOutline(layer.get()), WMSOutline(again.get())) << c.name;
    EXPECT_EQ(ConnectionOf(layer.get()), ConnectionOf(again.get())) << c.name << " " << ole::ToUtf8(text.c_str());
  }
}

}  // namespace

namespace {

// Definitions that are no layers are left out, and a null document or one without definitions
// gives an empty vector, so callers check the size before indexing.
std::vector<ComPtr<ICIMLayerDefinition>> DocumentLayers(ICIMMapDocument* document) {
  std::vector<ComPtr<ICIMLayerDefinition>> layers;
  ComPtr<IArrayOfCIMDefinition> definitions;
  LONG count = 0;
  if (!document || document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK || !definitions) return layers;
  definitions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    definitions->get_Item(i, definition.GetAddressOf());
    if (auto layer = Kesh::As<ICIMLayerDefinition>(definition.get())) layers.push_back(layer);
  }
  return layers;
}

// The sample web map of OGC layers imported, exported as a whole web map and imported again.
TEST(OGCLayerWriter, SampleWebMapComesBack) {
  const std::string text = ovra::test::ReadText(ovra::test::SamplesDir() / "webmaps" / "ogc-layers.json");
  // The file is UTF-8 and the JSON parser takes wide text, hence the conversion.
  ComPtr<IJSONObject> original = ParseObject(ole::FromUtf8(text).c_str());
  Converter first, exporter, second;
  ComPtr<ICIMMapDocument> imported, reimported;
  // These are ASSERTs because each later step uses the object the step before produced.
  ASSERT_EQ(first.converter->ConvertWebMapToCIM(original.get(), nullptr, imported.GetAddressOf()), S_OK);
  ComPtr<IJSONObject> exported;
  ASSERT_EQ(exporter.converter->ConvertCIMMapToWebMap(imported.get(), nullptr, exported.GetAddressOf()), S_OK);
  BString written;
  ASSERT_EQ(exported->ToJSONString(written.Out()), S_OK);
  ComPtr<IJSONObject> reparsed = ParseObject(written.c_str());
  ASSERT_EQ(second.converter->ConvertWebMapToCIM(reparsed.get(), nullptr, reimported.GetAddressOf()), S_OK);
  const auto before = DocumentLayers(imported.get()), after = DocumentLayers(reimported.get());
  ASSERT_EQ(3u, before.size());
  // Stops before the loop below, which indexes `after` by the positions of `before`.
  ASSERT_EQ(before.size(), after.size()) << written.ToUtf8();
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(WMSOutline(before[i].get()), WMSOutline(after[i].get())) << i << " " << written.ToUtf8();
    EXPECT_EQ(ConnectionOf(before[i].get()), ConnectionOf(after[i].get())) << i << " " << written.ToUtf8();
  }
  // The loop shows that both imports agree, which would hold too if both lost the same thing. This
  // fixed text pins the order, titles, visibility, version and parameters themselves.
  EXPECT_EQ(L"temperature(Temperature)[ ] clouds(Clouds)[v] radar(Radar)[v] v1.3.0 lang en",
            WMSOutline(before[0].get()));
}

}  // namespace
