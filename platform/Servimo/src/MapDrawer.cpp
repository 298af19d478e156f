#include "MapDrawer.h"

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>
#include <Tabulon/ClassIds.h>
#include <ogr_geometry.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <memory>

#include <Mervel/CIMSymbolPainter.h>
#include <Mervel/CIMValues.h>

namespace servimo {
using namespace Kesh;
namespace {

std::shared_ptr<CIMSymbolPainter> PainterOf(ICIMSymbolReference* reference) {
  ComPtr<ICIMSymbol> symbol;
  if (reference) reference->get_Symbol(&symbol);
  return symbol ? std::make_shared<CIMSymbolPainter>(symbol) : nullptr;
}

// The description of the thread's error info (taking it), else the code.
std::wstring ErrorText(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  BSTR description = nullptr;
  std::wstring text;
  if (GetErrorInfo(0, &info) == S_OK && info && SUCCEEDED(info->GetDescription(&description)) && description)
    text = description;
  SysFreeString(description);
  if (text.empty()) {
    wchar_t code[32];
    swprintf(code, 32, L"error 0x%08X", unsigned(hr));
    text = code;
  }
  return text;
}

std::wstring ValueText(const VARIANT& v) {
  VARIANT text;
  VariantInit(&text);
  std::wstring result;
  if (v.vt == VT_NULL || v.vt == VT_EMPTY) return L"<Null>";
  if (v.vt == VT_R8 || v.vt == VT_R4) {
    double d = v.vt == VT_R8 ? v.dblVal : v.fltVal;
    if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_wstring(static_cast<long long>(d));
  }
  if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)) && text.bstrVal) result = text.bstrVal;
  VariantClear(&text);
  return result;
}

bool ValueNumber(const VARIANT& v, double* out) {
  VARIANT number;
  VariantInit(&number);
  bool ok = SUCCEEDED(VariantChangeType(&number, &v, 0, VT_R8));
  if (ok) *out = number.dblVal;
  VariantClear(&number);
  return ok;
}

