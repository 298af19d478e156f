/*
 * Reads the range and clipping parts of web map and web scene JSON into CIM objects.
 * FindRangeHolder decides which object behind a definition keeps the ranges, and both the layer
 * reader and the map reader go through it, so ranges are looked up in the place where they were
 * appended. ReadMapRangeInfo matches names against ranges already on the definitions, so
 * ReadLayerRangeInfos has to run for those layers first. ReadClippingArea is independent of the
 * ranges and uses the converter's geometry converter and scene flags. Absent or unusable input
 * ends a reader early, without an error result.
 */
#include "webmap/RangeInfosAndClipping.h"

#include <cmath>
#include <string>

#include <Mervel/MapAndSceneUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/JSONGeodatabaseNames.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Where a layer keeps its ranges: a table object (the feature table of a feature layer, the
// attribute table of an image service layer, or the table definition itself), else the own list
// of an image service layer or of a raster layer.
struct RangeHolder {
  // Takes precedence in Ranges. An image service layer can have this and `image` set together.
  ComPtr<ICIMDisplayTableDefinition> table;
  ComPtr<ICIMImageServiceLayerDefinition> image;
  ComPtr<ICIMRasterLayerDefinition> raster;
  // Set only together with `image` or `raster`; it is the interface through which their own list
  // is reached.
  ComPtr<ICIMLayerDefinition> layer;

  // `layer` is not tested because it is never set alone. A feature layer without a feature table
  // gives false.
  explicit operator bool() const { return table || image || raster; }

  // The range list; a table object or a raster layer gets a new one when asked to create, an
  // image service layer never.
  ComPtr<IArrayOfCIMLayerRange> Ranges(bool create) const {
    // A new list is attached to its owner before it is returned, so what the caller adds lands in
    // the definition. When attaching fails the result is null, not a list that nobody keeps.
    ComPtr<IArrayOfCIMLayerRange> ranges;
    if (table) {
      if (table->get_LayerRanges(ranges.GetAddressOf()) == S_OK && ranges) return ranges;
      // With a table present the layer's own list is never consulted, even when the table has
      // none.
      if (!create) return nullptr;
      ranges = CreateAs<IArrayOfCIMLayerRange>(CLSID_ArrayOfCIMLayerRange);
      if (ranges && FAILED(table->putref_LayerRanges(ranges.get()))) ranges = nullptr;
      return ranges;
    }
    if (layer && layer->get_LayerRanges(ranges.GetAddressOf()) == S_OK && ranges) return ranges;
    // `raster` is null for an image service layer, so such a layer without a list ends here
    // whatever `create` says.
    if (!create || !raster || !layer) return nullptr;
    ranges = CreateAs<IArrayOfCIMLayerRange>(CLSID_ArrayOfCIMLayerRange);
    if (ranges && FAILED(layer->putref_LayerRanges(ranges.get()))) ranges = nullptr;
    return ranges;
  }

  // Ranges picks one place, but the name goes to each part that is set: an image service layer
  // with an attribute table gets it on both.
  void SetActiveRangeName(const wchar_t* name) const {
    if (table) table->put_ActiveRangeName(name);
    if (image) image->put_ActiveRangeName(name);
    if (raster) raster->put_ActiveRangeName(name);
  }
};

// The tests run in a fixed order and the first interface that answers decides. An empty holder is
// the answer for null and for definitions that keep no ranges.
RangeHolder FindRangeHolder(IUnknown* definition) {
  RangeHolder holder;
  if (!definition) return holder;
  ComPtr<IUnknown> object(definition);
  if (auto image = object.As<ICIMImageServiceLayerDefinition>()) {
    holder.image = image;
    holder.layer = object.As<ICIMLayerDefinition>();
    ComPtr<ICIMDisplayTableDefinition> table;
    if (image->get_AttributeTable(table.GetAddressOf()) == S_OK && table) holder.table = table;
    return holder;
  }
  // A feature layer returns from this branch even without a feature table, so it is not tried as a
  // table or raster afterwards.
  if (auto feature = object.As<ICIMFeatureLayerDefinition>()) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (feature->get_FeatureTable(table.GetAddressOf()) == S_OK && table) holder.table = table;
    return holder;
  }
  if ((holder.table = object.As<ICIMDisplayTableDefinition>())) return holder;
  if ((holder.raster = object.As<ICIMRasterLayerDefinition>())) holder.layer = object.As<ICIMLayerDefinition>();
  return holder;
}

