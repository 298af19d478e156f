/*
 * Feeds JSON definitions of dynamic layers to ParseDynamicLayerDefinition and checks the refusals,
 * the layer descriptions and the layers or tables that appear in the engine. The fixture first
 * registers the sample GeoPackage as workspace "ne" with the shared data source manager, because
 * data layers are looked up there. Definitions that name a map layer start from that layer's own
 * settings and keep its id, unless the request's view already holds the layer. Data layers become
 * new engine items with ids above those of the map. Both the engine items and the manager are
 * cleared after each test.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/CXMapView.h>

#include "rest/DynamicLayerDefinitions.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Ids of the sample map. The table has the highest of them, so a greater id belongs to an item
// created by a definition.
constexpr long kCities = 0, kCountries = 2, kFacts = 3;

class DynamicLayerDefinitions : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    manager_ = DynamicDataSourceManager::GetDynamicDataSourceManager();
    const std::wstring path = SamplePath("naturalearth.gpkg");
    // The id "ne" is what the definitions below give as workspaceId. Parsing a data layer before
    // this call would find no such workspace.
    manager_->Init((L"[{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \"" + path + L"\"}]").c_str());
  }
  void TearDown() override {
    // Items made from the registered workspaces go first, then the registrations themselves. The
    // manager is shared, so entries left in it would reach the next test.
    instance_->engine->ClearDynamicItems();
    manager_->Reset();
  }
  // The description is both input and output: values a test puts in beforehand stay unless the
  // definition changes them. The view and both flags may be null.
  RESTErrorPtr Parse(const wchar_t* text, LayerDescription& description, CXMapView* view = nullptr,
                     bool* isTable = nullptr, bool* hasTransparency = nullptr) {
    ComPtr<IJSONObject> definition;
    // Null text passes a null definition, which is refused with a different message than the empty
    // object "{}".
    if (text) {
      definition = CreateJSONObject();
      EXPECT_EQ(S_OK, definition->FromJSONString(BString(text))) << ole::ToUtf8(text);
    }
    return ParseDynamicLayerDefinition(service_, instance_, view, definition, L"MapServer.Test", service_->Logger(),
                                       description, isTable, hasTransparency);
  }
  DynamicDataSourceManager* manager_ = nullptr;
};

TEST_F(DynamicLayerDefinitions, RefusedDefinitionsAnswerTheirMessage) {
  // Messages name the id from the definition, or -1 when it has none. A missing or empty source
  // type is treated as a map layer, which is why {"type": ""} complains about the mapLayerId.
  struct Case {
    const wchar_t* definition;
    const wchar_t* message;
  };
  // A version is refused whether it stands beside the source or inside it. "../naturalearth" is
  // looked up as a data source name and not followed as a path. Cluster sizes of 20 to 10 are
  // refused because the smallest exceeds the largest, and "showLabels" must be a boolean and not
  // the text "yes". The unreadable feature reductions share one message.
  const Case cases[] = {
      {nullptr, L"Invalid dynamic layer definition."},
      {L"{}", L"Missing 'source' in dynamic layer definition for 'id': -1."},
      {L"{\"id\": 4, \"source\": {\"type\": \"tileLayer\"}}", L"Invalid source 'type' for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": -1}}", L"Missing mapLayerId for dynamic mapLayer with 'id': 4."},
      {L"{\"source\": {\"type\": \"\"}}", L"Missing mapLayerId for dynamic mapLayer with 'id': -1."},
      {L"{\"id\": 4, \"source\": {\"type\": \"MapLayer\", \"mapLayerId\": 99}}", L"Invalid mapLayer with mapLayerId: 99."},
      {L"{\"id\": 4, \"gdbVersion\": \"owner.edits\", \"source\": {\"mapLayerId\": 2}}",
       L"Invalid version specified for dynamic mapLayer with 'mapLayerId': 2."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2, \"gdbVersion\": \"owner.edits\"}}",
       L"Invalid version specified for dynamic mapLayer with 'mapLayerId': 2."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"drawingInfo\": {\"renderer\": {\"type\": \"simple\"}}}",
       L"Invalid renderer specified for dynamic mapLayer with 'mapLayerId': 2."},
      // A drawing order names fields of the layer, each entry one.
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"orderBy\": [{\"field\": \"nosuchfield\"}]}",
       L"Invalid 'orderBy' specified for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"orderBy\": [{\"field\": \"name; DROP TABLE countries\"}]}",
       L"Invalid 'orderBy' specified for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"orderBy\": []}",
       L"Invalid 'orderBy' specified for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"orderBy\": [{\"field\": \"name\"}, {\"valueExpression\": \"1\"}]}",
       L"Invalid 'orderBy' specified for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"orderBy\": \"name\"}",
       L"Invalid 'orderBy' specified for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"definitionExpression\": \"name = 'x'; DELETE FROM countries\"}",
       L"Invalid 'definitionExpression' specified for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"definitionExpression\": \"nosuchfield > 1\"}",
       L"Invalid 'definitionExpression' specified for dynamic layer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"type\": \"dataLayer\"}}", L"Missing 'dataSource' for dynamic dataLayer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"ne\", "
       L"\"dataSourceName\": \"../naturalearth\"}}}",
       L"Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"ne\", "
       L"\"dataSourceName\": \"cities\"}}, \"drawingInfo\": {\"renderer\": {\"type\": \"simple\"}}}",
       L"Invalid renderer specified for dynamic dataLayer with 'id': 4."},
      {L"{\"id\": 4, \"source\": {\"type\": \"workspaceLayer\", \"layerId\": \"cities\"}}",
       L"Unable to create workspaceLayer with invalid 'workspaceId' input."},
      {L"{\"id\": 4, \"source\": {\"type\": \"workspaceLayer\", \"workspaceId\": \"ne\", \"layerId\": \"\"}}",
       L"Unable to create workspaceLayer with invalid 'layerId' input."},
      {L"{\"id\": 4, \"source\": {\"type\": \"workspaceLayer\", \"workspaceId\": \"nobody\", \"layerId\": \"cities\"}}",
       L"Unable to register workspaceLayer with invalid 'layerId' input."},
      // Feature reductions the service cannot read are refused, not dropped.
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"featureReduction\": {\"type\": \"cluster\"}}",
       L"Invalid or missing input parameters."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 0}, \"featureReduction\": {\"type\": \"binning\", \"clusterRadius\": 10}}",
       L"Invalid or missing input parameters."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 0}, \"featureReduction\": {\"type\": \"cluster\", \"clusterRadius\": 10, "
       L"\"clusterMinSize\": 20, \"clusterMaxSize\": 10}}",
       L"Invalid or missing input parameters."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 0}, \"featureReduction\": {\"type\": \"cluster\", \"clusterRadius\": 10, "
       L"\"visibilityInfo\": {\"type\": \"distance\", \"maxScale\": 1000}}}",
       L"Invalid or missing input parameters."},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 0}, \"featureReduction\": {\"type\": \"cluster\", \"clusterRadius\": 10, "
       L"\"showLabels\": \"yes\"}}",
       L"Invalid or missing input parameters."},
      {L"{\"id\": 4, \"source\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"ne\", "
       L"\"dataSourceName\": \"cities\"}}, \"featureReduction\": 7}",
       L"Invalid or missing input parameters."},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since parsing adds to what the description already holds.
    LayerDescription description;
    RESTErrorPtr error = Parse(c.definition, description);
    const std::string shown = c.definition ? ole::ToUtf8(c.definition) : "null";
    ASSERT_TRUE(error) << shown;
    EXPECT_EQ(400, error->Code()) << shown;
    EXPECT_EQ(std::wstring(c.message), error->Message()) << shown;
  }
}

TEST_F(DynamicLayerDefinitions, MapLayersAndTablesKeepTheirIdsAndTakeTheDrawingKeys) {
  // A transparency of -1 means none was given. The value -5 is ignored and leaves it so, while 0
  // is a real value and sets the flag. The source type is matched in any letter case.
  struct Case {
    const wchar_t* definition;
    long layerId;
    bool isTable;
    bool hasTransparency;
    double transparency;
    const wchar_t* expression;
  };
  const Case cases[] = {
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}}", kCountries, false, false, -1.0, L""},
      {L"{\"id\": 4, \"source\": {\"type\": \"MAPLAYER\", \"mapLayerId\": 2}, \"drawingInfo\": {\"transparency\": -5}}",
       kCountries, false, false, -1.0, L""},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"drawingInfo\": {\"transparency\": 0}, "
       L"\"definitionExpression\": \"\"}",
       kCountries, false, true, 0.0, L""},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 2}, \"definitionExpression\": \"pop_est > 1000000\"}", kCountries,
       false, false, -1.0, L"pop_est > 1000000"},
      {L"{\"id\": 4, \"source\": {\"mapLayerId\": 3}}", kFacts, true, false, -1.0, L""},
  };
  for (const Case& c : cases) {
    LayerDescription description;
    bool isTable = false, hasTransparency = false;
    RESTErrorPtr error = Parse(c.definition, description, nullptr, &isTable, &hasTransparency);
    ASSERT_FALSE(error) << ole::ToUtf8(error->Message());
    // Without a view the description points at the map's own layer, here 2, while sourceId keeps
    // the 4 that the request gave.
    EXPECT_EQ(c.layerId, description.layerId) << ole::ToUtf8(c.definition);
    EXPECT_EQ(4, description.sourceId);
    EXPECT_EQ(c.isTable, isTable) << ole::ToUtf8(c.definition);
    EXPECT_EQ(c.hasTransparency, hasTransparency) << ole::ToUtf8(c.definition);
    EXPECT_EQ(c.transparency, description.transparency) << ole::ToUtf8(c.definition);
    EXPECT_EQ(std::wstring(c.expression), description.definitionExpression.str()) << ole::ToUtf8(c.definition);
  }

  // A second expression is added to the layer's own.
  ComPtr<ICIMLayerDefinition> countries;
  instance_->engine->Layer(kCountries)->get_LayerDefinition(&countries);
  ComPtr<ICIMDisplayTableDefinition> featureTable;
  countries.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&featureTable);
  // Changes the running layer, so it must come before the default description is read and the
  // definition is parsed; both pick it up from there.
  featureTable->put_DefinitionExpression(L"continent = 'Europe'");
  LayerDescription own;
  ASSERT_TRUE(instance_->engine->QueryDefaultLayerDescription(kCountries, own));
  ASSERT_EQ(std::wstring(L"continent = 'Europe'"), own.definitionExpression.str());
  LayerDescription description;
  ASSERT_FALSE(Parse(L"{\"source\": {\"mapLayerId\": 2}, \"definitionExpression\": \"pop_est > 1000000\"}", description));
  // Each part is put in brackets because AND binds tighter than OR: an expression such as "a OR b"
  // would otherwise be joined to the other part by its second half alone.
  EXPECT_EQ(std::wstring(L"( continent = 'Europe' ) AND ( pop_est > 1000000 )"), description.definitionExpression.str());

  // "showLabels" alone does not switch on labels; "featureReduction": null removes one.
  LayerDescription labels;
  labels.showLabels = false;
  // A plain JSON object is no feature reduction, so the conversion checked below succeeds only if
  // parsing has replaced it.
  labels.featureReduction = CreateJSONObject().As<IUnknown>();
  ASSERT_FALSE(Parse(L"{\"source\": {\"mapLayerId\": 2}, \"drawingInfo\": {\"showLabels\": false}, "
                     L"\"featureReduction\": null}",
                     labels));
  EXPECT_FALSE(labels.showLabels);
  // A reduction switched off, so that the layer document's own is not drawn either.
  ComPtr<ICIMFeatureReduction> removed = labels.featureReduction.As<ICIMFeatureReduction>();
  ASSERT_TRUE(removed);
  // Starts as true so that the call has to write the false expected below.
  VARIANT_BOOL enabled = VARIANT_TRUE;
  EXPECT_EQ(S_OK, removed->get_Enabled(&enabled));
  EXPECT_FALSE(enabled);

  // A renderer replaces the layer's own, on map and data layers alike.
  const wchar_t* simple = L"{\"type\": \"simple\", \"symbol\": {\"type\": \"ovraSFS\", \"style\": \"ovraSFSSolid\", "
                          L"\"color\": [10, 20, 30, 255]}}";
  // The first source is a map layer, the second the same table opened as a data layer, and both
  // must end with the renderer given here.
  for (const std::wstring& source : {std::wstring(L"{\"mapLayerId\": 2}"),
                                    std::wstring(L"{\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"ne\", "
                                                 L"\"dataSourceName\": \"countries\"}}")}) {
    // The renderer text closes its own braces; the two added at the end close "drawingInfo" and
    // the definition.
    const std::wstring text = L"{\"source\": " + source + L", \"drawingInfo\": {\"renderer\": " + simple + L"}}";
    LayerDescription drawn;
    ASSERT_FALSE(Parse(text.c_str(), drawn)) << ole::ToUtf8(text);
    // The conversion gives null for other renderer kinds, so this also tells that the layer's own
    // renderer is gone.
    EXPECT_TRUE(drawn.renderer.As<ICIMSimpleRenderer>()) << ole::ToUtf8(text);
  }

  // A layer the request's view holds is copied into a new dynamic layer.
  CXMapView view;
  const DynamicMapService& engine = *instance_->engine;
  // The view is filled from the engine's map, so it holds layer 0 before the definition asks for
  // it.
  ASSERT_EQ(S_OK, view.Init(engine.GetMap(), &engine, false));
  LayerDescription copy;
  ASSERT_FALSE(Parse(L"{\"id\": 9, \"source\": {\"mapLayerId\": 0}}", copy, &view));
  // The copy gets an id of its own, so the definition's changes do not touch the layer the view is
  // using.
  EXPECT_NE(kCities, copy.layerId);
  ASSERT_TRUE(engine.Layer(copy.layerId));
  // Two lookups must hand out the same object and not build a new layer each time.
  EXPECT_EQ(engine.Layer(copy.layerId), engine.Layer(copy.layerId));
}

TEST_F(DynamicLayerDefinitions, DataLayersOfEverySourceTypeBecomeEngineLayersOrTables) {
  struct Case {
    const wchar_t* dataSource;
    bool isTable;
  };
  // Whether an item becomes a layer or a table depends on its geometry. The query names a polygon
  // type but selects no shape field, so a table results. The join keeps the geometry of map layer
  // 2 on its left side and becomes a layer.
  const Case cases[] = {
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"cities\"}", false},
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"countries_cities\"}", true},
      {L"{\"type\": \"queryTable\", \"workspaceId\": \"ne\", \"geometryType\": \"ovraGeometryPolygon\", "
       L"\"query\": \"SELECT name, pop_est FROM countries WHERE pop_est > 100000000\"}",
       true},  // no shape field among the selected ones
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
       L"\"rightTableSource\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"ne\", \"dataSourceName\": "
       L"\"countries\"}}, \"leftTableKey\": \"iso_a3\", \"rightTableKey\": \"iso_a3\"}",
       false},
  };
  const DynamicMapService& engine = *instance_->engine;
  for (const Case& c : cases) {
    const std::wstring text =
        std::wstring(L"{\"id\": 12, \"source\": {\"type\": \"dataLayer\", \"dataSource\": ") + c.dataSource + L"}}";
    LayerDescription description;
    bool isTable = false;
    RESTErrorPtr error = Parse(text.c_str(), description, nullptr, &isTable);
    ASSERT_FALSE(error) << ole::ToUtf8(error->Message()) << " " << ole::ToUtf8(c.dataSource);
    EXPECT_EQ(c.isTable, isTable) << ole::ToUtf8(c.dataSource);
    EXPECT_EQ(12, description.sourceId);
    // The id must lie above 3, the last one of the map, so the new item hides none of the map's
    // own.
    EXPECT_GT(description.layerId, kFacts) << ole::ToUtf8(c.dataSource);
    if (c.isTable) {
      // Layers and standalone tables are found by different calls, so isTable decides where the
      // new id has to be looked up.
      EXPECT_TRUE(engine.StandaloneTable(description.layerId));
    } else {
      EXPECT_TRUE(engine.Layer(description.layerId));
    }
  }
}

TEST_F(DynamicLayerDefinitions, FieldsShowTheListedInOrderAndHideTheRest) {
  // Must exist before the parse, because the record about unknown fields is written during it.
  LogCapture log;
  LayerDescription description;
  ASSERT_FALSE(Parse(L"{\"source\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"ne\", "
                     L"\"dataSourceName\": \"countries\"}, \"fields\": [{\"name\": \"ISO_A3\", \"alias\": \"Code\"}, "
                     L"{\"name\": \"nothere\"}, {\"name\": \"name\"}, {\"name\": \"missing_too\"}]}}",
                     description));
  IMELayer* layer = instance_->engine->Layer(description.layerId);
  ASSERT_TRUE(layer);
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  ComPtr<ICIMDisplayTableDefinition> display;
  definition.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&display);
  ASSERT_TRUE(display);
  ComPtr<IArrayOfCIMFieldDescription> fields;
  display->get_FieldDescriptions(&fields);
  ASSERT_TRUE(fields);
  LONG count = 0;
  fields->get_Count(&count);
  // More than two entries are needed; otherwise there would be no hidden field for the loop to
  // check.
  ASSERT_GT(count, 2);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> field;
    fields->get_Item(i, &field);
    BString name, alias;
    VARIANT_BOOL visible = VARIANT_FALSE;
    field->get_FieldName(&name);
    field->get_Alias(&alias);
    field->get_Visible(&visible);
    if (i == 0) {
      // The request says "ISO_A3" and the description carries the layer's own spelling.
      EXPECT_EQ(std::wstring(L"iso_a3"), name.str());
      EXPECT_EQ(std::wstring(L"Code"), alias.str());
    } else if (i == 1) {
      // "nothere" stood between the two known fields in the request. It takes up no place, so
      // "name" follows directly, with an empty alias because none was given.
      EXPECT_EQ(std::wstring(L"name"), name.str());
      EXPECT_EQ(std::wstring(L""), alias.str());
    }
    // The two known fields lead and are visible. The layer's remaining fields stay in the list but
    // are hidden.
    EXPECT_EQ(i < 2, visible != VARIANT_FALSE) << ole::ToUtf8(name.str());
  }
  const std::vector<QzLogRecord> missing = log.WithCode(10848);
  // Both unknown names are gathered in one record, in the order of the request, and the definition
  // is still accepted.
  ASSERT_EQ(1u, missing.size());
  EXPECT_NE(std::wstring::npos, missing[0].text.find(L"nothere,missing_too"));
}

}  // namespace
}  // namespace ovra
