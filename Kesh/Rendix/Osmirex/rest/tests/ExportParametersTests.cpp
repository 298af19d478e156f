// The export's parameter readers over the sample map regrouped (0 cities, 1 the group
// "Boundaries", 2 countries): size limits, the "layers" grammars, layer options, and the
// clipping and spatial filter messages.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Plandra/CloudStorage.h>
#include <ole/refcounted.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>

#include "RESTTestSupport.h"
#include "TestSupport.h"
#include "SampleMapFixture.h"
#include "rest/Clipping.h"
#include "rest/ExportParameters.h"
#include "rest/LayerOptions.h"
#include "rest/SpatialFilter.h"
#include "operations/MapServerInfoBuilder.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Parses a literal for the readers called directly. The text must be well-formed JSON, so the
// truncated input further down goes through Dispatch as plain text instead. Names are looked up
// without regard to case from here on.
ComPtr<IJSONObject> Json(const wchar_t* text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  EXPECT_EQ(S_OK, object->FromJSONString(BString(text))) << std::wstring(text);
  object->SetCaseSensitive(VARIANT_FALSE);
  return object;
}

// With limits of 4096 by 4096, one factor shrinks both sides so that the shape is kept: 8000,2000
// is scaled by 4096 / 8000 = 0.512, which gives 4096 by 1024, and 4000,8000 gives 2048 by 4096. A
// size within the limits is not enlarged. A third number is ignored, while a missing, zero,
// negative or unreadable side is refused.
TEST(ExportSize, FitsInsideTheLimitsAndRefusesMissingSides) {
  struct Case {
    const wchar_t* size;
    int width, height;  // 0: refused
  } cases[] = {{L"8000,2000", 4096, 1024}, {L"5000,5000", 4096, 4096}, {L"4000,8000", 2048, 4096},
               {L"800,600", 800, 600},     {L"800", 0, 0},             {L"0,0", 0, 0},
               {L"ab,cd", 0, 0},           {L"", 0, 0},                {L"-5,100", 0, 0},
               {L"640,480,9", 640, 480}};
  for (const Case& c : cases) {
    _ImageDescriptionDef image;
    auto error = ParseExportSize(c.size, 4096, 4096, image);
    if (c.width == 0) {
      // ASSERT stops the test before a null error is dereferenced below.
      ASSERT_TRUE(error) << std::wstring(c.size);
      EXPECT_EQ(400, error->Code());
      EXPECT_EQ(L"Invalid 'size'.", error->Message());
    } else {
      ASSERT_FALSE(error) << std::wstring(c.size);
      EXPECT_EQ(c.width, image.width) << std::wstring(c.size);
      EXPECT_EQ(c.height, image.height) << std::wstring(c.size);
    }
  }
}

// Gives the tests short ways to the engine, to a layer's present visibility, to the geometry
// converter and to a map record that carries the map's spatial reference. Parsed options become
// visible to Visible only once they have been applied to the engine.
class ExportParametersTest : public SampleMapFixture {
 protected:
  DynamicMapService* Engine() { return instance_->engine.get(); }
  // Asks the engine, not a LayerDescriptionMap, so it shows what was applied and not what was
  // merely parsed. An unknown id fails the test but lets it go on.
  bool Visible(long id) {
    LayerDescription description;
    EXPECT_TRUE(Engine()->QueryLayerDescription(id, description)) << id;
    return description.visible;
  }
  // The reference is kept in converter_ so that the raw pointer handed out stays valid after this
  // returns, for as long as the member holds it.
  IJSONConverterGeometry* Converter() {
    converter_ = service_->geometryConverters[1].As<IJSONConverterGeometry>();
    return converter_.get();
  }
  // Only the spatial reference is filled in; clip, filter and layer fields keep their defaults, so
  // a test can tell what a reader has set.
  MapDescription MapRecord() {
    MapDescription record;
    ComPtr<ISpatialReference> sr;
    Engine()->GetMap()->get_SpatialReference(&sr);
    record.spatialReference = sr.As<IUnknown>();
    return record;
  }
  ComPtr<IJSONConverterGeometry> converter_;
};

// The three flags are the visibility of layers 0, 1 and 2 after the text was applied. "show"
// brings relatives along in both directions: show:2 also shows group 1, and SHOW:1 also shows
// member 2, whatever the case of the keyword. "exclude:2" hides the countries alone and leaves
// their group on. An unknown keyword, a bare id or an empty list changes nothing, but show:99 is a
// valid list that matches no layer, so everything is hidden.
TEST_F(ExportParametersTest, LayersGrammarsSwitchTheNamedLayersAndTheirRelatives) {
  struct Case {
    const wchar_t* text;
    bool cities, group, countries;
  } cases[] = {
      {L"show:0", true, false, false},         {L"show:2", false, true, true},  {L"SHOW:1", false, true, true},
      {L"hide:0", false, true, true},          {L"exclude:2", true, true, false}, {L"include:0,2", true, true, true},
      {L"other:2", true, true, true},          {L"2", true, true, true},        {L"show:", true, true, true},
      {L"show:99", false, false, false},
  };
  HRESULT built = S_OK;
  // The layer infos supply the parser with the map's layers; the pointer is asserted because every
  // case below dereferences it.
  const CachedMapServerInfo* info = GetCachedMapServerInfo(service_, instance_, true, &built);
  ASSERT_TRUE(info);
  for (const Case& c : cases) {
    // Applied visibility stays in the engine, so without this reset "show:0" would still hide the
    // countries when the next case starts.
    Engine()->ResetToDefaultView();
    LayerDescriptionMap map;
    // Parsing only fills the map with changed descriptions; the engine sees them with the apply
    // step that follows.
    ParseLayersParameter(Engine(), &info->layerInfos, c.text, map);
    EXPECT_EQ(S_OK, ApplyLayerDescriptions(Engine(), nullptr, map));
    EXPECT_EQ(c.cities, Visible(0)) << std::wstring(c.text);
    EXPECT_EQ(c.group, Visible(1)) << std::wstring(c.text);
    EXPECT_EQ(c.countries, Visible(2)) << std::wstring(c.text);
  }
}

