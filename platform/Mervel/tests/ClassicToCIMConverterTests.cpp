#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/GraphicElements.h>
#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ClassicPlacementConversion.h>
#include <Mervel/ClassicToCIMConverter.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ServerEnvironment.h>
#include <ole/olefont.h>

namespace {

// The interface id is derived from I, so the class behind clsid has to implement I. A failure is
// recorded here, but the test goes on with the pointer it got.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()));
  return object;
}

// Red goes in the lowest byte: 255, 128, 1 packs to 0x0180FF. Each channel must lie in 0 to 255,
// or it spills into the next.
ComPtr<IColor> Rgb(int r, int g, int b) {
  auto color = Make<IColor>(carto::CLSID_RgbColor);
  color->put_RGB(r | (g << 8) | (b << 16));
  return color;
}

ComPtr<ISimpleLineSymbol> Line(LONG style, double width, IColor* color) {
  auto line = Make<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  line->put_Style(style);
  line->put_Width(width);
  line->put_Color(color);
  return line;
}

// The outline may be null. The converted polygon then has its fill as layer 0, which is why many
// tests below read the colour at symbolLayers/0; with an outline the stroke takes that place.
ComPtr<ISimpleFillSymbol> Fill(LONG style, IColor* color, IUnknown* outline) {
  auto fill = Make<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Style(style);
  fill->put_Color(color);
  fill->put_Outline(outline);
  return fill;
}

// Hands back the raw HRESULT and leaves judging it to the caller, so that both success and refusal
// can be tested. Each call uses a new converter, so nothing carries over between conversions.
HRESULT Convert(IUnknown* classic, LONG code, IUnknown** cim) {
  auto converter = Make<IClassicToCIMConverter>(Kesh::CLSID_ClassicToCIMConverter);
  return converter->Convert(classic, code, cim);
}

// The CIM JSON of a classic object converted with `code`.
rapidjson::Document JsonOf(IUnknown* classic, LONG code = Kesh::kClassicToCIMRenderer) {
  ComPtr<IUnknown> cim;
  rapidjson::Document doc;
  EXPECT_EQ(S_OK, Convert(classic, code, &cim));
  ComPtr<ICIMObject> object = cim.As<ICIMObject>();
  EXPECT_TRUE(object);
  // The document is still a JSON null here. Lookups in it find nothing, so the caller's checks
  // fail rather than crash.
  if (!object) return doc;
  BString json;
  object->ToJSON(&json);
  doc.Parse(ole::ToUtf8(json.str()).c_str());
  EXPECT_FALSE(doc.HasParseError());
  return doc;
}

// Null when the path leads nowhere. The result points into the document and is valid only as long
// as that is alive and unchanged.
const rapidjson::Value* At(const rapidjson::Document& doc, const char* pointer) {
  return rapidjson::Pointer(pointer).Get(doc);
}
// Takes the path of the object, not of its type: "" reads "/type" of the root. An absent type
// gives an empty string.
std::string TypeAt(const rapidjson::Document& doc, const std::string& pointer) {
  const rapidjson::Value* v = rapidjson::Pointer((pointer + "/type").c_str()).Get(doc);
  return v && v->IsString() ? v->GetString() : std::string();
}
// No test expects -999, so an absent or non-numeric value cannot pass for a right one.
double NumberAt(const rapidjson::Document& doc, const char* pointer) {
  const rapidjson::Value* v = At(doc, pointer);
  return v && v->IsNumber() ? v->GetDouble() : -999.0;
}
std::string TextAt(const rapidjson::Document& doc, const char* pointer) {
  const rapidjson::Value* v = At(doc, pointer);
  return v && v->IsString() ? v->GetString() : std::string("<none>");
}
// An absent array and an empty one both give 0, so a line without dashes can be checked without
// knowing whether its effects are written at all.
size_t SizeAt(const rapidjson::Document& doc, const char* pointer) {
  const rapidjson::Value* v = At(doc, pointer);
  return v && v->IsArray() ? v->Size() : 0;
}

TEST(ClassicToCIMConverter, ColoursKeepTheirRGBAndTransparency) {
  auto color = Rgb(255, 128, 1);
  color->put_Transparency(51);
  auto line = Line(0, 2.0, color);
  rapidjson::Document doc = JsonOf(line.As<IUnknown>());
  EXPECT_EQ("CIMSymbolReference", TypeAt(doc, ""));
  EXPECT_EQ("CIMLineSymbol", TypeAt(doc, "/symbol"));
  const char* values = "/symbol/symbolLayers/0/color/values";
  EXPECT_EQ(255, NumberAt(doc, (std::string(values) + "/0").c_str()));
  EXPECT_EQ(128, NumberAt(doc, (std::string(values) + "/1").c_str()));
  EXPECT_EQ(1, NumberAt(doc, (std::string(values) + "/2").c_str()));
  // Transparency runs to 255 on the classic side and to 100 in the fourth colour value: 51 / 255 *
  // 100 = 20.
  EXPECT_DOUBLE_EQ(20.0, NumberAt(doc, (std::string(values) + "/3").c_str()));
  EXPECT_EQ(2.0, NumberAt(doc, "/symbol/symbolLayers/0/width"));
}