// The presence of the alias object proves nothing, since ReadLayerRangeInfo attaches one even when
// the JSON has no expression. Only a non-empty expression counts; a title alone does not.
bool HasAliasExpression(ICIMLayerRange* range) {
  ComPtr<ICIMExpressionInfo> alias;
  BString expression;
  return range->get_AliasExpression(alias.GetAddressOf()) == S_OK && alias &&
         alias->get_Expression(expression.Out()) == S_OK && !expression.IsEmpty();
}

// The URIs of the map's layer list, in order.
std::vector<std::wstring> LayerListOf(ICIMMap* map) {
  std::vector<std::wstring> uris;
  SAFEARRAY* list = nullptr;
  if (!map || map->get_Layers(&list) != S_OK || !list) return uris;
  BSTR* texts = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(list, reinterpret_cast<void**>(&texts)))) {
    // A null entry becomes an empty text, because a wstring cannot be built from a null pointer.
    for (ULONG i = 0; i < list->rgsabound[0].cElements; ++i) uris.emplace_back(texts[i] ? texts[i] : L"");
    SafeArrayUnaccessData(list);
  }
  // The array returned by get_Layers is owned here and is destroyed even when its data could not
  // be accessed.
  SafeArrayDestroy(list);
  return uris;
}

// The comparison is exact, including case, and the first match wins. Null for an unknown URI is
// fine for the caller, as FindRangeHolder turns it into an empty holder.
ComPtr<ICIMDefinition> FindDefinition(IArrayOfCIMDefinition* definitions, const std::wstring& uri) {
  LONG count = 0;
  if (!definitions || FAILED(definitions->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    BString text;
    if (SUCCEEDED(definitions->get_Item(i, definition.GetAddressOf())) && definition &&
        definition->get_URI(text.Out()) == S_OK && text.str() == uri)
      return definition;
  }
  return nullptr;
}

}  // namespace

// [2, 9] gives 2 to 9 and [5] gives 5 to 5; elements after the second are ignored. A bound that is
// missing or not finite is left unset while the other is still put, so a non-null result may lack
// one or both bounds.
ComPtr<ICIMValueRange> ReadRangeExtent(const JSONArr& extent) {
  const LONG count = extent.GetCount();
  if (count <= 0) return nullptr;
  auto range = CreateAs<ICIMValueRange>(CLSID_CIMValueRange);
  if (!range) return nullptr;
  const std::optional<double> minimum = extent.GetDouble(0);
  if (minimum && std::isfinite(*minimum)) range->put_Min(*minimum);
  // A one-element extent is a single value: its maximum is its minimum.
  const std::optional<double> maximum = count >= 2 ? extent.GetDouble(1) : minimum;
  if (maximum && std::isfinite(*maximum)) range->put_Max(*maximum);
  return range;
}

