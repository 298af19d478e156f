// GetStyles and GetLegendGraphic over the sample service with a custom SLD document: the
// style document (golden, CRLF, valid offline), legends decoded with GDAL, and reports.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>

#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>

#include <Osmirex/ClassIds.h>
#include "TestSupport.h"
#include "frame/ClassTable.h"
#include "frame/TypedCreators.h"
#include "wms/WMSServerX.h"
#include "WMSTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

using wms_test::Golden;
using wms_test::ReadFile;
using wms_test::RunCommand;
using wms_test::Schemas;

// The request text as the host hands it over: already percent-decoded.
std::wstring Raw(const std::string& text) { return ole::FromUtf8(text); }

// The custom document: other prefixes than the usual ones, two user styles and a named
// style for the cities, and a style for a layer the map does not have.
const char* kCustomSLD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<s:StyledLayerDescriptor version=\"1.0.0\" xmlns:s=\"http://www.opengis.net/sld\" "
    "xmlns:f=\"http://www.opengis.net/ogc\">\n"
    "<s:NamedLayer><s:Name>Cities</s:Name>\n"
    "<s:NamedStyle><s:Name>Plain</s:Name></s:NamedStyle>\n"
    "<s:UserStyle><s:Name>Red</s:Name><s:Title>Red dots</s:Title><s:FeatureTypeStyle><s:Rule><s:Name>big</s:Name>"
    "<f:Filter><f:PropertyIsEqualTo><f:PropertyName>name</f:PropertyName><f:Literal>Paris</f:Literal>"
    "</f:PropertyIsEqualTo></f:Filter><s:PointSymbolizer><s:Graphic><s:Mark><s:WellKnownName>circle"
    "</s:WellKnownName><s:Fill><s:CssParameter name=\"fill\">#ff0000</s:CssParameter></s:Fill></s:Mark>"
    "<s:Size>10</s:Size></s:Graphic></s:PointSymbolizer></s:Rule></s:FeatureTypeStyle></s:UserStyle>\n"
    "<s:UserStyle><s:Name>Blue</s:Name><s:FeatureTypeStyle><s:Rule><s:Name>all</s:Name><s:PointSymbolizer>"
    "<s:Graphic><s:Mark><s:Fill><s:CssParameter name=\"fill\">#0000ff</s:CssParameter></s:Fill></s:Mark>"
    "</s:Graphic></s:PointSymbolizer></s:Rule></s:FeatureTypeStyle></s:UserStyle>\n"
    "</s:NamedLayer>\n"
    "<s:NamedLayer><s:Name>Lakes</s:Name><s:UserStyle><s:Name>Water</s:Name></s:UserStyle></s:NamedLayer>\n"
    "</s:StyledLayerDescriptor>\n";

// Sent inline through SLD_BODY, with a default namespace where the custom file uses prefixes. The
// legend test and the first GetMap case both look for its exact colours, the fill 0x00FF00 and the
// stroke 0x0000FF, so a colour changed here must change there too. The stroke width of 4 gives
// lines a core of unblended blue that a single-pixel probe can hit.
const char* kBodySLD =
    "<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\">"
    "<NamedLayer><Name>Countries</Name><UserStyle><Name>Green</Name><FeatureTypeStyle>"
    "<Rule><Name>land</Name><PolygonSymbolizer><Fill><CssParameter name=\"fill\">#00ff00</CssParameter></Fill>"
    "</PolygonSymbolizer></Rule>"
    "<Rule><Name>coast</Name><LineSymbolizer><Stroke><CssParameter name=\"stroke\">#0000ff</CssParameter><CssParameter name=\"stroke-width\">4</CssParameter>"
    "</Stroke></LineSymbolizer></Rule>"
    "</FeatureTypeStyle></UserStyle></NamedLayer></StyledLayerDescriptor>";

// A decoded image, rows from top to bottom, so the pixel at column x and row y is pixels[y * width
// + x]. A default Picture, 0 by 0 with no pixels, stands for bytes that did not open as an image.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  // Exact match: a pixel blended at an antialiased edge does not count, and one pure pixel is
  // enough.
  bool Has(uint32_t color) const { return std::find(pixels.begin(), pixels.end(), color) != pixels.end(); }
};

// Reads the image through a /vsimem file laid over the string's own memory, without a copy. The
// string must therefore live until the function returns; a temporary answer's body does, since it
// lasts to the end of the calling expression.
Picture Decode(const std::string& bytes) {
  Picture picture;
  // Gives each call its own /vsimem name, ending in 1, 2, 3 and so on, so that one picture's file
  // cannot be taken for another's.
  static int serial = 0;
  const std::string name = "/vsimem/wms-style-legend-" + std::to_string(++serial);
  // FALSE leaves the buffer with the string, so GDAL does not free it. The const_cast only
  // satisfies the signature, as the file is opened read-only below. Closing the handle keeps the
  // in-memory file, which GDALOpen then finds by name.
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                  bytes.size(), FALSE));
  // GDALOpen recognises formats through registered drivers, so this has to come first.
  QzRegisterGdalDrivers();
  // Bytes that are no image, such as an exception document, give null here; the picture then stays
  // 0 by 0 and the caller's size checks report it.
  GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly);
  if (ds) {
    picture.width = GDALGetRasterXSize(ds);
    picture.height = GDALGetRasterYSize(ds);
    const int bands = GDALGetRasterCount(ds);
    // Three planes whatever the band count, so the loop below can index them by b. The cast to
    // size_t comes before the multiplication, which is thus not done in int.
    std::vector<std::vector<GByte>> planes(3, std::vector<GByte>(static_cast<size_t>(picture.width) * picture.height));
    // GDAL counts bands from 1, the planes from 0. A fourth band, such as alpha, is not read, so
    // the colours compared in the tests take no account of transparency. A failed read is shown as
    // a 0 by 0 size.
    for (int b = 0; b < 3 && b < bands; ++b)
      if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, picture.width, picture.height, planes[b].data(),
                       picture.width, picture.height, GDT_Byte, 0, 0) != CE_None)
        picture.width = picture.height = 0;
    // An image with fewer than three bands keeps its size but gets no pixels. Otherwise the planes
    // are packed per pixel: red 0xFF, green 0x80 and blue 0x00 become 0xFF8000.
    for (size_t i = 0; bands >= 3 && i < planes[0].size(); ++i)
      picture.pixels.push_back(uint32_t{planes[0][i]} << 16 | uint32_t{planes[1][i]} << 8 | planes[2][i]);
    // The dataset still reads from the in-memory file, so it is closed before the file is
    // unlinked.
    GDALClose(ds);
  }
  VSIUnlink(name.c_str());
  return picture;
}

