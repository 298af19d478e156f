/*
 * Walks classic COM symbols interface by interface and streams their properties as JSON into a
 * RapidJSON writer. Symbol picks the converter by the interface the object supports, and the
 * converters nest: text symbols use polygon symbols for glyphs, halos and callouts, and polygon
 * symbols use stroke layers for outlines. All methods append to one shared buffer, so each key
 * must be followed by one value and each started object or array must be ended in turn. A
 * conversion problem is recorded with Fail while a placeholder value keeps the JSON well formed.
 */
#include "ClassicCIMWriter.h"

#include <cmath>

#include <Carto/TextBackgrounds.h>
#include <Qzbase/Base64.h>
#include <Qzbase/BString.h>
#include <ole/olefont.h>

#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

enum LineStyle : LONG { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4, kNullLine = 5 };
enum MarkerStyle : LONG { kCircle = 0, kSquare = 1, kCross = 2, kX = 3, kDiamond = 4 };

// Only S_OK counts as an answer: S_FALSE, an error, a null object or a NaN or infinite number
// gives the fallback, so callers can chain reads without checks.
template <class T, class V>
V Read(T* object, HRESULT (T::*get)(V*), V fallback) {
  V value = fallback;
  if (!object || (object->*get)(&value) != S_OK) return fallback;
  if constexpr (std::is_floating_point_v<V>) {
    if (!std::isfinite(value)) return fallback;
  }
  return value;
}

ComPtr<IColor> ColorOf(HRESULT (IMarkerSymbol::*get)(IColor**), IMarkerSymbol* marker) {
  ComPtr<IColor> color;
  if (marker) (marker->*get)(&color);
  return color;
}

// The dash template of a classic line style, in points of a line `width` wide; the dot's
// zero-length dash is the one the CIM-to-classic direction reads as a dot.
std::vector<double> DashesOf(LONG style, double width) {
  // Widths below 1 count as 1, so thin lines keep visible dashes. A dash-dot line of width 2 gives
  // {8, 4, 5e-07, 4}; a dashed one of width 0.5 gives {4, 2}.
  const double dash = 4.0 * std::max(width, 1.0), gap = 2.0 * std::max(width, 1.0), dot = 5e-07;
  switch (style) {
    case kDash: return {dash, gap};
    case kDot: return {dot, gap};
    case kDashDot: return {dash, gap, dot, gap};
    case kDashDotDot: return {dash, gap, dot, gap, dot, gap};
    // Solid, null and unknown styles have no template, and StrokeLayer then writes an empty
    // effects array.
    default: return {};
  }
}

// The picture bytes' media type by their signature; empty for anything else.
const char* MediaTypeOf(const std::string& bytes) {
  // rfind with position 0 can match only at the start, which makes it a prefix test; empty bytes
  // match none of these.
  if (bytes.rfind("\x89PNG", 0) == 0) return "image/png";
  if (bytes.rfind("\xFF\xD8\xFF", 0) == 0) return "image/jpeg";
  if (bytes.rfind("GIF8", 0) == 0) return "image/gif";
  if (bytes.rfind("BM", 0) == 0) return "image/bmp";
  return "";
}

// Hatch angles of the classic hatch styles 2-7 (one or two hatches).
std::vector<double> HatchAnglesOf(LONG style) {
  switch (style) {
    case 2: return {0};
    case 3: return {90};
    case 4: return {135};
    case 5: return {45};
    case 6: return {0, 90};
    case 7: return {45, 135};
    // Style 0 is handled as a solid fill in FillLayers. Style 1 and values above 7 give no angles
    // and so no fill layer.
    default: return {};
  }
}

// False for an outline that draws nothing: no width, the null style, or no colour.
bool DrawsSomething(ILineSymbol* line) {
  ComPtr<IColor> color;
  line->get_Color(&color);
  VARIANT_BOOL none = VARIANT_FALSE;
  // A colour whose null flag cannot be read counts as a real colour.
  if (!color || (color->get_NullColor(&none) == S_OK && none)) return false;
  if (Read(line, &ILineSymbol::get_Width, 0.0) <= 0.0) return false;
  auto simple = As<ISimpleLineSymbol>(line);
  // A line without ISimpleLineSymbol has no style to test, so colour and width alone decide.
  return !simple || Read(simple.get(), &ISimpleLineSymbol::get_Style, LONG{kSolid}) != kNullLine;
}

}  // namespace

