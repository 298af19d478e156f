// Slides written from bookmarks: ids, cameras made for extents, target geometries, visible layers and
// lighting; and the sample web scenes imported, written by the scene writers and compared with their source.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <Mervel/WebMapConstants.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/Base64.h>
#include <Qzbase/IClone.h>
#include <TestSupport.h>

#include "SceneExportTestSupport.h"
#include "DecodedImageSize.h"
#include "WebMapTestSupport.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/SceneEnvironmentWriter.h"
#include "webmap/SlidesWriter.h"
#include "webmap/WebMapResolver.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace WebMapConstants = Kesh::WebMapConstants;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace sceneexporttest;
using webmaptest::Converter;
using webmaptest::ParseObject;

// The result code of the read is not looked at; text that gives no spatial reference leaves the
// pointer null, so a test that depends on the text being good has to check the pointer itself.
ComPtr<ISpatialReference> SpatialReference(Converter& converter, const wchar_t* json) {
  ComPtr<ISpatialReference> result;
  converter->GeometryConverter()->ReadSpatialReferenceText(BString(json), result.GetAddressOf());
  return result;
}

// A null location or camera is left unset on the bookmark and not stored as an empty value,
// because the tests tell "has none" apart from "has one that cannot be used". A null name is not
// handled.
ComPtr<ICIMBookmark> NewBookmark(const wchar_t* name, const wchar_t* location, ComPtr<ICIMCamera> camera) {
  ComPtr<ICIMBookmark> bookmark = ovra::CreateAs<ICIMBookmark>(CLSID_CIMBookmark);
  bookmark->put_Name(name);
  if (location) bookmark->put_Location(location);
  if (camera) bookmark->putref_Camera(camera.get());
  return bookmark;
}

// Replaces the map's whole bookmark array. The order of the vector is the order in the map, and
// slide ids are counted from it.
void PutBookmarks(ICIMMapDefinition* map, const std::vector<ComPtr<ICIMBookmark>>& bookmarks) {
  ComPtr<IArrayOfCIMBookmark> array = ovra::CreateAs<IArrayOfCIMBookmark>(CLSID_ArrayOfCIMBookmark);
  for (const auto& bookmark : bookmarks) array->Add(bookmark.get());
  ViewOf(map)->putref_Bookmarks(array.get());
}

// Runs WriteSlides without a map resolver and with a fixed base map, so the tests depend only on
// the map, the target and, where given, the layer definitions and extra ids. The title "Base" lets
// a test recognise the base map copy inside a slide.
JSONArr Slides(Converter& converter, ICIMMapDefinition* map, ISpatialReference* target,
               IArrayOfCIMDefinition* definitions = nullptr, std::vector<std::wstring> extra = {}) {
  JSONObj baseMap(ParseObject(L"{\"title\": \"Base\", \"baseMapLayers\": []}").get());
  return ovra::WriteSlides(*converter.object, map, target, nullptr, definitions, baseMap, std::move(extra));
}

// The camera sits under the slide's viewpoint, beside the target geometry.
JSONObj CameraOf(const JSONObj& slide) {
  return slide.GetChild(WebMapConstants::c_viewpoint).GetChild(WebMapConstants::c_camera);
}

// A missing coordinate becomes NaN, which no EXPECT_NEAR accepts, so an absent member fails the
// test and is not read as 0.
double PositionValue(const JSONObj& camera, const wchar_t* key) {
  return camera.GetChild(WebMapConstants::c_cameraPosition).GetDouble(key).value_or(NAN);
}

