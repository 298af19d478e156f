// The SLD symbol readers: colours, dash arrays, strokes, marks, symbolizers and text.
#include <cmath>
#include <locale>
#include <sstream>

#include <gtest/gtest.h>

#include "SLDTestSupport.h"
#include "wms/SLDocument.h"

namespace ovra {
namespace {

using sld_test::ColorValues;
using sld_test::Doubles;
using sld_test::Fragment;
using sld_test::Layers;

// Components are read as pairs of hex digits after the #. For #fff that gives ff = 255, then the
// lone f = 15, then nothing = 0. Without the # the colour is black. Opacity is scaled to 0..100,
// so 0.5 gives 50, and 0 is a valid value. An opacity that is above 1, negative or not a number
// counts as fully opaque; -0.5 therefore gives 100 and not 0.
TEST(SLDColors, ScanHexComponentsAndClampOpacity) {
  struct Case {
    const wchar_t* color;
    const wchar_t* opacity;
    std::vector<double> values;
  } cases[] = {
      {L"#ff0000", L"1.0", {255, 0, 0, 100}},   {L"#3366cc", L"0.5", {51, 102, 204, 50}},
      {L"#3366CC", L"1.0", {51, 102, 204, 100}}, {L"#fff", L"1.0", {255, 15, 0, 100}},  // not expanded
      {L"fff", L"1.0", {0, 0, 0, 100}},          {L"", L"1.0", {0, 0, 0, 100}},
      {L"#ff0000", L"2", {255, 0, 0, 100}},      {L"#ff0000", L"-0.5", {255, 0, 0, 100}},
      {L"#ff0000", L"abc", {255, 0, 0, 100}},    {L"#ff0000", L"nan", {255, 0, 0, 100}},
      {L"#ff0000", L"0", {255, 0, 0, 0}},
  };
  SLDocument document;
  for (const auto& c : cases)
    EXPECT_EQ(c.values, ColorValues(document.parseColor(c.color, c.opacity).get())) << c.color << " " << c.opacity;
}

// Each entry is cut to a whole number and multiplied by 0.75, so 5.5 becomes 5 and then 3.75. An
// odd count is made even by repeating the last dash: 5 3 2 gives 3.75, 2.25, 1.5, 1.5. A comma
// does not separate, so 4,2 is read as the single entry 4 and doubled to 3, 3. Repeated blanks add
// no entry, and text that is no number counts as 0.
TEST(SLDDashArrays, SplitAtSpacesAsWholeNumbersInPoints) {
  struct Case {
    const wchar_t* text;
    std::vector<double> dashes;
  } cases[] = {
      {L"5 3 2", {3.75, 2.25, 1.5, 1.5}}, {L"4,2", {3, 3}}, {L"5.5 2", {3.75, 1.5}},
      {L"4  2", {3, 1.5}},                {L"", {}},        {L"   ", {}},
      {L"x 2", {0, 1.5}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.dashes, SLDocument::parseDashArray(c.text)) << c.text;
}

// Name and value go in unescaped, so a value may itself contain markup.
std::string Css(const std::string& name, const std::string& value) {
  return "<CssParameter name=\"" + name + "\">" + value + "</CssParameter>";
}

// An empty Stroke shows the defaults: width 1, join 2, cap 0. Widths are not converted to points
// as dashes are: 2 stays 2, although 0.5 is raised to 0.75. Widths of zero, above 100, empty or
// not finite refuse the whole stroke, and so do unknown join or cap words such as miter. When a
// parameter is repeated the last one wins, and parameter names ignore case.
TEST(SLDStrokes, WidthsJoinsCapsAndDashes) {
  struct Case {
    std::string stroke;  // the sld:Stroke's parameters
    bool accepted;
    double width = 0;
    LONG join = -1, cap = -1;
    // True in the accepted rows whose join is 2. With a round or bevel join the limit must stay
    // unset.
    bool mitreLimit = false;
    std::vector<double> dashes = {};
    // NAN stands for no offset expected. An offset is scaled like the dashes, 2 to 1.5, and
    // without a dash array it creates no effect at all.
    double offset = NAN;
  } cases[] = {
      // The worked example.
      {Css("stroke", "#3366cc") + Css("stroke-width", "2") + Css("stroke-dasharray", "5 3 2"), true, 2, 2, 0, true,
       {3.75, 2.25, 1.5, 1.5}},
      {"", true, 1, 2, 0, true},
      {Css("stroke-width", "0.5"), true, 0.75, 2, 0, true},
      {Css("stroke-width", "100"), true, 100, 2, 0, true},
      {Css("stroke-width", "100.5"), false},
      {Css("stroke-width", "0"), false},
      {Css("stroke-width", ""), false},
      {Css("stroke-width", "nan"), false},
      {Css("stroke-width", "inf"), false},
      {Css("stroke-width", "2") + Css("stroke-width", "3"), true, 3, 2, 0, true},
      {Css("STROKE-WIDTH", "4"), true, 4, 2, 0, true},
      {"<CssParameter name=\"stroke-width\"><ogc:Literal>5</ogc:Literal></CssParameter>", true, 5, 2, 0, true},
      {Css("stroke-linejoin", "Round"), true, 1, 1, 0, false},
      {Css("stroke-linejoin", "bevel") + Css("stroke-linecap", "square"), true, 1, 0, 2, false},
      {Css("stroke-linecap", "round"), true, 1, 2, 1, true},
      {Css("stroke-linejoin", "miter"), false},
      {Css("stroke-linecap", "flat"), false},
      {Css("stroke-dasharray", "4 2") + Css("stroke-dashoffset", "2"), true, 1, 2, 0, true, {3, 1.5}, 1.5},
      {Css("stroke-dashoffset", "2"), true, 1, 2, 0, true},
  };
  SLDocument document;
  for (const auto& c : cases) {
    // The reader is given the symbolizer, not the Stroke, and finds the Stroke child itself.
    Fragment symbolizer("<LineSymbolizer><Stroke>" + c.stroke + "</Stroke></LineSymbolizer>");
    ComPtr<ICIMSolidStroke> stroke;
    ASSERT_EQ(c.accepted, document.parseStroke(symbolizer.get(), 10.0, stroke)) << c.stroke;
    if (!c.accepted) {
      EXPECT_FALSE(stroke);
      continue;
    }
    ASSERT_TRUE(stroke);
    // The outputs start at values that the accepted rows do not expect for join and cap, so a
    // getter that writes nothing is noticed.
    double width = 0, limit = 0;
    LONG join = -1, cap = -1;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    ComPtr<ICIMStroke> generic = stroke.As<ICIMStroke>();
    ComPtr<ICIMSymbolLayer> layer = stroke.As<ICIMSymbolLayer>();
    stroke->get_Width(&width);
    generic->get_JoinStyle(&join);
    generic->get_CapStyle(&cap);
    layer->get_Enable(&enabled);
    EXPECT_EQ(VARIANT_TRUE, enabled);
    EXPECT_DOUBLE_EQ(c.width, width) << c.stroke;
    EXPECT_EQ(c.join, join) << c.stroke;
    EXPECT_EQ(c.cap, cap) << c.stroke;
    // The getter answers S_FALSE for a property that was never set, which tells an absent limit
    // from one of zero. When it is set, it must be the 10.0 passed to parseStroke.
    EXPECT_EQ(c.mitreLimit ? S_OK : S_FALSE, generic->get_MiterLimit(&limit)) << c.stroke;
    if (c.mitreLimit) {
      EXPECT_EQ(10.0, limit);
    }
    ComPtr<IArrayOfCIMGeometricEffect> effects;
    layer->get_Effects(&effects);
    // Stays 0 when the layer has no effects array, so a null array and an empty one both count as
    // no dashes.
    LONG count = 0;
    if (effects) effects->get_Count(&count);
    EXPECT_EQ(c.dashes.empty() ? 0 : 1, count) << c.stroke;
    if (count == 1) {
      ComPtr<ICIMGeometricEffect> effect;
      effects->get_Item(0, &effect);
      ComPtr<ICIMGeometricEffectDashes> dashes = effect.As<ICIMGeometricEffectDashes>();
      ASSERT_TRUE(dashes);
      SAFEARRAY* pattern = nullptr;
      dashes->get_DashTemplate(&pattern);
      EXPECT_EQ(c.dashes, Doubles(pattern));
      double offset = 0;
      EXPECT_EQ(std::isnan(c.offset) ? S_FALSE : S_OK, dashes->get_OffsetAlongLine(&offset));
      if (!std::isnan(c.offset)) {
        EXPECT_DOUBLE_EQ(c.offset, offset);
      }
    }
    ComPtr<ICIMColor> color;
    stroke->get_Color(&color);
    // Only the worked example sets this colour; the other rows leave the colour unchecked.
    if (c.stroke.find("#3366cc") != std::string::npos) {
      EXPECT_EQ((std::vector<double>{51, 102, 204, 100}), ColorValues(color));
    }
  }
  // A dash array of blanks only: the effect is attached with an empty template.
  Fragment blanks("<LineSymbolizer><Stroke>" + Css("stroke-dasharray", "   ") + "</Stroke></LineSymbolizer>");
  ComPtr<ICIMSolidStroke> blank;
  ASSERT_TRUE(document.parseStroke(blanks.get(), 10.0, blank));
  ComPtr<IArrayOfCIMGeometricEffect> effects;
  blank.As<ICIMSymbolLayer>()->get_Effects(&effects);
  LONG count = 0;
  ASSERT_TRUE(effects);
  effects->get_Count(&count);
  EXPECT_EQ(1, count);
  // No sld:Stroke, no node.
  Fragment bare("<LineSymbolizer/>");
  ComPtr<ICIMSolidStroke> stroke;
  EXPECT_FALSE(document.parseStroke(bare.get(), 10.0, stroke));
  // A null node gives the same refusal as a symbolizer without a Stroke.
  EXPECT_FALSE(document.parseStroke(nullptr, 10.0, stroke));
}

// Names match whatever their case, and an unknown or empty name is refused. Each ring repeats its
// first vertex at the end: the square has 4 corners and 5 vertices, the star 10 and 11, and the
// circle 72 points, one every 5 degrees, and 73.
TEST(SLDMarks, ShapesByNameInTheUnitBox) {
  struct Case {
    const wchar_t* name;
    bool made;
    size_t vertices = 0;  // ring vertices with the closing one
  } cases[] = {{L"square", true, 5}, {L"Circle", true, 73}, {L"STAR", true, 11}, {L"X", true, 13},
               {L"cross", true, 13}, {L"diamond", true, 5}, {L"triangle", true, 4}, {L"hexagon", false},
               {L"", false}};
  for (const auto& c : cases) {
    std::wstring json;
    EXPECT_EQ(c.made, SLDocument::createMarkGeometry(c.name, &json)) << c.name;
    if (!c.made) continue;
    size_t vertices = 0;
    // Counts the separators between vertices. One ring of n vertices has n - 1 of them, hence the
    // + 1 in the comparison.
    for (size_t at = json.find(L"],["); at != std::wstring::npos; at = json.find(L"],[", at + 1)) ++vertices;
    EXPECT_EQ(c.vertices, vertices + 1) << c.name << " " << json;
  }
  // The numbers of a ring's JSON, in order.
  const auto numbers = [](const std::wstring& json) {
    std::vector<double> values;
    std::string text(json.begin(), json.end());
    // Turning the JSON punctuation into blanks leaves plain numbers that stream extraction can
    // read one after another.
    for (char& c : text)
      if (c == '[' || c == ']' || c == ',' || c == '{' || c == '}' || c == ':' || c == '"') c = ' ';
    // Reading starts behind the word rings, which is 5 letters long, and ends at the first text
    // that is not a number.
    std::istringstream in(text.substr(text.find("rings") + 5));
    // Keeps the decimal point a point whatever the global locale is.
    in.imbue(std::locale::classic());
    for (double v; in >> v;) values.push_back(v);
    return values;
  };
  // Points from which the shapes can be checked by hand. The triangle has its corners at 90, 210
  // and 330 degrees on the unit circle. The star's inner corners lie at radius 0.4: index 1 is at
  // 54 degrees, so x = 0.4 * 0.5878 = 0.2351. The first corner of the x is (0.2, 1) turned by 45
  // degrees: (0.2 - 1) / 1.4142 = -0.5657 and (0.2 + 1) / 1.4142 = 0.8485.
  struct Vertex {
    const wchar_t* shape;
    size_t index;
    double x, y;
  } vertices[] = {{L"triangle", 0, 0, 1},         {L"triangle", 1, -0.8660254, -0.5}, {L"triangle", 2, 0.8660254, -0.5},
                  {L"x", 0, -0.5656854, 0.8485281}, {L"star", 1, 0.2351141, 0.3236068}, {L"star", 5, 0, -0.4},
                  {L"square", 1, -1, 1},           {L"diamond", 3, 0, -1},            {L"circle", 0, 0, 1}};
  for (const auto& v : vertices) {
    std::wstring json;
    ASSERT_TRUE(SLDocument::createMarkGeometry(v.shape, &json));
    const std::vector<double> values = numbers(json);
    // Vertex i takes values 2i and 2i + 1. The bound is asserted first, so a ring that is too
    // short ends the test instead of reading past the vector.
    ASSERT_LT(2 * v.index + 1, values.size()) << v.shape;
    // The table holds seven decimals, so the comparison allows for its rounding.
    EXPECT_NEAR(v.x, values[2 * v.index], 1e-7) << v.shape << " " << v.index;
    EXPECT_NEAR(v.y, values[2 * v.index + 1], 1e-7) << v.shape << " " << v.index;
  }
}

// The marker graphics' symbol kinds and the first layer's colour of each.
struct MarkerSummary {
  double size = 0, rotation = 0;
  std::vector<std::wstring> kinds;
  std::vector<std::vector<double>> colors;
};

// Flattens a marker into plain values that a table row can be compared with. A marker that is not
// a vector marker, or has no graphics, still reports size and rotation, with both lists empty.
// Each graphic adds one entry to kinds and one to colors, so an index means the same graphic in
// both.
MarkerSummary Summarize(ICIMMarker* marker) {
  MarkerSummary summary;
  marker->get_Size(&summary.size);
  marker->get_Rotation(&summary.rotation);
  ComPtr<ICIMVectorMarker> vector;
  marker->QueryInterface(IID_ICIMVectorMarker, vector.OutVoid());
  ComPtr<IArrayOfCIMMarkerGraphic> graphics;
  if (!vector || FAILED(vector->get_MarkerGraphics(&graphics)) || !graphics) return summary;
  LONG count = 0;
  graphics->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMMarkerGraphic> graphic;
    ComPtr<ICIMSymbol> symbol;
    graphics->get_Item(i, &graphic);
    graphic->get_Symbol(&symbol);
    summary.kinds.push_back(symbol.As<ICIMPolygonSymbol>() ? L"polygon" : symbol.As<ICIMLineSymbol>() ? L"line" : L"?");
    // Layers takes a symbol reference while the graphic holds a bare symbol, so the symbol is
    // wrapped in a temporary reference.
    ComPtr<ICIMSymbolReference> reference = CreateAs<ICIMSymbolReference>(CLSID_CIMSymbolReference);
    reference->putref_Symbol(symbol);
    auto layers = Layers(reference);
    ComPtr<ICIMColor> color;
    if (!layers.empty()) {
      // Only the first layer gives the colour, from a solid fill or a solid stroke. With any other
      // layer, or none, the colour stays null and an entry is still added.
      if (auto fill = layers[0].As<ICIMSolidFill>()) fill->get_Color(&color);
      if (auto stroke = layers[0].As<ICIMSolidStroke>()) stroke->get_Color(&color);
    }
    summary.colors.push_back(ColorValues(color));
  }
  return summary;
}

// A Mark without a name is drawn with the default size 6, but an empty or unknown name refuses it.
// Rotation changes sign, so 90 gives -90. Size 1e300 is held to 2048 and an empty Size is 0, while
// nan or inf refuses the mark. Parts that cannot be used only drop out: a Fill with an opacity but
// no colour, a Stroke with a wrong join word and a graphic fill of size 0 leave a marker without
// graphics.
TEST(SLDMarks, FillGraphicFillAndStrokeGraphics) {
  struct Case {
    std::string graphic;
    bool made;
    double size = 0, rotation = 0;
    std::vector<std::wstring> kinds = {};
  } cases[] = {
      {"<Mark/>", true, 6, 0},
      {"<Mark><WellKnownName>hexagon</WellKnownName></Mark>", false},
      {"<Mark><WellKnownName></WellKnownName></Mark>", false},
      {"<Size>10</Size>", false},  // no mark
      {"<Mark><Fill>" + Css("fill", "#ff0000") + "</Fill><Stroke/></Mark>", true, 6, 0, {L"polygon", L"line"}},
      {"<Mark><Fill>" + Css("fill-opacity", "0.5") + "</Fill></Mark>", true, 6, 0},
      {"<Mark><Stroke>" + Css("stroke-linejoin", "miter") + "</Stroke></Mark>", true, 6, 0},
      {"<Mark/><Size>10</Size><Rotation>90</Rotation>", true, 10, -90},
      {"<Mark/><Size></Size>", true, 0, 0},
      {"<Mark/><Size>1e300</Size>", true, 2048, 0},
      {"<Mark/><Size>nan</Size>", false},
      {"<Mark/><Rotation>inf</Rotation>", false},
      {"<Mark><Fill><GraphicFill><Graphic><Mark/><Size>4</Size></Graphic></GraphicFill>" + Css("fill", "#00ff00") +
           "</Fill></Mark>",
       true, 6, 0, {L"polygon", L"polygon"}},
      {"<Mark><Fill><GraphicFill><Graphic><Mark/><Size>0</Size></Graphic></GraphicFill></Fill></Mark>", true, 6, 0},
  };
  SLDocument document;
  for (const auto& c : cases) {
    Fragment graphic("<Graphic>" + c.graphic + "</Graphic>");
    ComPtr<ICIMMarker> marker;
    ASSERT_EQ(c.made, document.parseMark(graphic.get(), marker)) << c.graphic;
    if (!c.made) {
      EXPECT_FALSE(marker);
      continue;
    }
    const MarkerSummary summary = Summarize(marker);
    EXPECT_EQ(c.size, summary.size) << c.graphic;
    EXPECT_EQ(c.rotation, summary.rotation) << c.graphic;
    EXPECT_EQ(c.kinds, summary.kinds) << c.graphic;
    // The fill graphic comes before the stroke graphic, so index 0 is the polygon that carries the
    // red.
    if (c.graphic.find("#ff0000") != std::string::npos) {
      EXPECT_EQ((std::vector<double>{255, 0, 0, 100}), summary.colors[0]);
    }
  }
}

// A Fill may hold a plain colour and a GraphicFill together, and both must survive as separate
// layers. The inner graphic's Size of 12 becomes the step of the grid in both directions, so
// neighbouring marks are one marker size apart.
TEST(SLDMarks, GraphicFillMarkerSitsOnAGridOfItsSize) {
  SLDocument document;
  Fragment rule("<Rule>" + std::string("<PolygonSymbolizer><Stroke/><Fill>") + Css("fill", "#ff0000") +
                "<GraphicFill><Graphic><Mark/><Size>12</Size></Graphic></GraphicFill></Fill></PolygonSymbolizer></Rule>");
  ComPtr<ICIMSymbolReference> reference;
  ASSERT_TRUE(document.parsePolygonSymbolizerForPolygons(rule.get(), reference));
  auto layers = Layers(reference);
  // Asserted, since the fixed indexes below would otherwise read past the end.
  ASSERT_EQ(3u, layers.size());  // stroke, fill, graphic fill
  EXPECT_TRUE(layers[0].As<ICIMSolidStroke>());
  EXPECT_TRUE(layers[1].As<ICIMSolidFill>());
  ComPtr<ICIMMarker> marker = layers[2].As<ICIMMarker>();
  ASSERT_TRUE(marker);
  ComPtr<ICIMMarkerPlacement> placement;
  marker->get_MarkerPlacement(&placement);
  ComPtr<ICIMMarkerPlacementPolygonFill> grid = placement.As<ICIMMarkerPlacementPolygonFill>();
  ASSERT_TRUE(grid);
  double x = 0, y = 0;
  grid->get_StepX(&x);
  grid->get_StepY(&y);
  EXPECT_EQ(12.0, x);
  EXPECT_EQ(12.0, y);
}

// Which reader, on which rule, gives what: the result and the layer kinds of the symbol.
TEST(SLDSymbolizers, EachReaderBuildsItsLayerKindsLastSymbolizerFirst) {
  using Reader = bool (SLDocument::*)(IXMLDOMNode*, ComPtr<ICIMSymbolReference>&);
  // The two strokes differ only in width, so a 2 or a 3 in the result tells which symbolizer a
  // layer came from.
  const std::string redFill = "<Fill>" + Css("fill", "#ff0000") + "</Fill>";
  const std::string strokeA = "<Stroke>" + Css("stroke-width", "2") + "</Stroke>";
  const std::string strokeB = "<Stroke>" + Css("stroke-width", "3") + "</Stroke>";
  // Lines and polygons get strokes with widths 3 then 2 when the rule lists 2 then 3. Lines drop
  // the fill of a polygon symbolizer, and a refused stroke does not take the fill with it. On
  // points, a line or polygon symbolizer becomes a marker of size 10. Several point symbolizers
  // all stay on points, but on polygons only the last remains, here the one of size 12.
  struct Case {
    const char* what;
    Reader reader;
    std::string rule;
    bool result;
    std::vector<std::string> layers;  // kinds, with widths of strokes
  } cases[] = {
      {"two line symbolizers on lines", &SLDocument::parseLineSymbolizerForLines,
       "<LineSymbolizer>" + strokeA + "</LineSymbolizer><LineSymbolizer>" + strokeB + "</LineSymbolizer>", true,
       {"stroke 3", "stroke 2"}},
      {"polygon worked example", &SLDocument::parsePolygonSymbolizerForPolygons,
       "<PolygonSymbolizer>" + strokeA + redFill + "</PolygonSymbolizer>", true, {"stroke 2", "fill 255,0,0,100"}},
      {"rejected stroke keeps the fill", &SLDocument::parsePolygonSymbolizerForPolygons,
       "<PolygonSymbolizer><Stroke>" + Css("stroke-width", "0") + "</Stroke>" + redFill + "</PolygonSymbolizer>", true,
       {"fill 255,0,0,100"}},
      {"polygon symbolizer on lines keeps the stroke", &SLDocument::parsePolygonSymbolizerForLines,
       "<PolygonSymbolizer>" + strokeA + redFill + "</PolygonSymbolizer>", true, {"stroke 2"}},
      {"line symbolizer on polygons", &SLDocument::parseLineSymbolizerForPolygons,
       "<LineSymbolizer>" + strokeA + "</LineSymbolizer>", true, {"stroke 2"}},
      {"line symbolizer without stroke on points", &SLDocument::parseLineSymbolizerForPoints,
       "<LineSymbolizer/>", false, {}},
      {"line symbolizer on points", &SLDocument::parseLineSymbolizerForPoints,
       "<LineSymbolizer>" + strokeA + "</LineSymbolizer>", true, {"vector 10"}},
      {"empty polygon symbolizer on points", &SLDocument::parsePolygonSymbolizerForPoints,
       "<PolygonSymbolizer><Stroke>" + Css("stroke-width", "0") + "</Stroke><Fill/></PolygonSymbolizer>", true,
       {"vector 10"}},
      {"point symbolizers on points", &SLDocument::parsePointSymbolizerForPoints,
       "<PointSymbolizer><Graphic><Mark/><Size>4</Size></Graphic></PointSymbolizer>"
       "<PointSymbolizer><Graphic><Mark/><Size>8</Size></Graphic></PointSymbolizer>",
       true, {"vector 8", "vector 4"}},
      {"point symbolizer without graphic", &SLDocument::parsePointSymbolizerForPoints, "<PointSymbolizer/>", false, {}},
      {"no symbolizer of the kind", &SLDocument::parseLineSymbolizerForLines, "<PointSymbolizer/>", false, {}},
      {"point symbolizers on polygons", &SLDocument::parsePointSymbolizerForPolygons,
       "<PointSymbolizer><Graphic><Mark/><Size>6</Size></Graphic></PointSymbolizer>"
       "<PointSymbolizer><Graphic><Mark/><Size>12</Size></Graphic></PointSymbolizer>",
       true, {"vector 12"}},
      {"point symbolizer on lines without marker", &SLDocument::parsePointSymbolizerForLines,
       "<PointSymbolizer><Graphic/></PointSymbolizer>", false, {"vector unset"}},
  };
  SLDocument document;
  for (const auto& c : cases) {
    Fragment rule("<Rule>" + c.rule + "</Rule>");
    ComPtr<ICIMSymbolReference> reference;
    EXPECT_EQ(c.result, (document.*c.reader)(rule.get(), reference)) << c.what;
    // The reference must be there even where the reader returns false, as for a rule without a
    // matching symbolizer. Only the null rule after the loop leaves it null.
    ASSERT_TRUE(reference) << c.what;
    std::vector<std::string> kinds;
    for (const auto& layer : Layers(reference)) {
      double value = 0;
      // Each layer is asked in turn for the interfaces it supports and becomes one short text, so
      // a whole symbol compares as a list, order included.
      if (auto stroke = layer.As<ICIMSolidStroke>()) {
        stroke->get_Width(&value);
        kinds.push_back("stroke " + std::to_string(static_cast<int>(value)));
      } else if (auto fill = layer.As<ICIMSolidFill>()) {
        ComPtr<ICIMColor> color;
        fill->get_Color(&color);
        std::string text = "fill ";
        // Every value is followed by a comma and the last comma is then dropped, which gives texts
        // such as fill 255,0,0,100.
        for (double v : ColorValues(color)) text += std::to_string(static_cast<int>(v)) + ",";
        text.pop_back();
        kinds.push_back(text);
      } else if (auto marker = layer.As<ICIMMarker>()) {
        // A size that was never set does not answer S_OK. That is how the marker left behind by an
        // empty Graphic differs from one of size 0.
        kinds.push_back(marker->get_Size(&value) == S_OK ? "vector " + std::to_string(static_cast<int>(value))
                                                         : std::string("vector unset"));
      } else {
        kinds.push_back("?");
      }
    }
    EXPECT_EQ(c.layers, kinds) << c.what;
  }
  ComPtr<ICIMSymbolReference> none;
  EXPECT_FALSE(document.parseLineSymbolizerForLines(nullptr, none));
  EXPECT_FALSE(none);
}

// A property name becomes [NAME]; plain text is quoted with inner quotes doubled. When a Label
// mixes both, the property wins and the text is lost. Font size 12.5 gives height 12, and the
// default is 10. The word BOLD selects a bold face, but the weight 700 beside oblique does not. A
// halo needs a finite Radius: without one there is none even if it has a Fill, 1e9 is held to 100,
// and without a Fill it is white.
TEST(SLDTextSymbolizer, ExpressionFontFillAndHalo) {
  struct Case {
    std::string symbolizer;
    bool made;
    std::wstring expression = L"";
    std::wstring family = L"";  // empty: whatever face fontconfig gives "times"
    double height = 10;
    std::vector<double> glyphs = {0, 0, 0, 100};
    std::vector<double> halo = {};  // empty: no halo
    double haloSize = 0;
    int slant = 0;  // 0 upright, 1 italic or oblique, 2 bold
  } cases[] = {
      {"<Label><ogc:PropertyName>NAME</ogc:PropertyName></Label>", true, L"[NAME]"},
      {"<Label>Capital</Label>", true, L"\"Capital\""},
      {"<Label>5\" gun</Label>", true, L"\"5\"\" gun\""},
      {"<Label>City <ogc:PropertyName>NAME</ogc:PropertyName></Label>", true, L"[NAME]"},
      {"<Label></Label>", false},
      {"<Font/>", false},
      {"<Label>x</Label><Font>" + Css("font-size", "12.5") + Css("font-family", "DejaVu Sans") + "</Font>", true,
       L"\"x\"", L"DejaVu Sans", 12},
      {"<Label>x</Label><Font>" + Css("font-family", "DejaVu Sans") + Css("font-style", "oblique") +
           Css("font-weight", "700") + "</Font>",
       true, L"\"x\"", L"DejaVu Sans", 10, {0, 0, 0, 100}, {}, 0, 1},
      {"<Label>x</Label><Font>" + Css("font-family", "DejaVu Sans") + Css("font-weight", "BOLD") + "</Font>", true,
       L"\"x\"", L"DejaVu Sans", 10, {0, 0, 0, 100}, {}, 0, 2},
      {"<Label>x</Label><Halo><Radius>2</Radius><Fill>" + Css("fill", "#FFFF00") + "</Fill></Halo>", true, L"\"x\"",
       L"", 10, {0, 0, 0, 100}, {255, 255, 0, 100}, 2},
      {"<Label>x</Label><Halo><Radius>2</Radius></Halo>", true, L"\"x\"", L"", 10, {0, 0, 0, 100},
       {255, 255, 255, 100}, 2},
      {"<Label>x</Label><Halo><Fill>" + Css("fill", "#FFFF00") + "</Fill></Halo>", true, L"\"x\""},
      {"<Label>x</Label><Halo><Radius>nan</Radius></Halo>", true, L"\"x\""},
      {"<Label>x</Label><Halo><Radius>1e9</Radius></Halo>", true, L"\"x\"", L"", 10, {0, 0, 0, 100},
       {255, 255, 255, 100}, 100},
      {"<Label>x</Label><Fill>" + Css("fill", "#FF0000") + Css("fill-opacity", "0.5") + "</Fill>", true, L"\"x\"",
       L"", 10, {255, 0, 0, 50}},
  };
  SLDocument document;
  for (const auto& c : cases) {
    Fragment rule("<Rule><TextSymbolizer>" + c.symbolizer + "</TextSymbolizer></Rule>");
    ComPtr<ICIMLabelClass> label;
    ASSERT_EQ(c.made, document.parseTextSymbolizer(rule.get(), label)) << c.symbolizer;
    if (!c.made) {
      EXPECT_FALSE(label);
      continue;
    }
    BString expression, family, style;
    label->get_Expression(expression.Out());
    EXPECT_EQ(c.expression, expression.str()) << c.symbolizer;
    ComPtr<ICIMSymbolReference> reference;
    label->get_TextSymbol(&reference);
    ComPtr<ICIMSymbol> symbol;
    reference->get_Symbol(&symbol);
    ComPtr<ICIMTextSymbol> text = symbol.As<ICIMTextSymbol>();
    ASSERT_TRUE(text);
    double height = 0, haloSize = 0;
    LONG horizontal = -1, vertical = -1;
    text->get_FontFamilyName(family.Out());
    text->get_FontStyleName(style.Out());
    text->get_Height(&height);
    text->get_HorizontalAlignment(&horizontal);
    text->get_VerticalAlignment(&vertical);
    // The default family depends on the fonts installed, so those rows only require that some name
    // was found.
    if (c.family.empty()) {
      EXPECT_FALSE(family.IsEmpty()) << c.symbolizer;
    } else {
      EXPECT_EQ(c.family, family.str()) << c.symbolizer;
    }
    const std::wstring styleName = style.str();
    // Font families name their slanted face either Italic or Oblique, so both words count as
    // slanted.
    const bool slanted = styleName.find(L"Italic") != std::wstring::npos || styleName.find(L"Oblique") != std::wstring::npos;
    EXPECT_EQ(c.slant == 1, slanted) << c.symbolizer << " " << ole::ToUtf8(styleName);
    EXPECT_EQ(c.slant == 2, styleName.find(L"Bold") != std::wstring::npos) << c.symbolizer;
    // The font code of the matched face: 1 bold, 4 slanted.
    LONG fontType = -1;
    EXPECT_EQ(S_OK, text->get_FontType(&fontType)) << c.symbolizer;
    EXPECT_EQ(c.slant == 1 ? 4 : c.slant == 2 ? 1 : 0, fontType) << c.symbolizer;
    EXPECT_EQ(c.height, height) << c.symbolizer;
    EXPECT_EQ(2, horizontal);
    EXPECT_EQ(3, vertical);
    ComPtr<ICIMPolygonSymbol> glyphs, halo;
    text->get_Symbol(&glyphs);
    // One reference serves as the wrapper for both polygon symbols: the glyph symbol is read
    // first, and the halo symbol then replaces it.
    ComPtr<ICIMSymbolReference> wrap = CreateAs<ICIMSymbolReference>(CLSID_CIMSymbolReference);
    wrap->putref_Symbol(glyphs.As<ICIMSymbol>());
    ComPtr<ICIMColor> color;
    Layers(wrap)[0].As<ICIMSolidFill>()->get_Color(&color);
    EXPECT_EQ(c.glyphs, ColorValues(color)) << c.symbolizer;
    text->get_HaloSymbol(&halo);
    // Null and an empty expected colour must go together, so an unwanted halo fails here as well
    // as a lost one.
    EXPECT_EQ(c.halo.empty(), !halo) << c.symbolizer;
    if (halo) {
      wrap->putref_Symbol(halo.As<ICIMSymbol>());
      ComPtr<ICIMColor> haloColor;
      Layers(wrap)[0].As<ICIMSolidFill>()->get_Color(&haloColor);
      EXPECT_EQ(c.halo, ColorValues(haloColor)) << c.symbolizer;
      text->get_HaloSize(&haloSize);
      EXPECT_EQ(c.haloSize, haloSize) << c.symbolizer;
    }
  }
}

// Without a placement, method 2 with the single angle 0 is used. A label angle keeps its sign, 45
// staying 45, unlike a marker's rotation. An empty or infinite Rotation gives method 0 and no
// angles, but the label itself is still made. The perpendicular offset is taken over unscaled and
// may be negative.
TEST(SLDTextSymbolizer, RotationGivesPlacementAnglesAndTheOffsetTheLineOffset) {
  struct Case {
    std::string placement;
    LONG method;
    std::vector<double> angles;
    double lineOffset = 0;
  } cases[] = {
      {"", 2, {0}},
      {"<LabelPlacement><PointPlacement><Rotation>45</Rotation></PointPlacement></LabelPlacement>", 2, {45}},
      {"<LabelPlacement><PointPlacement><Rotation></Rotation></PointPlacement></LabelPlacement>", 0, {}},
      {"<LabelPlacement><PointPlacement><Rotation>inf</Rotation></PointPlacement></LabelPlacement>", 0, {}},
      {"<LabelPlacement><LinePlacement><PerpendicularOffset>7.5</PerpendicularOffset></LinePlacement></LabelPlacement>",
       2, {0}, 7.5},
      {"<LabelPlacement><LinePlacement><PerpendicularOffset>-4</PerpendicularOffset></LinePlacement></LabelPlacement>",
       2, {0}, -4},
  };
  SLDocument document;
  for (const auto& c : cases) {
    Fragment rule("<Rule><TextSymbolizer><Label>x</Label>" + c.placement + "</TextSymbolizer></Rule>");
    ComPtr<ICIMLabelClass> label;
    ASSERT_TRUE(document.parseTextSymbolizer(rule.get(), label));
    ComPtr<ICIMStandardLabelPlacementProperties> placement;
    label->get_StandardLabelPlacementProperties(&placement);
    ASSERT_TRUE(placement);
    LONG method = -1;
    placement->get_PointPlacementMethod(&method);
    EXPECT_EQ(c.method, method) << c.placement;
    SAFEARRAY* angles = nullptr;
    placement->get_PlacementAngles(&angles);
    EXPECT_EQ(c.angles, Doubles(angles)) << c.placement;
    // Starts at -1, which no row expects, so an offset of 0 must really have been written by the
    // getter. S_OK is required even without a LinePlacement, since the offset is set in every row.
    double lineOffset = -1;
    EXPECT_EQ(S_OK, placement->get_LineOffset(&lineOffset)) << c.placement;
    EXPECT_EQ(c.lineOffset, lineOffset) << c.placement;
  }
}

}  // namespace
}  // namespace ovra