// Gives each test a service of its own in a fresh temporary directory, with the custom SLD file
// configured, and sends requests straight to the service object as query text. A derived fixture
// changes the map by overriding MapDocument().
class WMSStyleRequestsTest : public ::testing::Test {
 protected:
  // Runs once per test suite. The group-layer fixture inherits it, so the registration is called
  // again when both suites run in one process.
  static void SetUpTestSuite() {
    wms_test::RegisterServiceClasses();
  }
  void SetUp() override {
    // The SLD file has to exist before the service that names it is installed and started. The
    // temporary stream closes at the end of its statement, which flushes the text to disk.
    const fs::path sld = dir_.Path() / "custom.sld";
    std::ofstream(sld, std::ios::binary) << kCustomSLD;
    // MapDocument() is virtual and called from SetUp, not from the constructor, so a derived
    // fixture's override takes effect.
    wms_test::InstallService(L"folder/World", test::SamplesDir() / MapDocument(), dir_.Path(),
                             {{L"PathToCustomSLDFile", sld.wstring()}}, true);
    // Starts the service under the same name it was installed with and fills wms_.
    wms_test::StartService(host_, L"folder/World", wms_);
    // A plain downcast without a check: it relies on the started service being a WMSServerX. The
    // pointer holds no reference and is valid while wms_ keeps the object alive. It serves to read
    // the image limits, which the requests do not return.
    object_ = static_cast<WMSServerX*>(wms_.get());
  }
  // The file name of the map, looked up in the samples directory.
  virtual const char* MapDocument() const { return "countries.msd"; }
  void TearDown() override {
    // The reference to the service object goes first, then the host that served it, then the host
    // configuration. The line label test below repeats this order by hand.
    wms_ = nullptr;
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
  }
  using Answer = wms_test::Answer;
  Answer Request(const std::wstring& query) { return wms_test::Request(wms_.get(), query); }

  // Members are destroyed in reverse order, so the directory, declared first, outlives the host
  // and the service object that use its files.
  test::TempDir dir_{"wms-styles"};
  ServerObjectHost host_;
  ComPtr<IWMSServer> wms_;
  WMSServerX* object_ = nullptr;
};

// The layer list mixes upper and lower case and names the cities twice, so the golden file also
// fixes how repeated and differently cased names are answered.
TEST_F(WMSStyleRequestsTest, GetStylesListsTheCustomStylesAsAValidDocument) {
  const Answer answer = Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetStyles&LAYERS=Cities,countries,CITIES");
  EXPECT_EQ(L"application/vnd.ogc.sld+xml", answer.contentType);
  // Read before the optional rewrite below, so a run that updates the golden file still compares
  // with the old text. The next run checks against the new one.
  const std::string golden = ReadFile(Golden("getstyles-1.1.1.xml"));
  // Binary mode on both writes keeps the CR LF line ends as they were answered.
  if (std::getenv("OVRA_UPDATE_GOLDEN")) std::ofstream(Golden("getstyles-1.1.1.xml"), std::ios::binary) << answer.body;
  EXPECT_EQ(golden, answer.body);
  // Every line ends in CR LF.
  for (size_t at = answer.body.find('\n'); at != std::string::npos; at = answer.body.find('\n', at + 1))
    ASSERT_EQ('\r', answer.body[at - 1]) << at;
  const fs::path file = dir_.Path() / "styles.xml";
  std::ofstream(file, std::ios::binary) << answer.body;
  // Starts at a failing value, so a status that is not filled in does not pass for success.
  int status = -1;
  // The catalog maps the schemas' references to local copies, and --nonet keeps xmllint from
  // fetching anything. The single quotes let the paths contain spaces for the shell.
  const std::string out = RunCommand("XML_CATALOG_FILES='" + (Schemas() / "catalog.xml").string() +
                                         "' /usr/bin/xmllint --noout --nonet --schema '" +
                                         (Schemas() / "sld_1_0_0.xsd").string() + "' '" + file.string() + "'",
                                     &status);
  EXPECT_EQ(0, status) << out;
}

