/*
 * Exercises the reading of web map layer JSON into CIM layer objects, mostly by feeding a short
 * JSON text to `ovra::ReadGeoFeatureLayerProperties` and asking the layer's getters what was
 * stored. The getters' results carry meaning throughout: `S_OK` where a value was set, `S_FALSE`
 * where the reader left it unset. The `FeatureLayer` fixture pairs one converter with a small
 * in-memory table, while `LayerOver` builds layers on a sample GeoPackage for tests that depend on
 * real data. Messages and id sets collect on the converter, not on the layer, so tests that look
 * at them must mind which reads shared a converter. The last test runs a whole web map to CIM and
 * back.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/SLDUtil.h>
#include <Mervel/WebMapConstants.h>

#include "LayerPropertiesTestSupport.h"
#include "WebMapTestSupport.h"
#include "TestSupport.h"
#include "webmap/FeatureLayerProperties.h"
#include "webmap/JSONWebConverter.h"

namespace {

using webmaptest::Converter;
using webmaptest::FieldOrder;
using webmaptest::Fields;
using webmaptest::LayerJSON;
using webmaptest::NewFeatureLayer;
using webmaptest::TableOf;

// GoogleTest builds a new fixture for each test, so `converter` starts fresh there, but repeated
// `Read` calls inside one test share it. Each `Read` makes its own layer, so fields changed by one
// call do not show in the next.
struct FeatureLayer : ::testing::Test {
  // A feature layer whose table has the fields A, B, C (C an integer) and an object id.
  ComPtr<ICIMLayerDefinition> Read(const std::wstring& json) {
    LayerJSON layer(json.c_str());
    ComPtr<ICIMLayerDefinition> cim = NewFeatureLayer();
    // The descriptions must be in place before the read, because field overrides reorder and flag
    // fields the table already has; names found only in the JSON add nothing.
    TableOf(cim.get())->putref_FieldDescriptions(Fields({{L"A", 4}, {L"B", 4}, {L"C", 1}, {L"OBJECTID", 6}}).get());
    ovra::ReadGeoFeatureLayerProperties(*converter.object, layer.json,
                                        Kesh::As<ICIMGeoFeatureLayerDefinition>(cim.get()).get());
    return cim;
  }
  // Reads a layer whose `fieldOverrides` is the given JSON text and returns the resulting fields
  // in order as "name:flag". The text is pasted in unquoted, so it can be an array, an object or
  // any other JSON value.
  std::vector<std::string> Overridden(const wchar_t* overrides) {
    auto cim = Read(std::wstring(L"{\"layerDefinition\":{\"fieldOverrides\":") + overrides + L"}}");
    ComPtr<IArrayOfCIMFieldDescription> fields;
    TableOf(cim.get())->get_FieldDescriptions(&fields);
    return FieldOrder(fields.get());
  }
  Converter converter;
};

TEST_F(FeatureLayer, FieldOverrides) {
  using V = std::vector<std::string>;
  // Listed fields come first, in the order of the overrides and with flag 1; the others follow
  // with flag 0. The list B, A therefore moves B ahead of A, and C and OBJECTID close the row.
  EXPECT_EQ(Overridden(L"[{\"name\":\"B\"},{\"name\":\"A\",\"alias\":\"x\"}]"), (V{"B:1", "A:1", "C:0", "OBJECTID:0"}));
  // Entries that cannot be used are skipped without spoiling the rest: the unknown Z, the second
  // B, the lower-case b, an object without a name and a bare number. Only the first B counts, so A
  // drops to flag 0.
  EXPECT_EQ(Overridden(L"[{\"name\":\"B\"},{\"name\":\"Z\"},{\"name\":\"B\"},{\"name\":\"b\"},{},7]"),
            (V{"B:1", "A:0", "C:0", "OBJECTID:0"}));
  // An empty list is still a list: nothing is named in it, so every field gets flag 0. That
  // differs from a value that is not an array, which changes no flag.
  EXPECT_EQ(Overridden(L"[]"), (V{"A:0", "B:0", "C:0", "OBJECTID:0"}));
  // Not an array: the fields stay as they were.
  EXPECT_EQ(Overridden(L"{\"name\":\"B\"}"), (V{"A:1", "B:1", "C:1", "OBJECTID:1"}));
}

// The fixture's table is already in alphabetical order and so cannot show sorting; here the input
// is z, m, B, a. After the listed m the rest come out as B, a, z, which is an ordinal comparison:
// the code of "B" (66) is below that of "a" (97). A case-blind sort would give a, B, z and fail.
TEST(FeatureLayerFields, OverridesSortTheRestByName) {
  LayerJSON overrides(L"{\"list\":[{\"name\":\"m\"}]}");
  auto result = ovra::ApplyFieldOverrides(Fields({{L"z", 4}, {L"m", 4}, {L"B", 4}, {L"a", 4}}).get(),
                                          overrides.json.GetArray(L"list"));
  EXPECT_EQ(FieldOrder(result.get()), (std::vector<std::string>{"m:1", "B:0", "a:0", "z:0"}));
}

TEST(FeatureLayerFields, DefaultDisplayField) {
  // A field of type 4 with NAME in its name wins even over an earlier field of the same type, so
  // CODE loses to Admin_NAME.
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(Fields({{L"ID", 1}, {L"CODE", 4}, {L"Admin_NAME", 4}}).get()), L"Admin_NAME");
  // Without such a name the first field of type 4 is taken: CODE, not X, and not ID, which comes
  // earlier but has type 1.
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(Fields({{L"ID", 1}, {L"CODE", 4}, {L"X", 4}}).get()), L"CODE");
  // With no field of type 4 there is still an answer, here FID; only a null list yields an empty
  // text.
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(Fields({{L"FID", 6}, {L"ID", 1}}).get()), L"FID");
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(nullptr), L"");
}

// An expression takes precedence over `displayField`, which is then left unset although the JSON
// names B. A missing or empty `displayField` falls back to the default choice: A and B both have
// type 4 and neither contains NAME, so the first, A, is used.
TEST_F(FeatureLayer, DisplayFieldAndDefinitionExpression) {
  struct Case {
    const wchar_t* json;
    const char* field;
    bool expression;
  } cases[] = {
      {L"{\"displayFieldExpressionInfo\":{\"expression\":\"$feature.A\",\"title\":\"t\"},"
       L"\"layerDefinition\":{\"displayField\":\"B\"}}",
       "<unset>", true},
      {L"{\"layerDefinition\":{\"displayField\":\"B\"}}", "B", false},
      {L"{\"layerDefinition\":{\"displayField\":\"\"}}", "A", false},
      {L"{\"layerDefinition\":{\"definitionExpression\":\"POP > 1\"}}", "A", false},
  };
  for (const Case& c : cases) {
    // The pointer returned by `Read` is a temporary that ends with this statement, so later lines
    // reach the layer's data through `table` alone.
    auto table = TableOf(Read(c.json).get());
    BString field;
    EXPECT_EQ(webmaptest::TextOf(table->get_DisplayField(field.Out()), field), c.field) << ole::ToUtf8(c.json);
    ComPtr<ICIMExpressionInfo> info;
    // Both parts are needed for a yes: the getter must report a value and must also have handed
    // out an object.
    EXPECT_EQ(table->get_DisplayExpressionInfo(&info) == S_OK && info, c.expression) << ole::ToUtf8(c.json);
  }
  BString expression;
  TableOf(Read(L"{\"layerDefinition\":{\"definitionExpression\":\"POP > 1\"}}").get())
      ->get_DefinitionExpression(expression.Out());
  EXPECT_EQ(expression.str(), L"POP > 1");
}

// Two reads through the same converter check that geometry and relation are handled independently.
// The first lacks `geometryType` and loses the geometry but keeps the relation; the second has a
// relation that is not recognised and keeps the geometry but no relation.
TEST_F(FeatureLayer, SpatialFilterWithoutGeometryTypeIsReported) {
  const wchar_t* geometry = L"{\"xmin\":0,\"ymin\":0,\"xmax\":10,\"ymax\":10}";
  auto cim = Read(std::wstring(L"{\"layerDefinition\":{\"geometry\":") + geometry +
                  L",\"spatialRel\":\"ovraSpatialRelWithin\"}}");
  ASSERT_EQ(converter->Messages().size(), 1u);
  EXPECT_EQ(converter->Messages()[0].type, 1u);
  EXPECT_NE(converter->Messages()[0].text.str().find(L"geometryType"), std::wstring::npos);
  BString stored;
  LONG relation = 0;
  auto table = TableOf(cim.get());
  EXPECT_NE(table->get_FilterGeometry(stored.Out()), S_OK);  // the reader gave no geometry
  table->get_SpatialRelationship(&relation);
  // The relation survives although the geometry was refused; "ovraSpatialRelWithin" is stored as
  // 7, and `relation` began at 0, so the value must have come from the read.
  EXPECT_EQ(relation, 7);

  cim = Read(std::wstring(L"{\"layerDefinition\":{\"geometry\":") + geometry +
             L",\"geometryType\":\"ovraGeometryEnvelope\",\"spatialRel\":\"touchy\"}}");
  // Still the one message of the first read: the converter is shared, so a count of 1 means the
  // second read added none, not even for the unknown relation "touchy".
  EXPECT_EQ(converter->Messages().size(), 1u);
  table = TableOf(cim.get());
  ASSERT_EQ(table->get_FilterGeometry(stored.Out()), S_OK);
  EXPECT_NE(stored.str().find(L"xmax"), std::wstring::npos);
  EXPECT_EQ(table->get_SpatialRelationship(&relation), S_FALSE);
}

// A feature layer over local data.
ComPtr<ICIMLayerDefinition> LayerOver(const char* dataset) {
  ComPtr<ICIMLayerDefinition> cim = NewFeatureLayer();
  auto connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  EXPECT_TRUE(connection);
  // The path and table name are only stored on the connection, and the results of the setters are
  // not checked. A table that does not exist thus passes through here and matters only once a
  // reader tries to use the data.
  const std::string database = "DATABASE=" + (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
  connection->put_WorkspaceFactory(4);
  connection->put_WorkspaceConnectionString(ole::FromUtf8(database).c_str());
  connection->put_Dataset(ole::FromUtf8(dataset).c_str());
  connection->put_DatasetType(0);
  TableOf(cim.get())->putref_DataConnection(connection.get());
  return cim;
}

// The ids of a binary reference the converter keeps for the document, ascending little-endian 64-bit.
std::vector<LONGLONG> IdsOf(ovra::JSONWebConverter& converter, const BString& uri) {
  std::vector<LONGLONG> ids;
  LONG count = 0;
  // The list may not exist yet, in which case `count` stays 0 and the result is empty. An empty
  // result therefore means either that no reference has this URI or that its data holds no ids.
  ComPtr<IArrayOfCIMBinaryReference>& pending = converter.PendingDefinitions();
  if (pending) pending->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    BString own;
    if (FAILED(pending->get_Item(i, reference.GetAddressOf())) || !reference ||
        FAILED(reference->get_URI(own.Out())) || own.str() != uri.str())
      continue;
    SAFEARRAY* data = nullptr;
    // The array handed out belongs to the caller from here on, which is why it is destroyed once
    // its bytes are copied.
    if (FAILED(reference->get_Data(&data)) || !data) continue;
    // SAFEARRAY bounds are inclusive, hence `<=` in the loop. The starting values 0 and -1
    // describe an empty range, so no byte is read if the bounds cannot be had.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(data, 1, &lower);
    SafeArrayGetUBound(data, 1, &upper);
    std::vector<unsigned char> bytes;
    for (LONG k = lower; k <= upper; ++k) {
      unsigned char b = 0;
      SafeArrayGetElement(data, &k, &b);
      bytes.push_back(b);
    }
    SafeArrayDestroy(data);
    // Takes eight bytes per id and builds the value from the highest byte down: 2C 01 followed by
    // six zeros gives (1 << 8) | 0x2C = 300. Fewer than eight bytes left at the end are ignored.
    // Shifting is done unsigned, so a set top bit does no harm before the cast.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      unsigned long long value = 0;
      for (int b = 7; b >= 0; --b) value = (value << 8) | bytes[at + b];
      ids.push_back(static_cast<LONGLONG>(value));
    }
  }
  return ids;
}

// "objectIds" and "selectionObjectIds" become object id sets beside the document, named by the feature
// table's filter and selection; an empty list sets neither.
TEST_F(FeatureLayer, ObjectIdsAndSelectionBecomeIdSets) {
  ComPtr<ICIMLayerDefinition> cim = LayerOver("countries");
  LayerJSON layer(LR"({"selectionObjectIds": [5, 2], "layerDefinition": {"objectIds": [3, 1, 3]}})");
  // Calls the reader directly because `Read` would make its own layer on the plain table, without
  // the data connection set by `LayerOver`.
  ovra::ReadGeoFeatureLayerProperties(*converter.object, layer.json,
                                      Kesh::As<ICIMGeoFeatureLayerDefinition>(cim.get()).get());
  BString filter, selection;
  // The getter returns the URI of the id set, not the ids; without it the lookup in the converter
  // has nothing to match, so a failure ends the test here.
  ASSERT_EQ(TableOf(cim.get())->get_ObjectIDFilter(filter.Out()), S_OK);
  ASSERT_EQ(TableOf(cim.get())->get_SelectionSet(selection.Out()), S_OK);
  // The stored ids are sorted and free of duplicates: [3, 1, 3] becomes 1, 3, and [5, 2] becomes
  // 2, 5.
  EXPECT_EQ(IdsOf(*converter.object, filter), (std::vector<LONGLONG>{1, 3}));
  EXPECT_EQ(IdsOf(*converter.object, selection), (std::vector<LONGLONG>{2, 5}));

  // A new layer is needed, since the first one already carries a filter and a selection. The
  // converter is the same and still holds the earlier id sets, so only the layer's own getters can
  // tell that nothing was set.
  ComPtr<ICIMLayerDefinition> empty = LayerOver("countries");
  LayerJSON none(LR"({"selectionObjectIds": [], "layerDefinition": {"objectIds": []}})");
  ovra::ReadGeoFeatureLayerProperties(*converter.object, none.json,
                                      Kesh::As<ICIMGeoFeatureLayerDefinition>(empty.get()).get());
  EXPECT_EQ(TableOf(empty.get())->get_ObjectIDFilter(filter.Out()), S_FALSE);
  EXPECT_EQ(TableOf(empty.get())->get_SelectionSet(selection.Out()), S_FALSE);
}

// A layer's elevation stands on the ground surface of the map being built, else on the converter's setting.
TEST_F(FeatureLayer, ElevationTakesTheMapsGroundSurface) {
  auto document = ovra::CreateAs<ICIMMapDocument>(CLSID_CIMMapDocument);
  auto maps = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  auto map = ovra::CreateAs<ICIMMap>(CLSID_CIMMap);
  ASSERT_TRUE(document && maps && map);
  map->put_GroundSurfaceURI(L"CIMPATH=map/ground.json");
  maps->Add(Kesh::As<ICIMDefinition>(map.get()).get());
  document->putref_MapDefinitions(maps.get());
  // Must come before `Read`, since the reader looks up the ground surface in the converter's
  // current document. The JSON names no surface itself, so the URI checked below can only have
  // come from this map.
  converter.object->CurrentMapDocument() = document;
  auto cim = Read(L"{\"layerDefinition\":{\"elevationInfo\":{\"mode\":\"relativeToGround\"}}}");
  ComPtr<ICIMLayerElevationSurface> elevation;
  ASSERT_EQ(cim->get_LayerElevation(elevation.GetAddressOf()), S_OK);
  BString surface;
  elevation->get_ElevationSurfaceLayerURI(surface.Out());
  EXPECT_EQ(surface.str(), L"CIMPATH=map/ground.json");
}

// The labels' feature kind follows the data's shape type (polygons for the countries), not the symbols of
// the renderer (points here); data that cannot be opened falls back to the symbols.
TEST_F(FeatureLayer, GeometryTypeComesFromTheData) {
  const std::wstring json =
      LR"({"layerDefinition": {"drawingInfo": {"renderer": {"type": "simple", "symbol": {"type": "ovraSMS",)"
      LR"( "style": "ovraSMSCircle", "size": 4, "color": [0, 0, 0, 255]}}, "labelingInfo": [{"labelExpression": "[name]"}]}}})";
  // The renderer's marker symbol by itself leads to 0. Only the countries row, with 2, proves that
  // the data was consulted; the cities agree with the symbol either way, and the missing table
  // shows the fallback.
  struct Case {
    const char* dataset;
    LONG featureType;
  } cases[] = {{"countries", 2}, {"cities", 0}, {"no_such_table", 0}};
  for (const Case& c : cases) {
    ComPtr<ICIMLayerDefinition> cim = LayerOver(c.dataset);
    LayerJSON layer(json.c_str());
    ovra::ReadGeoFeatureLayerProperties(*converter.object, layer.json,
                                        Kesh::As<ICIMGeoFeatureLayerDefinition>(cim.get()).get());
    ComPtr<IArrayOfCIMLabelClass> labels;
    ASSERT_EQ(Kesh::As<ICIMGeoFeatureLayerDefinition>(cim.get())->get_LabelClasses(&labels), S_OK) << c.dataset;
    ComPtr<ICIMLabelClass> label;
    ASSERT_EQ(labels->get_Item(0, label.GetAddressOf()), S_OK);
    ComPtr<ICIMStandardLabelPlacementProperties> placement;
    ASSERT_EQ(label->get_StandardLabelPlacementProperties(placement.GetAddressOf()), S_OK);
    // Starts at -1 so that a getter that writes nothing is not mistaken for the valid kind 0.
    LONG kind = -1;
    Kesh::As<ICIMLabelPlacementProperties>(placement.get())->get_FeatureType(&kind);
    EXPECT_EQ(kind, c.featureType) << c.dataset;
  }
}

TEST_F(FeatureLayer, RendererLabelsAndShowLabels) {
  const std::string renderer = webmaptest::kPolygonRenderer;
  // The renderer text is widened character by character, which is right only while it is plain
  // ASCII.
  const std::wstring json = L"{\"showLabels\":true,\"layerDefinition\":{\"drawingInfo\":{\"renderer\":" +
                            std::wstring(renderer.begin(), renderer.end()) +
                            L",\"labelingInfo\":[{\"labelExpression\":\"[NAME]\"},7],\"scaleSymbols\":true}}}";
  auto geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(Read(json).get());
  ComPtr<ICIMRenderer> cimRenderer;
  ComPtr<IArrayOfCIMLabelClass> labels;
  VARIANT_BOOL show = VARIANT_FALSE, scale = VARIANT_FALSE;
  LONG count = 0;
  EXPECT_EQ(geo->get_Renderer(&cimRenderer), S_OK);
  ASSERT_EQ(geo->get_LabelClasses(&labels), S_OK);
  labels->get_Count(&count);
  geo->get_LabelVisibility(&show);
  geo->get_ScaleSymbols(&scale);
  // "labelingInfo" has two entries, but the bare 7 is no label class and is skipped without losing
  // the one before it.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(show, VARIANT_TRUE);
  EXPECT_EQ(scale, VARIANT_TRUE);

  // Without "showLabels" labels end off; a renderer that does not read leaves none.
  geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(
      Read(L"{\"layerDefinition\":{\"drawingInfo\":{\"renderer\":{\"type\":\"simple\",\"symbol\":{\"type\":7}}}}}").get());
  // `show` still holds `VARIANT_TRUE` from the first layer, so the check below passes only if the
  // getter really writes false.
  geo->get_LabelVisibility(&show);
  EXPECT_EQ(show, VARIANT_FALSE);
  EXPECT_EQ(geo->get_Renderer(&cimRenderer), S_FALSE);
}

// A renderer ending in the extrusion entry (what the renderer writer adds for extruded polygons) gives the
// layer's extrusion; its unit, when real, turns on real-world symbol sizes. Any other visual variable
// leaves the renderer unread.
TEST_F(FeatureLayer, RendererExtrusionAndRealWorldSizes) {
  const std::string polygon = webmaptest::kPolygonRenderer;
  // Drops the renderer's closing brace so that further members can be appended. The first of the
  // four braces added in the loop puts it back; the other three close `drawingInfo`,
  // `layerDefinition` and the layer.
  const std::wstring base(polygon.begin(), polygon.end() - 1);
  const struct {
    const wchar_t* variables;
    bool read;
    const char* expression;
    VARIANT_BOOL realWorld;
  } cases[] = {
      {L"", true, nullptr, VARIANT_FALSE},
      {L",\"visualVariables\":[{\"type\":\"sizeInfo\",\"valueExpression\":\"$feature.h\",\"valueUnit\":\"meters\"}]",
       true, "$feature.h", VARIANT_TRUE},
      {L",\"visualVariables\":[{\"type\":\"sizeInfo\",\"valueExpression\":\"$feature.h\"}]", true, "$feature.h",
       VARIANT_FALSE},
      {L",\"visualVariables\":[{\"type\":\"sizeInfo\",\"valueExpression\":\"$feature.h\",\"valueUnit\":\"unknown\"}]",
       true, "$feature.h", VARIANT_FALSE},
      {L",\"visualVariables\":[{\"type\":\"sizeInfo\",\"field\":\"h\",\"valueExpression\":\"$feature.h\"}]", false,
       nullptr, VARIANT_FALSE},
      {L",\"visualVariables\":[{\"type\":\"sizeInfo\",\"valueExpression\":\"\"}]", false, nullptr, VARIANT_FALSE},
      {L",\"visualVariables\":[{\"type\":\"colorInfo\",\"valueExpression\":\"$feature.h\"}]", false, nullptr,
       VARIANT_FALSE},
      {L",\"visualVariables\":[{\"type\":\"sizeInfo\",\"valueExpression\":\"a\"},{\"type\":\"sizeInfo\","
       L"\"valueExpression\":\"b\"}]",
       false, nullptr, VARIANT_FALSE},
      {L",\"visualVariables\":{\"type\":\"sizeInfo\",\"valueExpression\":\"a\"}", false, nullptr, VARIANT_FALSE},
  };
  for (const auto& c : cases) {
    const std::wstring json = L"{\"layerDefinition\":{\"drawingInfo\":{\"renderer\":" + base + c.variables + L"}}}}";
    SCOPED_TRACE(ole::ToUtf8(json));
    auto geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(Read(json).get());
    ComPtr<ICIMRenderer> renderer;
    ComPtr<ICIMExtrusion> extrusion;
    VARIANT_BOOL realWorld = VARIANT_FALSE;
    EXPECT_EQ(geo->get_Renderer(&renderer), c.read ? S_OK : S_FALSE);
    // The flag is stored whenever the renderer was read, even when it is false, so `S_OK` here
    // does not mean that real-world sizes are on.
    EXPECT_EQ(geo->get_UseRealWorldSymbolSizes(&realWorld), c.read ? S_OK : S_FALSE);
    EXPECT_EQ(realWorld, c.realWorld);
    ASSERT_EQ(geo->get_Extrusion(&extrusion), c.expression ? S_OK : S_FALSE);
    // Without an expression the extrusion pointer is null, and the calls below would dereference
    // it.
    if (!c.expression) continue;
    BString expression;
    LONG type = 0;
    extrusion->get_Expression(expression.Out());
    extrusion->get_ExtrusionType(&type);
    EXPECT_EQ(expression.ToUtf8(), c.expression);
    EXPECT_EQ(type, 1);
  }
}

// A selection symbol is used for selected features, and its colour (outline first, markers not looked into)
// becomes the selection colour; a symbol without a colour sets none.
TEST_F(FeatureLayer, SelectionSymbolAndColor) {
  // In the first symbol the blue fill is listed before the red stroke, yet the expected colour is
  // red: the outline wins by its kind, not by its position. The second symbol has no layers and so
  // no colour to offer.
  const struct {
    const wchar_t* symbol;
    std::vector<double> color;
  } cases[] = {
      {L"{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":[{\"type\":\"CIMSolidFill\",\"enable\":true,\"color\":"
       L"{\"type\":\"CIMRGBColor\",\"values\":[0,0,255,100]}},{\"type\":\"CIMSolidStroke\",\"enable\":true,"
       L"\"width\":1,\"color\":{\"type\":\"CIMRGBColor\",\"values\":[255,0,0,100]}}]}",
       {255, 0, 0, 100}},
      {L"{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":[]}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.symbol));
    auto geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(
        Read(std::wstring(L"{\"selectionSymbol\":") + c.symbol + L",\"layerDefinition\":{\"displayField\":\"A\"}}")
            .get());
    ComPtr<ICIMSymbolReference> reference;
    ComPtr<ICIMColor> color;
    VARIANT_BOOL use = VARIANT_FALSE;
    // The symbol is stored and put to use in both cases; a missing colour affects only
    // `SelectionColor`.
    EXPECT_EQ(geo->get_SelectionSymbol(&reference), S_OK);
    geo->get_UseSelectionSymbol(&use);
    EXPECT_EQ(use, VARIANT_TRUE);
    ASSERT_EQ(geo->get_SelectionColor(&color), c.color.empty() ? S_FALSE : S_OK);
    if (c.color.empty()) continue;
    SAFEARRAY* values = nullptr;
    ASSERT_EQ(color->get_Values(&values), S_OK);
    // The size comes from the array's first dimension, and the loop counts from 0, so this relies
    // on a zero-based array of doubles. As the caller owns the array, it is destroyed after
    // copying.
    std::vector<double> read(values->rgsabound[0].cElements);
    for (LONG i = 0; i < static_cast<LONG>(read.size()); ++i) SafeArrayGetElement(values, &i, &read[i]);
    SafeArrayDestroy(values);
    EXPECT_EQ(read, c.color);
  }
}

// SLD names the renderer's fields as XML names: a field that is none marks the layer as not for SLD; a
// layer whose fields are names keeps the flag as created.
TEST(FeatureLayerSld, FieldsThatAreNoXmlNamesTurnSldOff) {
  const struct {
    const wchar_t* name;
    bool identifier;
  } names[] = {{L"NAME", true},   {L"_pop.2020", true}, {L"r\u00e9gion", true}, {L"a-b", true},
               {L"", false},      {L"2nd", false},      {L"a b", false},        {L"a:b", false},
               {L"-a", false},    {L"a,b", false},      {L".a", false},         {L"\u00d7a", false}};
  for (const auto& c : names) EXPECT_EQ(SLDUtil::IsSldIdentifier(c.name), c.identifier) << ole::ToUtf8(c.name);

  const std::string polygon = webmaptest::kPolygonRenderer;
  // Cuts the symbol object out of the renderer: from its opening brace up to, but not including,
  // the renderer's own closing brace. This holds only while the constant contains that exact text
  // and the symbol is its last member.
  const std::wstring symbol(polygon.begin() + polygon.find("{\"type\":\"ovraSFS\""), polygon.end() - 1);
  // `found` is the expected result of the SLD getter: `S_FALSE` means the reader never touched the
  // flag, `S_OK` that it stored one, which is then false. A blank inside the name is enough, as
  // "POP EST" shows.
  const struct {
    const wchar_t* field;
    HRESULT found;
  } fields[] = {{L"NAME", S_FALSE}, {L"2nd field", S_OK}, {L"POP EST", S_OK}};
  for (const auto& c : fields) {
    const std::wstring json = L"{\"layerDefinition\":{\"drawingInfo\":{\"renderer\":{\"type\":\"uniqueValue\","
                              L"\"field1\":\"" + std::wstring(c.field) + L"\",\"uniqueValueInfos\":[{\"value\":\"x\","
                              L"\"symbol\":" + symbol + L"}]}}}}";
    LayerJSON layer(json.c_str());
    Converter converter;
    ComPtr<ICIMLayerDefinition> cim = NewFeatureLayer();
    auto geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(cim.get());
    ovra::ReadGeoFeatureLayerProperties(*converter.object, layer.json, geo.get());
    ComPtr<ICIMRenderer> renderer;
    ASSERT_EQ(geo->get_Renderer(&renderer), S_OK) << ole::ToUtf8(json);
    // Starts as true so that the rows with unfit names pass only if the getter writes false.
    VARIANT_BOOL sld = VARIANT_TRUE;
    EXPECT_EQ(geo->get_SLDCompatible(&sld), c.found) << ole::ToUtf8(c.field);
    EXPECT_EQ(sld, c.found == S_OK ? VARIANT_FALSE : VARIANT_TRUE);
  }
  // A null layer is accepted and counts as having no invalid names.
  EXPECT_FALSE(SLDUtil::CheckInvalidSldIdentifiersFeatureLayer(nullptr));
}

TEST(SceneLayer, ExcludedIdsFloorAndLabels) {
  Converter converter;
  // The key is taken from the shared constant, so the test follows if its spelling changes.
  const std::wstring json = std::wstring(L"{\"layerDefinition\":{\"") + Kesh::WebMapConstants::c_excludeObjectIds +
                            L"\":[5,3,5,\"x\"],\"definitionExpression\":\"A=1\",\"floorInfo\":{\"floorField\":\"F\"}}}";
  LayerJSON layer(json.c_str());
  auto scene = ovra::CreateAs<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
  // Set before the read so that a kept value can be told from one that was reset; a feature layer
  // without "showLabels" would end up false.
  scene->put_LabelVisibility(VARIANT_TRUE);
  ovra::ReadSceneLayerProperties(*converter.object, layer.json, scene.get());
  SAFEARRAY* ids = nullptr;
  ASSERT_EQ(scene->get_ExcludedObjectIDs(&ids), S_OK);
  // Unlike a feature layer's object ids, these stay a plain list of texts: order and the repeated
  // 5 are kept, and only the entry that is no number, "x", is dropped.
  EXPECT_EQ(Kesh::TextsOf(ids), (std::vector<std::wstring>{L"5", L"3", L"5"}));
  VARIANT_BOOL show = VARIANT_FALSE;
  scene->get_LabelVisibility(&show);
  EXPECT_EQ(show, VARIANT_TRUE);  // a scene layer without "showLabels" keeps its value
  ComPtr<ICIMLayerFloorFilterSettings> floor;
  ASSERT_EQ(scene->get_LayerFloorFilterSettings(&floor), S_OK);
  BString expression;
  scene->get_DefinitionExpression(expression.Out());
  EXPECT_EQ(expression.str(), L"A=1");
}

// A web map's cluster reduction is read onto its feature layer and written back as the web map gave it;
// a reduction of another kind, or with a negative radius, leaves the features unreduced.
TEST(FeatureReduction, ClustersComeBackAsTheWebMapGaveThem) {
  // A template, not yet valid JSON: the bare word REDUCTION is replaced before parsing. The search
  // is case-sensitive, so the key "featureReduction" just before it does not match.
  const std::wstring layer =
      LR"({"id": "quakes", "title": "Quakes", "layerType": "ZintarFeatureLayer",
           "url": "https://h.test/server/rest/services/Quakes/MapServer/0",
           "layerDefinition": {"drawingInfo": {"renderer": {"type": "simple",
             "symbol": {"type": "ovraSMS", "style": "ovraSMSCircle", "size": 8, "color": [200, 0, 0, 255]}}},
             "featureReduction": REDUCTION}})";
  // Converts a web map with the given reduction to CIM and back with one converter. A failed
  // `ASSERT_EQ` leaves only this lambda, not the test, so callers have to check `exported`
  // themselves before using it.
  auto convert = [&](const std::wstring& reduction, Converter& converter, ComPtr<IJSONObject>& exported) {
    std::wstring entry = layer;
    // 9 is the length of the word REDUCTION.
    entry.replace(entry.find(L"REDUCTION"), 9, reduction);
    const std::wstring webMap = L"{\"version\": \"2.31\", \"operationalLayers\": [" + entry + L"]}";
    ComPtr<ICIMMapDocument> document;
    ASSERT_EQ(S_OK, converter.converter->ConvertWebMapToCIM(webmaptest::ParseObject(webMap.c_str()).get(), nullptr,
                                                            document.GetAddressOf()));
    ASSERT_EQ(S_OK, converter.converter->ConvertCIMMapToWebMap(document.get(), nullptr, exported.GetAddressOf()));
  };
  Converter converter;
  ComPtr<IJSONObject> exported;
  convert(LR"({"type": "cluster", "clusterRadius": 60, "clusterMinSize": 12, "clusterMaxSize": 36,
              "showLabels": true, "visibilityInfo": {"type": "scale", "maxScale": 250000},
              "drawingInfo": {"labelingInfo": [{"labelExpressionInfo": {"expression": "$feature.cluster_count"},
                "symbol": {"type": "ovraTS", "color": [255, 255, 255, 255], "font": {"size": 9}}}]}})",
          converter, exported);
  ASSERT_TRUE(exported);
  using Kesh::JSONWrapper::JSONObj;
  const JSONObj written =
      JSONObj(exported.get()).GetArray(L"operationalLayers").GetObj(0).GetChild(L"layerDefinition").GetChild(
          L"featureReduction");
  ASSERT_TRUE(written && !written.IsEmpty()) << JSONObj(exported.get()).ToJSONString().ToUtf8();
  EXPECT_EQ(L"cluster", written.GetString(L"type").str());
  // The fallback -1 matches none of the expected numbers, so a missing member fails the check
  // instead of passing unnoticed.
  EXPECT_EQ(60.0, written.GetDouble(L"clusterRadius").value_or(-1));
  EXPECT_EQ(12.0, written.GetDouble(L"clusterMinSize").value_or(-1));
  EXPECT_EQ(36.0, written.GetDouble(L"clusterMaxSize").value_or(-1));
  EXPECT_EQ(VARIANT_TRUE, written.GetBool(L"showLabels").value_or(VARIANT_FALSE));
  EXPECT_EQ(250000.0, written.GetChild(L"visibilityInfo").GetDouble(L"maxScale").value_or(-1));
  EXPECT_EQ(1, written.GetNestedArray(L"drawingInfo.labelingInfo").GetCount());

  // Each refused reduction gets its own converter, so nothing carries over from the earlier
  // conversions. The web map as a whole must still convert both ways; only `featureReduction` is
  // absent from the result.
  for (const wchar_t* refused : {LR"({"type": "binning", "fixedBinLevel": 4})", LR"({"type": "cluster", "clusterRadius": -5})"}) {
    Converter other;
    ComPtr<IJSONObject> again;
    convert(refused, other, again);
    ASSERT_TRUE(again);
    EXPECT_TRUE(JSONObj(again.get()).GetArray(L"operationalLayers").GetObj(0).GetChild(L"layerDefinition")
                    .GetChild(L"featureReduction").IsEmpty())
        << ole::ToUtf8(refused);
  }
}

}  // namespace
