// Legend images: the service legend's measuring and drawing from legend rows and legend
// information, and style legends from hand-built SLD style records, decoded with GDAL.
#include <gtest/gtest.h>

#include <gdal.h>
#include <cpl_vsi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <Carto/LegendInfo.h>
#include <Krgapi/KRGStreams.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "frame/TypedCreators.h"
#include "wms/MEFeatureLayerDrawingDescription.h"
#include "wms/WMSLegend.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// Rows run from the top, and an image that could not be decoded has zero size. R, G and B do not
// check their coordinates, so tests settle the image size before they look at pixels. In an image
// 200 wide, pixel (2, 1) starts at 3 * (1 * 200 + 2) = 606.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // three bands, band-interleaved by pixel
  int R(int x, int y) const { return rgb[3 * (y * width + x)]; }
  int G(int x, int y) const { return rgb[3 * (y * width + x) + 1]; }
  int B(int x, int y) const { return rgb[3 * (y * width + x) + 2]; }
  // The tolerance is 39 a channel, so this cannot tell the 240 grey background from white, which
  // is 15 away.
  bool Is(int x, int y, int r, int g, int b) const {
    return std::abs(R(x, y) - r) < 40 && std::abs(G(x, y) - g) < 40 && std::abs(B(x, y) - b) < 40;
  }
  // Dark (text) pixels in the box.
  int DarkIn(int x0, int y0, int x1, int y1) const {
    // The right and lower edges are excluded and the box is clipped to the image, so callers may
    // reach past the border. Red, green and blue patches do not count as dark, since one channel
    // of each stays above 100.
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) n += R(x, y) < 100 && G(x, y) < 100 && B(x, y) < 100;
    return n;
  }
};

// The PNG goes through an in-memory GDAL file. Whatever goes wrong, the result is an empty Pixels,
// which the callers notice by its width or height.
Pixels Decode(const std::string& bytes) {
  QzRegisterGdalDrivers();
  Pixels p;
  static int serial = 0;
  // The serial number gives every call its own file name, so GDAL cannot mix up one image with
  // another decoded earlier.
  const std::string name = "/vsimem/wms-legend-" + std::to_string(++serial) + ".png";
  // FALSE leaves the buffer with the caller: GDAL reads the string's own memory, so bytes has to
  // live until the file is unlinked below.
  VSILFILE* f = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                     static_cast<vsi_l_offset>(bytes.size()), FALSE);
  if (!f) return p;
  VSIFCloseL(f);
  GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly);
  if (ds) {
    p.width = GDALGetRasterXSize(ds);
    p.height = GDALGetRasterYSize(ds);
    // The cast comes first so that the whole product is computed as size_t and not as int.
    p.rgb.resize(static_cast<size_t>(3) * p.width * p.height);
    int bands[] = {1, 2, 3};
    // The band count is tested before the read, because the read asks for bands 1 to 3. Its
    // spacings, 3 bytes to the next pixel, 3 * width to the next row and 1 to the next band,
    // produce the layout that R, G and B expect.
    if (GDALGetRasterCount(ds) < 3 ||
        GDALDatasetRasterIO(ds, GF_Read, 0, 0, p.width, p.height, p.rgb.data(), p.width, p.height, GDT_Byte, 3, bands,
                            3, 3 * p.width, 1) != CE_None)
      p = Pixels{};
    GDALClose(ds);
  }
  VSIUnlink(name.c_str());
  return p;
}

std::string Bytes(IStream* stream) {
  std::string bytes;
  EXPECT_EQ(S_OK, KRG::ReadAll(stream, &bytes));
  return bytes;
}

// A solid patch image of the map service: PNG bytes of one colour (0x00BBGGRR).
std::string Patch(uint32_t colorref, int side) {
  // Nothing is drawn here: the background colour alone fills the square. Red is 0x0000FF and blue
  // 0xFF0000 in this byte order. Finish comes before the stream is read.
  WMSImage image(L"image/png", colorref, false, side, side, nullptr);
  EXPECT_EQ(S_OK, image.Finish());
  return Bytes(image.Stream());
}

// Builds the symbol through the CIM serializer, so tests can describe symbols as JSON. A failure
// is recorded and the test goes on.
ComPtr<ICIMSymbol> Symbol(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  if (serializer) {
    EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object));
  }
  return object.As<ICIMSymbol>();
}

