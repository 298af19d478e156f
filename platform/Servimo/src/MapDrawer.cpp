#include "MapDrawer.h"

#include <Servimo/RequestDefinition.h>

#include "DictionaryFeatures.h"
#include "DotDensityFields.h"
#include "DynamicLayer.h"
#include "LabelPlacer.h"
#include "ExtentProjection.h"
#include "FeatureClusters.h"
#include "FeatureConditions.h"
#include "HeatMapDrawing.h"
#include "MapClip.h"
#include "PieChartDrawing.h"
#include "RasterDrawer.h"
#include "RuleRendererPlan.h"
#include "SearchSupport.h"
#include "SymbolChooser.h"
#include "SymbolVariables.h"

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/ServerLogger.h>
#include <Tabulon/AnnotationClass.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <ogr_api.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <random>

#include <Mervel/CIMSymbolPainter.h>
#include <Mervel/DictionaryStyle.h>
#include <Mervel/SymbolWalks.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>
#include <Servimo/LineThinning.h>

namespace servimo {
using namespace Kesh;
namespace {

// Dots one drawing of a dot density layer may take; more fail the layer.
constexpr double kMaxDots = 2000000;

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


// One label class: the field its expression names ("[NAME]", "$feature.NAME",
// "$feature['NAME']") or the literal text it quotes ("\"text\""), its text symbol and its
// placement rules.
struct LabelClass {
  std::wstring field;
  std::wstring literal;  // drawn as it is when the expression is one quoted text
  KRG::TextStyle style;
  const LabelRules* rules = nullptr;
  std::wstring where;  // the features it labels (empty: all)
  // Labelling scales: shown from `maximumScale` out to `minimumScale` (0: no limit).
  double minimumScale = 0.0, maximumScale = 0.0;
};

// The placement engine the map's general placement properties name.
struct LabelEngine {
  bool corvane = false;
  bool cutByEdge = false;
};

// The places a standard class tries for line labels, best first: the sides its position
// flags name (above: `Above` on the image or `Left` of the line's direction; on the line;
// below: `Below` or `Right`) at the places along the line they name, ordered by their
// priorities (positive first, smaller first; ties above, on, below, then along, start,
// end); with no positive priority, all of them in that order. Empty (on the line,
// anywhere along) when the flags name no side or no place. The text lies level when
// `horizontal`, else bent along the line when `curved`, straight along it when
// `parallel`, else across it when `perpendicular`, else level.
std::vector<LinePlace> LinePlaces(ICIMStandardLabelPlacementProperties* standard, LineText* text) {
  ComPtr<ICIMStandardLinePosition> position;
  ComPtr<ICIMStandardLinePriorities> priorities;
  *text = LineText::Horizontal;
  if (standard->get_LinePosition(&position) != S_OK || !position) return {};
  standard->get_LinePriorities(&priorities);
  auto flag = [&](HRESULT (ICIMStandardLinePosition::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = VARIANT_FALSE;
    return ((*position).*get)(&value) == S_OK && value != VARIANT_FALSE;
  };
  using P = ICIMStandardLinePosition;
  using Q = ICIMStandardLinePriorities;
  if (!flag(&P::get_Horizontal)) {
    if (flag(&P::get_Curved)) *text = LineText::Curved;
    else if (flag(&P::get_Parallel)) *text = LineText::Parallel;
    else if (flag(&P::get_Perpendicular)) *text = LineText::Perpendicular;
  }
  const bool stretches[3] = {flag(&P::get_AnywhereAlong), flag(&P::get_AtStart), flag(&P::get_AtEnd)};
  struct Row {
    std::vector<LineSide> sides;
    HRESULT (Q::*get[3])(LONG*);  // along, start, end
  } rows[3] = {
      {{}, {&Q::get_AboveAlong, &Q::get_AboveStart, &Q::get_AboveEnd}},
      {{}, {&Q::get_CenterAlong, &Q::get_CenterStart, &Q::get_CenterEnd}},
      {{}, {&Q::get_BelowAlong, &Q::get_BelowStart, &Q::get_BelowEnd}},
  };
  if (flag(&P::get_Above)) rows[0].sides.push_back(LineSide::Above);
  if (flag(&P::get_Left)) rows[0].sides.push_back(LineSide::Left);
  if (flag(&P::get_OnLine)) rows[1].sides.push_back(LineSide::On);
  if (flag(&P::get_Below)) rows[2].sides.push_back(LineSide::Below);
  if (flag(&P::get_Right)) rows[2].sides.push_back(LineSide::Right);
  struct Candidate {
    LONG priority;
    LinePlace place;
  };
  std::vector<Candidate> candidates;
  static const LineStretch kStretches[3] = {LineStretch::Along, LineStretch::Start, LineStretch::End};
  for (const Row& row : rows)
    for (int s = 0; s < 3; ++s) {
      if (!stretches[s]) continue;
      LONG priority = 0;
      if (!priorities || ((*priorities).*row.get[s])(&priority) != S_OK) priority = 0;
      for (LineSide side : row.sides) candidates.push_back(Candidate{priority, LinePlace{side, kStretches[s]}});
    }
  const bool ranked = std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.priority > 0; });
  if (ranked) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.priority <= 0; }),
                     candidates.end());
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.priority < b.priority; });
  }
  std::vector<LinePlace> places;
  for (const Candidate& c : candidates) places.push_back(c.place);
  return places;
}

// Where and how the Corvane engine's line method puts a line's label: methods 0-3 on the
// line, 4-7 beside it (the offset side's row: above for 0, 1 and 3, below for 2 and 4;
// 3 and 4 by the line's direction; 0 any side), at the along-line position (2 and 1 near
// the start, 3 and 4 near the end, else anywhere); the text level (0, 4), straight along
// the line (1, 5), bent along it glyph by glyph (2, 6) or across it (3, 7). Labels
// beside the line keep the class's offset distance from it.
std::vector<LinePlace> CorvaneLinePlaces(ICIMCorvaneLabelPlacementProperties* corvane, LineText* text) {
  LONG method = 0, side = 1, position = 0;
  if (corvane->get_LinePlacementMethod(&method) != S_OK) method = 0;
  switch (method) {
    case 1: case 5: *text = LineText::Parallel; break;
    case 2: case 6: *text = LineText::Curved; break;
    case 3: case 7: *text = LineText::Perpendicular; break;
    default: *text = LineText::Horizontal; break;
  }
  ComPtr<ICIMCorvaneAlongLinePosition> along;
  if (corvane->get_AlongLinePosition(&along) != S_OK || !along || along->get_Position(&position) != S_OK) position = 0;
  const LineStretch stretch = position == 1 || position == 2 ? LineStretch::Start
                              : position == 3 || position == 4 ? LineStretch::End
                                                               : LineStretch::Along;
  const bool centred = method >= 0 && method <= 3;
  if (centred) return {LinePlace{LineSide::On, stretch}};
  if (corvane->get_LineOffsetSide(&side) != S_OK) side = 1;
  if (side == 0)
    return {LinePlace{LineSide::Above, stretch}, LinePlace{LineSide::Below, stretch}, LinePlace{LineSide::Left, stretch},
            LinePlace{LineSide::Right, stretch}};
  const LineSide row = side == 2 ? LineSide::Below : side == 3 ? LineSide::Left : side == 4 ? LineSide::Right : LineSide::Above;
  return {LinePlace{row, stretch}};
}

