// Graphics layers written as map notes feature collections, and read back through the import's
// feature collection road.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Modelra/CIMObject.h>
#include <Osmirex/WebMapResolverInterfaces.h>
#include <Tabulon/Table.h>
#include <ole/refcounted.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/FeatureCollectionImport.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/MapNotesWriter.h"
#include "webmap/OperationalLayerWriter.h"
#include "webmap/WebMapResolver.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// CIM symbols of the graphics.
constexpr const wchar_t* kMarker =
    LR"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":8}]})";
constexpr const wchar_t* kLine =
    LR"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":2,"color":{"type":"CIMRGBColor","values":[200,0,0,100]}}]})";
constexpr const wchar_t* kFill =
    LR"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[0,200,0,100]}}]})";
constexpr const wchar_t* kText =
    LR"({"type":"CIMTextSymbol","height":12,"fontFamilyName":"Sans","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[0,0,0,100]}}]}})";

// A closed ring of 10 by 10 whose last point repeats the first. It serves as an area and also as
// the shape on which a text is placed.
constexpr const wchar_t* kSquare = LR"({"rings":[[[0,0],[0,10],[10,10],[10,0],[0,0]]]})";

// Builds graphics layers from short JSON texts and reads back what the writer makes of them. A
// test creates elements, wraps them with GraphicsLayer, which also sets the converter's current
// layer document, and passes the layer to Collection. The written layers can then go through
// ImportedTables to see what the import makes of them.
class MapNotesWriter : public ::testing::Test {
 protected:
  // A graphic element of `graphic` (CIM JSON of the graphic) with the web symbol `symbol` (none when null).
  ComPtr<ICIMElement> Element(const wchar_t* name, const std::wstring& graphic, const wchar_t* symbol) {
    auto element = ovra::CreateAs<ICIMElement>(CLSID_CIMGraphicElement);
    EXPECT_TRUE(element);
    std::wstring shape = graphic;
    // The symbol is spliced in by cutting the graphic's closing brace and adding it again at the
    // end. {"type":"CIMPointGraphic"} becomes {"type":"CIMPointGraphic","symbol":{...}}, the last
    // two braces closing the reference and the graphic. The graphic therefore has to end with its
    // own brace and hold at least one member, as a comma is put in front.
    if (symbol)
      shape = shape.substr(0, shape.size() - 1) + LR"(,"symbol":{"type":"CIMSymbolReference","symbol":)" + symbol + L"}}";
    const std::wstring json = LR"({"type":"CIMGraphicElement","name":")" + std::wstring(name) +
                              LR"(","graphic":)" + shape + L"}";
    EXPECT_EQ(S_OK, Kesh::As<ICIMObject>(element.get())->FromJSON(json.c_str())) << ole::ToUtf8(json);
    return element;
  }
  // Points carry the spatial reference 4326, unlike the lines, polygons and texts made below, and
  // the extent check relies on it. The coordinates are written with six decimals.
  ComPtr<ICIMElement> Point(const wchar_t* name, double x, double y, const wchar_t* symbol = kMarker) {
    return Element(name,
                   LR"({"type":"CIMPointGraphic","location":{"x":)" + std::to_wstring(x) + LR"(,"y":)" +
                       std::to_wstring(y) + LR"(,"spatialReference":{"wkid":4326}}})",
                   symbol);
  }
  // Takes just the paths array, while Polygon takes a whole geometry and can thus be given an
  // envelope as well as rings.
  ComPtr<ICIMElement> Line(const wchar_t* name, const std::wstring& paths, const wchar_t* symbol = kLine) {
    return Element(name, LR"({"type":"CIMLineGraphic","line":{"paths":)" + paths + L"}}", symbol);
  }
  ComPtr<ICIMElement> Polygon(const wchar_t* name, const wchar_t* shape, const wchar_t* symbol = kFill) {
    return Element(name, LR"({"type":"CIMPolygonGraphic","polygon":)" + std::wstring(shape) + L"}", symbol);
  }
  // The text, like the names, goes into the JSON without escaping, so it must not contain quotes
  // or backslashes.
  ComPtr<ICIMElement> Text(const wchar_t* name, const wchar_t* text, const wchar_t* shape) {
    return Element(name,
                   LR"({"type":"CIMTextGraphic","text":")" + std::wstring(text) + LR"(","shape":)" + shape + L"}",
                   kText);
  }

  // A graphics source of URI `uri` holding `elements`.
  static ComPtr<ICIMElementContainer> Source(const std::vector<ComPtr<ICIMElement>>& elements, const wchar_t* uri) {
    auto source = ovra::CreateAs<ICIMElementContainer>(CLSID_CIMGraphicsSource);
    auto list = ovra::CreateAs<IArrayOfCIMElement>(CLSID_ArrayOfCIMElement);
    EXPECT_TRUE(source && list);
    // The expectation has already recorded the failure; returning null lets GraphicsLayer stop as
    // well instead of calling through a null pointer.
    if (!source || !list) return nullptr;
    for (const auto& element : elements) list->Add(element.get());
    source->putref_Elements(list.get());
    Kesh::As<ICIMDefinition>(source.get())->put_URI(uri);
    return source;
  }

  // A graphics layer whose source (kept among the document's definitions) holds `elements`.
  ComPtr<ICIMLayerDefinition> GraphicsLayer(const std::vector<ComPtr<ICIMElement>>& elements,
                                            const wchar_t* sourceURI = L"CIMPATH=notes/source.json",
                                            const wchar_t* reference = L"CIMPATH=notes/source.json") {
    // The source's URI and the layer's reference to it are separate arguments, so a test can make
    // them differ and get a layer whose source is not found.
    auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMGraphicsLayer);
    auto source = Source(elements, sourceURI);
    EXPECT_TRUE(layer && source);
    if (!layer || !source) return nullptr;
    layer->put_URI(L"CIMPATH=notes/layer.json");
    layer->put_Name(L"Notes");
    layer->put_Visibility(VARIANT_TRUE);
    Kesh::As<ICIMGraphicsLayer>(layer.get())->put_GraphicsSourceURI(reference);
    auto document = ovra::CreateAs<ICIMLayerDocument>(CLSID_CIMLayerDocument);
    auto definitions = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
    EXPECT_TRUE(document && definitions);
    if (!document || !definitions) return nullptr;
    definitions->Add(Kesh::As<ICIMDefinition>(layer.get()).get());
    // The layer holds no more than a URI, so the source has to stand in the same document for the
    // writer to find it.
    definitions->Add(Kesh::As<ICIMDefinition>(source.get()).get());
    document->putref_LayerDefinitions(definitions.get());
    // Each call replaces the converter's current document. A layer made by an earlier call no
    // longer finds its source there, so a test has to write a layer before it makes the next one.
    converter_->CurrentLayerDocument() = document;
    return layer;
  }

  JSONObj Collection(ICIMLayerDefinition* layer, IUnknown* mapResolver = nullptr) {
    JSONObj collection = ovra::WriteMapNotesFeatureCollection(*converter_.object, layer, mapResolver);
    // An object is expected for any input, even for a null layer; the bad input test relies on an
    // empty collection and not on a missing one.
    EXPECT_TRUE(collection);
    // The fixture keeps its own reference until the test ends, so parts taken from a collection in
    // a chained call do not depend on the returned wrapper.
    held_.push_back(ComPtr<IJSONObject>(collection.Get()));
    return collection;
  }

  // The tables the import makes of one written layer.
  std::vector<ComPtr<ITable>> ImportedTables(const JSONObj& layer) {
    // One written layer can come back as several definitions, so each of them is tried and those
    // without a table are passed over.
    std::vector<ComPtr<ITable>> tables;
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
    EXPECT_TRUE(document);
    if (!document) return tables;
    ComPtr<IArrayOfCIMDefinition> definitions;
    document->get_LayerDefinitions(&definitions);
    LONG count = 0;
    if (definitions) definitions->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMDefinition> definition;
      definitions->get_Item(i, &definition);
      // Text comes back as an annotation layer whose class its own connection names.
      ComPtr<ICIMDataConnection> connection;
      // The connection of a service layer is asked for first. If that gives nothing, the
      // connection is taken from the definition's data element.
      if (auto service = Kesh::As<ICIMServiceLayerDefinition>(definition.get())) service->get_DataConnection(&connection);
      if (!connection && Kesh::As<ICIMLayerDefinition>(definition.get()))
        Kesh::GetDataConnectionFromDataElement(definition.get(), &connection);
      ComPtr<ITable> data;
      if (connection && Kesh::GetTableFromDataConnection(connection.get(), &data) == S_OK && data)
        tables.push_back(data);
    }
    return tables;
  }
  // The counts of the layer's tables are added up. A null filter counts all rows of a table.
  LONG ImportedRowCount(const JSONObj& layer) {
    LONG rows = 0;
    for (const auto& table : ImportedTables(layer)) {
      LONGLONG own = 0;
      EXPECT_EQ(S_OK, table->RowCount(nullptr, &own));
      rows += static_cast<LONG>(own);
    }
    return rows;
  }
  // An empty result covers a null table, an unknown field and a failed search alike, so a
  // comparison with expected values fails without a crash. A value that is not text becomes "?",
  // which keeps its row visible in the result.
  static std::vector<std::wstring> Values(ITable* table, const wchar_t* field) {
    std::vector<std::wstring> values;
    ComPtr<ICursor> cursor;
    LONG index = -1;
    if (!table || FAILED(table->FindField(BString(field), &index)) || index < 0 ||
        FAILED(table->Search(nullptr, VARIANT_FALSE, &cursor)))
      return values;
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK && row) {
      Variant value;
      row->get_Value(index, &value);
      values.push_back(value.vt == VT_BSTR ? std::wstring(value.bstrVal) : L"?");
      // The row is released before the cursor writes the next one into the same pointer.
      row = nullptr;
    }
    return values;
  }
  // Stays at -1 for a table that is no feature class, which matches neither of the expected shape
  // types.
  static LONG ShapeType(ITable* table) {
    LONG type = -1;
    if (auto features = Kesh::As<IFeatureClass>(table)) features->get_ShapeType(&type);
    return type;
  }

  // The path may lead through nested objects with dots. An item that lacks the value still adds an
  // empty text, so positions in the result match those in the array.
  static std::vector<std::wstring> Strings(const JSONArr& array, const wchar_t* path) {
    std::vector<std::wstring> texts;
    array.ForEachObject([&](const JSONObj& item) { texts.push_back(item.GetNestedString(path).str()); });
    return texts;
  }
  static std::vector<LONG> Longs(const JSONArr& array, const wchar_t* path) {
    std::vector<LONG> values;
    // A missing number becomes -99, so that an absent id cannot be taken for the valid id 0.
    array.ForEachObject([&](const JSONObj& item) { values.push_back(item.GetNestedLong(path).value_or(-99)); });
    return values;
  }

  // gtest makes a new fixture object for each test, so the current document and remembered state
  // of one test do not reach the next.
  Converter converter_;
  std::vector<ComPtr<IJSONObject>> held_;
};

