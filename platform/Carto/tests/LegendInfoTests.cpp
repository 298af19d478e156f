// The legend patch shapes inside their bounds, and the image result's bytes.
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Qzbase/ClassRegistry.h>

#include "Carto/LegendInfo.h"

namespace {

// A failed creation is recorded and gives a null pointer, since ASSERT cannot return from a
// function with a result.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()));
  return p;
}

// Coordinates go lower corner first, then upper corner: xmin, ymin, xmax, ymax.
ComPtr<IEnvelope> Bounds(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> e = Make<IEnvelope>(formix::CLSID_Envelope);
  e->PutCoords(xmin, ymin, xmax, ymax);
  return e;
}

TEST(LegendPatchShapes, LineAcrossTheMiddleAreaFillingTheBounds) {
  struct Case {
    const CLSID* clsid;
    LONG dimension;
  } cases[] = {{&carto::CLSID_LinePatch, 1}, {&carto::CLSID_AreaPatch, 2}};
  for (const Case& c : cases) {
    ComPtr<ILegendPatchShape> shape = Make<ILegendPatchShape>(*c.clsid);
    ComPtr<IGeometry> geometry;
    // The bounds are off the origin and not square, so mixing up axes or forgetting the offset
    // changes the result.
    ASSERT_EQ(S_OK, shape->ShapeWithin(Bounds(1, 2, 39, 18), &geometry));
    LONG dimension = -1;
    geometry->get_Dimension(&dimension);
    EXPECT_EQ(c.dimension, dimension);
    ComPtr<IEnvelope> extent;
    geometry->get_Envelope(&extent);
    double xmin, ymin, xmax, ymax;
    extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(1, xmin);
    EXPECT_EQ(39, xmax);
    // The line runs the full width at half height, (2 + 18) / 2 = 10, so its extent has no height.
    // The area reaches from 2 to 18.
    EXPECT_EQ(c.dimension == 1 ? 10 : 2, ymin);
    EXPECT_EQ(c.dimension == 1 ? 10 : 18, ymax);
    // Empty or missing bounds give no shape.
    geometry = nullptr;
    // The width is 5 - 5 = 0 while the height is 4, so one collapsed side is enough to count as
    // empty. Geometry was cleared before, which lets the last check show that neither refusal set
    // it.
    EXPECT_EQ(E_INVALIDARG, shape->ShapeWithin(Bounds(5, 5, 5, 9), &geometry));
    EXPECT_EQ(E_POINTER, shape->ShapeWithin(nullptr, &geometry));
    EXPECT_FALSE(geometry);
  }
}

TEST(LegendResults, ImageResultHandsOutCopiesOfItsBytes) {
  ComPtr<IImageResult> image = Make<IImageResult>(carto::CLSID_ImageResult);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
  image->putref_MimeData(bytes);
  SAFEARRAY* first = nullptr;
  SAFEARRAY* second = nullptr;
  ASSERT_EQ(S_OK, image->get_MimeData(&first));
  ASSERT_EQ(S_OK, image->get_MimeData(&second));
  ASSERT_TRUE(first && second);
  // Only the addresses are compared: two reads must give two separate arrays, neither of them the
  // one that was set. That is why the caller may destroy both below without touching the bytes
  // held by the result.
  EXPECT_NE(first, second);
  EXPECT_NE(bytes, first);
  SafeArrayDestroy(first);
  SafeArrayDestroy(second);
}

}  // namespace