TEST(ClassicToCIMConverter, LineStylesBecomeDashTemplates) {
  struct Case {
    LONG style;
    // Entries in the dash template, counted as dashes and gaps together: style 3 has two pairs, so
    // 4, and style 4 three pairs, so 6.
    size_t dashes;
    // Every line is made 1.5 wide. Style 5 alone comes out with width 0, which is how a line that
    // draws nothing is expressed.
    double width;
  } cases[] = {{0, 0, 1.5}, {1, 2, 1.5}, {2, 2, 1.5}, {3, 4, 1.5}, {4, 6, 1.5}, {5, 0, 0.0}};
  for (const Case& c : cases) {
    rapidjson::Document doc = JsonOf(Line(c.style, 1.5, Rgb(0, 0, 0)).As<IUnknown>());
    EXPECT_EQ(c.dashes, SizeAt(doc, "/symbol/symbolLayers/0/effects/0/parameters")) << c.style;
    // A line without dashes must have no effect at all, not one with an empty template.
    EXPECT_EQ(c.dashes ? 1u : 0u, SizeAt(doc, "/symbol/symbolLayers/0/effects")) << c.style;
    EXPECT_EQ(c.width, NumberAt(doc, "/symbol/symbolLayers/0/width")) << c.style;
  }
  // A dot is the zero-length dash the other direction reads as a dot.
  rapidjson::Document dot = JsonOf(Line(2, 1.0, Rgb(0, 0, 0)).As<IUnknown>());
  // Compared exactly, so the tiny number must survive being written to JSON and parsed again.
  EXPECT_EQ(5e-07, NumberAt(dot, "/symbol/symbolLayers/0/effects/0/parameters/0"));
}

TEST(ClassicToCIMConverter, SimpleFillStylesGiveTheirLayers) {
  struct Case {
    LONG style;
    bool nullColor;
    // In layer order, with the outline's stroke first. Style 0 with a null colour gives the same
    // layers as style 1: the stroke alone.
    std::vector<std::string> layers;
    std::vector<double> hatchAngles;
  } cases[] = {
      {0, false, {"CIMSolidStroke", "CIMSolidFill"}, {}},
      {0, true, {"CIMSolidStroke"}, {}},
      {1, false, {"CIMSolidStroke"}, {}},
      {2, false, {"CIMSolidStroke", "CIMHatchFill"}, {0}},
      {3, false, {"CIMSolidStroke", "CIMHatchFill"}, {90}},
      {4, false, {"CIMSolidStroke", "CIMHatchFill"}, {135}},
      {5, false, {"CIMSolidStroke", "CIMHatchFill"}, {45}},
      {6, false, {"CIMSolidStroke", "CIMHatchFill", "CIMHatchFill"}, {0, 90}},
      {7, false, {"CIMSolidStroke", "CIMHatchFill", "CIMHatchFill"}, {45, 135}},
  };
  for (const Case& c : cases) {
    auto color = Rgb(10, 20, 30);
    if (c.nullColor) color->put_NullColor(VARIANT_TRUE);
    auto fill = Fill(c.style, color, Line(0, 0.4, Rgb(110, 110, 110)).As<IUnknown>());
    rapidjson::Document doc = JsonOf(fill.As<IUnknown>());
    ASSERT_EQ("CIMPolygonSymbol", TypeAt(doc, "/symbol"));
    // Stops the test on a mismatch, as the loops below index layers by the expected count.
    ASSERT_EQ(c.layers.size(), SizeAt(doc, "/symbol/symbolLayers")) << c.style;
    for (size_t i = 0; i < c.layers.size(); ++i)
      EXPECT_EQ(c.layers[i], TypeAt(doc, "/symbol/symbolLayers/" + std::to_string(i))) << c.style;
    for (size_t i = 0; i < c.hatchAngles.size(); ++i) {
      // Layer 0 is the stroke, so hatch i is layer i + 1: for style 7 the angle 45 is read from
      // layer 1 and 135 from layer 2.
      const std::string layer = "/symbol/symbolLayers/" + std::to_string(i + 1);
      EXPECT_EQ(c.hatchAngles[i], NumberAt(doc, (layer + "/rotation").c_str())) << c.style;
      // The fill's colour, red 10, has to reach the line symbol inside each hatch; the outline's
      // red is 110, so the two cannot be confused.
      EXPECT_EQ(10, NumberAt(doc, (layer + "/lineSymbol/symbolLayers/0/color/values/0").c_str())) << c.style;
    }
  }
}

