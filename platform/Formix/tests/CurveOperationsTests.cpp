// The densify and generalize interfaces of curves and the spatial reference comparison.
#include <algorithm>
#include <cmath>
#include <memory>

#include <ogr_geometry.h>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Qzbase/ClassRegistry.h>

#include "Formix/ClassIds.h"
#include "Formix/Geometry.h"
#include "Formix/OgrBridge.h"
#include "Formix/SpatialReference.h"

namespace {

template <class I>
ComPtr<I> New(REFCLSID clsid, REFIID iid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object.OutVoid());
  return object;
}

// A line of 11 vertices, 1 apart, wiggling by 0.01.
ComPtr<IPointCollection> Line() {
  ComPtr<IPointCollection> line = New<IPointCollection>(formix::CLSID_Polyline, IID_IPointCollection);
  for (int i = 0; i <= 10; ++i) line->AddPointCoords(i, (i % 2) * 0.01);
  return line;
}

// Arcs become segments when a geometry is made from them; densifying within a deviation afterwards is
// served and keeps them.
TEST(CurveOperations, ArcsAreSegmentsAndADeviationIsServed) {
  OGRGeometry* made = nullptr;
  ASSERT_EQ(OGRERR_NONE, OGRGeometryFactory::createFromWkt("CIRCULARSTRING (-100 0,0 100,100 0)", nullptr, &made));
  ComPtr<IGeometry> arc;
  ASSERT_EQ(S_OK, formix::CreateGeometry(std::unique_ptr<OGRGeometry>(made), nullptr, arc.GetAddressOf()));
  const OGRGeometry* linear = formix::GetOgrGeometry(arc.get());
  ASSERT_EQ(wkbLineString, wkbFlatten(linear->getGeometryType()));
  const int before = linear->toLineString()->getNumPoints();
  EXPECT_GT(before, 3);
  EXPECT_EQ(S_OK, arc.As<ICurveDensify>()->DensifyCurves(-1.0, 200.0 / 300.0));
  EXPECT_EQ(before, formix::GetOgrGeometry(arc.get())->toLineString()->getNumPoints());
  EXPECT_EQ(E_INVALIDARG, arc.As<ICurveDensify>()->DensifyCurves(-1.0, INFINITY));
}

TEST(CurveOperations, DensifyAndGeneralizeInPlace) {
  ComPtr<IPointCollection> line = Line();
  ComPtr<ICurveDensify> densify = line.As<ICurveDensify>();
  ASSERT_TRUE(densify);
  LONG count = 0;
  // Without curves, the curves-only form changes nothing; a length splits the segments.
  EXPECT_EQ(S_OK, densify->DensifyCurves(-1.0, 0.0));
  line->get_PointCount(&count);
  EXPECT_EQ(11, count);
  EXPECT_EQ(S_OK, densify->DensifyCurves(0.5, 0.0));
  line->get_PointCount(&count);
  EXPECT_EQ(21, count);
  // A deviation below 0 is the library's own as 0 is; a line without curves keeps its vertices under any.
  EXPECT_EQ(S_OK, densify->DensifyCurves(-1.0, -1.0));
  line->get_PointCount(&count);
  EXPECT_EQ(21, count);
  EXPECT_EQ(S_OK, densify->DensifyCurves(-1.0, 0.1));
  line->get_PointCount(&count);
  EXPECT_EQ(21, count);
  EXPECT_EQ(E_INVALIDARG, densify->DensifyCurves(-1.0, std::nan("")));

  ComPtr<IGeneralize> generalize = line.As<IGeneralize>();
  ASSERT_TRUE(generalize);
  EXPECT_EQ(S_OK, generalize->GeneralizeCurve(0.0, VARIANT_FALSE));
  line->get_PointCount(&count);
  EXPECT_EQ(21, count);
  EXPECT_EQ(S_OK, generalize->GeneralizeCurve(0.1, VARIANT_FALSE));
  line->get_PointCount(&count);
  EXPECT_EQ(2, count);

  // Points and envelopes are no curves.
  ComPtr<IPoint> point = New<IPoint>(formix::CLSID_Point, IID_IPoint);
  EXPECT_FALSE(point.As<ICurveDensify>());
  EXPECT_FALSE(point.As<IGeneralize>());
}

TEST(CurveOperations, SpatialReferencesCompareAsIsEqualDoes) {
  ComPtr<ISpatialReferenceFactory> factory =
      New<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment, IID_ISpatialReferenceFactory);
  ComPtr<ISpatialReference> wgs84, again, mercator;
  ASSERT_EQ(S_OK, factory->CreateGeographicCoordinateSystem(4326, &wgs84));
  ASSERT_EQ(S_OK, factory->CreateGeographicCoordinateSystem(4326, &again));
  ASSERT_EQ(S_OK, factory->CreateProjectedCoordinateSystem(3857, &mercator));
  ComPtr<ISpatialReferenceCompare> compare = wgs84.As<ISpatialReferenceCompare>();
  ASSERT_TRUE(compare);
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(S_OK, compare->IsSame(again, 0, &same));
  EXPECT_EQ(VARIANT_TRUE, same);
  EXPECT_EQ(S_OK, compare->IsSame(mercator, 0, &same));
  EXPECT_EQ(VARIANT_FALSE, same);
  EXPECT_EQ(S_OK, compare->IsSame(nullptr, 0, &same));
  EXPECT_EQ(VARIANT_FALSE, same);
  EXPECT_EQ(E_INVALIDARG, compare->IsSame(again, 1, &same));
}

}  // namespace
