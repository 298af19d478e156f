/*
 * Tests how a converted web map is put into a layout template: a map frame is chosen, the map
 * document's content is moved into the layout, the template's own map is merged into the new one
 * and the frame is fitted to it. The helpers assemble CIM JSON texts, which the CIM serializer
 * turns into objects. The converter's current layout document is the shared state that the tested
 * functions work on. The frame has to be found before merging and fitting, since both take it as
 * an argument. Problems show up as messages kept by the converter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "WebMapTestSupport.h"
#include "webmap/LayoutMapFrame.h"

namespace ovra {
namespace {

// The HRESULT of FromJSON is dropped, so a failed read shows only as a null pointer. A test that
// depends on the object has to check it.
ComPtr<IUnknown> ReadCIM(const std::wstring& json) {
  auto serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(json.c_str(), object.GetAddressOf());
  return object;
}

std::wstring Name(IUnknown* element) {
  BString name;
  if (auto e = Kesh::As<ICIMElement>(element)) e->get_Name(name.Out());
  return name.str();
}

// An empty text stands for a converter without messages, which lets the case tables write L""
// where none is expected. Earlier messages are not seen here.
std::wstring LastMessage(const JSONWebConverter& converter) {
  return converter.Messages().empty() ? L"" : converter.Messages().back().text.str();
}

// A layout document whose layout holds the given elements (JSON texts joined by commas).
std::wstring Layout(const std::wstring& elements) {
  // The template's map has two layers and placement properties of its own, so that a later merge
  // has something to carry over to the web map's map.
  return LR"({"type":"CIMLayoutDocument","layout":{"type":"CIMLayout","page":{"type":"CIMPage","width":11,"height":8.5,"units":1},
    "elements":[)" + elements + LR"(]},
    "mapDefinitions":[{"type":"CIMMap","name":"Template","uRI":"CIMPATH=map/template.json",
      "layers":["CIMPATH=map/countries.json","CIMPATH=map/ocean.json"],
      "generalPlacementProperties":{"type":"CIMCorvaneGeneralPlacementProperties","placementQuality":2}}]})";
}

// The frame shape runs from 1 to 9 and from 1 to 7, thus 8 wide and 6 high on the page. The camera
// starts at 0, 0 with scale 1, values that differ from the fitted ones expected below. The URI is
// written both on the frame and on its view.
std::wstring Frame(const wchar_t* name, const wchar_t* uri) {
  return std::wstring(LR"({"type":"CIMMapFrame","name":")") + name + LR"(","mapURI":")" + uri +
         LR"(","frameShape":{"xmin":1,"ymin":1,"xmax":9,"ymax":7},
      "view":{"type":"CIMMapView","mapURI":")" + uri + LR"(","camera":{"type":"CIMViewCamera","x":0,"y":0,"scale":1}}})";
}

// A null or empty name asks for the default name, which is compared with regard to case. With no
// name given, a lone frame is taken whatever it is called; a given name has to match even then.
TEST(LayoutMapFrame, ChoosesTheFrameByNameOrDefault) {
  const std::wstring main = Frame(L"WEBMAP_MAP_FRAME", L"CIMPATH=map/template.json");
  const std::wstring lower = Frame(L"webmap_map_frame", L"CIMPATH=map/template.json");
  const std::wstring side = Frame(L"Side", L"CIMPATH=map/other.json");
  struct Case {
    const char* what;
    std::wstring elements;
    const wchar_t* name;
    const wchar_t* chosen;  // null: none
    const wchar_t* message;
  } cases[] = {
      {"default name among two", side + L"," + main, nullptr, L"WEBMAP_MAP_FRAME", L""},
      {"default name only in other case", side + L"," + lower, L"", nullptr,
       L"There is no map frame in the template named 'WEBMAP_MAP_FRAME'."},
      {"a single frame of any name", side, nullptr, L"Side", L""},
      {"a given name", side + L"," + main, L"Side", L"Side", L""},
      {"a given name of no element", side, L"Main", nullptr, L"There is no map frame in the template named 'Main'."},
      {"a given name of no map frame", LR"({"type":"CIMLegend","name":"Legend"})", L"Legend", nullptr,
       L"There is no map frame in the template named 'Legend'."},
      {"no frame", LR"({"type":"CIMLegend","name":"Legend"})", nullptr, nullptr,
       L"There is no map frame in the template."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    webmaptest::Converter holder;
    holder.object->CurrentLayoutDocument() = ReadCIM(Layout(c.elements));
    ASSERT_TRUE(holder.object->CurrentLayoutDocument());
    std::vector<ComPtr<ICIMMapFrame>> others;
    // The frames are read from the converter's layout document, so the document has to be set
    // before this call.
    ComPtr<ICIMMapFrame> frame = FindWebMapMapFrame(*holder.object, c.name, &others);
    EXPECT_EQ(c.chosen != nullptr, static_cast<bool>(frame));
    // A wrong null was already reported by the line before; this guard keeps the name check from
    // reading through a missing frame or a null expectation.
    if (frame && c.chosen) {
      EXPECT_EQ(c.chosen, Name(frame.get()));
    }
    EXPECT_EQ(c.message, LastMessage(*holder.object));
    // A non-empty expected text also means that the message list is not empty once the check above
    // has passed, and the entry has to be an error.
    if (*c.message) {
      EXPECT_EQ(kConverterError, holder.object->Messages().back().type);
    }
  }
  // A layout document without a layout: no frame and no message.
  webmaptest::Converter holder;
  holder.object->CurrentLayoutDocument() = ReadCIM(LR"({"type":"CIMLayoutDocument"})");
  EXPECT_FALSE(FindWebMapMapFrame(*holder.object, nullptr, nullptr));
  EXPECT_TRUE(holder.object->Messages().empty());
}

// The web map's converted map: one layer, an extent in web mercator, a background colour.
ComPtr<ICIMMapDocument> WebMapDocument(double scale, double rotation) {
  // The extent is 800000 by 600000, the same 4 to 3 ratio as the 8 by 6 frame, so it fills the
  // frame without a margin on either side. Its centre is 400000, 300000. std::to_wstring writes
  // six decimals, for example 5000.000000.
  std::wstring json = LR"({"type":"CIMMapDocument","mapDefinitions":[{"type":"CIMMap","name":"Web Map",
      "uRI":"CIMPATH=map/webmap.json","layers":["CIMPATH=map/roads.json"],
      "defaultExtent":{"xmin":0,"ymin":0,"xmax":800000,"ymax":600000,"spatialReference":{"wkid":3857}},
      "backgroundColor":{"type":"CIMRGBColor","values":[255,255,255,100]},"scale":)" +
                     std::to_wstring(scale) + LR"(,"rotation":)" + std::to_wstring(rotation) + LR"(}],
      "layerDefinitions":[{"type":"CIMFeatureLayer","name":"Roads","uRI":"CIMPATH=map/roads.json"}],
      "binaryReferences":[{"type":"CIMBinaryReference","uRI":"CIMPATH=refs/a.dat","data":"AA=="}]})";
  return Kesh::As<ICIMMapDocument>(ReadCIM(json).get());
}

// Gives null when the object is no map document or has no map list, so callers can test the result
// alone.
ComPtr<ICIMMapDefinition> FirstMap(IUnknown* document) {
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> map;
  if (auto d = Kesh::As<ICIMMapDocument>(document)) d->get_MapDefinitions(maps.GetAddressOf());
  if (maps) maps->get_Item(0, map.GetAddressOf());
  return Kesh::As<ICIMMapDefinition>(map.get());
}

// Keeps the order of the list, since the tests also check where a moved map is placed. A missing
// list leaves the count at 0 and gives an empty vector.
std::vector<std::wstring> MapURIs(ICIMLayoutDocument* document) {
  std::vector<std::wstring> uris;
  ComPtr<IArrayOfCIMDefinition> maps;
  LONG count = 0;
  if (document->get_MapDefinitions(maps.GetAddressOf()) == S_OK && maps) maps->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> map;
    maps->get_Item(i, map.GetAddressOf());
    BString uri;
    map->get_URI(uri.Out());
    uris.push_back(uri.str());
  }
  return uris;
}

TEST(LayoutMapFrame, MovesMergesAndFitsTheChosenFrame) {
  struct Case {
    double scale, rotation;
    LONG mode;
    // The heading is the map's rotation with its sign turned: 30 gives -30. Without a scale, the
    // camera's follows from the width: 800000 m over 8 inches of 0.0254 m, or 0.2032 m, is about
    // 3937008.
    double cameraScale, heading;
  } cases[] = {
      // Scale 5000: the camera keeps it; a zero scale keeps the extent (800 km across 8 inches).
      {5000, 30, 1, 5000, -30},
      {0, 0, 3, 800000 / (8 * 0.0254), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    webmaptest::Converter holder;
    JSONWebConverter& converter = *holder.object;
    // The second frame's URI differs from the first one's in letter case alone and still counts as
    // the same map. The third frame points at another map and must not turn up among the others.
    converter.CurrentLayoutDocument() = ReadCIM(Layout(Frame(L"WEBMAP_MAP_FRAME", L"CIMPATH=map/template.json") +
                                                       L"," + Frame(L"Overview", L"CIMPATH=MAP/Template.json") +
                                                       L"," + Frame(L"Elsewhere", L"CIMPATH=map/other.json")));
    auto layout = Kesh::As<ICIMLayoutDocument>(converter.CurrentLayoutDocument().get());
    ASSERT_TRUE(layout);
    ComPtr<ICIMMapDocument> mapDocument = WebMapDocument(c.scale, c.rotation);
    ASSERT_TRUE(mapDocument);
    // Taken before the move, because merging and fitting work on the definition itself and not on
    // the document that brought it.
    ComPtr<ICIMMapDefinition> map = FirstMap(mapDocument.get());

    MoveMapContentToLayout(converter, mapDocument.get());
    // The moved map is added behind the template's, which stays in the list until the merge.
    EXPECT_EQ((std::vector<std::wstring>{L"CIMPATH=map/template.json", L"CIMPATH=map/webmap.json"}), MapURIs(layout.get()));
    ComPtr<IArrayOfCIMBinaryReference> references;
    LONG count = 0;
    ASSERT_EQ(S_OK, layout->get_BinaryReferences(references.GetAddressOf()));
    references->get_Count(&count);
    // The template has no binary references, so the one counted here came with the web map's
    // document.
    EXPECT_EQ(1, count);

    std::vector<ComPtr<ICIMMapFrame>> others;
    ComPtr<ICIMMapFrame> frame = FindWebMapMapFrame(converter, nullptr, &others);
    ASSERT_TRUE(frame);
    // The chosen frame is not repeated in this list, and the frame of the other map is left out.
    ASSERT_EQ(1u, others.size());
    EXPECT_EQ(L"Overview", Name(others[0].get()));

    MergeTemplateMap(converter, map.get(), frame.get());
    // Merging takes the template's map out of the layout once its content has been handed over.
    EXPECT_EQ(std::vector<std::wstring>{L"CIMPATH=map/webmap.json"}, MapURIs(layout.get()));
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(S_OK, map->get_Layers(&raw));
    // The web map's own layer keeps the first place and the template's layers follow in their own
    // order.
    EXPECT_EQ((std::vector<std::wstring>{L"CIMPATH=map/roads.json", L"CIMPATH=map/countries.json",
                                         L"CIMPATH=map/ocean.json"}),
              Kesh::TextsOf(raw));
    ComPtr<ICIMGeneralPlacementProperties> placement;
    // The web map sets no placement properties, so S_OK shows that the template's were taken over.
    EXPECT_EQ(S_OK, map->get_GeneralPlacementProperties(placement.GetAddressOf()));

    FitMapFrame(converter, map.get(), frame.get());
    ComPtr<ICIMViewSettings> settings;
    ASSERT_EQ(S_OK, frame->get_ViewSettings(settings.GetAddressOf()));
    LONG mode = 0;
    settings->get_Mode(&mode);
    EXPECT_EQ(c.mode, mode);
    BString extent;
    // An extent is stored with mode 3 alone, the case without a scale. In the other case the
    // getter answers S_FALSE.
    EXPECT_EQ(c.mode == 3 ? S_OK : S_FALSE, settings->get_Extent(extent.Out()));
    ComPtr<ICIMCamera> camera;
    ASSERT_EQ(S_OK, settings->get_Camera(camera.GetAddressOf()));
    // The heading starts at 1 so that an expected 0 has to come from the camera and cannot be a
    // leftover of the initial value.
    double x = 0, y = 0, scale = 0, heading = 1;
    camera->get_X(&x);
    camera->get_Y(&y);
    camera->get_Scale(&scale);
    camera->get_Heading(&heading);
    EXPECT_DOUBLE_EQ(400000, x);
    EXPECT_DOUBLE_EQ(300000, y);
    // The tolerance is relative, a billionth of the expected scale, because the scale without a
    // given value comes from a division.
    EXPECT_NEAR(c.cameraScale, scale, c.cameraScale * 1e-9);
    // Turning the sign of a zero rotation may give -0.0, which still compares equal to 0.
    EXPECT_EQ(c.heading, heading);
    // The frame is filled with the map's background.
    ComPtr<ICIMGraphicFrame> graphicFrame;
    ComPtr<ICIMSymbolReference> background;
    ASSERT_EQ(S_OK, Kesh::As<ICIMFrameElement>(frame.get())->get_GraphicFrame(graphicFrame.GetAddressOf()));
    EXPECT_EQ(S_OK, graphicFrame->get_BackgroundSymbol(background.GetAddressOf()));
    // The overview is not fitted.
    ComPtr<ICIMViewSettings> overviewSettings;
    EXPECT_EQ(S_FALSE, others[0]->get_ViewSettings(overviewSettings.GetAddressOf()));

    // The filled layout, written as CIM JSON, reads back equal.
    auto serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
    BString text;
    ASSERT_EQ(S_OK, serializer->ToJSON(layout.get(), text.Out()));
    ComPtr<IUnknown> again = ReadCIM(text.str());
    ASSERT_TRUE(again);
    VARIANT_BOOL equal = VARIANT_FALSE;
    // The objects are compared first and their texts afterwards, so a difference that IsEqual does
    // not report can still be found in the JSON.
    Kesh::As<IClone>(layout.get())->IsEqual(Kesh::As<IClone>(again.get()).get(), &equal);
    EXPECT_EQ(VARIANT_TRUE, equal);
    BString back;
    serializer->ToJSON(again.get(), back.Out());
    EXPECT_EQ(ole::ToUtf8(text.str()), ole::ToUtf8(back.str()));
  }
}

TEST(LayoutMapFrame, ATemplateMapOfTheNewMapsURIIsNotTheNewMap) {
  // The web map's map has the URI of the template's: the template's is merged and removed, the new one stays.
  webmaptest::Converter holder;
  JSONWebConverter& converter = *holder.object;
  converter.CurrentLayoutDocument() = ReadCIM(Layout(Frame(L"WEBMAP_MAP_FRAME", L"CIMPATH=map/template.json")));
  auto layout = Kesh::As<ICIMLayoutDocument>(converter.CurrentLayoutDocument().get());
  ComPtr<ICIMMapDocument> mapDocument = WebMapDocument(0, 0);
  ComPtr<ICIMMapDefinition> map = FirstMap(mapDocument.get());
  // From here on the URI no longer tells the two maps apart, so the merge has to go by the object
  // it is given.
  Kesh::As<ICIMDefinition>(map.get())->put_URI(L"CIMPATH=map/template.json");
  MoveMapContentToLayout(converter, mapDocument.get());
  ComPtr<ICIMMapFrame> frame = FindWebMapMapFrame(converter, nullptr, nullptr);
  ASSERT_TRUE(frame);
  MergeTemplateMap(converter, map.get(), frame.get());
  ComPtr<IArrayOfCIMDefinition> maps;
  layout->get_MapDefinitions(maps.GetAddressOf());
  LONG count = 0;
  maps->get_Count(&count);
  ASSERT_EQ(1, count);
  ComPtr<ICIMDefinition> kept;
  maps->get_Item(0, kept.GetAddressOf());
  // COM gives one IUnknown pointer per object, whereas pointers to its other interfaces may
  // differ. Comparing the IUnknown pointers thus proves that the remaining definition is the new
  // map itself.
  EXPECT_EQ(Kesh::As<IUnknown>(map.get()).get(), Kesh::As<IUnknown>(kept.get()).get());
}

}  // namespace
}  // namespace ovra
