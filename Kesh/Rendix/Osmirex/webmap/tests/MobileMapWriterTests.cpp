// The mobile map export (slot 31) and its document writer: the two top-level members, keys left out when
// the map has nothing for them, the base map title, the grouping of base map layers by data path, reference
// groups, base map group entries and the initial view. Maps are read from CIM JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <TestSupport.h>

#include "LayerExportTestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/MobileMapWriter.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

// The comma goes in only once text is non-empty, so an empty list gives an empty string and the
// arrays built from it read []. An empty first item leaves no comma behind it.
std::wstring Joined(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (const std::wstring& item : items) text += (text.empty() ? L"" : L",") + item;
  return text;
}

// CIM JSON of a map document: one map with `mapMembers` and the layer and table definitions given.
std::wstring MapDocumentText(const std::wstring& mapMembers, const std::vector<std::wstring>& layers,
                             const std::vector<std::wstring>& tables = {}) {
  // mapMembers is pasted right after a comma and before the closing brace, so it must hold at
  // least one member, without a comma at either end, or the text is no longer valid JSON.
  return L"{\"type\":\"CIMMapDocument\",\"name\":\"Harbour\",\"mapDefinitions\":[{\"type\":\"CIMMap\","
         L"\"name\":\"Harbour map\",\"uRI\":\"CIMPATH=map/map.json\"," +
         mapMembers + L"}],\"layerDefinitions\":[" + Joined(layers) + L"],\"tableDefinitions\":[" + Joined(tables) +
         L"]}";
}

// A feature layer of map layer type `type` on `path` with the numeric item id.
std::wstring BaseLayer(const std::wstring& name, LONG type, const std::wstring& path, LONG itemId) {
  // The layer has a data path and an item id but no feature table. The path is pasted without
  // escaping, so it must not contain a quote or backslash.
  return LayerText(L"CIMFeatureLayer", name,
                   L"\"mapLayerType\":" + std::to_wstring(type) + L",\"dataPath\":\"" + path +
                       L"\",\"dataItemID\":" + std::to_wstring(itemId));
}