// Three bookmarks cover the three outcomes: A has only an extent and needs a camera made for it, B
// has nothing to show and is dropped, and C has only a camera and needs a target geometry made for
// it.
TEST(Slides, SkippedBookmarksKeepTheirPositionsInTheIds) {
  Converter converter;
  ComPtr<ICIMMapDefinition> map = NewMap(L"{\"wkid\":3857}");
  const wchar_t* extent = L"{\"xmin\":0,\"ymin\":0,\"xmax\":1000,\"ymax\":400,\"spatialReference\":{\"wkid\":3857}}";
  PutBookmarks(map.get(), {NewBookmark(L"A", extent, nullptr), NewBookmark(L"B", nullptr, nullptr),
                           NewBookmark(L"C", nullptr, NewCamera(10, 20, 500, 30, -45))});
  ComPtr<ISpatialReference> target = SpatialReference(converter, L"{\"wkid\":3857}");
  const JSONArr slides = Slides(converter, map.get(), target.get());
  // This has to stop the test, because the lines below index both slides.
  ASSERT_EQ(slides.GetCount(), 2);
  // The id is the bookmark's position in the map plus one, not the slide's position in the output:
  // A at index 0 gives slide_1, and C at index 2 gives slide_3 although it is the second slide
  // written.
  EXPECT_EQ(slides.GetObj(0).GetString(L"id").str(), L"slide_1");
  EXPECT_EQ(slides.GetObj(1).GetString(L"id").str(), L"slide_3");
  // The bookmark left out is named.
  LONG messages = 0;
  // Skipping a bookmark is reported as a message on the converter and does not fail the call.
  // Exactly one is expected, so A and C must add none.
  converter.converter->get_MessageCount(&messages);
  ASSERT_EQ(messages, 1);
  BString message;
  converter.converter->get_Message(0, message.Out());
  EXPECT_EQ(message.str(), L"The bookmark B gives no slide: it has no location or camera that can be shown in the "
                           L"scene's spatial reference.");
  EXPECT_EQ(slides.GetObj(1).GetChild(L"title").GetString(L"text").str(), L"C");

  // A: a camera looking straight down on the middle of the extent, at size / atan(0.47996575).
  const JSONObj a = CameraOf(slides.GetObj(0));
  // The extent runs from 0 to 1000 and from 0 to 400, so its middle is (500, 200).
  EXPECT_NEAR(PositionValue(a, L"x"), 500.0, 1e-6);
  EXPECT_NEAR(PositionValue(a, L"y"), 200.0, 1e-6);
  // The larger edge counts: atan(0.47996575) is about 0.4475, and 1000 / 0.4475 is about 2234.7.
  // The shorter edge of 400 would give a height of only about 894.
  EXPECT_NEAR(PositionValue(a, L"z"), 2234.68, 0.01);
  // The written heading is 360 minus the camera's, so a made camera with heading 0 comes out as
  // 360 and not as 0. Code that compares headings has to allow for both forms.
  EXPECT_EQ(a.GetDouble(L"heading"), 360.0);
  EXPECT_EQ(a.GetDouble(L"tilt"), 0.0);

  // C: no location; the target geometry is the camera's point.
  const JSONObj c = slides.GetObj(1);
  const JSONObj geometry = c.GetChild(WebMapConstants::c_viewpoint).GetChild(WebMapConstants::c_targetGeometry);
  // An extent of zero size at the camera's x and y, so minimum and maximum are equal on both axes.
  EXPECT_EQ(geometry.GetDouble(L"xmin"), 10.0);
  EXPECT_EQ(geometry.GetDouble(L"xmax"), 10.0);
  EXPECT_EQ(geometry.GetDouble(L"ymin"), 20.0);
  EXPECT_EQ(geometry.GetDouble(L"ymax"), 20.0);
  // C's camera was made with heading 30 and pitch -45: 360 - 30 = 330, and -45 + 90 = 45. On this
  // scale a tilt of 0 looks straight down, as A's does.
  EXPECT_EQ(CameraOf(c).GetDouble(L"heading"), 330.0);
  EXPECT_EQ(CameraOf(c).GetDouble(L"tilt"), 45.0);
  // Member order: id, title, thumbnail, baseMap, viewpoint, visibleLayers.
  const std::string text = c.ToJSONString().ToUtf8();
  // The order is checked on the serialized text. For an absent name find returns npos, the largest
  // size_t, so a missing thumbnail, baseMap or viewpoint fails the comparison in which it stands
  // on the left.
  EXPECT_LT(text.find("\"thumbnail\""), text.find("\"baseMap\""));
  EXPECT_LT(text.find("\"baseMap\""), text.find("\"viewpoint\""));
  EXPECT_LT(text.find("\"viewpoint\""), text.find("\"visibleLayers\""));
  EXPECT_EQ(c.GetChild(L"baseMap").GetString(L"title").str(), L"Base");

  // The map's bookmarks are not changed: A still has no camera.
  ComPtr<IArrayOfCIMBookmark> bookmarks;
  // PrepareSlideBookmark stores the camera it makes on the bookmark it is given, so this guards
  // against writing slides from the map's own bookmarks, where exporting would alter the document.
  ViewOf(map.get())->get_Bookmarks(bookmarks.GetAddressOf());
  ComPtr<ICIMBookmark> first;
  bookmarks->get_Item(0, first.GetAddressOf());
  ComPtr<ICIMCamera> camera;
  EXPECT_NE(first->get_Camera(camera.GetAddressOf()), S_OK);
}

// One bookmark built from a location and an optional camera, with whether it should give a slide.
struct BadBookmarkCase {
  // Becomes the suffix of the test's name, so it must be unique in the list and made of letters,
  // digits or underscores, as googletest requires.
  const char* name;
  // Null means the bookmark has no location at all, which differs from a location whose text gives
  // no usable extent.
  const wchar_t* location;
  double cameraX;  // NaN: no camera
  bool slide;
};

class SlidesFromBadBookmarks : public ::testing::TestWithParam<BadBookmarkCase> {};

// Each case runs with a single bookmark, so the slide count is either 0 or 1 and shows directly
// whether the bookmark was accepted.
TEST_P(SlidesFromBadBookmarks, GiveNoSlideOrTheCameraPoint) {
  const BadBookmarkCase& c = GetParam();
  Converter converter;
  ComPtr<ICIMMapDefinition> map = NewMap(L"{\"wkid\":3857}");
  // Only NaN stands for "no camera". Infinity passes the isnan test, so the NonFiniteCamera case
  // does build a camera, with an x that cannot be written.
  PutBookmarks(map.get(), {NewBookmark(L"X", c.location,
                                       std::isnan(c.cameraX) ? nullptr : NewCamera(c.cameraX, 5, 100, 0, -90))});
  ComPtr<ISpatialReference> target = SpatialReference(converter, L"{\"wkid\":3857}");
  const JSONArr slides = Slides(converter, map.get(), target.get());
  ASSERT_EQ(slides.GetCount(), c.slide ? 1 : 0);
  if (c.slide) {
    const JSONObj geometry =
        slides.GetObj(0).GetChild(WebMapConstants::c_viewpoint).GetChild(WebMapConstants::c_targetGeometry);
    // The only case that gives a slide has no location, so its geometry comes from the camera: x =
    // 7 gives xmin = 7.
    EXPECT_EQ(geometry.GetDouble(L"xmin"), c.cameraX);
  }
}

