/*
 * Checks how a web map entry finds its reader, and what the dispatcher does around that reader.
 * Many tests pass a reader table of their own, whose stubs record their calls, so the choice of
 * row is seen apart from the real readers; others use the built-in table by leaving that argument
 * out. The entry then goes through the reader, the common properties and the token registration,
 * and the result is a layer document or null with a message on the converter. Further tests cover
 * the loops that place layers and tables in their lists, whole web maps, pending binary references
 * and stream layers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "LayerPropertiesTestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/PortalItemData.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseObject;
namespace WebMapConstants = Kesh::WebMapConstants;

// The ASSERT macros need a void function and leave this helper alone, so a failure here is
// recorded while the calling test goes on.
void UseSettings(Converter& converter, std::initializer_list<std::pair<const wchar_t*, Variant>> values) {
  ComPtr<IPropertySet> set = ovra::CreateAsPropertySet(CLSID_PropertySet);
  ASSERT_TRUE(set);
  for (const auto& [name, value] : values) ASSERT_EQ(set->SetProperty(BString(name), value), S_OK);
  ASSERT_EQ(converter.converter->put_Settings(set.get()), S_OK);
}

// A COM boolean: the type tag must be VT_BOOL and true is VARIANT_TRUE, which is -1 and not 1.
Variant True() {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  return v;
}

// Type 1 adds " (error)", so comparing with the bare text also proves that the message is not of
// that type.
std::vector<std::string> MessageTexts(const Converter& converter) {
  std::vector<std::string> texts;
  for (const auto& message : converter->Messages())
    texts.push_back(BString(message.text).ToUtf8() + (message.type == 1 ? " (error)" : ""));
  return texts;
}

// Joins the elements with commas, as in "top,u1,u2"; a null array gives empty text.
std::wstring Texts(IStringArray* array) {
  std::wstring joined;
  LONG count = 0;
  if (array) array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    BString text;
    array->get_Element(i, text.Out());
    joined += (i ? L"," : L"") + text.str();
  }
  return joined;
}

ComPtr<ICIMLayerDefinition> NewLayer(REFCLSID clsid = CLSID_CIMRasterLayer) {
  return ovra::CreateAs<ICIMLayerDefinition>(clsid);
}

// A table whose every reader records its name and makes a raster layer (document readers a document of one).
struct RecordingReaders {
  // The lambdas capture `this`, so the table must not be used after this object is gone, and a
  // copy of the object would still record into the first one.
  RecordingReaders() {
    auto layerReader = [this](const char* name) {
      return [this, name](ovra::JSONWebConverter&, const JSONObj&, IArrayOfCIMDefinition*) {
        calls.push_back(name);
        return NewLayer();
      };
    };
    // Document readers return a whole document, so they wrap the layer themselves. They give it a
    // URI of their own before that.
    auto documentReader = [this](const char* name) {
      return [this, name](ovra::JSONWebConverter&, const JSONObj&) {
        calls.push_back(name);
        auto layer = NewLayer();
        layer->put_URI(L"CIMPATH=document.json");
        return Kesh::LayerUtil::WrapInLayerDocument(layer.get(), nullptr);
      };
    };
    table.image = layerReader("image");
    table.webTiled = layerReader("webTiled");
    table.wfs = layerReader("wfs");
    table.ogcFeature = layerReader("ogcFeature");
    table.featureCollection = documentReader("featureCollection");
    table.buildingScene = documentReader("buildingScene");
    table.vectorTile = layerReader("vectorTile");
    table.subtypeGroup = documentReader("subtypeGroup");
    table.catalog = documentReader("catalog");
    table.wms = layerReader("wms");
    table.kml = layerReader("kml");
    table.csv = layerReader("csv");
    // The flags are left as the dispatcher set them, so the rows show its path without special
    // requests from the reader.
    table.serviceURL = [this](ovra::JSONWebConverter&, const JSONObj&, ovra::ServiceURLLayerFlags&) {
      calls.push_back("serviceURL");
      return NewLayer();
    };
    // As with the service reader, the bool output stays untouched.
    table.file = [this](ovra::JSONWebConverter&, const JSONObj&, IArrayOfCIMDefinition*, bool&) {
      calls.push_back("file");
      return NewLayer();
    };
    table.group = documentReader("group");
    // "common" and "tokens" are no readers but the stages after one. Recording them in the same
    // vector shows whether they ran and in which order.
    table.readCommonLayerProperties = [this](ovra::JSONWebConverter&, const JSONObj&, ICIMLayerDefinition*) {
      calls.push_back("common");
    };
    table.registerAdditionalTokens = [this](ovra::JSONWebConverter&, const JSONObj&) { calls.push_back("tokens"); };
  }
  // Filled in the order of the calls, so comparing the whole vector checks both the choice and the
  // sequence.
  std::vector<std::string> calls;
  ovra::LayerReaderTable table;
};

// The reader a layer entry reaches, rows in their order of precedence; layer types in any case.
TEST(LayerDispatcher, ReaderRowsInOrder) {
  // An entry can match several rows and the earlier one wins: "templateURL" beats the type WFS,
  // "featureCollection" beats the feature layer type, and a URL beats the "file:" path of a tile
  // package. "type" serves when "layerType" is missing. Feature collection, subtype group, catalog
  // and group readers end the work, while a building scene document still gets the common stages.
  // The group type is matched with its case, so "groupLayer" reaches no reader.
  struct Case {
    const wchar_t* json;
    std::vector<std::string> calls;
  } cases[] = {
      {L"{\"layerType\":\"zintartiledelevationservicelayer\",\"url\":\"http://h/x\"}", {}},
      {L"{\"layerType\":\"image\",\"url\":\"http://h/a.png\"}", {"image", "common", "tokens"}},
      {L"{\"layerType\":\"webtiledlayer\"}", {"webTiled", "common", "tokens"}},
      {L"{\"templateURL\":\"http://h/{level}\",\"layerType\":\"WFS\"}", {"webTiled", "common", "tokens"}},
      {L"{\"wmtsInfo\":{\"url\":\"http://h\"}}", {"webTiled", "common", "tokens"}},
      {L"{\"type\":\"wfs\"}", {"wfs", "common", "tokens"}},
      {L"{\"layerType\":\"OGCAPI\"}", {"ogcFeature", "common", "tokens"}},
      {L"{\"layerType\":\"ZintarFeatureLayer\",\"featureCollection\":{\"layers\":[]},\"url\":\"http://h/x\"}",
       {"featureCollection"}},
      {L"{\"layerType\":\"BuildingSceneLayer\"}", {"buildingScene", "common", "tokens"}},
      {L"{\"layerType\":\"vectortilelayer\",\"styleUrl\":\"http://h/s.json\"}", {"vectorTile", "common", "tokens"}},
      {L"{\"layerType\":\"SubtypeGroupLayer\"}", {"subtypeGroup"}},
      {L"{\"layerType\":\"CatalogLayer\"}", {"catalog"}},
      {L"{\"layerType\":\"wms\",\"url\":\"http://h/wms\"}", {"wms", "common", "tokens"}},
      {L"{\"layerType\":\"KML\",\"url\":\"http://h/a.kml\"}", {"kml", "common", "tokens"}},
      {L"{\"layerType\":\"CSV\",\"url\":\"http://h/a.csv\"}", {"csv", "common", "tokens"}},
      {L"{\"layerType\":\"ZintarMapServiceLayer\",\"url\":\"http://h/MapServer\",\"path\":\"file:a.tpk\"}",
       {"serviceURL", "common", "tokens"}},
      {L"{\"layerType\":\"ZintarTiledMapServiceLayer\",\"path\":\"file:a.tpk\"}", {"file", "common", "tokens"}},
      {L"{\"layerType\":\"GroupLayer\",\"layers\":[]}", {"group"}},
      {L"{\"layerType\":\"groupLayer\",\"layers\":[]}", {}},
  };
  for (const Case& c : cases) {
    // A new converter and recorder for each row keep calls and messages of one row out of the
    // next.
    Converter converter;
    RecordingReaders readers;
    ComPtr<ICIMLayerDocument> document =
        ovra::ConvertOperationalLayer(*converter.object, JSONObj(ParseObject(c.json).get()), true, readers.table);
    EXPECT_EQ(readers.calls, c.calls) << ole::ToUtf8(c.json);
    // A document is expected exactly when some reader ran, so rows without calls must give null.
    EXPECT_EQ(bool(document), !c.calls.empty()) << ole::ToUtf8(c.json);
  }
}

// In a web scene a subtype group layer is not read: the entry is skipped with the warning.
TEST(LayerDispatcher, SubtypeGroupsAreSkippedInScenes) {
  Converter converter;
  // The flag is returned by reference and must be set before the conversion. The same entry
  // reaches the subtypeGroup reader in the table above, where the flag is not set.
  converter->WebSceneFlag() = true;
  RecordingReaders readers;
  EXPECT_FALSE(ovra::ConvertOperationalLayer(*converter.object,
                                             JSONObj(ParseObject(L"{\"layerType\":\"SubtypeGroupLayer\"}").get()),
                                             true, readers.table));
  EXPECT_TRUE(readers.calls.empty());
  EXPECT_EQ(MessageTexts(converter), std::vector<std::string>{"Skipping unsupported layer."});
}

// Kinds whose readers are not built give the dispatcher's warning, or, when broken layers count as errors,
// message 7115 with the URL, its token masked; without a URL the warning still names the loss.
TEST(LayerDispatcher, UnsupportedLayersAndTheirMessages) {
  // The token stands between the path and another parameter, so the masking has to end at the "&"
  // and keep "f=json".
  const wchar_t* withToken = L"{\"layerType\":\"LaterKind\",\"url\":\"https://h/data/a.bin?token=SECRET&f=json\"}";
  {
    Converter converter;
    // Without the setting the message is the plain warning, which does not mention the URL at all.
    EXPECT_FALSE(ovra::ConvertOperationalLayer(*converter.object, JSONObj(ParseObject(withToken).get()), true));
    EXPECT_EQ(MessageTexts(converter), std::vector<std::string>{"Skipping unsupported layer."});
  }
  {
    Converter converter;
    UseSettings(converter, {{WebMapConstants::c_treatBrokenLayersAsErrors, True()}});
    EXPECT_FALSE(ovra::ConvertOperationalLayer(*converter.object, JSONObj(ParseObject(withToken).get()), true));
    // This entry has no URL to name, so even with the setting on it must give the warning and not
    // the error.
    EXPECT_FALSE(ovra::ConvertOperationalLayer(*converter.object,
                                               JSONObj(ParseObject(L"{\"layerType\":\"LaterKind\"}").get()), true));
    // Asserted first because the lines below index both messages.
    ASSERT_EQ(converter->Messages().size(), 2u);
    const std::string text = BString(converter->Messages()[0].text).ToUtf8();
    EXPECT_EQ(text, "Failed to create layer from service at https://h/data/a.bin?token=***&f=json.");
    // Stands apart from the comparison above, so the token's absence is still checked if the
    // message wording is changed.
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_EQ(converter->Messages()[0].type, 1u);
    EXPECT_EQ(BString(converter->Messages()[1].text).ToUtf8(), "Skipping unsupported layer.");
    // Type 0 is a warning and type 1 an error, so the setting raises the message with the URL and
    // leaves the other as it was.
    EXPECT_EQ(converter->Messages()[1].type, 0u);
  }
}

// A portal feature layer without a URL is looked up once: the item's data goes into a copy's
// "featureCollection" and the copy is dispatched again, without a further lookup. The type's case matters.
TEST(LayerDispatcher, PortalItemLookupMergesIntoACopy) {
  // The two spellings differ in case alone; the first must be looked up and the second must not.
  for (const wchar_t* type : {L"ZintarFeatureLayer", L"zintarfeaturelayer"}) {
    Converter converter;
    RecordingReaders readers;
    int lookups = 0;
    std::string seen;
    // Stands in for the portal: it counts the calls and returns one layer, so the test needs no
    // network.
    readers.table.fetchPortalItemData = [&](ovra::JSONWebConverter&, const wchar_t*) {
      ++lookups;
      return JSONObj(ParseObject(L"{\"layers\":[{\"id\":0}]}").get());
    };
    // Copies the "layers" array into the target, which the dispatcher then stores under
    // "featureCollection" in its copy of the entry.
    readers.table.mergeMissingJSONMembers = [](ovra::JSONWebConverter&, const JSONObj& target, const JSONObj& source) {
      target.Get()->AddArray(BString(L"layers"), source.GetArray(L"layers").Get());
    };
    // Keeps the JSON that arrives on the second pass. That pass is chosen by the new
    // "featureCollection" member, as in the precedence table.
    readers.table.featureCollection = [&](ovra::JSONWebConverter&, const JSONObj& layer) {
      seen = layer.ToJSONString().ToUtf8();
      return Kesh::LayerUtil::WrapInLayerDocument(NewLayer().get(), nullptr);
    };
    auto layer = ParseObject((std::wstring(L"{\"layerType\":\"") + type + L"\",\"itemId\":\"abc\"}").c_str());
    ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, JSONObj(layer.get()), true,
                                                                       readers.table);
    const bool exact = std::wstring(type) == L"ZintarFeatureLayer";
    // One lookup for the exact spelling, although the entry is dispatched twice. A second lookup
    // would mean that the copy was treated as a fresh entry.
    EXPECT_EQ(lookups, exact ? 1 : 0);
    EXPECT_EQ(bool(document), exact);
    if (exact) {
      // The merged data must sit in the copy given to the reader.
      EXPECT_NE(seen.find("\"featureCollection\":{\"layers\":[{\"id\":0}]}"), std::string::npos) << seen;
      // The caller's own entry must not gain the member; it would if the dispatcher merged into
      // the original.
      EXPECT_EQ(BString(layer.get() ? JSONObj(layer.get()).ToJSONString() : BString()).ToUtf8().find("featureCollection"),
                std::string::npos);
    }
  }
}

// Every layer is finished alike: its title, a new repository URI, its web id in the table of layers by id
// and the Tolvex paths (a later entry with the same id replaces the earlier), expansion and popups.
TEST(LayerDispatcher, FinishingNamesAndRegistersTheLayer) {
  // Both entries go through one converter, because the shared id matters only where they meet in
  // the same tables.
  Converter converter;
  RecordingReaders readers;
  auto first = ovra::ConvertOperationalLayer(
      *converter.object, JSONObj(ParseObject(L"{\"layerType\":\"KML\",\"url\":\"u\",\"title\":\"One\",\"id\":\"same\"}").get()),
      true, readers.table);
  // This entry has "name" and no "title", so the layer name "Two" below shows that the name stands
  // in for a missing title.
  auto second = ovra::ConvertOperationalLayer(
      *converter.object, JSONObj(ParseObject(L"{\"layerType\":\"KML\",\"url\":\"u\",\"name\":\"Two\",\"id\":\"same\"}").get()),
      true, readers.table);
  ASSERT_TRUE(first && second);
  auto layer = ovra::GetFirstLayerDefinition(second.get());
  ASSERT_TRUE(layer);
  BString name, uri, webId;
  layer->get_Name(name.Out());
  layer->get_URI(uri.Out());
  layer->get_WebMapLayerID(webId.Out());
  EXPECT_EQ(name.ToUtf8(), "Two");
  // rfind with position 0 matches at the start or not at all, so this is a prefix test.
  EXPECT_EQ(uri.ToUtf8().rfind("CIMPATH=", 0), 0u);
  EXPECT_EQ(webId.ToUtf8(), "same");
  ASSERT_EQ(converter->LayersByWebMapId().size(), 1u);
  // The table of layers by id keeps the later layer for a repeated id.
  EXPECT_EQ(converter->LayersByWebMapId().at(L"same").get(), layer.get());
  BString firstURI;
  ovra::GetFirstLayerDefinition(first.get())->get_URI(firstURI.Out());
  // Equal web ids still give different repository URIs, so both layers can stand in one map.
  EXPECT_NE(firstURI.str(), uri.str());
  // The paths answer differently in the two directions: the id leads to the URI of the first
  // layer, while the URI of the second leads back to the id.
  EXPECT_EQ(converter->TolvexPaths().FindCIMPath(L"same"), firstURI.str());
  EXPECT_EQ(converter->TolvexPaths().FindItemId(uri.str()), L"same");
  // Both variables start at the opposite of the expected value, so a getter that writes nothing
  // would fail the test.
  VARIANT_BOOL expanded = VARIANT_FALSE, popups = VARIANT_TRUE;
  EXPECT_EQ(layer->get_Expanded(&expanded), S_OK);
  EXPECT_EQ(expanded, VARIANT_TRUE);
  EXPECT_EQ(layer->get_ShowPopups(&popups), S_OK);
  // The entry describes no popup, so popups are switched off explicitly and not left unset.
  EXPECT_EQ(popups, VARIANT_FALSE);
}

// Entries that are no objects are passed over without a message; a null layer JSON gives nothing.
TEST(LayerDispatcher, NonObjectEntriesArePassedOver) {
  Converter converter;
  // Five entries: a number, a text, a null, an array and one real KML layer, which is the one that
  // must reach the list.
  auto json = ParseObject(
      L"{\"operationalLayers\":[1,\"text\",null,[],{\"layerType\":\"KML\",\"url\":\"http://h/a.kml\"}]}");
  auto definitions = ovra::CreateCIMDefinitionArray();
  auto list = ovra::CreateStringArray();
  ovra::ConvertLayerArray(*converter.object, JSONObj(json.get()).GetArray(L"operationalLayers"), definitions.get(),
                          list.get());
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(converter->Messages().empty());
  // An empty JSONObj wraps no object at all, unlike an entry "{}" that has no members.
  EXPECT_FALSE(ovra::ConvertOperationalLayer(*converter.object, JSONObj(), true));
}

// A scene service layer gets its associated feature layer beside it in the document, linked by URI, and
// the scene layer's modifications are read; the source item id is the entry's.
TEST(LayerDispatcher, SceneLayersBringTheirAssociatedFeatureLayer) {
  // The feature layer is added by the dispatcher, not by the stub, which returns the scene layer
  // alone.
  Converter converter;
  RecordingReaders readers;
  // The scene layer gets a service connection with the entry's URL, so it looks like the result of
  // a real reader.
  readers.table.serviceURL = [](ovra::JSONWebConverter&, const JSONObj& layer, ovra::ServiceURLLayerFlags&) {
    auto scene = ovra::CreateAs<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
    auto service = ovra::CreateAs<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
    service->put_URL(layer.GetString(L"url").c_str());
    scene->putref_DataConnection(service.As<ICIMDataConnection>().get());
    return scene.As<ICIMLayerDefinition>();
  };
  int modifications = 0;
  readers.table.readSceneLayerModifications = [&](ovra::JSONWebConverter&, const JSONObj&, IUnknown* scene,
                                                  IArrayOfCIMDefinition* extras) {
    // Counts a call when both the scene object and the array for extra definitions were passed, so
    // a call with a null would leave the count at 0.
    modifications += scene && extras ? 1 : 0;
  };
  auto document = ovra::ConvertOperationalLayer(
      *converter.object,
      JSONObj(ParseObject(L"{\"layerType\":\"ZintarSceneServiceLayer\",\"itemId\":\"item1\","
                          L"\"url\":\"https://h/services/City/SceneServer/layers/0\"}")
                  .get()),
      true, readers.table);
  ASSERT_TRUE(document);
  EXPECT_EQ(modifications, 1);
  auto main = ovra::GetFirstLayerDefinition(document.get());
  std::vector<std::wstring> uris;
  // Collects the URIs in document order; returning true lets the walk go on to the next layer.
  Kesh::LayerUtil::ForEachLayer(document.get(), [&](ICIMLayerDefinition* layer) {
    BString uri;
    layer->get_URI(uri.Out());
    uris.push_back(uri.str());
    return true;
  });
  ASSERT_EQ(uris.size(), 2u);
  BString linked, item;
  main.As<ICIMIndexedSceneLayerDefinition>()->get_FeatureLayerURI(linked.Out());
  main->get_SourceItemID(item.Out());
  // The scene layer is the first in the document and the feature layer the second, so the link
  // must equal the second URI.
  EXPECT_EQ(linked.str(), uris[1]);
  EXPECT_EQ(item.ToUtf8(), "item1");
}

// The loops place layers top first: operational entries C, B, A; basemap layers below them in reverse
// order; a basemap's reference layer above everything; definitions appended in reading order.
TEST(LayerDispatcher, DrawingOrderOfOperationalBasemapAndReferenceLayers) {
  // The entries are placed one after another. A, B, C each go to the front, giving C, B, A. X goes
  // below them, then R as a reference layer to the very top, then Y above X but below A, which
  // ends in R, C, B, A, Y, X.
  Converter converter;
  auto map = ParseObject(
      L"{\"operationalLayers\":["
      L"{\"layerType\":\"VectorTileLayer\",\"styleUrl\":\"http://h/a\",\"title\":\"A\"},"
      L"{\"layerType\":\"VectorTileLayer\",\"styleUrl\":\"http://h/b\",\"title\":\"B\"},"
      L"{\"layerType\":\"VectorTileLayer\",\"styleUrl\":\"http://h/c\",\"title\":\"C\"}],"
      L"\"baseMap\":{\"title\":\"Base\",\"baseMapLayers\":["
      L"{\"layerType\":\"VectorTileLayer\",\"styleUrl\":\"http://h/x\",\"title\":\"X\"},"
      L"{\"layerType\":\"VectorTileLayer\",\"styleUrl\":\"http://h/r\",\"title\":\"R\",\"isReference\":true},"
      L"{\"layerType\":\"VectorTileLayer\",\"styleUrl\":\"http://h/y\",\"title\":\"Y\"}]}}");
  JSONObj json(map.get());
  auto definitions = ovra::CreateCIMDefinitionArray();
  auto list = ovra::CreateStringArray();
  // The operational layers come first, because the basemap loop places its layers relative to what
  // the list already holds. No transparency is given here.
  ovra::ConvertLayerArray(*converter.object, json.GetArray(L"operationalLayers"), definitions.get(), list.get());
  ovra::ConvertLayerArray(*converter.object, json.GetChild(L"baseMap").GetArray(L"baseMapLayers"), definitions.get(),
                          list.get(), 40);

  std::vector<std::string> order;
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    BString uri;
    list->get_Element(i, uri.Out());
    // The list holds URIs, so the name is found through the definitions. A URI without a
    // definition leaves an empty name in `order`, which fails the comparison.
    auto layer = Kesh::LayerUtil::FindLayerDefinition(uri.c_str(), definitions.get());
    BString name;
    if (layer) layer->get_Name(name.Out());
    order.push_back(name.ToUtf8());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"R", "C", "B", "A", "Y", "X"}));
  LONG definitionCount = 0;
  definitions->get_Count(&definitionCount);
  // The definitions are appended whatever place a layer takes in the list, so the count is 3
  // operational and 3 basemap layers.
  EXPECT_EQ(definitionCount, 6);

  // Basemap layers take the given transparency; the reference and operational layers do not.
  auto x = Kesh::LayerUtil::FindLayerDefinition([&] {
    // The lambda returns the text as a temporary that lives until the end of the whole statement,
    // so the pointer from c_str() stays valid during the lookup.
    BString uri;
    // The last place in the list is X, the lowest basemap layer.
    list->get_Element(count - 1, uri.Out());
    return uri;
  }().c_str(), definitions.get());
  double transparency = 0;
  EXPECT_EQ(x->get_Transparency(&transparency), S_OK);
  EXPECT_DOUBLE_EQ(transparency, 40.0);
  auto r = Kesh::LayerUtil::FindLayerDefinition([&] {
    BString uri;
    // The first place is R, which came from the same basemap call with the value 40.
    list->get_Element(0, uri.Out());
    return uri;
  }().c_str(), definitions.get());
  // S_FALSE says that no transparency was set on the layer; `transparency` is not looked at here,
  // as it may still hold the 40 read from X.
  EXPECT_EQ(r->get_Transparency(&transparency), S_FALSE);
  // The reference layer is marked by its map layer type as well as by its place in the list.
  EXPECT_EQ(Kesh::LayerUtil::GetMapLayerType(r.get()), 2);
  EXPECT_TRUE(converter->Messages().empty());
}

// Utility network layers go to the end of the list; without their reader the entry is skipped with the
// warning. Tables go to the front of the table list.
TEST(LayerDispatcher, UtilityNetworksAndTables) {
  // The stubs use the entry's title as URI, so the order of the lists can be read straight from
  // their texts.
  Converter converter;
  RecordingReaders readers;
  readers.table.utilityNetwork = [](ovra::JSONWebConverter&, const JSONObj& entry) {
    auto layer = NewLayer();
    layer->put_URI(entry.GetString(L"title").c_str());
    return Kesh::LayerUtil::WrapInLayerDocument(layer.get(), nullptr);
  };
  readers.table.table = [](ovra::JSONWebConverter&, const JSONObj& entry) {
    auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
    table->put_URI(entry.GetString(L"title").c_str());
    return table;
  };
  auto definitions = ovra::CreateCIMDefinitionArray();
  auto list = ovra::CreateStringArray();
  // An entry that is already there shows that the networks are added after existing layers and not
  // before them.
  list->Add(BString(L"top"));
  // The counter is passed by reference and shared by the calls, as it would be in a loop over one
  // web map.
  LONG counter = 0;
  for (const wchar_t* title : {L"{\"title\":\"u1\"}", L"{\"title\":\"u2\"}"})
    ovra::ConvertUtilityNetworkEntry(*converter.object, definitions.get(), list.get(), counter,
                                     JSONObj(ParseObject(title).get()), readers.table);
  EXPECT_EQ(Texts(list.get()), L"top,u1,u2");

  auto tables = ovra::CreateCIMDefinitionArray();
  auto tableList = ovra::CreateStringArray();
  auto json = ParseObject(L"{\"tables\":[{\"title\":\"t1\"},{\"title\":\"t2\"}]}");
  ovra::ConvertTableArray(*converter.object, JSONObj(json.get()).GetArray(L"tables"), tables.get(), tableList.get(),
                          readers.table);
  // Each table is inserted at the front, so t2, read last, stands before t1. The utility networks
  // above keep their reading order.
  EXPECT_EQ(Texts(tableList.get()), L"t2,t1");

  // Without a reader, or when the built-in reader cannot build the entry, it is skipped with the warning.
  Converter plain;
  // An empty reader table has no utility network reader, while the call further down leaves the
  // argument out and gets the built-in readers. Both must end in the same warning.
  ovra::ConvertUtilityNetworkEntry(*plain.object, definitions.get(), list.get(), counter,
                                   JSONObj(ParseObject(L"{}").get()), ovra::LayerReaderTable{});
  EXPECT_EQ(MessageTexts(plain), std::vector<std::string>{"Skipping unsupported layer."});
  Converter builtIn;
  ovra::ConvertUtilityNetworkEntry(*builtIn.object, definitions.get(), list.get(), counter,
                                   JSONObj(ParseObject(L"{}").get()));
  EXPECT_EQ(MessageTexts(builtIn), std::vector<std::string>{"Skipping unsupported layer."});
}

// Every entry of a web map that the built-in readers leave out is named in one warning: local data by
// path (as the export writes it), a tile package without a base folder, containers without their
// service, and a table without a URL.
TEST(LayerDispatcher, EverySkippedEntryGivesOneWarning) {
  // Each entry is a whole web map, so the warning is counted over the full conversion and not over
  // one call of the dispatcher.
  struct Case {
    const wchar_t* entry;
    const char* warning;
  } cases[] = {
      {LR"({"operationalLayers":[{"layerType":"ZintarFeatureLayer","path":"naturalearth.gpkg?itemId=1"}]})",
       "Skipping unsupported layer."},
      {LR"({"operationalLayers":[{"layerType":"ZintarTiledMapServiceLayer","path":"file:packages/countries.tpk"}]})",
       "Skipping unsupported layer."},
      {LR"({"operationalLayers":[{"path":"http://h/a.tpk"}]})", "Skipping unsupported layer."},
      {LR"({"operationalLayers":[{"layerType":"SubtypeGroupLayer","layers":[]}]})", "Skipping unsupported layer."},
      {LR"({"operationalLayers":[{"layerType":"CatalogLayer"}]})", "Skipping unsupported layer."},
      {LR"({"tables":[{"url":"","title":"Country facts"}]})", "Skipping unsupported table."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.entry));
    Converter converter;
    ComPtr<ICIMMapDocument> document;
    // A skipped entry does not fail the web map: the call still returns S_OK and gives a document.
    ASSERT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(c.entry).get(), nullptr, document.GetAddressOf()),
              S_OK);
    // Comparing the whole vector catches a second message as well as a missing one.
    EXPECT_EQ(MessageTexts(converter), std::vector<std::string>{c.warning});
    ComPtr<IArrayOfCIMDefinition> layers, tables;
    // -1 stays when the document has no such array, so the checks below accept both a missing
    // array and an empty one.
    LONG layerCount = -1, tableCount = -1;
    if (document->get_LayerDefinitions(layers.GetAddressOf()) == S_OK && layers) layers->get_Count(&layerCount);
    if (document->get_TableDefinitions(tables.GetAddressOf()) == S_OK && tables) tables->get_Count(&tableCount);
    EXPECT_LE(layerCount, 0);
    EXPECT_LE(tableCount, 0);
  }
}

// A second web map starts with an empty table of layers by id: its search or legend finds no layer of
// the first.
TEST(LayerDispatcher, LayersByIdBelongToOneWebMap) {
  // One converter is used for both web maps on purpose, because the table by id belongs to it and
  // has to be cleared between them.
  Converter converter;
  ComPtr<ICIMMapDocument> document;
  auto first = ParseObject(
      L"{\"operationalLayers\":[{\"layerType\":\"KML\",\"url\":\"http://h/a.kml\",\"id\":\"first\"}]}");
  ASSERT_EQ(converter.converter->ConvertWebMapToCIM(first.get(), nullptr, document.GetAddressOf()), S_OK);
  EXPECT_EQ(converter->LayersByWebMapId().count(L"first"), 1u);
  auto second = ParseObject(
      L"{\"operationalLayers\":[{\"layerType\":\"KML\",\"url\":\"http://h/b.kml\",\"id\":\"second\"}]}");
  ASSERT_EQ(converter.converter->ConvertWebMapToCIM(second.get(), nullptr, document.GetAddressOf()), S_OK);
  // The first id must be gone, not just joined by the second.
  EXPECT_EQ(converter->LayersByWebMapId().count(L"first"), 0u);
  EXPECT_EQ(converter->LayersByWebMapId().count(L"second"), 1u);
}

// Vector tile layers: the style URL on the connection, the custom parameters with it, the style's token
// registered under that URL before the layer is built. KML layers keep no display cache.
TEST(LayerDispatcher, VectorTileAndKMLLayers) {
  // One converter serves the whole test, so the message check at its end covers the three
  // conversions together.
  Converter converter;
  auto document = ovra::ConvertOperationalLayer(
      *converter.object,
      JSONObj(ParseObject(L"{\"layerType\":\"VectorTileLayer\",\"styleUrl\":\"https://h/VectorTileServer/style.json\","
                          L"\"token\":\"T1\",\"customParameters\":{\"k\":\"v\"}}")
                  .get()),
      true);
  ASSERT_TRUE(document);
  auto layer = ovra::GetFirstLayerDefinition(document.get());
  auto vectorTile = layer.As<ICIMVectorTileLayer>();
  ASSERT_TRUE(vectorTile);
  ComPtr<ICIMDataConnection> connection;
  ASSERT_EQ(vectorTile->get_DataConnection(connection.GetAddressOf()), S_OK);
  BString uri;
  connection.As<ICIMVectorTileDataConnection>()->get_URI(uri.Out());
  EXPECT_EQ(uri.ToUtf8(), "https://h/VectorTileServer/style.json");
  SAFEARRAY* parameters = nullptr;
  EXPECT_EQ(connection.As<ICIMCustomParameters>()->get_CustomParameters(&parameters), S_OK);
  // The parameter object {"k":"v"} is stored as a flat list with key and value in turn.
  EXPECT_EQ(Kesh::TextsOf(parameters), (std::vector<std::wstring>{L"k", L"v"}));
  // The registration is found by the exact style URL, the same text the connection holds as its
  // URI.
  ComPtr<IPropertySet> token = converter->ConnectionRegistrations().Find(L"https://h/VectorTileServer/style.json");
  ASSERT_TRUE(token);
  Variant value;
  token->GetProperty(BString(L"externalToken"), &value);
  // The type is asserted before the string member is read, since reading bstrVal from a variant of
  // another type would be invalid.
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(value.bstrVal), L"T1");

  // Without a style URL no layer can be built; this entry is the source of the single warning
  // expected at the end of the test.
  EXPECT_FALSE(ovra::ConvertOperationalLayer(*converter.object,
                                             JSONObj(ParseObject(L"{\"layerType\":\"VectorTileLayer\"}").get()), true));

  auto kml = ovra::ConvertOperationalLayer(
      *converter.object, JSONObj(ParseObject(L"{\"layerType\":\"kml\",\"url\":\"http://h/a.kml\"}").get()), true);
  ASSERT_TRUE(kml);
  auto kmlLayer = ovra::GetFirstLayerDefinition(kml.get());
  LONG cache = 0;
  EXPECT_EQ(kmlLayer->get_DisplayCacheType(&cache), S_OK);
  // This value is set on the layer itself, so it does not depend on a default.
  EXPECT_EQ(cache, 2);
  ComPtr<ICIMDataConnection> kmlConnection;
  kmlLayer.As<ICIMKMLLayer>()->get_DataConnection(kmlConnection.GetAddressOf());
  BString kmlURI;
  kmlConnection.As<ICIMKMLDataConnection>()->get_URI(kmlURI.Out());
  EXPECT_EQ(kmlURI.ToUtf8(), "http://h/a.kml");
  // The layer with its style and the KML layer must add no messages of their own.
  EXPECT_EQ(MessageTexts(converter), std::vector<std::string>{"Skipping unsupported layer."});
}

// Binary references the readers left pending go to the current document (created there when missing);
// the pending array is empty afterwards; without a document they are dropped.
TEST(LayerDispatcher, FlushMovesPendingReferencesIntoTheDocument) {
  // The same pending array goes through two flushes, first without a current document and then
  // with one.
  Converter converter;
  // Adds to the converter's own array, the place where readers leave their references.
  auto addPending = [&](const wchar_t* uri) {
    auto reference = ovra::CreateAs<ICIMBinaryReference>(CLSID_CIMBinaryReference);
    reference->put_URI(uri);
    converter->PendingDefinitions()->Add(reference.get());
  };
  // The array must exist before any conversion has run, since the lambda adds to it without a
  // check.
  ASSERT_TRUE(converter->PendingDefinitions());
  addPending(L"CIMPATH=dropped.dat");
  // No map document is current yet, so the reference has nowhere to go; the array must still be
  // emptied, or it would end up in the next document.
  ovra::FlushPendingDefinitions(*converter.object);
  LONG count = -1;
  converter->PendingDefinitions()->get_Count(&count);
  EXPECT_EQ(count, 0);

  // The new document is given no array of binary references, so the flush has to create one.
  converter->CurrentMapDocument() = ovra::CreateAs<ICIMMapDocument>(CLSID_CIMMapDocument);
  addPending(L"CIMPATH=a.dat");
  addPending(L"CIMPATH=b.dat");
  ovra::FlushPendingDefinitions(*converter.object);
  ComPtr<IArrayOfCIMBinaryReference> references;
  ASSERT_EQ(converter->CurrentMapDocument()->get_BinaryReferences(references.GetAddressOf()), S_OK);
  references->get_Count(&count);
  // Two and not three: dropped.dat from the first flush must not turn up here.
  ASSERT_EQ(count, 2);
  ComPtr<ICIMBinaryReference> second;
  references->get_Item(1, second.GetAddressOf());
  BString uri;
  second->get_URI(uri.Out());
  // The second reference is b.dat, so the order in which they were left is kept.
  EXPECT_EQ(uri.ToUtf8(), "CIMPATH=b.dat");
  converter->PendingDefinitions()->get_Count(&count);
  EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

// A stream layer reader: a feature layer over `connection`, recording which "layerDefinition" it was given.
ovra::LayerReaderTable StreamReaders(ComPtr<ICIMDataConnection> connection, std::vector<std::string>& seen) {
  // `seen` is captured by reference and must outlive the table, while `connection` is captured by
  // value and kept alive by it. The table starts without readers, so stages such as the common
  // properties are not part of these tests.
  ovra::LayerReaderTable readers;
  readers.serviceURL = [connection, &seen](ovra::JSONWebConverter&, const JSONObj& layer, ovra::ServiceURLLayerFlags&) {
    const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
    // Tells the passes apart by content: no definition gives "none", one with "drawingInfo" gives
    // "carried" and any other gives "own". For this the entry's own definition {"a":1} must have
    // no "drawingInfo".
    seen.push_back(definition.IsEmpty() ? "none" : definition.GetChild(L"drawingInfo").IsEmpty() ? "own" : "carried");
    auto made = webmaptest::NewFeatureLayer();
    webmaptest::TableOf(made.get())->putref_DataConnection(connection.get());
    return made;
  };
  // Forwards to the real fetch, so that the message of a failed lookup appears in the test of the
  // missing item.
  readers.fetchPortalItemData = [](ovra::JSONWebConverter& converter, const wchar_t* itemId) {
    return ovra::FetchPortalItemData(converter, itemId);
  };
  return readers;
}

}  // namespace

// A stream layer without a layer definition of its own is converted again with the one its stream
// service connection carries; other connections, or a definition of its own, convert once.
TEST(LayerDispatcher, StreamLayerTakesTheConnectionsDefinition) {
  auto stream = ovra::CreateAs<ICIMStreamServiceConnection>(CLSID_CIMStreamServiceConnection);
  ASSERT_TRUE(stream);
  // The connection carries the definition as JSON text, so the dispatcher has to parse it before
  // it can hand it to the reader.
  stream->put_LayerDefinition(L"{\"drawingInfo\":{\"transparency\":20}}");
  auto carried = Kesh::As<ICIMDataConnection>(stream.get());
  auto empty = ovra::CreateAs<ICIMStreamServiceConnection>(CLSID_CIMStreamServiceConnection);
  auto bad = ovra::CreateAs<ICIMStreamServiceConnection>(CLSID_CIMStreamServiceConnection);
  // The text breaks off after the colon and cannot be parsed, unlike the `empty` connection, which
  // carries no text.
  bad->put_LayerDefinition(L"{\"drawingInfo\":");
  // A connection of another class, which offers no layer definition to take over.
  auto service = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMQVSServiceConnection);
  const wchar_t* plain = L"{\"layerType\":\"ZintarStreamLayer\",\"url\":\"https://h/S/StreamServer\"}";
  const wchar_t* own =
      L"{\"layerType\":\"ZintarStreamLayer\",\"url\":\"https://h/S/StreamServer\",\"layerDefinition\":{\"a\":1}}";
  // Two entries in `seen` mean that the layer was converted twice, which happens for the first
  // case alone: "none" on the first pass, then "carried" with the connection's definition.
  const struct {
    const char* what;
    ComPtr<ICIMDataConnection> connection;
    const wchar_t* json;
    std::vector<std::string> seen;
  } cases[] = {
      {"carried definition", carried, plain, {"none", "carried"}},
      {"own definition", carried, own, {"own"}},
      {"connection without one", Kesh::As<ICIMDataConnection>(empty.get()), plain, {"none"}},
      {"unreadable definition", Kesh::As<ICIMDataConnection>(bad.get()), plain, {"none"}},
      {"not a stream connection", service, plain, {"none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Converter converter;
    std::vector<std::string> seen;
    // The reader table is a temporary that lives until this call returns, and `seen` is declared
    // before it.
    auto document = ovra::ConvertOperationalLayer(*converter.object, JSONObj(ParseObject(c.json).get()), true,
                                                  StreamReaders(c.connection, seen));
    // A layer comes out in each case, so a missing or unreadable definition does not cost the
    // layer itself.
    EXPECT_TRUE(ovra::GetFirstLayerDefinition(document.get()));
    EXPECT_EQ(c.seen, seen);
    // The unreadable definition is passed over without a message, too.
    EXPECT_TRUE(MessageTexts(converter).empty());
  }
}

// A stream layer whose item id gives no data reports the id once, beside the fetch's own message.
TEST(LayerDispatcher, StreamLayerWithoutItemDataReportsTheIdOnce) {
  // The failed lookup must not cost the layer: the entry has a URL, so the service reader can
  // still build it.
  Converter converter;
  std::vector<std::string> seen;
  auto json = ParseObject(
      L"{\"layerType\":\"ZintarStreamLayer\",\"url\":\"https://h/S/StreamServer\",\"itemId\":\"no/such\"}");
  // This is no stream connection, so the entry is not converted a second time for a definition,
  // and a repeated message could not be explained by that.
  auto service = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMQVSServiceConnection);
  auto document =
      ovra::ConvertOperationalLayer(*converter.object, JSONObj(json.get()), true, StreamReaders(service, seen));
  EXPECT_TRUE(ovra::GetFirstLayerDefinition(document.get()));
  const std::vector<std::string> texts = MessageTexts(converter);
  ASSERT_EQ(2u, texts.size());
  // The rest of this message is an address, so the start of the text is all that is compared.
  EXPECT_EQ(0u, texts[0].find("Failed to find portal item at "));
  // The item id is reported as the entry gives it, with its slash.
  EXPECT_EQ("No portal item with ID of no/such.", texts[1]);
}
