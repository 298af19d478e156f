// Classic symbols and renderers taken to CIM by the classic-to-CIM converter, back to
// classic by the drawing conversions and to CIM again: where the two directions map one
// to one, the second CIM object equals the first.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/TextBackgrounds.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ClassicToCIMConverter.h>
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/ServerEnvironment.h>
#include <ole/olefont.h>

#include "CIMToClassicSymbols.h"
#include "FakeEngineLayer.h"
#include "drawing/RendererConversion.h"
#include "DrawingTestSupport.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

using classic_test::JsonOf;
using classic_test::ToClassic;

// The tests here pass symbols as well as renderers with the default code. A failed conversion is
// recorded without stopping the test, so the returned pointer may be null.
ComPtr<IUnknown> ToCIM(IUnknown* classic, LONG code = Kesh::kClassicToCIMRenderer) {
  ComPtr<IClassicToCIMConverter> converter = CreateAs<IClassicToCIMConverter>(Kesh::CLSID_ClassicToCIMConverter);
  ComPtr<IUnknown> cim;
  EXPECT_TRUE(converter);
  if (converter) {
    EXPECT_EQ(S_OK, converter->Convert(classic, code, &cim));
  }
  return cim;
}

// The ASSERT leaves only this helper, and the calling test goes on with its next case. `equal`
// starts as false, so a comparison that fails to write its result counts as a difference; both
// JSON texts are then printed.
void ExpectEqualCIM(IUnknown* first, IUnknown* second) {
  ComPtr<IClone> a = ComPtr<IUnknown>(first).As<IClone>(), b = ComPtr<IUnknown>(second).As<IClone>();
  ASSERT_TRUE(a && b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(S_OK, a->IsEqual(b, &equal));
  EXPECT_TRUE(equal) << ole::ToUtf8(JsonOf(first)) << "\n" << ole::ToUtf8(JsonOf(second));
}

// Red goes into the low byte: Rgb(250, 250, 200) is 0xC8FAFA. Each component must lie in 0 to 255,
// since a larger one would spill into its neighbour's byte.
ComPtr<IColor> Rgb(int r, int g, int b) {
  ComPtr<IColor> color = CreateAs<IColor>(carto::CLSID_RgbColor);
  color->put_RGB(r | (g << 8) | (b << 16));
  return color;
}

// Only the red part of the colour varies, which is enough to tell apart several lines within one
// symbol, such as the two lines of a styled background.
ComPtr<IUnknown> Line(LONG style, double width, int red) {
  ComPtr<ISimpleLineSymbol> line = CreateAs<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  line->put_Style(style);
  line->put_Width(width);
  line->put_Color(Rgb(red, 0, 0));
  return line.As<IUnknown>();
}

// Style 0 is solid, 1 hollow and 2 to 7 are the hatches, as the case names below list them. With
// `outlined` false the outline is never set, so the symbol keeps whatever it was created with.
ComPtr<IUnknown> Fill(LONG style, int green, bool outlined = true) {
  ComPtr<ISimpleFillSymbol> fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Style(style);
  fill->put_Color(Rgb(0, green, 0));
  if (outlined) fill->put_Outline(Line(0, 0.4, 110));
  return fill.As<IUnknown>();
}

// The outline size and colour are set even when the outline is switched off, so the flag alone
// decides between the two marker cases.
ComPtr<IUnknown> Marker(LONG style, bool outlined, double dx) {
  ComPtr<ISimpleMarkerSymbol> marker = CreateAs<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  marker->put_Style(style);
  marker->put_Size(6.0);
  marker->put_Color(Rgb(168, 0, 0));
  marker->put_XOffset(dx);
  marker->put_Outline(outlined ? VARIANT_TRUE : VARIANT_FALSE);
  marker->put_OutlineSize(0.7);
  marker->put_OutlineColor(Rgb(255, 255, 255));
  return marker.As<IUnknown>();
}

// The image is embedded in the source text as a data URI, so the case depends on no picture file.
ComPtr<IUnknown> PictureMarker() {
  ComPtr<IPictureMarkerSymbol> marker = CreateAs<IPictureMarkerSymbol>(carto::CLSID_PictureMarkerSymbol);
  marker->put_Size(10.0);
  marker->put_XOffset(2.0);
  marker->put_SourceText(BString(
      L"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="));
  return marker.As<IUnknown>();
}

// Backgrounds: 1 a line callout, 2 a styled background, 3 a simple background.
ComPtr<IUnknown> Background(int kind) {
  ComPtr<ISimpleFillSymbol> fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Color(Rgb(250, 250, 200));
  fill->put_Outline(Line(0, 0.5, 60));
  // The callout gets its own line symbol and a clipped leader, the two settings that have to
  // survive beside the callout type.
  if (kind == 1) {
    ComPtr<ILineCallout> callout = CreateAs<ILineCallout>(carto::CLSID_LineCallout);
    callout->put_LineSymbol(Line(0, 1.0, 30).As<ILineSymbol>());
    callout->put_ClipLeader(VARIANT_TRUE);
    return callout.As<IUnknown>();
  }
  // Tolerance, gap, the four margins and the two line symbols all have different values, so a
  // conversion that mixes them up in one direction shows as a difference.
  if (kind == 2) {
    ComPtr<IStyledBackground> styled = CreateAs<IStyledBackground>(carto::CLSID_StyledBackground);
    styled->put_Tolerance(2.0);
    styled->put_Gap(1.5);
    // ClassicBackgroundStyle returns 7 for CIM style 6, not for 7, so this style exercises the
    // part of the mapping where the two numberings differ.
    styled->put_Style(7);
    styled->put_Background(fill.As<IFillSymbol>());
    styled->put_FirstLineSymbol(Line(0, 1.0, 30).As<ILineSymbol>());
    styled->put_SecondLineSymbol(Line(0, 0.5, 90).As<ILineSymbol>());
    styled.As<ITextMargins>()->PutMargins(1, 2, 3, 4);
    return styled.As<IUnknown>();
  }
  // Every kind other than 1 and 2 ends here. Shape 2 is the highest code that
  // ClassicBackgroundShape keeps; a higher one would come back as 0.
  ComPtr<ISimpleBackground> simple = CreateAs<ISimpleBackground>(carto::CLSID_SimpleBackground);
  simple->put_Tolerance(1.0);
  simple->put_Shape(2);
  simple->put_Background(fill.As<IFillSymbol>());
  simple.As<ITextMargins>()->PutMargins(4, 3, 2, 1);
  return simple.As<IUnknown>();
}

// The alignment and background arguments are classic codes, and `background` 0 means that none is
// set.
ComPtr<IUnknown> Text(bool bold, LONG horizontal, bool halo, int background = 0) {
  ComPtr<ITextSymbol> text = CreateAs<ITextSymbol>(carto::CLSID_TextSymbol);
  FONTDESC desc{};
  // OleCreateFontIndirect expects the structure size to be filled in. The other members stay zero,
  // because boldness is set on the finished font and the size on the text symbol. The cast is
  // needed as lpstrName is not const.
  desc.cbSizeofstruct = sizeof(FONTDESC);
  desc.lpstrName = const_cast<LPOLESTR>(L"DejaVu Sans");
  ComPtr<IFont> font;
  OleCreateFontIndirect(&desc, IID_IFont, font.OutVoid());
  if (font) font->put_Bold(bold ? TRUE : FALSE);
  text->put_Font(font.As<IUnknown>());
  text->put_Size(9.0);
  text->put_Color(Rgb(0, 0, 0));
  // ClassicHorizontalAlignment swaps center and right, so the cases with 1 and 2 check that the
  // two directions undo each other: classic 2 is what CIM 1 converts to. The vertical code 2 is
  // the same in both models.
  text->put_HorizontalAlignment(horizontal);
  text->put_VerticalAlignment(2);
  if (background) text.As<IFormattedTextSymbol>()->put_Background(Background(background));
  // The halo is no separate object: the text symbol itself offers IMask, and the style, size and
  // white fill are set through it.
  if (halo) {
    ComPtr<IMask> mask = text.As<IMask>();
    mask->put_MaskStyle(1);
    mask->put_MaskSize(1.0);
    ComPtr<ISimpleFillSymbol> fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
    fill->put_Color(Rgb(255, 255, 255));
    mask->put_MaskSymbol(fill.As<IFillSymbol>());
  }
  return text.As<IUnknown>();
}

// Each case goes from classic to CIM, back to classic and to CIM again, and the two CIM objects
// are compared. Classic settings that never reach CIM therefore go unnoticed.
TEST(ClassicRoundTrip, SymbolsComeBackEqualWhereTheMappingIsOneToOne) {
  struct Case {
    const char* name;
    // A factory rather than a finished symbol, so each symbol is created inside the loop, where a
    // failure is reported under the name of its case.
    std::function<ComPtr<IUnknown>()> make;
  } cases[] = {
      {"solid fill with outline", [] { return Fill(0, 152); }},
      {"solid fill without outline", [] { return Fill(0, 152, false); }},
      {"hollow fill", [] { return Fill(1, 152); }},
      {"horizontal hatch", [] { return Fill(2, 50); }},
      {"vertical hatch", [] { return Fill(3, 50); }},
      {"forward diagonal hatch", [] { return Fill(4, 50); }},
      {"backward diagonal hatch", [] { return Fill(5, 50); }},
      {"cross hatch", [] { return Fill(6, 50); }},
      {"diagonal cross hatch", [] { return Fill(7, 50); }},
      {"solid line", [] { return Line(0, 1.5, 200); }},
      {"dashed line", [] { return Line(1, 1.5, 200); }},
      {"dotted line", [] { return Line(2, 1.5, 200); }},
      {"dash dot line", [] { return Line(3, 1.5, 200); }},
      {"dash dot dot line", [] { return Line(4, 1.5, 200); }},
      {"circle marker", [] { return Marker(0, true, 0.0); }},
      {"square marker without outline", [] { return Marker(1, false, 1.5); }},
      {"picture marker", [] { return PictureMarker(); }},
      {"text symbol", [] { return Text(false, 1, false); }},
      {"bold right-aligned text with halo", [] { return Text(true, 2, true); }},
      {"text with a line callout", [] { return Text(false, 0, false, 1); }},
      {"text on a styled background", [] { return Text(false, 0, false, 2); }},
      {"text on a simple background", [] { return Text(false, 3, false, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IUnknown> first = ToCIM(c.make());
    // ToClassic looks at the symbol in the reference and sends text symbols to the text
    // conversion, all others to the symbol conversion.
    ComPtr<IUnknown> classic = ToClassic(first);
    ASSERT_TRUE(classic);
    ExpectEqualCIM(first, ToCIM(classic));
  }
  // Equality alone would also hold if the first conversion dropped the background, as both CIM
  // objects would then lack it. Looking for the callout type in the JSON rules that out.
  for (int kind : {1, 2, 3}) {
    const std::wstring json = JsonOf(ToCIM(Text(false, 0, false, kind)));
    EXPECT_NE(std::wstring::npos, json.find(kind == 1 ? L"CIMLineCallout" : kind == 2 ? L"CIMStyledBackgroundCallout"
                                                                                       : L"CIMSimpleBackgroundCallout"));
  }
}

// `value` holds the values of all the renderer's fields in one string, in field order. The symbol
// is passed on as given, so several entries can be handed the same object.
ComPtr<IUniqueValueInfo> Value(const wchar_t* value, const wchar_t* heading, const wchar_t* label, IUnknown* symbol) {
  ComPtr<IUniqueValueInfo> info = CreateAs<IUniqueValueInfo>(carto::CLSID_UniqueValueInfo);
  info->put_Value(BString(value));
  info->put_Heading(BString(heading));
  info->put_Label(BString(label));
  info->put_Description(BString(L""));
  info->put_Symbol(symbol);
  return info;
}

// Three renderers are filled with as many settings as possible beyond their symbols, then each is
// taken through the same round trip as the symbols above.
TEST(ClassicRoundTrip, RenderersComeBackEqual) {
  ComPtr<ISimpleRenderer> simple = CreateAs<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
  simple->put_Label(BString(L"City"));
  simple->put_Description(BString(L"Places"));
  simple->put_Symbol(Marker(0, true, 0.0));
  // Rotation, transparency and size are reached through further interfaces of the same renderer
  // object. X gets an expression and Z a random range from 10 to 80, so the two axes are described
  // in different ways.
  ComPtr<IRotation3DTarget> rotation = simple.As<IRotation3DTarget>();
  ASSERT_TRUE(rotation);
  rotation->put_RotationFlagX(1);
  rotation->put_RotationExpressionX(BString(L"$feature.heading"));
  rotation->put_RotationFlagZ(32);
  rotation->put_RandomMinZ(10.0);
  rotation->put_RandomMaxZ(80.0);
  rotation->put_RotationMode(1);
  simple.As<ITransparencyTarget>()->put_TransparencyExpression(BString(L"$feature.age"));
  ComPtr<ISizeRangeTarget> size = simple.As<ISizeRangeTarget>();
  size->put_SizeType(1);
  size->put_SizeExpression(BString(L"$feature.pop"));
  size->put_MinSize(2.0);
  size->put_MaxSize(20.0);

  ComPtr<IUniqueValueRenderer> unique = CreateAs<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  unique->put_Fields(BString(L"continent,subregion"));
  unique->put_FieldDelimiter(BString(L","));
  unique->put_DefaultLabel(BString(L"Other"));
  unique->put_UseDefaultSymbol(VARIANT_TRUE);
  unique->put_DefaultSymbol(Fill(0, 200));
  ComPtr<IUniqueValueInfos> values = CreateAs<IUniqueValueInfos>(carto::CLSID_UniqueValueInfos);
  // The first two entries share symbol, heading and label and differ only in their value. The
  // third has the same heading but its own label, and the fourth a heading of its own, so the
  // grouping of values has to survive as well.
  ComPtr<IUnknown> shared = Fill(0, 152);
  values->Add(Value(L"Africa, Northern Africa", L"Continent", L"North", shared));
  values->Add(Value(L"Africa, Western Africa", L"Continent", L"North", shared));
  values->Add(Value(L"Europe, Western Europe", L"Continent", L"West", Fill(2, 178)));
  values->Add(Value(L"Asia, Eastern Asia", L"Other continents", L"East", Fill(0, 211, false)));
  unique->put_Values(values);

  ComPtr<IClassBreaksRenderer> breaks = CreateAs<IClassBreaksRenderer>(carto::CLSID_ClassBreaksRenderer);
  breaks->put_Field(BString(L"pop_est"));
  breaks->put_MinimumBreak(0.0);
  breaks->put_SortClassesAscending(VARIANT_FALSE);
  breaks->put_NormalizationType(1);
  breaks->put_NormalizationField(BString(L"area"));
  ComPtr<IClassBreakInfos> infos = CreateAs<IClassBreakInfos>(carto::CLSID_ClassBreakInfos);
  // The breaks are 1000000, 2000000 and 3000000 above the minimum of 0, labelled "0" to "2", with
  // green parts 0, 40 and 80. They are added in rising order although the sort flag is set to
  // descending.
  for (int i = 0; i < 3; ++i) {
    ComPtr<IClassBreakInfo> info = CreateAs<IClassBreakInfo>(carto::CLSID_ClassBreakInfo);
    info->put_Break(1e6 * (i + 1));
    info->put_Label(BString(std::to_wstring(i).c_str()));
    info->put_Description(BString(L""));
    info->put_Symbol(Fill(0, 40 * i));
    infos->Add(info);
  }
  breaks->put_Breaks(infos);
  breaks->put_BreakKind(2);
  breaks->put_BackgroundSymbol(Fill(0, 250, false));
  // The classification method is given as a class id wrapped in a UID object; in the CIM JSON
  // checked below it has to appear as the number 5.
  ComPtr<IUID> quantile = CreateAs<IUID>(CLSID_UID);
  quantile.As<IUIDSet>()->SetGUID(carto::CLSID_Quantile, 0);
  ComPtr<IClassificationProperties> classification = breaks.As<IClassificationProperties>();
  ASSERT_TRUE(classification);
  classification->put_ClassificationMethod(quantile.As<IUnknown>());
  classification->put_ShowClassGaps(VARIANT_TRUE);
  // The exclusion settings sit on the renderer itself, behind another interface, and include a
  // symbol that must be converted like those of the classes.
  ComPtr<IExcludedFeatures> excluded = breaks.As<IExcludedFeatures>();
  ASSERT_TRUE(excluded);
  excluded->put_ExcludedValues(BString(L"pop_est < 0"));
  excluded->put_ExclusionDescription(BString(L"No data"));
  excluded->put_ExclusionLabel(BString(L"Unknown"));
  excluded->put_ExclusionSymbol(Fill(0, 7));
  excluded->put_ShowExclusionClass(VARIANT_TRUE);

  // The parts that have no classic form of their own are there to come back.
  const std::wstring simpleJson = JsonOf(ToCIM(simple.As<IUnknown>()));
  // A visual variable lost in the first conversion would be missing on both sides and leave the
  // comparison equal, so its presence is checked first.
  for (const wchar_t* part : {L"CIMRotationVisualVariable", L"CIMTransparencyVisualVariable", L"CIMSizeVisualVariable"})
    EXPECT_NE(std::wstring::npos, simpleJson.find(part)) << ole::ToUtf8(part);
  // The same check for the class breaks. The parts are plain substrings, so they match only while
  // ToJSON writes no space after the colon.
  const std::wstring breaksJson = JsonOf(ToCIM(breaks.As<IUnknown>()));
  for (const wchar_t* part : {L"\"classificationMethod\":5", L"\"exclusionClause\"", L"\"classBreakType\":2",
                              L"\"backgroundSymbol\"", L"\"showClassGaps\":true"})
    EXPECT_NE(std::wstring::npos, breaksJson.find(part)) << ole::ToUtf8(part);
  ComPtr<ITable> countries = drawing_test::SampleTable(L"countries");
  ServerLogger logger(L"ClassicRoundTripTests");
  // The list holds raw pointers that own nothing; `simple`, `unique` and `breaks` keep the
  // renderers alive while the loop runs.
  for (IUnknown* renderer : {simple.As<IUnknown>().get(), unique.As<IUnknown>().get(), breaks.As<IUnknown>().get()}) {
    ComPtr<IUnknown> first = ToCIM(renderer);
    ComPtr<IFeatureRenderer> classic;
    bool gaveUp = false;
    EXPECT_EQ(S_OK, ConvertCIMRendererToClassic(nullptr, 4, logger, first.As<ICIMRenderer>(), false, L"", L"", nullptr,
                                                false, &classic, &gaveUp, countries));
    // A missing result ends the test here, so the renderers after it are not tried; a mere
    // difference is recorded and the loop goes on.
    ASSERT_TRUE(classic);
    ExpectEqualCIM(first, ToCIM(classic.As<IUnknown>()));
  }
}

}  // namespace
}  // namespace ovra