// The graphics are given in mixed order and come out as four layers: points, texts, lines and
// areas. Inside a layer the graphics keep the order in which they were given, well before spring
// and box before field.
TEST_F(MapNotesWriter, GraphicsGoToTheirBucketsInOrder) {
  auto layer = GraphicsLayer({Line(L"road", L"[[[0,0],[10,0]]]"), Point(L"well", 1, 2), Text(L"label", L"Lake", kSquare),
                              Point(L"spring", 3, 4),
                              Polygon(L"box", LR"({"xmin":0,"ymin":0,"xmax":5,"ymax":5})"), Polygon(L"field", kSquare)});
  ASSERT_TRUE(layer);
  // The classification looks through the converter's definitions, which GraphicsLayer has just
  // set.
  EXPECT_EQ(ovra::WebLayerKind::MapNotes, ovra::ClassifyLayer(layer.get(), converter_->GetDocumentDefinitions().get()));
  const JSONObj collection = Collection(layer.get());
  // The fallback is the opposite of the expected value, so a missing key fails too.
  EXPECT_EQ(VARIANT_FALSE, collection.GetBool(L"showLegend").value_or(VARIANT_TRUE));
  const JSONArr layers = collection.GetArray(L"layers");
  ASSERT_EQ(4, layers.GetCount());
  // Texts are written with point geometry. The area layer is called an envelope because its first
  // graphic, box, is one, though a polygon follows in it.
  EXPECT_EQ((std::vector<std::wstring>{L"ovraGeometryPoint", L"ovraGeometryPoint", L"ovraGeometryPolyline",
                                       L"ovraGeometryEnvelope"}),
            Strings(layers, L"layerDefinition.geometryType"));
  // A layer takes the name of its first graphic: the point layer is called well, and spring does
  // not show here.
  EXPECT_EQ((std::vector<std::wstring>{L"well", L"label", L"road", L"box"}), Strings(layers, L"layerDefinition.name"));
  // Ids start at 0, so the next free id equals the number of features: 2 for the points and for
  // the areas, 1 for the text and for the line.
  EXPECT_EQ((std::vector<LONG>{2, 1, 1, 2}), Longs(layers, L"nextObjectId"));

  const JSONArr points = layers.GetObj(0).GetNestedArray(L"featureSet.features");
  EXPECT_EQ((std::vector<LONG>{0, 1}), Longs(points, L"attributes.OBJECTID"));
  EXPECT_EQ((std::vector<std::wstring>{L"Point", L"Point"}), Strings(points, L"attributes.TITLE"));
  EXPECT_EQ((std::vector<LONG>{1, 1}), Longs(points, L"attributes.VISIBLE"));
  EXPECT_EQ((std::vector<LONG>{0, 0}), Longs(points, L"attributes.TYPEID"));
  // A plain point has no text in its symbol, in contrast to the text layer, which shares its
  // geometry type.
  EXPECT_EQ(L"", points.GetObj(0).GetNestedString(L"symbol.text").str());

  // The text placed on a square stands on a point inside it, with its text in "TEXT".
  const JSONObj text = layers.GetObj(1).GetNestedArray(L"featureSet.features").GetObj(0);
  // The fallback of -1 lies outside the square, so a missing coordinate fails the check below.
  const double x = text.GetNestedChild(L"geometry").GetDouble(L"x").value_or(-1);
  const double y = text.GetNestedChild(L"geometry").GetDouble(L"y").value_or(-1);
  EXPECT_TRUE(x > 0 && x < 10 && y > 0 && y < 10) << ole::ToUtf8(text.ToJSONString().c_str());
  EXPECT_EQ(L"Lake", text.GetNestedString(L"attributes.TEXT").str());
  // A text has no TITLE value at all; its words are kept in TEXT and in the symbol instead.
  EXPECT_FALSE(text.GetChild(L"attributes").GetValue(L"TITLE").vt != VT_EMPTY);
  EXPECT_EQ(L"Lake", text.GetNestedString(L"symbol.text").str());

  EXPECT_EQ(L"Line", layers.GetObj(2).GetNestedArray(L"featureSet.features").GetObj(0).GetNestedString(
                         L"attributes.TITLE").str());
  // An envelope graphic has no title of its kind; a polygon is an area. Ids restart in each layer.
  const JSONArr areas = layers.GetObj(3).GetNestedArray(L"featureSet.features");
  EXPECT_EQ((std::vector<std::wstring>{L"", L"Area"}), Strings(areas, L"attributes.TITLE"));
  EXPECT_EQ((std::vector<LONG>{0, 1}), Longs(areas, L"attributes.OBJECTID"));

  // The extent spans both points, from 1, 2 to 3, 4, which gives an xmin of 1 and a ymax of 4. The
  // spatial reference is the one given with the points.
  const JSONObj extent = layers.GetObj(0).GetNestedChild(L"layerDefinition.extent");
  EXPECT_EQ(1.0, extent.GetDouble(L"xmin").value_or(0));
  EXPECT_EQ(4.0, extent.GetDouble(L"ymax").value_or(0));
  EXPECT_EQ(4326, extent.GetNestedLong(L"spatialReference.wkid").value_or(0));
}