// A class's placement rules from the properties of `engine`.
LabelRules RulesOf(ICIMLabelClass* item, const LabelEngine& engine, const KRG::Canvas& canvas) {
  LabelRules rules;
  BSTR name = nullptr;
  item->get_Name(&name);
  rules.name = TextOf(name);
  LONG priority = 0;
  item->get_Priority(&priority);
  rules.priority = priority;
  rules.cutByEdge = engine.cutByEdge;
  long ranks[8] = {0, 0, 1, 0, 2, 0, 0, 3};  // without priorities: above right, centre right, below right
  auto readRanks = [&](auto* priorities) {
    if (!priorities) return;
    LONG values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    priorities->get_AboveLeft(&values[0]), priorities->get_AboveCenter(&values[1]);
    priorities->get_AboveRight(&values[2]), priorities->get_CenterLeft(&values[3]);
    priorities->get_CenterRight(&values[4]), priorities->get_BelowLeft(&values[5]);
    priorities->get_BelowCenter(&values[6]), priorities->get_BelowRight(&values[7]);
    if (std::any_of(values, values + 8, [](LONG v) { return v > 0; })) std::copy(values, values + 8, ranks);
  };
  ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
  ComPtr<ICIMStandardLabelPlacementProperties> standard;
  // A class that carries no properties for the map's engine is placed by those it carries.
  if (engine.corvane) item->get_CorvaneLabelPlacementProperties(&corvane);
  if (!corvane) item->get_StandardLabelPlacementProperties(&standard);
  if (corvane) {
    VARIANT_BOOL overrun = VARIANT_FALSE, largest = VARIANT_TRUE, duplicates = VARIANT_FALSE, overlap = VARIANT_FALSE;
    corvane->get_AllowOverrun(&overrun);
    corvane->get_LabelLargestPart(&largest);
    corvane->get_RemoveDuplicates(&duplicates);
    corvane->get_AllowLabelOverlap(&overlap);
    rules.insideShare = overrun == VARIANT_FALSE ? 0.9 : 0.5;
    rules.largestPart = rules.largestLinePart = largest != VARIANT_FALSE;
    rules.removeDuplicates = duplicates != VARIANT_FALSE;
    rules.overlap = overlap != VARIANT_FALSE;
    using Corvane = ICIMCorvaneLabelPlacementProperties;
    rules.duplicateDistance = canvas.PointsToPixels(DoubleOr(corvane.get(), &Corvane::get_RemoveDuplicatesDistance, 0.0));
    rules.offset = canvas.PointsToPixels(DoubleOr(corvane.get(), &Corvane::get_OffsetDistance, 1.0));
    ComPtr<ICIMCorvanePointPriorities> priorities;
    corvane->get_PointPriorities(&priorities);
    readRanks(priorities.get());
    rules.linePlaces = CorvaneLinePlaces(corvane.get(), &rules.lineText);
  } else {
    VARIANT_BOOL inside = VARIANT_FALSE, overlap = VARIANT_FALSE;
    if (standard) standard->get_LabelsInsidePolygon(&inside), standard->get_OverlapLabels(&overlap);
    rules.insideShare = inside != VARIANT_FALSE ? 0.9 : 0.0;
    rules.overlap = overlap != VARIANT_FALSE;
    rules.offset = canvas.PointsToPixels(1.0);
    const double lineOffset = standard ? DoubleOr(standard.get(), &ICIMStandardLabelPlacementProperties::get_LineOffset, 0.0) : 0.0;
    if (std::isfinite(lineOffset)) rules.lineOffset = canvas.PointsToPixels(lineOffset);
    ComPtr<ICIMStandardPointPriorities> priorities;
    if (standard) standard->get_PointPriorities(&priorities);
    readRanks(priorities.get());
    // How many labels a line or polygon gets: 0 each line part, the largest polygon part;
    // 1 one per name (a line's touching parts joined, duplicates removed anywhere); 2 the
    // longest or largest part, duplicates removed within 216 points; 3 each part of either.
    // Points keep their duplicates.
    LONG count = -1;
    if (!standard || standard->get_LabelCountOption(&count) != S_OK) count = -1;
    rules.pointDuplicates = false;
    if (count >= 0 && count <= 3) {
      rules.largestPart = count != 3;
      rules.largestLinePart = count == 1 || count == 2;
      rules.mergeLines = count == 1;
      rules.removeDuplicates = count == 1 || count == 2;
      rules.duplicateDistance = count == 2 ? canvas.PointsToPixels(216) : 0.0;
    }
    if (standard) rules.linePlaces = LinePlaces(standard.get(), &rules.lineText);
  }
  rules.zones = ZonesByRank(ranks);
  return rules;
}

// The text of an expression that is one quoted text ("text", a quote inside written
// twice); false for any other expression.
bool LabelLiteral(const std::wstring& expression, std::wstring* text) {
  const size_t first = expression.find_first_not_of(L" \t\r\n");
  const size_t last = expression.find_last_not_of(L" \t\r\n");
  if (first == std::wstring::npos || last - first < 2 || expression[first] != L'"' || expression[last] != L'"')
    return false;
  std::wstring inner;
  for (size_t i = first + 1; i < last; ++i) {
    if (expression[i] == L'"' && (i + 1 >= last || expression[++i] != L'"')) return false;
    inner += expression[i];
  }
  *text = inner;
  return true;
}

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

// The "ORDER BY" clause of a drawing order over the fields of `fc` (empty without entries);
// a field the layer lacks fails the drawing, never draws it unordered.
HRESULT DrawingOrderClause(IArrayOfCIMOrderByInfo* order, IFeatureClass* fc, std::wstring* clause) {
  clause->clear();
  LONG count = 0;
  if (!order || FAILED(order->get_Count(&count))) return S_OK;
  const ComPtr<ITable> table = ComPtr<IFeatureClass>(fc).As<ITable>();
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMOrderByInfo> info;
    BString field;
    if (FAILED(order->get_Item(i, &info)) || !info || FAILED(info->get_Field(field.Out())) || field.IsEmpty())
      return KRG::ReportError(E_INVALIDARG, L"An entry of the drawing order names no field.");
    LONG index = -1;
    if (!table || FAILED(table->FindField(field.get(), &index)) || index < 0)
      return KRG::ReportError(E_INVALIDARG, (L"The drawing order's field \"" + field.str() + L"\" is not a field of the layer.").c_str());
    VARIANT_BOOL ascending = VARIANT_TRUE;
    if (info->get_AscendingOrder(&ascending) != S_OK) ascending = VARIANT_TRUE;
    *clause += (clause->empty() ? L"ORDER BY " : L", ") + field.str() + (ascending ? L" ASC" : L" DESC");
  }
  return S_OK;
}

// Labelling scales: shown from `maximumScale` out to `minimumScale` (0: no limit).
bool ShownAt(const LabelClass& label, double scale) {
  return !(label.minimumScale > 0 && scale > label.minimumScale) && !(label.maximumScale > 0 && scale < label.maximumScale);
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && !b[i];
}

std::vector<LabelClass> LabelClasses(IUnknown* classes, const KRG::Canvas& canvas, const LabelEngine& engine,
                                     std::deque<LabelRules>* rules) {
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
    const std::wstring expressionText = TextOf(expression);
    if (!LabelLiteral(expressionText, &label.literal)) label.field = LabelField(expressionText);
    if (label.field.empty() && label.literal.empty()) continue;
    BSTR where = nullptr;
    item->get_WhereClause(&where);
    label.where = TextOf(where);
    const auto limit = [](double value) { return std::isfinite(value) && value > 0 ? value : 0.0; };
    label.minimumScale = limit(DoubleOr(item.get(), &ICIMLabelClass::get_MinimumScale, 0.0));
    label.maximumScale = limit(DoubleOr(item.get(), &ICIMLabelClass::get_MaximumScale, 0.0));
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
      label.style.styleName = ole::ToUtf8(s);
      VARIANT_BOOL kerning = VARIANT_TRUE;
      if (text->get_Kerning(&kerning) == S_OK) label.style.kerning = kerning != VARIANT_FALSE;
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
    rules->push_back(RulesOf(item, engine, canvas));
    rules->back().order = static_cast<int>(rules->size());
    label.rules = &rules->back();
    result.push_back(label);
  }
  return result;
}

