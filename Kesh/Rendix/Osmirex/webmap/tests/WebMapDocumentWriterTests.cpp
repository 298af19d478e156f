// The web map export's entry (slot 13, slot 15) and its document writer: layer placement and order, groups
// written whole or dissolved, tables, the view, the version texts, the layer id map and the per-conversion
// options. The layer and table writers are replaced by doubles that write each definition's name, so the
// placement shows without the layer writers' own keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <Mervel/AnalyzerHelper.h>
#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/SideBySide.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XmlNamespaceUtil.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/LayerEntryWriter.h"
#include "webmap/StringArrayTexts.h"
#include "webmap/WebMapDocumentWriter.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;
namespace WebMapConstants = Kesh::WebMapConstants;

std::string Text(const JSONObj& json) { return json ? json.ToJSONString().ToUtf8() : "<none>"; }
std::string Text(IJSONObject* json) { return Text(JSONObj(json)); }

// A small CIM map document built layer by layer.
class DocumentBuilder {
 public:
  // The three arrays are attached to the document while still empty. Later calls to Layer and
  // Table add to these same array objects, so the builder relies on the document keeping a
  // reference to them and not a snapshot.
  DocumentBuilder() {
    EXPECT_EQ(ovra::CreateCIMMapDocument(document), S_OK);
    map = ovra::CreateCIMMapDefinition();
    layers = ovra::CreateCIMDefinitionArray();
    tables = ovra::CreateCIMDefinitionArray();
    auto maps = ovra::CreateCIMDefinitionArray();
    maps->Add(Kesh::As<ICIMDefinition>(map.get()).get());
    document->putref_MapDefinitions(maps.get());
    document->putref_LayerDefinitions(layers.get());
    document->putref_TableDefinitions(tables.get());
  }

  // A layer definition kept in the document (not yet in any list).
  ComPtr<ICIMLayerDefinition> Layer(const wchar_t* name, LONG mapLayerType = 0, REFCLSID clsid = CLSID_CIMFeatureLayer) {
    // The definition joins only the document's list here. It takes part in the map once its URI is
    // put into the map's list by Top or into a group's list by Group, so a test that forgets this
    // exports nothing for it.
    auto layer = ovra::CreateAs<ICIMLayerDefinition>(clsid);
    EXPECT_TRUE(layer);
    layer->put_Name(name);
    // The URI is the key by which groups, the map and the id map refer to a layer, so it has to be
    // unique in a document. Layer(L"A") gives "CIMPATH=map/A.json"; the first layer with an empty
    // name gives "CIMPATH=map/unnamed1.json", since the counter moves only for empty names.
    layer->put_URI((std::wstring(L"CIMPATH=map/") + (*name ? name : L"unnamed" + std::to_wstring(++unnamed_)) +
                    L".json").c_str());
    // In the tests below, 0 places a layer among the operational layers, 1 in the base map and 2
    // in the base map as a reference layer. Groups of members with type 3 get their own rule.
    layer->put_MapLayerType(mapLayerType);
    layers->Add(Kesh::As<ICIMDefinition>(layer.get()).get());
    return layer;
  }
  // The members must come from Layer or Group of the same builder: the group stores just their
  // URIs, and the definitions are looked up in the document's list when the group is written. The
  // group itself is created with type 0.
  ComPtr<ICIMLayerDefinition> Group(const wchar_t* name, const std::vector<ComPtr<ICIMLayerDefinition>>& members) {
    auto group = Layer(name, 0, CLSID_CIMGroupLayer);
    SetList(Kesh::As<ICIMGroupLayerDefinition>(group.get()).get(), members);
    return group;
  }
  // Tables go into the document's table list alone, as the map definition gets no list of them.
  // The order of the calls is therefore the order the export sees.
  void Table(const wchar_t* name) {
    auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
    table->put_Name(name);
    table->put_URI((std::wstring(L"CIMPATH=map/") + name + L".json").c_str());
    tables->Add(Kesh::As<ICIMDefinition>(table.get()).get());
  }
  // The map's layer list, top first.
  void Top(const std::vector<ComPtr<ICIMLayerDefinition>>& list) { SetList(Kesh::As<ICIMMap>(map.get()).get(), list); }

  static std::wstring URI(ICIMLayerDefinition* layer) {
    BString uri;
    layer->get_URI(uri.Out());
    return uri.str();
  }

