// Text on the canvas: Pango lays it out (HarfBuzz shapes it, fontconfig picks the fonts
// and their fallbacks) and draws it through Cairo.
#include <pango/pangocairo.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "Krgapi/KRGCanvas.h"

namespace KRG {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, Unref>;
using ContextPtr = std::unique_ptr<PangoContext, Unref>;
using FontPtr = std::unique_ptr<PangoFont, Unref>;
struct FreeDescription {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using DescriptionPtr = std::unique_ptr<PangoFontDescription, FreeDescription>;

bool Drawable(const TextStyle& style) {
  return std::isfinite(style.sizePx) && style.sizePx > 0 && style.sizePx <= Canvas::kMaxTextPx;
}

DescriptionPtr Describe(const TextStyle& style) {
  DescriptionPtr desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), style.family.c_str());
  pango_font_description_set_weight(desc.get(), style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc.get(), style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc.get(), style.sizePx * PANGO_SCALE);
  if (!style.styleName.empty()) {
    // Pango reads the style words that follow a family; only weight, slant and width
    // are taken from them.
    DescriptionPtr named(pango_font_description_from_string(("Sans " + style.styleName).c_str()));
    pango_font_description_unset_fields(
        named.get(), PangoFontMask(~(PANGO_FONT_MASK_WEIGHT | PANGO_FONT_MASK_STYLE | PANGO_FONT_MASK_STRETCH)));
    pango_font_description_merge(desc.get(), named.get(), TRUE);
  }
  return desc;
}

// A context with fixed font options, so that the same text gives the same layout and
// pixels on every target: no hinting, unhinted metrics, unrounded positions and one
// default language whatever the process's locale.
ContextPtr NewContext(cairo_t* cr, bool antialias) {
  ContextPtr context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  pango_context_set_language(context.get(), pango_language_from_string("en"));
  if (cr) pango_cairo_update_context(cr, context.get());
  return context;
}

void SetText(PangoLayout* layout, const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);
}

LayoutPtr NewLayout(PangoContext* context, const std::string& text, const TextStyle& style) {
  LayoutPtr layout(pango_layout_new(context));
  DescriptionPtr desc = Describe(style);
  pango_layout_set_font_description(layout.get(), desc.get());
  SetText(layout.get(), text);
  // Lines of a text with line breaks line up as the anchor does.
  pango_layout_set_alignment(layout.get(), style.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                           : style.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
  if (!style.kerning) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_features_new("kern 0"));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
  }
  return layout;
}

LayoutPtr NewLayout(cairo_t* cr, const std::string& text, const TextStyle& style, bool antialias) {
  ContextPtr context = NewContext(cr, antialias);
  return NewLayout(context.get(), text, style);
}

// Measuring needs no target: one context of the fixed options serves every measure of
// the thread (its font map is the thread's too).
PangoContext* MeasuringContext() {
  thread_local ContextPtr context = NewContext(nullptr, true);
  return context.get();
}

TextMetrics Measure(PangoLayout* layout) {
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  const double s = PANGO_SCALE;
  TextMetrics m;
  m.width = logical.width / s;
  m.height = logical.height / s;
  m.baseline = (pango_layout_get_baseline(layout) - logical.y) / s;
  m.inkX = (ink.x - logical.x) / s;
  m.inkY = (ink.y - logical.y) / s;
  m.inkWidth = ink.width / s;
  m.inkHeight = ink.height / s;
  PangoLayoutIter* runs = pango_layout_get_iter(layout);
  do {
    if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(runs)) m.glyphs += run->glyphs->num_glyphs;
  } while (pango_layout_iter_next_run(runs));
  pango_layout_iter_free(runs);
  return m;
}

// Where the layout's top left goes for the anchor at the origin.
void Origin(const TextMetrics& m, const TextStyle& style, double* dx, double* dy) {
  *dx = style.align == TextAlign::Center ? -m.width / 2 : style.align == TextAlign::Right ? -m.width : 0.0;
  *dy = -m.baseline;
  switch (style.baseline) {
    case TextBaseline::Top: *dy = 0; break;
    case TextBaseline::Middle: *dy = -m.height / 2; break;
    case TextBaseline::Bottom: *dy = -m.height; break;
    case TextBaseline::Baseline: break;
  }
}

}  // namespace

// The default font map is per thread; making it starts the font configuration's reading.
void PrepareText() { pango_cairo_font_map_get_default(); }