// The request's expression must narrow the layer's own one and never replace it, or a client could
// read rows that the map's definition keeps out.
TEST_F(ExportParametersTest, LayerDefsNarrowTheLayersOwnDefinitionInBothForms) {
  LayerDescription own;
  ASSERT_TRUE(Engine()->QueryLayerDescription(2, own));
  own.definitionExpression = L"pop_est > 0";
  // The definition has to be in the engine before any parse, since the reader takes the layer's
  // own expression from there.
  ASSERT_EQ(S_OK, Engine()->ApplyLayerDescription(own));
  // The first form is an object keyed by layer id, the second a text of id, colon and expression.
  // The 7 given for layer 0 is no expression and makes no description, so both forms leave exactly
  // one entry.
  for (const wchar_t* input : {L"{\"layerDefs\": {\"2\": \"continent = 'Africa'\", \"0\": 7}}",
                               L"{\"layerDefs\": \"2:continent = 'Africa'\"}"}) {
    LayerDescriptionMap map;
    ASSERT_EQ(S_OK, ParseLayerOptions(service_, instance_, Json(input).get(), map, false)) << std::wstring(input);
    ASSERT_EQ(1u, map.size()) << std::wstring(input);
    EXPECT_EQ(L"( pop_est > 0 ) AND ( continent = 'Africa' )", map[2]->definitionExpression.str());
  }
  // An empty request expression keeps the layer's own; a layer without one takes the request's alone.
  LayerDescriptionMap map;
  // A semicolon parts the entries of the text form. Layer 2 is named with nothing after its colon,
  // layer 0 with an expression but no definition of its own, so neither result gets parentheses or
  // an AND.
  ASSERT_EQ(S_OK, ParseLayerOptions(service_, instance_, Json(L"{\"layerDefs\": \"2:;0:name <> 'x'\"}").get(), map,
                                    false));
  EXPECT_EQ(L"pop_est > 0", map[2]->definitionExpression.str());
  EXPECT_EQ(L"name <> 'x'", map[0]->definitionExpression.str());

  // With ownership-based access control every layer gets a description and the check
  // runs after all options were read.
  LayerDescriptionMap owned;
  ASSERT_EQ(S_OK, ParseLayerOptions(service_, instance_, Json(L"{\"layerDefs\": {\"2\": \"continent = 'Asia'\"}}").get(),
                                    owned, true));
  EXPECT_EQ(Engine()->LayerIds().size(), owned.size());
  EXPECT_EQ(L"( pop_est > 0 ) AND ( continent = 'Asia' )", owned[2]->definitionExpression.str());
  LayerDescriptionMap refused;
  // This repeats the refusal for the mode where the check comes last: a second statement after the
  // semicolon must still fail the whole read.
  EXPECT_TRUE(FAILED(ParseLayerOptions(
      service_, instance_, Json(L"{\"layerDefs\": {\"2\": \"name = 'a'; DELETE FROM countries\"}}").get(), refused,
      true)));
  // A fragment that would balance the parentheses of the combined clause is refused alone.
  LayerDescriptionMap widened;
  // Joined unchecked, the clause would read ( pop_est > 0 ) AND ( 1=1 ) OR ( 1=1 ). AND binds
  // tighter than OR, so it would be true for each row and the layer's own limit would be gone. The
  // fragment therefore has to be judged by itself, before it is put between parentheses.
  EXPECT_TRUE(FAILED(ParseLayerOptions(service_, instance_,
                                       Json(L"{\"layerDefs\": {\"2\": \"1=1 ) OR ( 1=1\"}}").get(), widened, true)));

  // Null counts as not given, whereas an empty text is an error. An entry without an id before its
  // colon and a plain number are errors too. An id that the map does not have, such as 77, is
  // passed over without failing the request.
  struct Case {
    const wchar_t* input;
    bool ok;
  } cases[] = {{L"{\"layerDefs\": null}", true},
               {L"{\"layerDefs\": \"\"}", false},
               {L"{\"layerDefs\": \":continent = 'Asia'\"}", false},
               {L"{\"layerDefs\": 5}", false},
               {L"{\"layerDefs\": \"77:name = 'x'\"}", true},
               {L"{\"layerDefs\": {\"2\": \"name = 'a'; DELETE FROM countries\"}}", false},
               {L"{\"layerDefs\": {\"2\": \"1=1) OR (1=1\"}}", false}};
  for (const Case& c : cases) {
    LayerDescriptionMap options;
    EXPECT_EQ(c.ok, SUCCEEDED(ParseLayerOptions(service_, instance_, Json(c.input).get(), options, false)))
        << std::wstring(c.input);
    // A refused expression never reaches a description.
    if (!c.ok && options.count(2)) {
      EXPECT_EQ(L"pop_est > 0", options[2]->definitionExpression.str());
    }
  }
}

TEST_F(ExportParametersTest, TimeAndDrawingOptionsGoIntoTheLayersDescription) {
  LayerDescriptionMap map;
  // One input carries two options that meet in layer 2: the time option sets offset and units, the
  // drawing option sets transparency, and both must land in the same description. The key "7x" is
  // no layer id and is passed over without an error.
  ASSERT_EQ(S_OK, ParseLayerOptions(service_, instance_,
                                    Json(L"{\"layerTimeOptions\": {\"2\": {\"useTime\": true, \"timeOffset\": 2, "
                                         L"\"timeOffsetUnits\": \"ovraTimeUnitsYears\"}, \"0\": {\"useTime\": "
                                         L"false, \"timeOffset\": 9}, \"7x\": 3}, \"layerDrawingOptions\": {\"2\": "
                                         L"{\"transparency\": 50}}}")
                                        .get(),
                                    map, false));
  ASSERT_TRUE(map.count(2) && map.count(0));
  EXPECT_DOUBLE_EQ(2.0, map[2]->timeOffset);
  EXPECT_EQ(8, map[2]->timeOffsetUnits);
  EXPECT_DOUBLE_EQ(50.0, map[2]->transparency);
  LayerDescription before;
  // The engine's description serves as the baseline: setting only the transparency must leave the
  // renderer pointer identical to it.
  ASSERT_TRUE(Engine()->QueryLayerDescription(2, before));
  EXPECT_EQ(before.renderer.get(), map[2]->renderer.get());
  EXPECT_FALSE(map[0]->useTime);
  // The offset of 9 sent for layer 0 is dropped because useTime is false there.
  EXPECT_DOUBLE_EQ(0.0, map[0]->timeOffset);
  // A renderer that reads replaces the layer's; one that does not (another type, a picture
  // symbol whose remote image is never fetched) leaves the layer's own.
  struct RendererCase {
    const wchar_t* renderer;
    bool replaced;
  } renderers[] = {
      {L"{\"type\": \"simple\", \"symbol\": {\"type\": \"ovraSFS\", \"style\": \"ovraSFSSolid\", "
       L"\"color\": [255, 0, 0, 255]}}",
       true},
      {L"{\"type\": \"heatmap\"}", false},
      {L"{\"type\": \"simple\", \"symbol\": {\"type\": \"ovraPMS\", \"url\": "
       L"\"http://192.0.2.1/marker.png\"}}",
       false},
  };
  // Each case starts with an empty map so that a renderer read earlier cannot pass for the present
  // one. The read returns S_OK even for a renderer it does not take.
  for (const RendererCase& c : renderers) {
    LayerDescriptionMap drawing;
    const std::wstring input = L"{\"layerDrawingOptions\": {\"2\": {\"renderer\": " + std::wstring(c.renderer) + L"}}}";
    ASSERT_EQ(S_OK, ParseLayerOptions(service_, instance_, Json(input.c_str()).get(), drawing, false));
    ASSERT_TRUE(drawing.count(2));
    // In this map the layer's description holds no renderer, so an untouched one is null and a
    // replaced one is not. The second check compares with the engine's pointer and does not rely
    // on that null.
    EXPECT_EQ(c.replaced, static_cast<bool>(drawing[2]->renderer)) << std::wstring(c.renderer);
    EXPECT_EQ(c.replaced, drawing[2]->renderer.get() != before.renderer.get()) << std::wstring(c.renderer);
  }
  // An unknown unit gives 0 and not an error; a known one is found whatever its case.
  EXPECT_EQ(0, TimeUnitsFromKeyword(L"fortnights"));
  EXPECT_EQ(10, TimeUnitsFromKeyword(L"OVRATIMEUNITSCENTURIES"));
}