  ComPtr<ICIMMapDocument> document;
  ComPtr<ICIMMapDefinition> map;
  ComPtr<IArrayOfCIMDefinition> layers, tables;

 private:
  // A template because the map and the group layer are separate interfaces that both offer
  // put_Layers with an array of URI texts.
  template <class Holder>
  static void SetList(Holder* holder, const std::vector<ComPtr<ICIMLayerDefinition>>& list) {
    std::vector<std::wstring> uris;
    for (const auto& layer : list) uris.push_back(URI(layer.get()));
    SAFEARRAY* array = Kesh::NewTextsArray(uris);
    holder->put_Layers(array);
    // The caller keeps ownership of an array passed to a property setter, so it is destroyed here
    // after the setter has taken what it needs.
    SafeArrayDestroy(array);
  }
  int unnamed_ = 0;
};

// An object that is not a CIM definition gives an empty name, the same as a definition without
// one.
std::wstring NameOf(IUnknown* definition) {
  BString name;
  if (auto named = Kesh::As<ICIMDefinition>(definition)) named->get_Name(name.Out());
  return name.str();
}

// Layers become {"id": name, "title": name} ("layerType" "GroupLayer" with their members for groups); a layer
// named "skip" is not written. Each written layer joins the converter's layer id map, as the layer writers do.
bool DoubleLayerWriter(ovra::JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* resolver,
                       const JSONObj& json) {
  const std::wstring name = NameOf(layer);
  // Refusing comes before anything is added, so a skipped layer leaves neither keys in the object
  // nor an entry in the id map.
  if (name == L"skip") return false;
  // The copy is a second handle on the same JSON object. It is needed because the parameter is
  // const, and what is added through it reaches the caller's object.
  JSONObj target = json;
  target.AddProperty(L"id", (L"id-" + name).c_str());
  // An unnamed layer gets no "title" at all, which leaves room for the document writer to supply
  // one from the layer's data.
  if (!name.empty()) target.AddProperty(L"title", name.c_str());
  if (Kesh::As<ICIMGroupLayerDefinition>(layer)) {
    target.AddProperty(L"layerType", L"GroupLayer");
    JSONArr members(ovra::CreateJSONArray().get());
    auto definitions = converter.GetDocumentDefinitions();
    // Members go back through WriteLayerEntry, which calls this double again, so nested groups are
    // written to any depth. They keep the order of the group's own list, and a member without a
    // definition or one that is refused is left out.
    for (const std::wstring& uri : Kesh::LayerUtil::GetGroupLayerURIs(layer)) {
      auto member = Kesh::LayerUtil::FindLayerDefinition(uri.c_str(), definitions.get());
      JSONObj written = member ? ovra::WriteLayerEntry(converter, member.get(), resolver) : JSONObj();
      if (written) members.Get()->AddObject(written.Get());
    }
    target.AddProperty(L"layers", members);
  }
  // The key is the definition's URI and the value the written id, for example "CIMPATH=map/A.json"
  // and "id-A". LayerIdMapIsWrittenBackInKeyOrder depends on this entry.
  converter.WebMapIdsByLayerURI()[DocumentBuilder::URI(layer)] = L"id-" + name;
  return true;
}

void DoubleTableWriter(ovra::JSONWebConverter&, ICIMStandaloneTableDefinition* table, const JSONObj& json) {
  const std::wstring name = NameOf(table);
  // Without a return value, a skipped table can be told only by its object staying empty. The
  // table test uses this to check that empty objects do not reach the "tables" array.
  if (name == L"skip") return;
  JSONObj target = json;
  target.AddProperty(L"id", (L"id-" + name).c_str());
  target.AddProperty(L"title", name.c_str());
}

// The "title" texts of an array of layer objects, in order.
std::vector<std::wstring> Titles(const JSONArr& array) {
  // An object without a "title" adds an empty text instead of being passed over, so a missing
  // title shows up as a difference in the comparison.
  std::vector<std::wstring> titles;
  for (LONG i = 0; i < array.GetCount(); ++i) titles.push_back(array.GetObj(i).GetString(L"title").str());
  return titles;
}

class WebMapExport : public ::testing::Test {
 protected:
  WebMapExport() : writers_(DoubleLayerWriter, DoubleTableWriter) {}

