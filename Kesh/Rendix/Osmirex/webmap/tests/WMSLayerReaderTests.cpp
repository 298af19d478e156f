/*
 * Converts WMS operational layers through the general layer dispatcher and compares the resulting
 * sublayer tree with a compact text outline. The first tests list the sublayers in the JSON itself
 * and look at order, visibility, styles, connection and background. The later ones give only a
 * URL, so the tree has to come from a capabilities document served by a local site. For those the
 * host must be allowed before the layer is converted, and the request log shows whether the site
 * was contacted.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "LocalSiteTest.h"

#include "LayerPropertiesTestSupport.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/WMSLayerReader.h"

namespace {

namespace fs = std::filesystem;
using webmaptest::Converter;
using webmaptest::LayerJSON;

// The sublayers as "id(title)[v]{style}" in list order, children in parentheses after their parent.
std::wstring Outline(IArrayOfCIMSubLayerBase* sublayers) {
  // Siblings are separated by spaces and children follow their parent in angle brackets, by
  // recursion: a visible A with style s1 and a hidden child B reads A(Alpha)[v]{s1}<B(Beta)[ ]>. A
  // null list gives an empty string.
  std::wstring out;
  LONG count = 0;
  if (sublayers) sublayers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> sublayer;
    sublayers->get_Item(i, sublayer.GetAddressOf());
    BString name, title, style;
    VARIANT_BOOL visible = VARIANT_FALSE;
    sublayer->get_Name(name.Out());
    sublayer->get_Visible(&visible);
    // Group sublayers (containers without a WMS name) show "*" for their title.
    if (auto wms = Kesh::As<ICIMWMSSubLayer>(sublayer.get())) {
      wms->get_DisplayName(title.Out());
      wms->get_Style(style.Out());
    } else {
      title = BString(L"*");
    }
    if (!out.empty()) out += L" ";
    out += name.str() + L"(" + title.str() + L")" + (visible ? L"[v]" : L"[ ]");
    if (!style.IsEmpty()) out += L"{" + style.str() + L"}";
    ComPtr<IArrayOfCIMSubLayerBase> children;
    // Asked of leaves as well as groups; a sublayer without a child list gets no brackets.
    if (Kesh::As<ICIMCompositeSubLayer>(sublayer.get())->get_SubLayers(children.GetAddressOf()) == S_OK && children)
      out += L"<" + Outline(children.get()) + L">";
  }
  return out;
}

std::wstring Outline(ICIMLayerDefinition* layer) {
  auto service = Kesh::As<ICIMServiceLayerDefinition>(layer);
  ComPtr<IArrayOfCIMSubLayerBase> sublayers;
  // A distinct text, so that a layer of the wrong kind or without a sublayer list is not mistaken
  // for one whose list is empty.
  if (!service || service->get_SubLayers(sublayers.GetAddressOf()) != S_OK) return L"<no sublayers>";
  return Outline(sublayers.get());
}

// Takes the same route as any operational layer, so choosing the reader by "layerType" is tested
// too. A layer that is refused gives null.
ComPtr<ICIMLayerDefinition> Convert(Converter& converter, const std::wstring& json) {
  LayerJSON layer(json.c_str());
  ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, layer.json, false);
  return document ? ovra::GetFirstLayerDefinition(document.get()) : nullptr;
}

// Members without the outer braces, so that cases can append their own with a leading comma. The
// entry without a name must not appear in the outlines.
constexpr const wchar_t* kAB =
    L"\"layerType\":\"WMS\",\"url\":\"https://wms.test/wms\",\"layers\":[{\"name\":\"A\",\"title\":\"Alpha\"},"
    L"{\"title\":\"no name\"},{\"name\":\"B\",\"title\":\"Beta\"}]";

// Sublayers come out in reverse of the JSON order, B before A. Styles pair by position with
// "visibleLayers", not with "layers": for ["missing","A"] and ["x","y"] the unknown name uses up
// "x" and A gets "y". An empty style counts as none, and an absent or empty "visibleLayers" hides
// both sublayers.
TEST(WMSLayers, LayersVisibilityAndStyles) {
  struct Case {
    const wchar_t* extra;
    const wchar_t* outline;
  } cases[] = {
      {L"", L"B(Beta)[ ] A(Alpha)[ ]"},
      {L",\"visibleLayers\":[\"B\"],\"styles\":[\"s1\"]", L"B(Beta)[v]{s1} A(Alpha)[ ]"},
      {L",\"visibleLayers\":[\"B\"],\"styles\":[\"\",\"s2\"]", L"B(Beta)[v] A(Alpha)[ ]"},
      // A styles array shorter than the visible one: the later positions get no style.
      {L",\"visibleLayers\":[\"A\",\"B\"],\"styles\":[\"s1\"]", L"B(Beta)[v] A(Alpha)[v]{s1}"},
      {L",\"visibleLayers\":[\"missing\",\"A\"],\"styles\":[\"x\",\"y\"]", L"B(Beta)[ ] A(Alpha)[v]{y}"},
      {L",\"visibleLayers\":[],\"styles\":[\"s1\"]", L"B(Beta)[ ] A(Alpha)[ ]"},
  };
  for (const Case& c : cases) {
    Converter converter;
    ComPtr<ICIMLayerDefinition> layer = Convert(converter, L"{" + std::wstring(kAB) + c.extra + L"}");
    ASSERT_TRUE(layer) << ole::ToUtf8(c.extra);
    EXPECT_EQ(std::wstring(c.outline), Outline(layer.get())) << ole::ToUtf8(c.extra);
  }
}

// The background is set to black only when transparency is explicitly false; a missing key behaves
// like true.
TEST(WMSLayers, ConnectionAndBackground) {
  struct Case {
    const wchar_t* extra;
    bool black;
  } cases[] = {{L",\"transparentBackground\":false", true}, {L",\"transparentBackground\":true", false}, {L"", false}};
  for (const Case& c : cases) {
    Converter converter;
    ComPtr<ICIMLayerDefinition> layer =
        Convert(converter, L"{" + std::wstring(kAB) +
                               L",\"version\":\"1.3.0\",\"customParameters\":{\"k\":\"v\"},\"customLayerParameters\":{\"l\":1}" +
                               c.extra + L"}");
    ASSERT_TRUE(layer);
    ComPtr<ICIMColor> background;
    Kesh::As<ICIMWMSLayer>(layer.get())->get_BackgroundColor(background.GetAddressOf());
    EXPECT_EQ(c.black, static_cast<bool>(background)) << ole::ToUtf8(c.extra);
    if (background) {
      SAFEARRAY* values = nullptr;
      background->get_Values(&values);
      EXPECT_EQ((std::vector<double>{0, 0, 0, 100}), Kesh::DoublesOf(values));
    }
    ComPtr<ICIMDataConnection> data;
    Kesh::As<ICIMServiceLayerDefinition>(layer.get())->get_DataConnection(data.GetAddressOf());
    auto wms = Kesh::As<ICIMWMSServiceConnection>(data.get());
    ASSERT_TRUE(wms);
    BString version, url;
    ComPtr<ICIMServerConnection> server;
    wms->get_Version(version.Out());
    wms->get_ServerConnection(server.GetAddressOf());
    server->get_URL(url.Out());
    EXPECT_EQ(L"1.3.0", version.str());
    EXPECT_EQ(L"https://wms.test/wms", url.str());
    // Parameters are flattened to alternating names and values, and the number 1 arrives as the
    // text "1".
    EXPECT_EQ((std::vector<std::wstring>{L"k", L"v"}), webmaptest::CustomParameters(data.get()));
    SAFEARRAY* texts = nullptr;
    ASSERT_EQ(S_OK, wms->get_CustomLayerParameters(&texts));
    EXPECT_EQ((std::vector<std::wstring>{L"l", L"1"}), Kesh::TextsOf(texts));
  }
}

// The outer layer has a title but no name and so becomes a group, while "countries" has both a
// name and a child. Together they cover the two kinds of parent.
constexpr const char* kCapabilities = R"(<?xml version="1.0" encoding="UTF-8"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms">
  <Service><Name>WMS</Name><Title>World</Title></Service>
  <Capability>
    <Layer><Title>World map</Title>
      <Layer><Name>countries</Name><Title>Countries</Title>
        <Layer><Name>borders</Name><Title>Borders</Title></Layer>
      </Layer>
      <Layer><Name>cities</Name><Title>Cities</Title></Layer>
    </Layer>
  </Capability>
</WMS_Capabilities>)";

// Capabilities read by the layer factory over HTTP: only from allowed hosts, only bounded XML
// without a document type declaration.
class WMSCapabilitiesTest : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("webmap-wms-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site");
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_GT(port_, 0);
  }
  void Serve(const std::string& name, const std::string& text) {
    std::ofstream(root_ / "site" / name, std::ios::binary) << text;
  }
  // The JSON has no "layers" member, which is what makes the reader fetch the capabilities. Any
  // extra members must begin with a comma.
  ComPtr<ICIMLayerDefinition> Layer(const std::string& name, const wchar_t* extra = L"") {
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port_) + L"/" + ole::FromUtf8(name);
    return Convert(converter_, L"{\"layerType\":\"WMS\",\"url\":\"" + url + L"\"" + extra + L"}");
  }
  Converter converter_;
};

TEST_F(WMSCapabilitiesTest, ALayerWithoutLayersGetsTheCapabilitiesTree) {
  Serve("good.xml", kCapabilities);
  Allow(Site());
  // Here sublayers keep document order. The single style goes to "cities", first in the visible
  // list, though "borders" comes earlier in the tree. The unnamed group is visible, and
  // "countries" stays hidden even with a visible child.
  ComPtr<ICIMLayerDefinition> layer = Layer("good.xml", L",\"visibleLayers\":[\"cities\",\"borders\"],\"styles\":[\"dots\"]");
  ASSERT_TRUE(layer);
  EXPECT_EQ(L"World map(*)[v]<countries(Countries)[ ]<borders(Borders)[v]> cities(Cities)[v]{dots}>", Outline(layer.get()));
  EXPECT_NE(std::string::npos, Requests().find("GET /good.xml?SERVICE=WMS&REQUEST=GetCapabilities")) << Requests();
}

TEST_F(WMSCapabilitiesTest, CapabilitiesComeOnlyFromAllowedHostsAsPlainBoundedXML) {
  Serve("good.xml", kCapabilities);
  Serve("text.xml", "not xml at all");
  // The entity refers to a local file, but the document has to be refused for its type declaration
  // whatever the entity would yield.
  Serve("dtd.xml", std::string("<?xml version=\"1.0\"?><!DOCTYPE WMS_Capabilities [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>") +
                       "<WMS_Capabilities><Capability><Layer><Name>&e;</Name></Layer></Capability></WMS_Capabilities>");
  Serve("other.xml", "<Other><Capability><Layer><Name>x</Name></Layer></Capability></Other>");
  // Forty nested layers, well formed and correctly named, so depth is the reason for refusal.
  std::string deep = "<WMS_Capabilities><Capability>";
  for (int i = 0; i < 40; ++i) deep += "<Layer><Name>d</Name>";
  for (int i = 0; i < 40; ++i) deep += "</Layer>";
  Serve("deep.xml", deep + "</Capability></WMS_Capabilities>");
  // A title of 5 * 1024 * 1024 = 5242880 characters in an otherwise plain document, to go over the
  // size limit.
  Serve("huge.xml", "<WMS_Capabilities><Capability><Layer><Title>" + std::string(5 * 1024 * 1024, 'x') +
                        "</Title></Layer></Capability></WMS_Capabilities>");
  // With no host allowed, a good document must fail without a request being sent. This has to run
  // before the site is allowed, while the log cannot yet hold a fetch of it.
  Allow(L"");
  EXPECT_FALSE(Layer("good.xml"));
  EXPECT_EQ(std::string::npos, Requests().find("GET /good.xml")) << Requests();
  Allow(Site());
  for (const char* refused : {"text.xml", "dtd.xml", "other.xml", "deep.xml", "huge.xml", "missing.xml"})
    EXPECT_FALSE(Layer(refused)) << refused;
  // The messages cover the blocked host as well as the refused documents. They must all carry the
  // same general text, so none reveals the reason or any content of the document.
  for (const ovra::ConverterMessage& message : converter_->Messages())
    EXPECT_EQ(L"Skipping unsupported layer.", message.text.str());
}

}  // namespace