std::string Color(int r, int g, int b) {
  return R"({"type": "CIMRGBColor", "values": [)" + std::to_string(r) + "," + std::to_string(g) + "," +
         std::to_string(b) + ", 100]}";
}
// The graphic is a square that fills the marker's whole frame, so the pixel at the marker's centre
// is certain to lie inside the red.
const std::string kRedPoint = R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker", "enable": true,
  "size": 6, "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5}, "markerGraphics": [{"type": "CIMMarkerGraphic",
  "geometry": {"rings": [[[-5, -5], [-5, 5], [5, 5], [5, -5], [-5, -5]]]}, "symbol": {"type": "CIMPolygonSymbol",
  "symbolLayers": [{"type": "CIMSolidFill", "enable": true, "color": )" + Color(255, 0, 0) + "}]}}]}]}";
const std::string kBlueLine = R"({"type": "CIMLineSymbol", "symbolLayers": [{"type": "CIMSolidStroke", "enable": true,
  "width": 2, "capStyle": 0, "color": )" + Color(0, 0, 255) + "}]}";
const std::string kGreenArea = R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,
  "color": )" + Color(0, 160, 0) + "}]}";

// A drawing description whose rule renderer holds one class with this label and symbol.
ComPtr<IMEFeatureLayerDrawingDescription> RuleDescription(const std::wstring& label, ICIMSymbol* symbol) {
  ComPtr<IMEFeatureLayerDrawingDescription> description;
  auto* object = new MEFeatureLayerDrawingDescription(nullptr);
  // The query gives description its own reference, and the release then gives up the one from
  // creation. In the other order the object could be gone before it was queried.
  object->InternalQueryInterface(IID_IMEFeatureLayerDrawingDescription, description.OutVoid());
  object->InternalRelease();
  ComPtr<ICIMRuleClass> ruleClass = CreateAs<ICIMRuleClass>(CLSID_CIMRuleClass);
  ComPtr<IArrayOfCIMRuleClass> classes = CreateAs<IArrayOfCIMRuleClass>(CLSID_ArrayOfCIMRuleClass);
  ComPtr<ICIMRuleRenderer> renderer = CreateAs<ICIMRuleRenderer>(CLSID_CIMRuleRenderer);
  ComPtr<ICIMSymbolReference> reference = CreateCIMSymbolReference();
  EXPECT_TRUE(description && ruleClass && classes && renderer && reference);
  // Repeats the check as a plain return, since a fatal assertion is not possible in a function
  // with a result, and the calls below need these objects.
  if (!description || !ruleClass || !classes || !renderer || !reference) return description;
  // Without a symbol the class still gets its label, which is enough for the tests that measure
  // sizes.
  if (symbol) reference->putref_Symbol(symbol);
  ruleClass->putref_Symbol(reference);
  ruleClass->put_Label(label.c_str());
  classes->Add(ruleClass);
  renderer->putref_RuleClasses(classes);
  description->put_Renderer(renderer.As<ICIMRenderer>());
  return description;
}

// A style with a title and rules given as (name, label, symbol JSON or empty).
std::unique_ptr<SLDStyle> Style(const std::wstring& title,
                                const std::vector<std::tuple<std::wstring, std::wstring, std::string>>& rules) {
  auto style = std::make_unique<SLDStyle>();
  style->name = L"style";
  style->title = title;
  for (const auto& [name, label, json] : rules) {
    // Rule names and drawing descriptions are parallel lists, so one entry goes into both for each
    // rule.
    style->ruleNames.push_back(name);
    ComPtr<ICIMSymbol> symbol = json.empty() ? nullptr : Symbol(json);
    // An empty label stands for a rule without a renderer: its description is null and its JSON
    // goes unused.
    style->drawingDescriptions.push_back(label.empty() ? nullptr : RuleDescription(label, symbol));
  }
  return style;
}

// A row is 16 pixels high, and the width is 6 pixels a character of the longest text plus 40. The
// title counts as text too: with the rule none no label is left, so Land gives 6 * 4 + 40 = 64.
TEST(WMSStyleLegend, RowsAndDefaultSizesFollowTheSelectedRules) {
  auto threeRules = Style(L"Land", {{L"a", L"Lakes", ""}, {L"b", L"Rivers", ""}, {L"c", L"Long river", ""}});
  auto untitled = Style(L"", {{L"a", L"Lakes", ""}, {L"B", L"", ""}});
  const struct {
    const SLDStyle* style;
    const wchar_t* rule;
    LONG rows, width;
  } cases[] = {
      {threeRules.get(), L"", 4, 6 * 10 + 40},      // title and three rules; "Long river" is the longest label
      {threeRules.get(), L"B", 2, 6 * 6 + 40},      // one rule (ignoring case) under the title
      {threeRules.get(), L"none", 4, 6 * 4 + 40},   // a name no rule has counts all rules but labels none
      {untitled.get(), L"", 2, 6 * 5 + 40},         // no title row; the rule without a renderer adds no label
      {untitled.get(), L"b", 1, 40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rows, CountStyleLegendRows(*c.style, c.rule)) << c.rule;
    // Starting from -1 shows that both values are written, even where nothing has a label.
    LONG width = -1, height = -1;
    GetStyleLegendSize(*c.style, c.rule, &width, &height);
    EXPECT_EQ(c.width, width) << c.rule;
    EXPECT_EQ(16 * c.rows, height) << c.rule;
  }
}