  // Slot 13 on the document; fails the test when the call does.
  JSONObj Export(Converter& converter) {
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. After a failure the test goes on with whatever object came back.
    ComPtr<IJSONObject> json;
    EXPECT_EQ(converter.converter->ConvertCIMMapToWebMap(doc_.document.get(), nullptr, json.GetAddressOf()), S_OK);
    return JSONObj(json.get());
  }
  JSONObj Export() { return Export(converter_); }

  // Declared first, so the doubles are in place before the document and the converter are built
  // and are taken away only after both are gone.
  ovra::ScopedLayerEntryWriters writers_;
  DocumentBuilder doc_;
  Converter converter_;
};

// Top first, the operational layers are A, B, C and come out as C, B, A. Upper and Lower are
// turned round in the same way, while Labels, of type 2, follows them although it stands above
// both in the map. Lower is the last base layer in the map's list, so it names the base map.
TEST_F(WebMapExport, OperationalLayersStandBottomFirstAndBaseMapTakesTheLastNamedTitle) {
  auto a = doc_.Layer(L"A"), b = doc_.Layer(L"B"), c = doc_.Layer(L"C");
  auto upper = doc_.Layer(L"Upper", 1), lower = doc_.Layer(L"Lower", 1), labels = doc_.Layer(L"Labels", 2);
  auto skipped = doc_.Layer(L"skip");
  doc_.Top({a, labels, b, skipped, upper, c, lower});
  const JSONObj web = Export();
  EXPECT_EQ(Titles(web.GetArray(L"operationalLayers")), (std::vector<std::wstring>{L"C", L"B", L"A"})) << Text(web);
  const JSONObj baseMap = web.GetChild(L"baseMap");
  EXPECT_EQ(baseMap.GetString(L"title").str(), L"Lower");
  const JSONArr baseLayers = baseMap.GetArray(L"baseMapLayers");
  EXPECT_EQ(Titles(baseLayers), (std::vector<std::wstring>{L"Lower", L"Upper", L"Labels"}));
  // Index 2 is Labels. The check on index 0 accepts both a missing "isReference" and one that is
  // false.
  EXPECT_EQ(baseLayers.GetObj(2).GetBool(L"isReference"), VARIANT_TRUE);
  EXPECT_FALSE(baseLayers.GetObj(0).GetBool(L"isReference"));
}

TEST_F(WebMapExport, UnnamedBaseMapLayerKeepsTheBaseMapTitleAndTakesItsDataName) {
  // The double writes no title for an empty name, so the "ocean" expected below can come only from
  // the document writer, by way of the layer's feature table and its data connection. The base map
  // does not take that data name and keeps "Basemap".
  auto layer = doc_.Layer(L"", 1);
  auto table = ovra::CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  auto connection = ovra::CreateCIMDataConnection();
  ASSERT_TRUE(table && connection);
  connection->put_WorkspaceConnectionString(L"DATABASE=/data/world.gpkg");
  connection->put_Dataset(L"ocean");
  table->putref_DataConnection(connection.get());
  Kesh::As<ICIMFeatureLayerDefinition>(layer.get())->putref_FeatureTable(table.get());
  doc_.Top({layer});
  const JSONObj baseMap = Export().GetChild(L"baseMap");
  EXPECT_EQ(baseMap.GetString(L"title").str(), L"Basemap");
  EXPECT_EQ(Titles(baseMap.GetArray(L"baseMapLayers")), std::vector<std::wstring>{L"ocean"});
}

TEST(ReadableDataConnectionName, DatasetElseLastPartOfTheWorkspace) {
  // In the first case the dataset wins although the workspace has a last part too. The second
  // shows that a closing slash does not count as an empty last part, and the third that the query
  // is cut off before the last part is taken. With neither text, or with no connection at all, the
  // name is empty.
  struct Case {
    const wchar_t* connectionString;
    const wchar_t* dataset;
    const wchar_t* expected;
  } cases[] = {{L"DATABASE=/data/world.gpkg", L"ocean", L"ocean"},
               {L"DATABASE=/data/rivers/", L"", L"rivers"},
               {L"URL=https://example.test/tiles/Topo?token=x", L"", L"Topo"},
               {L"", L"", L""}};
  for (const Case& c : cases) {
    auto connection = ovra::CreateCIMDataConnection();
    ASSERT_TRUE(connection);
    connection->put_WorkspaceConnectionString(c.connectionString);
    connection->put_Dataset(c.dataset);
    EXPECT_EQ(Kesh::GetReadableNameFromDataConnection(connection.get()), c.expected) << ole::ToUtf8(c.connectionString);
  }
  EXPECT_EQ(Kesh::GetReadableNameFromDataConnection(nullptr), L"");
}