TEST(ClassicToCIMConverter, SimpleMarkersBecomeVectorMarkers) {
  struct Case {
    LONG style;
    // The member that must be present in the graphic's geometry. Styles 2 and 3 are open paths and
    // need a line symbol; the others are closed rings and take a polygon symbol, style 0 with
    // curves.
    const char* geometryKey;
    const char* graphicSymbol;
  } cases[] = {{0, "curveRings", "CIMPolygonSymbol"}, {1, "rings", "CIMPolygonSymbol"},
               {2, "paths", "CIMLineSymbol"},      {3, "paths", "CIMLineSymbol"},
               {4, "rings", "CIMPolygonSymbol"}};
  for (const Case& c : cases) {
    auto marker = Make<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
    marker->put_Style(c.style);
    marker->put_Size(6.0);
    marker->put_Color(Rgb(168, 0, 0));
    marker->put_XOffset(1.5);
    marker->put_Outline(VARIANT_TRUE);
    marker->put_OutlineSize(0.7);
    marker->put_OutlineColor(Rgb(255, 255, 255));
    // A symbol is accepted under this code as well as under the renderer code that JsonOf uses by
    // default, and is wrapped in a symbol reference in both cases.
    rapidjson::Document doc = JsonOf(marker.As<IUnknown>(), Kesh::kClassicToCIMLayerSymbol);
    EXPECT_EQ("CIMVectorMarker", TypeAt(doc, "/symbol/symbolLayers/0"));
    EXPECT_EQ(6.0, NumberAt(doc, "/symbol/symbolLayers/0/size"));
    EXPECT_EQ(1.5, NumberAt(doc, "/symbol/symbolLayers/0/offsetX"));
    const rapidjson::Value* geometry = At(doc, "/symbol/symbolLayers/0/markerGraphics/0/geometry");
    ASSERT_TRUE(geometry && geometry->IsObject());
    EXPECT_TRUE(geometry->HasMember(c.geometryKey)) << c.style;
    EXPECT_EQ(c.graphicSymbol, TypeAt(doc, "/symbol/symbolLayers/0/markerGraphics/0/symbol")) << c.style;
  }
  // The outline is the graphic's stroke, over its fill.
  auto marker = Make<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  marker->put_Color(Rgb(168, 0, 0));
  marker->put_Outline(VARIANT_TRUE);
  marker->put_OutlineSize(0.7);
  marker->put_OutlineColor(Rgb(255, 255, 255));
  rapidjson::Document doc = JsonOf(marker.As<IUnknown>());
  const char* layers = "/symbol/symbolLayers/0/markerGraphics/0/symbol/symbolLayers";
  // Layer 0 is the stroke with the outline's width and layer 1 the fill with the marker's colour,
  // the same order as in fill symbols.
  ASSERT_EQ(2u, SizeAt(doc, layers));
  EXPECT_EQ(0.7, NumberAt(doc, (std::string(layers) + "/0/width").c_str()));
  EXPECT_EQ(168, NumberAt(doc, (std::string(layers) + "/1/color/values/0").c_str()));
}

TEST(ClassicToCIMConverter, PictureMarkersKeepTheirSourceOrBytes) {
  auto marker = Make<IPictureMarkerSymbol>(carto::CLSID_PictureMarkerSymbol);
  marker->put_Size(12.0);
  marker->put_SourceText(BString(L"file:///pictures/pin.png"));
  rapidjson::Document doc = JsonOf(marker.As<IUnknown>());
  EXPECT_EQ("CIMPictureMarker", TypeAt(doc, "/symbol/symbolLayers/0"));
  EXPECT_EQ("file:///pictures/pin.png", TextAt(doc, "/symbol/symbolLayers/0/url"));

  // Bytes of a PNG become a data URL; bytes of no known kind are refused.
  auto bytes = Make<IPictureMarkerSymbol>(carto::CLSID_PictureMarkerSymbol);
  // The length is given so that the string is exactly the 8 bytes of the PNG signature. The
  // signature alone is enough for the kind to be recognised; no image follows it.
  for (const std::string& content : {std::string("\x89PNG\r\n\x1a\n", 8), std::string("nonsense")}) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(content.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    memcpy(data, content.data(), content.size());
    SafeArrayUnaccessData(array);
    // Both rounds use the same marker, so the second set of bytes replaces the first.
    bytes.As<IPictureSourceText>()->put_PictureBytes(array);
    ComPtr<IUnknown> cim;
    const HRESULT hr = Convert(bytes.As<IUnknown>(), Kesh::kClassicToCIMRenderer, &cim);
    if (content[0] == '\x89') {
      ASSERT_EQ(S_OK, hr);
      BString json;
      cim.As<ICIMObject>()->ToJSON(&json);
      // Eight bytes encode to eleven base64 characters and one "=" of padding. The search stops
      // before the padding.
      EXPECT_NE(std::wstring::npos, std::wstring(json.c_str()).find(L"data:image/png;base64,iVBORw0KGgo"));
    } else {
      EXPECT_EQ(E_INVALIDARG, hr);
      // A refusal must leave the output null, which can be seen because cim is new in each round.
      EXPECT_FALSE(cim);
    }
  }
}