// A missing LAYERS parameter gives the same message as an empty one, and a single unknown name
// fails the whole request though the other name is good. The exception content type is the same
// with and without an EXCEPTIONS parameter.
TEST_F(WMSStyleRequestsTest, GetStylesReportsBadLayersInServiceExceptionXml) {
  struct Case {
    const wchar_t* query;
    const char* message;
  } cases[] = {
      {L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetStyles&LAYERS=", "Parameter 'layers' can not be empty."},
      {L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetStyles&LAYERS=Cities,Nowhere&EXCEPTIONS=XML",
       "Parameter 'layers' contains unacceptable layer names."},
      {L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetStyles", "Parameter 'layers' can not be empty."},
  };
  for (const auto& c : cases) {
    const Answer answer = Request(c.query);
    EXPECT_EQ(L"application/vnd.ogc.se_xml", answer.contentType) << ole::ToUtf8(c.query);
    EXPECT_NE(std::string::npos, answer.body.find(c.message)) << answer.body;
  }
}

TEST_F(WMSStyleRequestsTest, ServiceLegendsGrowToTheirContentWithinTheLimits) {
  // The reference size, asked for without WIDTH, HEIGHT or STYLE. The cases below name
  // STYLE=default, so they also show that leaving the style out gives a legend of the same size.
  const Picture natural = Decode(Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&LAYER=Countries"
                                         L"&FORMAT=image/png").body);
  ASSERT_GT(natural.width, 0);
  ASSERT_GT(natural.height, 0);
  // Taken from the running object, so the expectations follow the service's limits and not
  // constants of the test.
  const int maxWidth = object_->MaxImageWidth(), maxHeight = object_->MaxImageHeight();
  // A requested size acts as a minimum, capped by the limits: zero, negative or too small a size
  // falls back to the natural one. For a natural width of 120, WIDTH=300 gives 300; for one of 350
  // it gives 350. With a limit of 2048, WIDTH=5000 gives 2048.
  struct Case {
    const wchar_t* size;
    int width, height;
  } cases[] = {
      {L"&WIDTH=0&HEIGHT=0", natural.width, natural.height},
      {L"&WIDTH=-3&HEIGHT=-3", natural.width, natural.height},
      {L"&WIDTH=10&HEIGHT=10", natural.width, natural.height},
      {L"&WIDTH=300&HEIGHT=200", std::max(300, natural.width), std::max(200, natural.height)},
      {L"&WIDTH=5000&HEIGHT=5000", std::min(5000, maxWidth), std::min(5000, maxHeight)},
  };
  for (const auto& c : cases) {
    const Answer answer = Request(std::wstring(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&LAYER=Countries"
                                               L"&FORMAT=image/png&STYLE=default") + c.size);
    EXPECT_EQ(L"image/png", answer.contentType) << ole::ToUtf8(c.size);
    const Picture picture = Decode(answer.body);
    EXPECT_EQ(c.width, picture.width) << ole::ToUtf8(c.size);
    EXPECT_EQ(c.height, picture.height) << ole::ToUtf8(c.size);
  }
  // Two layers: the first one's legend.
  const Picture two = Decode(Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&LAYER=Countries,Cities"
                                     L"&FORMAT=image/png").body);
  // Compares sizes only; the Cities layer adds neither height nor width to the picture.
  EXPECT_EQ(natural.width, two.width);
  EXPECT_EQ(natural.height, two.height);
}

// The first two cases take their style from the configured file, the third from the request
// itself. STYLE=red finds the style named Red, so the name is matched without regard to case. The
// third case needs both colours, one from each rule of the inline style.
TEST_F(WMSStyleRequestsTest, UserStyleLegendsDrawTheirRules) {
  struct Case {
    const char* what;
    std::wstring query;
    std::vector<uint32_t> colors;
  } cases[] = {
      {"custom style", L"&LAYER=Cities&STYLE=red", {0xFF0000}},
      {"custom style, other one", L"&LAYER=Cities&STYLE=Blue&WIDTH=120&HEIGHT=60", {0x0000FF}},
      {"inline style", L"&LAYER=Countries&STYLE=Green&SLD_BODY=" + Raw(kBodySLD), {0x00FF00, 0x0000FF}},
  };
  for (const auto& c : cases) {
    const Answer answer =
        Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&FORMAT=image/png&TRANSPARENT=FALSE" + c.query);
    // Stops the test at the first answer that is no picture and prints the body, which then holds
    // the service's exception text.
    ASSERT_EQ(L"image/png", answer.contentType) << c.what << ": " << answer.body;
    const Picture picture = Decode(answer.body);
    EXPECT_GT(picture.width, 0) << c.what;
    for (uint32_t color : c.colors) EXPECT_TRUE(picture.Has(color)) << c.what << " " << std::hex << color;
  }
  // The background with and without "0x": the same picture, the colour in it.
  const std::wstring base = L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&FORMAT=image/png&LAYER=Cities"
                            L"&STYLE=Blue&TRANSPARENT=FALSE&BGCOLOR=";
  // Whole bodies are compared, so both spellings must give the same encoded bytes, not just the
  // same look. Yellow is not a colour of the Blue style, so finding it shows that the background
  // was painted.
  const Answer plain = Request(base + L"FFFF00"), prefixed = Request(base + L"0xFFFF00");
  EXPECT_EQ(plain.body, prefixed.body);
  EXPECT_TRUE(Decode(plain.body).Has(0xFFFF00));
  // The same legend without TRANSPARENT and BGCOLOR takes exactly the size asked for, so its
  // content has to fit into 120 by 60.
  const Picture sized = Decode(
      Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&FORMAT=image/png&LAYER=Cities&STYLE=Blue&WIDTH=120"
              L"&HEIGHT=60").body);
  EXPECT_EQ(120, sized.width);
  EXPECT_EQ(60, sized.height);
}

// The message lists hold fragments that must all occur in the body. An empty list checks just the
// content type and the ServiceException element. The case with the broken SLD expects two
// fragments: the parse failure does not keep the unknown style from being reported in the same
// answer.
TEST_F(WMSStyleRequestsTest, LegendRequestsThatCannotBeDrawnAreReported) {
  struct Case {
    const char* what;
    std::wstring query;
    std::vector<std::string> messages;
  } cases[] = {
      {"Default is a user style name", L"&LAYER=Cities&STYLE=Default",
       {"Style 'Default' not assigned for layer 'Cities'."}},
      {"a style of another layer", L"&LAYER=Countries&STYLE=Red", {"Style 'Red' not assigned for layer 'Countries'."}},
      {"one style for two layers", L"&LAYER=Countries,Cities&STYLE=Red", {}},
      {"no layer", L"&LAYER=", {"can not be empty."}},
      {"an SLD that does not parse, and an unknown style",
       L"&LAYER=Cities&STYLE=Nowhere&SLD_BODY=" + Raw("<StyledLayerDescriptor"),
       {"parser failed - see server log file for details", "Nowhere"}},
      {"an sld address of a host not listed", L"&LAYER=Cities&STYLE=Red&SLD=" + Raw("http://127.0.0.1:9/x.sld"),
       {"parser failed - see server log file for details"}},
  };
  for (const auto& c : cases) {
    const Answer answer =
        Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&FORMAT=image/png" + c.query);
    EXPECT_EQ(L"application/vnd.ogc.se_xml", answer.contentType) << c.what << ": " << answer.body;
    EXPECT_NE(std::string::npos, answer.body.find("<ServiceException")) << c.what;
    for (const auto& message : c.messages)
      EXPECT_NE(std::string::npos, answer.body.find(message)) << c.what << ": " << answer.body;
  }
}

