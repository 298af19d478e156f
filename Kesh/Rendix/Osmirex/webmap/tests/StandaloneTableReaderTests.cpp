/*
 * Turns web map JSON for standalone tables into CIM tables and back, and checks how portal item
 * data is laid under a layer's own keys. The table tests mostly pass JSON and a stub factory to
 * ConvertTableURLToCIM, then look at the returned table, the connection the stub last received and
 * the converter's messages. Two-argument calls use the platform's factory instead. Tests that look
 * up a portal item store its JSON with WriteItem before converting, since the lookup depends on
 * that data. The converter gathers recorded tables and messages as it goes, so the order of
 * conversions inside a test matters.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/QzObject.h>

#include "LayerPropertiesTestSupport.h"
#include "PortalTestSupport.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/GroupAndTableWriters.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/PortalItemLayerReader.h"
#include "webmap/SingleObjectConversions.h"
#include "webmap/StandaloneTableReader.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using webmaptest::CustomParameters;
using webmaptest::LayerJSON;
using webmaptest::PortalTest;

// A layer factory that makes a standalone table (URI "CIMPATH=table/<n>.json") holding the
// connection it is given, and remembers that connection.
class TableFactory final : public QzObject<ICIMLayerFactory> {
 public:
  HRESULT putref_Options(IPropertySet*) override { return S_OK; }
  // The comma expression clears the out pointer before yielding S_OK, so the caller gets a null
  // property set and not an uninitialised pointer.
  HRESULT get_Options(IPropertySet** options) override { return *options = nullptr, S_OK; }
  // This and the other creation methods below fail with E_NOTIMPL, so CreateLayerWithDefinitions
  // is the one way a conversion can get a table from this factory.
  HRESULT CreateServiceLayer(IUnknown*, ICIMLayerDefinition**) override { return E_NOTIMPL; }
  // The out parameters are nulled before anything can fail, so the E_FAIL return leaves no stale
  // pointers behind. The table comes back through definitions; layer and second stay null even on
  // S_OK.
  HRESULT CreateLayerWithDefinitions(IUnknown* connection, IArrayOfCIMDefinition** definitions, IUnknown** second,
                                     ICIMLayerDefinition** layer) override {
    *definitions = nullptr;
    *second = nullptr;
    *layer = nullptr;
    // Stored before the table is created, so a test can see the connection even when creation
    // fails.
    last = Kesh::As<ICIMDataConnection>(connection);
    auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
    auto array = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
    if (!table || !array) return E_FAIL;
    // The counter goes up before it is used, so the first table is CIMPATH=table/1.json and the
    // second CIMPATH=table/2.json. TablesByWebMapIdKeepTheLaterTable tells tables apart by this
    // number.
    table->put_URI((L"CIMPATH=table/" + std::to_wstring(++made) + L".json").c_str());
    table->putref_DataConnection(last.get());
    array->Add(Kesh::As<ICIMDefinition>(table.get()).get());
    *definitions = array.Detach();
    return S_OK;
  }
  HRESULT CreateSceneLayer(IUnknown*, ICIMMap*, IUnknown*, ICIMLayerDefinition**) override { return E_NOTIMPL; }
  HRESULT CreateVoxelLayer(IUnknown*, IUnknown*, ICIMLayerDefinition**) override { return E_NOTIMPL; }
  HRESULT CreatePointCloudLayer(IUnknown*, ICIMLayerDefinition**) override { return E_NOTIMPL; }
  HRESULT CreateImageServiceLayer(IUnknown*, IUnknown*, IUnknown*, VARIANT_BOOL, IPropertySet*, ICIMMap*,
                                  ICIMLayerDefinition**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateLayerFromConnectionAndMap(IUnknown*, VARIANT, VARIANT, ICIMMap*, ICIMLayerDefinition**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateBuildingSceneLayerDocument(IUnknown*, ICIMMap*, IUnknown*, ICIMLayerDocument**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateLayerFromAnnotationClass(IUnknown*, ICIMLayerDefinition**) override { return E_NOTIMPL; }

  // Overwritten by each CreateLayerWithDefinitions call, so a test has to read it before the next
  // conversion.
  ComPtr<ICIMDataConnection> last;
  // Stays 0 while conversions give up before asking the factory for a table, which lets a test
  // tell an early refusal from a failed creation.
  int made = 0;
};

// A connection that is no ICIMQVSServiceConnection leaves url unset, so a comparison with an
// expected URL fails without a null pointer being used.
std::wstring ConnectionURL(ICIMDataConnection* connection) {
  BString url;
  if (auto service = Kesh::As<ICIMQVSServiceConnection>(connection)) service->get_URL(url.Out());
  return url.str();
}

// One factory serves a whole test. GoogleTest builds a new fixture object for each TEST_F, so the
// table numbers start again at 1 in every test.
class StandaloneTables : public PortalTest {
 protected:
  // The explicit factory argument routes creation to TableFactory. The result is null when the
  // conversion gives no table.
  ComPtr<ICIMStandaloneTableDefinition> Convert(const wchar_t* text) {
    LayerJSON json(text);
    return ovra::ConvertTableURLToCIM(*converter_.object, json.json, factory_.get());
  }
  // The cast holds because factory_ is created as a TableFactory and is not replaced in these
  // tests. Putting another implementation into factory_ would make it undefined behaviour.
  TableFactory* Factory() const { return static_cast<TableFactory*>(factory_.get()); }

  ComPtr<ICIMLayerFactory> factory_ = QzMakeObject<TableFactory, ICIMLayerFactory>();
};

// The parameters reach the connection's own list in all three cases, but the URL gains them in
// two. Without a query, /FeatureServer/2 gets ?k=v; with ?a=1 already there, the pair is joined by
// & to give ?a=1&k=v. The upper-case FEATURESERVER is accepted and keeps its case.
TEST_F(StandaloneTables, URLsAndCustomParameters) {
  struct Case {
    const wchar_t* json;
    const wchar_t* connectionURL;
  };
  const Case cases[] = {
      // A server URL keeps its text; the parameters go to the connection only.
      {LR"({"url": "https://h/server/rest/services/S/FeatureServer/2", "customParameters": {"k": "v"}})",
       L"https://h/server/rest/services/S/FeatureServer/2"},
      {LR"({"url": "https://h/S/FeatureServer/2", "customParameters": {"k": "v"}})",
       L"https://h/S/FeatureServer/2?k=v"},
      {LR"({"url": "https://h/S/FEATURESERVER/2?a=1", "customParameters": {"k": "v"}})",
       L"https://h/S/FEATURESERVER/2?a=1&k=v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.json));
    // Stopping here matters: if a conversion failed early, last would still hold the connection of
    // the case before, and the checks below would look at the wrong one.
    ASSERT_TRUE(Convert(c.json));
    EXPECT_EQ(c.connectionURL, ConnectionURL(Factory()->last.get()));
    // The one parameter is expected as its name followed by its value in a flat list.
    EXPECT_EQ((std::vector<std::wstring>{L"k", L"v"}), CustomParameters(Factory()->last.get()));
  }
  EXPECT_TRUE(MessageTexts().empty());
}

// An entry without "url" and one with a file URL are both refused before the factory is asked,
// which the count of 0 shows.
TEST_F(StandaloneTables, NoTableWithoutAURLOrAStandaloneTable) {
  EXPECT_FALSE(Convert(LR"({"id": "t1", "title": "No URL"})"));
  EXPECT_FALSE(Convert(LR"({"url": "file:///etc/passwd", "id": "t1"})"));
  EXPECT_EQ(0, Factory()->made);
  // A whole service names no table.
  LayerJSON json(LR"({"url": "https://h/server/rest/services/S/FeatureServer", "id": "t1"})");
  // This goes through the platform's factory on purpose. TableFactory makes a table for whatever
  // connection it is handed, so it could not show that a URL without a table number is turned
  // down.
  EXPECT_FALSE(ovra::ConvertTableURLToCIM(*converter_.object, json.json));
  // All the refused entries carry the id "t1", so a table recorded despite the refusal would turn
  // up here.
  EXPECT_TRUE(converter_->TablesByWebMapId().empty());
  EXPECT_TRUE(MessageTexts().empty());
}

// The platform's factory makes the standalone table of a "tables" entry's layer URL, with the
// connection marked as a table, and the table is recorded under its numeric id.
TEST_F(StandaloneTables, PlatformFactoryMakesTheTable) {
  LayerJSON json(LR"({"url": "https://h/server/rest/services/S/FeatureServer/2", "id": 12, "title": "Gauges"})");
  auto table = ovra::ConvertTableURLToCIM(*converter_.object, json.json);
  ASSERT_TRUE(table);
  BString name, uri;
  table->get_Name(name.Out());
  table->get_URI(uri.Out());
  EXPECT_EQ(L"Gauges", name.str());
  // The platform's factory picks its own URI, so the test asks that there is one and does not
  // expect the stub's numbered pattern.
  EXPECT_FALSE(uri.IsEmpty());
  ComPtr<ICIMDataConnection> connection;
  ASSERT_EQ(S_OK, table->get_DataConnection(connection.GetAddressOf()));
  EXPECT_EQ(L"https://h/server/rest/services/S/FeatureServer/2", ConnectionURL(connection.get()));
  LONG kind = 0;
  connection->get_DatasetType(&kind);
  EXPECT_EQ(10, kind);
  // The map's keys are text, so the JSON number 12 is looked up as L"12".
  ASSERT_EQ(1u, converter_->TablesByWebMapId().count(L"12"));
  EXPECT_TRUE(MessageTexts().empty());
}

// The stub numbers the tables 1, 2 and 3. The first two share the id "same" and the third has
// none, so one entry remains, and its URI table/2.json shows that the second table replaced the
// first.
TEST_F(StandaloneTables, TablesByWebMapIdKeepTheLaterTable) {
  auto first = Convert(LR"({"url": "https://h/S/FeatureServer/1", "id": "same"})");
  auto second = Convert(LR"({"url": "https://h/S/FeatureServer/2", "id": "same"})");
  auto third = Convert(LR"({"url": "https://h/S/FeatureServer/3"})");
  // Without this check, a map size of 1 could also come from a conversion that failed.
  ASSERT_TRUE(first && second && third);
  ASSERT_EQ(1u, converter_->TablesByWebMapId().size());
  BString uri;
  converter_->TablesByWebMapId().at(L"same")->get_URI(uri.Out());
  EXPECT_EQ(L"CIMPATH=table/2.json", uri.str());
}

TEST_F(StandaloneTables, TableKeys) {
  auto table = Convert(LR"({"url": "https://h/S/FeatureServer/1", "title": "Inspections",
      "layerDefinition": {"definitionExpression": "status = 'open'"}, "displayField": "inspector",
      "popupInfo": {"title": "{inspector}"},
      "templates": [{"name": "New inspection", "prototype": {"attributes": {"status": "open"}}}]})");
  ASSERT_TRUE(table);
  // The same object is read through two interfaces: the standalone table gives name, popup,
  // templates and source item, the display table gives the definition expression and the display
  // field.
  auto display = Kesh::As<ICIMDisplayTableDefinition>(table.get());
  BString name, expression, field;
  table->get_Name(name.Out());
  display->get_DefinitionExpression(expression.Out());
  display->get_DisplayField(field.Out());
  EXPECT_EQ(L"Inspections", name.str());
  EXPECT_EQ(L"status = 'open'", expression.str());
  BString item;
  // S_FALSE is how the getter answers for a table whose JSON had no "itemId"; the last part of
  // this test expects S_OK for one that had it.
  EXPECT_EQ(S_FALSE, table->get_SourceItemID(item.Out()));
  EXPECT_EQ(L"inspector", field.str());
  ComPtr<ICIMPopupInfo> popup;
  ASSERT_EQ(S_OK, table->get_PopupInfo(popup.GetAddressOf()));
  ASSERT_TRUE(popup);
  BString popupTitle;
  popup->get_Title(popupTitle.Out());
  EXPECT_EQ(L"{inspector}", popupTitle.str());
  ComPtr<IArrayOfCIMEditingTemplate> templates;
  ASSERT_EQ(S_OK, table->get_FeatureTemplates(templates.GetAddressOf()));
  // The count starts at 0 and the array is tested for null, so missing templates show up as a
  // failed comparison and not as a crash.
  LONG templateCount = 0;
  if (templates) templates->get_Count(&templateCount);
  EXPECT_EQ(1, templateCount);

  // An expression info takes the place of the display field, which stays as it was.
  auto expressionTable = Convert(LR"({"url": "https://h/S/FeatureServer/1", "displayField": "ignored",
      "displayFieldExpressionInfo": {"expression": "$feature.a + 1", "title": "Next"}})");
  ASSERT_TRUE(expressionTable);
  auto expressionDisplay = Kesh::As<ICIMDisplayTableDefinition>(expressionTable.get());
  ComPtr<ICIMExpressionInfo> info;
  ASSERT_EQ(S_OK, expressionDisplay->get_DisplayExpressionInfo(info.GetAddressOf()));
  ASSERT_TRUE(info);
  BString infoExpression, infoTitle, untouched;
  info->get_Expression(infoExpression.Out());
  info->get_Title(infoTitle.Out());
  expressionDisplay->get_DisplayField(untouched.Out());
  EXPECT_EQ(L"$feature.a + 1", infoExpression.str());
  EXPECT_EQ(L"Next", infoTitle.str());
  // Had "displayField" been read as well, the text "ignored" would show here.
  EXPECT_TRUE(untouched.IsEmpty());

  // The table keeps the portal item it came from.
  auto itemTable = Convert(LR"({"url": "https://h/S/FeatureServer/1", "itemId": "a1b2"})");
  ASSERT_TRUE(itemTable);
  BString itemId;
  // S_FALSE is also a success code, so the check has to be for S_OK itself.
  ASSERT_EQ(S_OK, itemTable->get_SourceItemID(itemId.Out()));
  EXPECT_EQ(L"a1b2", itemId.str());
}

// Without "displayField" the data table's default display field is taken.
TEST_F(StandaloneTables, DefaultDisplayFieldFromTheDataTable) {
  // The table is built by hand and given straight to ReadStandaloneTableProperties, so neither a
  // URL nor a factory takes part. The JSON has just a title, which leaves the display field to the
  // dataset.
  auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  auto connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  ASSERT_TRUE(table && connection);
  // The expected field "name" comes from the "cities" table of this sample GeoPackage, so the test
  // depends on that file and its columns.
  connection->put_WorkspaceConnectionString(
      (L"DATABASE=" + (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring()).c_str());
  connection->put_Dataset(L"cities");
  table->putref_DataConnection(connection.get());
  LayerJSON json(LR"({"title": "Cities"})");
  ovra::ReadStandaloneTableProperties(*converter_.object, json.json, table.get());
  BString field;
  Kesh::As<ICIMDisplayTableDefinition>(table.get())->get_DisplayField(field.Out());
  EXPECT_EQ(L"name", field.str());

  // A connection that does not open leaves the display field empty.
  connection->put_Dataset(L"no_such_table");
  // With "old" put in first, an empty result proves that the reader cleared the field; a reader
  // that merely skipped the write would leave "old" in place.
  Kesh::As<ICIMDisplayTableDefinition>(table.get())->put_DisplayField(L"old");
  ovra::ReadStandaloneTableProperties(*converter_.object, json.json, table.get());
  Kesh::As<ICIMDisplayTableDefinition>(table.get())->get_DisplayField(field.Out());
  EXPECT_TRUE(field.IsEmpty());
}

// The item lists tables 4 and 5. Id 5 is found and nothing is reported; id "7" is not in the list
// and gives a message naming the item. Both conversions still return a table, so a failed lookup
// does not stop the import.
TEST_F(StandaloneTables, ServiceItemTablesAreLookedUp) {
  WriteItem(Item("svc1"), R"({"tables": [{"id": 4}, {"id": 5, "charts": []}]})");
  ASSERT_TRUE(Convert(LR"({"url": "https://h/S/FeatureServer/5", "id": 5, "serviceItemId": "svc1"})"));
  EXPECT_TRUE(MessageTexts().empty());
  ASSERT_TRUE(Convert(LR"({"url": "https://h/S/FeatureServer/7", "id": "7", "serviceItemId": "svc1"})"));
  EXPECT_EQ(std::vector<std::wstring>{L"No portal item with ID of svc1."}, MessageTexts());
}

// The single-table entry looks up the item's table by a numeric "id" too.
TEST_F(StandaloneTables, SingleTableNumericIdFindsTheItemTable) {
  WriteItem(Item("svc2"), R"({"tables": [{"id": 4}]})");
  auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  ASSERT_TRUE(table);
  LayerJSON json(LR"({"id": 4, "serviceItemId": "svc2"})");
  // This entry fills a table the caller supplies, so the JSON needs no "url". As a miss would
  // leave a message, the empty message list below is the sign that id 4 was found.
  EXPECT_EQ(S_OK, ovra::ConvertTableJSONToCIMImpl(*converter_.object, json.json.Get(), table.get()));
  EXPECT_TRUE(MessageTexts().empty());
}

// Layers made from an item's service URL take the item's sublayer entry first and their own
// keys over it.
class PortalItemLayers : public PortalTest {
 protected:
  // The service URL reader is replaced by one that hands out a plain feature layer without any
  // request, while the other two readers forward to the real functions. What is tested is
  // therefore the order in which ConvertOperationalLayer applies them. The remaining readers stay
  // unset, so the JSON has to describe a layer with a service URL.
  ComPtr<ICIMLayerDefinition> Convert(const wchar_t* text) {
    ovra::LayerReaderTable readers;
    readers.serviceURL = [](ovra::JSONWebConverter&, const JSONObj&, ovra::ServiceURLLayerFlags& flags) {
      // Reports the URL as naming a single layer, as /FeatureServer/3 does in the test below.
      flags.singleLayer = true;
      return webmaptest::NewFeatureLayer();
    };
    readers.readCommonLayerProperties = [](ovra::JSONWebConverter& converter, const JSONObj& json,
                                           ICIMLayerDefinition* layer) {
      ovra::ReadCommonLayerProperties(converter, json, layer);
    };
    readers.readPortalItemLayerProperties = [](ovra::JSONWebConverter& converter, const wchar_t* itemId,
                                               const wchar_t* sublayerId, ICIMLayerDefinition* layer) {
      ovra::ReadPortalItemLayerProperties(converter, itemId, sublayerId, layer);
    };
    LayerJSON json(text);
    auto document = ovra::ConvertOperationalLayer(*converter_.object, json.json, true, readers);
    return ovra::GetFirstLayerDefinition(document.get());
  }
};

// The layer entry has no "id", so sublayer 3 has to be taken from the end of its URL. Title and
// visibility are set on both sides and the layer's own win. Opacity 0.25 comes from the item and
// turns into a transparency of (1 - 0.25) * 100 = 75, and the refresh interval of 2 passes through
// as it is.
TEST_F(PortalItemLayers, ItemDataUnderTheLayersOwnKeys) {
  WriteItem(Item("item1"), R"({"layers": [{"id": 1, "title": "Other"},
      {"id": 3, "title": "From item", "opacity": 0.25, "visibility": false, "refreshInterval": 2}]})");
  auto layer = Convert(LR"({"url": "https://h/server/rest/services/S/FeatureServer/3", "itemId": "item1",
      "title": "Own title", "visibility": true})");
  ASSERT_TRUE(layer);
  BString name;
  // The starting values all differ from the expected ones, so a getter that wrote nothing could
  // not pass unnoticed.
  VARIANT_BOOL visible = VARIANT_FALSE;
  double transparency = 0, refresh = 0;
  layer->get_Name(name.Out());
  layer->get_Visibility(&visible);
  layer->get_Transparency(&transparency);
  layer->get_RefreshRate(&refresh);
  EXPECT_EQ(L"Own title", name.str());
  EXPECT_EQ(VARIANT_TRUE, visible);
  EXPECT_EQ(75.0, transparency);
  EXPECT_EQ(2.0, refresh);
  EXPECT_TRUE(MessageTexts().empty());
  // The reader's base URL is back to what it was.
  EXPECT_TRUE(converter_->JSONReader().BaseUri().empty());
}

// The entry is found by "id" as text, ignoring case; only an item whose "layers" lack it reports.
TEST_F(PortalItemLayers, SublayerLookup) {
  struct Case {
    const char* data;
    const wchar_t* itemId;
    const wchar_t* sublayerId;
    double transparency;  // 0: nothing taken from the item
    bool message;
  };
  // The first match wins: in the third case the text "0" with opacity 0.5 precedes the number 0
  // with 0.1, giving 50 and not 90. An id of 0.5 is not cut down to 0. An empty "layers", an item
  // with just "tables" and an empty item id take nothing and report nothing.
  const Case cases[] = {
      {R"({"layers": [{"id": "AbC", "opacity": 0.5}]})", L"item2", L"aBc", 50, false},
      {R"({"layers": [{"id": 0, "opacity": 0.5}]})", L"item2", L"0", 50, false},
      {R"({"layers": [{"id": 7}, {"id": "0", "opacity": 0.5}, {"id": 0, "opacity": 0.1}]})", L"item2", L"0", 50, false},
      {R"({"layers": [{"id": 1, "opacity": 0.5}]})", L"item2", L"0", 0, true},
      {R"({"layers": [{"id": 0.5, "opacity": 0.5}]})", L"item2", L"0", 0, true},
      {R"({"layers": []})", L"item2", L"0", 0, false},
      {R"({"tables": [{"id": 0, "opacity": 0.5}]})", L"item2", L"0", 0, false},
      {R"({"layers": [{"id": 0, "opacity": 0.5}]})", L"", L"0", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    WriteItem(Item("item2"), c.data);
    // The same item id gets new data in each pass, so a new converter keeps messages and anything
    // else it holds from reaching the next case.
    webmaptest::Converter converter;
    auto layer = webmaptest::NewFeatureLayer();
    // A known start makes 0 in the case table mean that the item changed nothing.
    layer->put_Transparency(0);
    ovra::ReadPortalItemLayerProperties(*converter.object, c.itemId, c.sublayerId, layer.get());
    double transparency = -1;
    layer->get_Transparency(&transparency);
    EXPECT_EQ(c.transparency, transparency);
    std::vector<std::wstring> texts;
    for (const auto& message : converter->Messages()) texts.push_back(message.text.str());
    // For a case without a message this holds for any other text too, so the size check after it
    // is needed to catch an unexpected one.
    EXPECT_EQ(c.message, texts == std::vector<std::wstring>{L"No portal item with ID of item2."});
    EXPECT_EQ(c.message ? 1u : 0u, texts.size());
  }
}

// A table read from a web map keeps its "id" and is written back under it, with its popup.
TEST_F(StandaloneTables, WebMapIdRoundTrip) {
  LayerJSON json(LR"({"url": "https://h/server/rest/services/S/FeatureServer/2", "id": "t-9", "title": "Gauges",
                      "popupInfo": {"title": "{NAME}", "popupElements": [{"type": "text", "text": "Gauge"}]}})");
  auto table = ovra::ConvertTableURLToCIM(*converter_.object, json.json);
  ASSERT_TRUE(table);
  BString id;
  table->get_WebMapTableID(id.Out());
  EXPECT_EQ(L"t-9", id.str());
  // Set by hand so that the popup checks do not depend on the value the import left.
  table->put_ShowPopups(VARIANT_TRUE);
  // WriteTableJSON fills this object in place, so it has to wrap a real JSON object before the
  // call.
  Kesh::JSONWrapper::JSONObj written(ovra::CreateJSONObject().get());
  ovra::WriteTableJSON(*converter_.object, table.get(), written);
  EXPECT_EQ(L"t-9", written.GetString(L"id").str());
  EXPECT_EQ(L"Gauges", written.GetString(L"title").str());
  EXPECT_EQ(L"{NAME}", written.GetNestedString(L"popupInfo.title").str());
  // Reading down to the text of the first element shows that the popup's content survives the
  // round trip, beyond its title.
  EXPECT_EQ(L"Gauge", written.GetChild(L"popupInfo").GetArray(L"popupElements").GetObj(0).GetString(L"text").str());
}

}  // namespace