// Chooses a feature's symbol from its renderer.
class SymbolChooser {
 public:
  explicit SymbolChooser(ICIMRenderer* renderer) {
    if (auto simple = As<ICIMSimpleRenderer>(renderer)) {
      ComPtr<ICIMSymbolReference> symbol;
      simple->get_Symbol(&symbol);
      default_ = PainterOf(symbol);
    } else if (auto unique = As<ICIMUniqueValueRenderer>(renderer)) {
      SAFEARRAY* fields = nullptr;
      unique->get_Fields(&fields);
      fields_ = TextsOf(fields);
      ComPtr<IArrayOfCIMUniqueValueGroup> groups;
      unique->get_Groups(&groups);
      LONG ng = 0;
      if (groups) groups->get_Count(&ng);
      for (LONG g = 0; g < ng; ++g) {
        ComPtr<ICIMUniqueValueGroup> group;
        groups->get_Item(g, &group);
        ComPtr<IArrayOfCIMUniqueValueClass> classes;
        if (group) group->get_Classes(&classes);
        LONG nc = 0;
        if (classes) classes->get_Count(&nc);
        for (LONG c = 0; c < nc; ++c) {
          ComPtr<ICIMUniqueValueClass> item;
          classes->get_Item(c, &item);
          ComPtr<ICIMSymbolReference> symbol;
          ComPtr<IArrayOfCIMUniqueValue> values;
          if (item) item->get_Symbol(&symbol), item->get_Values(&values);
          auto painter = PainterOf(symbol);
          LONG nv = 0;
          if (values) values->get_Count(&nv);
          for (LONG v = 0; v < nv; ++v) {
            ComPtr<ICIMUniqueValue> value;
            values->get_Item(v, &value);
            SAFEARRAY* texts = nullptr;
            if (value) value->get_FieldValues(&texts);
            std::wstring key;
            for (const auto& t : TextsOf(texts)) key += (key.empty() ? L"" : L"|") + t;
            unique_[key] = painter;
          }
        }
      }
      UseDefault(unique.get());
    } else if (auto breaks = As<ICIMClassBreaksRenderer>(renderer)) {
      BSTR field = nullptr;
      breaks->get_Field(&field);
      fields_.push_back(TextOf(field));
      minimum_ = DoubleOr(breaks.get(), &ICIMClassBreaksRenderer::get_MinimumBreak, -HUGE_VAL);
      ComPtr<IArrayOfCIMClassBreak> items;
      breaks->get_Breaks(&items);
      LONG n = 0;
      if (items) items->get_Count(&n);
      for (LONG i = 0; i < n; ++i) {
        ComPtr<ICIMClassBreak> item;
        items->get_Item(i, &item);
        ComPtr<ICIMSymbolReference> symbol;
        if (!item) continue;
        item->get_Symbol(&symbol);
        breaks_.emplace_back(DoubleOr(item.get(), &ICIMClassBreak::get_UpperBound, 0.0), PainterOf(symbol));
      }
      classBreaks_ = true;
      UseDefault(breaks.get());
    }
  }
  const std::vector<std::wstring>& Fields() const { return fields_; }
  // The first of the renderer's symbols that cannot be drawn; null when all can.
  const CIMSymbolPainter* Broken() const {
    auto broken = [](const std::shared_ptr<CIMSymbolPainter>& p) { return p && FAILED(p->Status()); };
    if (broken(default_)) return default_.get();
    for (const auto& [key, painter] : unique_)
      if (broken(painter)) return painter.get();
    for (const auto& [upper, painter] : breaks_)
      if (broken(painter)) return painter.get();
    return nullptr;
  }
  // `values` are the feature's values of Fields(), in order.
  const CIMSymbolPainter* Choose(const std::vector<VARIANT>& values) const {
    if (classBreaks_) {
      double x = 0;
      if (values.empty() || !ValueNumber(values[0], &x) || x < minimum_) return default_.get();
      for (const auto& [upper, painter] : breaks_)
        if (x <= upper) return painter.get();
      return default_.get();
    }
    if (!fields_.empty()) {
      std::wstring key;
      for (const auto& v : values) key += (key.empty() ? L"" : L"|") + ValueText(v);
      auto found = unique_.find(key);
      return found != unique_.end() ? found->second.get() : default_.get();
    }
    return default_.get();
  }

 private:
  template <class R>
  void UseDefault(R* renderer) {
    VARIANT_BOOL use = VARIANT_FALSE;
    ComPtr<ICIMSymbolReference> symbol;
    renderer->get_UseDefaultSymbol(&use);
    if (use != VARIANT_FALSE && renderer->get_DefaultSymbol(&symbol) == S_OK) default_ = PainterOf(symbol);
  }
  std::vector<std::wstring> fields_;
  std::shared_ptr<CIMSymbolPainter> default_;
  std::map<std::wstring, std::shared_ptr<CIMSymbolPainter>> unique_;
  std::vector<std::pair<double, std::shared_ptr<CIMSymbolPainter>>> breaks_;
  double minimum_ = -HUGE_VAL;
  bool classBreaks_ = false;
};

// One label class: the field its expression names ("[NAME]", "$feature.NAME",
// "$feature['NAME']") and its text symbol.
struct LabelClass {
  std::wstring field;
  KRG::TextStyle style;
};

std::wstring LabelField(std::wstring expression) {
  for (const wchar_t* prefix : {L"$feature.", L"$feature['", L"$feature[\""}) {
    size_t at = expression.find(prefix);
    if (at != std::wstring::npos) expression = expression.substr(at + wcslen(prefix));
  }
  std::wstring field;
  for (wchar_t c : expression)
    if (iswalnum(c) || c == L'_') field += c;
    else if (!field.empty()) break;
  return field;
}