// The world map holds the countries in the group layer "Land".
class WMSGroupStyleRequestsTest : public WMSStyleRequestsTest {
 protected:
  // Swaps the map and inherits the rest of the set-up. The base fixture's tests are not repeated
  // for this class; just the tests that name it run on this map.
  const char* MapDocument() const override { return "wms-world.msd"; }
};

TEST_F(WMSGroupStyleRequestsTest, GroupLayersGetACommentOnlyAndNoLegend) {
  const Answer styles = Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetStyles&LAYERS=Land");
  EXPECT_EQ(L"application/vnd.ogc.sld+xml", styles.contentType) << styles.body;
  // The pattern runs from the comment over a blank line into the closing tag, so nothing may stand
  // between the group's comment and the end of the document.
  EXPECT_NE(std::string::npos, styles.body.find("<!-- layer \"Land\" is group layer -->\r\n\r\n</sld:"))
      << styles.body;
  // The countries inside the group are not listed in its place.
  EXPECT_EQ(std::string::npos, styles.body.find("<sld:NamedLayer>"));
  // The same layer name that GetStyles answers with a comment is an error for a legend request.
  const Answer legend = Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetLegendGraphic&FORMAT=image/png&LAYER=Land");
  EXPECT_EQ(L"application/vnd.ogc.se_xml", legend.contentType);
  EXPECT_NE(std::string::npos, legend.body.find("Parameter 'layer' contains unacceptable layer name.")) << legend.body;
}

// Inline styles of the map's layers: a fill and a stroke; fills split by a rule filter;
// a rule hidden by its scale range; point marks; labels with a halo and a filter.
const char* kSLDHead = "<StyledLayerDescriptor version=\"1.0.0\" xmlns=\"http://www.opengis.net/sld\" "
                       "xmlns:ogc=\"http://www.opengis.net/ogc\">";
// The extra text goes in front of the symbolizer because SLD 1.0.0 orders a rule that way: filter
// first, then the scale limits, then the symbolizers. Without it the rule applies to each feature
// at each scale. The arguments are inserted unescaped, so they must already be valid XML.
std::string FillRule(const std::string& colour, const std::string& extra = "") {
  return "<Rule>" + extra + "<PolygonSymbolizer><Fill><CssParameter name=\"fill\">" + colour +
         "</CssParameter></Fill></PolygonSymbolizer></Rule>";
}
// Uses the ogc prefix, which kSLDHead declares, so the result belongs inside a document that
// begins with it.
std::string Equals(const std::string& field, const std::string& value) {
  return "<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>" + field + "</ogc:PropertyName><ogc:Literal>" + value +
         "</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>";
}
// One named layer with one user style whose rules share a single FeatureTypeStyle. The caller puts
// it between kSLDHead and the closing StyledLayerDescriptor tag.
std::string Style(const std::string& layer, const std::string& name, const std::string& rules) {
  return "<NamedLayer><Name>" + layer + "</Name><UserStyle><Name>" + name + "</Name><FeatureTypeStyle>" + rules +
         "</FeatureTypeStyle></UserStyle></NamedLayer>";
}