TEST_F(MapNotesWriter, EveryLayerListsTheFiveFields) {
  auto layer = GraphicsLayer({Point(L"a", 1, 1), Line(L"b", L"[[[0,0],[1,1]]]")});
  ASSERT_TRUE(layer);
  const JSONArr layers = Collection(layer.get()).GetArray(L"layers");
  ASSERT_EQ(2, layers.GetCount());
  // The same expectations hold for the point layer and the line layer, so the definition does not
  // depend on the kind of graphic.
  layers.ForEachObject([&](const JSONObj& written) {
    const JSONObj definition = written.GetChild(L"layerDefinition");
    EXPECT_EQ(L"Feature Layer", definition.GetString(L"type").str());
    EXPECT_EQ(L"Create,Delete,Query,Update,Editing", definition.GetString(L"capabilities").str());
    EXPECT_EQ(L"OBJECTID", definition.GetString(L"objectIdField").str());
    EXPECT_EQ(L"VISIBLE", definition.GetString(L"visibilityField").str());
    EXPECT_EQ(VARIANT_FALSE, written.GetBool(L"disablePopup").value_or(VARIANT_TRUE));
    EXPECT_TRUE(written.GetChild(L"popupInfo"));
    const JSONArr fields = definition.GetArray(L"fields");
    EXPECT_EQ((std::vector<std::wstring>{L"OBJECTID", L"TITLE", L"TYPEID", L"VISIBLE", L"TEXT"}),
              Strings(fields, L"name"));
    EXPECT_EQ((std::vector<std::wstring>{L"ovraFieldTypeOID", L"ovraFieldTypeString", L"ovraFieldTypeInteger",
                                         L"ovraFieldTypeSmallInteger", L"ovraFieldTypeString"}),
              Strings(fields, L"type"));
    // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so the fallback of 1 equals neither and a field
    // without the key is noticed.
    std::vector<VARIANT_BOOL> editable;
    fields.ForEachObject([&](const JSONObj& field) { editable.push_back(field.GetBool(L"editable").value_or(1)); });
    EXPECT_EQ((std::vector<VARIANT_BOOL>{VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE}),
              editable);
    BString first;
    // The order of the keys is part of what is checked: the first field starts with its type and
    // the second one with its name.
    fields.GetObj(0).GetMemberAt(0, first.Out());
    EXPECT_EQ(L"type", first.str());
    BString second;
    fields.GetObj(1).GetMemberAt(0, second.Out());
    EXPECT_EQ(L"name", second.str());
  });
}

