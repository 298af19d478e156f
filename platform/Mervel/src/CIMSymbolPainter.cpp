#include "Mervel/CIMSymbolPainter.h"

#include <rapidjson/document.h>

#include <cmath>

#include "Mervel/CIMValues.h"

namespace Kesh {

struct CIMSymbolPainter::Layer {
  enum class Kind { Fill, Stroke, Hatch, PictureFill, VectorMarker, PictureMarker } kind;
  KRG::RGBA color;
  double width = 0.7;  // points
  cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
  cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
  double rotation = 0.0, separation = 5.0;
  double size = 6.0, offsetX = 0.0, offsetY = 0.0;
  double scaleX = 1.0;  // picture fills and markers: width relative to the picture's own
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
};

namespace {

void ReadRings(const rapidjson::Value& geometry, std::vector<std::vector<std::pair<double, double>>>* rings, bool* closed) {
  for (const char* key : {"rings", "curveRings", "paths", "curvePaths"}) {
    if (!geometry.HasMember(key) || !geometry[key].IsArray()) continue;
    *closed = key[0] == 'r' || (key[0] == 'c' && key[5] == 'R');
    for (const auto& ring : geometry[key].GetArray()) {
      std::vector<std::pair<double, double>> points;
      for (const auto& v : ring.GetArray()) {
        if (v.IsArray() && v.Size() >= 2) {
          points.emplace_back(v[0].GetDouble(), v[1].GetDouble());
        } else if (v.IsObject() && v.HasMember("a") && !points.empty()) {
          // A circular arc given by its end and centre: sampled as a full circle when it
          // returns to its start.
          const auto& a = v["a"];
          double cx = a[1][0].GetDouble(), cy = a[1][1].GetDouble();
          double sx = points.back().first, sy = points.back().second;
          double r = std::hypot(sx - cx, sy - cy), start = std::atan2(sy - cy, sx - cx);
          for (int i = 1; i <= 32; ++i)
            points.emplace_back(cx + r * std::cos(start + i * M_PI / 16), cy + r * std::sin(start + i * M_PI / 16));
        }
      }
      if (!points.empty()) rings->push_back(std::move(points));
    }
  }
  if (geometry.HasMember("x") && geometry["x"].IsNumber()) {
    // A point graphic: a small circle of its own.
    double x = geometry["x"].GetDouble(), y = geometry["y"].GetDouble();
    std::vector<std::pair<double, double>> circle;
    for (int i = 0; i < 32; ++i) circle.emplace_back(x + std::cos(i * M_PI / 16), y + std::sin(i * M_PI / 16));
    rings->push_back(std::move(circle));
    *closed = true;
  }
}

std::string Base64Decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int value = 0, bits = -8;
  for (char c : in) {
    size_t p = chars.find(c);
    if (p == std::string::npos) continue;
    value = (value << 6) + int(p);
    bits += 6;
    if (bits >= 0) {
      out.push_back(char((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

std::shared_ptr<KRG::Image> PictureFromURL(const std::wstring& url) {
  std::string text = ole::ToUtf8(url);
  size_t comma = text.find(";base64,");
  if (text.rfind("data:", 0) != 0 || comma == std::string::npos) return nullptr;
  std::unique_ptr<KRG::Image> image;
  if (FAILED(KRG::Image::Decode(Base64Decode(text.substr(comma + 8)), &image))) return nullptr;
  return std::shared_ptr<KRG::Image>(std::move(image));
}

bool IsMarker(const CIMSymbolPainter::Layer& layer) {
  return layer.kind == CIMSymbolPainter::Layer::Kind::VectorMarker || layer.kind == CIMSymbolPainter::Layer::Kind::PictureMarker;
}

// Width of a marker layer (or of one picture of a picture fill) in points; its height is
// its size.
double LayerWidth(const CIMSymbolPainter::Layer& layer) {
  if (layer.picture) return layer.size * layer.scaleX * layer.picture->Width() / std::max(layer.picture->Height(), 1);
  return layer.size * (layer.frameXMax - layer.frameXMin) / std::max(layer.frameYMax - layer.frameYMin, 1e-9);
}

void Stroke(KRG::Canvas& canvas, const CIMSymbolPainter::Layer& layer, const CIMSymbolPainter::PathFn& path) {
  cairo_t* cr = canvas.Context();
  double width = std::max(canvas.PointsToPixels(layer.width), 0.5);
  cairo_new_path(cr);
  path(cr);
  KRG::Canvas::SetSource(cr, layer.color);
  cairo_set_line_width(cr, width);
  // A line at most a pixel wide looks the same with plain joins and caps and with the
  // coarser antialiasing, and costs far less (outlines of areas are mostly such lines).
  bool thin = width <= 1.0;
  cairo_set_line_cap(cr, thin ? CAIRO_LINE_CAP_BUTT : layer.cap);
  cairo_set_line_join(cr, thin ? CAIRO_LINE_JOIN_BEVEL : layer.join);
  cairo_antialias_t antialias = cairo_get_antialias(cr);
  if (thin && antialias != CAIRO_ANTIALIAS_NONE) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  cairo_stroke(cr);
  cairo_set_antialias(cr, antialias);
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
  for (LONG i = count - 1; i >= 0; --i) {  // the first layer is drawn on top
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
    } else if (auto hatch = As<ICIMHatchFill>(item)) {
      layer->kind = Layer::Kind::Hatch;
      layer->rotation = DoubleOr(hatch.get(), &ICIMHatchFill::get_Rotation, 0.0);
      layer->separation = DoubleOr(hatch.get(), &ICIMHatchFill::get_Separation, 5.0);
      layer->offsetX = DoubleOr(hatch.get(), &ICIMHatchFill::get_OffsetX, 0.0);
      ComPtr<ICIMLineSymbol> line;
      hatch->get_LineSymbol(&line);
      if (!line) continue;
      layer->hatchLine = std::make_shared<CIMSymbolPainter>(As<ICIMSymbol>(line));
    } else if (auto pictureFill = As<ICIMPictureFill>(item)) {
      layer->kind = Layer::Kind::PictureFill;
      BSTR url = nullptr;
      pictureFill->get_URL(&url);
      layer->picture = PictureFromURL(TextOf(url));
      if (!layer->picture) continue;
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
        if (!frameJson.empty() && !doc.Parse(frameJson.c_str()).HasParseError() && doc.IsObject() && doc.HasMember("xmin")) {
          layer->frameXMin = doc["xmin"].GetDouble(), layer->frameYMin = doc["ymin"].GetDouble();
          layer->frameXMax = doc["xmax"].GetDouble(), layer->frameYMax = doc["ymax"].GetDouble();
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
          if (json.empty() || doc.Parse(json.c_str()).HasParseError() || !doc.IsObject()) continue;
          ReadRings(doc, &out.rings, &out.closed);
          ComPtr<ICIMSymbol> graphicSymbol;
          graphic->get_Symbol(&graphicSymbol);
          if (graphicSymbol) out.symbol = std::make_unique<CIMSymbolPainter>(graphicSymbol);
          if (!out.rings.empty() && out.symbol) layer->graphics.push_back(std::move(out));
        }
        if (layer->graphics.empty()) continue;
      } else if (auto picture = As<ICIMPictureMarker>(item)) {
        layer->kind = Layer::Kind::PictureMarker;
        BSTR url = nullptr;
        picture->get_URL(&url);
        layer->picture = PictureFromURL(TextOf(url));
        if (!layer->picture) continue;
        layer->scaleX = DoubleOr(picture.get(), &ICIMPictureMarker::get_ScaleX, 1.0);
        if (!(layer->scaleX > 0)) layer->scaleX = 1.0;
      } else {
        continue;
      }
    } else {
      continue;
    }
    layers_.push_back(layer);
  }
}

CIMSymbolPainter::~CIMSymbolPainter() = default;

void CIMSymbolPainter::MarkerExtent(double* width, double* height) const {
  double w = 0.0, h = 0.0;
  for (const auto& layer : layers_) {
    if (!IsMarker(*layer)) continue;
    double a = (layer->rotation + angle_) * M_PI / 180.0, lw = LayerWidth(*layer), lh = layer->size;
    double bw = std::fabs(lw * std::cos(a)) + std::fabs(lh * std::sin(a));
    double bh = std::fabs(lw * std::sin(a)) + std::fabs(lh * std::cos(a));
    w = std::max(w, bw + 2 * std::fabs(layer->offsetX));
    h = std::max(h, bh + 2 * std::fabs(layer->offsetY));
  }
  if (width) *width = w;
  if (height) *height = h;
}


void CIMSymbolPainter::DrawFill(KRG::Canvas& canvas, const PathFn& path) const {
  cairo_t* cr = canvas.Context();
  for (const auto& layer : layers_) {
    switch (layer->kind) {
      case Layer::Kind::Fill:
        cairo_new_path(cr);
        path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        KRG::Canvas::SetSource(cr, layer->color);
        cairo_fill(cr);
        break;
      case Layer::Kind::Stroke:
        Stroke(canvas, *layer, path);
        break;
      case Layer::Kind::Hatch: {
        cairo_save(cr);
        cairo_new_path(cr);
        path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr);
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
        layer->hatchLine->DrawLine(canvas, [&](cairo_t* c) {
          for (double k = std::floor((across0 - offset) / step); k * step + offset <= across1 + step; ++k) {
            double px = -dy * (k * step + offset), py = dx * (k * step + offset);
            cairo_move_to(c, px + dx * along0, py + dy * along0);
            cairo_line_to(c, px + dx * along1, py + dy * along1);
          }
        });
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
        cairo_new_path(cr);
        path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
        break;
      }
      default:
        break;
    }
  }
}

void CIMSymbolPainter::DrawLine(KRG::Canvas& canvas, const PathFn& path) const {
  for (const auto& layer : layers_)
    if (layer->kind == Layer::Kind::Stroke) Stroke(canvas, *layer, path);
}

void CIMSymbolPainter::DrawMarker(KRG::Canvas& canvas, double x, double y) const {
  cairo_t* cr = canvas.Context();
  for (const auto& layer : layers_) {
    if (!IsMarker(*layer)) continue;
    double sizePx = canvas.PointsToPixels(layer->size);
    cairo_save(cr);
    cairo_translate(cr, x + canvas.PointsToPixels(layer->offsetX), y - canvas.PointsToPixels(layer->offsetY));
    double rotation = layer->rotation + angle_;
    if (rotation != 0.0) cairo_rotate(cr, -rotation * M_PI / 180.0);
    if (layer->kind == Layer::Kind::PictureMarker) {
      double w = layer->picture->Width(), h = layer->picture->Height();
      double scale = sizePx / std::max(h, 1.0);
      cairo_scale(cr, scale * layer->scaleX, scale);
      cairo_set_source_surface(cr, layer->picture->Surface(), -w / 2, -h / 2);
      cairo_paint(cr);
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
        g.closed ? g.symbol->DrawFill(canvas, path) : g.symbol->DrawLine(canvas, path);
      }
    }
    cairo_restore(cr);
  }
}

}  // namespace Kesh