// GetMap with an inline style: the rules' symbols at known places (decoded with GDAL).
TEST_F(WMSStyleRequestsTest, GetMapDrawsAnInlineStyle) {
  // These are the document's spellings of the colours; the probes give the same ones as numbers,
  // "#ff0000" as 0xFF0000, and the two must be changed together.
  const std::string red = "#ff0000", blue = "#0000ff", grey = "#808080";
  // Black text in a yellow halo. Neither colour occurs elsewhere in the cases that use it, so
  // finding yellow in a box means that a label was drawn there.
  const std::string haloed =
      "<Rule>" + Equals("name", "France") +
      "<TextSymbolizer><Label><ogc:PropertyName>name</ogc:PropertyName></Label><Font>"
      "<CssParameter name=\"font-size\">16</CssParameter></Font><Halo><Radius>3</Radius><Fill>"
      "<CssParameter name=\"fill\">#ffff00</CssParameter></Fill></Halo><Fill><CssParameter name=\"fill\">#000000"
      "</CssParameter></Fill></TextSymbolizer></Rule>";
  struct Probe {
    double lon, lat;
    uint32_t colour;
    bool expected;  // the pixel has the colour, or has not
  };
  // A colour found (or not) somewhere in a box of the map.
  struct Area {
    double west, south, east, north;
    uint32_t colour;
    bool expected;
  };
  struct Case {
    const char* what;
    std::wstring layers, styles, bbox;
    int width, height;
    std::string sld;
    std::vector<Probe> probes;
    std::vector<Area> areas;
  };
  // Both boxes have the picture's proportions, so pixels are square: 360 degrees over 360 pixels
  // is one degree a pixel, 40 degrees over 400 pixels a tenth. At 0.28 mm a pixel and about
  // 111,320 m a degree, that is roughly 1:398,000,000 and 1:39,800,000, far from the limit of
  // 1:1,000,000 used below.
  const std::wstring world = L"-180,-90,180,90", europe = L"-10,30,30,60";
  // Later rules paint over earlier ones, which the scale case needs to show blue over grey in
  // Africa. Negative probes matter as much as positive ones: 105, 35 lies in neither Africa nor
  // Europe, and -100, 40 matches no rule and stays background white. The empty first entry in
  // ",Dots" leaves the countries their own drawing and gives the style to the cities.
  const Case cases[] = {
      {"fill and stroke", L"Countries", L"Green", world, 360, 180, kBodySLD,
       // Africa filled, the Atlantic not; the straight border of Egypt and Sudan at 22 N stroked.
       {{20, 0, 0x00FF00, true}, {-30, 0, 0x00FF00, false}, {28, 22, 0x0000FF, true}, {28, 26, 0x0000FF, false}},
       {}},
      {"a rule filter splits the continents", L"Countries", L"Split", world, 360, 180,
       std::string(kSLDHead) +
           Style("Countries", "Split",
                 FillRule(red, Equals("continent", "Africa")) + FillRule(blue, Equals("continent", "Europe"))) +
           "</StyledLayerDescriptor>",
       {{20, 0, 0xFF0000, true}, {2, 47, 0x0000FF, true}, {2, 47, 0xFF0000, false}, {105, 35, 0xFF0000, false},
        {105, 35, 0x0000FF, false}, {-100, 40, 0xFFFFFF, true}},
       {}},
      // The world map is drawn near 1:400,000,000: the red rule (up to 1:1,000,000) is left out,
      // the blue one (from 1:1,000,000 on) drawn over the grey.
      {"a scale range hides a rule", L"Countries", L"Scaled", world, 360, 180,
       std::string(kSLDHead) +
           Style("Countries", "Scaled",
                 FillRule(grey) + FillRule(red, "<MaxScaleDenominator>1000000</MaxScaleDenominator>") +
                     FillRule(blue, Equals("continent", "Africa") + "<MinScaleDenominator>1000000</MinScaleDenominator>")) +
           "</StyledLayerDescriptor>",
       {{20, 0, 0x0000FF, true}, {105, 35, 0x808080, true}}, {{-180, -90, 180, 90, 0xFF0000, false}}},
      {"point marks over the layer's own drawing", L"Countries,Cities", L",Dots", europe, 400, 300,
       std::string(kSLDHead) +
           Style("Cities", "Dots",
                 "<Rule><PointSymbolizer><Graphic><Mark><WellKnownName>square</WellKnownName><Fill><CssParameter "
                 "name=\"fill\">#ff00ff</CssParameter></Fill></Mark><Size>12</Size></Graphic></PointSymbolizer>"
                 "</Rule>") +
           "</StyledLayerDescriptor>",
       {{2.3522, 48.8566, 0xFF00FF, true}, {12.4964, 41.9028, 0xFF00FF, true}, {-5, 40, 0xFF00FF, false}}, {}},
      // The label rule's filter labels France only.
      {"haloed labels of the features the filter selects", L"Countries", L"Named", europe, 400, 300,
       std::string(kSLDHead) + Style("Countries", "Named", FillRule(grey) + haloed) + "</StyledLayerDescriptor>",
       {{20, 50, 0x808080, true}},
       {{-5, 42, 9, 51, 0xFFFF00, true}, {-5, 42, 9, 51, 0x000000, true}, {10, 30, 30, 60, 0xFFFF00, false},
        {-10, 30, 30, 41, 0xFFFF00, false}}},
      // Labels up to 1:1,000,000 only: none on a map near 1:40,000,000.
      {"a scale range hides a label rule", L"Countries", L"Named", europe, 400, 300,
       std::string(kSLDHead) +
           Style("Countries", "Named",
                 FillRule(grey) + std::string(haloed).insert(haloed.find("<TextSymbolizer>"), "<MaxScaleDenominator>1000000</MaxScaleDenominator>")) +
           "</StyledLayerDescriptor>",
       {{20, 50, 0x808080, true}}, {{-10, 30, 30, 60, 0xFFFF00, false}}},
  };
  for (const Case& c : cases) {
    // Styles pair with layers by position. The SLD goes last and undecorated, since the request
    // text is already percent-decoded.
    const Answer answer = Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=" + c.layers + L"&STYLES=" +
                                  c.styles + L"&SRS=EPSG:4326&BBOX=" + c.bbox + L"&WIDTH=" + std::to_wstring(c.width) +
                                  L"&HEIGHT=" + std::to_wstring(c.height) + L"&FORMAT=image/png&SLD_BODY=" + Raw(c.sld));
    ASSERT_EQ(L"image/png", answer.contentType) << c.what << ": " << answer.body;
    const Picture picture = Decode(answer.body);
    // The probes index the pixels by the requested width and height, so a picture of another size
    // must end the test here.
    ASSERT_EQ(c.width, picture.width) << c.what;
    ASSERT_EQ(c.height, picture.height) << c.what;
    double west = 0, south = 0, east = 0, north = 0;
    // The same text that went into the request is read back, so the probes and the map share one
    // box. All four numbers must convert.
    ASSERT_EQ(4, swscanf(c.bbox.c_str(), L"%lf,%lf,%lf,%lf", &west, &south, &east, &north));
    // Degrees per pixel: 360 / 360 = 1 for the world, 40 / 400 = 0.1 for Europe.
    const double dx = (east - west) / c.width, dy = (north - south) / c.height;
    // The pixel that contains the longitude: 20 on the world map is column 200. The east edge,
    // 180, would be column 360 and is clamped to 359, which lets a box reach the map's border.
    const auto column = [&](double lon) { return std::clamp(static_cast<int>((lon - west) / dx), 0, c.width - 1); };
    // Rows count down from the north: 22 N on the world map is row 68, at the edge the border line
    // runs along, and 26 N is row 64, beyond the reach of a stroke four pixels wide.
    const auto row = [&](double lat) { return std::clamp(static_cast<int>((north - lat) / dy), 0, c.height - 1); };
    for (const Probe& p : c.probes) {
      // Paris on the Europe map is column 123 and row 111, so index 111 * 400 + 123 = 44523.
      const uint32_t got = picture.pixels[static_cast<size_t>(row(p.lat)) * c.width + column(p.lon)];
      // Equality on both sides handles either kind of probe: one that expects no match passes with
      // whatever other colour is there.
      EXPECT_EQ(p.expected, got == p.colour)
          << c.what << " at " << p.lon << ", " << p.lat << ": " << std::hex << got << " against " << p.colour;
    }
    for (const Area& a : c.areas) {
      bool found = false;
      // Starts at the northern edge because rows grow southwards, and includes both ends. The box
      // -5, 42, 9, 51 covers rows 90 to 180 and columns 50 to 190. The search stops at the first
      // match.
      for (int y = row(a.north); y <= row(a.south) && !found; ++y)
        for (int x = column(a.west); x <= column(a.east) && !found; ++x)
          found = picture.pixels[static_cast<size_t>(y) * c.width + x] == a.colour;
      EXPECT_EQ(a.expected, found) << c.what << " in " << a.west << ", " << a.south << ", " << a.east << ", " << a.north
                                   << ": " << std::hex << a.colour;
    }
  }
}