TEST(ClassicToCIMConverter, TextSymbolsKeepFontAlignmentAndHalo) {
  auto text = Make<ITextSymbol>(carto::CLSID_TextSymbol);
  // The size stays zero in the description; the symbol gets its size from put_Size below, and that
  // is the height checked.
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(FONTDESC);
  desc.lpstrName = const_cast<LPOLESTR>(L"DejaVu Serif");
  desc.sWeight = 700;
  ComPtr<IFont> font;
  ASSERT_EQ(S_OK, OleCreateFontIndirect(&desc, IID_IFont, font.OutVoid()));
  font->put_Bold(TRUE);
  text->put_Font(font.As<IUnknown>());
  text->put_Size(9.0);
  text->put_Color(Rgb(0, 0, 255));
  struct Case {
    // The codes 1 and 2 change places between the two sides, while 0 and 3 stay. The vertical code
    // 2 passes through as it is.
    LONG classic, cim;
  } horizontal[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
  for (const Case& c : horizontal) {
    text->put_HorizontalAlignment(c.classic);
    text->put_VerticalAlignment(2);
    rapidjson::Document doc = JsonOf(text.As<IUnknown>());
    EXPECT_EQ(c.cim, NumberAt(doc, "/symbol/horizontalAlignment")) << c.classic;
    EXPECT_EQ(2, NumberAt(doc, "/symbol/verticalAlignment"));
  }
  // The mask is set after the alignment loop, so only the last document has a halo. Its size and
  // its fill symbol are set apart and are checked apart.
  auto mask = text.As<IMask>();
  mask->put_MaskStyle(1);
  mask->put_MaskSize(1.5);
  mask->put_MaskSymbol(Fill(0, Rgb(255, 255, 255), nullptr).As<IFillSymbol>());
  rapidjson::Document doc = JsonOf(text.As<IUnknown>());
  EXPECT_EQ("CIMTextSymbol", TypeAt(doc, "/symbol"));
  EXPECT_EQ("DejaVu Serif", TextAt(doc, "/symbol/fontFamilyName"));
  // The style name is worked out from the font's boldness, as no style name is ever set here.
  EXPECT_EQ("Bold", TextAt(doc, "/symbol/fontStyleName"));
  EXPECT_EQ(9.0, NumberAt(doc, "/symbol/height"));
  // Index 2 is blue, the only channel set in the text colour. It sits one symbol deeper than in a
  // fill because a text symbol holds a polygon symbol for its glyphs.
  EXPECT_EQ(255, NumberAt(doc, "/symbol/symbol/symbolLayers/0/color/values/2"));
  EXPECT_EQ(1.5, NumberAt(doc, "/symbol/haloSize"));
  EXPECT_EQ(255, NumberAt(doc, "/symbol/haloSymbol/symbolLayers/0/color/values/0"));
}

// The value is the joined text of all fields, such as "A, B" for two fields; splitting it is the
// converter's work.
ComPtr<IUniqueValueInfo> Value(const wchar_t* value, const wchar_t* heading, const wchar_t* label, IUnknown* symbol) {
  auto info = Make<IUniqueValueInfo>(carto::CLSID_UniqueValueInfo);
  info->put_Value(BString(value));
  info->put_Heading(BString(heading));
  info->put_Label(BString(label));
  info->put_Symbol(symbol);
  return info;
}

TEST(ClassicToCIMConverter, UniqueValuesSplitJoinedFieldValuesAndGroupByHeading) {
  auto renderer = Make<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  renderer->put_Fields(BString(L"continent,region"));
  // The delimiter splits each value, and blanks around the parts are dropped: "A, C" gives "A" and
  // "C". The field list above is split at its comma too.
  renderer->put_FieldDelimiter(BString(L","));
  renderer->put_DefaultLabel(BString(L"Other"));
  renderer->put_UseDefaultSymbol(VARIANT_TRUE);
  renderer->put_DefaultSymbol(Fill(0, Rgb(200, 200, 200), nullptr).As<IUnknown>());
  auto values = Make<IUniqueValueInfos>(carto::CLSID_UniqueValueInfos);
  // The first two values share this symbol as well as heading and label, which is what lets them
  // fall into one class.
  auto shared = Fill(0, Rgb(1, 2, 3), nullptr).As<IUnknown>();
  values->Add(Value(L"A, B", L"Kinds", L"First", shared));
  values->Add(Value(L"A, C", L"Kinds", L"First", shared));  // the same class: one more value
  values->Add(Value(L"D, E", L"Kinds", L"Second", Fill(0, Rgb(4, 5, 6), nullptr).As<IUnknown>()));
  values->Add(Value(L"F, G", L"Others", L"Third", Fill(0, Rgb(7, 8, 9), nullptr).As<IUnknown>()));
  renderer->put_Values(values);
  rapidjson::Document doc = JsonOf(renderer.As<IUnknown>());
  EXPECT_EQ("CIMUniqueValueRenderer", TypeAt(doc, ""));
  EXPECT_EQ("continent", TextAt(doc, "/fields/0"));
  EXPECT_EQ("region", TextAt(doc, "/fields/1"));
  EXPECT_EQ("Other", TextAt(doc, "/defaultLabel"));
  EXPECT_EQ(200, NumberAt(doc, "/defaultSymbol/symbol/symbolLayers/0/color/values/0"));
  // Four values give two groups: Kinds with the classes First (two values) and Second, and Others
  // with Third.
  ASSERT_EQ(2u, SizeAt(doc, "/groups"));
  EXPECT_EQ("Kinds", TextAt(doc, "/groups/0/heading"));
  ASSERT_EQ(2u, SizeAt(doc, "/groups/0/classes"));
  EXPECT_EQ(2u, SizeAt(doc, "/groups/0/classes/0/values"));
  EXPECT_EQ("A", TextAt(doc, "/groups/0/classes/0/values/1/fieldValues/0"));
  EXPECT_EQ("C", TextAt(doc, "/groups/0/classes/0/values/1/fieldValues/1"));
  EXPECT_EQ("Second", TextAt(doc, "/groups/0/classes/1/label"));
  EXPECT_EQ("G", TextAt(doc, "/groups/1/classes/0/values/0/fieldValues/1"));
}

TEST(ClassicToCIMConverter, DescendingBreaksTakeSymbolAndLabelFromTheOtherEnd) {
  auto renderer = Make<IClassBreaksRenderer>(carto::CLSID_ClassBreaksRenderer);
  renderer->put_Field(BString(L"pop"));
  renderer->put_MinimumBreak(1.0);
  renderer->put_NormalizationType(1);
  renderer->put_NormalizationField(BString(L"area"));
  auto breaks = Make<IClassBreakInfos>(carto::CLSID_ClassBreakInfos);
  for (int i = 0; i < 3; ++i) {
    auto info = Make<IClassBreakInfo>(carto::CLSID_ClassBreakInfo);
    // The upper bounds are 10, 20 and 30. Label, description and red channel all carry the index
    // i, so each checked member shows which break it came from.
    info->put_Break(10.0 * (i + 1));
    info->put_Label(BString(std::to_wstring(i).c_str()));
    info->put_Description(BString((L"d" + std::to_wstring(i)).c_str()));
    info->put_Symbol(Fill(0, Rgb(i, 0, 0), nullptr).As<IUnknown>());
    breaks->Add(info);
  }
  renderer->put_Breaks(breaks);
  renderer->put_BreakKind(2);
  auto natural = Make<IUID>(CLSID_UID);
  // The method is given as a class id on the classic side and comes out as a number, 4 for natural
  // breaks.
  natural.As<IUIDSet>()->SetGUID(carto::CLSID_NaturalBreaks, 0);
  renderer.As<IClassificationProperties>()->put_ClassificationMethod(natural.As<IUnknown>());
  renderer.As<IExcludedFeatures>()->put_ExcludedValues(BString(L"pop < 0"));
  // Only the sort flag changes between the two conversions. Bounds and descriptions keep their
  // places, while label and symbol are taken from the opposite end: in descending order break 0
  // still ends at 10 with "d0", but has label "2" and red 2.
  for (VARIANT_BOOL ascending : {VARIANT_TRUE, VARIANT_FALSE}) {
    renderer->put_SortClassesAscending(ascending);
    rapidjson::Document doc = JsonOf(renderer.As<IUnknown>());
    EXPECT_EQ("pop", TextAt(doc, "/field"));
    EXPECT_EQ(1.0, NumberAt(doc, "/minimumBreak"));
    EXPECT_EQ(1, NumberAt(doc, "/normalizationType"));
    EXPECT_EQ("area", TextAt(doc, "/normalizationField"));
    EXPECT_EQ(4, NumberAt(doc, "/classificationMethod"));
    EXPECT_EQ(2, NumberAt(doc, "/classBreakType"));
    EXPECT_EQ("pop < 0", TextAt(doc, "/exclusionClause"));
    EXPECT_EQ(10.0, NumberAt(doc, "/breaks/0/upperBound"));
    EXPECT_EQ("d0", TextAt(doc, "/breaks/0/description"));
    EXPECT_EQ(ascending ? "0" : "2", TextAt(doc, "/breaks/0/label"));
    EXPECT_EQ(ascending ? 0 : 2, NumberAt(doc, "/breaks/0/symbol/symbol/symbolLayers/0/color/values/0"));
  }
}

// Reads points and polygons from their JSON text, so the tests need not build geometries point by
// point.
ComPtr<IUnknown> Geometry(const wchar_t* json) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> geometry;
  EXPECT_EQ(S_OK, converter->ReadGeometryText(BString(json), &geometry));
  return geometry.As<IUnknown>();
}