// Written notes come back through the import's feature collection reader with every feature.
TEST_F(MapNotesWriter, LayersReadBackThroughTheImport) {
  auto layer = GraphicsLayer({Point(L"a", 1, 1), Point(L"b", 2, 2), Point(L"c", 3, 3), Text(L"t", L"Hi", kSquare),
                              Line(L"l", L"[[[0,0],[4,4],[8,0]]]"), Polygon(L"p", kSquare)});
  ASSERT_TRUE(layer);
  const JSONArr layers = Collection(layer.get()).GetArray(L"layers");
  // The six graphics fall into layers of three points, one text, one line and one area, which are
  // the row counts expected from the import below.
  ASSERT_EQ(4, layers.GetCount());
  EXPECT_EQ(3, ImportedRowCount(layers.GetObj(0)));
  EXPECT_EQ(1, ImportedRowCount(layers.GetObj(1)));
  EXPECT_EQ(1, ImportedRowCount(layers.GetObj(2)));
  EXPECT_EQ(1, ImportedRowCount(layers.GetObj(3)));
  const auto lines = ImportedTables(layers.GetObj(2));
  const auto areas = ImportedTables(layers.GetObj(3));
  ASSERT_FALSE(lines.empty());
  ASSERT_FALSE(areas.empty());
  // The geometry type names in the JSON turn into the shape types of the tables, 3 for the line
  // layer and 4 for the area layer.
  EXPECT_EQ(3, ShapeType(lines[0].get()));
  EXPECT_EQ(4, ShapeType(areas[0].get()));
  EXPECT_EQ(std::vector<std::wstring>{L"Line"}, Values(lines[0].get(), L"TITLE"));
  const auto texts = ImportedTables(layers.GetObj(1));
  ASSERT_FALSE(texts.empty());
  // The text arrives as annotation, so it is read from the field TextString and not from the TEXT
  // attribute that was written.
  EXPECT_EQ(std::vector<std::wstring>{L"Hi"}, Values(texts[0].get(), L"TextString"));
  // The symbols written are the web symbols the graphics were given.
  EXPECT_EQ(L"ovraSMS", layers.GetObj(0).GetNestedArray(L"featureSet.features").GetObj(0).GetNestedString(
                            L"symbol.type").str());
  EXPECT_EQ(L"ovraSLS", layers.GetObj(2).GetNestedArray(L"featureSet.features").GetObj(0).GetNestedString(
                            L"symbol.type").str());
  EXPECT_EQ(L"ovraSFS", layers.GetObj(3).GetNestedArray(L"featureSet.features").GetObj(0).GetNestedString(
                            L"symbol.type").str());
  EXPECT_EQ(L"ovraTS", layers.GetObj(1).GetNestedArray(L"featureSet.features").GetObj(0).GetNestedString(
                           L"symbol.type").str());
}