ComPtr<ICIMLayerRange> ReadLayerRangeInfo(const JSONObj& rangeInfo) {
  auto range = CreateAs<ICIMLayerRange>(CLSID_CIMLayerRange);
  if (!range) return nullptr;
  range->put_Name(rangeInfo.GetString(L"name").c_str());
  range->put_FieldName(rangeInfo.GetString(L"field").c_str());
  // An empty extent gives null, and the property is then not put at all.
  if (auto current = ReadRangeExtent(rangeInfo.GetArray(L"currentRangeExtent"))) range->putref_CurrentRange(current.get());
  if (auto full = ReadRangeExtent(rangeInfo.GetArray(L"fullRangeExtent"))) range->putref_FullRange(full.get());
  // Put only when the JSON carries the value; otherwise the new object keeps its own default.
  if (auto exclusion = rangeInfo.GetBool(L"isExclusion"))
    range->put_IsExclusion(*exclusion ? VARIANT_TRUE : VARIANT_FALSE);
  if (auto alias = CreateAs<ICIMExpressionInfo>(CLSID_CIMExpressionInfo)) {
    alias->put_Title(rangeInfo.GetString(L"aliasExpressionTitle").c_str());
    alias->put_Expression(rangeInfo.GetString(L"aliasExpression").c_str());
    range->putref_AliasExpression(alias.get());
  }
  return range;
}

// Ranges are appended without a check for duplicates, so a second call for the same layer adds
// them again.
void ReadLayerRangeInfos(JSONWebConverter& /*converter*/, const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  if (!cimLayer || layer.IsEmpty()) return;
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  if (definition.IsEmpty()) return;
  const JSONArr rangeInfos = definition.GetArray(L"rangeInfos");
  // Tested before the holder is asked, because Ranges(true) would otherwise attach an empty list
  // to a layer without range infos.
  if (rangeInfos.GetCount() <= 0) return;
  const RangeHolder holder = FindRangeHolder(cimLayer);
  ComPtr<IArrayOfCIMLayerRange> ranges = holder ? holder.Ranges(true) : nullptr;
  if (!ranges) return;
  const LONG count = rangeInfos.GetCount();
  for (LONG i = 0; i < count; ++i) {
    const JSONObj info = rangeInfos.GetObj(i);
    if (!info) continue;
    if (auto range = ReadLayerRangeInfo(info)) ranges->Add(range.get());
  }
}

void ReadMapRangeInfo(JSONWebConverter& /*converter*/, const JSONObj& mapRangeInfo, ICIMMap* map,
                      IArrayOfCIMDefinition* layerDefinitions) {
  if (mapRangeInfo.IsEmpty() || !map || !layerDefinitions) return;
  const BString activeName = mapRangeInfo.GetString(L"activeRangeName");
  if (activeName.IsEmpty()) return;

  BString drivingLayerURI;
  bool found = false;
  // The map's layer order, not the order of `layerDefinitions`, decides which layer drives the
  // slider.
  for (const std::wstring& uri : LayerListOf(map)) {
    ComPtr<ICIMDefinition> definition = FindDefinition(layerDefinitions, uri);
    const RangeHolder holder = FindRangeHolder(definition.get());
    if (!holder) continue;
    // Put before the `found` test, so layers after the driving one get the active name too.
    holder.SetActiveRangeName(activeName.c_str());
    if (found) continue;
    // Nothing is created for a mere lookup; a layer without a list is passed over.
    ComPtr<IArrayOfCIMLayerRange> ranges = holder.Ranges(false);
    LONG count = 0;
    if (!ranges || FAILED(ranges->get_Count(&count))) continue;
    for (LONG i = 0; i < count && !found; ++i) {
      ComPtr<ICIMLayerRange> range;
      BString name;
      if (FAILED(ranges->get_Item(i, range.GetAddressOf())) || !range || range->get_Name(name.Out()) != S_OK) continue;
      // Names match without regard to case. With "Floor" active, a first layer whose range "floor"
      // has no alias expression is passed over, and a second one with "FLOOR" and an expression
      // drives the slider.
      if (QzCompareNoCase(name.c_str(), activeName.c_str()) == 0 && HasAliasExpression(range.get())) {
        found = true;
        drivingLayerURI = BString(uri);
      }
    }
  }

  // Settings the map already has are reused, so values not written below stay as they were.
  ComPtr<ICIMSliderSettings> slider;
  if (map->get_RangeSliderSettings(slider.GetAddressOf()) != S_OK || !slider) {
    slider = CreateAs<ICIMSliderSettings>(CLSID_CIMSliderSettings);
    if (!slider || FAILED(map->putref_RangeSliderSettings(slider.get()))) return;
  }
  // Unlike in ReadLayerRangeInfo, both ranges are put even when the extent is empty; null is
  // passed then. Each temporary lives until its call has returned.
  slider->putref_FullRange(ReadRangeExtent(mapRangeInfo.GetArray(L"fullRangeExtent")).get());
  slider->putref_CurrentRange(ReadRangeExtent(mapRangeInfo.GetArray(L"currentRangeExtent")).get());
  // Without a matching layer the slider's layer URI is left untouched.
  if (found) slider->put_LayerURI(drivingLayerURI.c_str());
}

