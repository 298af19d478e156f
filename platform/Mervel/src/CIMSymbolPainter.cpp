#include "Mervel/CIMSymbolPainter.h"

#include <Qzbase/Base64.h>
#include <Qzbase/JSONParse.h>

#include <algorithm>
#include <cmath>

#include "Mervel/CIMValues.h"
#include "Mervel/ColorRampColors.h"
#include "Mervel/SymbolLayerReaders.h"
#include <ole/comptr.h>

namespace Kesh {

struct CIMSymbolPainter::Layer {
  enum class Kind { Fill, Stroke, Hatch, PictureFill, GradientFill, VectorMarker, PictureMarker, CharacterMarker } kind;
  KRG::RGBA color;
  double width = 0.7;  // points
  cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
  cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
  double rotation = 0.0, separation = 5.0;
  double size = 6.0, offsetX = 0.0, offsetY = 0.0;
  double scaleX = 1.0;  // picture fills and markers: width relative to the picture's own
  // Strokes: the dash template (dash, gap, ... points; empty: solid) and where it starts.
  std::vector<double> dashes;
  double dashOffset = 0.0;
  // Gradient fills: the ramp's colours in steps from its start, the method (0 linear
  // across the area at `rotation` degrees, 1 rectangular, 2 circular, 3 buffered: from
  // the edge inward) and the share of the area it takes (percent).
  std::vector<KRG::RGBA> ramp;
  long method = 0;
  double gradientSize = 100.0;
  // Vector marker: outlines of its graphics in frame units, each with its symbol.
  struct Graphic {
    std::vector<std::vector<std::pair<double, double>>> rings;
    bool closed = true;
    std::unique_ptr<CIMSymbolPainter> symbol;
  };
  std::vector<Graphic> graphics;
  double frameXMin = -5, frameYMin = -5, frameXMax = 5, frameYMax = 5;
  std::shared_ptr<KRG::Image> picture;
  std::shared_ptr<CIMSymbolPainter> hatchLine;
  // Character marker: its character (UTF-8), font and the symbol that fills the glyph.
  std::string character;
  KRG::TextStyle font;
  std::shared_ptr<CIMSymbolPainter> glyphSymbol;
};

namespace {

using Ring = std::vector<std::pair<double, double>>;

// A JSON object of the symbol (depth-limited parse); false for any other text.
bool ParseObject(const std::string& text, rapidjson::Document* doc) {
  return QzParseJSONDocument(text, doc).Ok() && doc->IsObject();
}

bool Finite(const rapidjson::Value& v) { return v.IsNumber() && std::isfinite(v.GetDouble()); }

bool PointOf(const rapidjson::Value& v, std::pair<double, double>* out) {
  if (!v.IsArray() || v.Size() < 2 || !Finite(v[0]) || !Finite(v[1])) return false;
  *out = {v[0].GetDouble(), v[1].GetDouble()};
  return true;
}

bool FlagOf(const rapidjson::Value& v, bool* out) {
  if (v.IsBool()) return *out = v.GetBool(), true;
  if (!Finite(v)) return false;
  *out = v.GetDouble() != 0;
  return true;
}

// Angle swept from `from` to `to` (radians) in the arc's direction; a full turn when they
// meet.
double Sweep(double from, double to, bool clockwise) {
  double sweep = std::remainder(to - from, 2 * M_PI);
  if (clockwise) return sweep >= 0 ? sweep - 2 * M_PI : sweep;
  return sweep <= 0 ? sweep + 2 * M_PI : sweep;
}

int Steps(double sweep) { return std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 16)))); }

// Appends the arc of the ellipse about (cx, cy) (semi-axes a along `rotation`, b across)
// from parameter t0 through `sweep`, ending exactly at `end`.
void AddArc(Ring* ring, double cx, double cy, double a, double b, double rotation, double t0, double sweep,
            std::pair<double, double> end) {
  int n = Steps(sweep);
  double cr = std::cos(rotation), sr = std::sin(rotation);
  for (int i = 1; i < n; ++i) {
    double t = t0 + sweep * i / n, x = a * std::cos(t), y = b * std::sin(t);
    ring->emplace_back(cx + x * cr - y * sr, cy + x * sr + y * cr);
  }
  ring->push_back(end);
}

