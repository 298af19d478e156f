/*
 * Exercises the layout utility through its COM interfaces, with objects made by the class registry
 * and results compared against tables. Listing and finding share one layout, parsed afresh from
 * JSON text in each of those tests, so the nested groups in that text decide the expected order
 * and matches. The camera test builds its own spatial references and gives each row a camera with
 * known starting values, so that a refused call can be told from one that wrote something. Result
 * codes are checked together with outputs, because S_FALSE and the failure codes also promise
 * something about what is left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <Formix/ClassIds.h>
#include <Formix/GeometryTypes.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "Mervel/LayoutUtility.h"

namespace {

// The creation result is dropped, so a failed creation shows up as an empty pointer.
ComPtr<ILayoutUtility> Utility() {
  ComPtr<ILayoutUtility> utility;
  QzCreateInstance(mervel::CLSID_LayoutUtility, nullptr, CLSCTX_ALL, IID_ILayoutUtility, utility.OutVoid());
  return utility;
}

// Parses CIM JSON into whatever object its "type" names. Without a serializer the parse is skipped
// and the pointer stays empty.
ComPtr<IUnknown> Read(const wchar_t* json) {
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(json, &object);
  return object;
}

// Two map frames, one inside a group of a group, a legend and two texts of the same name.
const wchar_t* kLayout = LR"({"type":"CIMLayout","elements":[
  {"type":"CIMMapFrame","name":"Main"},
  {"type":"CIMGraphicElement","name":"{Date}"},
  {"type":"CIMGroupElement","name":"Side","elements":[
    {"type":"CIMLegend","name":"Legend"},
    {"type":"CIMGroupElement","name":"Inner","elements":[
      {"type":"CIMMapFrame","name":"Overview"},
      {"type":"CIMGraphicElement","name":"{Date}"}]}]}]})";

// Joins the names in list order, so a comparison checks the order and the number of elements as
// well as their names. An empty list gives an empty string.
std::wstring Names(IArrayOfCIMElement* elements) {
  std::wstring names;
  LONG count = 0;
  elements->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMElement> element;
    elements->get_Item(i, &element);
    BString name;
    element->get_Name(&name);
    names += (i ? L"," : L"") + name.str();
  }
  return names;
}

TEST(LayoutUtility, ListsElementsByInterfaceIntoGroups) {
  auto utility = Utility();
  ASSERT_TRUE(utility);
  auto layout = Read(kLayout);
  ASSERT_TRUE(layout);
  // The names are in document order with a group ahead of its contents: "Side" comes before
  // "Inner", and "Overview" is reached two groups down. Elements with equal names are both listed,
  // and an interface that nothing implements gives S_OK with an empty list.
  struct Case {
    IID iid;
    const wchar_t* names;
  } cases[] = {{IID_ICIMMapFrame, L"Main,Overview"},
               {IID_ICIMLegend, L"Legend"},
               {IID_ICIMElementContainer, L"Side,Inner"},
               {IID_ICIMGraphicElement, L"{Date},{Date}"},
               {IID_ICIMScaleBar, L""}};
  for (const Case& c : cases) {
    ComPtr<IArrayOfCIMElement> list;
    // ListElements fills a list that the caller creates. A new list per row keeps the names of one
    // interface out of the next comparison.
    QzCreateInstance(CLSID_ArrayOfCIMElement, nullptr, CLSCTX_ALL, IID_IArrayOfCIMElement, list.OutVoid());
    ASSERT_EQ(S_OK, utility->ListElements(layout, c.iid, list));
    EXPECT_EQ(c.names, Names(list));
  }
  // A map frame holds no elements of its own to list.
  ComPtr<IArrayOfCIMElement> list;
  QzCreateInstance(CLSID_ArrayOfCIMElement, nullptr, CLSCTX_ALL, IID_IArrayOfCIMElement, list.OutVoid());
  EXPECT_EQ(E_INVALIDARG, utility->ListElements(Read(LR"({"type":"CIMMapFrame"})"), IID_ICIMElement, list));
  // The layout is valid here, so E_POINTER comes from the null list alone.
  EXPECT_EQ(E_POINTER, utility->ListElements(layout, IID_ICIMElement, nullptr));
}

TEST(LayoutUtility, FindsTheFirstElementOfAWholeName) {
  auto utility = Utility();
  auto layout = Read(kLayout);
  // Matching is whole and case-sensitive: "Over" and "overview" both miss "Overview". "Inner"
  // shows that groups can be found too, not just leaf elements. A miss is S_FALSE, which FAILED()
  // does not catch.
  struct Case {
    const wchar_t* name;
    HRESULT hr;
    bool mapFrame;
  } cases[] = {{L"Overview", S_OK, true}, {L"Inner", S_OK, false}, {L"overview", S_FALSE, false},
               {L"Over", S_FALSE, false}, {L"", S_FALSE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.name));
    ComPtr<ICIMElement> element;
    EXPECT_EQ(c.hr, utility->FindElementByName(layout, c.name, &element));
    EXPECT_EQ(c.hr == S_OK, static_cast<bool>(element));
    // On a miss the element is empty, and the cast of an empty pointer must then be empty as well.
    EXPECT_EQ(c.mapFrame, static_cast<bool>(element.As<ICIMMapFrame>()));
  }
}

TEST(LayoutUtility, FitsTheCameraToTheExtentWithinTheFrame) {
  auto utility = Utility();
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  ComPtr<ISpatialReference> mercator, wgs84;
  factory->CreateProjectedCoordinateSystem(3857, &mercator);
  factory->CreateGeographicCoordinateSystem(4326, &wgs84);
  // Metres along one degree of the equator on a sphere of radius 6378137 m, about 111319.49.
  const double degree = 6378137.0 * M_PI / 180.0;
  // Envelopes are written xmin, ymin, xmax, ymax. The scale is ground metres over frame metres,
  // taken on the axis that needs the larger value. For "height rules" the frame is 4 by 2 inches:
  // the width needs 1000 / 0.1016, about 9843, and the height 4000 / 0.0508, about 78740, so the
  // height decides. Without a spatial reference the extent counts as metres. Degrees use the
  // equator's length even for latitudes 40 to 60.
  struct Case {
    const char* what;
    WKSEnvelope extent;
    ISpatialReference* sr;
    WKSEnvelope frame;
    LONG units;
    HRESULT hr;
    // Expected camera values after the call. Refused rows hold 1, 2, 3, the values put in before
    // it, so they prove that a refusal leaves the camera untouched.
    double x, y, scale;
  } cases[] = {
      // 10 km across a 10 cm wide frame: 1:100000; the taller side of the frame leaves room.
      {"width rules", {0, 0, 10000, 5000}, mercator, {0, 0, 10, 10}, formix::kUnitCentimeters, S_OK, 5000, 2500, 1e5},
      {"height rules", {0, 0, 1000, 4000}, mercator, {1, 1, 5, 3}, formix::kUnitInches, S_OK, 500, 2000,
       4000 / (2 * 0.0254)},
      {"points", {-10, -10, 10, 10}, nullptr, {0, 0, 72, 72}, formix::kUnitPoints, S_OK, 0, 0, 20 / 0.0254},
      {"degrees on the equator", {0, 40, 20, 60}, wgs84, {0, 0, 200, 200}, formix::kUnitMillimeters, S_OK, 10, 50,
       20 * degree / 0.2},
      {"a line of an extent", {0, 0, 100, 0}, mercator, {0, 0, 1, 1}, formix::kUnitMeters, S_OK, 50, 0, 100},
      {"empty extent", {5, 5, 5, 5}, mercator, {0, 0, 1, 1}, formix::kUnitInches, E_INVALIDARG, 1, 2, 3},
      {"reversed extent", {10, 0, 0, 10}, mercator, {0, 0, 1, 1}, formix::kUnitInches, E_INVALIDARG, 1, 2, 3},
      {"NaN extent", {NAN, 0, 10, 10}, mercator, {0, 0, 1, 1}, formix::kUnitInches, E_INVALIDARG, 1, 2, 3},
      {"flat frame", {0, 0, 10, 10}, mercator, {0, 0, 1, 0}, formix::kUnitInches, E_INVALIDARG, 1, 2, 3},
      {"page in degrees", {0, 0, 10, 10}, mercator, {0, 0, 1, 1}, formix::kUnitDecimalDegrees, E_INVALIDARG, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<ICIMCamera> camera;
    QzCreateInstance(CLSID_CIMViewCamera, nullptr, CLSCTX_ALL, IID_ICIMCamera, camera.OutVoid());
    camera->put_X(1);
    camera->put_Y(2);
    camera->put_Scale(3);
    // No row expects the heading to change, whether the fit succeeds or is refused.
    camera->put_Heading(-30);
    EXPECT_EQ(c.hr, utility->FitCameraToExtent(camera, c.extent, c.sr, c.frame, c.units));
    double x = 0, y = 0, scale = 0, heading = 0;
    camera->get_X(&x);
    camera->get_Y(&y);
    camera->get_Scale(&scale);
    camera->get_Heading(&heading);
    EXPECT_DOUBLE_EQ(c.x, x);
    EXPECT_DOUBLE_EQ(c.y, y);
    // The tolerance is relative, since the expected scales run from 3 to about eleven million.
    EXPECT_NEAR(c.scale, scale, c.scale * 1e-9);
    EXPECT_EQ(-30, heading);
  }
}

}  // namespace