TEST(ClassicToCIMConverter, GraphicElementsBecomeCIMGraphics) {
  auto polygon = Make<IGraphicElement>(carto::CLSID_PolygonElement);
  polygon->put_Geometry(Geometry(L"{\"rings\":[[[0,0],[0,10],[10,10],[0,0]]]}"));
  polygon.As<IFillShapeElement>()->put_Symbol(Fill(0, Rgb(9, 9, 9), nullptr).As<IUnknown>());
  // Elements need this code; the renderer code refuses them, as the test of codes below shows.
  rapidjson::Document doc = JsonOf(polygon.As<IUnknown>(), Kesh::kClassicToCIMLayerSymbol);
  EXPECT_EQ("CIMPolygonGraphic", TypeAt(doc, ""));
  // Ring 0, point 1, y: the 10 of [0,10]. All other coordinates of the first two points are 0.
  EXPECT_EQ(10, NumberAt(doc, "/polygon/rings/0/1/1"));
  // The graphic holds a symbol reference, so the symbol itself is one level further down.
  EXPECT_EQ("CIMPolygonSymbol", TypeAt(doc, "/symbol/symbol"));

  auto text = Make<IGraphicElement>(carto::CLSID_TextElement);
  text->put_Geometry(Geometry(L"{\"x\":5,\"y\":6}"));
  text.As<ITextElement>()->put_Text(BString(L"Hello"));
  text.As<ITextElement>()->put_Symbol(Make<ITextSymbol>(carto::CLSID_TextSymbol).As<IUnknown>());
  doc = JsonOf(text.As<IUnknown>(), Kesh::kClassicToCIMLayerSymbol);
  EXPECT_EQ("CIMTextGraphic", TypeAt(doc, ""));
  EXPECT_EQ("Hello", TextAt(doc, "/text"));
  // A text graphic keeps its place under "shape", where a polygon graphic names the member
  // "polygon".
  EXPECT_EQ(6, NumberAt(doc, "/shape/y"));

  // Without a geometry or a symbol an element cannot be drawn: refused.
  auto bare = Make<IGraphicElement>(carto::CLSID_MarkerElement);
  ComPtr<IUnknown> cim;
  EXPECT_EQ(E_INVALIDARG, Convert(bare.As<IUnknown>(), Kesh::kClassicToCIMLayerSymbol, &cim));
  // With the geometry now in place, the second refusal is due to the absent symbol alone.
  bare->put_Geometry(Geometry(L"{\"x\":1,\"y\":2}"));
  EXPECT_EQ(E_INVALIDARG, Convert(bare.As<IUnknown>(), Kesh::kClassicToCIMLayerSymbol, &cim));
  EXPECT_FALSE(cim);
}