// An error is reported only for a wrong type, a missing geometry or a failed conversion. An
// envelope text that does not read is no error: it is accepted and simply clips nothing.
TEST_F(ExportParametersTest, ClippingReadsItsShapeAndExclusionsOrAnswersItsMessages) {
  const std::wstring type = L"Incorrect or missing `geometryType` specified in `clipping` for export operation.";
  const std::wstring missing = L"Missing 'geometry' for input `clipping` for export operation.";
  const std::wstring conversion = L"Incorrect `geometry` conversion happened in `clipping` for export operation.";
  // An accepted input need not clip, so message and clipped are separate. The type is judged
  // before the geometry, which is why the polyline without a geometry gets the type message. Plain
  // text given for a polygon counts as a missing geometry, while an object whose rings are a
  // string reaches the converter and fails there.
  struct Case {
    const wchar_t* input;
    std::wstring message;  // empty: accepted
    bool clipped;
  } cases[] = {
      {L"{\"clipping\": {\"geometryType\": \"ovraGeometryPoint\", \"geometry\": {\"x\": 1, \"y\": 2}}}", type, false},
      {L"{\"clipping\": {\"geometryType\": \"ovraGeometryPolyline\"}}", type, false},
      {L"{\"clipping\": {\"geometry\": \"0,0,1,1\"}}", type, false},
      {L"{\"clipping\": {\"geometryType\": \"ovraGeometryPolygon\", \"geometry\": \"0,0,1,1\"}}", missing, false},
      {L"{\"clipping\": {\"geometryType\": \"ovraGeometryPolygon\", \"geometry\": {\"rings\": \"x\"}}}", conversion,
       false},
      {L"{\"clipping\": {\"geometryType\": \"ovraGeometryPolygon\", \"geometry\": {\"rings\": "
       L"[[[0,0],[10,0],[10,10],[0,0]]]}}}",
       L"", true},
      {L"{\"clipping\": {\"geometryType\": \"OVRAGEOMETRYENVELOPE\", \"geometry\": \"0,0,100,50\"}}", L"", true},
      {L"{\"clipping\": {\"geometryType\": \"ovraGeometryEnvelope\", \"geometry\": \"0,0,100\"}}", L"", false},
      {L"{\"clipping\": {\"geometryType\": \"ovraGeometryEnvelope\", \"geometry\": \"nan,0,1,1\"}}", L"", false},
  };
  for (const Case& c : cases) {
    MapDescription record = MapRecord();
    // Starting with a clip makes both outcomes visible: an error must leave it in place, and an
    // accepted envelope that does not read, such as "0,0,100", must clear it. From an empty record
    // the two would look alike.
    record.clipGeometry = CreateAs<IUnknown>(formix::CLSID_Envelope);  // an earlier clip
    auto error = ParseClipping(Json(c.input).get(), service_, nullptr, {}, instance_, Converter(), L"export", record);
    if (!c.message.empty()) {
      ASSERT_TRUE(error) << std::wstring(c.input);
      EXPECT_EQ(400, error->Code());
      EXPECT_EQ(c.message, error->Message());
      EXPECT_TRUE(record.clipGeometry) << "unchanged on error";
      continue;
    }
    ASSERT_FALSE(error) << std::wstring(c.input);
    EXPECT_EQ(c.clipped, static_cast<bool>(record.clipGeometry)) << std::wstring(c.input);
    // The list of excluded layers is set on each accepted input, even where none were named or
    // nothing is clipped, so code that uses the record finds an array.
    EXPECT_TRUE(record.clipExcludedLayers);
  }
  MapDescription record = MapRecord();
  ASSERT_FALSE(ParseClipping(Json(L"{\"clipping\": {\"geometryType\": \"ovraGeometryEnvelope\", \"geometry\": "
                                  L"\"0,0,100,50\", \"excludedLayers\": \"2,-1\"}}")
                                 .get(),
                             service_, nullptr, {}, instance_, Converter(), L"identify", record));
  // The record holds the clip as a plain IUnknown. That it answers to IEnvelope shows the text
  // became an envelope, and the four coordinates show that the text is read as xmin, ymin, xmax,
  // ymax.
  ComPtr<IEnvelope> envelope = ComPtr<IUnknown>(record.clipGeometry).As<IEnvelope>();
  ASSERT_TRUE(envelope);
  double xmin, ymin, xmax, ymax;
  envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_EQ((std::vector<double>{0, 0, 100, 50}), (std::vector<double>{xmin, ymin, xmax, ymax}));
  ComPtr<IStringArray> keys = ComPtr<IUnknown>(record.clipExcludedLayers).As<IStringArray>();
  LONG count = 0;
  keys->get_Count(&count);
  ASSERT_EQ(2, count);
  BString first, second;
  keys->get_Element(0, first.Out());
  keys->get_Element(1, second.Out());
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_FALSE(second.IsEmpty());
  // The layer ids named as a JSON array; negative and non-integer entries are passed over.
  ASSERT_FALSE(ParseClipping(Json(L"{\"clipping\": {\"geometryType\": \"ovraGeometryEnvelope\", \"geometry\": "
                                  L"\"0,0,1,1\", \"excludedLayers\": [1, -1, \"a\"]}}")
                                 .get(),
                             service_, nullptr, {}, instance_, Converter(), L"export", record));
  // The record is the one filled above and already held two keys. A count of 2 for [1, -1, "a"]
  // shows that the list is replaced and not added to: layer 1 brings in member 2, and the other
  // entries bring nothing.
  keys = ComPtr<IUnknown>(record.clipExcludedLayers).As<IStringArray>();
  keys->get_Count(&count);
  EXPECT_EQ(2, count) << "the group and its member";
}