std::vector<LabelClass> LabelClasses(IUnknown* classes, const KRG::Canvas& canvas) {
  std::vector<LabelClass> result;
  ComPtr<IArrayOfCIMLabelClass> array = As<IArrayOfCIMLabelClass>(classes);
  LONG n = 0;
  if (array) array->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ICIMLabelClass> item;
    array->get_Item(i, &item);
    if (!item) continue;
    VARIANT_BOOL visible = VARIANT_TRUE;
    if (item->get_Visibility(&visible) == S_OK && visible == VARIANT_FALSE) continue;
    BSTR expression = nullptr;
    item->get_Expression(&expression);
    LabelClass label;
    label.field = LabelField(TextOf(expression));
    if (label.field.empty()) continue;
    ComPtr<ICIMSymbolReference> reference;
    ComPtr<ICIMSymbol> symbol;
    item->get_TextSymbol(&reference);
    if (reference) reference->get_Symbol(&symbol);
    if (auto text = As<ICIMTextSymbol>(symbol)) {
      BSTR family = nullptr, style = nullptr;
      text->get_FontFamilyName(&family);
      text->get_FontStyleName(&style);
      std::wstring f = TextOf(family), s = TextOf(style);
      if (!f.empty()) label.style.family = ole::ToUtf8(f);
      label.style.bold = s.find(L"Bold") != std::wstring::npos;
      label.style.italic = s.find(L"Italic") != std::wstring::npos;
      label.style.sizePx = canvas.PointsToPixels(DoubleOr(text.get(), &ICIMTextSymbol::get_Height, 10.0));
      ComPtr<ICIMPolygonSymbol> fill, halo;
      text->get_Symbol(&fill);
      text->get_HaloSymbol(&halo);
      // The text colour is its fill symbol's first solid fill.
      auto colorOf = [](ICIMPolygonSymbol* polygon, KRG::RGBA* out) {
        ComPtr<ICIMMultiLayerSymbol> multi = As<ICIMMultiLayerSymbol>(polygon);
        ComPtr<IArrayOfCIMSymbolLayer> layers;
        if (multi) multi->get_SymbolLayers(&layers);
        LONG count = 0;
        if (layers) layers->get_Count(&count);
        for (LONG k = 0; k < count; ++k) {
          ComPtr<ICIMSymbolLayer> layer;
          layers->get_Item(k, &layer);
          ComPtr<ICIMColor> color;
          if (auto solid = As<ICIMSolidFill>(layer)) solid->get_Color(&color);
          if (ColorOf(color, out)) return true;
        }
        return false;
      };
      colorOf(fill, &label.style.color);
      if (halo && colorOf(halo, &label.style.haloColor))
        label.style.haloPx = canvas.PointsToPixels(DoubleOr(text.get(), &ICIMTextSymbol::get_HaloSize, 1.0));
    }
    label.style.align = KRG::TextAlign::Center;
    label.style.baseline = KRG::TextBaseline::Middle;
    result.push_back(label);
  }
  return result;
}

// A point inside an area (its largest part), else its centroid.
bool LabelPoint(const OGRGeometry& g, OGRPoint* out) {
  const OGRGeometry* part = &g;
  if (wkbFlatten(g.getGeometryType()) == wkbMultiPolygon) {
    double best = -1;
    for (const OGRPolygon* p : *g.toMultiPolygon())
      if (p->get_Area() > best) best = p->get_Area(), part = p;
  }
  if (wkbFlatten(part->getGeometryType()) == wkbPolygon && part->toPolygon()->PointOnSurface(out) == OGRERR_NONE) return true;
  return part->Centroid(out) == OGRERR_NONE;
}

// A label placed: its box (pixels) and what it draws once every layer is drawn, so that
// no feature drawn later covers it.
struct Placed {
  double x0, y0, x1, y1;
  std::string text;
  double x, y;
  KRG::TextStyle style;
};