// A curve segment from the ring's last point: {"a": [end, centre, minor, clockwise]} (a
// circular arc; with rotation, semi-major axis and axis ratio after them, an elliptic
// one), {"c": [end, through]} (the circular arc through a third point) or
// {"b": [end, control 1, control 2]} (a cubic Bezier curve).
bool AddSegment(const rapidjson::Value& segment, Ring* ring, std::wstring* error) {
  auto bad = [&](const wchar_t* what) { return *error = what, false; };
  if (ring->empty()) return bad(L"a curve segment has no start point");
  const std::pair<double, double> start = ring->back();
  std::pair<double, double> end, p, q;
  if (segment.MemberCount() != 1) return bad(L"a curve segment is not one of \"a\", \"b\" and \"c\"");
  const auto& member = *segment.MemberBegin();
  const std::string kind = member.name.GetString();
  const rapidjson::Value& v = member.value;
  if (kind == "a") {
    bool minor = false, clockwise = false;
    if (!v.IsArray() || (v.Size() != 4 && v.Size() != 7) || !PointOf(v[0], &end) || !PointOf(v[1], &p) ||
        !FlagOf(v[2], &minor) || !FlagOf(v[3], &clockwise))
      return bad(L"an arc needs an end point, a centre and its minor and clockwise flags");
    double rotation = 0, ratio = 1;
    if (v.Size() == 7) {
      if (!Finite(v[4]) || !Finite(v[5]) || !Finite(v[6]) || !(v[5].GetDouble() > 0) || !(v[6].GetDouble() > 0))
        return bad(L"an elliptic arc needs a rotation, a semi-major axis and an axis ratio above 0");
      rotation = v[4].GetDouble(), ratio = v[6].GetDouble();
    }
    // Parameters of both ends on the ellipse, read in its own axes.
    auto parameter = [&](std::pair<double, double> at, double* radius) {
      double dx = at.first - p.first, dy = at.second - p.second;
      double x = dx * std::cos(rotation) + dy * std::sin(rotation), y = (-dx * std::sin(rotation) + dy * std::cos(rotation)) / ratio;
      *radius = std::hypot(x, y);
      return std::atan2(y, x);
    };
    double r0 = 0, r1 = 0;
    double t0 = parameter(start, &r0), t1 = parameter(end, &r1);
    double a = v.Size() == 7 ? v[5].GetDouble() : r0;
    bool full = start == end;
    AddArc(ring, p.first, p.second, a, a * ratio, rotation, t0, full ? (clockwise ? -2 * M_PI : 2 * M_PI) : Sweep(t0, t1, clockwise),
           end);
    return true;
  }
  if (kind == "c") {
    if (!v.IsArray() || v.Size() != 2 || !PointOf(v[0], &end) || !PointOf(v[1], &p))
      return bad(L"a three-point arc needs an end point and a point it passes through");
    double ax = start.first, ay = start.second, bx = p.first, by = p.second, ex = end.first, ey = end.second;
    if (start == end) {  // a full circle across to the point passed through
      double cx = (ax + bx) / 2, cy = (ay + by) / 2, r = std::hypot(ax - cx, ay - cy);
      AddArc(ring, cx, cy, r, r, 0, std::atan2(ay - cy, ax - cx), 2 * M_PI, end);
      return true;
    }
    double d = 2 * (ax * (by - ey) + bx * (ey - ay) + ex * (ay - by));
    double scale = std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by), std::fabs(ex), std::fabs(ey), 1.0});
    if (std::fabs(d) <= 1e-12 * scale * scale) {  // in line: a straight segment
      ring->push_back(end);
      return true;
    }
    double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, e2 = ex * ex + ey * ey;
    double cx = (a2 * (by - ey) + b2 * (ey - ay) + e2 * (ay - by)) / d;
    double cy = (a2 * (ex - bx) + b2 * (ax - ex) + e2 * (bx - ax)) / d;
    double t0 = std::atan2(ay - cy, ax - cx), r = std::hypot(ax - cx, ay - cy);
    double toEnd = Sweep(t0, std::atan2(ey - cy, ex - cx), false), toThrough = Sweep(t0, std::atan2(by - cy, bx - cx), false);
    AddArc(ring, cx, cy, r, r, 0, t0, toThrough < toEnd ? toEnd : toEnd - 2 * M_PI, end);
    return true;
  }
  if (kind == "b") {
    if (!v.IsArray() || v.Size() != 3 || !PointOf(v[0], &end) || !PointOf(v[1], &p) || !PointOf(v[2], &q))
      return bad(L"a Bezier curve needs an end point and two control points");
    for (int i = 1; i < 16; ++i) {
      double t = i / 16.0, u = 1 - t;
      double k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
      ring->emplace_back(k0 * start.first + k1 * p.first + k2 * q.first + k3 * end.first,
                         k0 * start.second + k1 * p.second + k2 * q.second + k3 * end.second);
    }
    ring->push_back(end);
    return true;
  }
  return bad(L"a curve segment is not one of \"a\", \"b\" and \"c\"");
}

// The outlines of a marker graphic's geometry (rings, paths, their curve forms, or a
// point); false with `error` for a malformed member.
bool ReadRings(const rapidjson::Value& geometry, std::vector<Ring>* rings, bool* closed, std::wstring* error) {
  for (const char* key : {"rings", "curveRings", "paths", "curvePaths"}) {
    if (!geometry.HasMember(key)) continue;
    const rapidjson::Value& parts = geometry[key];
    if (!parts.IsArray()) return *error = ole::FromUtf8(std::string("\"") + key + "\" is not an array"), false;
    *closed = key[0] == 'r' || (key[0] == 'c' && key[5] == 'R');
    for (const auto& part : parts.GetArray()) {
      if (!part.IsArray()) return *error = ole::FromUtf8(std::string("a part of \"") + key + "\" is not an array"), false;
      Ring points;
      for (const auto& v : part.GetArray()) {
        std::pair<double, double> point;
        if (PointOf(v, &point)) points.push_back(point);
        else if (!v.IsObject()) return *error = L"a vertex is not a pair of numbers", false;
        else if (!AddSegment(v, &points, error)) return false;
      }
      if (!points.empty()) rings->push_back(std::move(points));
    }
  }
  if (geometry.HasMember("x")) {
    // A point graphic: a small circle of its own.
    if (!geometry.HasMember("y") || !Finite(geometry["x"]) || !Finite(geometry["y"]))
      return *error = L"a point needs the numbers \"x\" and \"y\"", false;
    double x = geometry["x"].GetDouble(), y = geometry["y"].GetDouble();
    Ring circle;
    for (int i = 0; i < 32; ++i) circle.emplace_back(x + std::cos(i * M_PI / 16), y + std::sin(i * M_PI / 16));
    rings->push_back(std::move(circle));
    *closed = true;
  }
  return true;
}