// The filter is stored twice, in the map record and in the description of each layer, and a
// refused one must reach neither place.
TEST_F(ExportParametersTest, SpatialFilterReachesEveryLayerOrAnswersItsMessages) {
  // A geometry without its type is reported as a missing geometry. The second case joins a
  // three-number envelope, which alone would be accepted without a filter, with an unknown
  // relation: the relation is still refused. The third gives paths where a polygon needs rings.
  struct Case {
    const wchar_t* input;
    std::wstring message;
  } cases[] = {
      {L"{\"spatialFilter\": {\"geometry\": \"0,0,1,1\"}}",
       L"Missing 'geometry' for input `spatialFilter` for export operation."},
      {L"{\"spatialFilter\": {\"geometryType\": \"ovraGeometryEnvelope\", \"geometry\": \"0,0,1\", \"spatialRel\": "
       L"\"nearby\"}}",
       L"Incorrect 'spatialRel' for input `spatialFilter` for export operation."},
      {L"{\"spatialFilter\": {\"geometryType\": \"ovraGeometryPolygon\", \"geometry\": {\"paths\": []}}}",
       L"Incorrect `geometry` conversion happened in `spatialFilter` for export operation."},
  };
  for (const Case& c : cases) {
    MapDescription record = MapRecord();
    LayerDescriptionMap map;
    auto error = ParseSpatialFilter(Json(c.input).get(), nullptr, {}, Converter(), instance_, L"export", record, map);
    ASSERT_TRUE(error) << std::wstring(c.input);
    EXPECT_EQ(c.message, error->Message());
    EXPECT_FALSE(record.spatialFilter);
    EXPECT_TRUE(map.empty());
  }
  MapDescription record = MapRecord();
  LayerDescriptionMap map;
  // Puts a changed description into the map before the filter is read, as an earlier parameter
  // would. The reader has to work on this entry; fetching layer 2 again from the engine would lose
  // the expression.
  LookupLayerDescription(Engine(), 2, map)->definitionExpression = L"pop_est > 0";
  ASSERT_FALSE(ParseSpatialFilter(Json(L"{\"spatialFilter\": {\"geometryType\": \"ovraGeometryPolygon\", "
                                       L"\"geometry\": {\"rings\": [[[0,0],[10,0],[10,10],[0,0]]]}, \"spatialRel\": "
                                       L"\"\"}}")
                                      .get(),
                                  nullptr, {}, Converter(), instance_, L"export", record, map));
  ASSERT_TRUE(record.spatialFilter);
  // The request sent an empty spatialRel, which is accepted and gives relation 1, unlike the
  // unknown word refused above.
  EXPECT_EQ(1, record.spatialRelation);
  EXPECT_EQ(Engine()->LayerIds().size(), map.size());
  for (const auto& [id, description] : map) {
    // The pointers are compared, not the shapes: all layers share the one geometry object that the
    // record holds.
    EXPECT_EQ(record.spatialFilter.get(), description->spatialFilter.get()) << id;
    EXPECT_EQ(1, description->spatialRelation) << id;
  }
  EXPECT_EQ(L"pop_est > 0", map[2]->definitionExpression.str()) << "the earlier change stays";
  // An envelope text of three numbers sets no filter.
  MapDescription untouched = MapRecord();
  LayerDescriptionMap none;
  ASSERT_FALSE(ParseSpatialFilter(
      Json(L"{\"spatialFilter\": {\"geometryType\": \"ovraGeometryEnvelope\", \"geometry\": \"0,0,1\"}}").get(),
      nullptr, {}, Converter(), instance_, L"export", untouched, none));
  // The call succeeds, but record and map stay as they were, so an unreadable envelope does not
  // even create layer descriptions.
  EXPECT_FALSE(untouched.spatialFilter);
  EXPECT_TRUE(none.empty());
}