// Groups of operational members are written whole from portal 8.3 on (and in scenes), else dissolved into
// their leaf layers; groups of type-3 members are always written whole.
TEST_F(WebMapExport, GroupsWholeOrDissolvedByPortalVersionAndMemberType) {
  // The map holds G with X and Inner, and Inner holds Y. Dissolved at 8.2, this gives Y, X: bottom
  // first, through both levels. 8.2999 still counts as 8.3, so the comparison has a tolerance, and
  // a plain "at least 8.3" would turn that case into Y, X. Members of type 1 belong to the base
  // map, so the operational list stays empty even at 11.1.
  struct Case {
    double portal;
    LONG memberType;
    bool scene;
    std::vector<std::wstring> expected;
  } cases[] = {
      {8.3, 0, false, {L"G"}},        {8.2, 0, false, {L"Y", L"X"}}, {3.8, 3, false, {L"G"}},
      {8.2999, 0, false, {L"G"}},     {8.2, 0, true, {L"G"}},        {11.1, 1, false, {}},
  };
  for (const Case& c : cases) {
    DocumentBuilder doc;
    auto x = doc.Layer(L"X", c.memberType), y = doc.Layer(L"Y", c.memberType);
    auto inner = doc.Group(L"Inner", {y});
    // Group creates Inner with type 0. Without this line G would hold members of mixed types, and
    // the cases for types 1 and 3 would not test what they state.
    inner->put_MapLayerType(c.memberType);
    doc.Top({doc.Group(L"G", {x, inner})});
    Converter converter;
    // A number set beforehand is kept by EnsurePortalVersionNumber, so the host configuration has
    // no say in these cases.
    converter->PortalVersionNumber() = c.portal;
    // The document writer is called directly because the scene flag is an argument of it that slot
    // 13 does not take.
    const JSONObj web = ovra::WriteWebMapDocument(*converter.object, doc.document.get(), nullptr, c.scene, {}, nullptr);
    EXPECT_EQ(Titles(web.GetArray(L"operationalLayers")), c.expected) << c.portal << " " << c.memberType << " " << c.scene;
  }
}

TEST_F(WebMapExport, GroupThatListsItselfIsWalkedOnce) {
  auto x = doc_.Layer(L"X");
  auto group = doc_.Group(L"G", {x});
  // The builder needs the members before it can make the group, so a group cannot list itself from
  // the start. Its list is replaced afterwards with one that holds X and the group's own URI.
  std::vector<std::wstring> uris{DocumentBuilder::URI(x.get()), DocumentBuilder::URI(group.get())};
  SAFEARRAY* array = Kesh::NewTextsArray(uris);
  Kesh::As<ICIMGroupLayerDefinition>(group.get())->put_Layers(array);
  SafeArrayDestroy(array);
  doc_.Top({group});
  // A version below 8.3 selects the dissolving walk, where the writer itself follows the members.
  // Without a record of the groups already entered, this walk would never end, or would give X
  // more than once.
  converter_->PortalVersionNumber() = 3.8;
  EXPECT_EQ(Titles(Export().GetArray(L"operationalLayers")), std::vector<std::wstring>{L"X"});
}

TEST_F(WebMapExport, TopLevelKeysOfAPlainMap) {
  doc_.Top({doc_.Layer(L"A")});
  const JSONObj web = Export();
  EXPECT_EQ(web.GetMemberCount(), 7) << Text(web);
  std::vector<std::wstring> keys;
  // The names are read by index so that the order of the keys is tested along with their presence.
  // Moving a key in the writer breaks this test even if the content stays the same.
  for (LONG i = 0; i < web.GetMemberCount(); ++i) {
    BString name;
    web.GetMemberAt(i, name.Out());
    keys.push_back(name.str());
  }
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"operationalLayers", L"baseMap", L"spatialReference", L"initialState",
                                             L"version", L"authoringApp", L"authoringAppVersion"}));
  // A map without a spatial reference still gets the key, with an empty object as its value.
  EXPECT_EQ(web.GetChild(L"spatialReference").GetMemberCount(), 0);
  EXPECT_EQ(web.GetString(L"version").str(), WebMapConstants::c_supportedWebMapVersion);
  EXPECT_EQ(web.GetString(L"authoringApp").str(), L"Zintar Orrin");
  int major = 0, build = 0;
  float minor = 0;
  ASSERT_EQ(OVRASxS::GetCurrentBuildInformation(&major, &minor, &build), S_OK);
  EXPECT_EQ(web.GetString(L"authoringAppVersion").str(), L"3.5.0.0");
  EXPECT_FALSE(web.GetChild(L"bookmarks")) << "no bookmarks key without bookmarks";
  EXPECT_FALSE(web.GetArray(L"tables"));
}