// A feature layer on the sample cities, as the mobile layer writer writes it.
std::wstring LocalFeatureLayer(const std::wstring& name, LONG type, LONG itemId) {
  // One database path serves both as dataPath and in the connection string, so the two cannot
  // drift apart.
  const std::wstring database = (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring();
  return LayerText(L"CIMFeatureLayer", name,
                   L"\"mapLayerType\":" + std::to_wstring(type) + L",\"dataPath\":\"" + database +
                       L"\",\"dataItemID\":" + std::to_wstring(itemId) +
                       L",\"featureTable\":{\"type\":\"CIMFeatureTable\",\"dataConnection\":{\"type\":"
                       L"\"CIMStandardDataConnection\",\"workspaceFactory\":4,\"workspaceConnectionString\":"
                       L"\"DATABASE=" + database + L"\",\"dataset\":\"cities\",\"datasetType\":1}}");
}

// Gives the ids in array order, so a check against "6,4" covers the order of the sublayers as well
// as which ones are there.
std::wstring SubLayerIds(const JSONObj& entry) {
  std::wstring text;
  entry.GetArray(L"subLayerIds").ForEachLong([&](LONG id) { text += (text.empty() ? L"" : L",") + std::to_wstring(id); });
  return text;
}

// Googletest builds a new fixture for each test, so tests never share a converter. Exports within
// one test do share it.
class MobileMapExport : public testing::Test {
 protected:
  // The whole result of slot 31 for the document text.
  JSONObj Export(const std::wstring& documentText) {
    // The document is kept in a member, so it outlives this call while the converter is in use. A
    // second export in the same test replaces the earlier document before it converts.
    document_ = ReadCIM<ICIMMapDocument>(documentText);
    ComPtr<IJSONObject> result;
    // EXPECT is used because ASSERT needs a function returning void. After a failed conversion the
    // test therefore carries on with whatever result was set.
    EXPECT_EQ(converter_.converter->ConvertCIMMapToMobileMap(document_.get(), nullptr, nullptr, result.GetAddressOf()),
              S_OK);
    return JSONObj(result.get());
  }
  // Narrows the result to its "map" member and passes no tables. Tests that look at "item" or need
  // tables call Export instead.
  JSONObj ExportMap(const std::wstring& mapMembers, const std::vector<std::wstring>& layers) {
    return Export(MapDocumentText(mapMembers, layers)).GetChild(L"map");
  }
  static JSONArr BaseMapLayers(const JSONObj& map) { return map.GetChild(L"baseMap").GetArray(L"baseMapLayers"); }

  Converter converter_;
  ComPtr<ICIMMapDocument> document_;
};

TEST_F(MobileMapExport, MapAndItemOnlyWithVersionFirstAndNoKeysForWhatTheMapLacks) {
  const JSONObj result = Export(MapDocumentText(MemberList({L"Quays"}), {LayerText(L"CIMFeatureLayer", L"Quays")}));
  EXPECT_EQ(MemberNames(result), (std::vector<std::wstring>{L"map", L"item"})) << result.ToJSONString().ToUtf8();
  const JSONObj map = result.GetChild(L"map");
  const std::vector<std::wstring> keys = MemberNames(map);
  // Stops the test here when there are no keys, since front() on an empty vector is undefined.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), L"version");
  EXPECT_EQ(map.GetString(L"version").str(), Kesh::WebMapConstants::c_supportedMobileMapVersion);
  // The check is on member names rather than values, so a key written with a null or empty value
  // fails as well.
  for (const wchar_t* absent : {L"tables", L"transportationNetworks", L"spatialReference", L"bookmarks", L"background"})
    EXPECT_EQ(std::count(keys.begin(), keys.end(), absent), 0) << absent << ": " << map.ToJSONString().ToUtf8();
  // Unlike the keys above, these two are expected for any map in this test's shape, even though no
  // view was given.
  EXPECT_TRUE(map.GetArray(L"operationalLayers"));
  EXPECT_TRUE(map.GetChild(L"initialState"));
  EXPECT_EQ(result.GetChild(L"item").GetString(L"type").str(), L"Mobile Map");
}

TEST_F(MobileMapExport, KeysInOrderWhenTheMapHasTablesNetworksAndASpatialReference) {
  // The uRI must equal the string listed in the map's standaloneTables below, because that is how
  // the map refers to the table definition.
  const std::wstring tables = L"{\"type\":\"CIMStandaloneTable\",\"name\":\"Berths\",\"uRI\":\"CIMPATH=map/berths.json\","
                              L"\"dataPath\":\"/d/port.geodata\",\"dataItemID\":12}";
  const JSONObj map = Export(MapDocumentText(
      L"\"spatialReference\":{\"wkid\":4326},\"referenceScale\":5000," + MemberList({L"Transport", L"Quays"}) +
          L",\"standaloneTables\":[\"CIMPATH=map/berths.json\"]",
      {LayerText(L"CIMGroupLayer", L"Transport", MemberList({L"Streets"})), LayerText(L"CIMTransportationNetworkLayer", L"Streets"),
       BaseLayer(L"Quays", 0, L"/d/port.geodata", 3)},
      {tables})).GetChild(L"map");
  // Keys outside the list of eight are skipped, so extra members do not matter here. What remains
  // must equal the list exactly, so a key that is absent, repeated or out of place fails.
  const std::vector<std::wstring> keys = MemberNames(map);
  const std::vector<std::wstring> ordered{L"version",          L"operationalLayers", L"tables",
                                          L"baseMap",          L"transportationNetworks",
                                          L"spatialReference", L"initialState",      L"referenceScale"};
  std::vector<std::wstring> present;
  for (const std::wstring& key : keys)
    if (std::find(ordered.begin(), ordered.end(), key) != ordered.end()) present.push_back(key);
  EXPECT_EQ(present, ordered) << map.ToJSONString().ToUtf8();
  // The network stands only under "transportationNetworks", found inside its group.
  const JSONArr networks = map.GetArray(L"transportationNetworks");
  // The count is asserted first because the next line reads entry 0.
  ASSERT_EQ(networks.GetCount(), 1);
  EXPECT_EQ(networks.GetObj(0).GetString(L"title").str(), L"Streets");
  EXPECT_EQ(map.GetArray(L"tables").GetCount(), 1);
  EXPECT_EQ(map.GetChild(L"spatialReference").GetLong(L"wkid"), 4326);
  EXPECT_EQ(map.GetDouble(L"referenceScale"), 5000.0);
  // Quays has map layer type 0, so it is not a base map layer. The baseMap key is still among the
  // ordered keys above, with no layers in it.
  EXPECT_EQ(BaseMapLayers(map).GetCount(), 0);
}

TEST_F(MobileMapExport, NullArgumentsAndADocumentWithoutMap) {
  ComPtr<IJSONObject> result;
  // A null document and a null result pointer are each refused with E_POINTER. The other two
  // arguments are null in every call here, including the one that succeeds, so they are optional.
  EXPECT_EQ(converter_.converter->ConvertCIMMapToMobileMap(nullptr, nullptr, nullptr, result.GetAddressOf()), E_POINTER);
  // This document has a layer definition but no map, which is not an error: the conversion returns
  // S_OK and the map object holds its version alone.
  const ComPtr<ICIMMapDocument> empty = DocumentOf({LayerText(L"CIMFeatureLayer", L"Quays")});
  EXPECT_EQ(converter_.converter->ConvertCIMMapToMobileMap(empty.get(), nullptr, nullptr, nullptr), E_POINTER);
  ASSERT_EQ(converter_.converter->ConvertCIMMapToMobileMap(empty.get(), nullptr, nullptr, result.GetAddressOf()), S_OK);
  const JSONObj map = JSONObj(result.get()).GetChild(L"map");
  EXPECT_EQ(MemberNames(map), (std::vector<std::wstring>{L"version"})) << map.ToJSONString().ToUtf8();
}

TEST_F(MobileMapExport, BaseMapTitleFromLayersElseBasemapElseTheMapsNameForMapType2) {
  // Unnamed base map layers leave the default title.
  JSONObj map = ExportMap(L"\"mapType\":0," + MemberList({L""}),
                          {LayerText(L"CIMFeatureLayer", L"", L"\"mapLayerType\":1,\"dataPath\":\"/d/a\",\"dataItemID\":1")});
  EXPECT_EQ(map.GetChild(L"baseMap").GetString(L"title").str(), L"Basemap");

  // A base map: the group is not one entry of its own name; its members are grouped under the map's name.
  const std::vector<std::wstring> layers = {
      LayerText(L"CIMGroupLayer", L"Charts", L"\"mapLayerType\":1," + MemberList({L"Depths", L"Soundings"})),
      BaseLayer(L"Depths", 1, L"/d/sea.geodata", 4), BaseLayer(L"Soundings", 1, L"/d/sea.geodata", 6)};
  // The same layers are exported again below with map type 0, so any difference between the two
  // results comes from the map type.
  map = ExportMap(L"\"mapType\":2," + MemberList({L"Charts"}), layers);
  EXPECT_EQ(map.GetChild(L"baseMap").GetString(L"title").str(), L"Harbour map");
  JSONArr entries = BaseMapLayers(map);
  ASSERT_EQ(entries.GetCount(), 1) << map.ToJSONString().ToUtf8();
  EXPECT_EQ(entries.GetObj(0).GetString(L"title").str(), L"Harbour map");
  // The sublayers come out in reverse of the map's order: Depths (4) is listed before Soundings
  // (6), and the entry reads 6,4.
  EXPECT_EQ(SubLayerIds(entries.GetObj(0)), L"6,4");

  // Map type 0: the group is one entry titled with its name, and titles the base map.
  map = ExportMap(L"\"mapType\":0," + MemberList({L"Charts"}), layers);
  // The same converter has just exported a map titled "Harbour map", so this also shows that a
  // title does not carry over into the next export.
  EXPECT_EQ(map.GetChild(L"baseMap").GetString(L"title").str(), L"Charts");
  entries = BaseMapLayers(map);
  ASSERT_EQ(entries.GetCount(), 1) << map.ToJSONString().ToUtf8();
  EXPECT_EQ(entries.GetObj(0).GetString(L"title").str(), L"Charts");
  EXPECT_EQ(SubLayerIds(entries.GetObj(0)), L"6,4");
}

// Paths are compared without regard to case: B's /D/ONE.geodata joins A's /d/one.geodata, and the
// entry keeps the spelling of A, its first member.
TEST_F(MobileMapExport, BaseMapLayersGroupedByDataPathEachEntryPlacedOnce) {
  // A and B share a path; C starts a second entry above the first, which D (C's path) joins.
  const JSONObj map = ExportMap(MemberList({L"A", L"B", L"C", L"D"}),
                                {BaseLayer(L"A", 1, L"/d/one.geodata", 1), BaseLayer(L"B", 1, L"/D/ONE.geodata", 2),
                                 BaseLayer(L"C", 1, L"/d/two.geodata", 3), BaseLayer(L"D", 1, L"/d/two.geodata", 4)});
  const JSONArr entries = BaseMapLayers(map);
  ASSERT_EQ(entries.GetCount(), 2) << map.ToJSONString().ToUtf8();
  // Entries are reversed like their sublayers. The one begun by A sits at index 1 and the one
  // begun later by C at index 0.
  const JSONObj second = entries.GetObj(0), first = entries.GetObj(1);
  EXPECT_EQ(first.GetString(L"layerType").str(), L"MobileBasemapLayer");
  EXPECT_EQ(first.GetString(L"title").str(), L"A");
  EXPECT_EQ(first.GetString(L"path").str(), L"/d/one.geodata");
  EXPECT_EQ(SubLayerIds(first), L"2,1");
  // Loose layers share one title taken from the first of them, so the entry made of C and D is
  // also called A. Only the ids tell the two entries apart, which is why they must differ.
  EXPECT_EQ(second.GetString(L"title").str(), L"A");
  EXPECT_EQ(second.GetString(L"path").str(), L"/d/two.geodata");
  EXPECT_EQ(SubLayerIds(second), L"4,3");
  EXPECT_NE(first.GetString(L"id").str(), second.GetString(L"id").str());
  // Layer names alone do not title the base map here, although A titles the entries. In the title
  // test above, the Charts group does title it.
  EXPECT_EQ(map.GetChild(L"baseMap").GetString(L"title").str(), L"Basemap");
  // Base map layers must not be written a second time among the operational layers.
  EXPECT_EQ(map.GetArray(L"operationalLayers").GetCount(), 0);
}

TEST_F(MobileMapExport, LayerWrittenBesideTheGroupSendsLaterMembersOfItsPathToANewEntry) {
  // Tiles of path P between A and B: B cannot join A's entry below the tiles.
  const JSONObj map = ExportMap(
      MemberList({L"A", L"Tiles", L"B"}),
      {BaseLayer(L"A", 1, L"/d/one.geodata", 1),
       LayerText(L"CIMVectorTileLayer", L"Tiles",
                 L"\"mapLayerType\":1,\"dataPath\":\"/d/one.geodata\",\"dataConnection\":{\"type\":"
                 L"\"CIMVectorTileDataConnection\",\"uRI\":\"https://tiles.example.test/style.json\"}"),
       BaseLayer(L"B", 1, L"/d/one.geodata", 2)});
  // With the order reversed, B's new entry comes first, then the tiles, then A's entry. Merging A
  // and B by path alone would give two entries and move one of them across the tiles.
  const JSONArr entries = BaseMapLayers(map);
  ASSERT_EQ(entries.GetCount(), 3) << map.ToJSONString().ToUtf8();
  EXPECT_EQ(SubLayerIds(entries.GetObj(0)), L"2");
  EXPECT_EQ(entries.GetObj(1).GetString(L"title").str(), L"Tiles");
  EXPECT_EQ(SubLayerIds(entries.GetObj(2)), L"1");
  // The new entry holds only B but still takes the title A, so it needs an id of its own.
  EXPECT_EQ(entries.GetObj(0).GetString(L"title").str(), L"A");
  EXPECT_NE(entries.GetObj(0).GetString(L"id").str(), entries.GetObj(2).GetString(L"id").str());
}

TEST_F(MobileMapExport, GroupOfMapLayerType3IsDissolvedIntoItsMembers) {
  // Each member goes where its own map layer type sends it: Buoys (0) to the operational layers
  // and Coast (1) to the base map. Buoys is given a full data connection because it has to come
  // out as a layer of its own.
  const JSONObj map = ExportMap(
      MemberList({L"Overlay"}),
      {LayerText(L"CIMGroupLayer", L"Overlay", L"\"mapLayerType\":3," + MemberList({L"Buoys", L"Coast"})),
       LocalFeatureLayer(L"Buoys", 0, 5), BaseLayer(L"Coast", 1, L"/d/coast.geodata", 8)});
  const JSONArr operational = map.GetArray(L"operationalLayers");
  ASSERT_EQ(operational.GetCount(), 1) << map.ToJSONString().ToUtf8();
  EXPECT_EQ(operational.GetObj(0).GetString(L"title").str(), L"Buoys");
  const JSONArr entries = BaseMapLayers(map);
  ASSERT_EQ(entries.GetCount(), 1) << map.ToJSONString().ToUtf8();
  // The group itself is not written, yet its name survives as the title of the base map entry made
  // from its members.
  EXPECT_EQ(entries.GetObj(0).GetString(L"title").str(), L"Overlay");
  EXPECT_EQ(SubLayerIds(entries.GetObj(0)), L"8");
}

TEST_F(MobileMapExport, ReferenceGroupStandsLastMarkedAsReference) {
  // Labels is listed above Land, so in reversed order Land lands at index 0 and Labels at index 1.
  const JSONObj map = ExportMap(
      MemberList({L"Labels", L"Land"}),
      {LayerText(L"CIMGroupLayer", L"Labels", L"\"mapLayerType\":2," + MemberList({L"Names"})),
       BaseLayer(L"Names", 2, L"/d/names.geodata", 9), BaseLayer(L"Land", 1, L"/d/land.geodata", 3)});
  const JSONArr entries = BaseMapLayers(map);
  ASSERT_EQ(entries.GetCount(), 2) << map.ToJSONString().ToUtf8();
  EXPECT_FALSE(entries.GetObj(0).GetBool(L"isReference"));
  const JSONObj reference = entries.GetObj(1);
  EXPECT_EQ(reference.GetBool(L"isReference"), VARIANT_TRUE);
  EXPECT_EQ(reference.GetString(L"title").str(), L"Labels");
  EXPECT_EQ(SubLayerIds(reference), L"9");
}

TEST_F(MobileMapExport, ViewpointRotationNegatedAndNoScaleOfZero) {
  // A rotation of 30 must come out as -30, while the extent passes through with its coordinates
  // unchanged.
  const JSONObj map = ExportMap(
      L"\"rotation\":30,\"scale\":0,\"defaultExtent\":{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4}," + MemberList({}),
      {});
  const JSONObj viewpoint = map.GetNestedChild(L"initialState.viewpoint");
  EXPECT_EQ(viewpoint.GetDouble(L"rotation"), -30.0) << map.ToJSONString().ToUtf8();
  // GetDouble returns an optional, so this passes only when scale has no value. A written 0 would
  // fail.
  EXPECT_FALSE(viewpoint.GetDouble(L"scale"));
  EXPECT_EQ(viewpoint.GetNestedChild(L"targetGeometry").GetDouble(L"xmax"), 3.0);
}

// Transparency is a percentage and opacity a fraction, related by opacity = 1 - transparency /
// 100: 25 gives 0.75 and 50 gives 0.5.
struct GroupEntryCase {
  const wchar_t* type;
  double transparency;
  const wchar_t* layerType;
  double opacity;
};

// These tests call the entry writer directly, without a converter or a map, so one layer
// definition is all they need.
class MobileBasemapGroupEntry : public testing::TestWithParam<GroupEntryCase> {};

TEST_P(MobileBasemapGroupEntry, TypeOpacityAndKeysInOrder) {
  const GroupEntryCase& c = GetParam();
  const auto layer = ReadCIM<ICIMLayerDefinition>(LayerText(
      c.type, L"Sea", L"\"visibility\":true,\"dataPath\":\"/d/sea.vtpk\",\"transparency\":" + std::to_wstring(c.transparency)));
  ASSERT_TRUE(layer);
  // The title passed in wins over the layer's own name, Sea. With false as the last argument,
  // isReference is not among the keys expected below.
  const JSONObj entry = ovra::WriteMobileBasemapLayer(layer.get(), L"Sea chart", false);
  EXPECT_EQ(MemberNames(entry), (std::vector<std::wstring>{L"id", L"layerType", L"path", L"visibility", L"title", L"opacity"}));
  EXPECT_EQ(entry.GetString(L"layerType").str(), c.layerType);
  EXPECT_EQ(entry.GetString(L"path").str(), L"/d/sea.vtpk");
  EXPECT_EQ(entry.GetBool(L"visibility"), VARIANT_TRUE);
  EXPECT_EQ(entry.GetString(L"title").str(), L"Sea chart");
  // A missing opacity becomes -1, which matches no case, so it fails instead of passing as some
  // default.
  EXPECT_DOUBLE_EQ(entry.GetDouble(L"opacity").value_or(-1), c.opacity);
  // Only the length of the id is fixed, not its value.
  EXPECT_EQ(entry.GetString(L"id").Length(), 32u);
}

// Vector tile and raster layers have layer types of their own, while the feature layer is written
// as MobileBasemapLayer. The three transparencies cover an opaque layer and two partly transparent
// ones.
INSTANTIATE_TEST_SUITE_P(Kinds, MobileBasemapGroupEntry,
                         testing::Values(GroupEntryCase{L"CIMVectorTileLayer", 0, L"VectorTileLayer", 1},
                                         GroupEntryCase{L"CIMRasterLayer", 50, L"RasterDataLayer", 0.5},
                                         GroupEntryCase{L"CIMFeatureLayer", 25, L"MobileBasemapLayer", 0.75}));

}  // namespace
