// Heights and measures of geometries: awareness, points, JSON tuples and projection.
#include <cmath>

#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Formix/ClassIds.h"
#include "Formix/JSONConverterGeometry.h"
#include "Formix/OgrBridge.h"

namespace {

ComPtr<IJSONConverterGeometry> Converter() {
  ComPtr<IJSONConverterGeometry> converter;
  QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, 23, IID_IJSONConverterGeometry, converter.OutVoid());
  return converter;
}

// A failed read is recorded without ending the test, so callers that go on to use the geometry
// assert it themselves where null matters. The message narrows the text character by character,
// which suits the ASCII JSON used here.
ComPtr<IGeometry> Read(const std::wstring& json) {
  ComPtr<IGeometry> g;
  EXPECT_EQ(S_OK, Converter()->ReadGeometryText(BString(json), &g)) << std::string(json.begin(), json.end());
  return g;
}

std::wstring Write(IGeometry* g) {
  BString json;
  EXPECT_EQ(S_OK, Converter()->WriteGeometryText(g, 8, &json));
  return json.c_str();
}

// Picks the interface by `z`: IZAware for heights, IMAware for measures. A geometry lacking the
// interface fails the test and also reads as not aware, so this helper does not suit envelopes.
bool Aware(IGeometry* g, bool z) {
  VARIANT_BOOL aware = VARIANT_FALSE;
  if (z) {
    ComPtr<IZAware> a;
    g->QueryInterface(IID_IZAware, a.OutVoid());
    EXPECT_TRUE(a);
    if (a) a->get_ZAware(&aware);
  } else {
    ComPtr<IMAware> a;
    g->QueryInterface(IID_IMAware, a.OutVoid());
    EXPECT_TRUE(a);
    if (a) a->get_MAware(&aware);
  }
  // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
  return aware != VARIANT_FALSE;
}

TEST(ZMGeometry, JsonTuplesRoundTripWithTheirAwareness) {
  struct Case {
    const wchar_t* json;
    bool z, m;
  };
  // The input doubles as the expected output, so key order and number format must match too. A
  // single point shows its values by key, while the other shapes need hasZ and hasM to say what
  // the extra places mean: with hasM alone, the third number of [0,0,1] is the measure 1. The null
  // in [9,9,1,null] is a vertex without a measure, in a geometry that still has measures.
  const Case cases[] = {
      {L"{\"x\":1,\"y\":2,\"z\":3,\"m\":4}", true, true},
      {L"{\"x\":1,\"y\":2,\"m\":4}", false, true},
      {L"{\"x\":1,\"y\":2}", false, false},
      {L"{\"hasZ\":true,\"points\":[[1,2,3],[4,5,6]]}", true, false},
      {L"{\"hasZ\":true,\"hasM\":true,\"paths\":[[[0,0,10,0],[3,4,12,5]],[[9,9,1,null]]]}", true, true},
      {L"{\"hasM\":true,\"rings\":[[[0,0,1],[0,2,2],[2,2,3],[2,0,4],[0,0,1]]]}", false, true},
      {L"{\"hasZ\":true,\"hasM\":true,\"rings\":[[[0,0,5,1],[0,2,6,2],[2,2,7,3],[2,0,8,4],[0,0,5,1]]]}", true, true},
      {L"{\"paths\":[[[0,0],[3,4]]]}", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json, c.json + wcslen(c.json)));
    ComPtr<IGeometry> g = Read(c.json);
    ASSERT_TRUE(g);
    EXPECT_EQ(c.z, Aware(g, true));
    EXPECT_EQ(c.m, Aware(g, false));
    EXPECT_EQ(c.json, Write(g));
  }
}