// Graphics inside group elements are notes too; the group itself is not one.
TEST_F(MapNotesWriter, GraphicsInsideGroupsAreCollected) {
  auto group = ovra::CreateAs<ICIMElement>(CLSID_CIMGroupElement);
  ASSERT_TRUE(group);
  // The inner point has neither a spatial reference nor a symbol, so it is collected on the
  // strength of its location alone.
  ASSERT_EQ(S_OK, Kesh::As<ICIMObject>(group.get())->FromJSON(
                      LR"({"type":"CIMGroupElement","name":"g","elements":[{"type":"CIMGraphicElement","name":"inner",)"
                      LR"("graphic":{"type":"CIMPointGraphic","location":{"x":7,"y":8}}}]})"));
  auto layer = GraphicsLayer({Point(L"outer", 1, 1), group});
  ASSERT_TRUE(layer);
  const JSONArr layers = Collection(layer.get()).GetArray(L"layers");
  ASSERT_EQ(1, layers.GetCount());
  // The outer and the inner point share one layer and use the ids 0 and 1. A feature for the group
  // would have raised this number to 3 or added a layer.
  EXPECT_EQ(2, layers.GetObj(0).GetLong(L"nextObjectId").value_or(0));
  EXPECT_EQ(7.0, layers.GetObj(0).GetNestedArray(L"featureSet.features").GetObj(1).GetNestedChild(L"geometry").GetDouble(
                     L"x").value_or(0));
}

