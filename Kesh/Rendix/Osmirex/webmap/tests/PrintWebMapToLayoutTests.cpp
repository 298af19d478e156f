/*
 * Prints a web map request into a layout template through ApplyPrintWebMapToLayoutImpl and
 * inspects the resulting layout document. Templates are written as CIM JSON and read by the
 * serializer; the Print helper then makes the call in its constructor and keeps converter, status
 * and result together for lookups by element name. The tests cover a fully filled copy, failing
 * requests, unusual templates, two prints on one converter and a pair of sample files. Two rules
 * run through them: the caller's template is not modified, and a failed call hands out nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PrintWebMapToLayout.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"

namespace ovra {
namespace {

// Failures are recorded without stopping the test, and the result is then null. Callers that
// cannot go on with a null object have to assert it themselves.
ComPtr<IUnknown> ReadCIM(const std::wstring& json) {
  auto serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  EXPECT_TRUE(serializer);
  if (serializer) {
    EXPECT_EQ(S_OK, serializer->FromJSON(json.c_str(), object.GetAddressOf()));
  }
  return object;
}

// The map URI is written twice, on the frame and on its view, because a print has to redirect
// both. The camera at 0, 0 with scale 1 serves as the mark of a frame that was not fitted.
std::wstring Frame(const wchar_t* name, const wchar_t* uri) {
  return std::wstring(LR"({"type":"CIMMapFrame","name":")") + name + LR"(","mapURI":")" + uri +
         LR"(","frameShape":{"xmin":1,"ymin":1,"xmax":9,"ymax":7},
      "view":{"type":"CIMMapView","mapURI":")" + uri + LR"(","camera":{"type":"CIMViewCamera","x":0,"y":0,"scale":1}}})";
}

// The layout template: the main frame and an overview of the same template map, a legend, a
// scale bar in kilometres and the date and title texts.
std::wstring Template() {
  // Everything is linked by URI: frames name a map definition, and the map names its layer. The
  // Inset map is the one that must survive, and the scale bar starts with units 10 and "km" so
  // that a change to metres is visible.
  return LR"({"type":"CIMLayoutDocument","layout":{"type":"CIMLayout","page":{"type":"CIMPage","width":11,"height":8.5,"units":1},
    "elements":[)" + Frame(L"WEBMAP_MAP_FRAME", L"CIMPATH=map/template.json") + L"," +
         Frame(L"Overview", L"CIMPATH=map/template.json") + L"," + Frame(L"Inset", L"CIMPATH=map/inset.json") +
         LR"(,{"type":"CIMLegend","name":"Legend","autoAdd":true,"autoVisibility":true},
      {"type":"CIMScaleBar","name":"Scale","units":10,"unitLabel":"km"},
      {"type":"CIMGraphicElement","name":"{Date}","graphic":{"type":"CIMTextGraphic","text":"{Date}"}},
      {"type":"CIMGraphicElement","name":"Title","graphic":{"type":"CIMTextGraphic","text":"Title"}}]},
    "mapDefinitions":[{"type":"CIMMap","name":"Template","uRI":"CIMPATH=map/template.json",
      "layers":["CIMPATH=map/countries.json"]},{"type":"CIMMap","name":"Inset","uRI":"CIMPATH=map/inset.json"}],
    "layerDefinitions":[{"type":"CIMFeatureLayer","name":"Countries","uRI":"CIMPATH=map/countries.json"}]})";
}

// The extent's centre is ((-1000000 + 3000000) / 2, (4000000 + 8000000) / 2) = (1000000, 6000000),
// which the camera test expects. There are no operational layers, so the layers found on the new
// map can only be those of the template.
const wchar_t* kRequest = LR"({"operationalLayers":[],
  "mapOptions":{"extent":{"xmin":-1000000,"ymin":4000000,"xmax":3000000,"ymax":8000000,"spatialReference":{"wkid":3857}},
    "scale":5000,"rotation":30},
  "layoutOptions":{"titleText":"Europe","legendOptions":{"operationalLayers":[]},
    "scaleBarOptions":{"metricUnit":"ovraMeters"},"customTextElements":[{"date":"29.12.2026"}]}})";

// Construction performs the print, so the members hold the outcome as soon as the object exists.
// Without a frame name a null BSTR is passed, not an empty string, and the frame WEBMAP_MAP_FRAME
// is then the one fitted.
struct Print {
  Print(const wchar_t* request, IUnknown* layoutTemplate, const wchar_t* frame = nullptr) {
    // The string is a named local because the raw BSTR taken from it must stay valid until the
    // call returns.
    BString name(frame ? frame : L"");
    hr = ApplyPrintWebMapToLayoutImpl(*holder.object, webmaptest::ParseObject(request).get(), layoutTemplate,
                                      frame ? static_cast<BSTR>(name) : nullptr, out.GetAddressOf());
    // This stays null when the call handed out nothing, so tests of failing prints look at the
    // status, the result pointer and the messages instead.
    layout = Kesh::As<ICIMLayoutDocument>(out.get());
  }
  ComPtr<ICIMElement> Element(const wchar_t* name) { return webmaptest::LayoutElement(layout.get(), name); }
  // A missing frame gives "(none)", while a frame without a URI or view gives an empty text. The
  // two cases therefore stay distinguishable in a failed comparison.
  std::wstring FrameURI(const wchar_t* name, bool view = false) {
    auto frame = Kesh::As<ICIMMapFrame>(Element(name).get());
    BString uri;
    ComPtr<ICIMMapViewDefinition> mapView;
    if (!frame) return L"(none)";
    if (!view) frame->get_MapURI(uri.Out());
    else if (frame->get_View(mapView.GetAddressOf()) == S_OK && mapView) mapView->get_MapURI(uri.Out());
    return uri.str();
  }
  // The text of the named text graphic element.
  std::wstring GraphicText(const wchar_t* name) {
    ComPtr<ICIMGraphic> graphic;
    BString text;
    // The name must belong to a graphic element that holds a text graphic.
    Kesh::As<ICIMGraphicElement>(Element(name).get())->get_Graphic(graphic.GetAddressOf());
    Kesh::As<ICIMTextGraphic>(graphic.get())->get_Text(text.Out());
    return text.str();
  }
  // Null when there is no such frame or it has no view or camera; ExpectCamera turns that into a
  // fatal failure.
  ComPtr<ICIMCamera> Camera(const wchar_t* name) {
    auto frame = Kesh::As<ICIMMapFrame>(Element(name).get());
    ComPtr<ICIMMapViewDefinition> mapView;
    ComPtr<ICIMCamera> camera;
    if (frame && frame->get_View(mapView.GetAddressOf()) == S_OK) mapView->get_Camera(camera.GetAddressOf());
    return camera;
  }
  // The new map is appended to the definitions, so it is looked up at the last index, count - 1.
  // Without a layout or maps the result is empty.
  std::wstring NewMapURI() {
    ComPtr<IArrayOfCIMDefinition> maps;
    ComPtr<ICIMDefinition> map;
    BString uri;
    LONG count = 0;
    if (layout && layout->get_MapDefinitions(maps.GetAddressOf()) == S_OK && maps && SUCCEEDED(maps->get_Count(&count)) &&
        count > 0 && SUCCEEDED(maps->get_Item(count - 1, map.GetAddressOf())) && map)
      map->get_URI(uri.Out());
    return uri.str();
  }
  LONG MapCount() {
    ComPtr<IArrayOfCIMDefinition> maps;
    LONG count = 0;
    if (layout && layout->get_MapDefinitions(maps.GetAddressOf()) == S_OK && maps) maps->get_Count(&count);
    return count;
  }

  // Members are destroyed in reverse order, so the layout and the result are released before the
  // converter that produced them.
  webmaptest::Converter holder;
  ComPtr<IUnknown> out;
  ComPtr<ICIMLayoutDocument> layout;
  HRESULT hr = E_UNEXPECTED;
};

// The camera's centre, scale and heading.
void ExpectCamera(ICIMCamera* camera, double x, double y, double scale, double heading) {
  // A fatal assertion only leaves this function. Callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // so that the test itself stops too.
  ASSERT_TRUE(camera);
  double cx = 0, cy = 0, cscale = 0, cheading = 0;
  camera->get_X(&cx);
  camera->get_Y(&cy);
  camera->get_Scale(&cscale);
  camera->get_Heading(&cheading);
  EXPECT_NEAR(x, cx, 1e-6);
  EXPECT_NEAR(y, cy, 1e-6);
  EXPECT_DOUBLE_EQ(scale, cscale);
  EXPECT_DOUBLE_EQ(heading, cheading);
}

TEST(PrintWebMapToLayout, FillsACopyOfTheTemplate) {
  ComPtr<IUnknown> layoutTemplate = ReadCIM(Template());
  ComPtr<IClone> before;
  // The copy has to be taken before the print, since it is the reference for proving that the
  // template did not change.
  ASSERT_EQ(S_OK, Kesh::As<IClone>(layoutTemplate.get())->Clone(before.GetAddressOf()));
  Print print(kRequest, layoutTemplate.get());
  ASSERT_EQ(S_OK, print.hr);
  ASSERT_TRUE(print.layout);
  EXPECT_TRUE(print.holder->Messages().empty());

  // The new map replaced the template's; the main frame and the overview show it, the inset its own map.
  const std::wstring uri = print.NewMapURI();
  EXPECT_NE(L"CIMPATH=map/template.json", uri);
  // The template started with two maps, and one was swapped for the new one: the count stays 2,
  // with Inset at index 0 and the new map at index 1.
  EXPECT_EQ(2, print.MapCount());
  EXPECT_EQ(uri, print.FrameURI(L"WEBMAP_MAP_FRAME"));
  EXPECT_EQ(uri, print.FrameURI(L"WEBMAP_MAP_FRAME", true));
  EXPECT_EQ(uri, print.FrameURI(L"Overview"));
  EXPECT_EQ(uri, print.FrameURI(L"Overview", true));
  EXPECT_EQ(L"CIMPATH=map/inset.json", print.FrameURI(L"Inset"));

  // Only the chosen frame is fitted: centre, requested scale, heading turned.
  ASSERT_NO_FATAL_FAILURE(ExpectCamera(print.Camera(L"WEBMAP_MAP_FRAME").get(), 1000000, 6000000, 5000, -30));
  double scale = 0;
  print.Camera(L"Overview")->get_Scale(&scale);
  // The overview shows the new map but keeps the camera scale of 1 from the template.
  EXPECT_DOUBLE_EQ(1, scale);

  // The template map's layers stay below the new map's; the map has an opaque white background.
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> newMap;
  print.layout->get_MapDefinitions(maps.GetAddressOf());
  maps->get_Item(1, newMap.GetAddressOf());
  auto map = Kesh::As<ICIMMapDefinition>(newMap.get());
  SAFEARRAY* raw = nullptr;
  ASSERT_EQ(S_OK, map->get_Layers(&raw));
  EXPECT_EQ(std::vector<std::wstring>{L"CIMPATH=map/countries.json"}, Kesh::TextsOf(raw));
  ComPtr<ICIMColor> background;
  EXPECT_EQ(S_OK, map->get_BackgroundColor(background.GetAddressOf()));
  EXPECT_TRUE(background);

  // Layout options: scale bar, texts, legend list.
  LONG units = 0;
  BString label;
  auto bar = Kesh::As<ICIMScaleBar>(print.Element(L"Scale").get());
  bar->get_Units(&units);
  bar->get_UnitLabel(label.Out());
  // "ovraMeters" in the request turns units 10 and "km" into 9 and "Meters".
  EXPECT_EQ(9, units);
  EXPECT_EQ(L"Meters", label.str());
  // The request's key is "date" and the element is "{Date}", so the match ignores both case and
  // braces.
  EXPECT_EQ(L"29.12.2026", print.GraphicText(L"{Date}"));
  ComPtr<ICIMLayout> page;
  BString metadata;
  print.layout->get_Layout(page.GetAddressOf());
  page->get_MetadataURI(metadata.Out());
  // Only the presence of the metadata is checked, not its content. The request's legend list is
  // empty, and metadata is expected all the same.
  EXPECT_FALSE(metadata.str().empty());

  // The caller's template is unchanged; the filled layout reads back equal from its CIM JSON.
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(S_OK, before->IsEqual(Kesh::As<IClone>(layoutTemplate.get()).get(), &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);
  BString json;
  ASSERT_EQ(S_OK, Kesh::As<ICIMObject>(print.layout.get())->ToJSON(json.Out()));
  ComPtr<IUnknown> again = ReadCIM(json.str());
  ASSERT_TRUE(again);
  // The flag is reset because it still holds VARIANT_TRUE from the comparison above, which would
  // hide a call that leaves it unwritten.
  equal = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Kesh::As<IClone>(again.get())->IsEqual(Kesh::As<IClone>(print.layout.get()).get(), &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);
}

TEST(PrintWebMapToLayout, FailuresLeaveTheOutPointer) {
  ComPtr<IUnknown> layoutTemplate = ReadCIM(Template());
  struct Case {
    const char* what;
    const wchar_t* request;
    // The rows hold plain pointers without a reference; the smart pointer at the top of the test
    // keeps the template alive for the whole loop.
    IUnknown* layoutTemplate;
    HRESULT hr;
    // Null means that the wording is not compared; some message is still required.
    const wchar_t* message;
  } cases[] = {
      {"no map options", LR"({"operationalLayers":[]})", layoutTemplate.get(), E_INVALIDARG,
       L"Required 'mapOptions' property missing from web map JSON."},
      {"map options of another kind", LR"({"mapOptions":[1]})", layoutTemplate.get(), E_INVALIDARG,
       L"Required 'mapOptions' property missing from web map JSON."},
      {"no extent", LR"({"mapOptions":{"scale":5}})", layoutTemplate.get(), E_INVALIDARG,
       L"Required 'mapOptions.extent' property missing from web map JSON."},
      {"a newer web map", LR"({"version":"99.0","mapOptions":{"extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1}}})",
       layoutTemplate.get(), E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    webmaptest::Converter holder;
    // The made-up address is only compared, never dereferenced. Unlike a null start value, it also
    // reveals a failing call that writes null to the out pointer.
    IUnknown* sentinel = reinterpret_cast<IUnknown*>(0x1);
    IUnknown* out = sentinel;
    EXPECT_EQ(c.hr, ApplyPrintWebMapToLayoutImpl(*holder.object, webmaptest::ParseObject(c.request).get(),
                                                 c.layoutTemplate, nullptr, &out));
    EXPECT_EQ(sentinel, out);
    ASSERT_FALSE(holder->Messages().empty());
    if (c.message) {
      EXPECT_EQ(c.message, holder->Messages().back().text.str());
    }
  }
  // Null arguments: E_POINTER before anything runs.
  webmaptest::Converter holder;
  IUnknown* out = nullptr;
  // The first call lacks the web map and the second the out pointer. The null template is not the
  // cause, since printing without a template is allowed.
  EXPECT_EQ(E_POINTER, ApplyPrintWebMapToLayoutImpl(*holder.object, nullptr, nullptr, nullptr, &out));
  EXPECT_EQ(E_POINTER, ApplyPrintWebMapToLayoutImpl(*holder.object, webmaptest::ParseObject(kRequest).get(), nullptr,
                                                    nullptr, nullptr));
  EXPECT_TRUE(holder->Messages().empty());
}

TEST(PrintWebMapToLayout, TemplateEdgeCases) {
  // No template: a new layout document with the map, no frame message.
  {
    Print print(kRequest, nullptr);
    ASSERT_EQ(S_OK, print.hr);
    EXPECT_EQ(1, print.MapCount());
    EXPECT_TRUE(print.holder->Messages().empty());
  }
  // A template that is no layout document: E_FAIL with a message, nothing handed out.
  {
    ComPtr<IUnknown> notALayout = ReadCIM(LR"({"type":"CIMMapDocument","name":"x"})");
    Print print(kRequest, notALayout.get());
    EXPECT_EQ(E_FAIL, print.hr);
    EXPECT_FALSE(print.out);
    ASSERT_FALSE(print.holder->Messages().empty());
    EXPECT_EQ(L"The layout template is not a layout document.", print.holder->Messages().back().text.str());
  }
  // A template the serializer cannot write: E_FAIL with a message, nothing handed out.
  {
    // This is a valid COM object but no CIM object, so it fails at a different step than a CIM
    // document of the wrong type.
    ComPtr<IJSONObject> notCIM = webmaptest::ParseObject(L"{}");
    Print print(kRequest, notCIM.get());
    EXPECT_EQ(E_FAIL, print.hr);
    EXPECT_FALSE(print.out);
    ASSERT_FALSE(print.holder->Messages().empty());
    // The wording is left open here; the type and a text that is not empty are what count.
    EXPECT_EQ(kConverterError, print.holder->Messages().back().type);
    EXPECT_FALSE(print.holder->Messages().back().text.str().empty());
  }
  // A frame name that names nothing: message 7117, the print still succeeds without fitting.
  {
    ComPtr<IUnknown> layoutTemplate = ReadCIM(Template());
    Print print(kRequest, layoutTemplate.get(), L"Nowhere");
    EXPECT_EQ(S_OK, print.hr);
    ASSERT_EQ(1u, print.holder->Messages().size());
    EXPECT_EQ(L"There is no map frame in the template named 'Nowhere'.", print.holder->Messages()[0].text.str());
    // There is no fallback to WEBMAP_MAP_FRAME when a given name is not found: that frame goes on
    // showing the template's map.
    EXPECT_EQ(L"CIMPATH=map/template.json", print.FrameURI(L"WEBMAP_MAP_FRAME"));
  }
  // A layout document without a layout: no frame, no message, layout options skipped.
  {
    ComPtr<IUnknown> bare = ReadCIM(LR"({"type":"CIMLayoutDocument"})");
    Print print(kRequest, bare.get());
    EXPECT_EQ(S_OK, print.hr);
    EXPECT_TRUE(print.holder->Messages().empty());
  }
}

// Both prints share one converter, which keeps the current layout document between calls. The
// second request differs in extent, rotation and date, so writing into the first layout by mistake
// would change its JSON.
TEST(PrintWebMapToLayout, SecondCallLeavesTheFirstLayoutAlone) {
  ComPtr<IUnknown> layoutTemplate = ReadCIM(Template());
  webmaptest::Converter holder;
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(S_OK, ApplyPrintWebMapToLayoutImpl(*holder.object, webmaptest::ParseObject(kRequest).get(),
                                               layoutTemplate.get(), nullptr, first.GetAddressOf()));
  // The state is kept as text because a second pointer to the same object would change along with
  // it.
  const std::string before = webmaptest::StableJSON(first.get());
  ASSERT_EQ(S_OK, ApplyPrintWebMapToLayoutImpl(
                      *holder.object,
                      webmaptest::ParseObject(LR"({"mapOptions":{"extent":{"xmin":0,"ymin":0,"xmax":10,"ymax":10},"rotation":-30},
                        "layoutOptions":{"customTextElements":[{"Date":"1.1.2027"}]}})").get(),
                      layoutTemplate.get(), nullptr, second.GetAddressOf()));
  // COM only guarantees that the IUnknown pointers of an object are equal, so identity is compared
  // after converting to that interface.
  EXPECT_NE(Kesh::As<IUnknown>(first.get()).get(), Kesh::As<IUnknown>(second.get()).get());
  EXPECT_EQ(Kesh::As<IUnknown>(second.get()).get(), Kesh::As<IUnknown>(holder->CurrentLayoutDocument().get()).get());
  EXPECT_EQ(before, webmaptest::StableJSON(first.get()));
}

// Binary mode keeps the bytes as they are until they are decoded from UTF-8. A file that cannot be
// opened gives an empty text, so the problem only surfaces where the text is parsed.
std::wstring ReadSample(const char* name) {
  std::ifstream in(test::SamplesDir() / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return ole::FromUtf8(text.str());
}

// The sample template and request: Europe at 1:10,000,000 turned by 30 degrees.
TEST(PrintWebMapToLayout, SampleTemplateAndRequest) {
  ComPtr<IUnknown> layoutTemplate = ReadCIM(ReadSample("print-layout-template.json"));
  ASSERT_TRUE(layoutTemplate);
  const std::wstring request = ReadSample("print-request-europe.json");
  Print print(request.c_str(), layoutTemplate.get());
  ASSERT_EQ(S_OK, print.hr);
  EXPECT_TRUE(print.holder->Messages().empty());
  ASSERT_NO_FATAL_FAILURE(ExpectCamera(print.Camera(L"WEBMAP_MAP_FRAME").get(), 1150000, 6300000, 10000000, -30));
  EXPECT_EQ(print.NewMapURI(), print.FrameURI(L"Overview"));
  // The flag starts as true so that the expected false must really come from the element.
  VARIANT_BOOL visible = VARIANT_TRUE;
  print.Element(L"Overview")->get_Visible(&visible);
  EXPECT_EQ(VARIANT_FALSE, visible);
  BString label;
  Kesh::As<ICIMScaleBar>(print.Element(L"Scale Bar").get())->get_UnitLabel(label.Out());
  EXPECT_EQ(L"km", label.str());
  EXPECT_EQ(L"Europe", print.GraphicText(L"{Title}"));
}

}  // namespace
}  // namespace ovra