TEST(ClassicToCIMConverter, CodesAndKindsThatDoNotFitAreRefused) {
  auto renderer = Make<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
  auto element = Make<IGraphicElement>(carto::CLSID_LineElement);
  ComPtr<IUnknown> cim;
  // The code 4 is refused although the renderer itself would be accepted under the renderer code.
  EXPECT_EQ(E_INVALIDARG, Convert(renderer.As<IUnknown>(), 4, &cim));
  EXPECT_EQ(E_INVALIDARG, Convert(renderer.As<IUnknown>(), Kesh::kClassicToCIMLayerSymbol, &cim));
  EXPECT_EQ(E_INVALIDARG, Convert(element.As<IUnknown>(), Kesh::kClassicToCIMRenderer, &cim));
  // A colour is a valid classic object but nothing that can be converted by itself.
  EXPECT_EQ(E_INVALIDARG, Convert(Rgb(1, 2, 3).As<IUnknown>(), Kesh::kClassicToCIMRenderer, &cim));
  // Null input is no error: S_FALSE counts as success, so a caller must look at the output pointer
  // as well as the result.
  EXPECT_EQ(S_FALSE, Convert(nullptr, Kesh::kClassicToCIMRenderer, &cim));
  EXPECT_FALSE(cim);
}

// Standard zones row by row: 0 to 2 above, 3 and 4 left and right of centre, 5 to 7 below. A zone
// keeps -1 when there is no object or its getter writes nothing.
std::vector<LONG> Zones(ICIMStandardPointPriorities* p) {
  std::vector<LONG> v(8, -1);
  if (!p) return v;
  p->get_AboveLeft(&v[0]), p->get_AboveCenter(&v[1]), p->get_AboveRight(&v[2]), p->get_CenterLeft(&v[3]);
  p->get_CenterRight(&v[4]), p->get_BelowLeft(&v[5]), p->get_BelowCenter(&v[6]), p->get_BelowRight(&v[7]);
  return v;
}
// The Corvane zones clockwise from above left, the order they are ranked in.
std::vector<LONG> Zones(ICIMCorvanePointPriorities* p) {
  // The indexes differ from the overload above: 3 is centre right here but centre left there, so
  // the two lists cannot be compared with each other.
  std::vector<LONG> v(8, -1);
  if (!p) return v;
  p->get_AboveLeft(&v[0]), p->get_AboveCenter(&v[1]), p->get_AboveRight(&v[2]), p->get_CenterRight(&v[3]);
  p->get_BelowRight(&v[4]), p->get_BelowCenter(&v[5]), p->get_BelowLeft(&v[6]), p->get_CenterLeft(&v[7]);
  return v;
}