// ParseExportMapDescriptions runs the single readers in one go and applies the layer changes to
// the engine itself, so this test checks their limits and messages, then how they act together.
TEST_F(ExportParametersTest, ExportDescriptionsRefuseBadDpiAndSizeAndApplyTheLayers) {
  // A dpi of 0 or below is refused, while one that is too high is lowered, as the next request
  // shows. For layerDefs the failure code of the options reader comes out as a 400 with its own
  // message.
  struct Case {
    const wchar_t* input;
    const wchar_t* message;
  } cases[] = {{L"{\"size\": \"400,300\", \"dpi\": 0}", L"Invalid argument 'dpi'."},
               {L"{\"size\": \"400,300\", \"dpi\": -96}", L"Invalid argument 'dpi'."},
               {L"{\"size\": \"400\"}", L"Invalid 'size'."},
               {L"{\"size\": \"400,300\", \"layerDefs\": \"\"}", L"Invalid 'layerDefs' is specified"}};
  for (const Case& c : cases) {
    MapDescription record;
    _ImageDescriptionDef image;
    std::unique_ptr<CXMapView> view;
    auto error = ParseExportMapDescriptions(service_, instance_, Json(c.input).get(), record, image, view, false);
    ASSERT_TRUE(error) << std::wstring(c.input);
    EXPECT_EQ(400, error->Code());
    EXPECT_EQ(c.message, error->Message());
  }
  // Returns the engine's layers to their defaults so that nothing applied by the cases above is
  // mistaken for the work of the next request.
  Engine()->ResetToDefaultView();
  MapDescription record;
  _ImageDescriptionDef image;
  std::unique_ptr<CXMapView> view;
  ASSERT_FALSE(ParseExportMapDescriptions(service_, instance_,
                                          Json(L"{\"size\": \"8000,2000\", \"dpi\": 5000, \"bbox\": "
                                               L"\"-10,35,30,60\", \"layers\": \"exclude:2\", \"layerDefs\": "
                                               L"{\"2\": \"continent = 'Europe'\"}}")
                                              .get(),
                                          record, image, view, false));
  // 8000 by 2000 is shrunk to 4096 by 1024, as the size reader does on its own, and the dpi of
  // 5000 comes down to 1200 in both of the image's dpi fields.
  EXPECT_EQ(4096, image.width);
  EXPECT_EQ(1024, image.height);
  EXPECT_DOUBLE_EQ(1200.0, image.dpi);
  EXPECT_DOUBLE_EQ(1200.0, image.outputDpi);
  EXPECT_DOUBLE_EQ(-10.0, record.extent.XMin);
  EXPECT_DOUBLE_EQ(60.0, record.extent.YMax);
  // The layer named by both parameters was fetched once and carries both changes.
  LayerDescription countries;
  // The changes are read back from the engine, which shows they were applied. Had "layers" and
  // "layerDefs" each fetched their own copy, the later one would have undone the earlier.
  ASSERT_TRUE(Engine()->QueryLayerDescription(2, countries));
  EXPECT_FALSE(countries.visible);
  EXPECT_EQ(L"continent = 'Europe'", countries.definitionExpression.str());
  // "time" as one or two instants in UTC; text that reads as no time gives none.
  struct TimeCase {
    const wchar_t* input;
    bool hasTime;
  } times[] = {{L"{\"size\": \"40,30\", \"time\": \"0,86400000\"}", true},
               {L"{\"size\": \"40,30\", \"time\": \"86400000\"}", true},
               {L"{\"size\": \"40,30\", \"time\": \"soon\"}", false},
               {L"{\"size\": \"40,30\", \"time\": \"5,1\"}", false},
               {L"{\"size\": \"40,30\", \"timeRelation\": \"ovraTimeRelationWithin\"}", false}};
  for (const TimeCase& c : times) {
    MapDescription timed;
    ASSERT_FALSE(ParseExportMapDescriptions(service_, instance_, Json(c.input).get(), timed, image, view, false));
    EXPECT_EQ(c.hasTime, static_cast<bool>(timed.timeValue)) << std::wstring(c.input);
    // Value and reference must come as a pair, since an instant means nothing without the
    // reference it is counted in.
    EXPECT_EQ(c.hasTime, static_cast<bool>(timed.timeReference)) << std::wstring(c.input);
  }
  // Datum transformations: a number and an object, in order; other elements and
  // transformations the converter refuses are passed over.
  MapDescription transformed;
  // Four elements go in and two come out: the number 1241 and the object with wkid 1241 are kept,
  // while "x" is neither form and wkid -3 is refused by the converter. The same transformation
  // named twice is kept twice.
  ASSERT_FALSE(ParseExportMapDescriptions(
      service_, instance_,
      Json(L"{\"size\": \"40,30\", \"datumTransformations\": [1241, \"x\", {\"wkid\": 1241}, {\"wkid\": -3}]}")
          .get(),
      transformed, image, view, false));
  ComPtr<IArray> transformations = ComPtr<IUnknown>(transformed.datumTransformations).As<IArray>();
  ASSERT_TRUE(transformations);
  LONG transformationCount = 0;
  transformations->get_Count(&transformationCount);
  EXPECT_EQ(2, transformationCount);
  MapDescription related;
  ASSERT_FALSE(ParseExportMapDescriptions(
      service_, instance_, Json(L"{\"size\": \"40,30\", \"timeRelation\": \"OVRATIMERELATIONWITHIN\"}").get(),
      related, image, view, false));
  // The relation is read even though no time was sent, and whatever the case of its keyword.
  EXPECT_EQ(3, related.timeRelation);
  // A box with a number that is not finite is refused; one with too few numbers leaves
  // the map's extent.
  MapDescription fallback;
  auto infinite = ParseExportMapDescriptions(
      service_, instance_, Json(L"{\"size\": \"400,300\", \"bbox\": \"-10,inf,30,60\"}").get(), fallback, image,
      view, false);
  ASSERT_TRUE(infinite);
  EXPECT_EQ(400, infinite->Code());
  ASSERT_FALSE(ParseExportMapDescriptions(service_, instance_,
                                          Json(L"{\"size\": \"400,300\", \"bbox\": \"-10,30,60\"}").get(),
                                          fallback, image, view, false));
  // The record's extent has no width until a box is read into it, so this holds only if the
  // three-number box was left aside.
  EXPECT_FALSE(fallback.extent.XMax > fallback.extent.XMin);
}

