/*
 * Checks that a page layout survives being read from CIM JSON, written and read again, that
 * doubles keep their exact value, and that objects of the wrong kind are refused. The tests make a
 * serializer through the class registry and see its results through COM interfaces: FromJSON gives
 * an IUnknown, and As asks it for the view a check needs. The layout text feeds the first test,
 * which compares two reads and then walks from the document down to its elements and map. The
 * other tests bring their own small objects or texts and share no state.
 */
#include <gtest/gtest.h>

#include "ModelraTestSupport.h"

#include <string>

#include <ole/comptr.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

namespace {

ComPtr<ICIMSerializer> Serializer() {
  ComPtr<ICIMSerializer> s;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, s.OutVoid());
  return s;
}

// A layout page with a map frame, a legend with one item, a scale bar and a grouped text element,
// and the map they show.
const wchar_t* kLayout = LR"({"type":"CIMLayoutDocument","version":"3.1.0",
  "layout":{"type":"CIMLayout","name":"Print","uRI":"CIMPATH=layout/print.json","metadataURI":"CIMPATH=Metadata/m.xml",
    "page":{"type":"CIMPage","width":8.5,"height":11,"units":1},
    "elements":[
      {"type":"CIMMapFrame","name":"WEBMAP_MAP_FRAME","visible":true,"mapURI":"CIMPATH=map/map.json",
       "frameShape":{"xmin":0.5,"ymin":2,"xmax":8,"ymax":10.5},
       "graphicFrame":{"type":"CIMGraphicFrame"},
       "view":{"type":"CIMMapView","mapURI":"CIMPATH=map/map.json",
               "camera":{"type":"CIMViewCamera","x":10,"y":50,"scale":1e7,"heading":-30}},
       "viewSettings":{"type":"CIMViewSettings","mode":1,"source":0,"extent":{"xmin":0,"ymin":40,"xmax":20,"ymax":60}}},
      {"type":"CIMLegend","name":"Legend","autoAdd":true,"autoVisibility":true,"layers":["CIMPATH=map/a.json"],
       "items":[{"type":"CIMLegendItem","layerURI":"CIMPATH=map/a.json","name":"A","showLayerName":true,"showHeading":true}]},
      {"type":"CIMScaleBar","name":"Scale Bar","units":10,"unitLabel":"Kilometers"},
      {"type":"CIMGroupElement","name":"Texts","elements":[
        {"type":"CIMGraphicElement","name":"{Date}","graphic":{"type":"CIMTextGraphic","text":"?"}}]}]},
  "mapDefinitions":[{"type":"CIMMap","name":"Map","uRI":"CIMPATH=map/map.json","layers":["CIMPATH=map/a.json"],
    "scale":5000,"rotation":30,
    "timeSettings":{"type":"CIMTimeSettings","timeValue":{"type":"CIMTimeExtent",
      "startTime":{"type":"CIMTimeInstant","time":45000.5}}}}],
  "layerDefinitions":[{"type":"CIMFeatureLayer","name":"A","uRI":"CIMPATH=map/a.json"}],
  "binaryReferences":[{"type":"CIMBinaryReference","uRI":"CIMPATH=Metadata/m.xml","data":"PG1ldGFkYXRhLz4="}]})";