class LayerDrawer {
 public:
  LayerDrawer(const DrawFrame& frame, KRG::Canvas& canvas, const LabelEngine& engine)
      : frame_(frame), canvas_(canvas), engine_(engine) {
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

  const WKSEnvelope& ShownPixels() const { return shownPixels_; }
  // The map description drawn and the map's reference scale (0: none).
  void SetMap(const MapDescription* map, double referenceScale) { map_ = map, referenceScale_ = referenceScale; }

  // S_OK when drawn, S_FALSE for a layer without features of its own (a group, or one
  // whose data could not be opened), else the failure with error info.
  HRESULT Draw(IMELayer* layer, const LayerDescription& description, LabelPlacer* placer) {
    ComPtr<IFeatureClass> fc;
    // The description's data source, when it names one, stands in for the layer's own.
    fc = As<IFeatureClass>(description.dataSource);
    if (description.dataSource && !fc) return KRG::ReportError(E_INVALIDARG, L"The layer's data source is not a feature class.");
    if (!fc && (layer->get_FeatureClass(&fc) != S_OK || !fc)) return S_FALSE;
    ComPtr<ICIMLayerDefinition> definition;
    layer->get_LayerDefinition(&definition);
    ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
    ComPtr<ICIMRenderer> renderer = As<ICIMRenderer>(description.renderer);
    if (!renderer && feature) feature->get_Renderer(&renderer);
    // A rule renderer holding classes of its own draws them class by class, each class by a
    // query of its own; otherwise it names a rule class of the data.
    std::vector<InlineRuleClass> ruleClasses;
    if (ComPtr<ICIMRuleRenderer> rules = renderer.As<ICIMRuleRenderer>()) {
      ruleClasses = InlineRuleClasses(rules.get());
      if (ruleClasses.empty()) renderer = RuleRendererAsUniqueValues(rules.get(), fc.get());
      else renderer.Reset();
    }
    SymbolChooser chooser(renderer);
    if (const CIMSymbolPainter* broken = chooser.Broken()) return KRG::ReportError(broken->Status(), broken->Error().c_str());
    // Heat maps, dot densities, charts and dictionaries draw in a pass of their own, by
    // their own variables.
    const bool ownPassKind = renderer.As<ICIMHeatMapRenderer>() || renderer.As<ICIMDotDensityRenderer>() ||
                             renderer.As<ICIMChartRenderer>() || renderer.As<ICIMDictionaryRenderer>();
    const SymbolVariables variables(ownPassKind ? nullptr : renderer.get());
    if (FAILED(variables.Status())) return KRG::ReportError(variables.Status(), variables.Error().c_str());
    std::vector<std::shared_ptr<CIMSymbolPainter>> classPainters;
    for (const InlineRuleClass& ruleClass : ruleClasses) {
      std::shared_ptr<CIMSymbolPainter> painter = PainterOf(ruleClass.symbol);
      if (painter && FAILED(painter->Status())) return KRG::ReportError(painter->Status(), painter->Error().c_str());
      classPainters.push_back(painter);
    }
    ComPtr<IUnknown> labelSource = description.labelClasses;
    ComPtr<IArrayOfCIMLabelClass> own;
    if (!labelSource && feature && feature->get_LabelClasses(&own) == S_OK) labelSource = own.As<IUnknown>();
    std::vector<LabelClass> labels =
        description.showLabels ? LabelClasses(labelSource, canvas_, engine_, &rules_) : std::vector<LabelClass>();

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
    // Projected data is found by the view's box taken into its reference along the curved
    // edges; a view that cannot be taken there queries everything.
    WKSEnvelope queryBox = shown_;
    const bool boxed = !transform_ || ProjectBox(*frame_.sr, *source, shown_, &queryBox);
    FeatureConditions conditions;
    if (map_) {
      HRESULT checked = conditions.Init(*map_, description, definition, source);
      if (FAILED(checked)) return checked;
    }
    symbolScale_ = description.scaleSymbols && referenceScale_ > 0 && frame_.scale > 0 ? referenceScale_ / frame_.scale : 1.0;
    FeatureClusters clusters;
    if (HRESULT reduced = clusters.Init(description.featureReduction, feature, frame_.scale, canvas_); FAILED(reduced))
      return reduced;
    // Features are drawn in the description's drawing order, else the layer's, else as read.
    ComPtr<IArrayOfCIMOrderByInfo> order = As<IArrayOfCIMOrderByInfo>(description.drawingOrder);
    if (!order)
      if (ComPtr<ICIMFeatureLayerDefinition> featureLayer = definition.As<ICIMFeatureLayerDefinition>())
        featureLayer->get_OrderBy(&order);
    std::wstring orderBy;
    if (HRESULT hr = DrawingOrderClause(order.get(), fc.get(), &orderBy); FAILED(hr)) return hr;

    // The features in the view's box (when it can be taken into the data's reference) that
    // `where` selects.
    const auto search = [&](const std::wstring& where, ComPtr<ICursor>& cursor) -> HRESULT {
      ComPtr<IQueryFilter> filter;
      ComPtr<ISpatialFilter> spatial;
      if (boxed && SUCCEEDED(QzCreateInstance(tabulon::CLSID_SpatialFilter, nullptr, CLSCTX_ALL, IID_ISpatialFilter,
                                              spatial.OutVoid()))) {
        ComPtr<IEnvelope> box;
        if (SUCCEEDED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, box.OutVoid())) && box) {
          box->PutCoords(queryBox.XMin, queryBox.YMin, queryBox.XMax, queryBox.YMax);
          if (dataSr) box->putref_SpatialReference(dataSr);
          spatial->putref_Geometry(box);
        }
        // The view is a box: envelope tests find what it shows, without exact relations.
        spatial->put_SpatialRel(tabulon::kSpatialRelEnvelopeIntersects);
        filter = spatial.As<IQueryFilter>();
      } else {
        QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
      }
      if (!filter) return KRG::ReportError(E_OUTOFMEMORY, L"The layer's query filter could not be created.");
      if (!where.empty()) {
        BString clause(where.c_str());
        filter->put_WhereClause(clause);
      }
      if (!orderBy.empty()) {
        ComPtr<IQueryFilterDefinition> postfix = filter.As<IQueryFilterDefinition>();
        if (!postfix || FAILED(postfix->put_PostfixClause(BString(orderBy.c_str()))))
          return KRG::ReportError(E_FAIL, L"The layer's drawing order could not be set.");
      }
      HRESULT hr = fc->Search(filter, VARIANT_TRUE, &cursor);
      if (FAILED(hr)) return KRG::ReportError(hr, (L"The layer's features could not be queried: " + ErrorText(hr)).c_str());
      if (!cursor) return KRG::ReportError(E_FAIL, L"The layer's query gave no cursor.");
      return S_OK;
    };
    // The definition as this request reads it: its parameters bound, its ranges and its
    // item slice applied.
    std::wstring definitionWhere;
    if (HRESULT hr = servimo::RequestDefinitionExpression(map_ ? *map_ : MapDescription(), layer, description.layerId,
                                                         description.definitionExpression.c_str(), &definitionWhere);
        FAILED(hr))
      return KRG::ReportError(hr, (L"The layer's definition could not be bound: " + ErrorText(hr)).c_str());
    // Renderers that draw all the features of the view in one pass of their own.
    const auto drawAll = [&](const std::function<HRESULT(ICursor*)>& draw) -> HRESULT {
      ComPtr<ICursor> cursor;
      if (HRESULT hr = search(definitionWhere, cursor); FAILED(hr)) return hr;
      return draw(cursor.get());
    };
    LONG featureType = tabulon::kFeatureTypeSimple;
    if (SUCCEEDED(fc->get_FeatureType(&featureType)) && featureType == tabulon::kFeatureTypeAnnotation)
      return drawAll([&](ICursor* cursor) { return DrawAnnotation(cursor); });
    // These renderers' features are labelled after their pass, as any other's.
    HRESULT ownPass = S_FALSE;
    if (ComPtr<ICIMHeatMapRenderer> heat = renderer.As<ICIMHeatMapRenderer>())
      ownPass = drawAll([&](ICursor* cursor) { return DrawHeatMap(heat.get(), cursor, conditions); });
    else if (ComPtr<ICIMDotDensityRenderer> dots = renderer.As<ICIMDotDensityRenderer>())
      ownPass = drawAll([&](ICursor* cursor) { return DrawDotDensity(dots.get(), cursor, conditions); });
    else if (ComPtr<ICIMChartRenderer> chart = renderer.As<ICIMChartRenderer>())
      ownPass = drawAll([&](ICursor* cursor) { return DrawPieChart(chart.get(), cursor, conditions); });
    else if (ComPtr<ICIMDictionaryRenderer> dictionary = renderer.As<ICIMDictionaryRenderer>())
      ownPass = drawAll([&](ICursor* cursor) { return DrawDictionary(dictionary.get(), cursor, conditions); });
    if (FAILED(ownPass)) return ownPass;
    ComPtr<ITable> table = fc.As<ITable>();
    // A class's where clause, checked on its own and joined to the definition expression.
    const auto classWhere = [&](const std::wstring& where, std::wstring* combined) -> HRESULT {
      if (where.empty()) return *combined = definitionWhere, S_OK;
      HRESULT hr = RuleClassWhereClause(table.get(), definitionWhere, where, combined);
      if (FAILED(hr)) return KRG::ReportError(hr, (L"A class's where clause was refused: " + ErrorText(hr)).c_str());
      return S_OK;
    };
    // Label classes out of their scale range label nothing; those with a where clause only
    // the features it selects (their ids, read by a query of the clause).
    std::vector<bool> labelShown(labels.size(), false);
    std::vector<std::unique_ptr<std::set<LONGLONG>>> labelMatches(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      const LabelClass& label = labels[i];
      labelShown[i] = ShownAt(label, frame_.scale);
      if (!labelShown[i] || label.where.empty()) continue;
      std::wstring where;
      ComPtr<ICursor> cursor;
      if (HRESULT hr = classWhere(label.where, &where); FAILED(hr)) return hr;
      if (HRESULT hr = search(where, cursor); FAILED(hr)) return hr;
      auto& matches = labelMatches[i] = std::make_unique<std::set<LONGLONG>>();
      ComPtr<IRow> row;
      HRESULT hr;
      while ((hr = cursor->NextRow(&row)) == S_OK && row) {
        LONGLONG oid = -1;
        if (SUCCEEDED(row->get_OID(&oid))) matches->insert(oid);
      }
      if (FAILED(hr)) return KRG::ReportError(hr, (L"The layer's features could not be read: " + ErrorText(hr)).c_str());
    }
    const bool labelling = std::find(labelShown.begin(), labelShown.end(), true) != labelShown.end();
    // The symbol a class drew each feature with first, for the labels of points.
    std::map<LONGLONG, const CIMSymbolPainter*> drawnWith;
    // The label texts of clustered points, by feature id, for the points left alone.
    std::map<LONGLONG, std::vector<std::pair<size_t, std::string>>> clusteredTexts;