// Numbers that no drawing takes are refused with the reader's 400, as a client gets them
// from a URL query (values that read as no JSON number arrive as text).
TEST_F(ExportParametersTest, NumbersNoDrawingTakesAreRefused) {
  // The inputs cover what a plain number check lets through. 1e308 is finite but far too large for
  // a side or an angle, 12.5 is no whole number of pixels, and a box can hold four good numbers in
  // the wrong order. A point whose coordinates are both null counts as no geometry at all.
  struct Case {
    const wchar_t* path;
    const wchar_t* operation;
    const wchar_t* input;
    const wchar_t* message;
  } cases[] = {
      {L"", L"export", L"{\"size\": \"1e308,1e308\"}", L"Invalid 'size'."},
      {L"", L"export", L"{\"size\": \"12.5,400\"}", L"Invalid 'size'."},
      {L"", L"export", L"{\"size\": \"400,300\", \"dpi\": \"NaN\"}", L"Invalid argument 'dpi'."},
      {L"", L"export", L"{\"size\": \"400,300\", \"dpi\": \"abc\"}", L"Invalid argument 'dpi'."},
      {L"", L"export", L"{\"size\": \"400,300\", \"bbox\": \"NaN,NaN,NaN,NaN\"}", L"Invalid 'bbox'."},
      {L"", L"export", L"{\"size\": \"400,300\", \"bbox\": \"0,0,inf,10\"}", L"Invalid 'bbox'."},
      // A box whose minimum lies above its maximum is refused, not turned around.
      {L"", L"export", L"{\"size\": \"400,300\", \"bbox\": \"20,30,-10,60\"}", L"Invalid 'bbox'."},
      {L"", L"export", L"{\"size\": \"400,300\", \"bbox\": {\"xmin\": -10, \"ymin\": 60, \"xmax\": 20, \"ymax\": 30}}",
       L"Invalid 'bbox'."},
      {L"", L"identify",
       L"{\"geometry\": \"2,48\", \"tolerance\": 3, \"mapExtent\": \"180,-90,-180,90\", \"imageDisplay\": \"400,300,96\"}",
       L"Error processing 'mapExtent' for identify operation."},
      {L"", L"identify",
       L"{\"geometry\": \"2,48\", \"tolerance\": 3, \"mapExtent\": {\"xmin\": -180, \"ymin\": 90, \"xmax\": 180, "
       L"\"ymax\": -90}, \"imageDisplay\": \"400,300,96\"}",
       L"Error processing 'mapExtent' for identify operation."},
      {L"", L"export", L"{\"size\": \"400,300\", \"rotation\": \"NaN\"}", L"Invalid 'rotation'."},
      {L"", L"export", L"{\"size\": \"400,300\", \"rotation\": 1e308}", L"Invalid 'rotation'."},
      {L"", L"identify",
       L"{\"geometry\": {\"x\": null, \"y\": null}, \"tolerance\": 3, \"mapExtent\": \"-180,-90,180,90\", "
       L"\"imageDisplay\": \"400,300,96\"}",
       L"Missing 'geometry' for identify operation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Goes through the whole dispatch and not through one reader, so it also shows that the
    // refusal reaches the client as code and message.
    RESTAnswer answer = Dispatch(service_, L"Map,Query", c.path, c.operation, c.input, L"json");
    EXPECT_EQ(400, answer.ErrorCode());
    EXPECT_EQ(std::wstring(c.message), answer.ErrorMessage());
    // A drawn image comes back as a byte array; a refused request must not carry one.
    EXPECT_NE(VT_ARRAY, answer.response.vt);
  }
  // Numbers a drawing takes still draw.
  for (const wchar_t* input : {L"{\"size\": \"400,300\", \"rotation\": 45, \"dpi\": 120}",
                               L"{\"size\": \"400,300\", \"rotation\": null, \"bbox\": \"-10,30,20,60\"}"}) {
    // Keeps the refusals above from growing too wide: an ordinary angle and dpi, and a null
    // rotation beside a good box, must still produce image bytes.
    RESTAnswer answer = Dispatch(service_, L"Map", L"", L"export", input, L"image");
    EXPECT_EQ(S_OK, answer.hr) << ole::ToUtf8(input);
    EXPECT_EQ(VT_ARRAY, answer.response.vt) << ole::ToUtf8(input);
  }
}

// "rotation" null draws the map at the rotation its definition keeps; absent or 0, unturned.
TEST_F(ExportParametersTest, ANullRotationDrawsTheMapAtItsOwnRotation) {
  ComPtr<ICIMMapDefinition> definition;
  ASSERT_EQ(S_OK, Engine()->GetMap()->get_MapDefinition(&definition));
  ASSERT_TRUE(definition);
  // Any angle other than 0 would do. It has to equal the one requested below so that the images
  // can be compared byte by byte.
  ASSERT_EQ(S_OK, definition->put_Rotation(30.0));
  // Exports the same size and box each time and returns the image's bytes, or an empty string if
  // no array came back. The argument is pasted in after the box, so it must be empty or start with
  // its own comma.
  auto image = [this](const wchar_t* rotation) {
    const std::wstring input = std::wstring(L"{\"size\": \"200,150\", \"bbox\": \"-10,30,20,60\"") + rotation + L"}";
    RESTAnswer answer = Dispatch(service_, L"Map", L"", L"export", input.c_str(), L"image");
    EXPECT_EQ(VT_ARRAY, answer.response.vt) << ole::ToUtf8(input.c_str());
    std::string bytes;
    void* data = nullptr;
    if (answer.response.vt == VT_ARRAY && answer.response.parray &&
        SUCCEEDED(SafeArrayAccessData(answer.response.parray, &data))) {
      // The elements are single bytes, so the element count of the first dimension is the length.
      // The copy has to be made while the array is locked by SafeArrayAccessData, and each
      // successful lock needs its SafeArrayUnaccessData.
      bytes.assign(static_cast<const char*>(data), answer.response.parray->rgsabound[0].cElements);
      SafeArrayUnaccessData(answer.response.parray);
    }
    return bytes;
  };
  const std::string turned = image(L", \"rotation\": 30"), upright = image(L"");
  ASSERT_FALSE(turned.empty());
  // Without this check the two below would prove nothing: if rotation were ignored altogether, all
  // four images would be the same.
  EXPECT_NE(upright, turned);
  EXPECT_EQ(turned, image(L", \"rotation\": null"));
  EXPECT_EQ(upright, image(L", \"rotation\": 0"));
  // The angle was written into the map's own definition and not into a request, so it is put back
  // by hand.
  definition->put_Rotation(0.0);
}

// The path picks the map and the format picks the answer: "image" returns the bytes, "json" writes
// a file and returns its address. A path through jobs is accepted only with the instance's map
// name, here World.
TEST_F(ExportParametersTest, TheExportOperationAnswersBytesOrAFileAndMetersTheImage) {
  test::TempDir output("ovra-rest-export");
  instance_->physicalOutputDirectory = String(output.Path().wstring().c_str());
  instance_->mapName = String(L"World");
  struct Case {
    const wchar_t* path;
    const wchar_t* input;
    const wchar_t* format;
    HRESULT hr;
    VARTYPE type;
    int units;
  } cases[] = {
      {L"export", L"{\"size\": \"2000,1000\"}", L"image", S_OK, VT_ARRAY, 2},
      {L"jobs/World/export", L"{\"size\": \"500,500\", \"layers\": \"show:0\"}", L"image", S_OK, VT_ARRAY, 1},
      {L"jobs/Nowhere/export", L"{\"size\": \"500,500\"}", L"image", E_INVALIDARG, VT_UNKNOWN, 0},
      {L"export", L"{\"size\": \"400,300\"}", L"json", S_OK, VT_UNKNOWN, 1},
      {L"export", L"{\"size\": \"400,300\", \"dpi\": 0, \"layers\": \"show:0\"}", L"json", E_INVALIDARG,
       VT_UNKNOWN, 0},
      {L"export", L"{\"size\": ", L"json", E_INVALIDARG, VT_UNKNOWN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.path) + L" " + c.input);
    // The counter lives in the service's request, which all cases share, so it is cleared to let
    // each one show only its own units.
    service_->request.meteringUnits = 0;
    RESTAnswer answer = Dispatch(service_, L"Map", c.path, L"", c.input, c.format);
    EXPECT_EQ(c.hr, answer.hr);
    EXPECT_EQ(c.type, answer.response.vt);
    if (c.hr == S_OK) {
      EXPECT_EQ(c.units, service_->request.meteringUnits);
    }
    if (c.type == VT_ARRAY) {
      EXPECT_EQ(L"image/png", answer.ContentType());
    }
    if (c.hr == S_OK && c.type == VT_UNKNOWN) {
      BString href;
      VARIANT_BOOL found = VARIANT_FALSE;
      ASSERT_TRUE(answer.Json());
      answer.Json()->GetString(BString(L"href"), href.Out(), &found);
      // Only the prefix of the file name is compared; the rest of the address is left open.
      EXPECT_NE(std::wstring::npos, href.str().find(L"_qvs_map")) << href.str();
    }
    // Every request leaves the engine's default view: all layers shown again.
    EXPECT_TRUE(Visible(2));
  }
  // One file, that of the JSON answer; the refused requests left none.
  size_t files = 0;
  // is_regular_file gives a bool, which adds 1 for a file and 0 for anything else. Only the top
  // level of the directory is counted.
  for (const auto& entry : std::filesystem::directory_iterator(output.Path())) files += entry.is_regular_file();
  EXPECT_EQ(1u, files);
}