class LayerDrawer {
 public:
  LayerDrawer(const DrawFrame& frame, KRG::Canvas& canvas) : frame_(frame), canvas_(canvas) {
    // A rotated image shows the box of its extent turned about the centre.
    const WKSEnvelope& e = frame.extent;
    double a = frame.rotation * M_PI / 180.0, w = e.XMax - e.XMin, h = e.YMax - e.YMin;
    double halfW = (std::fabs(w * std::cos(a)) + std::fabs(h * std::sin(a))) / 2;
    double halfH = (std::fabs(w * std::sin(a)) + std::fabs(h * std::cos(a))) / 2;
    double cx = (e.XMin + e.XMax) / 2, cy = (e.YMin + e.YMax) / 2;
    shown_ = WKSEnvelope{cx - halfW, cy - halfH, cx + halfW, cy + halfH};
    // The same box in pixels of the unturned image, where labels are placed.
    double r = frame.resolution;
    shownPixels_ = WKSEnvelope{(w / 2 - halfW) / r, (h / 2 - halfH) / r, (w / 2 + halfW) / r, (h / 2 + halfH) / r};
  }

  // S_OK when drawn, S_FALSE for a layer without features of its own (a group, or one
  // whose data could not be opened), else the failure with error info.
  HRESULT Draw(IMELayer* layer, const LayerDescription& description, std::vector<Placed>* placed) {
    ComPtr<IFeatureClass> fc;
    if (layer->get_FeatureClass(&fc) != S_OK || !fc) return S_FALSE;
    ComPtr<ICIMLayerDefinition> definition;
    layer->get_LayerDefinition(&definition);
    ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
    ComPtr<ICIMRenderer> renderer = As<ICIMRenderer>(description.renderer);
    if (!renderer && feature) feature->get_Renderer(&renderer);
    SymbolChooser chooser(renderer);
    if (const CIMSymbolPainter* broken = chooser.Broken()) return KRG::ReportError(broken->Status(), broken->Error().c_str());
    ComPtr<IUnknown> labelSource = description.labelClasses;
    ComPtr<IArrayOfCIMLabelClass> own;
    if (!labelSource && feature && feature->get_LabelClasses(&own) == S_OK) labelSource = own.As<IUnknown>();
    std::vector<LabelClass> labels = description.showLabels ? LabelClasses(labelSource, canvas_) : std::vector<LabelClass>();

    // The transformation from the data's reference to the drawing's.
    ComPtr<IGeoDataset> geo = fc.As<IGeoDataset>();
    ComPtr<ISpatialReference> dataSr;
    if (geo) geo->get_SpatialReference(&dataSr);
    const OGRSpatialReference* source = formix::GetOgrSpatialReference(dataSr);
    std::unique_ptr<OGRCoordinateTransformation> transform;
    if (source && frame_.sr && !source->IsSame(frame_.sr)) {
      transform = Transformation(*source, *frame_.sr);
      if (!transform) return KRG::ReportError(E_FAIL, L"The layer's data cannot be projected into the map's spatial reference.");
    }
    transform_ = transform.get();

    ComPtr<IQueryFilter> filter;
    ComPtr<ISpatialFilter> spatial;
    if (!transform_ && SUCCEEDED(QzCreateInstance(tabulon::CLSID_SpatialFilter, nullptr, CLSCTX_ALL, IID_ISpatialFilter,
                                                  spatial.OutVoid()))) {
      ComPtr<IEnvelope> box;
      if (SUCCEEDED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, box.OutVoid())) && box) {
        box->PutCoords(shown_.XMin, shown_.YMin, shown_.XMax, shown_.YMax);
        if (dataSr) box->putref_SpatialReference(dataSr);
        spatial->putref_Geometry(box);
      }
      filter = spatial.As<IQueryFilter>();
    } else {
      QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
    }
    if (filter && !description.definitionExpression.IsEmpty()) {
      BString where(description.definitionExpression.c_str());
      filter->put_WhereClause(where);
    }
    if (!filter) return KRG::ReportError(E_OUTOFMEMORY, L"The layer's query filter could not be created.");
    ComPtr<ICursor> cursor;
    HRESULT hr = fc->Search(filter, VARIANT_TRUE, &cursor);
    if (FAILED(hr)) return KRG::ReportError(hr, (L"The layer's features could not be queried: " + ErrorText(hr)).c_str());
    if (!cursor) return KRG::ReportError(E_FAIL, L"The layer's query gave no cursor.");
    std::vector<LONG> fieldIndex, labelIndex;
    for (const auto& name : chooser.Fields()) {
      LONG index = -1;
      BString b(name.c_str());
      cursor->FindField(b, &index);
      fieldIndex.push_back(index);
    }
    for (const auto& label : labels) {
      LONG index = -1;
      BString b(label.field.c_str());
      cursor->FindField(b, &index);
      labelIndex.push_back(index);
    }
    ComPtr<IRow> row;
    std::vector<VARIANT> values(fieldIndex.size());
    while ((hr = cursor->NextRow(&row)) == S_OK && row) {
      ComPtr<IFeature> f = row.As<IFeature>();
      ComPtr<IGeometry> shape;
      if (!f || f->get_Shape(&shape) != S_OK || !shape) continue;
      const OGRGeometry* g = formix::GetOgrGeometry(shape);
      if (!g) continue;
      for (size_t i = 0; i < fieldIndex.size(); ++i) {
        VariantInit(&values[i]);
        if (fieldIndex[i] >= 0) row->get_Value(fieldIndex[i], &values[i]);
      }
      const CIMSymbolPainter* painter = chooser.Choose(values);
      for (auto& v : values) VariantClear(&v);
      if (painter) DrawGeometry(*g, *painter);
      for (size_t i = 0; i < labels.size(); ++i) {
        if (labelIndex[i] < 0) continue;
        VARIANT v;
        VariantInit(&v);
        row->get_Value(labelIndex[i], &v);
        std::wstring text = v.vt == VT_NULL ? L"" : ValueText(v);
        VariantClear(&v);
        Label(*g, ole::ToUtf8(text), labels[i].style, placed);
      }
    }
    if (FAILED(hr)) return KRG::ReportError(hr, (L"The layer's features could not be read: " + ErrorText(hr)).c_str());
    return S_OK;
  }

 private:
  // Coordinates of the drawing's reference to pixels.
  void MapToPixel(double x, double y, double* px, double* py) const {
    *px = (x - frame_.extent.XMin) / frame_.resolution;
    *py = (frame_.extent.YMax - y) / frame_.resolution;
  }
  // Coordinates of the data to pixels.
  bool ToPixel(double x, double y, double* px, double* py) const {
    if (transform_ && !transform_->Transform(1, &x, &y)) return false;
    MapToPixel(x, y, px, py);
    return std::isfinite(*px) && std::isfinite(*py);
  }
  // Pixel points of a line or ring, projected in one call; points that cannot be
  // projected are left out.
  using Ring = std::vector<std::pair<double, double>>;
  void AddRing(const OGRLineString& line, std::vector<Ring>* rings) const {
    const size_t n = static_cast<size_t>(line.getNumPoints());
    std::vector<double> x(n), y(n);
    std::vector<int> ok(n, TRUE);
    line.getPoints(x.data(), sizeof(double), y.data(), sizeof(double));
    if (transform_ && n > 0) transform_->Transform(n, x.data(), y.data(), nullptr, ok.data());
    Ring ring;
    for (size_t i = 0; i < n; ++i) {
      double px, py;
      MapToPixel(x[i], y[i], &px, &py);
      if (ok[i] && std::isfinite(px) && std::isfinite(py)) ring.emplace_back(px, py);
    }
    if (!ring.empty()) rings->push_back(std::move(ring));
  }
  void AddPolygon(const OGRPolygon& polygon, std::vector<Ring>* rings) const {
    if (polygon.getExteriorRing()) AddRing(*polygon.getExteriorRing(), rings);
    for (int i = 0; i < polygon.getNumInteriorRings(); ++i) AddRing(*polygon.getInteriorRing(i), rings);
  }
  static void Path(cairo_t* cr, const std::vector<Ring>& rings, bool close) {
    for (const Ring& ring : rings) {
      cairo_move_to(cr, ring[0].first, ring[0].second);
      for (size_t i = 1; i < ring.size(); ++i) cairo_line_to(cr, ring[i].first, ring[i].second);
      if (close) cairo_close_path(cr);
    }
  }
  void DrawGeometry(const OGRGeometry& g, const CIMSymbolPainter& painter) {
    std::vector<Ring> rings;
    switch (wkbFlatten(g.getGeometryType())) {
      case wkbPolygon:
        AddPolygon(*g.toPolygon(), &rings);
        painter.DrawFill(canvas_, [&](cairo_t* cr) { Path(cr, rings, true); });
        break;
      case wkbMultiPolygon:
        for (const OGRPolygon* p : *g.toMultiPolygon()) AddPolygon(*p, &rings);
        painter.DrawFill(canvas_, [&](cairo_t* cr) { Path(cr, rings, true); });
        break;
      case wkbLineString:
        AddRing(*g.toLineString(), &rings);
        painter.DrawLine(canvas_, [&](cairo_t* cr) { Path(cr, rings, false); });
        break;
      case wkbMultiLineString:
        for (const OGRLineString* l : *g.toMultiLineString()) AddRing(*l, &rings);
        painter.DrawLine(canvas_, [&](cairo_t* cr) { Path(cr, rings, false); });
        break;
      case wkbPoint: {
        double px, py;
        if (ToPixel(g.toPoint()->getX(), g.toPoint()->getY(), &px, &py)) painter.DrawMarker(canvas_, px, py);
        break;
      }
      case wkbMultiPoint:
        for (const OGRPoint* p : *g.toMultiPoint()) {
          double px, py;
          if (ToPixel(p->getX(), p->getY(), &px, &py)) painter.DrawMarker(canvas_, px, py);
        }
        break;
      default:
        break;
    }
  }
  // Places a label at the feature's anchor (a point inside an area) unless it would
  // overlap one already placed; labels are drawn after all layers.
  void Label(const OGRGeometry& g, const std::string& text, const KRG::TextStyle& style, std::vector<Placed>* placed) {
    if (text.empty()) return;
    OGRPoint anchor;
    bool isPoint = wkbFlatten(g.getGeometryType()) == wkbPoint;
    if (isPoint) anchor = *g.toPoint();
    else if (!LabelPoint(g, &anchor)) return;
    double px, py, w, h;
    if (!ToPixel(anchor.getX(), anchor.getY(), &px, &py)) return;
    canvas_.MeasureText(text, style, &w, &h);
    if (isPoint) py -= h * 0.8;  // above the marker
    Placed box{px - w / 2, py - h / 2, px + w / 2, py + h / 2, text, px, py, style};
    const WKSEnvelope& shown = shownPixels_;
    if (box.x1 < shown.XMin || box.y1 < shown.YMin || box.x0 > shown.XMax || box.y0 > shown.YMax) return;
    for (const Placed& other : *placed)
      if (box.x0 < other.x1 && other.x0 < box.x1 && box.y0 < other.y1 && other.y0 < box.y1) return;
    placed->push_back(std::move(box));
  }

  const DrawFrame& frame_;
  KRG::Canvas& canvas_;
  WKSEnvelope shown_;  // the map box the image shows, in the drawing's reference
  WKSEnvelope shownPixels_;
  OGRCoordinateTransformation* transform_ = nullptr;
};