TEST_F(WebMapExport, ViewReferenceScaleSpatialReferenceAndBackground) {
  doc_.Top({doc_.Layer(L"A")});
  // The map definition holds its spatial reference and extent as JSON texts, while the export has
  // them as nested objects. That is why the checks below read "wkid" and "xmax" as members.
  doc_.map->put_SpatialReference(L"{\"wkid\":3857}");
  doc_.map->put_DefaultExtent(L"{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4,\"spatialReference\":{\"wkid\":3857}}");
  doc_.map->put_Rotation(30);
  doc_.map->put_Scale(5000);
  doc_.map->put_ReferenceScale(25000);
  ComPtr<ICIMColor> color;
  // The colour is made by the converter's own import call, so the last check also shows that
  // [10,20,30,255] comes back unchanged, alpha included.
  ASSERT_EQ(converter_.converter->ConvertColorJSONToCIM(ParseArray(L"[10,20,30,255]").get(), color.GetAddressOf()), S_OK);
  doc_.map->putref_BackgroundColor(color.get());
  const JSONObj web = Export();
  EXPECT_EQ(web.GetDouble(L"referenceScale"), 25000);
  EXPECT_EQ(web.GetChild(L"spatialReference").GetLong(L"wkid"), 3857) << Text(web);
  const JSONObj viewpoint = web.GetNestedChild(L"initialState.viewpoint");
  // The sign is turned: a map rotation of 30 is a viewpoint rotation of -30. The scale beside it
  // is passed on as it is.
  EXPECT_EQ(viewpoint.GetDouble(L"rotation"), -30);
  EXPECT_EQ(viewpoint.GetDouble(L"scale"), 5000);
  EXPECT_EQ(viewpoint.GetChild(L"targetGeometry").GetDouble(L"xmax"), 3) << Text(viewpoint);
  EXPECT_EQ(Text(web.GetChild(L"background")), "{\"color\":[10,20,30,255]}");
}

// Scenes: global ones in geographic (WGS84 default) or web mercator coordinates, local ones in their own.
TEST_F(WebMapExport, SceneSpatialReferenceByViewingFlags) {
  struct Case {
    bool local, wgs84;
    LONG expected;
  } cases[] = {{false, false, 3857}, {false, true, 4326}, {true, false, 32633}};
  // The map's code differs from both codes a global scene may have, so a global scene that wrongly
  // took over the map's reference would fail. Only the local case expects 32633.
  doc_.map->put_SpatialReference(L"{\"wkid\":32633}");
  for (const Case& c : cases) {
    Converter converter;
    converter->LocalSceneFlag() = c.local;
    converter->GlobalSceneWGS84Flag() = c.wgs84;
    // The reference is handed out as an object as well as being written into the JSON. Both are
    // checked against the same code, because a caller that uses the object must agree with the
    // document.
    ComPtr<ISpatialReference> written;
    const JSONObj scene =
        ovra::WriteWebMapDocument(*converter.object, doc_.document.get(), nullptr, true, {}, written.GetAddressOf());
    EXPECT_EQ(scene.GetChild(L"spatialReference").GetLong(L"wkid"), c.expected) << Text(scene);
    LONG code = 0;
    ASSERT_TRUE(written);
    written->get_FactoryCode(&code);
    EXPECT_EQ(code, c.expected);
    EXPECT_FALSE(scene.GetChild(L"initialState")) << "scenes have no initial state";
    EXPECT_EQ(scene.GetString(L"version").str(), WebMapConstants::c_supportedWebSceneVersion);
  }
}

TEST_F(WebMapExport, TablesAreWrittenInOrderAndEmptyOnesLeftOut) {
  doc_.Table(L"T1");
  doc_.Table(L"skip");
  doc_.Table(L"T2");
  // Tables keep the order of the document's list, unlike layers, which are turned round. The
  // object of the skipped table stays empty and is left out, so T2 directly follows T1.
  const JSONObj web = Export();
  EXPECT_EQ(Titles(web.GetArray(L"tables")), (std::vector<std::wstring>{L"T1", L"T2"}));
}