// An output store that keeps what it is given, or refuses every upload.
class StoreDouble : public ole::RefCounted<ICloudStorage2> {
 public:
  // The outcome is fixed for the life of the object, so each run of the test makes its own store.
  explicit StoreDouble(bool refuse) : refuse_(refuse) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Follows the COM rule that a pointer handed out carries its own reference, which the caller
    // releases. Any other interface is answered with E_NOINTERFACE and adds no reference.
    if (iid != IID_IUnknown && iid != IID_ICloudStorage && iid != IID_ICloudStorage2) return E_NOINTERFACE;
    *out = static_cast<ICloudStorage2*>(this);
    AddRef();
    return S_OK;
  }
  // All methods but UploadFile fail. The accepting run still succeeds, which shows that the export
  // gets by with the upload alone.
  HRESULT get_Provider(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_PathSeparator(BSTR*) override { return E_NOTIMPL; }
  HRESULT ObjectExists(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT WriteObject(BSTR, SAFEARRAY*) override { return E_NOTIMPL; }
  HRESULT ReadObject(BSTR, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT DeleteObject(BSTR) override { return E_NOTIMPL; }
  HRESULT put_ServiceId(BSTR) override { return E_NOTIMPL; }
  HRESULT get_ServiceId(BSTR*) override { return E_NOTIMPL; }
  HRESULT UploadFile(BSTR path, BSTR name) override {
    // An upload without a name fails even in the accepting store, so an export that lost the file
    // name would not pass unnoticed.
    if (refuse_ || !name || !*name) return E_FAIL;
    // The name comes first so that the test can check it as a prefix; the local path follows after
    // a space.
    uploads.push_back(std::wstring(name) + L" " + path);
    return S_OK;
  }
  std::vector<std::wstring> uploads;

 private:
  bool refuse_;
};

TEST_F(ExportParametersTest, AnOutputStoreGetsTheImageOrTheFailureIsTheServers) {
  test::TempDir output("ovra-rest-store");
  instance_->physicalOutputDirectory = String(output.Path().wstring().c_str());
  // The accepting store has to come first: its file stays in the directory and is the one that the
  // refusing run expects to find.
  for (bool refuse : {false, true}) {
    ComPtr<StoreDouble> store;
    // Attach takes over the reference of the new object without adding another. The test keeps
    // this pointer so that it can read uploads after the dispatch.
    store.Attach(new StoreDouble(refuse));
    instance_->outputStore = ComPtr<IUnknown>(static_cast<ICloudStorage2*>(store.get()));
    RESTAnswer answer = Dispatch(service_, L"Map", L"export", L"", L"{\"size\": \"100,50\"}", L"json");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(output.Path())) files += entry.is_regular_file();
    if (refuse) {
      EXPECT_EQ(500, answer.ErrorCode());
      EXPECT_EQ(L"Failed to upload image to output store.", answer.ErrorMessage());
      // The count is still 1 after a second export, so the image that could not be uploaded was
      // not left on disk.
      EXPECT_EQ(1u, files) << "only the earlier export's file";
    } else {
      EXPECT_EQ(S_OK, answer.hr);
      ASSERT_EQ(1u, store->uploads.size());
      // rfind with start position 0 can match only at the beginning, so a result of 0 means that
      // the name starts with the prefix.
      EXPECT_EQ(0u, store->uploads[0].rfind(L"_qvs_map", 0)) << store->uploads[0];
      EXPECT_EQ(1u, files);
    }
  }
  // Releases the instance's reference to the last store, so that later exports do not go to one
  // that refuses.
  instance_->outputStore.Reset();
}

TEST_F(ExportParametersTest, AMapScaleShowsThatScaleAboutTheBoxsCentre) {
  // Metres in one degree along the equator of a sphere with this radius, about 111,319. It turns
  // the ground width into the degrees that the first case expects.
  const double degree = 6378137.0 * M_PI / 180.0;
  // 800 pixels at 96 dpi are 8.333 inches: at 1:50,000,000 the ground of 211.67 km per inch.
  const double groundMeters = 5e7 * 800.0 / 96.0 * 0.0254;
  // The first width is 10,583,333 m / 111,319, about 95.07 degrees in place of the box's 40. In
  // the second case the centre is found in the box's own reference and then projected: latitude
  // 47.5 gives y = 6,024,072, whereas the middle between the projected edges would lie near 6.28
  // million. A scale of 0 means that the box must come back unchanged.
  struct Case {
    const wchar_t* input;
    double cx, cy, width;  // expected, in the image's reference
    double scale;
  } cases[] = {
      {L"\"bbox\": \"-10,35,30,60\", \"mapScale\": 50000000", 10, 47.5, groundMeters / degree, 5e7},
      {L"\"bbox\": \"-10,35,30,60\", \"bboxSR\": 4326, \"imageSR\": 3857, \"mapScale\": 50000000", 1113194.9079327357,
       6024072.1194017027, groundMeters, 5e7},
      // No scale, or none that can be shown: the box as given.
      {L"\"bbox\": \"-10,35,30,60\", \"mapScale\": -5", 10, 47.5, 40, 0},
      {L"\"bbox\": \"-10,35,30,60\"", 10, 47.5, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8());
    const std::wstring text = L"{\"size\": \"800,600\", " + std::wstring(c.input) + L"}";
    MapDescription record;
    _ImageDescriptionDef image;
    std::unique_ptr<CXMapView> view;
    ASSERT_FALSE(ParseExportMapDescriptions(service_, instance_, Json(text.c_str()).get(), record, image, view, false));
    const WKSEnvelope& e = record.extent;
    // The tolerance grows with the coordinate, since metres run into the millions, but never falls
    // below 1e-6, so a centre near 0 is not held to an exact match.
    EXPECT_NEAR(c.cx, (e.XMin + e.XMax) / 2, 1e-6 * std::max(1.0, std::abs(c.cx)));
    EXPECT_NEAR(c.cy, (e.YMin + e.YMax) / 2, 1e-6 * std::max(1.0, std::abs(c.cy)));
    EXPECT_NEAR(c.width, e.XMax - e.XMin, 1e-6 * c.width);
    if (c.scale > 0) {
      // With a scale the extent takes the image's shape: 95.07 * 600 / 800 is about 71.3 degrees
      // high. Without one the box keeps its own 40 by 25, so the height is not compared.
      EXPECT_NEAR(c.width * 600 / 800, e.YMax - e.YMin, 1e-6 * c.width);
      // The engine draws the same extent and measures that scale.
      EXPECT_NEAR(c.scale, Engine()->ComputeScale(record, image), 1e-6 * c.scale);
    }
    // Compared exactly, because the scale is passed on as given. The refused -5 must arrive as 0,
    // the same as when none was sent.
    EXPECT_EQ(c.scale, record.scale);
    Engine()->ResetToDefaultView();
  }
}

// A two-member composite layer over the map's cities and countries layers.
class CompositeDouble : public ole::RefCounted<IMELayer, IMELayerContainer, IMECompositeLayer> {
 public:
  // The member names are passed separately from the layers, so a test can give them in another
  // case or name members that do not exist. They are copied into the object and may come from
  // temporaries.
  CompositeDouble(IMELayer* first, IMELayer* second, const wchar_t* firstName, const wchar_t* secondName)
      : members_{first, second}, firstName_(firstName), secondName_(secondName) {}
  // The object has three interface bases, each with its own IUnknown part. A request for IUnknown
  // has to return the same pointer every time for COM identity to hold, so it always goes through
  // IMELayer. The casts matter because each base lies at a different address.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMELayer) *out = static_cast<IMELayer*>(this);
    else if (iid == IID_IMELayerContainer) *out = static_cast<IMELayerContainer*>(this);
    else if (iid == IID_IMECompositeLayer) *out = static_cast<IMECompositeLayer*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT get_FirstMemberName(BSTR* name) override {
    // SysAllocString returns null when memory runs out, which becomes the error code here. The
    // string belongs to the caller.
    return (*name = SysAllocString(firstName_.c_str())) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_SecondMemberName(BSTR* name) override {
    return (*name = SysAllocString(secondName_.c_str())) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_LayerCount(LONG* count) override { return *count = 2, S_OK; }
  HRESULT get_Layer(LONG index, IMELayer** layer) override {
    // Only 0 and 1 are valid. The member goes out with an added reference, so the caller's release
    // does not take away the one that this object holds.
    if (index < 0 || index > 1) return E_INVALIDARG;
    *layer = members_[index].get();
    (*layer)->AddRef();
    return S_OK;
  }
  // The enumerator is not offered; the lookups in the test find the members while this fails, so
  // count and index are enough for them.
  HRESULT GetLayers(const IID*, VARIANT_BOOL, IEnumMELayer**) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR* name) override { return (*name = SysAllocString(L"Composite")) ? S_OK : E_OUTOFMEMORY; }
  HRESULT get_Valid(VARIANT_BOOL* valid) override { return *valid = VARIANT_TRUE, S_OK; }
  HRESULT get_LayerDefinition(ICIMLayerDefinition**) override { return E_NOTIMPL; }
  HRESULT get_TypeText(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Capabilities(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Extent(IEnvelope**) override { return E_NOTIMPL; }
  HRESULT get_FeatureClass(IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT get_GeometryType(LONG*) override { return E_NOTIMPL; }
  HRESULT get_TimeDimension(ICIMTimeDimension**) override { return E_NOTIMPL; }
  HRESULT get_DataConnection(ICIMDataConnection**) override { return E_NOTIMPL; }
  HRESULT get_ConnectionError(BSTR*) override { return E_NOTIMPL; }

 private:
  ComPtr<IMELayer> members_[2];
  std::wstring firstName_, secondName_;
};

TEST_F(ExportParametersTest, ACompositeLayersMembersEachNarrowTheirOwnDefinition) {
  BString cities, countries;
  Engine()->Layer(0)->get_Name(cities.Out());
  Engine()->Layer(2)->get_Name(countries.Out());
  ComPtr<IMELayer> composite;
  // The second name is given in capitals, so the countries are found only if member names are
  // compared without regard to case.
  composite.Attach(new CompositeDouble(Engine()->Layer(0), Engine()->Layer(2), cities.c_str(),
                                       BString(String(countries.c_str()).ToUpper().c_str()).c_str()));
  struct Case {
    const wchar_t* first;
    const wchar_t* second;
    // The member's own expression stands first and the new one second, each in parentheses. Where
    // a member has none, the new expression stands alone, without parentheses or AND.
    const wchar_t* expected[2];  // of layers 0 and 2
  } cases[] = {
      {L"pop_max > 1", L"continent = 'Asia'", {L"( pop_max > 1 ) AND ( fid < 100 )", L"( continent = 'Asia' ) AND ( fid < 100 )"}},
      {L"", L"", {L"fid < 100", L"fid < 100"}},
  };
  for (const Case& c : cases) {
    LayerDescriptionMap map;
    // The expressions are set in the map and not in the engine, so the results show that
    // descriptions already in the map are the ones narrowed.
    LookupLayerDescription(Engine(), 0, map)->definitionExpression = c.first;
    LookupLayerDescription(Engine(), 2, map)->definitionExpression = c.second;
    ASSERT_EQ(S_OK, ApplyMemberLayerDefinitions(instance_, composite.get(), L"fid < 100", map, false));
    EXPECT_EQ(std::wstring(c.expected[0]), map[0]->definitionExpression.c_str());
    EXPECT_EQ(std::wstring(c.expected[1]), map[2]->definitionExpression.c_str());
  }
  // A refused expression fails; a member that is not found, and any other layer, pass.
  LayerDescriptionMap refused, map;
  // Pasted between parentheses this text would close the first pair and open another, turning the
  // limit into a condition that is always true. It is refused here just as in layerDefs.
  EXPECT_TRUE(FAILED(ApplyMemberLayerDefinitions(instance_, composite.get(), L"1=1) OR (1=1", refused, false)));
  ComPtr<IMELayer> missing;
  // The layers are real but neither name matches them, so there is nothing to narrow. That counts
  // as success and leaves no entry in the map, as does a layer that is no composite.
  missing.Attach(new CompositeDouble(Engine()->Layer(0), Engine()->Layer(2), L"nothing", L"none"));
  EXPECT_EQ(S_OK, ApplyMemberLayerDefinitions(instance_, missing.get(), L"fid < 100", map, false));
  EXPECT_EQ(S_OK, ApplyMemberLayerDefinitions(instance_, Engine()->Layer(0), L"fid < 100", map, false));
  EXPECT_TRUE(map.empty());
  // The lookup returns the member itself, so pointers can be compared; here it is called with the
  // layer's name in its usual case. A layer without members gives null.
  EXPECT_EQ(Engine()->Layer(2), FindChildLayerByName(composite.get(), countries.c_str()));
  EXPECT_EQ(nullptr, FindChildLayerByName(Engine()->Layer(0), countries.c_str()));
}

}  // namespace
}  // namespace ovra