// The first two cases have a location that is present but unusable, one through a NaN coordinate
// and one through a null xmin. The last two have no location and differ only in whether the
// camera's x is finite.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlidesFromBadBookmarks,
    ::testing::Values(BadBookmarkCase{"NaNExtentNoCamera", L"{\"xmin\":\"NaN\",\"ymin\":0,\"xmax\":1,\"ymax\":1}", NAN, false},
                      BadBookmarkCase{"EmptyExtentNoCamera", L"{\"xmin\":null}", NAN, false},
                      BadBookmarkCase{"NoLocationWithCamera", nullptr, 7.0, true},
                      BadBookmarkCase{"NonFiniteCamera", nullptr, INFINITY, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the three missing inputs must give an empty array that can still be counted, not a
// failure.
TEST(Slides, NoMapOrNoBookmarksGiveAnEmptyArray) {
  Converter converter;
  ComPtr<ISpatialReference> target = SpatialReference(converter, L"{\"wkid\":4326}");
  // A null map is valid input here; the helper hands it on unchanged.
  EXPECT_EQ(Slides(converter, nullptr, target.get()).GetCount(), 0);
  ComPtr<ICIMMapDefinition> map = NewMap();
  EXPECT_EQ(Slides(converter, map.get(), target.get()).GetCount(), 0);
  // Without a target spatial reference no camera can be written.
  PutBookmarks(map.get(), {NewBookmark(L"A", nullptr, NewCamera(1, 2, 3, 0, -90))});
  // The bookmark has a good camera, so the null target is the only reason left for the empty
  // result.
  EXPECT_EQ(Slides(converter, map.get(), nullptr).GetCount(), 0);
}

// Every layer but "shown" and "inner" breaks or tests one condition for being listed: "hidden" is
// not visible, "basemap" is made with a different layer type argument, "unwritten" has no JSON
// remembered for it, and "group" holds a child.
TEST(Slides, VisibleLayersEnvironmentAndExtraIds) {
  Converter converter;
  ComPtr<ICIMMapDefinition> map = NewMap();
  PutBookmarks(map.get(), {NewBookmark(L"A", nullptr, NewCamera(1, 2, 3, 0, -90))});
  ComPtr<ICIMLayerDefinition> shown = NewLayer(L"CIMPATH=shown.json", true);
  ComPtr<ICIMLayerDefinition> hidden = NewLayer(L"CIMPATH=hidden.json", false);
  ComPtr<ICIMLayerDefinition> basemap = NewLayer(L"CIMPATH=basemap.json", true, 1);
  ComPtr<ICIMLayerDefinition> unwritten = NewLayer(L"CIMPATH=unwritten.json", true);
  ComPtr<ICIMLayerDefinition> inner = NewLayer(L"CIMPATH=inner.json", true);
  // The inner layer is reached only through the group; it is not in the map's own layer list
  // below. Its id appears in the slide only if the writer goes down into groups.
  ComPtr<ICIMLayerDefinition> group = NewGroup(L"CIMPATH=group.json", {L"CIMPATH=inner.json"});
  PutMapLayers(map.get(), {L"CIMPATH=shown.json", L"CIMPATH=hidden.json", L"CIMPATH=basemap.json",
                           L"CIMPATH=unwritten.json", L"CIMPATH=group.json"});
  ComPtr<ICIMMapDocument> document = NewDocument(map.get(), {shown, hidden, basemap, unwritten, inner, group});
  // The first element names the pair type, and the elements in bare braces are converted to it.
  // "unwritten" and "group" are left out on purpose, so the converter knows no id for them.
  for (const auto& [layer, id] : {std::pair{shown, L"shown-id"}, {hidden, L"hidden-id"}, {basemap, L"basemap-id"},
                                  {inner, L"inner-id"}}) {
    JSONObj json(ovra::CreateJSONObject().get());
    json.AddProperty(L"id", id);
    // Ties a layer definition to the JSON written for it. The slide writer takes its ids from
    // there, so layers have to be written and remembered before the slides are.
    converter->RememberWrittenJSON(Kesh::As<ICIMDefinition>(layer.get()).get(), json);
  }
  ComPtr<ICIMIllumination> lighting = ovra::CreateAs<ICIMIllumination>(CLSID_CIMIllumination);
  // The lighting, the stars and the background below are set on the map so that the test can show
  // which of them reach the slide's environment.
  lighting->put_IlluminationSource(2);
  lighting->put_ShowStars(VARIANT_TRUE);
  ViewOf(map.get())->putref_Illumination(lighting.get());
  map->putref_BackgroundColor(NewColor(1, 2, 3, 255).get());

  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(definitions.GetAddressOf());
  ComPtr<ISpatialReference> target = SpatialReference(converter, L"{\"wkid\":4326}");
  // The extra ids belong to no layer definition in this document; they stand for entries the
  // caller wants shown in every slide.
  const JSONArr slides = Slides(converter, map.get(), target.get(), definitions.get(), {L"elevation-1", L"elevation-2"});
  ASSERT_EQ(slides.GetCount(), 1);
  std::vector<std::wstring> ids;
  slides.GetObj(0).GetArray(L"visibleLayers").ForEachObject([&](const JSONObj& entry) {
    ids.push_back(entry.GetString(L"id").str());
  });
  // Layers come first, in map order, with a group's children in the group's place. The extra ids
  // follow in the order given.
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"shown-id", L"inner-id", L"elevation-1", L"elevation-2"}));
  const JSONObj environment = slides.GetObj(0).GetChild(L"environment");
  // Stars and background colour were set on the map, so a single member shows that the slide
  // carries lighting only.
  EXPECT_EQ(environment.GetMemberCount(), 1) << environment.ToJSONString().ToUtf8();
  EXPECT_EQ(environment.GetChild(L"lighting").GetBool(L"directShadowsEnabled"), VARIANT_FALSE);
}

// The bookmark already has a camera, so it must be projected and kept, not replaced by one made
// from the extent. The two can be told apart: the middle of the extent would be at x = 0.5, but x
// = 1 is expected.
TEST(PrepareSlideBookmark, MovesTheCameraIntoTheTarget) {
  Converter converter;
  ComPtr<ISpatialReference> wgs84 = SpatialReference(converter, L"{\"wkid\":4326}");
  ComPtr<ICIMBookmark> bookmark = NewBookmark(
      L"A", L"{\"xmin\":0,\"ymin\":0,\"xmax\":111319.49,\"ymax\":111325.14,\"spatialReference\":{\"wkid\":3857}}",
      NewCamera(111319.49, 0, 250, 0, -90));
  ovra::PrepareSlideBookmark(*converter.object, bookmark.get(), wgs84.get());
  ComPtr<ICIMCamera> camera;
  ASSERT_EQ(bookmark->get_Camera(camera.GetAddressOf()), S_OK);
  double x = 0, z = 0;
  camera->get_X(&x);
  camera->get_Z(&z);
  // 111319.49 m along the web mercator x axis, divided by the radius 6378137, is about 0.0174533
  // radians, which is one degree.
  EXPECT_NEAR(x, 1.0, 1e-6);
  // The height is in metres on both sides and passes through unchanged.
  EXPECT_NEAR(z, 250.0, 1e-6);
  BString location;
  bookmark->get_Location(location.Out());
  // The location is rewritten in the target's spatial reference too, so camera and location of a
  // prepared bookmark always agree. The check looks for the new wkid in the text.
  EXPECT_NE(location.ToUtf8().find("4326"), std::string::npos) << location.ToUtf8();

  // Null arguments and a bookmark without location change nothing.
  ovra::PrepareSlideBookmark(*converter.object, nullptr, wgs84.get());
  ovra::PrepareSlideBookmark(*converter.object, bookmark.get(), nullptr);
  ComPtr<ICIMBookmark> bare = NewBookmark(L"B", nullptr, nullptr);
  ovra::PrepareSlideBookmark(*converter.object, bare.get(), wgs84.get());
  // With neither camera nor location there is nothing to make a camera from, and the bookmark
  // stays as it was.
  EXPECT_NE(bare->get_Camera(camera.GetAddressOf()), S_OK);
}