// Map notes kept as feature layers: a group writes its members in reverse order of its list.
TEST_F(MapNotesWriter, GroupOfNotesFeatureLayersListsMembersReversed) {
  // The feature layers for the group are not built by hand: graphics are exported first, and each
  // written layer is imported again to give one member.
  auto graphics = GraphicsLayer({Point(L"a", 1, 1), Line(L"b", L"[[[0,0],[1,1]]]")});
  ASSERT_TRUE(graphics);
  const JSONArr written = Collection(graphics.get()).GetArray(L"layers");
  ASSERT_EQ(2, written.GetCount());
  auto definitions = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  ASSERT_TRUE(definitions);
  std::vector<std::wstring> uris;
  for (LONG i = 0; i < 2; ++i) {
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, written.GetObj(i));
    ASSERT_TRUE(document);
    SAFEARRAY* raw = nullptr;
    document->get_Layers(&raw);
    const auto own = Kesh::TextsOf(raw);
    ComPtr<IArrayOfCIMDefinition> inner;
    document->get_LayerDefinitions(&inner);
    ASSERT_FALSE(own.empty());
    // The imported document lists its layers by URI, so the definition has to be looked up among
    // that document's own definitions.
    auto member = Kesh::LayerUtil::FindLayerDefinition(own[0].c_str(), inner.get());
    ASSERT_TRUE(Kesh::As<ICIMFeatureLayerDefinition>(member.get()));
    member->put_MapLayerType(3);
    // The point layer becomes "first" and the line layer "second", in the order in which the group
    // will list them.
    member->put_Name(i == 0 ? L"first" : L"second");
    definitions->Add(Kesh::As<ICIMDefinition>(member.get()).get());
    uris.push_back(own[0]);
  }
  auto group = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMGroupLayer);
  ASSERT_TRUE(group);
  group->put_URI(L"CIMPATH=notes/group.json");
  SAFEARRAY* list = Kesh::NewTextsArray(uris);
  Kesh::As<ICIMGroupLayerDefinition>(group.get())->put_Layers(list);
  // By COM convention an array passed as an input stays with the caller, so it is destroyed here
  // after the group has been given it.
  SafeArrayDestroy(list);
  // The group stands in the same list as its members, because it refers to them by URI and they
  // are searched for there.
  definitions->Add(Kesh::As<ICIMDefinition>(group.get()).get());
  auto document = ovra::CreateAs<ICIMLayerDocument>(CLSID_CIMLayerDocument);
  ASSERT_TRUE(document);
  document->putref_LayerDefinitions(definitions.get());
  // Replaces the document set by GraphicsLayer, so the members are found among the new definitions
  // and the old graphics source is out of play.
  converter_->CurrentLayerDocument() = document;
  EXPECT_EQ(ovra::WebLayerKind::MapNotes, ovra::ClassifyLayer(group.get(), definitions.get()));

  const JSONObj collection = Collection(group.get());
  // Notes kept as feature layers show in the legend, whereas notes from a graphics layer are
  // written with false. The fallback again turns a missing key into a failure.
  EXPECT_EQ(VARIANT_TRUE, collection.GetBool(L"showLegend").value_or(VARIANT_FALSE));
  const JSONArr layers = collection.GetArray(L"layers");
  ASSERT_EQ(2, layers.GetCount());
  EXPECT_EQ((std::vector<std::wstring>{L"second", L"first"}), Strings(layers, L"layerDefinition.name"));
  EXPECT_EQ(L"VISIBLE", layers.GetObj(0).GetNestedString(L"layerDefinition.visibilityField").str());
  // The first entry is now the line layer, the second member of the group, with its single
  // feature.
  EXPECT_EQ(1, layers.GetObj(0).GetNestedArray(L"featureSet.features").GetCount());
}

// Decimals of curves: a zero-size or non-finite rectangle keeps full precision instead of counting for ever.
TEST(MapNotesCurvePrecision, CountsMultiplicationsByTenAndStops) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double side;
    // The side is multiplied by ten until it exceeds 300, and the multiplications are the
    // decimals. 31 becomes 310 after one. 300 itself is not enough and needs one, and 3 needs
    // three, since 3 times 100 only reaches 300. The count stops at 15, and -1 stands for sides
    // that are zero, negative or not finite.
    LONG decimals;
  } cases[] = {{1000, 0}, {300.5, 0}, {300, 1}, {31, 1}, {3, 3}, {0.5, 3}, {1e-300, 15},
               {0, -1},   {-4, -1},   {nan, -1}, {inf, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.decimals, ovra::MapNotesCurvePrecision(c.side)) << c.side;
}

TEST_F(MapNotesWriter, DegenerateLinesExportAndReturn) {
  // The first line has no length and the second has coordinates that are not numbers. Neither may
  // stop the export or push out the valid line behind them.
  auto layer = GraphicsLayer({Line(L"dot", L"[[[5,5],[5,5]]]"), Line(L"nan", L"[[[\"NaN\",0],[1,\"NaN\"]]]"),
                              Line(L"real", L"[[[0,0],[0.25,0.125]]]")});
  ASSERT_TRUE(layer);
  const JSONArr layers = Collection(layer.get()).GetArray(L"layers");
  ASSERT_EQ(1, layers.GetCount());
  const JSONArr features = layers.GetObj(0).GetNestedArray(L"featureSet.features");
  // Compares the next id with the features that were in fact written, so the check holds whether
  // or not the line without numbers is among them.
  EXPECT_EQ(layers.GetObj(0).GetLong(L"nextObjectId").value_or(-1), features.GetCount());
  EXPECT_TRUE(features.GetObj(0).GetChild(L"geometry"));
  // The small real line keeps enough decimals for a three-hundredth of its size.
  const std::wstring last = features.GetObj(features.GetCount() - 1).GetChild(L"geometry").ToJSONString().str();
  // By the table above, a side of 0.25 takes four decimals, as 2500 is its first product over 300,
  // and 0.125 takes four as well with 1250. The three decimals of 0.125 thus survive.
  EXPECT_NE(std::wstring::npos, last.find(L"0.125")) << ole::ToUtf8(last);
}