    // Draws the features `where` selects with `classPainter` (null: the renderer's choice)
    // when `draw`, and labels them when `label`.
    const auto run = [&](const std::wstring& where, const CIMSymbolPainter* classPainter, bool draw, bool label,
                         const OGRGeometry* within = nullptr) -> HRESULT {
      ComPtr<ICursor> cursor;
      if (HRESULT hr = search(where, cursor); FAILED(hr)) return hr;
      std::vector<LONG> fieldIndex, labelIndex, variableIndex;
      const auto indexes = [&](const std::vector<std::wstring>& names, std::vector<LONG>* out) {
        for (const auto& name : names) {
          LONG index = -1;
          BString b(name.c_str());
          cursor->FindField(b, &index);
          out->push_back(index);
        }
      };
      if (draw && !classPainter) indexes(chooser.Fields(), &fieldIndex);
      // A field the variables name that the layer lacks fails it, never draws it unvaried.
      if (draw && !classPainter) indexes(variables.Fields(), &variableIndex);
      for (size_t i = 0; i < variableIndex.size(); ++i)
        if (variableIndex[i] < 0)
          return KRG::ReportError(E_INVALIDARG, (L"The visual variable's field \"" + variables.Fields()[i] +
                                                 L"\" is not a field of the layer.").c_str());
      for (const auto& item : labels) {
        LONG index = -1;
        BString b(item.field.c_str());
        if (label && !item.field.empty()) cursor->FindField(b, &index);
        labelIndex.push_back(index);
      }
      ComPtr<IRow> row;
      std::vector<VARIANT> values(fieldIndex.size()), varied(variableIndex.size());
      // Markers drawn on areas lie above every area the layer draws.
      std::vector<AreaMarker> areaMarkers;
      if (HRESULT bound = conditions.Bind(cursor); FAILED(bound)) return bound;
      HRESULT hr;
      // A long layer stops within itself when the drawing is canceled.
      for (size_t read = 0; (hr = cursor->NextRow(&row)) == S_OK && row;) {
        if (++read % 512 == 0 && Canceled(frame_)) return CanceledDrawing();
        ComPtr<IGeometry> shape;
        const OGRGeometry* g = AcceptedShape(row, conditions, shape);
        if (!g) continue;
        if (within && !within->Intersects(g)) continue;
        LONGLONG oid = -1;
        row->get_OID(&oid);
        const CIMSymbolPainter* painter = classPainter;
        std::optional<CIMSymbolPainter::Variation> variation;
        if (draw && !classPainter) {
          for (size_t i = 0; i < fieldIndex.size(); ++i) {
            VariantInit(&values[i]);
            if (fieldIndex[i] >= 0) row->get_Value(fieldIndex[i], &values[i]);
          }
          painter = chooser.Choose(values);
          for (auto& v : values) VariantClear(&v);
          if (variables.Active()) {
            for (size_t i = 0; i < variableIndex.size(); ++i) {
              VariantInit(&varied[i]);
              row->get_Value(variableIndex[i], &varied[i]);
            }
            // A metre on the ground is 72 / 0.0254 points over the scale, before the
            // reference scale's factor.
            const double pointsPerMetre = frame_.scale > 0 ? 72.0 / (0.0254 * frame_.scale) / symbolScale_ : 0.0;
            variation = variables.Vary(varied, pointsPerMetre);
            for (auto& v : varied) VariantClear(&v);
          }
        } else if (!draw) {
          auto found = drawnWith.find(oid);
          painter = found != drawnWith.end() ? found->second : nullptr;
        } else if (labelling) {
          drawnWith.emplace(oid, painter);
        }
        collected_ = nullptr;
        // The texts of the label classes that label the feature.
        std::vector<std::pair<size_t, std::string>> texts;
        for (size_t i = 0; i < labels.size(); ++i) {
          if (!label || !labelShown[i] || (labelMatches[i] && !labelMatches[i]->count(oid))) continue;
          if (!labels[i].literal.empty()) {
            texts.emplace_back(i, ole::ToUtf8(labels[i].literal));
            continue;
          }
          if (labelIndex[i] < 0) continue;
          VARIANT v;
          VariantInit(&v);
          row->get_Value(labelIndex[i], &v);
          std::wstring text = v.vt == VT_NULL ? L"" : RendererValueText(v);
          VariantClear(&v);
          texts.emplace_back(i, ole::ToUtf8(text));
        }
        // Clustered points are drawn, and labelled, once all are read.
        if (clusters.Active() && wkbFlatten(g->getGeometryType()) == wkbPoint) {
          double px, py;
          if (draw && ToPixel(g->toPoint()->getX(), g->toPoint()->getY(), &px, &py))
            clusters.Add(px, py, painter, oid, variation ? &*variation : nullptr);
          if (!texts.empty()) clusteredTexts[oid] = std::move(texts);
          continue;
        }
        const CIMSymbolPainter::Variation* varies = variation ? &*variation : nullptr;
        if (draw && painter) {
          const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
          const bool area = type == wkbPolygon || type == wkbMultiPolygon;
          // A point symbol on an area is drawn at a point inside it, over the renderer's
          // background symbol.
          const bool marker = area && painter->HasMarkers() && !painter->HasAreaLayers();
          if (marker && chooser.Background()) DrawGeometry(*g, *chooser.Background());
          if (marker) {
            double px, py;
            if (PointInside(*g, &px, &py)) areaMarkers.push_back(AreaMarker{px, py, painter, variation});
          } else {
            DrawGeometry(*g, *painter, varies);
          }
        }
        for (const auto& [i, text] : texts) Label(*g, text, labels[i], description.layerId, oid, painter, placer, varies);
      }
      if (FAILED(hr)) return KRG::ReportError(hr, (L"The layer's features could not be read: " + ErrorText(hr)).c_str());
      for (const AreaMarker& marker : areaMarkers) {
        cairo_t* cr = canvas_.Context();
        if (symbolScale_ != 1.0) cairo_save(cr), cairo_scale(cr, symbolScale_, symbolScale_);
        marker.painter->DrawMarker(canvas_, marker.x / symbolScale_, marker.y / symbolScale_,
                                   marker.variation ? &*marker.variation : nullptr);
        if (symbolScale_ != 1.0) cairo_restore(cr);
      }
      return S_OK;
    };