TEST(ClassicPlacementConversion, PointCodesMarkOnePositionAndRankTheZones) {
  struct Case {
    LONG code;
    int marked;  // standard zone set to 1, -1 none
    // One sequence turned round the circle until 1 lies on the chosen zone; its anticlockwise
    // neighbour gets 2, the clockwise one 3 and the opposite zone 8. Code 0 chooses above centre,
    // index 1, so above left has 2, above right 3 and below centre, index 5, has 8.
    std::vector<LONG> ranks;
  } cases[] = {
      {0, 1, {2, 1, 3, 5, 7, 8, 6, 4}}, {1, 0, {1, 3, 5, 7, 8, 6, 4, 2}}, {2, 2, {4, 2, 1, 3, 5, 7, 8, 6}},
      {3, 6, {7, 8, 6, 4, 2, 1, 3, 5}}, {4, 5, {5, 7, 8, 6, 4, 2, 1, 3}}, {5, 7, {8, 6, 4, 2, 1, 3, 5, 7}},
      {6, -1, {-1, -1, -1, -1, -1, -1, -1, -1}}, {7, 3, {3, 5, 7, 8, 6, 4, 2, 1}}, {8, 4, {6, 4, 2, 1, 3, 5, 7, 8}},
  };
  for (const Case& c : cases) {
    auto placement = Make<IPointPlacement>(carto::CLSID_PointPlacement);
    placement->put_PlacementCode(c.code);
    ComPtr<ICIMStandardLabelPlacementProperties> standard;
    ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
    ASSERT_EQ(S_OK, Kesh::ConvertClassicPlacement(placement.As<IUnknown>(), &standard, &corvane));
    ComPtr<ICIMStandardPointPriorities> positions;
    standard->get_PointPriorities(&positions);
    // Every standard zone is 2 unless marked. Code 6 marks none, so all eight stay 2 and the
    // placement method becomes 1 instead.
    std::vector<LONG> expected(8, 2);
    if (c.marked >= 0) expected[c.marked] = 1;
    EXPECT_EQ(expected, Zones(positions)) << c.code;
    LONG method = -1;
    standard->get_PointPlacementMethod(&method);
    EXPECT_EQ(c.code == 6 ? 1 : 0, method) << c.code;
    ComPtr<ICIMCorvanePointPriorities> ranks;
    corvane->get_PointPriorities(&ranks);
    EXPECT_EQ(c.ranks, Zones(ranks)) << c.code;
    LONG featureType = -1;
    corvane.As<ICIMLabelPlacementProperties>()->get_FeatureType(&featureType);
    EXPECT_EQ(0, featureType);
    // The starting values are ones that would fail: code 6 needs zones turned off, and every code
    // needs a Corvane method other than 0.
    VARIANT_BOOL zones = VARIANT_TRUE;
    LONG corvaneMethod = 0;
    corvane->get_EnablePointPlacementPriorities(&zones);
    corvane->get_PointPlacementMethod(&corvaneMethod);
    EXPECT_EQ(c.code != 6, zones != VARIANT_FALSE) << c.code;
    EXPECT_NE(0, corvaneMethod) << c.code;
  }
}