TEST(WMSStyleLegend, DrawsEachSymbolKindAsItsPatchWithTheLabelBesideIt) {
  // Drawn from the last rule to the first: the area, the line, then the point.
  auto style = Style(L"Kinds", {{L"p", L"Point", kRedPoint}, {L"l", L"Line", kBlueLine}, {L"a", L"Area", kGreenArea}});
  ComPtr<IStream> out = CreateAs<IStream>(CLSID_MemoryBlobStream);
  ASSERT_TRUE(out);
  // The height of 64 gives four rows of 16: the title, then the area, line and point with their
  // centres at 24, 40 and 56.
  ASSERT_TRUE(DrawStyleLegend(*style, out, L"image/png", false, 0xF0F0F0, L"", 200, 64));
  const Pixels p = Decode(Bytes(out));
  ASSERT_EQ(200, p.width);
  ASSERT_EQ(64, p.height);
  EXPECT_TRUE(p.Is(199, 63, 240, 240, 240));
  const int x0 = 20;  // a tenth of the width; rows of 16 pixels
  // The 12 x 12 square about (20, 24).
  EXPECT_TRUE(p.Is(x0, 24, 0, 160, 0));
  // The square reaches from 14 to 26 across and 18 to 30 down, so this point and the next lie just
  // inside two opposite corners, and the two after them lie outside it.
  EXPECT_TRUE(p.Is(x0 - 5, 19, 0, 160, 0));
  EXPECT_TRUE(p.Is(x0 + 5, 29, 0, 160, 0));
  EXPECT_TRUE(p.Is(x0 + 8, 24, 240, 240, 240));
  EXPECT_TRUE(p.Is(x0, 24 - 8, 240, 240, 240));
  // The 12-pixel line through (20, 40).
  EXPECT_TRUE(p.Is(x0 - 5, 40, 0, 0, 255));
  EXPECT_TRUE(p.Is(x0 + 5, 40, 0, 0, 255));
  EXPECT_TRUE(p.Is(x0 + 8, 40, 240, 240, 240));
  // Five pixels below the line the background is back, so the line was not drawn as a filled
  // patch.
  EXPECT_TRUE(p.Is(x0, 45, 240, 240, 240));
  // The point marker at (20, 56).
  EXPECT_TRUE(p.Is(x0, 56, 255, 0, 0));
  // Labels start at twice x0; the title at x0 in the first row.
  for (int row = 0; row < 4; ++row) EXPECT_GT(p.DarkIn(2 * x0, 16 * row, 200, 16 * row + 16), 10) << row;
  // Row 0 is left out because the title starts at x0, inside this column.
  for (int row = 1; row < 4; ++row) EXPECT_EQ(0, p.DarkIn(0, 16 * row, 2 * x0 - 1, 16 * row + 16)) << row;
}

TEST(WMSStyleLegend, ARuleNameDrawsOnlyThatRule) {
  auto style = Style(L"", {{L"p", L"Point", kRedPoint}, {L"a", L"Area", kGreenArea}});
  ComPtr<IStream> out = CreateAs<IStream>(CLSID_MemoryBlobStream);
  // P finds the rule p, as case is ignored. With no title there is a single row, and a width of
  // 100 puts the patch at x = 10, y = 8.
  ASSERT_TRUE(DrawStyleLegend(*style, out, L"image/png", false, 0xFFFFFF, L"P", 100, 16));
  const Pixels p = Decode(Bytes(out));
  ASSERT_EQ(16, p.height);
  EXPECT_TRUE(p.Is(10, 8, 255, 0, 0));
  // This point lies inside the 12-pixel square that the area rule would fill, so it shows that the
  // other rule was not drawn underneath.
  EXPECT_FALSE(p.Is(10 + 5, 8 - 5, 0, 160, 0));
  // A missing output stream is refused with false.
  EXPECT_FALSE(DrawStyleLegend(*style, nullptr, L"image/png", false, 0xFFFFFF, L"", 100, 32));
}