// The picture of a data URL; the decoder's failure and message otherwise.
HRESULT PictureFromURL(const std::wstring& url, std::shared_ptr<KRG::Image>* out, std::wstring* error) {
  std::string text = ole::ToUtf8(url);
  size_t comma = text.find(";base64,");
  if (text.rfind("data:", 0) != 0 || comma == std::string::npos) {
    *error = L"Only pictures in base64 data URLs are drawn.";
    return E_NOTIMPL;
  }
  std::string bytes;
  if (!QzBase64Decode(std::string_view(text).substr(comma + 8), &bytes)) {
    *error = L"The picture's base64 data is malformed.";
    return E_INVALIDARG;
  }
  std::unique_ptr<KRG::Image> image;
  HRESULT hr = KRG::Image::Decode(bytes, &image);
  if (FAILED(hr)) {
    *error = L"The picture could not be decoded.";
    ComPtr<IErrorInfo> info;
    BSTR description = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info && SUCCEEDED(info->GetDescription(&description)) && description)
      *error = description;
    SysFreeString(description);
    return hr;
  }
  *out = std::shared_ptr<KRG::Image>(std::move(image));
  return S_OK;
}

bool IsMarker(const CIMSymbolPainter::Layer& layer) {
  using Kind = CIMSymbolPainter::Layer::Kind;
  return layer.kind == Kind::VectorMarker || layer.kind == Kind::PictureMarker || layer.kind == Kind::CharacterMarker;
}

std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// The character marker's glyph at `sizePx`, placed for its ink box to centre on the
// origin: the font and the top left of its layout.
KRG::TextStyle GlyphFont(const CIMSymbolPainter::Layer& layer, double sizePx, double* x, double* y) {
  KRG::TextStyle font = layer.font;
  font.sizePx = sizePx;
  font.align = KRG::TextAlign::Left;
  font.baseline = KRG::TextBaseline::Top;
  KRG::TextMetrics m;
  KRG::Canvas::MeasureText(layer.character, font, &m);
  *x = -(m.inkX + m.inkWidth / 2);
  *y = -(m.inkY + m.inkHeight / 2);
  return font;
}

// Width of a marker layer (or of one picture of a picture fill) in points; its height is
// its size.
double LayerWidth(const CIMSymbolPainter::Layer& layer) {
  if (layer.kind == CIMSymbolPainter::Layer::Kind::CharacterMarker) {  // the glyph's advance
    KRG::TextStyle font = layer.font;
    font.sizePx = layer.size;
    KRG::TextMetrics m;
    KRG::Canvas::MeasureText(layer.character, font, &m);
    return m.width;
  }
  if (layer.picture) return layer.size * layer.scaleX * layer.picture->Width() / std::max(layer.picture->Height(), 1);
  return layer.size * (layer.frameXMax - layer.frameXMin) / std::max(layer.frameYMax - layer.frameYMin, 1e-9);
}

// The colour with its alpha taken by `opacity` (0 to 1).
KRG::RGBA Faded(KRG::RGBA color, double opacity) {
  if (opacity < 1.0) color.a = uint8_t(std::lround(color.a * std::clamp(opacity, 0.0, 1.0)));
  return color;
}

// Strokes the path in the layer's colour and width, or in `color` and `width` (points)
// when given. `built`: the current path is the path's already (a layer before left it);
// the path is left as the current one for the next layer.
void Stroke(KRG::Canvas& canvas, const CIMSymbolPainter::Layer& layer, const CIMSymbolPainter::PathFn& path,
            const KRG::RGBA& color, double widthPoints, bool built = false) {
  cairo_t* cr = canvas.Context();
  double width = std::max(canvas.PointsToPixels(widthPoints), 0.5);
  if (!built) {
    cairo_new_path(cr);
    path(cr);
  }
  KRG::Canvas::SetSource(cr, color);
  cairo_set_line_width(cr, width);
  // Dashes in points, scaled like the width; a template of nothing but zeros draws solid.
  std::vector<double> dashes;
  for (double d : layer.dashes) dashes.push_back(canvas.PointsToPixels(d));
  const bool dashed = !dashes.empty() && std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; });
  if (dashed) cairo_set_dash(cr, dashes.data(), int(dashes.size()), canvas.PointsToPixels(layer.dashOffset));
  // A line at most a pixel wide looks the same with plain joins and caps and with the
  // coarser antialiasing, and costs far less (outlines of areas are mostly such lines).
  bool thin = width <= 1.0;
  cairo_set_line_cap(cr, thin ? CAIRO_LINE_CAP_BUTT : layer.cap);
  cairo_set_line_join(cr, thin ? CAIRO_LINE_JOIN_BEVEL : layer.join);
  cairo_antialias_t antialias = cairo_get_antialias(cr);
  if (thin && antialias != CAIRO_ANTIALIAS_NONE) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  KRG::StrokePreserve(cr);
  cairo_set_antialias(cr, antialias);
  if (dashed) cairo_set_dash(cr, nullptr, 0, 0);
}