TEST_F(WebMapExport, WrittenLayersAndTablesAreRememberedWithTheirPaths) {
  auto a = doc_.Layer(L"A");
  doc_.Top({a});
  doc_.Table(L"T");
  // The returned document is dropped on purpose: the checks that follow read what the converter
  // itself keeps after the call.
  Export();
  const JSONObj remembered = converter_->FindWrittenJSON(Kesh::As<ICIMDefinition>(a.get()).get());
  EXPECT_EQ(remembered.GetString(L"id").str(), L"id-A");
  // One entry for the layer and one for the table. The paths are also two, with the layer's pair
  // first.
  EXPECT_EQ(converter_->WrittenJSON().size(), 2u);
  const auto& pairs = converter_->TolvexPaths().Pairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::wstring, std::wstring>{L"CIMPATH=map/A.json", L"id-A"}));
}

// The id map goes back into the option set in URI order, joined by ";"; an empty one is a null text.
TEST_F(WebMapExport, LayerIdMapIsWrittenBackInKeyOrder) {
  auto settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  ASSERT_TRUE(settings);
  // The converter writes its result into this same property set, so the test can read it from its
  // own pointer after each export.
  converter_.converter->put_Settings(settings.get());
  Export();
  Variant empty;
  ASSERT_EQ(settings->GetProperty(BString(L"cimLayerToWebmapIDMap"), &empty), S_OK);
  // The type is checked apart from the pointer because a property that holds a null text is not
  // the same as an empty variant.
  EXPECT_EQ(empty.vt, VT_BSTR);
  EXPECT_EQ(empty.bstrVal, nullptr);

  // Zeta is listed first, yet Alpha comes first in the text: the order follows the URIs and
  // neither the map's list nor the order of writing.
  doc_.Top({doc_.Layer(L"Zeta"), doc_.Layer(L"Alpha")});
  Export();
  Variant ids;
  ASSERT_EQ(settings->GetProperty(BString(L"cimLayerToWebmapIDMap"), &ids), S_OK);
  ASSERT_EQ(ids.vt, VT_BSTR);
  EXPECT_STREQ(ids.bstrVal, L"CIMPATH=map/Alpha.json|id-Alpha;CIMPATH=map/Zeta.json|id-Zeta");
}

// Options of one conversion do not reach the next; the later of two field maps for one URI wins; options of
// other kinds and elements without "uri" or "fieldMap" are passed over.
TEST_F(WebMapExport, OptionsLastOneConversion) {
  std::vector<std::wstring> seenPaths;
  size_t seenFieldMaps = 0;
  std::wstring fieldMap;
  // The spy reads the options while a layer is being written, since they no longer exist once the
  // export returns. It then passes on to the usual double so that the document comes out as in the
  // other tests.
  ovra::ScopedLayerEntryWriters spy([&](ovra::JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* r,
                                        const JSONObj& json) {
    seenPaths = ovra::TextsOfStringArray(converter.Mode2LayerPaths());
    seenFieldMaps = converter.LayerFieldMaps().size();
    auto found = converter.LayerFieldMaps().find(L"CIMPATH=map/A.json");
    fieldMap = found == converter.LayerFieldMaps().end() ? L"" : found->second.ToJSONString().str();
    return DoubleLayerWriter(converter, layer, r, json);
  });
  doc_.Top({doc_.Layer(L"A")});
  auto settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  auto paths = ovra::CreateStringArray();
  paths->Add(BString(L"https://example.test/FeatureServer/0"));
  Variant pathValue;
  pathValue.vt = VT_UNKNOWN;
  pathValue.punkVal = paths.get();
  // The variant releases its object when it is cleared, and the smart pointer releases it too. The
  // extra reference pays for the variant's share; without it the array would be released once too
  // often. The field maps below need the same step.
  paths->AddRef();
  settings->SetProperty(BString(L"Mode2FeatureServiceLayerPaths"), pathValue);
  // Of the six elements just the first and the last are usable: the second has an empty "uri", the
  // third none, the fourth is a number and the fifth has no "fieldMap". The two usable ones share
  // a URI, so the result is one entry, holding "second".
  auto maps = ParseArray(
      L"[{\"uri\":\"CIMPATH=map/A.json\",\"fieldMap\":{\"a\":\"first\"}},{\"uri\":\"\",\"fieldMap\":{}},"
      L"{\"fieldMap\":{}},7,{\"uri\":\"CIMPATH=map/B.json\"},"
      L"{\"uri\":\"CIMPATH=map/A.json\",\"fieldMap\":{\"a\":\"second\"}}]");
  Variant mapsValue;
  mapsValue.vt = VT_UNKNOWN;
  mapsValue.punkVal = maps.get();
  maps->AddRef();
  settings->SetProperty(BString(L"WebMapLayerFieldMaps"), mapsValue);
  converter_.converter->put_Settings(settings.get());
  Export();
  EXPECT_EQ(seenPaths, std::vector<std::wstring>{L"https://example.test/FeatureServer/0"});
  EXPECT_EQ(seenFieldMaps, 1u);
  EXPECT_EQ(fieldMap, L"{\"a\":\"second\"}");
  // A null array and an empty one both count as dropped.
  EXPECT_EQ(converter_->Mode2LayerPaths() ? ovra::TextsOfStringArray(converter_->Mode2LayerPaths()).size() : 0u, 0u)
      << "the paths are dropped after the document";

  // The second option set has a text where an array is expected and no field maps at all. Values
  // left over from the first conversion would show here as a path or as a count of 1.
  auto plain = ovra::CreateAsPropertySet(CLSID_PropertySet);
  plain->SetProperty(BString(L"Mode2FeatureServiceLayerPaths"), Variant(L"not an array"));
  converter_.converter->put_Settings(plain.get());
  Export();
  EXPECT_TRUE(seenPaths.empty());
  EXPECT_EQ(seenFieldMaps, 0u);
}