// Graphics without geometry or symbol, a source that is not found and layers of other kinds.
TEST_F(MapNotesWriter, BadInputGivesFewerKeysAndNoCrash) {
  // The three elements lack different things: the first has a symbol but no location, the second a
  // location but no symbol, and the third has paths that are no array.
  auto layer = GraphicsLayer({Element(L"empty", LR"({"type":"CIMPointGraphic"})", kMarker),
                              Element(L"bare", LR"({"type":"CIMPointGraphic","location":{"x":1,"y":1}})", nullptr),
                              Element(L"garbage", LR"({"type":"CIMLineGraphic","line":{"paths":"no"}})", kLine)});
  ASSERT_TRUE(layer);
  const JSONArr layers = Collection(layer.get()).GetArray(L"layers");
  // The line without usable paths does not lead to a line layer of its own, so the point layer is
  // the only one.
  ASSERT_EQ(1, layers.GetCount());
  // The first feature is the graphic called bare: it has a geometry and no symbol. The graphic
  // without a location was skipped, not written with an empty geometry.
  const JSONObj feature = layers.GetObj(0).GetNestedArray(L"featureSet.features").GetObj(0);
  EXPECT_TRUE(feature.GetChild(L"geometry"));
  EXPECT_FALSE(feature.GetChild(L"symbol"));
  EXPECT_EQ(L"Point", feature.GetNestedString(L"attributes.TITLE").str());

  // The source is in the document, but the layer refers to another URI. The result still has an
  // empty layers array and the showLegend key.
  auto lost = GraphicsLayer({Point(L"a", 1, 1)}, L"CIMPATH=notes/source.json", L"CIMPATH=notes/other.json");
  const JSONObj none = Collection(lost.get());
  EXPECT_EQ(0, none.GetArray(L"layers").GetCount());
  EXPECT_EQ(VARIANT_FALSE, none.GetBool(L"showLegend").value_or(VARIANT_TRUE));

  auto other = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMKMLLayer);
  const JSONObj kml = Collection(other.get());
  EXPECT_EQ(0, kml.GetArray(L"layers").GetCount());
  // For a layer of another kind the key itself is missing, which differs from the value false
  // written for a graphics layer without its source.
  EXPECT_FALSE(kml.GetBool(L"showLegend"));
  EXPECT_EQ(0, Collection(nullptr).GetArray(L"layers").GetCount());
  EXPECT_FALSE(ovra::WriteMapNotesFeatureLayer(*converter_.object, nullptr, nullptr));
  LONG precision = -1;
  // Without a graphic the result is an object with no members, not a null one.
  EXPECT_EQ(0, ovra::WriteMapNotesFeature(*converter_.object, JSONObj(), nullptr, 0, precision, nullptr, nullptr)
                   .GetMemberCount());
}

// A map resolver that looks element sources up: the object it holds, for any reference it is asked.
class SourceResolver final : public ole::RefCounted<IWebMapElementSourceResolver> {
 public:
  explicit SourceResolver(IUnknown* source) : source_(source) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // A refused interface leaves the caller's pointer null, as COM asks. On success the pointer is
    // handed out with a reference added.
    if (iid != IID_IUnknown && iid != IID_IWebMapElementSourceResolver) return E_NOINTERFACE;
    *out = static_cast<IWebMapElementSourceResolver*>(this);
    AddRef();
    return S_OK;
  }
  // Notes down the reference before answering, so a test can see what was asked and how often. The
  // caller gets its own reference to the held object, or null with S_FALSE when there is none.
  HRESULT GetElementSource(const wchar_t* reference, IUnknown** source) override {
    asked.push_back(reference ? reference : L"(null)");
    *source = source_.get();
    if (!source_) return S_FALSE;
    source_->AddRef();
    return S_OK;
  }
  std::vector<std::wstring> asked;

 private:
  ComPtr<IUnknown> source_;
};