    if (ownPass == S_OK) {
      if (labelling)
        if (HRESULT hr = run(definitionWhere, nullptr, false, true); FAILED(hr)) return hr;
    } else if (ruleClasses.empty()) {
      if (HRESULT hr = run(definitionWhere, nullptr, true, labelling); FAILED(hr)) return hr;
    } else {
      // The classes in order, each over the features its clause selects, then the labels.
      for (size_t c = 0; c < ruleClasses.size(); ++c) {
        if (!ruleClasses[c].Applies(frame_.scale) || !classPainters[c]) continue;
        std::wstring where;
        if (HRESULT hr = classWhere(ruleClasses[c].where, &where); FAILED(hr)) return hr;
        std::unique_ptr<OGRGeometry> within;
        if (!ruleClasses[c].filterGeometry.empty())
          if (HRESULT hr = RuleClassFilterShape(ruleClasses[c].filterGeometry, source, &within); FAILED(hr)) return hr;
        if (HRESULT hr = run(where, classPainters[c].get(), true, false, within.get()); FAILED(hr)) return hr;
      }
      if (labelling)
        if (HRESULT hr = run(definitionWhere, nullptr, false, true); FAILED(hr)) return hr;
    }
    clusters.Draw(canvas_, symbolScale_);
    if (clusters.Active() && placer) LabelClusters(clusters, labels, clusteredTexts, description, placer);
    return S_OK;
  }

  // Lone points keep their own labels; clusters of more than one point take the labels of
  // the reduction's label classes that name "cluster_count", the number of their points.
  void LabelClusters(const FeatureClusters& clusters, const std::vector<LabelClass>& labels,
                     const std::map<LONGLONG, std::vector<std::pair<size_t, std::string>>>& texts,
                     const LayerDescription& description, LabelPlacer* placer) {
    std::vector<LabelClass> clusterLabels;
    if (description.showLabels && clusters.ClusterLabelClasses())
      for (LabelClass& label : LabelClasses(clusters.ClusterLabelClasses(), canvas_, engine_, &rules_))
        if (ShownAt(label, frame_.scale) && label.where.empty() && EqualsNoCase(label.field, L"cluster_count"))
          clusterLabels.push_back(label);
    for (const FeatureClusters::Placed& placed : clusters.Placements()) {
      if (placed.count == 1) {
        auto found = texts.find(placed.firstId);
        if (found == texts.end()) continue;
        for (const auto& [i, text] : found->second)
          LabelAt(placed.x, placed.y, text, labels[i], description.layerId, placed.firstId, placed.painter, placer,
                  placed.variation ? &*placed.variation : nullptr);
      } else {
        for (const LabelClass& label : clusterLabels)
          LabelAt(placed.x, placed.y, std::to_string(placed.count), label, description.layerId, -1, placed.painter, placer);
      }
    }
  }

 private:
  // A marker drawn on an area, once the layer's areas are drawn.
  struct AreaMarker {
    double x, y;  // pixels
    const CIMSymbolPainter* painter;
    std::optional<CIMSymbolPainter::Variation> variation;
  };
  // The pixel of the point OGR finds inside an area; false without one.
  bool PointInside(const OGRGeometry& g, double* px, double* py) const {
    OGRGeometryH surface = OGR_G_PointOnSurface(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(&g)));
    const bool found = surface && wkbFlatten(OGR_G_GetGeometryType(surface)) == wkbPoint && !OGR_G_IsEmpty(surface) &&
                       ToPixel(OGR_G_GetX(surface, 0), OGR_G_GetY(surface, 0), px, py);
    if (surface) OGR_G_DestroyGeometry(surface);
    return found;
  }
  // Coordinates of the drawing's reference to pixels.
  void MapToPixel(double x, double y, double* px, double* py) const {
    *px = (x - frame_.extent.XMin) / frame_.resolution;
    *py = (frame_.extent.YMax - y) / frame_.resolution;
  }
  // Coordinates of the data to pixels.
  // The shape of the feature `row` (held in `shape`) when the view's conditions take it;
  // null otherwise.
  static const OGRGeometry* AcceptedShape(IRow* row, FeatureConditions& conditions, ComPtr<IGeometry>& shape) {
    ComPtr<IFeature> f = ComPtr<IRow>(row).As<IFeature>();
    if (!f || f->get_Shape(&shape) != S_OK || !shape) return nullptr;
    const OGRGeometry* g = formix::GetOgrGeometry(shape);
    if (!g || (conditions.Active() && !conditions.Accepts(row, *g))) return nullptr;
    return g;
  }

  // The points of `cursor` (the centres of other shapes) weighted by the renderer's
  // field, painted as their density.
  HRESULT DrawHeatMap(ICIMHeatMapRenderer* heat, ICursor* cursor, FeatureConditions& conditions) {
    if (HRESULT bound = conditions.Bind(cursor); FAILED(bound)) return bound;
    BString field;
    heat->get_WeightField(field.Out());
    LONG index = -1;
    if (!field.IsEmpty() && (FAILED(cursor->FindField(field, &index)) || index < 0))
      return KRG::ReportError(E_INVALIDARG, (L"The heat map's weight field \"" + field.str() + L"\" is not a field of the layer.").c_str());
    std::vector<HeatPoint> points;
    HRESULT hr = ForEachShape(cursor, conditions, [&](IRow* row, const OGRGeometry& shape) -> HRESULT {
      const OGRGeometry* g = &shape;
      OGRPoint centre;
      if (wkbFlatten(g->getGeometryType()) == wkbPoint) centre = *g->toPoint();
      else if (g->Centroid(&centre) != OGRERR_NONE) return S_OK;
      HeatPoint point{0.0, 0.0, 1.0};
      if (!ToPixel(centre.getX(), centre.getY(), &point.x, &point.y)) return S_OK;
      if (index >= 0) {
        VARIANT value, number;
        VariantInit(&value);
        VariantInit(&number);
        row->get_Value(index, &value);
        // Rows without a weight add nothing.
        point.weight = SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8)) ? number.dblVal : 0.0;
        VariantClear(&value);
        VariantClear(&number);
      }
      points.push_back(point);
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    return PaintHeatMap(heat, points, canvas_);
  }

  // The areas of `cursor` in the renderer's background symbol, then in each one a dot for
  // every dot value of each colour field's value, at random places inside the area (the
  // same places on every drawing of the area).
  HRESULT DrawDotDensity(ICIMDotDensityRenderer* dots, ICursor* cursor, FeatureConditions& conditions) {
    if (HRESULT bound = conditions.Bind(cursor); FAILED(bound)) return bound;
    double dotValue = 0.0, dotSize = 0.0;
    dots->get_DotValue(&dotValue);
    dots->get_DotSize(&dotSize);
    if (!std::isfinite(dotValue) || dotValue <= 0.0) return KRG::ReportError(E_INVALIDARG, L"The dot density renderer has no dot value.");
    // A dot value given at a reference scale stands for the square of the scale's ratio more
    // or less at the scale drawn, so that the dots keep their density on the page.
    double referenceScale = 0.0;
    dots->get_ReferenceScale(&referenceScale);
    if (std::isfinite(referenceScale) && referenceScale > 0.0 && frame_.scale > 0.0)
      dotValue *= (frame_.scale / referenceScale) * (frame_.scale / referenceScale);
    const double radius = std::max(0.5, canvas_.PointsToPixels(std::isfinite(dotSize) ? dotSize : 1.0) / 2.0);
    std::vector<std::pair<BString, ComPtr<ICIMColor>>> dotFields;
    if (!DotDensityFields(dots, dotFields)) return KRG::ReportError(E_INVALIDARG, L"A dot density field cannot be read.");
    std::vector<LONG> indexes;
    std::vector<KRG::RGBA> colors;
    for (const auto& [name, color] : dotFields) {
      LONG index = -1;
      KRG::RGBA rgba;
      if (name.IsEmpty() || FAILED(cursor->FindField(name, &index)) || index < 0)
        return KRG::ReportError(E_INVALIDARG, (L"The dot density field \"" + name.str() + L"\" is not a field of the layer.").c_str());
      if (!color || !Kesh::ColorOf(color.get(), &rgba)) return KRG::ReportError(E_INVALIDARG, L"A dot density field has no colour.");
      indexes.push_back(index);
      colors.push_back(rgba);
    }
    if (indexes.empty()) return KRG::ReportError(E_INVALIDARG, L"The dot density renderer has no fields.");
    ComPtr<ICIMSymbolReference> backgroundReference;
    dots->get_BackgroundSymbol(&backgroundReference);
    std::shared_ptr<CIMSymbolPainter> background = PainterOf(backgroundReference);
    if (background && FAILED(background->Status())) return KRG::ReportError(background->Status(), background->Error().c_str());
    LONG seed = 0;
    dots->get_SeedValue(&seed);
    cairo_t* cr = canvas_.Context();
    size_t drawn = 0;
    ComPtr<IRow> row;
    HRESULT hr;
    while ((hr = cursor->NextRow(&row)) == S_OK && row) {
      ComPtr<IGeometry> shape;
      const OGRGeometry* g = AcceptedShape(row, conditions, shape);
      const OGRwkbGeometryType type = g ? wkbFlatten(g->getGeometryType()) : wkbUnknown;
      if (!g || (type != wkbPolygon && type != wkbMultiPolygon)) continue;
      collected_ = nullptr;
      if (background) DrawGeometry(*g, *background);
      OGREnvelope box;
      g->getEnvelope(&box);
      LONGLONG oid = -1;
      row->get_OID(&oid);
      for (size_t i = 0; i < indexes.size(); ++i) {
        VARIANT value, number;
        VariantInit(&value);
        VariantInit(&number);
        row->get_Value(indexes[i], &value);
        const double amount = SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8)) ? number.dblVal : 0.0;
        VariantClear(&value);
        VariantClear(&number);
        if (!std::isfinite(amount) || amount < dotValue) continue;
        const double wanted = std::floor(amount / dotValue);
        if (drawn + wanted > kMaxDots)
          return KRG::ReportError(E_INVALIDARG, L"The dot density layer would draw too many dots: give a larger dot value.");
        std::mt19937_64 random(uint64_t(oid) * 1000003u + i * 7919u + uint64_t(uint32_t(seed)));
        std::uniform_real_distribution<double> across(box.MinX, box.MaxX), up(box.MinY, box.MaxY);
        KRG::Canvas::SetSource(cr, colors[i]);
        // Places are drawn until the dots are placed or far more have missed the area
        // than it could take.
        for (double placed = 0, tried = 0; placed < wanted && tried < wanted * 1000 + 1000; ++tried) {
          const double x = across(random), y = up(random);
          double px, py;
          if (!InsideArea(*g, x, y) || !ToPixel(x, y, &px, &py)) continue;
          cairo_new_path(cr);
          cairo_arc(cr, px, py, radius, 0, 2 * M_PI);
          KRG::Fill(cr);
          ++placed, ++drawn;
        }
      }
    }
    if (FAILED(hr)) return KRG::ReportError(hr, (L"The layer's features could not be read: " + ErrorText(hr)).c_str());
    return S_OK;
  }

  // A pie chart of the renderer's fields at each feature (a point, a point inside an area,
  // the centre of a line), over areas drawn with the background symbol.
  HRESULT DrawPieChart(ICIMChartRenderer* chart, ICursor* cursor, FeatureConditions& conditions) {
    if (HRESULT bound = conditions.Bind(cursor); FAILED(bound)) return bound;
    PieChartStyle style;
    if (HRESULT read = ReadPieChartStyle(chart, &style); FAILED(read)) return read;
    std::vector<LONG> indexes;
    for (const std::wstring& name : style.fields) indexes.push_back(FieldIndex(cursor, name));
    LONG sizeIndex = style.sized && !style.sizeBySum ? FieldIndex(cursor, style.sizeField) : -1;
    if (std::find(indexes.begin(), indexes.end(), -1) != indexes.end() || (style.sized && !style.sizeBySum && sizeIndex < 0))
      return KRG::ReportError(E_INVALIDARG, L"A field of the pie chart is not a field of the layer.");
    ComPtr<ICIMSymbolReference> backgroundReference;
    chart->get_BackgroundSymbol(&backgroundReference);
    std::shared_ptr<CIMSymbolPainter> background = PainterOf(backgroundReference);
    if (background && FAILED(background->Status())) return KRG::ReportError(background->Status(), background->Error().c_str());
    const auto number = [&](IRow* row, LONG index) {
      VARIANT value;
      VariantInit(&value);
      row->get_Value(index, &value);
      double read = std::nan("");
      if (value.vt != VT_NULL && value.vt != VT_EMPTY && !ValueNumber(value, &read)) read = std::nan("");
      VariantClear(&value);
      return read;
    };
    return ForEachShape(cursor, conditions, [&](IRow* row, const OGRGeometry& shape) -> HRESULT {
      const OGRGeometry* g = &shape;
      collected_ = nullptr;
      const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
      OGRPoint centre;
      if (type == wkbPolygon || type == wkbMultiPolygon) {
        if (background) DrawGeometry(*g, *background);
        OGRGeometryH surface = OGR_G_PointOnSurface(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(g)));
        const bool found = surface && wkbFlatten(OGR_G_GetGeometryType(surface)) == wkbPoint && !OGR_G_IsEmpty(surface);
        if (found) centre = *OGRGeometry::FromHandle(surface)->toPoint();
        if (surface) OGR_G_DestroyGeometry(surface);
        if (!found) return S_OK;
      } else if (type == wkbPoint) {
        centre = *g->toPoint();
      } else if (g->Centroid(&centre) != OGRERR_NONE) {
        return S_OK;
      }
      double px, py;
      if (!ToPixel(centre.getX(), centre.getY(), &px, &py)) return S_OK;
      std::vector<double> values;
      double sum = 0.0;
      for (LONG index : indexes) {
        values.push_back(number(row, index));
        if (std::isfinite(values.back()) && values.back() > 0) sum += values.back();
      }
      const double diameter = PieDiameter(style, style.sizeBySum ? sum : sizeIndex >= 0 ? number(row, sizeIndex) : 0.0);
      PaintPie(canvas_.Context(), px, py, canvas_.PointsToPixels(diameter) * symbolScale_,
               canvas_.PointsToPixels(style.outlineWidth) * symbolScale_, values, style);
      return S_OK;
    });
  }

  // Each feature in the symbol its dictionary style builds of its values: the style's
  // attributes read from the fields the field map names (else the fields of their own
  // names), its configuration as the renderer sets it (else the style's own).
  HRESULT DrawDictionary(ICIMDictionaryRenderer* renderer, ICursor* cursor, FeatureConditions& conditions) {
    if (HRESULT bound = conditions.Bind(cursor); FAILED(bound)) return bound;
    DictionaryFeatures dictionary;
    if (HRESULT opened = dictionary.Open(renderer); FAILED(opened)) return opened;
    dictionary.Bind(cursor);
    // One painter for each set of values met; beyond the cap symbols are built for each feature.
    constexpr size_t kMaxSymbols = 4096;
    std::map<DictionaryUtil::ValueMap, std::shared_ptr<CIMSymbolPainter>> painters;
    return ForEachShape(cursor, conditions, [&](IRow* row, const OGRGeometry& shape) -> HRESULT {
      const OGRGeometry* g = &shape;
      const DictionaryUtil::ValueMap values = dictionary.ValuesOf(row, g->getGeometryType());
      std::shared_ptr<CIMSymbolPainter> painter;
      if (auto found = painters.find(values); found != painters.end()) {
        painter = found->second;
      } else {
        ComPtr<ICIMSymbol> symbol;
        HRESULT built = dictionary.Style().SymbolFor(values, symbol.GetAddressOf());
        if (FAILED(built)) return KRG::ReportError(built, (L"The dictionary symbol could not be built: " + ErrorText(built)).c_str());
        if (symbol) painter = PainterOf(Kesh::WrapSymbol(symbol.get()));
        if (painter && FAILED(painter->Status())) return KRG::ReportError(painter->Status(), painter->Error().c_str());
        if (painters.size() < kMaxSymbols) painters.emplace(values, painter);
      }
      collected_ = nullptr;
      if (painter) DrawGeometry(*g, *painter);
      return S_OK;
    });
  }

  // Calls `visit` with each feature of `cursor` that the view's conditions take and that
  // has a shape; a failed visit ends the walk with its failure.
  HRESULT ForEachShape(ICursor* cursor, FeatureConditions& conditions,
                       const std::function<HRESULT(IRow* row, const OGRGeometry& shape)>& visit) {
    ComPtr<IRow> row;
    HRESULT hr;
    while ((hr = cursor->NextRow(&row)) == S_OK && row) {
      ComPtr<IGeometry> shape;
      const OGRGeometry* g = AcceptedShape(row, conditions, shape);
      if (!g || g->IsEmpty()) continue;
      if (HRESULT visited = visit(row, *g); FAILED(visited)) return visited;
    }
    if (FAILED(hr)) return KRG::ReportError(hr, (L"The layer's features could not be read: " + ErrorText(hr)).c_str());
    return S_OK;
  }

  static LONG FieldIndex(ICursor* cursor, const std::wstring& name) {
    LONG index = -1;
    if (name.empty() || FAILED(cursor->FindField(BString(name), &index))) return -1;
    return index;
  }

  // Even-odd test of a point against every ring of a polygon or multipolygon.
  static bool InsideArea(const OGRGeometry& g, double x, double y) {
    bool inside = false;
    auto ring = [&](const OGRLinearRing* r) {
      const int n = r ? r->getNumPoints() : 0;
      for (int i = 0, j = n - 1; i < n; j = i++) {
        const double xi = r->getX(i), yi = r->getY(i), xj = r->getX(j), yj = r->getY(j);
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
      }
    };
    auto polygon = [&](const OGRPolygon* p) {
      ring(p->getExteriorRing());
      for (int k = 0; k < p->getNumInteriorRings(); ++k) ring(p->getInteriorRing(k));
    };
    if (wkbFlatten(g.getGeometryType()) == wkbPolygon) polygon(g.toPolygon());
    else
      for (const OGRPolygon* p : *g.toMultiPolygon()) polygon(p);
    return inside;
  }

  bool ToPixel(double x, double y, double* px, double* py) const {
    if (transform_ && !transform_->Transform(1, &x, &y)) return false;
    MapToPixel(x, y, px, py);
    return std::isfinite(*px) && std::isfinite(*py);
  }
  // The lines or rings of a feature. Projected data is projected once, into pixels
  // (NaN where it cannot be projected); otherwise paths are built straight from the
  // coordinates.
  void Collect(const OGRSimpleCurve& line) {
    curves_.push_back(&line);
    if (!transform_) return;
    const size_t n = static_cast<size_t>(line.getNumPoints()), at = projectedX_.size();
    projectedX_.resize(at + n);
    projectedY_.resize(at + n);
    projectedOk_.assign(n, TRUE);
    line.getPoints(projectedX_.data() + at, sizeof(double), projectedY_.data() + at, sizeof(double));
    if (n > 0) transform_->Transform(n, projectedX_.data() + at, projectedY_.data() + at, nullptr, projectedOk_.data());
    for (size_t i = 0; i < n; ++i) {
      double& x = projectedX_[at + i];
      double& y = projectedY_[at + i];
      if (projectedOk_[i]) MapToPixel(x, y, &x, &y);
      else x = y = std::nan("");
    }
  }
  void Collect(const OGRPolygon& polygon) {
    shells_.push_back(curves_.size());
    if (polygon.getExteriorRing()) Collect(*polygon.getExteriorRing());
    for (int i = 0; i < polygon.getNumInteriorRings(); ++i) Collect(*polygon.getInteriorRing(i));
  }
  // Forgets the curves of the last feature; `g` is the one collected next.
  void Reset(const OGRGeometry* g) {
    curves_.clear();
    shells_.clear();
    projectedX_.clear();
    projectedY_.clear();
    thinned_.clear();
    thinnedEnds_.clear();
    thinnedReady_ = false;
    collected_ = g;
  }
  // Collects the curves of a polygon or line feature; false for other kinds.
  bool CollectCurves(const OGRGeometry& g) {
    Reset(&g);
    switch (wkbFlatten(g.getGeometryType())) {
      case wkbPolygon: Collect(*g.toPolygon()); return true;
      case wkbMultiPolygon:
        for (const OGRPolygon* p : *g.toMultiPolygon()) Collect(*p);
        return true;
      case wkbLineString: Collect(*g.toLineString()); return true;
      case wkbMultiLineString:
        for (const OGRLineString* l : *g.toMultiLineString()) Collect(*l);
        return true;
      default: return false;
    }
  }
  // Thins the collected curves once, in pixels (vertices half a pixel apart, straight runs
  // as one segment): the fill, the outline and the label of a feature share the points.
  void Thin() {
    if (thinnedReady_) return;
    thinnedReady_ = true;
    size_t at = 0;
    for (const OGRSimpleCurve* line : curves_) {
      const int n = line->getNumPoints();
      auto point = [&](int i, double* x, double* y) {
        if (transform_) *x = projectedX_[at + i], *y = projectedY_[at + i];
        else MapToPixel(line->getX(i), line->getY(i), x, y);
        return std::isfinite(*x) && std::isfinite(*y);
      };
      run_.clear();
      ThinLine(n, point, kThinningPixels, [&](double x, double y) { run_.push_back(x), run_.push_back(y); });
      // Vertices in line (a densified edge) draw as one segment.
      SimplifyLine(run_.data(), run_.size() / 2, kStraightPixels, &thinned_);
      thinnedEnds_.push_back(thinned_.size() / 2);
      at += static_cast<size_t>(n);
    }
  }
  // The path of the collected curves in pixels, thinned to what shows.
  void Path(cairo_t* cr, bool close) {
    Thin();
    size_t begin = 0;
    for (size_t end : thinnedEnds_) {
      for (size_t i = begin; i < end; ++i) {
        // Scaled symbols draw in a context scaled by symbolScale_.
        double x = thinned_[2 * i] / symbolScale_, y = thinned_[2 * i + 1] / symbolScale_;
        if (i > begin) cairo_line_to(cr, x, y);
        else cairo_move_to(cr, x, y);
      }
      if (end > begin && close) cairo_close_path(cr);
      begin = end;
    }
  }
  // The thinned curves as a GEOS geometry in pixels of the kind of `g` (collected): rings
  // left with fewer than four points are dropped (with their holes when the shell is),
  // lines with fewer than two. Null when nothing is left.
  GEOSGeometry* ThinnedShape(GEOSContextHandle_t c, const OGRGeometry& g) const {
    const OGRwkbGeometryType type = wkbFlatten(g.getGeometryType());
    const bool area = type == wkbPolygon || type == wkbMultiPolygon;
    std::vector<double> kept;
    auto sequence = [&](size_t curve) -> GEOSCoordSequence* {
      const size_t begin = curve ? thinnedEnds_[curve - 1] : 0;
      // Labels need no finer outline than half a pixel.
      kept.clear();
      SimplifyLine(thinned_.data() + 2 * begin, thinnedEnds_[curve] - begin, kThinningPixels, &kept);
      const size_t n = kept.size() / 2;
      const double* xy = kept.data();
      // A ring whose ends could not both be projected is closed here.
      const bool open = area && n > 0 && (xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1]);
      if (n + open < (area ? 4u : 2u)) return nullptr;
      GEOSCoordSequence* s = open ? GEOSCoordSeq_create_r(c, unsigned(n + 1), 2)
                                  : GEOSCoordSeq_copyFromBuffer_r(c, xy, unsigned(n), 0, 0);
      if (s && open) {
        for (size_t i = 0; i < n; ++i) GEOSCoordSeq_setXY_r(c, s, unsigned(i), xy[2 * i], xy[2 * i + 1]);
        GEOSCoordSeq_setXY_r(c, s, unsigned(n), xy[0], xy[1]);
      }
      return s;
    };
    std::vector<GEOSGeometry*> parts;
    if (area) {
      for (size_t p = 0; p < shells_.size(); ++p) {
        const size_t first = shells_[p], last = p + 1 < shells_.size() ? shells_[p + 1] : curves_.size();
        GEOSCoordSequence* outer = first < last ? sequence(first) : nullptr;
        GEOSGeometry* shell = outer ? GEOSGeom_createLinearRing_r(c, outer) : nullptr;
        if (!shell) continue;
        std::vector<GEOSGeometry*> holes;
        for (size_t h = first + 1; h < last; ++h)
          if (GEOSCoordSequence* inner = sequence(h))
            if (GEOSGeometry* hole = GEOSGeom_createLinearRing_r(c, inner)) holes.push_back(hole);
        if (GEOSGeometry* polygon = GEOSGeom_createPolygon_r(c, shell, holes.data(), unsigned(holes.size())))
          parts.push_back(polygon);
      }
    } else {
      for (size_t l = 0; l < curves_.size(); ++l)
        if (GEOSCoordSequence* points = sequence(l))
          if (GEOSGeometry* line = GEOSGeom_createLineString_r(c, points)) parts.push_back(line);
    }
    if (parts.empty()) return nullptr;
    if (parts.size() == 1 && (type == wkbPolygon || type == wkbLineString)) return parts[0];
    // The collection owns the parts, also when it fails.
    return GEOSGeom_createCollection_r(c, area ? GEOS_MULTIPOLYGON : GEOS_MULTILINESTRING, parts.data(),
                                       unsigned(parts.size()));
  }
  // Annotation: each feature's text at its point, centred above it, in its own font, size and colour.
  HRESULT DrawAnnotation(ICursor* cursor) {
    ComPtr<IRow> row;
    HRESULT hr;
    while ((hr = cursor->NextRow(&row)) == S_OK && row) {
      tabulon::AnnotationText text;
      ComPtr<IFeature> f = row.As<IFeature>();
      ComPtr<IGeometry> shape;
      if (!f || tabulon::GetAnnotation(row.get(), &text) != S_OK || f->get_Shape(&shape) != S_OK || !shape) continue;
      const OGRGeometry* g = formix::GetOgrGeometry(shape);
      double px = 0, py = 0;
      if (!g || wkbFlatten(g->getGeometryType()) != wkbPoint || !ToPixel(g->toPoint()->getX(), g->toPoint()->getY(), &px, &py))
        continue;
      KRG::TextStyle style;
      style.family = ole::ToUtf8(text.font);
      style.sizePx = canvas_.PointsToPixels(text.size) * symbolScale_;
      style.color = KRG::RGBA{text.rgba[0], text.rgba[1], text.rgba[2], text.rgba[3]};
      style.align = KRG::TextAlign::Center;
      style.baseline = KRG::TextBaseline::Bottom;
      canvas_.DrawText(ole::ToUtf8(text.text), px, py, 0.0, style);
    }
    if (FAILED(hr)) return KRG::ReportError(hr, (L"The annotation could not be read: " + ErrorText(hr)).c_str());
    return S_OK;
  }

  void DrawGeometry(const OGRGeometry& g, const CIMSymbolPainter& painter, const CIMSymbolPainter::Variation* variation = nullptr) {
    cairo_t* cr = canvas_.Context();
    if (symbolScale_ != 1.0) cairo_save(cr), cairo_scale(cr, symbolScale_, symbolScale_);
    DrawShape(g, painter, variation);
    if (symbolScale_ != 1.0) cairo_restore(cr);
  }
  void DrawShape(const OGRGeometry& g, const CIMSymbolPainter& painter, const CIMSymbolPainter::Variation* variation) {
    Reset(&g);
    switch (wkbFlatten(g.getGeometryType())) {
      case wkbPolygon:
        Collect(*g.toPolygon());
        painter.DrawFill(canvas_, [&](cairo_t* cr) { Path(cr, true); }, variation);
        break;
      case wkbMultiPolygon:
        for (const OGRPolygon* p : *g.toMultiPolygon()) Collect(*p);
        painter.DrawFill(canvas_, [&](cairo_t* cr) { Path(cr, true); }, variation);
        break;
      case wkbLineString:
        Collect(*g.toLineString());
        painter.DrawLine(canvas_, [&](cairo_t* cr) { Path(cr, false); }, variation);
        break;
      case wkbMultiLineString:
        for (const OGRLineString* l : *g.toMultiLineString()) Collect(*l);
        painter.DrawLine(canvas_, [&](cairo_t* cr) { Path(cr, false); }, variation);
        break;
      case wkbPoint: {
        double px, py;
        if (ToPixel(g.toPoint()->getX(), g.toPoint()->getY(), &px, &py))
          painter.DrawMarker(canvas_, px / symbolScale_, py / symbolScale_, variation);
        break;
      }
      case wkbMultiPoint:
        for (const OGRPoint* p : *g.toMultiPoint()) {
          double px, py;
          if (ToPixel(p->getX(), p->getY(), &px, &py))
            painter.DrawMarker(canvas_, px / symbolScale_, py / symbolScale_, variation);
        }
        break;
      default:
        break;
    }
  }
  // Hands a feature's label to the placer: a point with its marker's extent, a line or
  // an area with its shape in pixels.
  LabelPlacer::Request NewLabel(const std::string& text, const LabelClass& label, long layerId, long long featureId) {
    LabelPlacer::Request request;
    request.rules = label.rules;
    request.layerId = layerId;
    request.featureId = featureId;
    request.text = text;
    request.style = label.style;
    request.measure = true;
    return request;
  }
  // A point label at (x, y) pixels beside the marker `painter` draws there.
  void LabelAt(double x, double y, const std::string& text, const LabelClass& label, long layerId, long long featureId,
               const CIMSymbolPainter* painter, LabelPlacer* placer, const CIMSymbolPainter::Variation* variation = nullptr) {
    if (text.empty()) return;
    LabelPlacer::Request request = NewLabel(text, label, layerId, featureId);
    request.x = x, request.y = y;
    double w = 0, h = 0;
    if (painter) painter->MarkerExtent(&w, &h, variation);
    request.markerHalfWidth = canvas_.PointsToPixels(w) / 2;
    request.markerHalfHeight = canvas_.PointsToPixels(h) / 2;
    placer->Add(std::move(request));
  }

  void Label(const OGRGeometry& g, const std::string& text, const LabelClass& label, long layerId, long long featureId,
             const CIMSymbolPainter* painter, LabelPlacer* placer, const CIMSymbolPainter::Variation* variation = nullptr) {
    if (text.empty()) return;
    if (wkbFlatten(g.getGeometryType()) == wkbPoint) {
      double x = 0, y = 0;
      if (ToPixel(g.toPoint()->getX(), g.toPoint()->getY(), &x, &y))
        LabelAt(x, y, text, label, layerId, featureId, painter, placer, variation);
      return;
    }
    LabelPlacer::Request request = NewLabel(text, label, layerId, featureId);
    if ((collected_ == &g || CollectCurves(g)) && !curves_.empty()) {
      // Polygons and lines: the points thinned for the drawing.
      Thin();
      request.shape = ThinnedShape(placer->Context(), g);
      request.thinned = true;
      if (!request.shape) return;
    } else {
      std::unique_ptr<OGRGeometry> shape(g.clone());
      if (!shape || (transform_ && shape->transform(transform_) != OGRERR_NONE)) return;
      GEOSGeometry* geos = shape->exportToGEOS(placer->Context());
      if (!geos) return;
      struct Affine {
        double x0, y0, r;
      } affine{frame_.extent.XMin, frame_.extent.YMax, frame_.resolution};
      request.shape = GEOSGeom_transformXY_r(
          placer->Context(), geos,
          [](double* x, double* y, void* data) {
            const Affine* a = static_cast<const Affine*>(data);
            *x = (*x - a->x0) / a->r, *y = (a->y0 - *y) / a->r;
            return std::isfinite(*x) && std::isfinite(*y) ? 1 : 0;
          },
          &affine);
      GEOSGeom_destroy_r(placer->Context(), geos);
      if (!request.shape) return;
    }
    placer->Add(std::move(request));
  }

  const DrawFrame& frame_;
  KRG::Canvas& canvas_;
  LabelEngine engine_;
  const MapDescription* map_ = nullptr;
  double referenceScale_ = 0.0;
  double symbolScale_ = 1.0;  // the layer's symbols at the reference scale
  std::deque<LabelRules> rules_;  // kept while the placer refers to them
  WKSEnvelope shown_;  // the map box the image shows, in the drawing's reference
  WKSEnvelope shownPixels_;
  OGRCoordinateTransformation* transform_ = nullptr;
  // The feature being drawn (`collected_`): its curves, the first curve of each polygon,
  // their points in pixels when projected, and thinned (x, y pairs, each curve ending at
  // its `thinnedEnds_` point).
  const OGRGeometry* collected_ = nullptr;
  std::vector<const OGRSimpleCurve*> curves_;
  std::vector<size_t> shells_;
  std::vector<double> thinned_, run_;
  std::vector<size_t> thinnedEnds_;
  bool thinnedReady_ = false;
  std::vector<double> projectedX_, projectedY_;
  std::vector<int> projectedOk_;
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