TEST(ZMGeometry, PointsKeepHeightAndMeasureThroughProjection) {
  ComPtr<IGeometry> g = Read(L"{\"x\":10,\"y\":50,\"z\":120.5,\"m\":7,\"spatialReference\":{\"wkid\":4326}}");
  ASSERT_TRUE(g);
  ComPtr<ISpatialReferenceFactory2> factory;
  QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, 23, IID_ISpatialReferenceFactory2, factory.OutVoid());
  ComPtr<ISpatialReference> mercator;
  ASSERT_EQ(S_OK, factory->CreateSpatialReference(3857, &mercator));
  // Project changes the geometry in place, so the IPoint queried from it below reads the projected
  // position.
  ASSERT_EQ(S_OK, g->Project(mercator));
  ComPtr<IPoint> p;
  g->QueryInterface(IID_IPoint, p.OutVoid());
  double x = 0, z = 0, m = 0;
  p->get_X(&x);
  p->get_Z(&z);
  p->get_M(&m);
  // Web Mercator x is the radius times the longitude in radians: 6378137 × 10 × π / 180 ≈
  // 1113194.9. Height and measure are compared exactly because projecting must not touch them.
  EXPECT_NEAR(1113194.9, x, 0.1);
  EXPECT_EQ(120.5, z);
  EXPECT_EQ(7.0, m);
  // Moving the point keeps both; a 2D point has neither.
  p->PutCoords(1, 2);
  p->get_Z(&z);
  EXPECT_EQ(120.5, z);
  ComPtr<IGeometry> flat = Read(L"{\"x\":1,\"y\":2}");
  ComPtr<IPoint> q;
  flat->QueryInterface(IID_IPoint, q.OutVoid());
  q->get_Z(&z);
  // A missing height reads as NaN, which equals nothing, itself included, so EXPECT_EQ could not
  // check it.
  EXPECT_TRUE(std::isnan(z));
  // Setting a measure on a point without one also switches its measure awareness on, which is why
  // "m" then appears in the JSON.
  ASSERT_EQ(S_OK, q->put_M(3));
  EXPECT_TRUE(Aware(flat, false));
  EXPECT_EQ(L"{\"x\":1,\"y\":2,\"m\":3}", Write(flat));
}

TEST(ZMGeometry, AwarenessSwitchesAddAndDropValues) {
  ComPtr<IGeometry> g = Read(L"{\"hasZ\":true,\"paths\":[[[0,0,1],[1,1,2]]]}");
  ComPtr<IZAware> z;
  ComPtr<IMAware> m;
  g->QueryInterface(IID_IZAware, z.OutVoid());
  g->QueryInterface(IID_IMAware, m.OutVoid());
  // Switching awareness on invents no values: the vertices get an unset measure, written as null,
  // so [0,0,1] becomes [0,0,1,null].
  ASSERT_EQ(S_OK, m->put_MAware(VARIANT_TRUE));
  EXPECT_EQ(L"{\"hasZ\":true,\"hasM\":true,\"paths\":[[[0,0,1,null],[1,1,2,null]]]}", Write(g));
  // Dropping heights removes the third place and the measure moves up into it: [0,0,1,null]
  // becomes [0,0,null]. Only hasM tells a reader that this null is a measure.
  ASSERT_EQ(S_OK, z->put_ZAware(VARIANT_FALSE));
  EXPECT_EQ(L"{\"hasM\":true,\"paths\":[[[0,0,null],[1,1,null]]]}", Write(g));
  // Envelopes are flat.
  ComPtr<IGeometry> e = Read(L"{\"xmin\":0,\"ymin\":0,\"xmax\":1,\"ymax\":1}");
  ComPtr<IZAware> none;
  EXPECT_EQ(E_NOINTERFACE, e->QueryInterface(IID_IZAware, none.OutVoid()));
}

TEST(ZMGeometry, BadTuplesAreRefused) {
  // Each text breaks one rule: a flag that is a number instead of a boolean, a string as a height
  // inside a tuple, a string as a point's height, and an object in the place of a measure.
  for (const wchar_t* json : {L"{\"hasZ\":1,\"points\":[[1,2,3]]}", L"{\"hasZ\":true,\"points\":[[1,2,\"3\"]]}",
                              L"{\"x\":1,\"y\":2,\"z\":\"high\"}", L"{\"hasM\":true,\"paths\":[[[0,0,{}]]]}"}) {
    ComPtr<IGeometry> g;
    EXPECT_EQ(E_INVALIDARG, Converter()->ReadGeometryText(BString(json), &g)) << std::string(json, json + wcslen(json));
  }
}

}  // namespace