void ClassicCIMWriter::Text(const wchar_t* text) {
  const std::string utf8 = ole::ToUtf8(text ? std::wstring(text) : std::wstring());
  writer_.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
}

void ClassicCIMWriter::Number(double value) {
  // RapidJSON's writer by default refuses NaN and infinity, which would leave the key before it
  // without a value.
  if (!std::isfinite(value)) value = 0.0;
  writer_.Double(value);
}

// Leaves the object open with "type" as its first member; the caller adds the other members and
// calls EndObject.
void ClassicCIMWriter::StartObject(const char* type) {
  writer_.StartObject();
  writer_.Key("type");
  writer_.String(type);
}

void ClassicCIMWriter::Raw(const std::string& json) {
  // RapidJSON copies the text without checking it, so it must be one complete JSON object.
  writer_.RawValue(json.c_str(), json.size(), rapidjson::kObjectType);
}

std::wstring ClassicCIMWriter::Json() const { return ole::FromUtf8(std::string(buffer_.GetString(), buffer_.GetSize())); }

bool ClassicCIMWriter::Color(IColor* color) {
  if (!color) return false;
  VARIANT_BOOL none = VARIANT_FALSE;
  if (color->get_NullColor(&none) == S_OK && none) return false;
  LONG rgb = 0;
  BYTE transparency = 255;
  // The last test that can refuse the colour comes before StartObject, so false means that nothing
  // was written.
  if (FAILED(color->get_RGB(&rgb))) return false;
  color->get_Transparency(&transparency);
  StartObject("CIMRGBColor");
  Key("values");
  StartArray();
  // Red is in the low byte: 0x0080FF gives 255, 128, 0.
  Integer(rgb & 0xFF);
  Integer((rgb >> 8) & 0xFF);
  Integer((rgb >> 16) & 0xFF);
  // Scales 0-255 to 0-100: 255 gives 100 and 51 gives 20. The starting value of 255 stands if the
  // call does not set it.
  Number(transparency * 100.0 / 255.0);
  EndArray();
  EndObject();
  return true;
}

// The line must not be null. FillLayers calls this only after DrawsSomething, while LineSymbol
// calls it for any line, including one that draws nothing.
void ClassicCIMWriter::StrokeLayer(ILineSymbol* line) {
  ComPtr<IColor> color;
  line->get_Color(&color);
  double width = Read(line, &ILineSymbol::get_Width, 0.0);
  LONG style = kSolid;
  if (auto simple = As<ISimpleLineSymbol>(line)) style = Read(simple.get(), &ISimpleLineSymbol::get_Style, LONG{kSolid});
  // The null style still yields a stroke layer, with width 0, so a line symbol keeps its one
  // layer.
  if (style == kNullLine) width = 0.0;
  StartObject("CIMSolidStroke");
  Key("enable");
  Bool(true);
  Key("width");
  Number(width);
  Key("effects");
  StartArray();
  const std::vector<double> dashes = DashesOf(style, width);
  if (!dashes.empty()) {
    StartObject("CIMGeometricEffect");
    Key("effectKind");
    Text("Dashes");
    Key("parameters");
    StartArray();
    for (double d : dashes) Number(d);
    EndArray();
    EndObject();
  }
  EndArray();
  if (color) {
    // A colour flagged null leaves the stroke without one.
    VARIANT_BOOL none = VARIANT_FALSE;
    if (color->get_NullColor(&none) != S_OK || !none) ColorMember("color", color);
  }
  EndObject();
}

// Only the colour and angle come from the classic fill; spacing and line width are fixed. A null
// colour leaves out the colour member, but the hatch is still written.
void ClassicCIMWriter::HatchLayer(IColor* color, double rotation) {
  StartObject("CIMHatchFill");
  Key("enable");
  Bool(true);
  Key("rotation");
  Number(rotation);
  Key("separation");
  Number(5.0);
  Key("lineSymbol");
  StartObject("CIMLineSymbol");
  Key("symbolLayers");
  StartArray();
  StartObject("CIMSolidStroke");
  Key("enable");
  Bool(true);
  Key("width");
  Number(1.0);
  ColorMember("color", color);
  EndObject();
  EndArray();
  EndObject();
  EndObject();
}