// The dash template of the first dash effect of `effects` (a stroke layer's, else its
// symbol's); false when there is none. Negative or non-finite lengths are refused.
bool DashesOf(IArrayOfCIMGeometricEffect* effects, std::vector<double>* dashes, double* offset, std::wstring* error) {
  LONG count = 0;
  if (!effects || FAILED(effects->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMGeometricEffect> effect;
    effects->get_Item(i, &effect);
    auto dash = As<ICIMGeometricEffectDashes>(effect);
    if (!dash) continue;
    SAFEARRAY* array = nullptr;
    if (dash->get_DashTemplate(&array) != S_OK) continue;
    std::vector<double> values = DoublesOf(array);
    if (values.empty()) continue;
    for (double v : values)
      if (!std::isfinite(v) || v < 0) return *error = L"A dash effect's template holds a length that is no number of 0 or more.", false;
    *dashes = values;
    *offset = DoubleOr(dash.get(), &ICIMGeometricEffectDashes::get_OffsetAlongLine, 0.0);
    if (!std::isfinite(*offset)) *offset = 0.0;
    return true;
  }
  return false;
}

// Fills the path with the gradient layer's ramp: bands of its colours across, around or
// in from the edge of the path's box.
void FillGradient(KRG::Canvas& canvas, const CIMSymbolPainter::Layer& layer, const CIMSymbolPainter::PathFn& path,
                  double opacity) {
  cairo_t* cr = canvas.Context();
  if (layer.ramp.empty()) return;
  cairo_save(cr);
  cairo_new_path(cr);
  path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  KRG::Clip(cr);
  const size_t n = layer.ramp.size();
  const double share = std::clamp(layer.gradientSize, 0.0, 100.0) / 100.0;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, halfW = (x1 - x0) / 2, halfH = (y1 - y0) / 2;
  // The colour at position t (0 the ramp's start, 1 its end) of the gradient's run.
  const auto colorAt = [&](double t) {
    const size_t i = std::min(n - 1, size_t(std::max(0.0, t) * double(n)));
    return Faded(layer.ramp[i], opacity);
  };
  if (layer.method == 0) {
    // Across the box along the angle, from its start side: the run takes `share` of it.
    const double a = -layer.rotation * M_PI / 180.0, dx = std::cos(a), dy = std::sin(a);
    const double reach = std::fabs(halfW * dx) + std::fabs(halfH * dy);
    const double length = std::max(2 * reach * share, 1e-9);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(cx - dx * reach, cy - dy * reach, cx - dx * reach + dx * length,
                                                           cy - dy * reach + dy * length);
    for (size_t i = 0; i < n; ++i) {
      const KRG::RGBA c = Faded(layer.ramp[i], opacity);
      for (double at : {double(i) / double(n), double(i + 1) / double(n)})
        cairo_pattern_add_color_stop_rgba(pattern, at, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    }
    cairo_set_source(cr, pattern);
    KRG::Paint(cr);
    cairo_pattern_destroy(pattern);
  } else {
    // From the edge inward: the outer colour under all, then each band to the centre over it.
    const double reach = (layer.method == 2 ? std::hypot(halfW, halfH) : layer.method == 3 ? std::min(halfW, halfH)
                                                                                           : std::max(halfW, halfH));
    const double run = std::max(reach * share, 1e-9);
    KRG::Canvas::SetSource(cr, colorAt(0));
    KRG::Paint(cr);
    for (size_t i = 1; i < n; ++i) {
      const double depth = run * double(i) / double(n);  // in from the edge
      KRG::Canvas::SetSource(cr, colorAt(double(i) / double(n)));
      cairo_new_path(cr);
      if (layer.method == 3) {
        // Buffered: what lies farther than `depth` from the path's edge.
        cairo_push_group(cr);
        KRG::Paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        path(cr);
        cairo_set_line_width(cr, 2 * depth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        KRG::Stroke(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pop_group_to_source(cr);
        KRG::Paint(cr);
        continue;
      }
      const double left = reach - depth;
      if (left <= 0) break;
      if (layer.method == 2) {
        cairo_arc(cr, cx, cy, left, 0, 2 * M_PI);
      } else {
        // Rectangular: boxes shrinking alike on every side.
        const double w = std::max(halfW - depth, 0.0), h = std::max(halfH - depth, 0.0);
        if (w <= 0 && h <= 0) break;
        cairo_rectangle(cr, cx - w, cy - h, 2 * w, 2 * h);
      }
      KRG::Fill(cr);
    }
  }
  cairo_restore(cr);
}

}  // namespace

CIMSymbolPainter::CIMSymbolPainter(ICIMSymbol* symbol) {
  ComPtr<ICIMPointSymbol> point = As<ICIMPointSymbol>(symbol);
  if (point) angle_ = DoubleOr(point.get(), &ICIMPointSymbol::get_Angle, 0.0);
  ComPtr<ICIMMultiLayerSymbol> multi = As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> array;
  if (multi) multi->get_SymbolLayers(&array);
  LONG count = 0;
  if (array) array->get_Count(&count);
  // The symbol's own dash effect dashes the strokes that have none of their own.
  ComPtr<IArrayOfCIMGeometricEffect> symbolEffects;
  if (multi) multi->get_Effects(&symbolEffects);
  std::vector<double> symbolDashes;
  double symbolDashOffset = 0.0;
  std::wstring dashError;
  DashesOf(symbolEffects.get(), &symbolDashes, &symbolDashOffset, &dashError);
  if (!dashError.empty()) Fail(E_INVALIDARG, dashError);
  for (LONG i = count - 1; i >= 0 && SUCCEEDED(status_); --i) {  // the first layer is drawn on top
    ComPtr<ICIMSymbolLayer> item;
    array->get_Item(i, &item);
    if (!item) continue;
    VARIANT_BOOL enabled = VARIANT_TRUE;
    if (item->get_Enable(&enabled) == S_OK && enabled == VARIANT_FALSE) continue;
    auto layer = std::make_shared<Layer>();
    ComPtr<ICIMColor> color;
    if (auto fill = As<ICIMSolidFill>(item)) {
      layer->kind = Layer::Kind::Fill;
      fill->get_Color(&color);
      if (!ColorOf(color, &layer->color)) continue;
    } else if (auto stroke = As<ICIMSolidStroke>(item)) {
      layer->kind = Layer::Kind::Stroke;
      stroke->get_Color(&color);
      if (!ColorOf(color, &layer->color)) continue;
      auto base = As<ICIMStroke>(item);
      layer->width = DoubleOr(stroke.get(), &ICIMSolidStroke::get_Width, DoubleOr(base.get(), &ICIMStroke::get_Width, 0.7));
      LONG cap = 1, join = 1;
      if (base) base->get_CapStyle(&cap), base->get_JoinStyle(&join);
      layer->cap = cap == 0 ? CAIRO_LINE_CAP_BUTT : cap == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND;
      layer->join = join == 0 ? CAIRO_LINE_JOIN_BEVEL : join == 2 ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND;
      ComPtr<IArrayOfCIMGeometricEffect> effects;
      item->get_Effects(&effects);
      if (!DashesOf(effects.get(), &layer->dashes, &layer->dashOffset, &dashError)) {
        layer->dashes = symbolDashes;
        layer->dashOffset = symbolDashOffset;
      }
      if (!dashError.empty()) {
        Fail(E_INVALIDARG, dashError);
        break;
      }
    } else if (auto gradient = As<ICIMGradientFill>(item)) {
      layer->kind = Layer::Kind::GradientFill;
      ComPtr<ICIMColorRamp> ramp;
      gradient->get_ColorRamp(&ramp);
      LONG interval = 100, method = 0;
      if (gradient->get_Interval(&interval) != S_OK || interval < 1) interval = 100;
      interval = std::min<LONG>(interval, 256);
      if (gradient->get_GradientMethod(&method) != S_OK) method = 0;
      if (method < 0 || method > 3) {
        Fail(E_INVALIDARG, L"The gradient fill's method " + std::to_wstring(method) + L" is not one of 0 to 3.");
        break;
      }
      layer->method = method;
      layer->gradientSize = DoubleOr(gradient.get(), &ICIMGradientFill::get_GradientSize, 100.0);
      if (!std::isfinite(layer->gradientSize) || layer->gradientSize <= 0) layer->gradientSize = 100.0;
      layer->rotation = DoubleOr(gradient.get(), &ICIMGradientFill::get_Angle, 0.0);
      if (!std::isfinite(layer->rotation)) layer->rotation = 0.0;
      for (LONG k = 0; k < interval; ++k) {
        KRG::RGBA rgba;
        ComPtr<ICIMColor> color = GetCIMColorFromCIMColorRamp(ramp.get(), k, interval, false);
        if (!color || !ColorOf(color.get(), &rgba)) break;
        layer->ramp.push_back(rgba);
      }
      if (layer->ramp.size() != size_t(interval)) {
        Fail(E_INVALIDARG, L"The gradient fill's colour ramp gives no colours.");
        break;
      }
    } else if (auto hatch = As<ICIMHatchFill>(item)) {
      layer->kind = Layer::Kind::Hatch;
      layer->rotation = DoubleOr(hatch.get(), &ICIMHatchFill::get_Rotation, 0.0);
      layer->separation = DoubleOr(hatch.get(), &ICIMHatchFill::get_Separation, 5.0);
      layer->offsetX = DoubleOr(hatch.get(), &ICIMHatchFill::get_OffsetX, 0.0);
      ComPtr<ICIMLineSymbol> line;
      hatch->get_LineSymbol(&line);
      if (!line) continue;
      layer->hatchLine = std::make_shared<CIMSymbolPainter>(As<ICIMSymbol>(line));
      if (FAILED(layer->hatchLine->Status())) {
        Fail(layer->hatchLine->Status(), layer->hatchLine->Error());
        break;
      }
    } else if (auto pictureFill = As<ICIMPictureFill>(item)) {
      layer->kind = Layer::Kind::PictureFill;
      BSTR url = nullptr;
      pictureFill->get_URL(&url);
      std::wstring error;
      HRESULT hr = PictureFromURL(TextOf(url), &layer->picture, &error);
      if (FAILED(hr)) {
        Fail(hr, L"The picture fill cannot be drawn: " + error);
        break;
      }
      // Without a height the picture keeps its own pixel size at 96 dpi.
      layer->size = DoubleOr(pictureFill.get(), &ICIMPictureFill::get_Height, 0.0);
      if (!(layer->size > 0)) layer->size = layer->picture->Height() * 72.0 / 96.0;
      layer->scaleX = DoubleOr(pictureFill.get(), &ICIMPictureFill::get_ScaleX, 1.0);
      if (!(layer->scaleX > 0)) layer->scaleX = 1.0;
      layer->rotation = DoubleOr(pictureFill.get(), &ICIMPictureFill::get_Rotation, 0.0);
      layer->offsetX = DoubleOr(pictureFill.get(), &ICIMPictureFill::get_OffsetX, 0.0);
      layer->offsetY = DoubleOr(pictureFill.get(), &ICIMPictureFill::get_OffsetY, 0.0);
    } else if (auto marker = As<ICIMMarker>(item)) {
      layer->size = DoubleOr(marker.get(), &ICIMMarker::get_Size, 6.0);
      layer->rotation = DoubleOr(marker.get(), &ICIMMarker::get_Rotation, 0.0);
      layer->offsetX = DoubleOr(marker.get(), &ICIMMarker::get_OffsetX, 0.0);
      layer->offsetY = DoubleOr(marker.get(), &ICIMMarker::get_OffsetY, 0.0);
      if (auto vector = As<ICIMVectorMarker>(item)) {
        layer->kind = Layer::Kind::VectorMarker;
        BSTR frame = nullptr;
        vector->get_Frame(&frame);
        rapidjson::Document doc;
        std::string frameJson = ole::ToUtf8(TextOf(frame));
        if (!frameJson.empty()) {
          if (!ParseObject(frameJson, &doc)) {
            Fail(E_INVALIDARG, L"The vector marker's frame is not a JSON object.");
            break;
          }
          if (doc.HasMember("xmin")) {  // else the default frame
            bool numbers = true;
            for (const char* key : {"xmin", "ymin", "xmax", "ymax"}) numbers = numbers && doc.HasMember(key) && Finite(doc[key]);
            if (!numbers) {
              Fail(E_INVALIDARG, L"The vector marker's frame needs the numbers \"xmin\", \"ymin\", \"xmax\" and \"ymax\".");
              break;
            }
            layer->frameXMin = doc["xmin"].GetDouble(), layer->frameYMin = doc["ymin"].GetDouble();
            layer->frameXMax = doc["xmax"].GetDouble(), layer->frameYMax = doc["ymax"].GetDouble();
          }
        }
        ComPtr<IArrayOfCIMMarkerGraphic> graphics;
        vector->get_MarkerGraphics(&graphics);
        LONG n = 0;
        if (graphics) graphics->get_Count(&n);
        for (LONG g = 0; g < n; ++g) {
          ComPtr<ICIMMarkerGraphic> graphic;
          graphics->get_Item(g, &graphic);
          if (!graphic) continue;
          BSTR geometry = nullptr;
          graphic->get_Geometry(&geometry);
          std::string json = ole::ToUtf8(TextOf(geometry));
          Layer::Graphic out;
          if (json.empty()) continue;
          std::wstring error;
          if (!ParseObject(json, &doc)) error = L"it is not a JSON object";
          else ReadRings(doc, &out.rings, &out.closed, &error);
          if (!error.empty()) {
            Fail(E_INVALIDARG, L"The geometry of a vector marker's graphic is malformed: " + error + L".");
            break;
          }
          ComPtr<ICIMSymbol> graphicSymbol;
          graphic->get_Symbol(&graphicSymbol);
          if (graphicSymbol) out.symbol = std::make_unique<CIMSymbolPainter>(graphicSymbol);
          if (out.symbol && FAILED(out.symbol->Status())) {
            Fail(out.symbol->Status(), out.symbol->Error());
            break;
          }
          if (!out.rings.empty() && out.symbol) layer->graphics.push_back(std::move(out));
        }
        if (FAILED(status_)) break;
        if (layer->graphics.empty()) continue;
      } else if (auto picture = As<ICIMPictureMarker>(item)) {
        layer->kind = Layer::Kind::PictureMarker;
        BSTR url = nullptr;
        picture->get_URL(&url);
        std::wstring error;
        HRESULT hr = PictureFromURL(TextOf(url), &layer->picture, &error);
        if (FAILED(hr)) {
          Fail(hr, L"The picture marker cannot be drawn: " + error);
          break;
        }
        layer->scaleX = DoubleOr(picture.get(), &ICIMPictureMarker::get_ScaleX, 1.0);
        if (!(layer->scaleX > 0)) layer->scaleX = 1.0;
      } else if (auto character = As<ICIMCharacterMarker>(item)) {
        layer->kind = Layer::Kind::CharacterMarker;
        LONG index = 0;
        character->get_CharacterIndex(&index);
        BSTR family = nullptr, styleName = nullptr;
        character->get_FontFamilyName(&family);
        character->get_FontStyleName(&styleName);
        const std::wstring familyName = TextOf(family);
        layer->font.family = ole::ToUtf8(familyName);
        layer->font.styleName = ole::ToUtf8(TextOf(styleName));
        if (index < 1 || index > 0x10FFFF || (index >= 0xD800 && index <= 0xDFFF)) {
          Fail(E_INVALIDARG, L"The character marker's character index " + std::to_wstring(index) + L" is not a character.");
          break;
        }
        if (layer->font.family.empty()) {
          Fail(E_INVALIDARG, L"The character marker names no font family.");
          break;
        }
        switch (KRG::Canvas::FindGlyph(layer->font, char32_t(index))) {
          case KRG::GlyphLookup::NoFont:
            Fail(E_FAIL, L"The character marker's font \"" + familyName + L"\" is not installed.");
            break;
          case KRG::GlyphLookup::NoGlyph:
            Fail(E_FAIL, L"The font \"" + familyName + L"\" has no character " + std::to_wstring(index) + L" for the character marker.");
            break;
          case KRG::GlyphLookup::Found:
            break;
        }
        if (FAILED(status_)) break;
        layer->character = Utf8Of(char32_t(index));
        ComPtr<ICIMPolygonSymbol> glyphSymbol;
        character->get_Symbol(&glyphSymbol);
        if (!glyphSymbol) continue;  // nothing to fill the glyph with
        layer->glyphSymbol = std::make_shared<CIMSymbolPainter>(As<ICIMSymbol>(glyphSymbol));
        if (FAILED(layer->glyphSymbol->Status())) {
          Fail(layer->glyphSymbol->Status(), layer->glyphSymbol->Error());
          break;
        }
      } else {
        continue;
      }
    } else {
      continue;
    }
    layers_.push_back(layer);
  }
  if (FAILED(status_)) layers_.clear();  // a symbol that cannot be drawn whole draws nothing
}

void CIMSymbolPainter::Fail(HRESULT hr, const std::wstring& error) {
  if (FAILED(status_)) return;
  status_ = hr;
  error_ = error;
}

CIMSymbolPainter::~CIMSymbolPainter() = default;

double CIMSymbolPainter::MarkerSize() const {
  double size = 0.0;
  for (const auto& layer : layers_)
    if (IsMarker(*layer) && std::isfinite(layer->size)) size = std::max(size, layer->size);
  return size;
}

double CIMSymbolPainter::StrokeWidth() const {
  double width = 0.0;
  for (const auto& layer : layers_)
    if (layer->kind == Layer::Kind::Stroke && std::isfinite(layer->width)) width = std::max(width, layer->width);
  return width;
}

bool CIMSymbolPainter::HasMarkers() const {
  return std::any_of(layers_.begin(), layers_.end(), [](const std::shared_ptr<Layer>& layer) { return IsMarker(*layer); });
}

bool CIMSymbolPainter::HasAreaLayers() const {
  return std::any_of(layers_.begin(), layers_.end(), [](const std::shared_ptr<Layer>& layer) { return !IsMarker(*layer); });
}

namespace {

// What a variation's size makes of a marker's or a stroke's own: the factor over it.
double SizeFactor(double wanted, double own) { return wanted >= 0 && own > 0 ? wanted / own : 1.0; }

}  // namespace

void CIMSymbolPainter::MarkerExtent(double* width, double* height, const Variation* variation) const {
  double w = 0.0, h = 0.0;
  const double factor = variation ? SizeFactor(variation->size, MarkerSize()) : 1.0;
  const double angle = variation && std::isfinite(variation->angle) ? variation->angle : angle_;
  for (const auto& layer : layers_) {
    if (!IsMarker(*layer)) continue;
    double a = (layer->rotation + angle) * M_PI / 180.0, lw = LayerWidth(*layer) * factor, lh = layer->size * factor;
    double bw = std::fabs(lw * std::cos(a)) + std::fabs(lh * std::sin(a));
    double bh = std::fabs(lw * std::sin(a)) + std::fabs(lh * std::cos(a));
    w = std::max(w, bw + 2 * std::fabs(layer->offsetX * factor));
    h = std::max(h, bh + 2 * std::fabs(layer->offsetY * factor));
  }
  if (width) *width = w;
  if (height) *height = h;
}


void CIMSymbolPainter::DrawFill(KRG::Canvas& canvas, const PathFn& path, const Variation* variation) const {
  cairo_t* cr = canvas.Context();
  const double opacity = variation ? variation->opacity : 1.0;
  const double outline = variation ? SizeFactor(variation->outlineSize, StrokeWidth()) : 1.0;
  // Fills and strokes leave the shape's path for the next of them: it is built once.
  bool built = false;
  for (const auto& layer : layers_) {
    switch (layer->kind) {
      case Layer::Kind::Fill:
        if (!built) {
          cairo_new_path(cr);
          path(cr);
        }
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        KRG::Canvas::SetSource(cr, Faded(variation && variation->colored ? variation->color : layer->color, opacity));
        KRG::FillPreserve(cr);
        built = true;
        continue;
      case Layer::Kind::Stroke:
        Stroke(canvas, *layer, path, Faded(layer->color, opacity), layer->width * outline, built);
        built = true;
        continue;
      case Layer::Kind::GradientFill:
        FillGradient(canvas, *layer, path, opacity);
        break;
      case Layer::Kind::Hatch: {
        cairo_save(cr);
        cairo_new_path(cr);
        path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        KRG::Clip(cr);
        // Lines `step` apart counted from the canvas origin, so that the hatching of
        // neighbouring areas lines up; the offset moves them across their direction.
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        double step = std::max(canvas.PointsToPixels(layer->separation), 1.0), offset = canvas.PointsToPixels(layer->offsetX);
        double a = -layer->rotation * M_PI / 180.0, dx = std::cos(a), dy = std::sin(a);  // along; (-dy, dx) across
        double across0 = HUGE_VAL, across1 = -HUGE_VAL, along0 = HUGE_VAL, along1 = -HUGE_VAL;
        for (double x : {x0, x1})
          for (double y : {y0, y1}) {
            across0 = std::min(across0, -dy * x + dx * y), across1 = std::max(across1, -dy * x + dx * y);
            along0 = std::min(along0, dx * x + dy * y), along1 = std::max(along1, dx * x + dy * y);
          }
        Variation faded;
        faded.opacity = opacity;
        layer->hatchLine->DrawLine(
            canvas,
            [&](cairo_t* c) {
              for (double k = std::floor((across0 - offset) / step); k * step + offset <= across1 + step; ++k) {
                double px = -dy * (k * step + offset), py = dx * (k * step + offset);
                cairo_move_to(c, px + dx * along0, py + dy * along0);
                cairo_line_to(c, px + dx * along1, py + dy * along1);
              }
            },
            &faded);
        cairo_restore(cr);
        break;
      }
      case Layer::Kind::PictureFill: {
        // The picture repeats from the canvas origin, `size` points high, rotated about
        // the origin and shifted by the offsets.
        double h = canvas.PointsToPixels(layer->size), w = canvas.PointsToPixels(LayerWidth(*layer));
        cairo_matrix_t placement;
        cairo_matrix_init_translate(&placement, canvas.PointsToPixels(layer->offsetX), -canvas.PointsToPixels(layer->offsetY));
        cairo_matrix_rotate(&placement, -layer->rotation * M_PI / 180.0);
        cairo_matrix_scale(&placement, w / layer->picture->Width(), h / layer->picture->Height());
        if (cairo_matrix_invert(&placement) != CAIRO_STATUS_SUCCESS) break;
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(layer->picture->Surface());
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_matrix(pattern, &placement);
        cairo_save(cr);
        cairo_new_path(cr);
        path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source(cr, pattern);
        if (opacity < 1.0) {
          KRG::Clip(cr);
          KRG::PaintWithAlpha(cr, std::clamp(opacity, 0.0, 1.0));
        } else {
          KRG::Fill(cr);
        }
        cairo_restore(cr);
        cairo_pattern_destroy(pattern);
        break;
      }
      default:
        break;
    }
    built = false;
  }
  if (built) cairo_new_path(cr);
}

void CIMSymbolPainter::DrawLine(KRG::Canvas& canvas, const PathFn& path, const Variation* variation) const {
  const double factor = variation ? SizeFactor(variation->size, StrokeWidth()) : 1.0;
  const double opacity = variation ? variation->opacity : 1.0;
  // Each stroke leaves the path for the next: it is built once.
  bool built = false;
  for (const auto& layer : layers_)
    if (layer->kind == Layer::Kind::Stroke) {
      Stroke(canvas, *layer, path, Faded(variation && variation->colored ? variation->color : layer->color, opacity),
             layer->width * factor, built);
      built = true;
    }
  if (built) cairo_new_path(canvas.Context());
}

void CIMSymbolPainter::DrawMarker(KRG::Canvas& canvas, double x, double y, const Variation* variation) const {
  cairo_t* cr = canvas.Context();
  const double factor = variation ? SizeFactor(variation->size, MarkerSize()) : 1.0;
  const double angle = variation && std::isfinite(variation->angle) ? variation->angle : angle_;
  // The marker's graphics take the variation's colour and opacity, not its size or angle.
  Variation inner;
  if (variation) inner.colored = variation->colored, inner.color = variation->color, inner.opacity = variation->opacity;
  const Variation* graphics = variation ? &inner : nullptr;
  for (const auto& layer : layers_) {
    if (!IsMarker(*layer)) continue;
    double sizePx = canvas.PointsToPixels(layer->size * factor);
    cairo_save(cr);
    cairo_translate(cr, x + canvas.PointsToPixels(layer->offsetX * factor), y - canvas.PointsToPixels(layer->offsetY * factor));
    double rotation = layer->rotation + angle;
    if (rotation != 0.0) cairo_rotate(cr, -rotation * M_PI / 180.0);
    if (layer->kind == Layer::Kind::PictureMarker) {
      double w = layer->picture->Width(), h = layer->picture->Height();
      double scale = sizePx / std::max(h, 1.0);
      cairo_scale(cr, scale * layer->scaleX, scale);
      cairo_set_source_surface(cr, layer->picture->Surface(), -w / 2, -h / 2);
      if (variation && variation->opacity < 1.0) KRG::PaintWithAlpha(cr, std::clamp(variation->opacity, 0.0, 1.0));
      else KRG::Paint(cr);
    } else if (layer->kind == Layer::Kind::CharacterMarker) {
      // The glyph's outline, filled and stroked by the marker's polygon symbol.
      double gx = 0, gy = 0;
      KRG::TextStyle font = GlyphFont(*layer, sizePx, &gx, &gy);
      layer->glyphSymbol->DrawFill(canvas, [&](cairo_t*) { canvas.AddTextPath(layer->character, gx, gy, font); }, graphics);
    } else {
      // The frame's height maps to the marker size; y grows upward in the frame.
      double frameH = std::max(layer->frameYMax - layer->frameYMin, 1e-9);
      double scale = sizePx / frameH;
      double fx = (layer->frameXMin + layer->frameXMax) / 2, fy = (layer->frameYMin + layer->frameYMax) / 2;
      for (const auto& g : layer->graphics) {
        auto path = [&](cairo_t* c) {
          for (const auto& ring : g.rings) {
            for (size_t i = 0; i < ring.size(); ++i) {
              double px = (ring[i].first - fx) * scale, py = -(ring[i].second - fy) * scale;
              i == 0 ? cairo_move_to(c, px, py) : cairo_line_to(c, px, py);
            }
            if (g.closed) cairo_close_path(c);
          }
        };
        g.closed ? g.symbol->DrawFill(canvas, path, graphics) : g.symbol->DrawLine(canvas, path, graphics);
      }
    }
    cairo_restore(cr);
  }
}

// The marker shape tests read outlines the way the painter draws them.
bool ReadMarkerOutlines(const std::wstring& geometry, std::vector<std::vector<std::pair<double, double>>>* outlines,
                        bool* closed) {
  if (!outlines || !closed) return false;
  outlines->clear();
  *closed = false;
  rapidjson::Document doc;
  std::wstring error;
  if (!ParseObject(ole::ToUtf8(geometry), &doc)) return false;
  if (!ReadRings(doc, outlines, closed, &error)) {
    outlines->clear();
    return false;
  }
  return true;
}

}  // namespace Kesh