TEST(PrepareSlideBookmark, GeographicTargetMeasuresTheEdgesInMeters) {
  Converter converter;
  ComPtr<ISpatialReference> wgs84 = SpatialReference(converter, L"{\"wkid\":4326}");
  // One degree square at the equator, given in web mercator: the edges are one degree of latitude long
  // (about 110.57 km), not one unit of the target.
  ComPtr<ICIMBookmark> bookmark = NewBookmark(
      L"A", L"{\"xmin\":0,\"ymin\":0,\"xmax\":111319.49,\"ymax\":111325.14,\"spatialReference\":{\"wkid\":3857}}",
      nullptr);
  ovra::PrepareSlideBookmark(*converter.object, bookmark.get(), wgs84.get());
  ComPtr<ICIMCamera> camera;
  ASSERT_EQ(bookmark->get_Camera(camera.GetAddressOf()), S_OK);
  double x = 0, y = 0, z = 0, pitch = 0;
  camera->get_X(&x);
  camera->get_Y(&y);
  camera->get_Z(&z);
  camera->get_Tilt(&pitch);
  EXPECT_NEAR(x, 0.5, 1e-6);
  EXPECT_NEAR(y, 0.5, 1e-6);
  // About 110574.4 / 0.4475, or 247,100 m. The east-west edge at the equator is about 111,319 m
  // and would give a height some 1,665 m greater, far outside the tolerance of 50, so the expected
  // value rests on the south-north edges.
  EXPECT_NEAR(z, 110574.4 / std::atan(0.47996575), 50.0);
  // The bookmark's own camera keeps pitch as -90 for straight down; it becomes a tilt of 0 only
  // when the slide is written.
  EXPECT_EQ(pitch, -90.0);
}

// The earth-centred position of a geographic point at an ellipsoidal height, by PROJ.
std::array<double, 3> Geocentric(double lon, double lat, double height) {
  OGRSpatialReference geographic, geocentric;
  // EPSG 4979 is WGS 84 with longitude, latitude and ellipsoidal height; EPSG 4978 is the
  // earth-centred system on the same datum. The two-dimensional 4326 has no height axis.
  geographic.importFromEPSG(4979);
  geocentric.importFromEPSG(4978);
  // The authority's axis order for 4979 is latitude first. Without this setting the longitude
  // passed as x would be taken for a latitude.
  geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&geographic, &geocentric));
  std::array<double, 3> p{lon, lat, height};
  // The transform works in place on the three values. A failure gives NaN, which carries through
  // Length into the expected height and fails the comparison there.
  if (!transform || !transform->Transform(1, &p[0], &p[1], &p[2])) p = {NAN, NAN, NAN};
  return p;
}