// Empty PNG bytes leave the image data unset, but the width and height are still given, so the row
// can be measured without a patch.
ComPtr<ILegendClass> LegendClass(const std::wstring& label, const std::string& png, LONG w, LONG h) {
  ComPtr<ILegendClass> item = CreateAs<ILegendClass>(carto::CLSID_LegendClass);
  ComPtr<IImageResult> image = CreateAs<IImageResult>(carto::CLSID_ImageResult);
  EXPECT_TRUE(item && image);
  item->put_Label(BString(label));
  image->put_Width(w);
  image->put_Height(h);
  if (!png.empty()) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(png.size()));
    void* data = nullptr;
    SafeArrayAccessData(bytes, &data);
    std::memcpy(data, png.data(), png.size());
    // Accessing the data locks the array, and a locked array cannot be destroyed, so the lock is
    // undone once the bytes are copied.
    SafeArrayUnaccessData(bytes);
    image->putref_MimeData(bytes);
  }
  item->put_SymbolImage(image);
  return item;
}

// Legend information of one layer: groups of (heading, classes or none).
ComPtr<IMapServerLegendInfos> LegendInfos(
    const std::vector<std::pair<std::wstring, std::vector<ComPtr<ILegendClass>>*>>& groups) {
  ComPtr<IMapServerLegendInfos> infos = CreateAs<IMapServerLegendInfos>(carto::CLSID_MapServerLegendInfos);
  ComPtr<IMapServerLegendInfo> info = CreateAs<IMapServerLegendInfo>(carto::CLSID_MapServerLegendInfo);
  ComPtr<ILegendGroups> list = CreateAs<ILegendGroups>(carto::CLSID_LegendGroups);
  for (const auto& [heading, classes] : groups) {
    ComPtr<ILegendGroup> group = CreateAs<ILegendGroup>(carto::CLSID_LegendGroup);
    group->put_Heading(BString(heading));
    // A null pointer and an empty vector differ: the first leaves the group without a class list,
    // the second gives it an empty one. The legend keeps the heading only for the second.
    if (classes) {
      ComPtr<ILegendClasses> items = CreateAs<ILegendClasses>(carto::CLSID_LegendClasses);
      for (const auto& c : *classes) items->Add(c);
      group->put_Classes(items);
    }
    list->Add(group);
  }
  info->put_LegendGroups(list);
  infos->Add(info);
  return infos;
}

TEST(WMSServiceLegend, MeasuresHeadingsAndClassRows) {
  const std::string patch = Patch(0x0000FF, 20);
  std::vector<ComPtr<ILegendClass>> two = {LegendClass(L"Lakes", patch, 20, 20), LegendClass(L"Rivers Major", patch, 20, 20)};
  std::vector<ComPtr<ILegendClass>> none;
  // The legend information is a temporary that is released at the end of this statement, so the
  // rows have to hold whatever the later measuring needs.
  const auto rows = ReadServiceLegendRows(LegendInfos({{L"Water", &two}, {L"Ignored heading", nullptr}}));
  ASSERT_EQ(3u, rows.size());  // the group without a class list adds neither heading nor rows
  const auto emptyHeading = ReadServiceLegendRows(LegendInfos({{L"", &two}, {L"Empty", &none}}));
  const struct {
    const std::vector<WMSServiceLegendRow>* rows;
    LONG width, height, maxWidth, maxHeight, wantWidth, wantHeight;
  } cases[] = {
      {&rows, 0, 0, 2048, 2048, 94, 62},       // max(6 x 8, 20 + 30 + 2, 20 + 72 + 2); 18 + 22 + 22
      {&rows, 300, 10, 2048, 2048, 300, 62},   // a larger request is kept
      {&rows, 0, 0, 50, 40, 50, 40},           // the maximum image size caps both
      {&emptyHeading, 0, 0, 2048, 2048, 94, 62},  // no row for the empty heading; an empty class list keeps its heading
  };
  for (const auto& c : cases) {
    // Width and height go in as the requested size and come back as the final one, so they are
    // copied from the constant case.
    LONG width = c.width, height = c.height, widest = -1;
    MeasureServiceLegend(*c.rows, c.maxWidth, c.maxHeight, &width, &height, &widest);
    EXPECT_EQ(c.wantWidth, width);
    EXPECT_EQ(c.wantHeight, height);
    // The widest patch does not depend on the requested size or on the cap: it stays 20 even where
    // the image is cut to 50 by 40.
    EXPECT_EQ(20, widest);
  }
}

