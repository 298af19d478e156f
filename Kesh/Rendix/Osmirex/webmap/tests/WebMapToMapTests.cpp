/*
 * Converts web map JSON to CIM map documents and checks the resulting map, the converter's state
 * and its messages. Most checks parse a literal, convert it and read the first map of the document
 * through its getters; one compares the whole document with a golden text. Table-driven tests make
 * a new converter for each row, so no row sees another's state, while the tests about state left
 * between conversions keep one converter throughout. The last test also saves the result, reopens
 * it and passes its map to the map engine.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <Formix/JSONConverterGeometry.h>
#include <Mervel/CIMValues.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Servimo/MEMap.h>
#include <TestSupport.h>

#include "WebMapTestSupport.h"

namespace {

using webmaptest::Converter;
using webmaptest::ParseObject;
using webmaptest::StableJSON;

// Gives null when the document, its map list or the first map is missing, so that callers can
// assert on the one result.
ComPtr<ICIMMapDefinition> FirstMap(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> maps;
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps) return nullptr;
  ComPtr<ICIMDefinition> first;
  if (FAILED(maps->get_Item(0, first.GetAddressOf()))) return nullptr;
  return first.As<ICIMMapDefinition>();
}

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives
// empty text, which then fails the comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tests that expect a refusal pass its HRESULT. The check is an EXPECT because gtest's ASSERT
// macros need a function returning void; callers therefore test the returned document themselves.
ComPtr<ICIMMapDocument> Convert(Converter& converter, const wchar_t* json, HRESULT expected = S_OK) {
  ComPtr<ICIMMapDocument> document;
  EXPECT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(json).get(), nullptr, document.GetAddressOf()),
            expected)
      << ole::ToUtf8(json);
  return document;
}

// A small web map becomes one map "Web Map" with its spatial reference, reference scale, background, flags
// and default placement, members in the CIM's order.
TEST(WebMapToMap, MinimalWebMapMatchesItsGoldenText) {
  Converter converter;
  ComPtr<ICIMMapDocument> document =
      Convert(converter,
              L"{\"version\":\"2.31\",\"authoringApp\":\"ovra tests\",\"operationalLayers\":[],"
              L"\"baseMap\":{\"title\":\"Empty\",\"baseMapLayers\":[]},\"spatialReference\":{\"wkid\":4326},"
              L"\"referenceScale\":50000,\"background\":{\"color\":[10,20,30,255]}}");
  ASSERT_TRUE(document);
  // StableJSON numbers the GUIDs by first appearance; without that, the identifiers of a new
  // document would not match the golden text.
  EXPECT_EQ(StableJSON(document.get()),
            ReadFile(std::filesystem::path(OVRA_TEST_SOURCE_DIR) /
                     "Kesh/Rendix/Osmirex/webmap/tests/golden/minimal-webmap.json"));
  // The converter keeps the very object it handed out, not a copy of it.
  EXPECT_EQ(converter->CurrentMapDocument().get(), document.get());
  EXPECT_EQ(converter->AuthoringApp(), L"ovra tests");
  EXPECT_DOUBLE_EQ(converter->WebMapVersion(), 2.31);
  EXPECT_TRUE(converter->Messages().empty());
}

// The default reference is Web Mercator; references that wrap around the world get the first flag; every
// map gets the second; a reference the reader refuses leaves the map without one.
TEST(WebMapToMap, SpatialReferenceAndItsFlags) {
  struct Case {
    const wchar_t* json;
    LONG wkid;  // 0: no spatial reference
    bool wraparound;
  } cases[] = {
      {L"{}", 3857, true},
      {L"{\"spatialReference\":{}}", 3857, true},
      // Only the two codes themselves count, not their aliases.
      {L"{\"spatialReference\":{\"wkid\":102100}}", 102100, false},
      {L"{\"spatialReference\":{\"wkid\":4326}}", 4326, true},
      {L"{\"spatialReference\":{\"wkid\":2193}}", 2193, false},
      {L"{\"spatialReference\":{\"wkid\":999999}}", 0, false},
      {L"{\"spatialReference\":{\"wkid\":\"3857\"}}", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.json));
    Converter converter;
    ComPtr<ICIMMapDocument> document = Convert(converter, c.json);
    ComPtr<ICIMMapDefinition> map = FirstMap(document.get());
    ASSERT_TRUE(map);
    BString text;
    map->get_SpatialReference(text.Out());
    if (c.wkid) {
      ComPtr<ISpatialReference> reference;
      // The map stores its reference as text, so the text is read back and the factory codes are
      // compared, whatever the text's wording.
      ASSERT_EQ(converter->GeometryConverter()->ReadSpatialReferenceText(text, reference.GetAddressOf()), S_OK);
      LONG code = 0;
      reference->get_FactoryCode(&code);
      EXPECT_EQ(code, c.wkid);
    } else {
      EXPECT_TRUE(text.IsEmpty());
    }
    VARIANT_BOOL wraparound = VARIANT_FALSE, fromWebMap = VARIANT_FALSE;
    // This getter also tells the flag through its result: S_OK when set, S_FALSE when not. Both
    // the result and the value are checked.
    EXPECT_EQ(map->get_EnableWraparound(&wraparound), c.wraparound ? S_OK : S_FALSE);
    EXPECT_EQ(wraparound, c.wraparound ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(map->get_FromWebMap(&fromWebMap), S_OK);
    EXPECT_EQ(fromWebMap, VARIANT_TRUE);
  }
}

// The color may stand at the top level or under mapOptions and has to be an array with enough
// components: [1,2,3] is taken, while [1,2] and "red" leave the map without a color. Neither makes
// the conversion fail.
TEST(WebMapToMap, BackgroundReferenceScaleAndPlacement) {
  struct Case {
    const wchar_t* json;
    bool color;
  } cases[] = {
      {L"{\"background\":{\"color\":[1,2,3]}}", true},
      {L"{\"mapOptions\":{\"background\":{\"color\":[1,2,3]}}}", true},
      {L"{\"background\":{\"transparency\":0}}", false},
      {L"{\"background\":{\"color\":[1,2]}}", false},
      {L"{\"background\":{\"color\":\"red\"}}", false},
      {L"{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.json));
    Converter converter;
    ComPtr<ICIMMapDefinition> map = FirstMap(Convert(converter, c.json).get());
    ASSERT_TRUE(map);
    ComPtr<ICIMColor> color;
    map->get_BackgroundColor(color.GetAddressOf());
    EXPECT_EQ(static_cast<bool>(color), c.color);
    // Starting at -1 proves that the getter wrote the 0 that stands for no reference scale;
    // overlap below starts at VARIANT_TRUE for the same reason.
    double scale = -1;
    EXPECT_EQ(map->get_ReferenceScale(&scale), S_OK);
    EXPECT_EQ(scale, 0.0);
    ComPtr<ICIMGeneralPlacementProperties> placement;
    ASSERT_EQ(map->get_GeneralPlacementProperties(placement.GetAddressOf()), S_OK);
    ComPtr<ICIMCorvaneGeneralPlacementProperties> corvane = placement.As<ICIMCorvaneGeneralPlacementProperties>();
    ASSERT_TRUE(corvane);
    VARIANT_BOOL overlap = VARIANT_TRUE;
    corvane->get_AllowBorderOverlap(&overlap);
    EXPECT_EQ(overlap, VARIANT_FALSE);
  }
}

// A refused version changes nothing; a later web map replaces the document and the messages of both stay.
TEST(WebMapToMap, VersionFailureKeepsTheDocumentAndVersion) {
  // One converter serves all the conversions here, since the test is about what one conversion
  // leaves for the next.
  Converter converter;
  ComPtr<ICIMMapDocument> first = Convert(converter, L"{\"version\":\"2.5\"}");
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(converter->WebMapVersion(), 2.5);

  ComPtr<ICIMMapDocument> refused = Convert(converter, L"{\"version\":\"3.1\"}", E_FAIL);
  EXPECT_FALSE(refused);
  EXPECT_EQ(converter->CurrentMapDocument().get(), first.get());
  EXPECT_DOUBLE_EQ(converter->WebMapVersion(), 2.5);

  // Without a version the converter keeps the one it had.
  ComPtr<ICIMMapDocument> second = Convert(converter, L"{}");
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(converter->CurrentMapDocument().get(), second.get());
  EXPECT_DOUBLE_EQ(converter->WebMapVersion(), 2.5);
  // The message of the refused 3.1 is still there after the successful conversion that followed,
  // and that conversion added none.
  ASSERT_EQ(converter->Messages().size(), 1u);
  EXPECT_EQ(converter->Messages()[0].text, L"Web map version 3.1 not supported.");

  ComPtr<ICIMMapDocument> out;
  EXPECT_EQ(converter.converter->ConvertWebMapToCIM(nullptr, nullptr, out.GetAddressOf()), E_POINTER);
  EXPECT_EQ(converter.converter->ConvertWebMapToCIM(ParseObject(L"{}").get(), nullptr, nullptr), E_POINTER);
}

// Layers found by web map id belong to one web map: a second conversion starts with an empty table.
TEST(WebMapToMap, LayersByIdAreEmptiedPerWebMap) {
  Converter converter;
  // Both tables are filled by hand, as if by an earlier web map, so finding them empty afterwards
  // shows that the conversion cleared them.
  converter->LayersByWebMapId()[L"earlier"] = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  converter->TolvexPaths().InsertCIMPathAndItemId(L"CIMPATH=map/a.json", L"earlier");
  ASSERT_TRUE(Convert(converter, L"{}"));
  EXPECT_TRUE(converter->LayersByWebMapId().empty());
  EXPECT_TRUE(converter->TolvexPaths().Pairs().empty());
}

// Keys of the wrong kind count as absent: the map gets its defaults and the conversion succeeds.
TEST(WebMapToMap, KeysOfTheWrongKind) {
  // The rows put wrong kinds at three levels: plain values such as a text for referenceScale,
  // containers swapped between array and object, and unusable entries inside a proper
  // operationalLayers array.
  const wchar_t* cases[] = {
      L"{\"referenceScale\":\"large\",\"authoringApp\":7,\"version\":[3]}",
      L"{\"baseMap\":[],\"operationalLayers\":{},\"utilityNetworks\":\"x\",\"tables\":5}",
      L"{\"operationalLayers\":[1,\"two\",null,[]],\"baseMap\":{\"baseMapLayers\":{}}}",
      L"{\"background\":[1,2,3],\"mapOptions\":{\"background\":7},\"spatialReference\":[4326]}",
  };
  for (const wchar_t* json : cases) {
    SCOPED_TRACE(ole::ToUtf8(json));
    Converter converter;
    ComPtr<ICIMMapDefinition> map = FirstMap(Convert(converter, json).get());
    ASSERT_TRUE(map);
    double scale = -1;
    map->get_ReferenceScale(&scale);
    EXPECT_EQ(scale, 0.0);
    SAFEARRAY* layers = nullptr;
    ASSERT_EQ(map->get_Layers(&layers), S_OK);
    // No layer may come from entries such as 1, "two", null or [].
    EXPECT_TRUE(Kesh::TextsOf(layers).empty());
    EXPECT_TRUE(converter->AuthoringApp().IsEmpty());
  }
}

}  // namespace

namespace {

// The map's time extent ends as platform dates; the second null when there is none.
std::pair<double, double> TimeExtentOf(ICIMMapDefinition* map) {
  // An end that is not there keeps its -1, so a missing date shows up as a wrong number in the
  // caller's comparison.
  ComPtr<ICIMTimeSettings> settings;
  ComPtr<ICIMTimeExtent> extent;
  ComPtr<ICIMTimeInstant> start, end;
  double from = -1, to = -1;
  if (map->get_TimeSettings(settings.GetAddressOf()) == S_OK && settings &&
      settings->get_TimeExtent(extent.GetAddressOf()) == S_OK && extent) {
    if (extent->get_StartTime(start.GetAddressOf()) == S_OK && start) start->get_Time(&from);
    if (extent->get_EndTime(end.GetAddressOf()) == S_OK && end) end->get_Time(&to);
  }
  return {from, to};
}

}  // namespace

// The initial state's extent, scale, rotation and time extent reach the map: the document saved, opened
// again, and its map opened in the map engine, whose default extent is the initial extent.
TEST(WebMapToMap, InitialStateGivesTheMapItsView) {
  Converter converter;
  ComPtr<ICIMMapDocument> document = Convert(
      converter,
      LR"({"version":"2.31","spatialReference":{"wkid":4326},"initialState":{
        "viewpoint":{"targetGeometry":{"xmin":5,"ymin":40,"xmax":25,"ymax":55,"spatialReference":{"wkid":4326}},
                     "scale":5000000,"rotation":30},
        "timeExtent":[1600000000000,1700000000000]}})");
  ASSERT_TRUE(document);

  // Declared before the reopened project, so it is destroyed after it and the folder object
  // outlives the file's use.
  ovra::test::TempDir folder;
  const std::wstring path = (folder.Path() / "initial.msd").wstring();
  {
    // The inner scope closes and releases the first project before the file is opened again, so
    // the values checked later come from what was saved.
    ComPtr<IProjectDocument> project;
    ASSERT_EQ(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid()),
              S_OK);
    ASSERT_EQ(project->New(path.c_str()), S_OK);
    ComPtr<ICIMMapDocument> held;
    ASSERT_EQ(project->get_Document(held.GetAddressOf()), S_OK);
    // The project has its own document object, so the converted content is assigned into that one;
    // Save then writes it.
    ASSERT_EQ(held.As<IClone>()->Assign(document.As<IClone>().get()), S_OK);
    ASSERT_EQ(project->Save(), S_OK);
    project->Close();
  }
  ComPtr<IProjectDocument> project;
  ASSERT_EQ(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid()),
            S_OK);
  ASSERT_EQ(project->Open(path.c_str(), 0), S_OK);
  ComPtr<IUnknown> item;
  ASSERT_EQ(project->GetItem(L"Web Map", item.GetAddressOf()), S_OK);
  ComPtr<ICIMMapDefinition> map = item.As<ICIMMapDefinition>();
  ASSERT_TRUE(map);

  double scale = 0, rotation = 0;
  EXPECT_EQ(map->get_Scale(&scale), S_OK);
  EXPECT_DOUBLE_EQ(scale, 5000000);
  EXPECT_EQ(map->get_Rotation(&rotation), S_OK);
  // The sign turns: a viewpoint rotation of 30 is stored on the map as -30.
  EXPECT_DOUBLE_EQ(rotation, -30);
  // Epoch milliseconds to days since 1899-12-30.
  const auto [from, to] = TimeExtentOf(map.get());
  // 25569 is the number of days from 1899-12-30 to 1970-01-01, and a day has 86400000
  // milliseconds. The start is 25569 + 18518.5185, about 44087.5185. The tolerance of 1e-6 days is
  // roughly a tenth of a second.
  EXPECT_NEAR(from, 25569.0 + 1600000000000.0 / 86400000.0, 1e-6);
  EXPECT_NEAR(to, 25569.0 + 1700000000000.0 / 86400000.0, 1e-6);

  ComPtr<ICIMMapDocument> reopened;
  ASSERT_EQ(project->get_Document(reopened.GetAddressOf()), S_OK);
  ComPtr<IMEMap> engineMap;
  // The reopened document serves as the engine map's repository, so the engine works from the
  // saved content and not from the converter's document.
  ASSERT_EQ(CreateMEMap(map.get(), reopened.As<ICIMRepository>().get(), &engineMap), S_OK);
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(engineMap->get_DefaultExtent(extent.GetAddressOf()), S_OK);
  ASSERT_TRUE(extent);
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  ASSERT_EQ(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax), S_OK);
  // The viewpoint and the map both use wkid 4326, so the corners come back as they were written,
  // without a projection in between.
  EXPECT_NEAR(xmin, 5, 1e-9);
  EXPECT_NEAR(ymin, 40, 1e-9);
  EXPECT_NEAR(xmax, 25, 1e-9);
  EXPECT_NEAR(ymax, 55, 1e-9);
}