// The straight line through space between two earth-centred points, not the distance along the
// ellipsoid.
double Length(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The expected height is worked out separately from the converter, through PROJ, and so checks
// both the height used and the way the edges are measured.
TEST(PrepareSlideBookmark, GeographicEdgesAreMeasuredAtTheExtentsLowerHeight) {
  Converter converter;
  ComPtr<ISpatialReference> wgs84 = SpatialReference(converter, L"{\"wkid\":4326}");
  // Ten degrees square, 1000 km above the ellipsoid: the edges there are about 16 % longer than on the ground.
  ComPtr<ICIMBookmark> bookmark = NewBookmark(
      L"A",
      L"{\"xmin\":10,\"ymin\":40,\"xmax\":20,\"ymax\":50,\"zmin\":1000000,\"zmax\":1200000,"
      L"\"spatialReference\":{\"wkid\":4326}}",
      nullptr);
  ovra::PrepareSlideBookmark(*converter.object, bookmark.get(), wgs84.get());
  ComPtr<ICIMCamera> camera;
  ASSERT_EQ(bookmark->get_Camera(camera.GetAddressOf()), S_OK);
  double z = 0;
  camera->get_Z(&z);
  // A straight chord over ten degrees is about 0.13 percent shorter than the arc, more than a
  // kilometre at this size, so the tolerance of 1 m below also tells the two measures apart. By
  // symmetry the west and east edges are equally long.
  const double west = Length(Geocentric(10, 40, 1e6), Geocentric(10, 50, 1e6));
  const double east = Length(Geocentric(20, 50, 1e6), Geocentric(20, 40, 1e6));
  // Measuring at zmax, 1200 km, would lengthen the edges by nearly 3 percent and miss the
  // tolerance by far.
  EXPECT_NEAR(z, std::max(west, east) / std::atan(0.47996575), 1.0);
  // The heights stay on the location.
  BString location;
  bookmark->get_Location(location.Out());
  EXPECT_NE(location.ToUtf8().find("\"zmin\":1000000"), std::string::npos) << location.ToUtf8();
}

// An element that is not a number becomes NaN. NaN is not equal to itself, so comparing two such
// vectors fails even when both sides have the same bad element; two arrays without elements
// compare as equal.
std::vector<double> Numbers(const JSONArr& array) {
  std::vector<double> numbers;
  for (LONG i = 0; i < array.GetCount(); ++i) numbers.push_back(array.GetDouble(i).value_or(NAN));
  return numbers;
}

// The sample scenes imported and written back: slides, environment, ground and clipping area match the
// source within 1e-6.
std::wstring Wide(const std::string& text) { return ole::FromUtf8(text); }

// Both sides must have the member, so a value lost in writing is reported as missing under its
// key. The assertion leaves only this helper; the calling test goes on.
void ExpectNear(const JSONObj& written, const JSONObj& source, const wchar_t* key) {
  const std::optional<double> a = written.GetDouble(key), b = source.GetDouble(key);
  ASSERT_TRUE(a && b) << BString(key).ToUtf8();
  EXPECT_NEAR(*a, *b, 1e-6) << BString(key).ToUtf8();
}

// For cameras in web scene JSON; an overload below compares the cameras of two imported bookmarks.
void ExpectSameCamera(const JSONObj& written, const JSONObj& source) {
  const JSONObj a = written.GetChild(L"position"), b = source.GetChild(L"position");
  for (const wchar_t* key : {L"x", L"y", L"z"}) ExpectNear(a, b, key);
  EXPECT_EQ(a.GetChild(L"spatialReference").GetLong(L"wkid"), b.GetChild(L"spatialReference").GetLong(L"wkid"));
  // Written headings can be 360 where the source has 0. The remainder makes both 0, while a
  // missing heading stays NaN and fails the comparison.
  const double heading = std::fmod(written.GetDouble(L"heading").value_or(NAN), 360.0);
  EXPECT_NEAR(heading, std::fmod(source.GetDouble(L"heading").value_or(NAN), 360.0), 1e-6);
  ExpectNear(written, source, L"tilt");
}

// Calls the writers one by one on the imported document, so a difference points to a single
// writer. The test after it runs the whole conversion.
TEST(SampleScenesWrittenBack, SlidesEnvironmentGroundAndClippingMatchTheSource) {
  QzRegisterGdalDrivers();
  for (const char* name : {"global-scene", "local-scene"}) {
    SCOPED_TRACE(name);
    const std::string text = ovra::test::ReadText(ovra::test::SamplesDir() / "webscenes" / (std::string(name) + ".json"));
    ASSERT_FALSE(text.empty());
    const JSONObj source(ParseObject(Wide(text).c_str()).get());
    Converter converter;
    // Declared before the project and the repository, so it is destroyed after them and the folder
    // object outlives what is stored in it.
    ovra::test::TempDir folder;
    ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
    ASSERT_EQ(project->New((folder.Path() / "scene.msd").wstring().c_str()), S_OK);
    ComPtr<ICIMRepository> repository = Kesh::As<ICIMRepository>(project.get());
    ComPtr<ICIMMapDocument> document;
    ComPtr<IStringArray> paths;
    // The JSON is parsed again for the import, so the object kept as source for the comparisons is
    // not the one handed to the converter.
    ASSERT_EQ(converter.converter->ConvertWebSceneToCIM(ParseObject(Wide(text).c_str()).get(), repository.get(),
                                                        document.GetAddressOf(), paths.GetAddressOf()),
              S_OK);
    ComPtr<IArrayOfCIMDefinition> maps, definitions;
    document->get_MapDefinitions(maps.GetAddressOf());
    document->get_LayerDefinitions(definitions.GetAddressOf());
    ComPtr<ICIMDefinition> first;
    ASSERT_EQ(maps->get_Item(0, first.GetAddressOf()), S_OK);
    ComPtr<ICIMMapDefinition> map = Kesh::As<ICIMMapDefinition>(first.get());
    ComPtr<IUnknown> resolver;
    ASSERT_EQ(ovra::CreateDocumentMapResolver(document.get(), repository.get(), folder.Path().wstring().c_str(),
                                              resolver.GetAddressOf()),
              S_OK);
    // The scene's own spatial reference as the import chose it (a global scene's is the geographic default).
    BString mapSpatialReference;
    map->get_SpatialReference(mapSpatialReference.Out());
    // The slides are written in the map's own spatial reference, so positions need no projection
    // and can be compared within 1e-6.
    ComPtr<ISpatialReference> target = SpatialReference(converter, mapSpatialReference.c_str());
    ASSERT_TRUE(target);

    const JSONArr sourceSlides = source.GetChild(L"presentation").GetArray(L"slides");
    const JSONArr slides = ovra::WriteSlides(*converter.object, map.get(), target.get(), resolver.get(),
                                             definitions.get(), JSONObj(ovra::CreateJSONObject().get()), {});
    // The loop indexes both arrays with the same i, so the counts have to agree first.
    ASSERT_EQ(slides.GetCount(), sourceSlides.GetCount());
    for (LONG i = 0; i < slides.GetCount(); ++i) {
      const JSONObj slide = slides.GetObj(i), original = sourceSlides.GetObj(i);
      EXPECT_EQ(slide.GetChild(L"title").GetString(L"text").str(), original.GetChild(L"title").GetString(L"text").str());
      // Numbers without gaps show that no bookmark was skipped: the slide at index 0 is slide_1.
      EXPECT_EQ(slide.GetString(L"id").str(), L"slide_" + std::to_wstring(i + 1));
      // rfind with position 0 can match only at the start, so this tests that the thumbnail is
      // embedded as a data URL.
      EXPECT_EQ(slide.GetChild(L"thumbnail").GetString(L"url").str().rfind(L"data:image/", 0), 0u);
      ExpectSameCamera(CameraOf(slide), CameraOf(original));
      const JSONObj geometry = original.GetChild(L"viewpoint").GetChild(L"targetGeometry");
      const JSONObj written = slide.GetChild(L"viewpoint").GetChild(L"targetGeometry");
      // A source slide may have no target geometry. The written one then frames the camera's
      // point, for which the source has no counterpart.
      if (!geometry.IsEmpty())
        for (const wchar_t* key : {L"xmin", L"ymin", L"xmax", L"ymax"}) ExpectNear(written, geometry, key);
    }

    const JSONObj environment = ovra::WriteSceneEnvironment(*converter.object, ViewOf(map.get()).get(), true);
    const JSONObj sourceEnvironment = source.GetChild(L"initialState").GetChild(L"environment");
    const JSONObj lighting = sourceEnvironment.GetChild(L"lighting");
    // Only lighting that the source states is compared.
    if (!lighting.IsEmpty()) {
      ExpectNear(environment.GetChild(L"lighting"), lighting, L"datetime");
      EXPECT_EQ(environment.GetChild(L"lighting").GetBool(L"directShadowsEnabled"),
                lighting.GetBool(L"directShadowsEnabled"));
    }
    // A source that leaves the member out means no stars, so a missing value and an explicit false
    // count as the same.
    EXPECT_EQ(environment.GetBool(L"starsEnabled").value_or(VARIANT_FALSE),
              sourceEnvironment.GetBool(L"starsEnabled").value_or(VARIANT_FALSE));
    EXPECT_EQ(Numbers(environment.GetChild(L"background").GetArray(L"color")),
              Numbers(sourceEnvironment.GetChild(L"background").GetArray(L"color")));
    // Both sides are optional values here: absent on both sides is equal, absent on one side is a
    // difference.
    EXPECT_EQ(environment.GetChild(L"background").GetLong(L"transparency"),
              sourceEnvironment.GetChild(L"background").GetLong(L"transparency"));

    JSONObj scene(ovra::CreateJSONObject().get());
    // Adds its results to the scene object passed in; the clipping area is later written into the
    // same object.
    ovra::WriteSceneGround(*converter.object, document.get(), scene, {});
    const JSONObj ground = scene.GetChild(L"ground"), sourceGround = source.GetChild(L"ground");
    EXPECT_EQ(Numbers(ground.GetArray(L"surfaceColor")), Numbers(sourceGround.GetArray(L"surfaceColor")));
    // Percent to alpha and back truncate both ways: 20 percent is alpha 204, written as 19.
    EXPECT_NEAR(ground.GetLong(L"transparency").value_or(0), sourceGround.GetLong(L"transparency").value_or(0), 1);
    // A source without a constraint is expected to come back with "none" written out, so the
    // default is filled in on the source's side before comparing.
    const BString constraint = sourceGround.GetChild(L"navigationConstraint").GetString(L"type");
    EXPECT_EQ(ground.GetChild(L"navigationConstraint").GetString(L"type").str(),
              constraint.IsEmpty() ? L"none" : constraint.str());

    ovra::WriteClippingArea(*converter.object, map.get(), scene, target.get());
    const JSONObj area = scene.GetChild(L"clippingArea"), sourceArea = source.GetChild(L"clippingArea");
    // Assumes that both samples clip; a new sample without a clipping area would fail here.
    EXPECT_EQ(area.GetBool(L"clip"), VARIANT_TRUE);
    ComPtr<IGeometry> geometry;
    // The written area is turned into a geometry and compared by its envelope, so the test does
    // not depend on the form in which the shape is written.
    ASSERT_EQ(converter->GeometryConverter()->ToGeometry(area.GetChild(L"geometry").Get(), 0, 0,
                                                         geometry.GetAddressOf()),
              S_OK);
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(geometry->get_Envelope(extent.GetAddressOf()), S_OK);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    const JSONObj sourceGeometry = sourceArea.GetChild(L"geometry");
    EXPECT_NEAR(xmin, sourceGeometry.GetDouble(L"xmin").value_or(NAN), 1e-6);
    EXPECT_NEAR(ymin, sourceGeometry.GetDouble(L"ymin").value_or(NAN), 1e-6);
    EXPECT_NEAR(xmax, sourceGeometry.GetDouble(L"xmax").value_or(NAN), 1e-6);
    EXPECT_NEAR(ymax, sourceGeometry.GetDouble(L"ymax").value_or(NAN), 1e-6);
  }
}

// Slot 14 over the imported samples, read back: the slides, lighting, background, ground and clipping area of
// the second import equal those of the first.
struct Imported {
  // Stays the first member: members are destroyed in reverse order, so the map, document and
  // repository are released before the folder object.
  ovra::test::TempDir folder;
  ComPtr<ICIMRepository> repository;
  ComPtr<ICIMMapDocument> document;
  ComPtr<ICIMMapDefinition> map;
};

// Returns void because the fatal assertions need it. They leave only this function, so each caller
// must check HasFatalFailure before using the result. The converter is local, so two imports share
// no converter state.
void Import(const std::wstring& json, Imported& out) {
  Converter converter;
  ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
  ASSERT_EQ(project->New((out.folder.Path() / "scene.msd").wstring().c_str()), S_OK);
  out.repository = Kesh::As<ICIMRepository>(project.get());
  ComPtr<IStringArray> paths;
  ASSERT_EQ(converter.converter->ConvertWebSceneToCIM(ParseObject(json.c_str()).get(), out.repository.get(),
                                                      out.document.GetAddressOf(), paths.GetAddressOf()),
            S_OK);
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> first;
  out.document->get_MapDefinitions(maps.GetAddressOf());
  // Only the first map of the document is taken; a web scene gives its scene as that one.
  ASSERT_EQ(maps->get_Item(0, first.GetAddressOf()), S_OK);
  out.map = Kesh::As<ICIMMapDefinition>(first.get());
  ASSERT_TRUE(out.map);
}

// T is deduced from the getter and from the fallback, and the two must agree. That is why callers
// write LONG{0} or VARIANT_BOOL{VARIANT_FALSE} and not a plain 0.
template <typename T, typename Object>
T Value(Object* object, HRESULT (Object::*get)(T*), T fallback) {
  T value = fallback;
  // Anything but S_OK gives the fallback again, even if the getter has already written to the
  // value. A null object is never called.
  if (!object || (object->*get)(&value) != S_OK) value = fallback;
  return value;
}

// Headings are compared without taking the remainder by 360, since both cameras come from the same
// import code and should use the same form.
void ExpectSameCamera(ICIMCamera* a, ICIMCamera* b) {
  ASSERT_TRUE(a && b);
  for (auto get : {&ICIMCamera::get_X, &ICIMCamera::get_Y, &ICIMCamera::get_Z, &ICIMCamera::get_Heading,
                   &ICIMCamera::get_Tilt})
    EXPECT_NEAR(Value(a, get, 0.0), Value(b, get, 0.0), 1e-6);
}

// The result code is ignored: a getter that writes nothing leaves the text empty, and the caller
// takes that as "no location".
std::string LocationText(ovra::JSONWebConverter&, ICIMBookmark* bookmark) {
  BString text;
  bookmark->get_Location(text.Out());
  return text.ToUtf8();
}

// The extent of geometry JSON text; empty when it gives none.
std::vector<double> Bounds(ovra::JSONWebConverter& converter, const std::string& text) {
  ComPtr<IGeometry> geometry;
  ComPtr<IEnvelope> extent;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  // The steps run from left to right and stop at the first failure, so each pointer is checked
  // before the next step uses it. A caller gets either four numbers or none and has to check the
  // size before indexing.
  if (text.empty() || FAILED(converter.GeometryConverter()->ReadGeometryText(BString(Wide(text)), geometry.GetAddressOf())) ||
      !geometry || FAILED(geometry->get_Envelope(extent.GetAddressOf())) || !extent ||
      FAILED(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax)))
    return {};
  return {xmin, ymin, xmax, ymax};
}