// A resolver that looks element sources up is asked and its answer alone counts; any other resolver
// leaves the walk of the document's definitions.
TEST_F(MapNotesWriter, ElementSourceFromTheResolverElseTheDocumentList) {
  auto layer = GraphicsLayer({Point(L"listed", 1, 1)});
  ASSERT_TRUE(layer);
  // Its URI differs from the one the layer refers to, so the first case also shows that the
  // resolver's answer is used without comparing URIs.
  auto resolved = Source({Line(L"resolved", L"[[[0,0],[4,0]]]")}, L"CIMPATH=notes/elsewhere.json");
  ASSERT_TRUE(resolved);
  const struct Case {
    const char* what;
    ComPtr<IUnknown> answer;  // what the resolver hands back (null: S_FALSE)
    // The layer names tell the sources apart: "resolved" comes from the resolver, while "listed"
    // would mean that the document's definitions had been walked after all.
    std::vector<std::wstring> names;
  } cases[] = {
      {"the resolver's source", ComPtr<IUnknown>(resolved.get()), {L"resolved"}},
      {"no source from the resolver, no walk of the list", nullptr, {}},
      {"the resolver's answer is no graphics source", ComPtr<IUnknown>(layer.get()), {}},
  };
  for (const Case& c : cases) {
    ComPtr<SourceResolver> resolver(new SourceResolver(c.answer.get()));
    resolver->Release();  // the ComPtr holds the one reference
    const JSONObj collection = Collection(layer.get(), static_cast<IWebMapElementSourceResolver*>(resolver.get()));
    EXPECT_EQ(c.names, Strings(collection.GetArray(L"layers"), L"layerDefinition.name")) << c.what;
    EXPECT_EQ(VARIANT_FALSE, collection.GetBool(L"showLegend").value_or(VARIANT_TRUE)) << c.what;
    // The resolver is asked exactly once, with the reference kept in the layer.
    EXPECT_EQ((std::vector<std::wstring>{L"CIMPATH=notes/source.json"}), resolver->asked) << c.what;
  }
  // A resolver that does not look sources up: the document's definitions are walked.
  auto other = ovra::CreateJSONObject();
  // A JSON object serves as a resolver that does not offer the source interface, which makes the
  // writer fall back to the document.
  EXPECT_EQ((std::vector<std::wstring>{L"listed"}),
            Strings(Collection(layer.get(), other.get()).GetArray(L"layers"), L"layerDefinition.name"));
}

// The module's own resolver finds a graphics source among its document's definitions.
TEST_F(MapNotesWriter, DocumentResolverFindsTheGraphicsSource) {
  // Two sources have the same URI: a point in the converter's layer document and a line in the map
  // document made below. The name in the result shows which of the two was used.
  auto layer = GraphicsLayer({Point(L"listed", 1, 1)});
  ASSERT_TRUE(layer);
  auto document = ovra::CreateAs<ICIMMapDocument>(CLSID_CIMMapDocument);
  auto definitions = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  auto resolved = Source({Line(L"resolved", L"[[[0,0],[4,0]]]")}, L"CIMPATH=notes/source.json");
  ASSERT_TRUE(document && definitions && resolved);
  definitions->Add(Kesh::As<ICIMDefinition>(layer.get()).get());
  definitions->Add(Kesh::As<ICIMDefinition>(resolved.get()).get());
  document->putref_LayerDefinitions(definitions.get());
  ComPtr<IUnknown> resolver;
  // Project and folder are left null here; the definitions of the map document are enough to find
  // the source.
  ASSERT_EQ(S_OK, ovra::CreateDocumentMapResolver(document.get(), nullptr, nullptr, resolver.GetAddressOf()));
  EXPECT_EQ((std::vector<std::wstring>{L"resolved"}),
            Strings(Collection(layer.get(), resolver.get()).GetArray(L"layers"), L"layerDefinition.name"));

  auto sources = Kesh::As<IWebMapElementSourceResolver>(resolver.get());
  ASSERT_TRUE(sources);
  ComPtr<IUnknown> found;
  // The first reference names a definition that exists but is a layer and no graphics source. The
  // other two, an unknown URI and an empty one, match nothing. The answer is the same for all
  // three: S_FALSE and a null pointer.
  for (const wchar_t* reference : {L"CIMPATH=notes/layer.json", L"CIMPATH=notes/none.json", L""}) {
    EXPECT_EQ(S_FALSE, sources->GetElementSource(reference, found.GetAddressOf())) << ole::ToUtf8(reference);
    EXPECT_FALSE(found);
  }
  // The URI is a valid one, so the error can only come from the missing output pointer.
  EXPECT_EQ(E_POINTER, sources->GetElementSource(L"CIMPATH=notes/source.json", nullptr));
}

// The operational layer writer marks a graphics layer as notes and carries the collection.
TEST_F(MapNotesWriter, OperationalLayerCarriesTheNotes) {
  // The text is placed on a point here instead of an area, and it still gets a layer separate from
  // the plain point, which makes the two layers counted at the end.
  auto layer = GraphicsLayer({Point(L"a", 1, 1), Text(L"t", L"Here", LR"({"x":2,"y":2})")});
  ASSERT_TRUE(layer);
  auto object = ovra::CreateJSONObject();
  JSONObj json(object.get());
  // The writer fills the object it is given and reports by its return value whether it wrote the
  // layer.
  ASSERT_TRUE(ovra::WriteLayerJSON(*converter_.object, layer.get(), nullptr, json));
  EXPECT_EQ(L"notes", json.GetString(L"featureCollectionType").str());
  EXPECT_EQ(L"ZintarFeatureLayer", json.GetString(L"layerType").str());
  EXPECT_EQ(2, json.GetNestedArray(L"featureCollection.layers").GetCount());
}

}  // namespace
