/*
 * Checks the conversion of CIM text symbols and callouts, given as JSON, into the classic text
 * symbol and text background objects. Convert wraps a few JSON members into a text symbol
 * reference, expects S_OK from ConvertCIMTextSymbolToClassic and hands back the result, whose
 * properties the cases read through its various interfaces. Callouts go to
 * ConvertCIMCalloutToTextBackground directly. The last case runs the text conversion over the
 * label classes of a sample map document instead of hand-written text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <ole/olefont.h>
#include <Carto/TextBackgrounds.h>
#include <Qzbase/BString.h>

#include "DrawingTestSupport.h"
#include "TestSupport.h"
#include "drawing/TextSymbolConversion.h"

namespace {

const char kRed[] = R"({"type":"CIMRGBColor","values":[255,0,0,100]})";
const char kBlue[] = R"({"type":"CIMRGBColor","values":[0,0,255,100]})";

std::string Fill(const char* color) { return std::string(R"({"type":"CIMSolidFill","enable":true,"color":)") + color + "}"; }
std::string Stroke(const char* color, double width) {
  return std::string(R"({"type":"CIMSolidStroke","enable":true,"width":)") + std::to_string(width) + R"(,"color":)" + color + "}";
}
std::string Polygon(const std::string& layers) { return R"({"type":"CIMPolygonSymbol","symbolLayers":[)" + layers + "]}"; }

// The members are bare JSON without a leading comma; the comma is added only when there is
// something to follow it, so an empty string gives a symbol with just type and font. A failed
// conversion is recorded here but does not end the caller's test.
ComPtr<ITextSymbol> Convert(const std::string& members) {
  auto reference = drawing_test::Reference(R"({"type":"CIMTextSymbol","fontFamilyName":"DejaVu Sans")" +
                                           std::string(members.empty() ? "" : ",") + members + "}");
  ComPtr<ITextSymbol> text;
  EXPECT_EQ(S_OK, ovra::ConvertCIMTextSymbolToClassic(reference, &text)) << members;
  return text;
}

LONG RgbOf(IColor* color) {
  LONG rgb = -1;
  if (color) color->get_RGB(&rgb);
  return rgb;
}

}  // namespace

TEST(TextSymbolConversion, RefusesWhatIsNoTextSymbol) {
  ComPtr<ITextSymbol> text;
  EXPECT_EQ(E_INVALIDARG, ovra::ConvertCIMTextSymbolToClassic(nullptr, &text));
  EXPECT_EQ(E_INVALIDARG, ovra::ConvertCIMTextSymbolToClassic(
                              drawing_test::Reference(R"({"type":"CIMPointSymbol","symbolLayers":[]})"), &text));
  EXPECT_FALSE(text);
}

// Horizontal codes 1 and 2 change places (CIM right is 1, classic right is 2), vertical codes 0 to
// 3 pass through, and an unknown code such as 7 falls back to 0 for both. Of the directions tried,
// only 1 means right to left.
TEST(TextSymbolConversion, AlignmentsAndDirection) {
  struct Case {
    LONG cimH, cimV, direction;
    LONG h, v;
    VARIANT_BOOL rtl;
  } cases[] = {{0, 0, 0, 0, 0, VARIANT_FALSE}, {1, 2, 1, 2, 2, VARIANT_TRUE}, {2, 1, 2, 1, 1, VARIANT_FALSE},
               {3, 3, 0, 3, 3, VARIANT_FALSE}, {7, 7, 0, 0, 0, VARIANT_FALSE}};
  for (const Case& c : cases) {
    auto text = Convert(R"("horizontalAlignment":)" + std::to_string(c.cimH) + R"(,"verticalAlignment":)" +
                        std::to_string(c.cimV) + R"(,"textDirection":)" + std::to_string(c.direction));
    ASSERT_TRUE(text);
    LONG h = -1, v = -1;
    // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that writes nothing fails
    // the check.
    VARIANT_BOOL rtl = 5;
    text->get_HorizontalAlignment(&h);
    text->get_VerticalAlignment(&v);
    text->get_RightToLeft(&rtl);
    EXPECT_EQ(c.h, h) << c.cimH;
    EXPECT_EQ(c.v, v) << c.cimV;
    EXPECT_EQ(c.rtl, rtl) << c.direction;
  }
}

TEST(TextSymbolConversion, DefaultsColourAndFont) {
  auto bare = Convert("");
  double angle = 0, x = 0, size = 0;
  bare->get_Angle(&angle);
  bare.As<ITextSymbolOffsets>()->get_XOffset(&x);
  bare->get_Size(&size);
  // Unset angle and offsets hold the CIM default 0 (a -1 would turn and shift every label).
  EXPECT_EQ(0.0, angle);
  EXPECT_EQ(0.0, x);
  // An unset height is passed on as -1, unlike the angle and offset, so whoever reads the size
  // must expect a negative value.
  EXPECT_EQ(-1.0, size);
  ComPtr<IColor> color;
  bare->get_Color(&color);
  VARIANT_BOOL isNull = VARIANT_FALSE;
  ASSERT_TRUE(color);
  color->get_NullColor(&isNull);
  // Without a symbol the text still gets a colour object, marked as null colour, so callers must
  // look at the flag and not just at the pointer.
  EXPECT_EQ(VARIANT_TRUE, isNull);

  auto filled = Convert(R"("height":10,"fontStyleName":"Bold","underline":true,"symbol":)" + Polygon(Fill(kRed)));
  filled->get_Color(&color);
  EXPECT_EQ(0x0000FF, RgbOf(color));
  ComPtr<IFillSymbol> textFill;
  filled.As<IFormattedTextSymbol>()->get_FillSymbol(&textFill);
  EXPECT_FALSE(textFill);  // a fill alone gives the colour only
  ComPtr<IUnknown> fontObject;
  filled->get_Font(&fontObject);
  ComPtr<IFont> font = fontObject.As<IFont>();
  ASSERT_TRUE(font);
  // Automation clients read a font through IFontDisp, so the object must answer that as well as
  // IFont.
  EXPECT_TRUE(fontObject.As<IFontDisp>());
  BString name;
  // Each flag starts at the opposite of its expected value, so a getter that writes nothing is
  // caught.
  BOOL bold = 0, italic = 1, underline = 0, strike = 1;
  CY cy{};
  font->get_Name(&name);
  font->get_Bold(&bold);
  font->get_Italic(&italic);
  font->get_Underline(&underline);
  font->get_Strikethrough(&strike);
  font->get_Size(&cy);
  EXPECT_EQ(L"DejaVu Sans", name.str());
  EXPECT_TRUE(bold);
  EXPECT_FALSE(italic);
  EXPECT_TRUE(underline);
  EXPECT_FALSE(strike);
  // CY counts ten-thousandths, so height 10 becomes 10 * 10000 = 100000.
  EXPECT_EQ(100000, cy.int64);  // 10 pt

  // A stroke beside the fill cannot be expressed by the text colour alone, so here a fill symbol
  // must be set as well.
  auto outlined = Convert(R"("symbol":)" + Polygon(Fill(kRed) + "," + Stroke(kBlue, 1)));
  outlined.As<IFormattedTextSymbol>()->get_FillSymbol(&textFill);
  EXPECT_TRUE(textFill);
}

// The halo's fill colours the mask and its stroke becomes the mask's outline, with width and
// colour kept. The halo size is carried over as the mask size, and the mask style becomes 1.
TEST(TextSymbolConversion, HaloBecomesTheMask) {
  auto text = Convert(R"("haloSize":2,"haloSymbol":)" + Polygon(Fill(kRed) + "," + Stroke(kBlue, 1)));
  LONG style = 0;
  double size = 0;
  ComPtr<IFillSymbol> mask;
  text.As<IMask>()->get_MaskStyle(&style);
  text.As<IMask>()->get_MaskSize(&size);
  text.As<IMask>()->get_MaskSymbol(&mask);
  EXPECT_EQ(1, style);
  EXPECT_EQ(2.0, size);
  ASSERT_TRUE(mask);
  ComPtr<IColor> color;
  mask->get_Color(&color);
  EXPECT_EQ(0x0000FF, RgbOf(color));
  ComPtr<IUnknown> outline;
  mask->get_Outline(&outline);
  auto line = outline.As<ILineSymbol>();
  ASSERT_TRUE(line);
  double width = 0;
  line->get_Width(&width);
  line->get_Color(&color);
  EXPECT_EQ(1.0, width);
  EXPECT_EQ(0xFF0000, RgbOf(color));

  // With no fill in the halo the mask must still carry a colour, but a fully transparent one
  // (alpha 0), so that only the outline shows.
  auto strokeOnly = Convert(R"("haloSize":1,"haloSymbol":)" + Polygon(Stroke(kBlue, 1)));
  strokeOnly.As<IMask>()->get_MaskSymbol(&mask);
  ASSERT_TRUE(mask);
  mask->get_Color(&color);
  BYTE alpha = 255;
  ASSERT_TRUE(color);
  color->get_Transparency(&alpha);
  EXPECT_EQ(0, alpha);

  // A halo symbol without layers gives no mask symbol, but the size is still passed on, so a size
  // alone does not prove that there is a mask to draw.
  auto noLayers = Convert(R"("haloSize":3,"haloSymbol":{"type":"CIMPolygonSymbol"})");
  noLayers.As<IMask>()->get_MaskSymbol(&mask);
  noLayers.As<IMask>()->get_MaskSize(&size);
  EXPECT_FALSE(mask);
  EXPECT_EQ(3.0, size);
}

// Styled codes 5 and 6 move up to 6 and 7, and codes outside the list, such as 9 and -1, become 1.
// Of the simple shapes tried, 2 stays 2 and the rest give 0.
TEST(TextSymbolConversion, CalloutCodes) {
  ComPtr<ITextBackground> none;
  // A null callout is not an error: S_FALSE passes a SUCCEEDED test, so a caller who needs the
  // difference must compare the code itself.
  EXPECT_EQ(S_FALSE, ovra::ConvertCIMCalloutToTextBackground(nullptr, &none));
  struct Case {
    LONG cim, styled, simple;
  } cases[] = {{0, 0, 0}, {2, 2, 2}, {3, 3, 0}, {4, 4, 0}, {5, 6, 0}, {6, 7, 0}, {9, 1, 0}, {-1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.styled, ovra::ClassicBackgroundStyle(c.cim)) << c.cim;
    EXPECT_EQ(c.simple, ovra::ClassicBackgroundShape(c.cim)) << c.cim;
  }
  const std::string margin = R"("margin":{"type":"CIMTextMargin","left":1,"right":2,"top":3,"bottom":4})";
  auto styled = drawing_test::FromJSON<ICIMCallout>(R"({"type":"CIMStyledBackgroundCallout","leaderTolerance":5,"gap":2,
    "frameStyle":5,"backgroundSymbol":)" + Polygon(Fill(kRed)) + R"(,"lineSymbol":{"type":"CIMLineSymbol","symbolLayers":[)" +
                                                      Stroke(kBlue, 1) + "," + Stroke(kRed, 3) + "]}," + margin + "}");
  ComPtr<ITextBackground> background;
  ASSERT_EQ(S_OK, ovra::ConvertCIMCalloutToTextBackground(styled, &background));
  auto frame = background.As<IStyledBackground>();
  ASSERT_TRUE(frame);
  LONG style = 0;
  double tolerance = 0, gap = 0, l = 0, r = 0, t = 0, b = 0;
  frame->get_Style(&style);
  frame->get_Tolerance(&tolerance);
  frame->get_Gap(&gap);
  EXPECT_EQ(6, style);
  EXPECT_EQ(5.0, tolerance);
  EXPECT_EQ(2.0, gap);
  ComPtr<ILineSymbol> first;
  frame->get_FirstLineSymbol(&first);
  ASSERT_TRUE(first);
  double width = 0;
  first->get_Width(&width);
  EXPECT_EQ(3.0, width);  // the last stroke decides
  ASSERT_EQ(S_OK, background.As<ITextMargins>()->QueryMargins(&l, &r, &t, &b));
  // Margins come in the order left, right, top, bottom; four different numbers expose a swapped
  // pair.
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), (std::vector<double>{l, r, t, b}));

  auto simple = drawing_test::FromJSON<ICIMCallout>(R"({"type":"CIMSimpleBackgroundCallout","shapeCode":3,"backgroundSymbol":)" +
                                                      Polygon(Fill(kRed)) + "}");
  ASSERT_EQ(S_OK, ovra::ConvertCIMCalloutToTextBackground(simple, &background));
  LONG shape = -1;
  ASSERT_TRUE(background.As<ISimpleBackground>());
  background.As<ISimpleBackground>()->get_Shape(&shape);
  EXPECT_EQ(0, shape);

  auto line = drawing_test::FromJSON<ICIMCallout>(R"({"type":"CIMLineCallout","clipLeader":true,"lineSymbol":{"type":"CIMLineSymbol","symbolLayers":[)" +
                                                    Stroke(kBlue, 2) + "]}}");
  ASSERT_EQ(S_OK, ovra::ConvertCIMCalloutToTextBackground(line, &background));
  auto leader = background.As<ILineCallout>();
  ASSERT_TRUE(leader);
  VARIANT_BOOL clip = VARIANT_FALSE;
  leader->get_ClipLeader(&clip);
  EXPECT_EQ(VARIANT_TRUE, clip);

  ComPtr<ITextBackground> untouched;
  auto other = drawing_test::FromJSON<ICIMCallout>(R"({"type":"CIMPointSymbolCallout"})");
  // A callout kind with no classic counterpart here also returns S_OK, so the pointer, not the
  // result, tells whether there is a background.
  EXPECT_EQ(S_OK, ovra::ConvertCIMCalloutToTextBackground(other, &untouched));
  EXPECT_FALSE(untouched);
}

TEST(TextSymbolConversion, SampleDocumentLabelsConvert) {
  std::ifstream in(ovra::test::SamplesDir() / "countries.msd", std::ios::binary);
  ASSERT_TRUE(in);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto document = drawing_test::FromJSON<ICIMMapDocument>(text);
  ASSERT_TRUE(document);
  ComPtr<IArrayOfCIMDefinition> layers;
  ASSERT_EQ(S_OK, document->get_LayerDefinitions(&layers));
  LONG count = 0, converted = 0;
  layers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> layer;
    layers->get_Item(i, &layer);
    auto feature = layer.As<ICIMGeoFeatureLayerDefinition>();
    ComPtr<IArrayOfCIMLabelClass> classes;
    // Layers that are no feature layers, or that have no label classes, are skipped; the count
    // checked at the end keeps the case from passing when nothing was converted.
    if (!feature || feature->get_LabelClasses(&classes) != S_OK || !classes) continue;
    LONG n = 0;
    classes->get_Count(&n);
    for (LONG j = 0; j < n; ++j) {
      ComPtr<ICIMLabelClass> label;
      ComPtr<ICIMSymbolReference> symbol;
      classes->get_Item(j, &label);
      label->get_TextSymbol(&symbol);
      ComPtr<ITextSymbol> classic;
      EXPECT_EQ(S_OK, ovra::ConvertCIMTextSymbolToClassic(symbol, &classic));
      ASSERT_TRUE(classic);
      LONG h = -1;
      classic->get_HorizontalAlignment(&h);
      EXPECT_EQ(2, h);  // the sample's labels are right-aligned in the CIM codes
      ++converted;
    }
  }
  EXPECT_LT(0, converted);
}