void ReadClippingArea(JSONWebConverter& converter, const JSONObj& webScene, ICIMMapDefinition* map) {
  const JSONObj area = webScene.GetChild(L"clippingArea");
  ComPtr<ICIMMap> view = map ? ComPtr<ICIMMapDefinition>(map).As<ICIMMap>() : nullptr;
  if (area.IsEmpty() || !view) return;
  // The switch is put before the geometry is looked at, so it holds even when the geometry is
  // absent or unusable.
  if (auto clip = area.GetBool(L"clip")) view->put_Clip(*clip ? VARIANT_TRUE : VARIANT_FALSE);

  const JSONObj geometryJSON = area.GetChild(JSONGeodatabaseNames::gGeometryName);
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (geometryJSON.IsEmpty() || !geometries) return;
  ComPtr<IGeometry> geometry;
  if (FAILED(geometries->ToGeometry(geometryJSON.Get(), formix::kGeometryNull, 0, geometry.GetAddressOf())) ||
      !geometry)
    return;
  // The area is read as its extent: a polygon (as the export writes it) gives its envelope.
  ComPtr<IEnvelope> envelope = geometry.As<IEnvelope>();
  if (!envelope && FAILED(geometry->get_Envelope(envelope.GetAddressOf()))) envelope = nullptr;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!envelope || FAILED(envelope->get_IsEmpty(&empty)) || empty) return;

  ComPtr<ISpatialReference> own;
  const bool hasSpatialReference = envelope->get_SpatialReference(own.GetAddressOf()) == S_OK && own;
  // An envelope without spatial reference is taken as given in the scene's.
  if (converter.WebSceneFlag() && !converter.LocalSceneFlag() && hasSpatialReference) {
    ComPtr<ISpatialReference> global;
    if (auto factory = CreateSpatialReferenceFactory())
      factory->CreateSpatialReference(Kesh::MapAndSceneUtil::c_defaultSpatialRefFactoryCode_3DGlobal,
                                      global.GetAddressOf());
    // An envelope that cannot be projected is no clipping area.
    if (!global || FAILED(envelope->Project(global.get()))) return;
  }

  // The three pointers are views of one new polygon: the segment collection takes the rectangle,
  // the geometry takes the spatial reference and is the one written out.
  ComPtr<IPointCollection> polygon = CreatePolygon();
  ComPtr<ISegmentCollection> rings = polygon ? polygon.As<ISegmentCollection>() : nullptr;
  ComPtr<IGeometry> shape = polygon ? polygon.As<IGeometry>() : nullptr;
  if (!rings || !shape || FAILED(rings->SetRectangle(envelope.get()))) return;
  // Asked for again because `own` still holds the reference from before the projection, while the
  // envelope may now be in the global one.
  ComPtr<ISpatialReference> spatialReference;
  if (envelope->get_SpatialReference(spatialReference.GetAddressOf()) == S_OK && spatialReference)
    shape->putref_SpatialReference(spatialReference.get());
  BString text;
  if (SUCCEEDED(geometries->WriteGeometryText(shape.get(), -1, text.Out())) && !text.IsEmpty())
    view->put_ClippingGeometry(text.c_str());
}

}  // namespace ovra