bool InScaleRange(ICIMLayerDefinition* definition, double scale) {
  double minScale = DoubleOr(definition, &ICIMLayerDefinition::get_MinScale, 0.0);
  double maxScale = DoubleOr(definition, &ICIMLayerDefinition::get_MaxScale, 0.0);
  return !(minScale > 0 && scale > minScale) && !(maxScale > 0 && scale < maxScale);
}

}  // namespace

std::unique_ptr<OGRCoordinateTransformation> Transformation(const OGRSpatialReference& source,
                                                            const OGRSpatialReference& target) {
  OGRSpatialReference s(source), t(target);
  s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  t.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&s, &t));
}

HRESULT DrawLayers(const CXMapView& view, const DrawFrame& frame, KRG::Canvas& canvas) {
  static const ServerLogger logger(L"DynamicMapService");
  std::vector<CXViewLayer*> layers;
  view.GetViewLayers(nullptr, true, false, layers, frame.scale);
  cairo_t* cr = canvas.Context();
  cairo_save(cr);
  if (frame.rotation != 0.0) {
    cairo_translate(cr, canvas.Width() / 2.0, canvas.Height() / 2.0);
    cairo_rotate(cr, -frame.rotation * M_PI / 180.0);
    cairo_translate(cr, -canvas.Width() / 2.0, -canvas.Height() / 2.0);
  }
  // The layers under each group (by parent id; -1: the map), top first as listed.
  std::set<long> ids;
  for (const CXViewLayer* layer : layers) ids.insert(layer->Number());
  std::map<long, std::vector<const CXViewLayer*>> members;
  for (const CXViewLayer* layer : layers) {
    long parent = layer->Description().parentLayerId;
    members[parent != layer->Number() && ids.count(parent) ? parent : -1].push_back(layer);
  }
  std::vector<Placed> placed;
  LayerDrawer drawer(frame, canvas);
  std::set<long> drawn;  // each layer once: parent ids that loop cannot recurse
  int tried = 0, failed = 0;
  HRESULT firstFailure = S_OK;
  std::wstring firstError;
  // Draws the layers under `parent` bottom first. A hidden group, or one out of its scale
  // range, hides its members; a transparent one shows them through its transparency.
  std::function<void(long)> drawMembers = [&](long parent) {
    auto found = members.find(parent);
    if (found == members.end()) return;
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
      const CXViewLayer* layer = *it;
      ComPtr<ICIMLayerDefinition> definition;
      layer->Layer()->get_LayerDefinition(&definition);
      if (!drawn.insert(layer->Number()).second || !layer->Description().visible || !InScaleRange(definition, frame.scale))
        continue;
      double transparency = layer->Description().transparency;
      if (transparency < 0) transparency = DoubleOr(definition.get(), &ICIMLayerDefinition::get_Transparency, 0.0);
      bool faded = transparency > 0;
      if (faded) cairo_push_group(cr);
      size_t labelled = placed.size();
      // A group layer draws its members only.
      HRESULT hr = drawer.Draw(layer->Layer(), layer->Description(), &placed);
      if (hr != S_FALSE) ++tried;
      if (FAILED(hr)) {
        // The layer is left out (its labels too) and the others still drawn.
        placed.resize(labelled);
        std::wstring error = ErrorText(hr);
        BSTR name = nullptr;
        layer->Layer()->get_Name(&name);
        std::wstring text = L"The layer \"" + std::wstring(name ? name : L"") + L"\" (id " + std::to_wstring(layer->Number()) +
                            L") was not drawn: " + error;
        SysFreeString(name);
        logger.LogMessage(1, L"DynamicMapService::ExportMapImage", kEngineErrorCode, text.c_str());
        if (failed++ == 0) firstFailure = hr, firstError = text;
      }
      drawMembers(layer->Number());
      if (faded) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(1.0 - transparency / 100.0, 0.0, 1.0));
      }
    }
  };
  drawMembers(-1);
  for (const Placed& label : placed) canvas.DrawText(label.text, label.x, label.y, 0.0, label.style);
  cairo_restore(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return KRG::ReportError(E_FAIL, (L"Drawing failed: " + ole::FromUtf8(cairo_status_to_string(cairo_status(cr)))).c_str());
  // Nothing drawn fails the drawing; some layers left out make it partial.
  if (failed > 0 && failed == tried) return KRG::ReportError(firstFailure, firstError.c_str());
  return failed > 0 ? S_FALSE : S_OK;
}

}  // namespace servimo