// Equality compares the first read with the second, so a member that the reader dropped would be
// missing from both and still pass. That is why the test goes on to look up single values that
// must match the text.
TEST(CIMLayout, LayoutDocumentRoundTripsThroughCIMJSON) {
  auto serializer = Serializer();
  ComPtr<IUnknown> read;
  // The streamed message is built only when the assertion fails, so LastError is not asked for
  // after a good read.
  ASSERT_EQ(S_OK, serializer->FromJSON(kLayout, &read)) << ole::ToUtf8(modelra_test::LastError());
  auto document = read.As<ICIMLayoutDocument>();
  ASSERT_TRUE(document);
  BString text;
  ASSERT_EQ(S_OK, serializer->ToJSON(document, &text));
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, serializer->FromJSON(text, &again));
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(S_OK, read.As<IClone>()->IsEqual(again.As<IClone>(), &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);

  // The frame answers its element views; its camera and the legend item are reached through them.
  ComPtr<ICIMLayout> layout;
  ASSERT_EQ(S_OK, document->get_Layout(&layout));
  ComPtr<IArrayOfCIMElement> elements;
  ASSERT_EQ(S_OK, layout.As<ICIMElementContainer>()->get_Elements(&elements));
  ComPtr<ICIMElement> first;
  ASSERT_EQ(S_OK, elements->get_Item(0, &first));
  auto frame = first.As<ICIMMapFrame>();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(first.As<ICIMFrameElement>());
  ComPtr<ICIMMapViewDefinition> view;
  ASSERT_EQ(S_OK, frame->get_View(&view));
  ComPtr<ICIMCamera> camera;
  ASSERT_EQ(S_OK, view->get_Camera(&camera));
  // Starts at 0, so a getter that leaves it alone cannot pass for the -30 in the text.
  double heading = 0;
  camera->get_Heading(&heading);
  EXPECT_EQ(-30, heading);

  ComPtr<ICIMElement> second;
  elements->get_Item(1, &second);
  auto legend = second.As<ICIMLegend>();
  ASSERT_TRUE(legend);
  EXPECT_FALSE(second.As<ICIMMapFrame>());
  ComPtr<IArrayOfCIMLegendItem> items;
  ASSERT_EQ(S_OK, legend->get_Items(&items));
  ComPtr<ICIMLegendItem> item;
  ASSERT_EQ(S_OK, items->get_Item(0, &item));
  BString uri;
  item->get_LayerURI(&uri);
  EXPECT_EQ(L"CIMPATH=map/a.json", uri.str());

  // The map's print view: scale, rotation and an instant of time open at its end.
  ComPtr<IArrayOfCIMDefinition> maps;
  document->get_MapDefinitions(&maps);
  ComPtr<ICIMDefinition> map;
  maps->get_Item(0, &map);
  ComPtr<ICIMTimeSettings> time;
  ASSERT_EQ(S_OK, map.As<ICIMMapDefinition>()->get_TimeSettings(&time));
  ComPtr<ICIMTimeExtent> value;
  ASSERT_EQ(S_OK, time->get_TimeValue(&value));
  ComPtr<ICIMTimeInstant> end;
  // The text gives a startTime and no endTime. An unset member answers S_FALSE, which SUCCEEDED
  // would take for success, so the code is compared exactly.
  EXPECT_EQ(S_FALSE, value->get_EndTime(&end));
}

TEST(CIMLayout, NumbersReadBackAsTheDoublesWritten) {
  // A fitted scale needs all 17 digits; a fast, rounded parse gives a neighbour of it.
  auto camera = ComPtr<IUnknown>();
  QzCreateInstance(CLSID_CIMViewCamera, nullptr, CLSCTX_ALL, IID_IUnknown, camera.OutVoid());
  ASSERT_TRUE(camera);
  // The first value is 800000 / 0.2032, about 3937007.874. The second is the double just above
  // 0.3, so a writer that rounds it to 0.3 is caught.
  const double values[] = {800000 / (8 * 0.0254), 0.1 + 0.2, 1e-300, 123456789.12345679};
  auto serializer = Serializer();
  for (double value : values) {
    camera.As<ICIMCamera>()->put_Scale(value);
    BString text;
    ASSERT_EQ(S_OK, serializer->ToJSON(camera, &text));
    ComPtr<IUnknown> again;
    ASSERT_EQ(S_OK, serializer->FromJSON(text, &again));
    double read = 0;
    again.As<ICIMCamera>()->get_Scale(&read);
    // EXPECT_EQ asks for the very same value; EXPECT_DOUBLE_EQ would let neighbours up to four
    // units in the last place through.
    EXPECT_EQ(value, read) << ole::ToUtf8(text.str());
  }
}

TEST(CIMLayout, ElementsOfOtherKindsAreRefused) {
  // A legend item is no element; a map frame's view holds no legend.
  const wchar_t* texts[] = {
      LR"({"type":"CIMLayout","elements":[{"type":"CIMLegendItem","name":"x"}]})",
      LR"({"type":"CIMMapFrame","view":{"type":"CIMLegend"}})",
      LR"({"type":"CIMLegend","items":[{"type":"CIMScaleBar"}]})",
  };
  // The third text puts a scale bar among a legend's items: the kind is checked inside arrays as
  // well as for single members.
  auto serializer = Serializer();
  for (const wchar_t* text : texts) {
    SCOPED_TRACE(ole::ToUtf8(text));
    ComPtr<IUnknown> object;
    EXPECT_TRUE(FAILED(serializer->FromJSON(text, &object)));
    // A refused read hands out no half-built object.
    EXPECT_FALSE(object);
  }
}

}  // namespace