void Canvas::MeasureText(const std::string& text, const TextStyle& style, TextMetrics* metrics) {
  if (!metrics) return;
  *metrics = TextMetrics();
  if (!Drawable(style)) return;
  // The extents depend on the text and its font only, and labels measure the same texts
  // on every drawing: they are kept for the process (a bounded number of them).
  using Key = std::tuple<std::string, std::string, std::string, double, int>;
  static std::mutex lock;
  static std::map<Key, TextMetrics> measured;
  Key key{text, style.family, style.styleName, style.sizePx,
          style.bold | style.italic << 1 | style.kerning << 2 | static_cast<int>(style.align) << 3};
  {
    std::lock_guard<std::mutex> guard(lock);
    auto found = measured.find(key);
    if (found != measured.end()) {
      *metrics = found->second;
      return;
    }
  }
  // One layout of each style serves the thread's measures: only its text changes.
  using StyleKey = std::tuple<std::string, std::string, double, int>;
  thread_local std::map<StyleKey, LayoutPtr> layouts;
  StyleKey styleKey{style.family, style.styleName, style.sizePx, std::get<4>(key)};
  auto reused = layouts.find(styleKey);
  if (reused == layouts.end()) {
    if (layouts.size() >= 64) layouts.clear();
    reused = layouts.emplace(std::move(styleKey), NewLayout(MeasuringContext(), std::string(), style)).first;
  }
  PangoLayout* layout = reused->second.get();
  SetText(layout, text);
  *metrics = Measure(layout);
  std::lock_guard<std::mutex> guard(lock);
  if (measured.size() >= 16384) measured.clear();
  measured.emplace(std::move(key), *metrics);
}

void Canvas::MeasureText(const std::string& text, const TextStyle& style, double* width, double* height) {
  TextMetrics m;
  MeasureText(text, style, &m);
  if (width) *width = m.width;
  if (height) *height = m.height;
}

void Canvas::DrawText(const std::string& text, double x, double y, double angleDegrees, const TextStyle& style) {
  if (text.empty() || !Drawable(style) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angleDegrees)) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_translate(cr_, x, y);
  if (angleDegrees != 0.0) cairo_rotate(cr_, -angleDegrees * M_PI / 180.0);
  LayoutPtr layout = NewLayout(cr_, text, style, textAntialias_);
  double dx, dy;
  Origin(Measure(layout.get()), style, &dx, &dy);
  if (style.haloPx > 0.0 && std::isfinite(style.haloPx)) {
    cairo_move_to(cr_, dx, dy);
    pango_cairo_layout_path(cr_, layout.get());
    SetSource(cr_, style.haloColor);
    cairo_set_line_width(cr_, style.haloPx * 2);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    KRG::Stroke(cr_);
  }
  cairo_move_to(cr_, dx, dy);
  SetSource(cr_, style.color);
  KRG::ShowLayout(cr_, layout.get());
  cairo_new_path(cr_);
  cairo_restore(cr_);
}

void Canvas::AddTextPath(const std::string& text, double x, double y, const TextStyle& style) {
  if (text.empty() || !Drawable(style) || !std::isfinite(x) || !std::isfinite(y)) return;
  LayoutPtr layout = NewLayout(cr_, text, style, textAntialias_);
  double dx, dy;
  Origin(Measure(layout.get()), style, &dx, &dy);
  cairo_move_to(cr_, x + dx, y + dy);
  pango_cairo_layout_path(cr_, layout.get());
}

GlyphLookup Canvas::FindGlyph(const TextStyle& style, char32_t character) {
  if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return GlyphLookup::NoGlyph;
  TextStyle sized = style;
  if (!Drawable(sized)) sized.sizePx = 16;
  ContextPtr context = NewContext(nullptr, true);
  DescriptionPtr desc = Describe(sized);
  FontPtr font(pango_font_map_load_font(pango_cairo_font_map_get_default(), context.get(), desc.get()));
  if (!font) return GlyphLookup::NoFont;
  // fontconfig answers with a stand-in for a family it does not have.
  DescriptionPtr found(pango_font_describe(font.get()));
  const char* family = pango_font_description_get_family(found.get());
  std::string wanted = style.family.substr(0, style.family.find(','));
  if (!family || g_ascii_strcasecmp(family, wanted.c_str()) != 0) return GlyphLookup::NoFont;
  return pango_font_has_char(font.get(), gunichar(character)) ? GlyphLookup::Found : GlyphLookup::NoGlyph;
}

}  // namespace KRG