// A label of literal text draws that text: the map labelled "France" by a literal is the
// map labelled by the field that holds "France", and a literal that names a field draws
// the name, not the field's value.
TEST_F(WMSStyleRequestsTest, LiteralLabelTextIsDrawnAsItIs) {
  // Draws the Europe map with one label for France and returns its pixels. Calls differ just in
  // the content of the Label element, so a difference between two maps comes from the label text.
  // The checks inside are EXPECTs because an ASSERT cannot be used in a lambda that returns a
  // value.
  const auto map = [&](const std::string& label) {
    const std::string sld = std::string(kSLDHead) +
                            Style("Countries", "Named",
                                  FillRule("#808080") + "<Rule>" + Equals("name", "France") +
                                      "<TextSymbolizer><Label>" + label +
                                      "</Label><Font><CssParameter name=\"font-size\">16</CssParameter></Font>"
                                      "</TextSymbolizer></Rule>") +
                            "</StyledLayerDescriptor>";
    const Answer answer = Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=Countries&STYLES=Named"
                                  L"&SRS=EPSG:4326&BBOX=-10,30,30,60&WIDTH=400&HEIGHT=300&FORMAT=image/png&SLD_BODY=" +
                                  Raw(sld));
    EXPECT_EQ(L"image/png", answer.contentType) << label << ": " << answer.body;
    const Picture picture = Decode(answer.body);
    EXPECT_EQ(400 * 300, static_cast<int>(picture.pixels.size())) << label;
    return picture.pixels;
  };
  // Counts pure black. The countries are filled grey and the rule sets no text colour, so black
  // pixels measure how much text was drawn.
  const auto black = [](const std::vector<uint32_t>& pixels) { return std::count(pixels.begin(), pixels.end(), 0u); };
  const std::vector<uint32_t> byField = map("<ogc:PropertyName>name</ogc:PropertyName>");
  // Has to hold before the comparisons: two maps without a label would be equal too, and the
  // equality would show nothing.
  ASSERT_GT(black(byField), 20) << "the field's label is drawn";
  EXPECT_EQ(byField, map("France"));
  // France's continent field holds Europe, so the field's value and the literal must give the same
  // picture.
  EXPECT_EQ(map("<ogc:PropertyName>continent</ogc:PropertyName>"), map("Europe"));
  // The literal is spelled like the field used above. It must be drawn as the word itself, so its
  // map differs from the one that reads Europe.
  const std::vector<uint32_t> literal = map("continent");
  EXPECT_GT(black(literal), 20);
  EXPECT_NE(map("Europe"), literal);
  EXPECT_GT(black(map("BORDER")), 20);
  EXPECT_GT(black(map("Say \"hi\"")), 20);  // quotes inside the text
}

// The perpendicular offset of a line label moves its text off the line, under either label
// engine of the map: the mean distance of the text's pixels from the line's grows by about
// the offset. The map is the sample's with the countries' outlines as the styled layer.
TEST(WMSLineLabelTest, PerpendicularOffsetMovesTheTextOffTheLine) {
  // Without the fixture nothing else registers the classes for this test, which installs and
  // starts its service itself, once per label engine.
  wms_test::RegisterServiceClasses();
  std::string document = ReadFile(test::SamplesDir() / "countries.msd");
  // Replaces the first occurrence and fails if there is none, so a changed sample document is
  // noticed. The ASSERT leaves the lambda, not the test.
  const auto replace = [&document](const std::string& from, const std::string& to) {
    const size_t at = document.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    document.replace(at, from.size(), to);
  };
  // The layer keeps its name, so requests still ask for Countries although it now draws the
  // boundary lines. This edit comes before the offsets below are taken, because the new name is
  // one character longer and would shift them.
  replace("\"dataset\": \"countries\"", "\"dataset\": \"boundaries\"");
  // The map's general placement properties: the sample's names the other engine.
  const size_t general = document.find("\"generalPlacementProperties\"");
  ASSERT_NE(std::string::npos, general);
  // Marks the object that follows the key, up to the first closing brace, which works as long as
  // that object has no object nested in it. The offsets stay valid for each engine's copy, as the
  // document is not changed after this.
  const size_t open = document.find('{', general), close = document.find('}', general);
  ASSERT_NE(std::string::npos, document.find("CIMCorvaneGeneralPlacementProperties", open));
  // Returns the number of text pixels and their mean distance to the nearest line pixel. Only pure
  // blue and pure red count, so blended edges belong to neither. Two text pixels at distances 3
  // and 5 give a count of 2 and a mean of 4; without text the mean is 0, which avoids a division
  // by zero.
  const auto distances = [](const std::vector<uint32_t>& pixels, int width) {
    std::vector<std::pair<int, int>> line, text;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
      if (pixels[i] == 0x0000FF) line.emplace_back(x, y);
      if (pixels[i] == 0xFF0000) text.emplace_back(x, y);
    }
    double sum = 0;
    for (const auto& [tx, ty] : text) {
      // Larger than any distance in a picture of this size, so the first line pixel replaces it.
      double nearest = 1e9;
      for (const auto& [lx, ly] : line) nearest = std::min(nearest, std::hypot(double(tx - lx), double(ty - ly)));
      sum += nearest;
    }
    return std::make_pair(text.size(), text.empty() ? 0.0 : sum / text.size());
  };
  for (const char* engine : {"standard", "corvane"}) {
    // A directory for each engine, declared before the host so that it outlives the host that
    // reads from it.
    test::TempDir dir("wms-line-labels");
    std::string text = document;
    // For the other engine the sample's own properties stay. The replaced range includes both
    // braces, hence the + 1.
    if (std::string(engine) == "standard")
      text.replace(open, close + 1 - open, "{\"type\": \"CIMStandardGeneralPlacementProperties\"}");
    // The data file goes beside the edited document, as the two lie together in the samples
    // directory.
    fs::copy_file(test::SamplesDir() / "naturalearth.gpkg", dir.Path() / "naturalearth.gpkg");
    std::ofstream(dir.Path() / "lines.msd", std::ios::binary) << text;
    wms_test::InstallService(L"Lines", dir.Path() / "lines.msd", dir.Path(), {}, false);
    ServerObjectHost host;
    ComPtr<IWMSServer> wms;
    wms_test::StartService(host, L"Lines", wms);
    ASSERT_TRUE(wms) << engine;
    // Line and text come from the same rule, so one picture holds both, blue and red. Between
    // calls just the offset changes. The 500 handed to distances must match the WIDTH in the
    // request, or the columns and rows would be computed wrongly.
    const auto map = [&](const std::string& offset) {
      const std::string sld =
          std::string(kSLDHead) +
          Style("Countries", "Lines",
                "<Rule>" + Equals("name", "France") +
                    "<LineSymbolizer><Stroke><CssParameter name=\"stroke\">#0000ff</CssParameter><CssParameter "
                    "name=\"stroke-width\">2</CssParameter></Stroke></LineSymbolizer><TextSymbolizer><Label>BORDER"
                    "</Label><Font><CssParameter name=\"font-size\">14</CssParameter></Font><LabelPlacement>"
                    "<LinePlacement><PerpendicularOffset>" + offset + "</PerpendicularOffset></LinePlacement>"
                    "</LabelPlacement><Fill><CssParameter name=\"fill\">#ff0000</CssParameter></Fill>"
                    "</TextSymbolizer></Rule>") +
          "</StyledLayerDescriptor>";
      const wms_test::Answer answer = wms_test::Request(
          wms.get(), L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=Countries&STYLES=Lines&SRS=EPSG:4326"
                     L"&BBOX=-10,35,15,55&WIDTH=500&HEIGHT=400&FORMAT=image/png&SLD_BODY=" + Raw(sld));
      EXPECT_EQ(L"image/png", answer.contentType) << engine << ": " << answer.body;
      return distances(Decode(answer.body).pixels, 500);
    };
    // The map with offset 0 is the baseline, so the test measures how far the text moves and needs
    // no knowledge of where an engine puts it.
    const auto [onCount, onLine] = map("0");
    const auto [offCount, offLine] = map("20");
    // Without text the mean would be 0 and say nothing about the placement, so both maps must
    // first show enough red pixels.
    EXPECT_GT(onCount, 20u) << engine;
    EXPECT_GT(offCount, 20u) << engine;
    // 20 points are 26.7 pixels at 96 dpi; other parts of the border lie nearer to some.
    EXPECT_GT(offLine, onLine + 8) << engine << ": " << onLine << " against " << offLine;
    // Done inside the loop, so the next engine's service is installed and started after this one
    // is gone.
    wms = nullptr;
    host.Shutdown();
    QzInstallHostConfiguration(nullptr);
  }
}