// "cimVersion" follows the serializer's flag of embedded CIM symbols, which stays raised on the converter.
TEST_F(WebMapExport, CimVersionOnceCIMSymbolsWereWritten) {
  doc_.Top({doc_.Layer(L"A")});
  EXPECT_FALSE(Export().GetString(L"cimVersion").str().size()) << "a new converter writes none";
  // The doubles write no symbols, so the flag is raised by hand. Nothing lowers it between the two
  // exports that follow, and both carry the version.
  converter_->JSONWriter().wroteCIMSymbols = true;
  EXPECT_EQ(Export().GetString(L"cimVersion").str(), L"3.1.0");
  EXPECT_EQ(Export().GetString(L"cimVersion").str(), L"3.1.0") << "later conversions carry it too";

  // A converter of its own keeps the target version away from the fixture's converter. The option
  // replaces the default "3.1.0" as a whole.
  Converter targeted;
  auto settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  settings->SetProperty(BString(L"TARGETCIMVERSION"), Variant(L"2.9.0"));
  targeted.converter->put_Settings(settings.get());
  targeted->JSONWriter().wroteCIMSymbols = true;
  EXPECT_EQ(Export(targeted).GetString(L"cimVersion").str(), L"2.9.0");
}

TEST(JSONDocumentVersion, HundredsTensAndOnes) {
  // 310 splits into 3 hundreds, 1 ten and 0 ones, which gives "3.1.0". 999 is the largest number
  // that fits three single digits; 0 and 1000 give an empty text.
  EXPECT_EQ(XmlNamespaceUtil::GetJSONDocumentVersion(310), L"3.1.0");
  EXPECT_EQ(XmlNamespaceUtil::GetJSONDocumentVersion(999), L"9.9.9");
  EXPECT_EQ(XmlNamespaceUtil::GetJSONDocumentVersion(0), L"");
  EXPECT_EQ(XmlNamespaceUtil::GetJSONDocumentVersion(1000), L"");
}