// The measuring has to come first, because the drawing takes the widest patch from it as the width
// of the column.
TEST(WMSServiceLegend, DrawsPatchesCentredInTheirColumnAndTextRightOfIt) {
  // A 20-pixel red patch, a class without image bytes (its row keeps its height) and a
  // 10-pixel blue patch centred in the 20-pixel column.
  std::vector<ComPtr<ILegendClass>> classes = {LegendClass(L"Red", Patch(0x0000FF, 20), 20, 20),
                                               LegendClass(L"Missing", "", 20, 20),
                                               LegendClass(L"Blue", Patch(0xFF0000, 10), 10, 10)};
  const auto rows = ReadServiceLegendRows(LegendInfos({{L"Heading", &classes}}));
  LONG width = 0, height = 0, widest = 0;
  MeasureServiceLegend(rows, 2048, 2048, &width, &height, &widest);
  // The heading takes 18 and each class its image height plus 2, so the smaller blue patch gives
  // 12. The rows therefore start at 18, 40 and 62.
  ASSERT_EQ(18 + 22 + 22 + 12, height);
  ComPtr<IStream> out = CreateAs<IStream>(CLSID_MemoryBlobStream);
  ASSERT_EQ(S_OK, DrawServiceLegendRows(rows, widest, L"image/png", false, 0xF0F0F0, width, height, out));
  const Pixels p = Decode(Bytes(out));
  ASSERT_EQ(width, p.width);
  ASSERT_EQ(height, p.height);
  EXPECT_TRUE(p.Is(width - 1, height - 1, 240, 240, 240));
  EXPECT_TRUE(p.Is(10, 18 + 10, 255, 0, 0));
  EXPECT_TRUE(p.Is(10, 40 + 10, 240, 240, 240));  // no image: no patch
  EXPECT_TRUE(p.Is(10, 62 + 5, 0, 0, 255));
  // Centring puts the 10-pixel patch at (20 - 10) / 2 = 5, so x = 2 is still background.
  EXPECT_TRUE(p.Is(2, 62 + 5, 240, 240, 240));     // the narrow patch is centred
  EXPECT_GT(p.DarkIn(22, 0, width, 18), 10);       // the heading
  for (int top : {18, 40, 62}) {
    // Text starts 2 pixels right of the 20-pixel column. In the last row the box runs down to 82,
    // past the image height of 74, and is clipped.
    EXPECT_GT(p.DarkIn(22, top, width, top + 20), 10) << top;
    EXPECT_EQ(0, p.DarkIn(0, top, 21, top + 20)) << top;
  }
}

// Checks the symbol's settings first, then draws with it, since the alignment is what places the
// text to the right of its point and centred on its height.
TEST(WMSLegendTextSymbol, IsLeftAlignedMiddleBlackAndDrawsAtItsPoint) {
  ComPtr<ICIMTextSymbol> text = CreateLegendTextSymbol();
  ASSERT_TRUE(text);
  LONG h = -1, v = -1;
  double size = 0;
  text->get_HorizontalAlignment(&h);
  text->get_VerticalAlignment(&v);
  text->get_Height(&size);
  EXPECT_EQ(0, h);
  EXPECT_EQ(1, v);
  EXPECT_EQ(8.0, size);
  WMSImage image(L"image/png", 0xFFFFFF, false, 60, 20, nullptr);
  DrawLegendSymbol(image, text.As<ICIMSymbol>(), WMSLegendShape{{30, 10}}, L"Wxyz");
  // A missing symbol and a shape without a point must both draw nothing. Their texts are there to
  // be seen if they do: the one at (0, 0) would darken the left half, which is checked to be clear
  // below.
  DrawLegendSymbol(image, nullptr, WMSLegendShape{{0, 0}}, L"ignored");
  DrawLegendSymbol(image, text.As<ICIMSymbol>(), WMSLegendShape{}, L"no point");
  ASSERT_EQ(S_OK, image.Finish());
  const Pixels p = Decode(Bytes(image.Stream()));
  // The text is anchored at (30, 10), so its dark pixels belong right of x = 30 and around the
  // middle row.
  EXPECT_GT(p.DarkIn(30, 4, 60, 16), 5);
  EXPECT_EQ(0, p.DarkIn(0, 0, 29, 20));
}

}  // namespace
}  // namespace ovra