// A rule's BBOX colours only the countries whose shapes meet the box: the rule's pixels
// against the same countries, chosen by OGR, burnt into a raster of the map's grid.
TEST_F(WMSStyleRequestsTest, ARuleBBoxColoursOnlyTheFeaturesInside) {
  // The request below spells the same numbers out, and the raster's transform assumes one degree
  // per pixel; all three have to agree.
  const int width = 360, height = 180;
  // The box must be the same as the WKT polygon further down, which picks the countries for the
  // comparison.
  const std::string bbox =
      "<ogc:Filter><ogc:BBOX><ogc:PropertyName>Shape</ogc:PropertyName><gml:Box srsName=\"EPSG:4326\" "
      "xmlns:gml=\"http://www.opengis.net/gml\"><gml:coordinates>0,0 40,40</gml:coordinates></gml:Box></ogc:BBOX>"
      "</ogc:Filter>";
  // Draws the countries in green under the given filter and counts the pure green pixels. An empty
  // filter draws them all.
  const auto green = [&](const std::string& filter) {
    const std::string sld = std::string(kSLDHead) + Style("Countries", "Boxed", FillRule("#00ff00", filter)) +
                            "</StyledLayerDescriptor>";
    const Answer answer = Request(L"SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=Countries&STYLES=Boxed"
                                  L"&SRS=EPSG:4326&BBOX=-180,-90,180,90&WIDTH=360&HEIGHT=180&FORMAT=image/png&SLD_BODY=" +
                                  Raw(sld));
    EXPECT_EQ(L"image/png", answer.contentType) << answer.body;
    const Picture picture = Decode(answer.body);
    return std::count(picture.pixels.begin(), picture.pixels.end(), 0x00FF00u);
  };

  const double all = static_cast<double>(green("")), boxed = static_cast<double>(green(bbox));
  // The countries that meet the box, burnt at their pixel centres.
  GDALDatasetH data = GDALOpenEx((test::SamplesDir() / "naturalearth.gpkg").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, data);
  OGRLayerH countries = GDALDatasetGetLayerByName(data, "countries");
  ASSERT_NE(nullptr, countries);
  // GDALRasterizeLayers burns whole layers, so the selected countries are gathered in a layer of
  // their own, in memory. A vector dataset has no raster size or bands, hence the zeros.
  GDALDatasetH chosen = GDALCreate(GDALGetDriverByName("Memory"), "", 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(nullptr, chosen);
  // Takes over the source layer's spatial reference, so the copied coordinates keep their meaning.
  OGRLayerH inside = GDALDatasetCreateLayer(chosen, "inside", OGR_L_GetSpatialRef(countries), wkbMultiPolygon, nullptr);
  OGRGeometryH box = nullptr;
  char wkt[] = "POLYGON ((0 0,40 0,40 40,0 40,0 0))";
  // The WKT reader moves the pointer it is given, so it gets a separate cursor over a writable
  // array.
  char* cursor = wkt;
  ASSERT_EQ(OGRERR_NONE, OGR_G_CreateFromWkt(&cursor, nullptr, &box));
  // A spatial filter may compare bounding boxes only, so it serves as a quick first choice; the
  // exact test follows in the loop.
  OGR_L_SetSpatialFilter(countries, box);
  int selected = 0;
  // Features read from a layer belong to the caller. Destroying them in the loop's step covers the
  // continue below as well.
  for (OGRFeatureH feature; (feature = OGR_L_GetNextFeature(countries)) != nullptr; OGR_F_Destroy(feature)) {
    // Drops countries whose bounding box meets the box while their shape does not.
    if (!OGR_G_Intersects(OGR_F_GetGeometryRef(feature), box)) continue;
    // Built on the target layer's definition, so no attributes come along. OGR_F_SetGeometry
    // clones the geometry, which leaves the original with its feature, and both features are
    // destroyed separately.
    OGRFeatureH copy = OGR_F_Create(OGR_L_GetLayerDefn(inside));
    OGR_F_SetGeometry(copy, OGR_F_GetGeometryRef(feature));
    EXPECT_EQ(OGRERR_NONE, OGR_L_CreateFeature(inside, copy));
    OGR_F_Destroy(copy);
    ++selected;
  }
  // The layer's spatial filter holds its own copy of the geometry, so the box can go now.
  OGR_G_DestroyGeometry(box);
  GDALDatasetH grid = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Byte, nullptr);
  // The upper left corner at -180, 90, one degree per pixel, rows going south: the same grid as
  // the requested map, so the pixel counts can be compared directly.
  double transform[6] = {-180, 1, 0, 90, 0, -1};
  GDALSetGeoTransform(grid, transform);
  int band = 1;
  // The new raster starts out as zeros, so pixels of value 1 are exactly the burnt ones.
  double burn = 1;
  ASSERT_EQ(CE_None, GDALRasterizeLayers(grid, 1, &band, 1, &inside, nullptr, nullptr, &burn, nullptr, nullptr, nullptr));
  std::vector<GByte> burnt(static_cast<size_t>(width) * height);
  ASSERT_EQ(CE_None, GDALRasterIO(GDALGetRasterBand(grid, 1), GF_Read, 0, 0, width, height, burnt.data(), width, height,
                                  GDT_Byte, 0, 0));
  // The pixels are already copied into burnt. Closing here, before the ASSERTs that may end the
  // test, leaves no dataset open, and the layer named inside goes with its dataset.
  GDALClose(grid);
  GDALClose(chosen);
  GDALClose(data);
  const double expected = static_cast<double>(std::count(burnt.begin(), burnt.end(), 1));
  // An empty selection or a blank raster would compare zero with zero, so both are ruled out
  // first.
  ASSERT_GT(selected, 0);
  ASSERT_GT(expected, 100);
  // Edge pixels are blended, so the rule's pure colour covers a little less than the burn.
  EXPECT_NEAR(expected, boxed, expected * 0.08) << "all countries: " << all << ", " << selected << " selected";
  // Guards against a filter without effect: the unfiltered map must show over one and a half times
  // as much green.
  EXPECT_GT(all, boxed * 1.5);
}