// The path is sample, first import, export, JSON text, second import. Comparing the two imports
// shows what the export loses, whatever form the JSON takes.
TEST(SampleScenesWrittenBack, SlotFourteenKeepsSlidesLightingGroundAndClipping) {
  QzRegisterGdalDrivers();
  for (const char* name : {"global-scene", "local-scene"}) {
    SCOPED_TRACE(name);
    const std::string text = ovra::test::ReadText(ovra::test::SamplesDir() / "webscenes" / (std::string(name) + ".json"));
    Imported first, second;
    Import(Wide(text), first);
    // Import's assertions do not end this test, and without the check the lines below would use
    // null pointers.
    if (HasFatalFailure()) return;
    ComPtr<IUnknown> resolver;
    ASSERT_EQ(ovra::CreateDocumentMapResolver(first.document.get(), first.repository.get(),
                                              first.folder.Path().wstring().c_str(), resolver.GetAddressOf()),
              S_OK);
    Converter exporter;
    ComPtr<IJSONObject> scene;
    ASSERT_EQ(exporter.converter->ConvertCIMSceneToWebScene(first.document.get(), resolver.get(),
                                                            scene.GetAddressOf()),
              S_OK);
    BString written;
    ASSERT_EQ(scene->ToJSONString(written.Out()), S_OK);
    // A slide's base map copy is taken before the elevation layers are added.
    const JSONArr slides = JSONObj(scene.get()).GetChild(L"presentation").GetArray(L"slides");
    ASSERT_GT(slides.GetCount(), 0) << written.ToUtf8();
    // A converter that is false when the array is absent; the whole scene's base map may have
    // elevation layers, but the slide's copy must not.
    EXPECT_FALSE(slides.GetObj(0).GetChild(L"baseMap").GetArray(L"elevationLayers"));
    // The second import reads the serialized text, so values have to survive being printed and
    // parsed as well as being converted.
    Import(written.str(), second);
    if (HasFatalFailure()) return;

    ComPtr<ICIMMap> a = ViewOf(first.map.get()), b = ViewOf(second.map.get());
    ComPtr<IArrayOfCIMBookmark> bookmarksA, bookmarksB;
    a->get_Bookmarks(bookmarksA.GetAddressOf());
    b->get_Bookmarks(bookmarksB.GetAddressOf());
    ASSERT_TRUE(bookmarksA && bookmarksB);
    LONG countA = 0, countB = 0;
    bookmarksA->get_Count(&countA);
    bookmarksB->get_Count(&countB);
    // One index runs through both arrays below.
    ASSERT_EQ(countA, countB);
    for (LONG i = 0; i < countA; ++i) {
      ComPtr<ICIMBookmark> one, two;
      bookmarksA->get_Item(i, one.GetAddressOf());
      bookmarksB->get_Item(i, two.GetAddressOf());
      BString nameA, nameB, thumbnailA, thumbnailB;
      one->get_Name(nameA.Out());
      two->get_Name(nameB.Out());
      EXPECT_EQ(nameA.str(), nameB.str());
      ComPtr<ICIMCamera> cameraA, cameraB;
      one->get_Camera(cameraA.GetAddressOf());
      two->get_Camera(cameraB.GetAddressOf());
      ExpectSameCamera(cameraA.get(), cameraB.get());
      one->get_Thumbnail(thumbnailA.Out());
      two->get_Thumbnail(thumbnailB.Out());
      // Only presence is checked here. The last test compares the images themselves, by their
      // decoded size.
      EXPECT_FALSE(thumbnailA.IsEmpty());
      EXPECT_FALSE(thumbnailB.IsEmpty());
      // A slide without target geometry comes back framing its camera's point.
      if (!LocationText(*exporter.object, one.get()).empty()) {
        const std::vector<double> boundsA = Bounds(*exporter.object, LocationText(*exporter.object, one.get()));
        const std::vector<double> boundsB = Bounds(*exporter.object, LocationText(*exporter.object, two.get()));
        // Ends the test before the loop could read past an empty result.
        ASSERT_EQ(boundsA.size(), 4u);
        ASSERT_EQ(boundsB.size(), 4u);
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(boundsA[k], boundsB[k], 1e-6);
      }
    }

    ComPtr<ICIMIllumination> lightA, lightB;
    a->get_Illumination(lightA.GetAddressOf());
    b->get_Illumination(lightB.GetAddressOf());
    ASSERT_TRUE(lightA && lightB);
    EXPECT_EQ(Value(lightA.get(), &ICIMIllumination::get_IlluminationSource, LONG{0}),
              Value(lightB.get(), &ICIMIllumination::get_IlluminationSource, LONG{0}));
    EXPECT_EQ(Value(lightA.get(), &ICIMIllumination::get_DirectShadows, VARIANT_BOOL{VARIANT_FALSE}),
              Value(lightB.get(), &ICIMIllumination::get_DirectShadows, VARIANT_BOOL{VARIANT_FALSE}));
    EXPECT_EQ(Value(lightA.get(), &ICIMIllumination::get_ShowStars, VARIANT_BOOL{VARIANT_FALSE}),
              Value(lightB.get(), &ICIMIllumination::get_ShowStars, VARIANT_BOOL{VARIANT_FALSE}));
    ComPtr<ICIMTimeInstant> timeA, timeB;
    lightA->get_Time(timeA.GetAddressOf());
    lightB->get_Time(timeB.GetAddressOf());
    // Either both imports have a time or neither has; only then is testing timeA alone enough
    // below.
    ASSERT_EQ(bool(timeA), bool(timeB));
    if (timeA) {
      EXPECT_NEAR(Value(timeA.get(), &ICIMTimeInstant::get_Time, 0.0), Value(timeB.get(), &ICIMTimeInstant::get_Time, 0.0),
                  1e-6);
    }

    ComPtr<ICIMColor> backgroundA, backgroundB;
    first.map->get_BackgroundColor(backgroundA.GetAddressOf());
    second.map->get_BackgroundColor(backgroundB.GetAddressOf());
    ASSERT_TRUE(backgroundA && backgroundB);
    VARIANT_BOOL same = VARIANT_FALSE;
    // The call reports success through its result and equality through the flag. The flag starts
    // false, so a call that writes nothing cannot pass as equal.
    EXPECT_EQ(Kesh::As<IClone>(backgroundA.get())->IsEqual(Kesh::As<IClone>(backgroundB.get()).get(), &same), S_OK);
    EXPECT_TRUE(same);

    EXPECT_EQ(Value(a.get(), &ICIMMap::get_UndergroundNavigation, VARIANT_BOOL{VARIANT_TRUE}),
              Value(b.get(), &ICIMMap::get_UndergroundNavigation, VARIANT_BOOL{VARIANT_TRUE}));
    EXPECT_EQ(Value(a.get(), &ICIMMap::get_Clip, VARIANT_BOOL{VARIANT_FALSE}),
              Value(b.get(), &ICIMMap::get_Clip, VARIANT_BOOL{VARIANT_FALSE}));
    BString clipA, clipB;
    a->get_ClippingGeometry(clipA.Out());
    b->get_ClippingGeometry(clipB.Out());
    // The clipping geometries are compared by their bounds, since the same area may be written as
    // different text.
    const std::vector<double> clipBoundsA = Bounds(*exporter.object, clipA.ToUtf8());
    const std::vector<double> clipBoundsB = Bounds(*exporter.object, clipB.ToUtf8());
    ASSERT_EQ(clipBoundsA.size(), 4u);
    ASSERT_EQ(clipBoundsB.size(), 4u);
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(clipBoundsA[k], clipBoundsB[k], 1e-6);
  }
}

}  // namespace


