/*
 * Applies a print request's mapOptions and a web map's initialState to a map definition and checks
 * what ends up on the map. The tests parse a JSON literal, pass it with a converter to
 * ApplyPrintMapOptions or ApplyInitialState, and then read extent, spatial reference, scale,
 * rotation and time settings back through small helpers. The maps start in Web Mercator (wkid
 * 3857), so a changed or projected reference shows up against that value. Problems are reported on
 * two channels, the HRESULT and the converter's message list, and the map options test checks both
 * together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "WebMapTestSupport.h"
#include "webmap/PrintMapExtent.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// A parse error is recorded with ADD_FAILURE because the fatal ASSERT macros cannot be used in a
// function that returns a value. The test carries on with whatever the object holds.
JSONObj Json(const wchar_t* text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (!object || FAILED(object->FromJSONString(BString(text)))) ADD_FAILURE() << "bad JSON";
  return JSONObj(object.get());
}

ComPtr<ICIMMapDefinition> MapIn3857() {
  auto map = CreateAs<ICIMMapDefinition>(CLSID_CIMMap);
  map->put_SpatialReference(L"{\"wkid\":3857}");
  return map;
}

// Taking the getter as a member pointer lets one helper serve several text properties. The
// getter's HRESULT is dropped, so a property that leaves the string alone reads as an empty text.
std::wstring Text(ICIMMapDefinition* map, HRESULT (ICIMMapDefinition::*get)(BSTR*)) {
  BString text;
  (map->*get)(text.Out());
  return text.str();
}

// The envelope and spatial reference code of the map's extent JSON; nullopt without one.
struct Box {
  double xmin, ymin, xmax, ymax;
  LONG wkid;
};
std::optional<Box> ExtentOf(ICIMMapDefinition* map) {
  const std::wstring text = Text(map, &ICIMMapDefinition::get_DefaultExtent);
  // An empty text means that no extent was set; it must be caught here, before the text is parsed
  // as JSON.
  if (text.empty()) return std::nullopt;
  JSONObj json = Json(text.c_str());
  // The extent text is expected to hold all four coordinates as numbers. Only the wkid has a
  // fallback, 0, which no row that expects an extent uses.
  Box box{*json.GetDouble(L"xmin"), *json.GetDouble(L"ymin"), *json.GetDouble(L"xmax"), *json.GetDouble(L"ymax"),
          json.GetChild(L"spatialReference").GetLong(L"wkid").value_or(0)};
  return box;
}

LONG MapWkid(ICIMMapDefinition* map) {
  return Json(Text(map, &ICIMMapDefinition::get_SpatialReference).c_str()).GetLong(L"wkid").value_or(0);
}

// A missing or empty extent fails the whole call: the scale of 5000 in those rows is not applied
// either. An extent that is present but unusable is merely skipped, so the call returns S_OK and
// scale and rotation still reach the map. Rotation is stored with the sign it came with, unlike
// the initial state's viewpoint rotation.
TEST(PrintMapExtent, MapOptionsSetExtentSpatialReferenceScaleAndRotation) {
  struct Case {
    const char* what;
    const wchar_t* options;
    HRESULT hr;
    bool extent;
    LONG extentWkid, mapWkid;
    double scale, rotation;  // 0: unset
  } cases[] = {
      {"extent without reference takes the map's",
       LR"({"extent":{"xmin":0,"ymin":0,"xmax":10,"ymax":5},"scale":5000,"rotation":30})", S_OK, true, 3857, 3857, 5000,
       30},
      {"extent in another reference moves the map to it",
       LR"({"extent":{"xmin":5,"ymin":45,"xmax":15,"ymax":55,"spatialReference":{"wkid":4326}},"rotation":-30})", S_OK,
       true, 4326, 4326, 0, -30},
      {"extent in an unknown reference is passed over",
       LR"({"extent":{"xmin":0,"ymin":0,"xmax":10,"ymax":5,"spatialReference":{"wkid":999999}},"scale":100})", S_OK, false,
       0, 3857, 100, 0},
      {"extent that is no envelope is passed over", LR"({"extent":{"x":1,"y":2},"scale":7})", S_OK, false, 0, 3857, 7, 0},
      {"extent with NaN is passed over",
       LR"({"extent":{"xmin":"NaN","ymin":0,"xmax":10,"ymax":5},"rotation":30})", S_OK, false, 0, 3857, 0, 30},
      {"no extent", LR"({"scale":5000,"rotation":30})", E_INVALIDARG, false, 0, 3857, 0, 0},
      {"an empty extent", LR"({"extent":{},"scale":5000})", E_INVALIDARG, false, 0, 3857, 0, 0},
      {"scale and rotation of text are absent",
       LR"({"extent":{"xmin":0,"ymin":0,"xmax":10,"ymax":5},"scale":"5000","rotation":"30"})", S_OK, true, 3857, 3857,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    webmaptest::Converter holder;
    // A new map and converter per row keep a scale, extent or message of one row from satisfying
    // the next.
    ComPtr<ICIMMapDefinition> map = MapIn3857();
    EXPECT_EQ(c.hr, ApplyPrintMapOptions(*holder.object, Json(c.options), map.get()));
    std::optional<Box> extent = ExtentOf(map.get());
    // This assertion is fatal, so a mismatch ends the whole test and the later rows do not run.
    ASSERT_EQ(c.extent, extent.has_value());
    if (extent) {
      EXPECT_EQ(c.extentWkid, extent->wkid);
    }
    EXPECT_EQ(c.mapWkid, MapWkid(map.get()));
    // Unset is read as the fallback 0.0, so the rows use nonzero scales and rotations wherever a
    // value is expected.
    EXPECT_EQ(c.scale, Kesh::DoubleOr(map.get(), &ICIMMapDefinition::get_Scale, 0.0));
    EXPECT_EQ(c.rotation, Kesh::DoubleOr(map.get(), &ICIMMapDefinition::get_Rotation, 0.0));
    // A failure leaves exactly one message. A skipped extent counts as success here and must leave
    // none.
    if (FAILED(c.hr)) {
      ASSERT_EQ(1u, holder.object->Messages().size());
      EXPECT_EQ(L"Required 'mapOptions.extent' property missing from web map JSON.",
                holder.object->Messages()[0].text.str());
    } else {
      EXPECT_TRUE(holder.object->Messages().empty());
    }
  }
}

// Each axis is put in order by itself: x from 10 to 0 becomes 0 to 10, and y from 5 to 0 becomes 0
// to 5.
TEST(PrintMapExtent, AReversedExtentIsTakenInOrder) {
  webmaptest::Converter holder;
  ComPtr<ICIMMapDefinition> map = MapIn3857();
  EXPECT_EQ(S_OK, ApplyPrintMapOptions(*holder.object, Json(LR"({"extent":{"xmin":10,"ymin":5,"xmax":0,"ymax":0}})"),
                                       map.get()));
  std::optional<Box> box = ExtentOf(map.get());
  ASSERT_TRUE(box);
  EXPECT_EQ(0, box->xmin);
  EXPECT_EQ(0, box->ymin);
  EXPECT_EQ(10, box->xmax);
  EXPECT_EQ(5, box->ymax);
}

// Start and end (OLE dates, NaN when open) of the time settings' value or extent; nullopt without settings.
struct Span {
  double start, end;
};
// The flag picks the property: true reads the time value, which map options set, and false the
// time extent, which the initial state sets.
std::optional<Span> TimeOf(ICIMMapDefinition* map, bool value) {
  ComPtr<ICIMTimeSettings> settings;
  if (map->get_TimeSettings(settings.GetAddressOf()) != S_OK || !settings) return std::nullopt;
  ComPtr<ICIMTimeExtent> extent;
  // The pair -1, -1 marks settings that exist but lack the requested property. It differs both
  // from nullopt, no settings at all, and from NaN, an open end.
  if ((value ? settings->get_TimeValue(extent.GetAddressOf()) : settings->get_TimeExtent(extent.GetAddressOf())) != S_OK)
    return Span{-1, -1};
  // Both ends start as NaN and are overwritten only when the instant exists, which is how an open
  // end is reported.
  Span span{NAN, NAN};
  ComPtr<ICIMTimeInstant> start, end;
  if (extent->get_StartTime(start.GetAddressOf()) == S_OK) start->get_Time(&span.start);
  if (extent->get_EndTime(end.GetAddressOf()) == S_OK) end->get_Time(&span.end);
  return span;
}

// NaN is unequal to itself, so openness is compared first and the numbers only where a finite one
// is expected. OLE dates count days, which makes the tolerance of 1e-9 less than a tenth of a
// millisecond. A fatal failure in here returns from this helper only.
void ExpectSpan(const std::optional<Span>& span, double start, double end) {
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(std::isnan(start), std::isnan(span->start));
  EXPECT_EQ(std::isnan(end), std::isnan(span->end));
  if (!std::isnan(start)) {
    EXPECT_NEAR(start, span->start, 1e-9);
  }
  if (!std::isnan(end)) {
    EXPECT_NEAR(end, span->end, 1e-9);
  }
}

// One map serves all steps, so the order matters: the four times that must create nothing (empty,
// text, all null, reversed) come before the first valid one, after which settings exist. A single
// element then gives equal start and end, and the last call replaces that with a span open at its
// start.
TEST(PrintMapExtent, MapOptionsTimeMakesTimeSettingsOnlyForATimeValue) {
  const double t1 = ConvertFromJStime(1.6e12), t2 = ConvertFromJStime(1.7e12);
  webmaptest::Converter holder;
  ComPtr<ICIMMapDefinition> map = MapIn3857();
  const wchar_t* none[] = {LR"({"extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},"time":[]})",
                           LR"({"extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},"time":"1600000000000"})",
                           LR"({"extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},"time":[null,null]})",
                           LR"({"extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},"time":[1700000000000,1600000000000]})"};
  for (const wchar_t* options : none) {
    EXPECT_EQ(S_OK, ApplyPrintMapOptions(*holder.object, Json(options), map.get()));
    EXPECT_FALSE(TimeOf(map.get(), true).has_value());
  }
  ApplyPrintMapOptions(*holder.object, Json(LR"({"extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},"time":[1600000000000]})"),
                       map.get());
  ExpectSpan(TimeOf(map.get(), true), t1, t1);
  ApplyPrintMapOptions(*holder.object,
                       Json(LR"({"extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},"time":[null,1700000000000]})"), map.get());
  ExpectSpan(TimeOf(map.get(), true), NAN, t2);
}

TEST(PrintMapExtent, InitialStateTimeExtentOnlyWithoutTimeSettings) {
  const double t1 = ConvertFromJStime(1.6e12), t2 = ConvertFromJStime(1.7e12);
  // Elements after the second are ignored, as the 5 in the second row shows. A lone null still
  // creates settings with both ends open, whereas [null,null] in the map options creates none.
  struct Case {
    const char* what;
    const wchar_t* state;
    double start, end;
  } cases[] = {
      {"one element: an instant", LR"({"timeExtent":[1600000000000]})", t1, t1},
      {"open at its start", LR"({"timeExtent":[null,1700000000000,5]})", NAN, t2},
      {"one null element", LR"({"timeExtent":[null]})", NAN, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    webmaptest::Converter holder;
    ComPtr<ICIMMapDefinition> map = MapIn3857();
    ApplyInitialState(*holder.object, Json(c.state), map.get());
    ExpectSpan(TimeOf(map.get(), false), c.start, c.end);
  }
  // Time settings that the widgets gave win; an empty array makes none.
  webmaptest::Converter holder;
  ComPtr<ICIMMapDefinition> map = MapIn3857();
  ApplyInitialState(*holder.object, Json(LR"({"timeExtent":[]})"), map.get());
  EXPECT_FALSE(TimeOf(map.get(), false).has_value());
  // Settings without any content are enough to count as given by the widgets.
  map->putref_TimeSettings(CreateAs<ICIMTimeSettings>(CLSID_CIMTimeSettings).get());
  ApplyInitialState(*holder.object, Json(LR"({"timeExtent":[1600000000000]})"), map.get());
  // The helper's -1 shows that the settings still have no time extent, so the state's time was not
  // written into them.
  EXPECT_EQ(-1, TimeOf(map.get(), false)->start);
}

// A viewpoint rotation of 30 is normally stored as -30. It keeps its sign only for the one
// application name, spelled in exact case, together with version 2.1; at version 2.2 or with the
// name in lower case it is negated again.
TEST(PrintMapExtent, InitialStateViewpointRotationAndAuthoringApplication) {
  struct Case {
    const wchar_t* app;
    double version, rotation;
  } cases[] = {{L"", 2.31, -30}, {L"Zintar Orrin", 2.1, 30}, {L"Zintar Orrin", 2.2, -30}, {L"zintar orrin", 2.1, -30}};
  for (const Case& c : cases) {
    webmaptest::Converter holder;
    // Name and version are read from the converter, so both have to be set before the state is
    // applied.
    holder.object->AuthoringApp() = String(c.app);
    holder.object->WebMapVersion() = c.version;
    ComPtr<ICIMMapDefinition> map = MapIn3857();
    ApplyInitialState(*holder.object, Json(LR"({"viewpoint":{"rotation":30}})"), map.get());
    EXPECT_EQ(c.rotation, Kesh::DoubleOr(map.get(), &ICIMMapDefinition::get_Rotation, 0.0));
    // A viewpoint without a target geometry leaves the extent unset.
    EXPECT_FALSE(ExtentOf(map.get()).has_value());
  }
}

TEST(PrintMapExtent, InitialStateViewpointGeometryBecomesTheExtent) {
  // 1000 pixels at 96 dpi and 1:10000 are 2645.83 m across.
  const double side = 10000 * 1000 / 96.0 * 0.0254;
  webmaptest::Converter holder;
  ComPtr<ICIMMapDefinition> map = MapIn3857();
  ApplyInitialState(*holder.object,
                    Json(LR"({"viewpoint":{"scale":10000,"targetGeometry":{"x":1000,"y":2000,"spatialReference":{"wkid":3857}}}})"),
                    map.get());
  std::optional<Box> box = ExtentOf(map.get());
  ASSERT_TRUE(box);
  // Half of the side is 1322.92, so around the point (1000, 2000) the box begins at x = -322.92
  // and ends at y = 3322.92.
  EXPECT_NEAR(1000 - side / 2, box->xmin, 1e-6);
  EXPECT_NEAR(2000 + side / 2, box->ymax, 1e-6);
  EXPECT_EQ(10000, Kesh::DoubleOr(map.get(), &ICIMMapDefinition::get_Scale, 0.0));

  // Without a scale: the horizon of web mercator, centred on the point.
  map = MapIn3857();
  ApplyInitialState(*holder.object,
                    Json(LR"({"viewpoint":{"targetGeometry":{"x":1000,"y":2000,"spatialReference":{"wkid":3857}}}})"),
                    map.get());
  box = ExtentOf(map.get());
  ASSERT_TRUE(box);
  // The expected limits are rounded constants, hence the tolerance of one metre instead of 1e-6.
  EXPECT_NEAR(1000 - 20037508.34, box->xmin, 1);
  EXPECT_NEAR(2000 + 20048966.1, box->ymax, 1);

  // An envelope in degrees is projected to the map's reference; a line changes nothing.
  map = MapIn3857();
  ApplyInitialState(*holder.object,
                    Json(LR"({"viewpoint":{"targetGeometry":{"xmin":0,"ymin":0,"xmax":10,"ymax":10,"spatialReference":{"wkid":4326}}}})"),
                    map.get());
  box = ExtentOf(map.get());
  ASSERT_TRUE(box);
  EXPECT_EQ(3857, box->wkid);
  // Ten degrees of longitude are 10/180 of 20037508.34 m, which is 1113194.9 m.
  EXPECT_NEAR(1113194.9, box->xmax, 1);
  map = MapIn3857();
  ApplyInitialState(*holder.object, Json(LR"({"viewpoint":{"targetGeometry":{"paths":[[[0,0],[1,1]]]}}})"), map.get());
  EXPECT_FALSE(ExtentOf(map.get()).has_value());
}

}  // namespace
}  // namespace ovra