bool Canceled(const DrawFrame& frame) {
  VARIANT_BOOL goOn = VARIANT_TRUE;
  return frame.cancel && SUCCEEDED(frame.cancel->Continue(&goOn)) && goOn == VARIANT_FALSE;
}

HRESULT CanceledDrawing() { return KRG::ReportError(E_ABORT, L"The drawing was canceled."); }

void SaveRotated(const DrawFrame& frame, KRG::Canvas& canvas) {
  cairo_t* cr = canvas.Context();
  cairo_save(cr);
  if (frame.rotation != 0.0) {
    cairo_translate(cr, canvas.Width() / 2.0, canvas.Height() / 2.0);
    cairo_rotate(cr, -frame.rotation * M_PI / 180.0);
    cairo_translate(cr, -canvas.Width() / 2.0, -canvas.Height() / 2.0);
  }
}

HRESULT DrawLayers(const CXMapView& view, const DrawFrame& frame, KRG::Canvas& canvas, LabelResults* labels,
                   std::vector<std::wstring>* failures) {
  static const ServerLogger logger(L"DynamicMapService");
  if (labels) *labels = LabelResults{};
  std::vector<CXViewLayer*> layers;
  view.GetViewLayers(nullptr, true, false, layers, frame.scale);
  MapClip clip;
  if (HRESULT hr = clip.Init(view.Description(), frame.sr); FAILED(hr)) return hr;
  cairo_t* cr = canvas.Context();
  SaveRotated(frame, canvas);
  // The layers under each group (by parent id; -1: the map), top first as listed.
  std::set<long> ids;
  for (const CXViewLayer* layer : layers) ids.insert(layer->Number());
  std::map<long, std::vector<const CXViewLayer*>> members;
  for (const CXViewLayer* layer : layers) {
    long parent = layer->Description().parentLayerId;
    members[parent != layer->Number() && ids.count(parent) ? parent : -1].push_back(layer);
  }
  // A request's new dynamic layers lie above the map's own.
  auto& top = members[-1];
  std::stable_partition(top.begin(), top.end(),
                        [](const CXViewLayer* layer) { return ComPtr<IMELayer>(layer->Layer()).As<IMEDynamicLayer>(); });
  // The map's general placement properties name the label engine.
  LabelEngine engine;
  ComPtr<ICIMMapDefinition> map;
  ComPtr<ICIMGeneralPlacementProperties> general;
  if (view.Map() && view.Map()->get_MapDefinition(&map) == S_OK && map) map->get_GeneralPlacementProperties(&general);
  if (auto corvane = As<ICIMCorvaneGeneralPlacementProperties>(general)) {
    VARIANT_BOOL border = VARIANT_FALSE;
    corvane->get_AllowBorderOverlap(&border);
    engine.corvane = true;
    engine.cutByEdge = border != VARIANT_FALSE;
  }
  LayerDrawer drawer(frame, canvas, engine);
  drawer.SetMap(&view.Description(), map ? DoubleOr(map.get(), &ICIMMapDefinition::get_ReferenceScale, 0.0) : 0.0);
  LabelPlacer placer(drawer.ShownPixels());
  std::set<long> drawn;  // each layer once: parent ids that loop cannot recurse
  int tried = 0, failed = 0;
  bool canceled = false;
  HRESULT firstFailure = S_OK;
  std::wstring firstError;
  // Draws the layers under `parent` bottom first. A hidden group, or one out of its scale
  // range, hides its members; a transparent one shows them through its transparency.
  std::function<void(long)> drawMembers = [&](long parent) {
    auto found = members.find(parent);
    if (found == members.end()) return;
    for (auto it = found->second.rbegin(); it != found->second.rend() && !canceled; ++it) {
      if ((canceled = Canceled(frame))) return;
      const CXViewLayer* layer = *it;
      ComPtr<ICIMLayerDefinition> definition;
      layer->Layer()->get_LayerDefinition(&definition);
      if (!drawn.insert(layer->Number()).second || !layer->Description().visible || !InScaleRange(definition, frame.scale))
        continue;
      double transparency = layer->Description().transparency;
      if (transparency < 0) transparency = DoubleOr(definition.get(), &ICIMLayerDefinition::get_Transparency, 0.0);
      bool faded = transparency > 0;
      if (faded) cairo_push_group(cr);
      size_t labelled = placer.Count();
      // A group layer draws its members only.
      const bool clipped = clip.Active() && !clip.Excludes(view, *layer);
      if (clipped) cairo_save(cr), clip.Apply(cr, frame);
      HRESULT hr = ComPtr<IMELayer>(layer->Layer()).As<IMERasterLayer>() ? DrawRasterLayer(layer->Layer(), frame, canvas)
                   : drawer.Draw(layer->Layer(), layer->Description(), &placer);
      if (clipped) cairo_restore(cr);
      if (hr == E_ABORT && Canceled(frame)) {
        if (faded) cairo_pop_group_to_source(cr);
        canceled = true;
        return;
      }
      if (hr != S_FALSE) ++tried;
      if (FAILED(hr)) {
        // The layer is left out (its labels too) and the others still drawn.
        placer.Truncate(labelled);
        std::wstring error = ErrorText(hr);
        BSTR name = nullptr;
        layer->Layer()->get_Name(&name);
        std::wstring text = L"The layer \"" + std::wstring(name ? name : L"") + L"\" (id " + std::to_wstring(layer->Number()) +
                            L") was not drawn: " + error;
        SysFreeString(name);
        logger.LogMessage(1, L"DynamicMapService::ExportMapImage", kEngineErrorCode, text.c_str());
        if (failures) failures->push_back(text);
        if (failed++ == 0) firstFailure = hr, firstError = text;
      }
      drawMembers(layer->Number());
      if (faded) {
        cairo_pop_group_to_source(cr);
        KRG::PaintWithAlpha(cr, std::clamp(1.0 - transparency / 100.0, 0.0, 1.0));
      }
    }
  };
  drawMembers(-1);
  if (canceled || Canceled(frame)) {
    cairo_restore(cr);
    return CanceledDrawing();
  }
  for (const LabelPlacer::Drawn& label : placer.Place(labels)) {
    if (label.glyphs.empty()) canvas.DrawText(label.text, label.x, label.y, label.angle, label.style);
    for (const LabelPlacer::Glyph& glyph : label.glyphs) canvas.DrawText(glyph.text, glyph.x, glyph.y, glyph.angle, label.style);
  }
  cairo_restore(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return KRG::ReportError(E_FAIL, (L"Drawing failed: " + ole::FromUtf8(cairo_status_to_string(cairo_status(cr)))).c_str());
  // Nothing drawn fails the drawing; some layers left out make it partial.
  if (failed > 0 && failed == tried) return KRG::ReportError(firstFailure, firstError.c_str());
  return failed > 0 ? S_FALSE : S_OK;
}

}  // namespace servimo
