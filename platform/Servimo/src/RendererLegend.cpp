/*
 * Turns a renderer into legend groups, each a heading with labelled symbols. AddRendererLegend
 * picks one builder by the renderer's class: dictionary, heat map, dot density and chart renderers
 * have their own, and the others are searched for visual variables. The builders make symbols
 * through a few shared helpers that return null on failure; a class without a symbol is dropped,
 * and a group without classes is not added. New groups go behind those the caller already has,
 * except that variable groups replace them for simple and proportional renderers.
 */
#include "RendererLegend.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <set>

#include <Formix/OgrBridge.h>
#include <ogr_geometry.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/ClassRegistry.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/FeatureLayerUtil.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>

#include "DictionaryFeatures.h"
#include "DotDensityFields.h"
#include "SymbolVariables.h"

namespace servimo {
namespace {

using Variation = Kesh::CIMSymbolPainter::Variation;

// The getter is passed as a member pointer, so one helper reads string properties of different
// interfaces. A null object is allowed and leaves `text` null; the getter's result is not looked
// at.
template <class T, class Getter>
String TextOf(T* object, Getter get) {
  BSTR text = nullptr;
  if (object) (object->*get)(&text);
  return String(Kesh::TextOf(text));
}

// A value as a legend shows it: up to six significant digits.
String NumberText(double value) {
  // For example 0.5 gives "0.5", while 1234567 needs more than six digits and gives "1.23457e+06".
  wchar_t text[64];
  std::swprintf(text, 64, L"%.6g", value);
  return String(text);
}

// A symbol of class `kind` (a point or polygon symbol) of the one layer `layer`.
ComPtr<ICIMSymbolReference> OneLayerSymbol(const CLSID& kind, ICIMSymbolLayer* layer) {
  ComPtr<ICIMMultiLayerSymbol> symbol;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  // A null layer is accepted and gives null, so callers can pass on the outcome of a failed step
  // unchecked.
  if (!layer || FAILED(QzCreateInstance(kind, nullptr, CLSCTX_ALL, IID_ICIMMultiLayerSymbol, symbol.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_ArrayOfCIMSymbolLayer, nullptr, CLSCTX_ALL, IID_IArrayOfCIMSymbolLayer,
                              layers.OutVoid())) ||
      FAILED(layers->Add(layer)) || FAILED(symbol->putref_SymbolLayers(layers)))
    return nullptr;
  return Kesh::WrapSymbol(symbol.As<ICIMSymbol>());
}

// A polygon symbol of one solid fill of `color`.
ComPtr<ICIMSymbolReference> SolidFill(ICIMColor* color) {
  ComPtr<ICIMSolidFill> fill;
  // A null colour gives a null symbol, which lets AddHeatMapGroup pass in a ramp lookup directly.
  if (!color || FAILED(QzCreateInstance(CLSID_CIMSolidFill, nullptr, CLSCTX_ALL, IID_ICIMSolidFill, fill.OutVoid())) ||
      FAILED(fill->putref_Color(color)))
    return nullptr;
  return OneLayerSymbol(CLSID_CIMPolygonSymbol, fill.As<ICIMSymbolLayer>());
}

// A copy of `base` drawn as `variation` draws it; null when it cannot be made.
ComPtr<ICIMSymbolReference> Varied(ICIMSymbolReference* base, const Variation& variation) {
  // Works on a clone because the same `base` serves every stop of every variable; changing it
  // would carry one stop's look into the next.
  ComPtr<ICIMSymbol> own = Kesh::UnwrapSymbol(base), copy;
  if (!own || FAILED(Kesh::XMLClone(own, IID_ICIMSymbol, copy.OutVoid())) || !copy) return nullptr;
  if (variation.colored && FAILED(Kesh::ApplySymbolColor(copy, Kesh::ToCIMColor(variation.color), false, false)))
    return nullptr;
  const bool polygon = static_cast<bool>(Kesh::As<ICIMPolygonSymbol>(copy.get()));
  // A negative size means that the variation sets none. Polygons take just the outline size and
  // other symbols just the size, so the value that does not fit the symbol is ignored.
  if (variation.size >= 0 && !polygon && FAILED(Kesh::ApplySymbolSize(copy, false, variation.size))) return nullptr;
  if (variation.outlineSize >= 0 && polygon && FAILED(Kesh::ApplySymbolSize(copy, false, variation.outlineSize)))
    return nullptr;
  // Comes after the colouring, since it scales the alpha of the colour the copy has by then: alpha
  // 200 at opacity 0.5 becomes 100. If that colour cannot be read, the symbol keeps it as it is.
  if (variation.opacity < 1.0) {
    KRG::RGBA rgba;
    ComPtr<ICIMColor> color = Kesh::GetSymbolColor(copy, false, false, false, false);
    if (color && Kesh::ColorOf(color, &rgba)) {
      rgba.a = uint8_t(std::lround(rgba.a * std::clamp(variation.opacity, 0.0, 1.0)));
      if (FAILED(Kesh::ApplySymbolColor(copy, Kesh::ToCIMColor(rgba), false, false))) return nullptr;
    }
  }
  return Kesh::WrapSymbol(copy);
}

// The heading a visual variable's legend takes: its authoring heading, else its field.
// False when its authoring info keeps it out of the legend.
bool VariableHeading(ICIMVisualVariable* variable, String* heading) {
  // An empty authoring heading falls through to the variable's field. The heading may still be
  // empty when true is returned, and AddVariableGroups then tries the proportional renderer's
  // field.
  ComPtr<ICIMVisualVariableAuthoringInfo> info;
  if (variable && variable->get_AuthoringInfo(&info) == S_OK && info) {
    VARIANT_BOOL show = VARIANT_TRUE;
    if (info->get_ShowLegend(&show) == S_OK && show == VARIANT_FALSE) return false;
    *heading = TextOf(info.get(), &ICIMVisualVariableAuthoringInfo::get_Heading);
    if (!heading->IsEmpty()) return true;
  }
  if (auto color = Kesh::As<ICIMColorVisualVariable>(variable)) *heading = TextOf(color.get(), &ICIMColorVisualVariable::get_Field);
  else if (auto size = Kesh::As<ICIMSizeVisualVariable>(variable)) *heading = TextOf(size.get(), &ICIMSizeVisualVariable::get_Field);
  else if (auto fade = Kesh::As<ICIMTransparencyVisualVariable>(variable))
    *heading = TextOf(fade.get(), &ICIMTransparencyVisualVariable::get_Field);
  return true;
}

// The groups of the colour, size and transparency variables (and proportional sizes).
bool AddVariableGroups(ICIMRenderer* renderer, ICIMSymbolReference* base, std::vector<LegendGroupInfo>* groups) {
  // Returns true just if at least one group was added; AddRendererLegend relies on this to decide
  // whether the existing groups may be replaced.
  const SymbolVariables variables(renderer);
  if (FAILED(variables.Status()) || !base) return false;
  ComPtr<IArrayOfCIMVisualVariable> list;
  if (auto varied = Kesh::As<ICIMVisualVariableRenderer>(renderer)) varied->get_VisualVariables(&list);
  ComPtr<ICIMProportionalRenderer> proportional = Kesh::As<ICIMProportionalRenderer>(renderer);
  bool added = false;
  for (const SymbolVariables::LegendVariable& entry : variables.LegendVariables()) {
    ComPtr<ICIMVisualVariable> variable;
    // `order` is the variable's place in the renderer's list. An entry with a negative order has
    // no variable to ask, so it cannot be hidden and takes its heading from the proportional
    // renderer, if there is one.
    if (list && entry.order >= 0) list->get_Item(entry.order, &variable);
    LegendGroupInfo group;
    if (variable && !VariableHeading(variable, &group.heading)) continue;
    if (group.heading.IsEmpty() && proportional) group.heading = TextOf(proportional.get(), &ICIMProportionalRenderer::get_Field);
    // A copy, because the order may be reversed below while the entry is const.
    std::vector<SymbolVariables::LegendStop> stops = entry.stops;
    // A proportional renderer lists its sizes in the order it asks for; the others ascend.
    VARIANT_BOOL ascending = VARIANT_TRUE;
    if (entry.proportional && proportional->get_ShowInAscendingOrder(&ascending) == S_OK && ascending == VARIANT_FALSE)
      std::reverse(stops.begin(), stops.end());
    for (const SymbolVariables::LegendStop& stop : stops) {
      LegendClassInfo item;
      item.label = NumberText(stop.value);
      item.values.emplace_back(stop.value);
      item.symbol = Varied(base, stop.variation);
      // A stop whose symbol cannot be made is left out without giving up the rest of the group.
      if (item.symbol) group.classes.push_back(std::move(item));
    }
    if (group.classes.empty()) continue;
    groups->push_back(std::move(group));
    added = true;
  }
  return added;
}

// Shows just the two ends of the ramp, densest first. The ramp is read as 256 colours, so the ends
// are the indexes 255 and 0. An end whose colour cannot be had is dropped.
void AddHeatMapGroup(ICIMHeatMapRenderer* heat, std::vector<LegendGroupInfo>* groups) {
  // The densest and the thinnest colours the map is painted with.
  constexpr LONG kColors = 256;
  ComPtr<ICIMColorRamp> ramp;
  heat->get_ColorScheme(&ramp);
  LegendGroupInfo group;
  group.heading = TextOf(heat, &ICIMHeatMapRenderer::get_Heading);
  const struct {
    LONG index;
    String label;
  } ends[] = {{kColors - 1, TextOf(heat, &ICIMHeatMapRenderer::get_MaxLabel)},
              {0, TextOf(heat, &ICIMHeatMapRenderer::get_MinLabel)}};
  for (const auto& end : ends) {
    LegendClassInfo item;
    item.label = end.label;
    item.symbol = SolidFill(Kesh::GetCIMColorFromCIMColorRamp(ramp.get(), end.index, kColors, false));
    if (item.symbol) group.classes.push_back(std::move(item));
  }
  if (!group.classes.empty()) groups->push_back(std::move(group));
}

// Each field's label: the renderer's label list, else the field's name.
String FieldLabel(const std::vector<std::wstring>& labels, size_t i, const String& field) {
  // A label list shorter than the field list, or with empty entries, is filled up with field
  // names: labels {"Men", ""} for the fields M, F and T give "Men", "F" and "T".
  return i < labels.size() && !labels[i].empty() ? String(labels[i].c_str()) : field;
}

// Makes one class per field, in field order, with labels matched by position. Nothing is added
// when the renderer's fields cannot be read.
void AddDotDensityGroup(ICIMDotDensityRenderer* dots, std::vector<LegendGroupInfo>* groups) {
  std::vector<std::pair<BString, ComPtr<ICIMColor>>> fields;
  if (!DotDensityFields(dots, fields)) return;
  SAFEARRAY* raw = nullptr;
  dots->get_Labels(&raw);
  const std::vector<std::wstring> labels = Kesh::TextsOf(raw);
  double size = 0;
  // A dot size that is missing, not finite or not positive falls back to 2; the marker below is
  // then drawn at its minimum of 6.
  if (dots->get_DotSize(&size) != S_OK || !std::isfinite(size) || size <= 0) size = 2;
  LegendGroupInfo group;
  group.heading = TextOf(dots, &ICIMDotDensityRenderer::get_DotLabel);
  for (size_t i = 0; i < fields.size(); ++i) {
    LegendClassInfo item;
    item.label = FieldLabel(labels, i, String(fields[i].first.c_str()));
    item.values.emplace_back(fields[i].first.c_str());
    // A dot of the field's colour, large enough for the patch to show it.
    ComPtr<ICIMVectorMarker> marker = Kesh::CreateSimpleMarker(fields[i].second, std::max(size, 6.0), nullptr, 0, false, 0);
    item.symbol = OneLayerSymbol(CLSID_CIMPointSymbol, marker.As<ICIMSymbolLayer>());
    if (item.symbol) group.classes.push_back(std::move(item));
  }
  if (!group.classes.empty()) groups->push_back(std::move(group));
}

// Covers charts whose marker is a pie; with another marker, or without parts, nothing is added.
void AddChartGroup(ICIMChartRenderer* chart, std::vector<LegendGroupInfo>* groups) {
  ComPtr<ICIMPieChartMarker> pie = Kesh::As<ICIMPieChartMarker>(FeatureLayerUtil::GetChartMarker(chart).get());
  ComPtr<IArrayOfCIMSymbolReference> parts;
  LONG count = 0;
  if (!pie || pie->get_Parts(&parts) != S_OK || !parts) return;
  parts->get_Count(&count);
  SAFEARRAY* raw = nullptr;
  chart->get_Fields(&raw);
  const std::vector<std::wstring> fields = Kesh::TextsOf(raw);
  // Cleared so that, if the next getter sets nothing, the field array is not read a second time as
  // the labels.
  raw = nullptr;
  chart->get_Labels(&raw);
  const std::vector<std::wstring> labels = Kesh::TextsOf(raw);
  LegendGroupInfo group;
  // Each slice in its own symbol, then the others slice when small slices join it.
  for (size_t i = 0; i < fields.size() && LONG(i) < count; ++i) {
    // Fields and parts are paired by position and the loop stops at the shorter list: three fields
    // with two parts give two classes.
    LegendClassInfo item;
    item.label = FieldLabel(labels, i, String(fields[i].c_str()));
    item.values.emplace_back(fields[i].c_str());
    parts->get_Item(LONG(i), &item.symbol);
    if (item.symbol) group.classes.push_back(std::move(item));
  }
  VARIANT_BOOL others = VARIANT_FALSE;
  double threshold = 0;
  ComPtr<ICIMSymbol> othersSymbol;
  // The slice is listed just when grouping is on, its threshold is above 0 and it has a symbol. It
  // carries no value, as no single field stands behind it.
  if (pie->get_GroupOthers(&others) == S_OK && others && pie->get_OthersThreshold(&threshold) == S_OK && threshold > 0 &&
      pie->get_OthersSymbol(&othersSymbol) == S_OK && othersSymbol) {
    LegendClassInfo item;
    item.label = TextOf(chart, &ICIMChartRenderer::get_OthersLabel);
    item.symbol = Kesh::WrapSymbol(othersSymbol);
    if (item.symbol) group.classes.push_back(std::move(item));
  }
  if (!group.classes.empty()) groups->push_back(std::move(group));
}

// The symbols the dictionary builds of the layer's features, once each, labelled by the
// values they are built of; features without a symbol are not drawn and not listed.
void AddDictionaryGroup(ICIMDictionaryRenderer* renderer, IFeatureClass* features, std::vector<LegendGroupInfo>* groups) {
  // Limits the distinct value combinations, not the rows: a large table with few combinations is
  // read to its end.
  constexpr size_t kMaxClasses = 256;
  DictionaryFeatures dictionary;
  ComPtr<ITable> table = ComPtr<IFeatureClass>(features).As<ITable>();
  ComPtr<ICursor> cursor;
  if (!table || FAILED(dictionary.Open(renderer)) || FAILED(table->Search(nullptr, VARIANT_FALSE, &cursor)) || !cursor)
    return;
  // Must precede ValuesOf, which reads the rows this cursor delivers.
  dictionary.Bind(cursor);
  std::set<DictionaryUtil::ValueMap> seen;
  LegendGroupInfo group;
  ComPtr<IRow> row;
  while (cursor->NextRow(&row) == S_OK && row && seen.size() < kMaxClasses) {
    ComPtr<IFeature> feature = row.As<IFeature>();
    ComPtr<IGeometry> shape;
    const OGRGeometry* g = feature && feature->get_Shape(&shape) == S_OK && shape ? formix::GetOgrGeometry(shape) : nullptr;
    // The values are built with the geometry's type, so rows without a shape, or with an empty
    // one, cannot be classed and are skipped.
    if (!g || g->IsEmpty()) continue;
    const DictionaryUtil::ValueMap values = dictionary.ValuesOf(row, g->getGeometryType());
    // The combination is recorded before its symbol is looked up, so one without a symbol is tried
    // once and still counts towards the limit.
    if (!seen.insert(values).second) continue;
    ComPtr<ICIMSymbol> symbol;
    if (dictionary.Style().SymbolFor(values, symbol.GetAddressOf()) != S_OK || !symbol) continue;
    LegendClassInfo item;
    item.label = String(dictionary.Label(values).c_str());
    item.values.emplace_back(item.label.c_str());
    item.symbol = Kesh::WrapSymbol(symbol);
    if (item.symbol) group.classes.push_back(std::move(item));
  }
  if (!group.classes.empty()) groups->push_back(std::move(group));
}

}  // namespace

// Returns the index at which this renderer's groups begin. With one group on entry, a size
// variable on a class breaks renderer adds a second and gives 1; on a simple renderer its group
// takes the first one's place and gives 0. When nothing is added, the index equals the number of
// groups. `features` is needed just for dictionary renderers and `base` just for visual variables.
size_t AddRendererLegend(ICIMRenderer* renderer, ICIMSymbolReference* base, IFeatureClass* features,
                         std::vector<LegendGroupInfo>* groups) {
  if (!renderer || !groups) return groups ? groups->size() : 0;
  const size_t own = groups->size();
  if (auto dictionary = Kesh::As<ICIMDictionaryRenderer>(renderer)) AddDictionaryGroup(dictionary.get(), features, groups);
  else if (auto heat = Kesh::As<ICIMHeatMapRenderer>(renderer)) AddHeatMapGroup(heat.get(), groups);
  else if (auto dots = Kesh::As<ICIMDotDensityRenderer>(renderer)) AddDotDensityGroup(dots.get(), groups);
  else if (auto chart = Kesh::As<ICIMChartRenderer>(renderer)) AddChartGroup(chart.get(), groups);
  else {
    // These renderers draw with one base symbol, which the variable groups already show at each
    // stop, so the plain entry would repeat it.
    const bool single = Kesh::As<ICIMSimpleRenderer>(renderer) || Kesh::As<ICIMProportionalRenderer>(renderer);
    // Collected apart, so that `groups` stays as it was when no variable yields a group.
    std::vector<LegendGroupInfo> varied;
    if (!AddVariableGroups(renderer, base, &varied)) return own;
    if (single) groups->clear();
    groups->insert(groups->end(), varied.begin(), varied.end());
    return single ? 0 : own;
  }
  return own;
}

}  // namespace servimo