TEST_F(WebMapExport, SingleLayerEntry) {
  auto layer = doc_.Layer(L"A");
  // The name is not "skip", so the double would accept this layer. The S_FALSE below therefore
  // comes from the entry refusing this kind of layer before the writer is asked.
  auto network = doc_.Layer(L"Network", 0, CLSID_CIMUtilityNetworkLayer);
  auto skipped = doc_.Layer(L"skip");
  auto resolver = ovra::CreateJSONObject();  // any object stands for the host's resolver here
  ComPtr<IJSONObject> json;
  EXPECT_EQ(converter_.converter->ConvertCIMLayerToJSON(network.get(), resolver.get(), json.GetAddressOf()), S_FALSE);
  EXPECT_FALSE(json);
  EXPECT_EQ(converter_.converter->ConvertCIMLayerToJSON(skipped.get(), resolver.get(), json.GetAddressOf()), S_FALSE);
  EXPECT_FALSE(json);
  ASSERT_EQ(converter_.converter->ConvertCIMLayerToJSON(layer.get(), resolver.get(), json.GetAddressOf()), S_OK);
  EXPECT_EQ(Text(json.get()), "{\"id\":\"id-A\",\"title\":\"A\"}");
  // This entry demands a resolver, whereas ConvertCIMMapToWebMap accepts null for it, as Export
  // shows.
  EXPECT_EQ(converter_.converter->ConvertCIMLayerToJSON(layer.get(), nullptr, json.GetAddressOf()), E_POINTER);
  EXPECT_FALSE(ovra::WriteLayerEntry(*converter_.object, nullptr, nullptr));
}

TEST_F(WebMapExport, NullArgumentsAreRefused) {
  ComPtr<IJSONObject> json;
  EXPECT_EQ(converter_.converter->ConvertCIMMapToWebMap(nullptr, nullptr, json.GetAddressOf()), E_POINTER);
  EXPECT_EQ(converter_.converter->ConvertCIMMapToWebMap(doc_.document.get(), nullptr, nullptr), E_POINTER);
  // A document without a map definition still gives the keys that are always written.
  ComPtr<ICIMMapDocument> bare;
  ASSERT_EQ(ovra::CreateCIMMapDocument(bare), S_OK);
  ASSERT_EQ(converter_.converter->ConvertCIMMapToWebMap(bare.get(), nullptr, json.GetAddressOf()), S_OK);
  EXPECT_TRUE(JSONObj(json.get()).GetArray(L"operationalLayers"));
  // The converter holds the document only for the length of the call. Keeping it longer would tie
  // its lifetime to the converter and let a later call see old definitions.
  EXPECT_FALSE(converter_->CurrentMapDocument()) << "the document is released after the call";
}

// The portal version comes from the host configuration, read once per converter; anything unreadable is 3.8.
TEST(PortalVersion, FromTheHostConfigurationElse38) {
  // A number needs digits on both sides of the point: "10" and "9." are refused, as is the text
  // with sixteen decimals. The last case sets no property at all. A refused text always goes with
  // the number 3.8.
  struct Case {
    const wchar_t* configured;
    bool accepted;
    double number;
  } cases[] = {{L"11.2", true, 11.2},          {L"8.3", true, 8.3},      {L"10", false, 3.8},
               {L"abc", false, 3.8},           {L"", false, 3.8},        {L"1.2345678901234567", false, 3.8},
               {L"9.", false, 3.8},            {nullptr, false, 3.8}};
  for (const Case& c : cases) {
    auto configuration = std::make_shared<HostConfiguration>();
    if (c.configured) HostConfiguration::SetProperty(configuration->environmentProperties, L"PortalVersion", Variant(c.configured));
    // The configuration has to be installed before the converter asks for its version, because the
    // number is then kept. For the same reason each case makes a new converter.
    QzInstallHostConfiguration(configuration);
    std::wstring text;
    EXPECT_EQ(AnalyzerHelper::GetPortalVersion(L"", &text), c.accepted) << (c.configured ? ole::ToUtf8(c.configured) : "none");
    Converter converter;
    EXPECT_DOUBLE_EQ(ovra::EnsurePortalVersionNumber(*converter.object), c.number);
  }
  // The configuration is shared by the whole process, so it is taken out again to keep the last
  // case from reaching other tests.
  QzInstallHostConfiguration(nullptr);
  Converter converter;
  converter->PortalVersionNumber() = 9.1;
  EXPECT_DOUBLE_EQ(ovra::EnsurePortalVersionNumber(*converter.object), 9.1) << "kept once computed";
  // Parsing stops at the second point, so "11.2.1" gives 11.2. The second argument is the number
  // returned when the text cannot be read.
  EXPECT_DOUBLE_EQ(AnalyzerHelper::ParsePortalVersionNumber(L"11.2.1", 3.8), 11.2);
  EXPECT_DOUBLE_EQ(AnalyzerHelper::ParsePortalVersionNumber(L"x", 3.8), 3.8);
}

}  // namespace