// Writes the "url" member on every path, since the callers have an open picture object. A source
// text wins over the bytes, which are read only when the text is empty.
void ClassicCIMWriter::PictureURL(IUnknown* picture) {
  auto source = As<IPictureSourceText>(picture);
  BString text;
  if (source) source->get_SourceText(&text);
  if (!text.IsEmpty()) {
    Key("url");
    Text(text.c_str());
    return;
  }
  SAFEARRAY* raw = nullptr;
  if (source) source->get_PictureBytes(&raw);
  std::string bytes;
  if (raw) {
    void* data = nullptr;
    // The bounds start as an empty range, so if they cannot be read no bytes are copied.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(raw, 1, &lower);
    SafeArrayGetUBound(raw, 1, &upper);
    if (upper >= lower && SUCCEEDED(SafeArrayAccessData(raw, &data))) {
      bytes.assign(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
      // The data must be unlocked before SafeArrayDestroy, which refuses a locked array. The bytes
      // have been copied by then.
      SafeArrayUnaccessData(raw);
    }
    SafeArrayDestroy(raw);
  }
  const std::string type = MediaTypeOf(bytes);
  if (type.empty()) {
    // An empty url follows the failure, so the JSON stays complete and the caller learns of the
    // problem from Failed().
    Fail(L"A classic picture symbol without a source text or picture bytes of a known kind cannot be converted.");
    Key("url");
    Text("");
    return;
  }
  Key("url");
  // The picture is embedded in the symbol itself: a PNG becomes "data:image/png;base64," followed
  // by its encoded bytes.
  Text(("data:" + type + ";base64," + QzBase64Encode(bytes)).c_str());
}

// Yields a point symbol with one layer, a picture marker or a vector marker. Both branches leave
// that layer open so that size, rotation and offsets are written once for either kind.
void ClassicCIMWriter::MarkerSymbol(IMarkerSymbol* marker) {
  const double size = Read(marker, &IMarkerSymbol::get_Size, 0.0);
  StartObject("CIMPointSymbol");
  Key("symbolLayers");
  StartArray();
  if (auto picture = As<IPictureMarkerSymbol>(marker)) {
    StartObject("CIMPictureMarker");
    Key("enable");
    Bool(true);
    PictureURL(picture);
  } else {
    auto simple = As<ISimpleMarkerSymbol>(marker);
    // A marker without ISimpleMarkerSymbol is drawn as a circle in its own colour.
    const LONG style = simple ? Read(simple.get(), &ISimpleMarkerSymbol::get_Style, LONG{kCircle}) : kCircle;
    StartObject("CIMVectorMarker");
    Key("enable");
    Bool(true);
    Key("frame");
    // The shapes below are drawn in this 10 by 10 frame around the origin, so a new shape has to
    // use the same coordinates.
    Raw(R"({"xmin":-5,"ymin":-5,"xmax":5,"ymax":5})");
    Key("markerGraphics");
    StartArray();
    StartObject("CIMMarkerGraphic");
    Key("geometry");
    // Must agree with the switch: styles written as "paths" need a line symbol, those written as
    // rings a polygon symbol.
    const bool lines = style == kCross || style == kX;
    switch (style) {
      case kSquare: Raw(R"({"rings":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]})"); break;
      case kCross: Raw(R"({"paths":[[[-5,0],[5,0]],[[0,-5],[0,5]]]})"); break;
      case kX: Raw(R"({"paths":[[[-5,-5],[5,5]],[[-5,5],[5,-5]]]})"); break;
      case kDiamond: Raw(R"({"rings":[[[0,-5],[-5,0],[0,5],[5,0],[0,-5]]]})"); break;
      // The circle also serves unknown styles. Its ring is a single arc around (0,0) that starts
      // and ends at (0,5).
      default: Raw(R"({"curveRings":[[[0,5],{"a":[[0,5],[0,0],0,1]}]]})"); break;
    }
    ComPtr<IColor> color = ColorOf(&IMarkerSymbol::get_Color, marker);
    VARIANT_BOOL outlined = VARIANT_FALSE;
    ComPtr<IColor> outline;
    if (simple) {
      simple->get_Outline(&outlined);
      simple->get_OutlineColor(&outline);
    }
    Key("symbol");
    StartObject(lines ? "CIMLineSymbol" : "CIMPolygonSymbol");
    Key("symbolLayers");
    StartArray();
    if (lines) {
      // The arms of a cross are drawn in the marker's colour.
      StartObject("CIMSolidStroke");
      Key("enable");
      Bool(true);
      Key("width");
      // The arms grow with the marker but never get thinner than 1: size 16 gives 2, size 4 gives
      // 1.
      Number(std::max(1.0, size / 8.0));
      ColorMember("color", color);
      EndObject();
    } else {
      // The outline stroke goes before the fill, the same layer order as in FillLayers.
      if (outlined && outline) {
        StartObject("CIMSolidStroke");
        Key("enable");
        Bool(true);
        Key("width");
        Number(Read(simple.get(), &ISimpleMarkerSymbol::get_OutlineSize, 0.0));
        ColorMember("color", outline);
        EndObject();
      }
      StartObject("CIMSolidFill");
      Key("enable");
      Bool(true);
      ColorMember("color", color);
      EndObject();
    }
    EndArray();
    EndObject();
    EndObject();
    EndArray();
  }
  Key("size");
  Number(size);
  Key("rotation");
  Number(Read(marker, &IMarkerSymbol::get_Angle, 0.0));
  Key("offsetX");
  Number(Read(marker, &IMarkerSymbol::get_XOffset, 0.0));
  Key("offsetY");
  Number(Read(marker, &IMarkerSymbol::get_YOffset, 0.0));
  EndObject();
  EndArray();
  EndObject();
}

void ClassicCIMWriter::LineSymbol(ILineSymbol* line) {
  StartObject("CIMLineSymbol");
  Key("symbolLayers");
  StartArray();
  StrokeLayer(line);
  EndArray();
  EndObject();
}

// Appends layers to an array the caller has opened, and may append none, for example for a null
// colour without an outline. The fill must not be null.
void ClassicCIMWriter::FillLayers(IFillSymbol* fill, bool withOutline) {
  ComPtr<IUnknown> outlineObject;
  fill->get_Outline(&outlineObject);
  ComPtr<ILineSymbol> outline = As<ILineSymbol>(outlineObject);
  // An outline that draws nothing is left out altogether, where LineSymbol would write a layer for
  // it.
  if (withOutline && outline && DrawsSomething(outline)) StrokeLayer(outline);
  ComPtr<IColor> color;
  fill->get_Color(&color);
  if (auto picture = As<IPictureFillSymbol>(fill)) {
    StartObject("CIMPictureFill");
    Key("enable");
    Bool(true);
    PictureURL(picture);
    const double size = Read(picture.get(), &IPictureFillSymbol::get_Size, 0.0);
    // A size that is zero, negative or unreadable leaves out the height member.
    if (size > 0.0) {
      Key("height");
      Number(size);
    }
    const double xScale = Read(picture.get(), &IPictureFillSymbol::get_XScale, 1.0);
    const double yScale = Read(picture.get(), &IPictureFillSymbol::get_YScale, 1.0);
    Key("scaleX");
    // Only the ratio of the two scales is kept: 2 by 4 gives 0.5. A zero yScale gives 1.0, which
    // avoids a division by zero.
    Number(yScale != 0.0 ? xScale / yScale : 1.0);
    Key("rotation");
    Number(Read(picture.get(), &IPictureFillSymbol::get_Angle, 0.0));
    Key("offsetX");
    Number(Read(picture.get(), &IPictureFillSymbol::get_XOffset, 0.0));
    Key("offsetY");
    Number(Read(picture.get(), &IPictureFillSymbol::get_YOffset, 0.0));
    EndObject();
    // A picture fill ends here, so its colour adds no solid layer.
    return;
  }
  // A fill that is neither a picture nor an ISimpleFillSymbol keeps style 0 and becomes a solid
  // fill.
  LONG style = 0;
  if (auto simple = As<ISimpleFillSymbol>(fill)) style = Read(simple.get(), &ISimpleFillSymbol::get_Style, LONG{0});
  if (style == 0) {
    VARIANT_BOOL none = VARIANT_FALSE;
    // A null colour writes no layer here, whereas a marker's fill layer is written without a
    // colour.
    if (color && (color->get_NullColor(&none) != S_OK || !none)) {
      StartObject("CIMSolidFill");
      Key("enable");
      Bool(true);
      Key("color");
      Color(color);
      EndObject();
    }
    return;
  }
  // One layer per angle: style 6 writes two hatches, at 0 and 90 degrees.
  for (double angle : HatchAnglesOf(style)) HatchLayer(color, angle);
}

void ClassicCIMWriter::PolygonSymbol(IFillSymbol* fill) {
  StartObject("CIMPolygonSymbol");
  Key("symbolLayers");
  StartArray();
  FillLayers(fill, true);
  EndArray();
  EndObject();
}

void ClassicCIMWriter::TextSymbol(ITextSymbol* text) {
  // These defaults stand when the symbol has no font; an unreadable or empty font name also keeps
  // the default family.
  std::wstring family = L"DejaVu Sans", style = L"Regular";
  ComPtr<IUnknown> fontObject;
  text->get_Font(&fontObject);
  if (auto font = As<IFont>(fontObject)) {
    BString name;
    if (SUCCEEDED(font->get_Name(&name)) && !name.IsEmpty()) family = name.str();
    BOOL bold = FALSE, italic = FALSE;
    font->get_Bold(&bold);
    font->get_Italic(&italic);
    style = bold && italic ? L"Bold Italic" : bold ? L"Bold" : italic ? L"Italic" : L"Regular";
  }
  StartObject("CIMTextSymbol");
  Key("fontFamilyName");
  Text(family.c_str());
  Key("fontStyleName");
  Text(style.c_str());
  Key("height");
  Number(Read(text, &ITextSymbol::get_Size, 10.0));
  Key("angle");
  Number(Read(text, &ITextSymbol::get_Angle, 0.0));
  // The classic horizontal codes swap centre and right against the CIM ones.
  const LONG horizontal = Read(text, &ITextSymbol::get_HorizontalAlignment, LONG{0});
  Key("horizontalAlignment");
  // For example, 1 becomes 2 and 2 becomes 1; 3 is kept, and any other value falls back to 0.
  Integer(horizontal == 1 ? 2 : horizontal == 2 ? 1 : horizontal == 3 ? 3 : 0);
  const LONG vertical = Read(text, &ITextSymbol::get_VerticalAlignment, LONG{0});
  Key("verticalAlignment");
  Integer(vertical >= 0 && vertical <= 3 ? vertical : 0);
  VARIANT_BOOL rightToLeft = VARIANT_FALSE;
  text->get_RightToLeft(&rightToLeft);
  if (rightToLeft) {
    Key("textDirection");
    Integer(1);
  }
  if (auto offsets = As<ITextSymbolOffsets>(text)) {
    Key("offsetX");
    Number(Read(offsets.get(), &ITextSymbolOffsets::get_XOffset, 0.0));
    Key("offsetY");
    Number(Read(offsets.get(), &ITextSymbolOffsets::get_YOffset, 0.0));
  }
  ComPtr<IFillSymbol> glyphs;
  ComPtr<IUnknown> background;
  if (auto formatted = As<IFormattedTextSymbol>(text)) {
    Key("kerning");
    Bool(Read(formatted.get(), &IFormattedTextSymbol::get_Kerning, VARIANT_BOOL{0}) != 0);
    formatted->get_FillSymbol(&glyphs);
    formatted->get_Background(&background);
  }
  // The key is written once, and both branches below supply its one value. A glyph fill takes
  // precedence over the text's own colour.
  Key("symbol");
  if (glyphs) {
    // An outlined glyph fill is the text's polygon symbol.
    PolygonSymbol(glyphs);
  } else {
    ComPtr<IColor> color;
    text->get_Color(&color);
    StartObject("CIMPolygonSymbol");
    Key("symbolLayers");
    StartArray();
    StartObject("CIMSolidFill");
    Key("enable");
    Bool(true);
    ColorMember("color", color);
    EndObject();
    EndArray();
    EndObject();
  }
  if (background) Callout(background);
  // Only mask style 1 gives a halo. Its size is written even when there is no mask symbol.
  if (auto mask = As<IMask>(text); mask && Read(mask.get(), &IMask::get_MaskStyle, LONG{0}) == 1) {
    ComPtr<IFillSymbol> halo;
    mask->get_MaskSymbol(&halo);
    Key("haloSize");
    Number(Read(mask.get(), &IMask::get_MaskSize, 0.0));
    if (halo) {
      Key("haloSymbol");
      PolygonSymbol(halo);
    }
  }
  EndObject();
}

// Writes the member only once the margins have been read, so a background without them leaves no
// trace in the open callout object.
void ClassicCIMWriter::Margin(IUnknown* background) {
  auto margins = As<ITextMargins>(background);
  double left = 0, right = 0, top = 0, bottom = 0;
  if (!margins || FAILED(margins->QueryMargins(&left, &right, &top, &bottom))) return;
  Key("margin");
  StartObject("CIMTextMargin");
  Key("left");
  Number(left);
  Key("right");
  Number(right);
  Key("top");
  Number(top);
  Key("bottom");
  Number(bottom);
  EndObject();
}

// Adds a callout member to the open text symbol. The interfaces are tried in order and the first
// match decides; a background with none of them writes nothing.
void ClassicCIMWriter::Callout(IUnknown* background) {
  // Skips the key together with the value for a null line, since LineSymbol needs a real one.
  auto lineMember = [this](const char* key, ILineSymbol* line) {
    if (!line) return;
    Key(key);
    LineSymbol(line);
  };
  if (auto line = As<ILineCallout>(background)) {
    Key("callout");
    StartObject("CIMLineCallout");
    ComPtr<ILineSymbol> leader;
    line->get_LineSymbol(&leader);
    lineMember("lineSymbol", leader);
    Key("clipLeader");
    Bool(Read(line.get(), &ILineCallout::get_ClipLeader, VARIANT_BOOL{0}) != 0);
    EndObject();
  } else if (auto styled = As<IStyledBackground>(background)) {
    Key("callout");
    StartObject("CIMStyledBackgroundCallout");
    Key("leaderTolerance");
    Number(Read(styled.get(), &IStyledBackground::get_Tolerance, 0.0));
    Key("gap");
    Number(Read(styled.get(), &IStyledBackground::get_Gap, 0.0));
    // The classic frame styles 6 and 7 are the CIM's 5 and 6; 5 has no CIM form.
    const LONG style = Read(styled.get(), &IStyledBackground::get_Style, LONG{1});
    Key("frameStyle");
    // So 6 gives 5, 7 gives 6, and 5 gives 1, as does anything below 0 or above 7.
    Integer(style >= 0 && style <= 4 ? style : style == 6 ? 5 : style == 7 ? 6 : 1);
    ComPtr<IFillSymbol> fill;
    styled->get_Background(&fill);
    if (fill) {
      Key("backgroundSymbol");
      PolygonSymbol(fill);
    }
    ComPtr<ILineSymbol> first, second;
    styled->get_FirstLineSymbol(&first);
    styled->get_SecondLineSymbol(&second);
    lineMember("lineSymbol", first);
    lineMember("secondLineSymbol", second);
    Margin(styled);
    EndObject();
  } else if (auto simple = As<ISimpleBackground>(background)) {
    Key("callout");
    StartObject("CIMSimpleBackgroundCallout");
    Key("leaderTolerance");
    Number(Read(simple.get(), &ISimpleBackground::get_Tolerance, 0.0));
    const LONG shape = Read(simple.get(), &ISimpleBackground::get_Shape, LONG{0});
    Key("shapeCode");
    Integer(shape >= 0 && shape <= 2 ? shape : 0);
    ComPtr<IFillSymbol> fill;
    simple->get_Background(&fill);
    if (fill) {
      Key("backgroundSymbol");
      PolygonSymbol(fill);
    }
    Margin(simple);
    EndObject();
  }
}

// An object that supports several of these interfaces is converted by the first match. The false
// return comes before any output, which lets SymbolReference put a null in its place.
bool ClassicCIMWriter::Symbol(IUnknown* symbol) {
  if (auto marker = As<IMarkerSymbol>(symbol)) MarkerSymbol(marker);
  else if (auto line = As<ILineSymbol>(symbol)) LineSymbol(line);
  else if (auto fill = As<IFillSymbol>(symbol)) PolygonSymbol(fill);
  else if (auto text = As<ITextSymbol>(symbol)) TextSymbol(text);
  else return false;
  return true;
}

void ClassicCIMWriter::ColorMember(const char* key, IColor* color) {
  VARIANT_BOOL none = VARIANT_FALSE;
  // Tested before the key goes out, because Color writes nothing for such a colour and the key
  // would be left without a value.
  if (!color || (color->get_NullColor(&none) == S_OK && none)) return;
  Key(key);
  Color(color);
}

bool ClassicCIMWriter::SymbolReferenceMember(const char* key, IUnknown* symbol) {
  // A missing symbol counts as success, so optional symbols need no test at the call.
  if (!symbol) return true;
  Key(key);
  return SymbolReference(symbol);
}

bool ClassicCIMWriter::SymbolReference(IUnknown* symbol) {
  StartObject("CIMSymbolReference");
  Key("symbol");
  if (!Symbol(symbol)) {
    // The "symbol" key is already written, so null fills its place and keeps the JSON valid.
    Null();
    EndObject();
    Fail(L"The classic object is no symbol.");
    return false;
  }
  EndObject();
  return true;
}

}  // namespace Kesh