// Slot 14 as a host calls it, without a map resolver: every slide shows the layers the scene shows (the
// imported layers never had their visibility set) and carries the image the source slide had.
TEST(SampleScenesWrittenBack, SlidesShowTheVisibleLayersAndKeepTheirThumbnailsWithoutAResolver) {
  QzRegisterGdalDrivers();
  const std::string text = ovra::test::ReadText(ovra::test::SamplesDir() / "webscenes" / "global-scene.json");
  const JSONObj source(ParseObject(Wide(text).c_str()).get());
  Imported imported;
  Import(Wide(text), imported);
  if (HasFatalFailure()) return;
  // A map document read from its file holds the images of its repository among its own binary references.
  ComPtr<ICIMMapDocument> stored;
  ComPtr<IArrayOfCIMBinaryReference> images;
  ASSERT_EQ(Kesh::As<IProjectDocument>(imported.repository.get())->get_Document(stored.GetAddressOf()), S_OK);
  ASSERT_EQ(stored->get_BinaryReferences(images.GetAddressOf()), S_OK);
  // Without a resolver the converter has only the document to take thumbnails from, so the
  // references have to be set before the conversion.
  imported.document->putref_BinaryReferences(images.get());
  Converter exporter;
  ComPtr<IJSONObject> scene;
  ASSERT_EQ(exporter.converter->ConvertCIMSceneToWebScene(imported.document.get(), nullptr, scene.GetAddressOf()), S_OK);
  const JSONObj written(scene.get());
  std::vector<std::wstring> shown;
  // Collects the top-level layers only, in the order written. A layer without a visibility member
  // counts as not shown.
  written.GetArray(L"operationalLayers").ForEachObject([&](const JSONObj& layer) {
    if (layer.GetBool(L"visibility").value_or(VARIANT_FALSE)) shown.push_back(layer.GetString(L"id").str());
  });
  // Keeps the comparison in the loop from passing because both lists are empty.
  ASSERT_FALSE(shown.empty()) << written.ToJSONString().ToUtf8();
  const JSONArr slides = written.GetChild(L"presentation").GetArray(L"slides");
  const JSONArr sourceSlides = source.GetChild(L"presentation").GetArray(L"slides");
  ASSERT_EQ(slides.GetCount(), sourceSlides.GetCount());
  for (LONG i = 0; i < slides.GetCount(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::wstring> ids;
    slides.GetObj(i).GetArray(L"visibleLayers").ForEachObject([&](const JSONObj& entry) {
      ids.push_back(entry.GetString(L"id").str());
    });
    // Compares order as well as content: a slide lists its layers in the order of the operational
    // layers.
    EXPECT_EQ(ids, shown);
    const std::string url = slides.GetObj(i).GetChild(L"thumbnail").GetString(L"url").ToUtf8();
    const std::string sourceUrl = sourceSlides.GetObj(i).GetChild(L"thumbnail").GetString(L"url").ToUtf8();
    std::string bytes, sourceBytes;
    // Without a comma, find gives npos, and npos + 1 wraps to 0, so the whole URL would be decoded
    // as if it were image data.
    ASSERT_NE(url.find(','), std::string::npos) << url;
    ASSERT_TRUE(QzBase64Decode(url.substr(url.find(',') + 1), &bytes));
    ASSERT_TRUE(QzBase64Decode(sourceUrl.substr(sourceUrl.find(',') + 1), &sourceBytes));
    // The size in pixels is compared and not the bytes, so an image encoded again still counts as
    // the same one.
    EXPECT_EQ(webmaptest::DecodedImageSize(bytes), webmaptest::DecodedImageSize(sourceBytes));
    // If neither image could be decoded, both sizes could still be equal; a width above 0 rules
    // that out.
    EXPECT_GT(webmaptest::DecodedImageSize(bytes).first, 0);
  }
}