// The legend request is no operation element of the capabilities (nor GetSchemaExtension):
// the styles' legend URLs name it, and the capabilities stay valid.
TEST_F(WMSStyleRequestsTest, CapabilitiesNameTheLegendRequestOnlyThroughLegendURLs) {
  for (const wchar_t* version : {L"1.1.1", L"1.3.0"}) {
    const std::string capabilities =
        Request(std::wstring(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=") + version).body;
    // Cuts out the Request section, because the legend request does appear elsewhere in the
    // document and a search over the whole text would find it.
    const size_t request = capabilities.find("<Request>"), end = capabilities.find("</Request>");
    ASSERT_NE(std::string::npos, request) << capabilities;
    ASSERT_NE(std::string::npos, end) << capabilities;
    const std::string operations = capabilities.substr(request, end - request);
    // The name followed by '>' matches an opening or a closing element, not an address that
    // mentions the request.
    EXPECT_EQ(std::string::npos, operations.find("GetLegendGraphic>")) << operations;
    EXPECT_EQ(std::string::npos, operations.find("GetSchemaExtension")) << operations;
    EXPECT_NE(std::string::npos, operations.find("<GetMap>")) << operations;
    // The legend address carries its '&' separators percent-encoded, which is why the pattern has
    // %26.
    EXPECT_NE(std::string::npos, capabilities.find("request=GetLegendGraphic%26version=")) << capabilities;
  }
}

// Every LegendURL of the capabilities answers a picture of the size it announces.
TEST_F(WMSStyleRequestsTest, CapabilitiesLegendURLsAnswerTheirPictures) {
  for (const wchar_t* version : {L"1.1.1", L"1.3.0"}) {
    const std::string capabilities =
        Request(std::wstring(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=") + version).body;
    size_t count = 0;
    // Stepping by one character is enough to leave the current match. Closing tags are not found,
    // since they have a slash after the bracket.
    for (size_t at = capabilities.find("<LegendURL"); at != std::string::npos;
         at = capabilities.find("<LegendURL", at + 1)) {
      const size_t end = capabilities.find("</LegendURL>", at);
      const std::string entry = capabilities.substr(at, end - at);
      // Returns the quoted value of the first attribute of that name in the entry, or an empty
      // string if there is none. The + 2 skips the equals sign and the opening quote: in
      // width="20" the value begins seven characters after the w.
      const auto attribute = [&](const std::string& name) {
        const size_t from = entry.find(name + "=\"");
        if (from == std::string::npos) return std::string();
        const size_t begin = from + name.size() + 2;
        return entry.substr(begin, entry.find('"', begin) - begin);
      };
      const std::string href = attribute("xlink:href");
      const size_t question = href.find('?');
      ASSERT_NE(std::string::npos, question) << entry;
      // The address as the host hands its query over: percent-decoded, entities resolved.
      std::string query = href.substr(question + 1);
      // Undoes just these two encodings, so a=1%26b=2&amp;c=3 becomes a=1&b=2&c=3. The search goes
      // on at the place of the replacement, and the loop ends because each step shortens the text.
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"%26", "&"}, {"&amp;", "&"}})
        for (size_t p = query.find(from); p != std::string::npos; p = query.find(from, p)) query.replace(p, from.size(), to);
      const Answer answer = Request(ole::FromUtf8(query));
      EXPECT_EQ(L"image/png", answer.contentType) << query << ": " << answer.body;
      const Picture picture = Decode(answer.body);
      // A style without rules announces no height; its picture is one pixel high.
      EXPECT_EQ(std::max(1, std::atoi(attribute("width").c_str())), picture.width) << query;
      EXPECT_EQ(std::max(1, std::atoi(attribute("height").c_str())), picture.height) << query;
      ++count;
    }
    // Without this a document with no LegendURL would pass, because the loop would have nothing to
    // check.
    EXPECT_GE(count, 2u) << ole::ToUtf8(version);
  }
}

}  // namespace
}  // namespace ovra