TEST(ClassicPlacementConversion, LineCodesChooseSideAndPlace) {
  struct Case {
    LONG code;
    const char* side;
    const char* place;
    const char* priority;  // the priority set to 1, or null
    // Side is 1 above, 2 below and 0 on the line. The position tells apart codes that share a
    // standard place: 2 and 3 are both atStart, but have positions 1 and 2. The offset side is 1
    // only for labels on the line.
    LONG corvaneSide, corvanePosition, offsetSide;
  } cases[] = {
      {0, "above", "atEnd", "aboveEnd", 1, 4, -1},         {1, "above", "anywhereAlong", nullptr, 1, 0, -1},
      {2, "above", "atStart", "aboveStart", 1, 1, -1},     {3, "above", "atStart", nullptr, 1, 2, -1},
      {4, "above", "atEnd", nullptr, 1, 3, -1},            {5, "below", "atEnd", "belowEnd", 2, 4, -1},
      {7, "below", "atStart", "belowStart", 2, 1, -1},     {10, "onLine", "atEnd", "centerEnd", 0, 4, 1},
      {11, "onLine", "anywhereAlong", nullptr, 0, 0, 1},   {14, "onLine", "atEnd", nullptr, 0, 3, 1},
  };
  for (const Case& c : cases) {
    auto placement = Make<ILinePlacement>(carto::CLSID_LinePlacement);
    placement->put_PositionCode(c.code);
    ComPtr<ICIMStandardLabelPlacementProperties> standard;
    ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
    ASSERT_EQ(S_OK, Kesh::ConvertClassicPlacement(placement.As<IUnknown>(), &standard, &corvane));
    BString json;
    // Read as JSON because members that were not set are left out of the text, so presence alone
    // shows which side and place were chosen.
    standard.As<ICIMObject>()->ToJSON(&json);
    rapidjson::Document doc;
    doc.Parse(ole::ToUtf8(json.str()).c_str());
    EXPECT_TRUE(At(doc, (std::string("/linePosition/") + c.side).c_str())) << c.code;
    EXPECT_TRUE(At(doc, (std::string("/linePosition/") + c.place).c_str())) << c.code;
    EXPECT_TRUE(At(doc, "/linePosition/parallel")) << c.code;
    const rapidjson::Value* priorities = At(doc, "/linePriorities");
    ASSERT_TRUE(priorities) << c.code;
    // Code 0 gives "type" and "aboveEnd", so 2 members; code 1 gives "type" only, so 1. A second
    // priority set by mistake would change the count.
    EXPECT_EQ(c.priority ? 2u : 1u, priorities->MemberCount()) << c.code;  // "type" and the one set
    if (c.priority) {
      EXPECT_EQ(1, NumberAt(doc, (std::string("/linePriorities/") + c.priority).c_str())) << c.code;
    }
    LONG side = -1, offset = -1, position = -1;
    corvane->get_LinePlacementMethod(&side);
    corvane->get_LineOffsetSide(&offset);
    ComPtr<ICIMCorvaneAlongLinePosition> along;
    corvane->get_AlongLinePosition(&along);
    // Without an along-line object the position stays -1, which no case expects, so the check
    // below fails cleanly.
    if (along) along->get_Position(&position);
    EXPECT_EQ(c.corvaneSide, side) << c.code;
    EXPECT_EQ(c.corvanePosition, position) << c.code;
    EXPECT_EQ(c.offsetSide, offset) << c.code;
  }
}

TEST(ClassicPlacementConversion, PolygonsAndOtherObjects) {
  auto polygon = Make<IPolygonPlacement>(carto::CLSID_PolygonPlacement);
  // The code stays 3 in both rounds and both placement methods come out as 0; only the inside flag
  // changes the result.
  polygon->put_PlacementCode(3);
  for (VARIANT_BOOL inside : {VARIANT_TRUE, VARIANT_FALSE}) {
    polygon->put_InsidePolygon(inside);
    ComPtr<ICIMStandardLabelPlacementProperties> standard;
    ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
    ASSERT_EQ(S_OK, Kesh::ConvertClassicPlacement(polygon.As<IUnknown>(), &standard, &corvane));
    LONG type = -1, method = -1, corvaneMethod = -1;
    corvane.As<ICIMLabelPlacementProperties>()->get_FeatureType(&type);
    standard->get_PolygonPlacementMethod(&method);
    corvane->get_PolygonPlacementMethod(&corvaneMethod);
    EXPECT_EQ(2, type);
    EXPECT_EQ(0, method);
    EXPECT_EQ(0, corvaneMethod);
    VARIANT_BOOL labelsInside = VARIANT_FALSE, outside = VARIANT_FALSE;
    standard->get_LabelsInsidePolygon(&labelsInside);
    corvane->get_CanPlaceLabelOutsidePolygon(&outside);
    EXPECT_EQ(inside, labelsInside);
    // The Corvane flag says the opposite of the classic one: inside true means that labels may not
    // be placed outside. It is compared as true or false, while the standard flag above must match
    // the exact VARIANT_BOOL.
    EXPECT_EQ(inside == VARIANT_FALSE, outside != VARIANT_FALSE);
  }
  ComPtr<ICIMStandardLabelPlacementProperties> none;
  ComPtr<ICIMCorvaneLabelPlacementProperties> neither;
  // An object that is no placement is refused and leaves the output null.
  EXPECT_EQ(E_INVALIDARG, Kesh::ConvertClassicPlacement(Rgb(1, 1, 1).As<IUnknown>(), &none, &neither));
  EXPECT_FALSE(none);
  // A null output pointer is refused even though the placement itself is one that was converted
  // above.
  EXPECT_EQ(E_POINTER, Kesh::ConvertClassicPlacement(polygon.As<IUnknown>(), nullptr, &neither));
}

}  // namespace
