/*
 * Writes parts of a layer's web JSON from its CIM definition: elevation, drawing info, scale
 * range, popup, floor filter, display filters and charts. The methods are independent of one
 * another and add to or replace members of the JSON object they are given. The shared state is the
 * option set and the symbol resolver, which must be put before WriteDrawingInfo because it copies
 * them into the serializer that writes renderer and labels. Many methods return S_OK when there is
 * nothing to write, so success does not prove that a member was added. Callers obtain the object
 * through CreateJSONLayerHelper, which also works when the class is not registered.
 */
#include "webmap/JSONLayerHelper.h"

#include <cfloat>
#include <limits>
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include <Formix/GeometryTypes.h>
#include <Mervel/AnalyzerHelper.h>
#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/PublishingUtils.h>
#include <Mervel/TreeLayers.h>
#include <Mervel/UnitUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Servimo/LayerTable.h>

#include "frame/ClassFactory.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PopupInfoWriter.h"

namespace ovra {
namespace {

using Kesh::As;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
namespace WebMapConstants = Kesh::WebMapConstants;

// Scales and distances are written as 32-bit integers truncated toward zero; values beyond the range
// are clamped, and a value that is no number writes nothing.
std::optional<LONG> TruncatedLong(double value) {
  // The limits are tested before the cast because casting an out-of-range double to an integer is
  // undefined. 2.9 gives 2, -2.9 gives -2, and 3e9 or infinity gives 2147483647.
  constexpr LONG kMax = std::numeric_limits<LONG>::max(), kMin = std::numeric_limits<LONG>::min();
  if (std::isnan(value)) return std::nullopt;
  if (value >= static_cast<double>(kMax)) return kMax;
  if (value <= static_cast<double>(kMin)) return kMin;
  return static_cast<LONG>(std::trunc(value));
}

// The member object `key` of `json`, added when missing (empty when it cannot be made).
// The layer table the renderer writers read a layer's data through, its data opened from the
// feature table's connection (relative paths against the base URI's folder); none when the
// data cannot be opened.
ComPtr<IMEStandaloneTable> LayerTableOf(ICIMDisplayTableDefinition* table, IPropertySet* options) {
  ComPtr<ICIMDataConnection> connection;
  if (!table || table->get_DataConnection(connection.GetAddressOf()) != S_OK || !connection) return {};
  std::wstring folder;
  // The base URI is optional: without options, or with a value that is not a string, the folder
  // stays empty and the connection is opened without one.
  Variant base;
  if (options && options->GetProperty(BString(WebMapConstants::c_baseUri), &base) == S_OK && base.vt == VT_BSTR &&
      base.bstrVal)
    folder = JSONWebConverter::LocalFolderOf(base.bstrVal);
  ComPtr<ITable> data;
  ComPtr<IMEStandaloneTable> layerTable;
  if (FAILED(Kesh::GetTableFromDataConnection(connection.get(), data.GetAddressOf(),
                                              folder.empty() ? nullptr : folder.c_str())) ||
      !data || FAILED(servimo::CreateLayerTable(data.get(), layerTable.GetAddressOf())))
    return {};
  return layerTable;
}

// Looks before it creates, so members that an earlier writer put into the child survive. The
// parent must not be null, and the result has to be tested, since a failed creation gives an empty
// wrapper.
JSONObj GetOrCreateChild(IJSONObject* json, const wchar_t* key) {
  JSONObj child = JSONObj(json).GetChild(key);
  if (child) return child;
  ComPtr<IJSONObject> created;
  if (FAILED(json->CreateMemberObject(BString(key), &created)) || !created) return {};
  return JSONObj(created.get());
}

// The array counterpart of GetOrCreateChild: an existing array is returned with its items, so
// callers append to it.
JSONArr GetOrCreateArray(IJSONObject* json, const wchar_t* key) {
  JSONArr array = JSONObj(json).GetArray(key);
  if (array) return array;
  ComPtr<IJSONArray> created;
  if (FAILED(json->CreateMemberArray(BString(key), &created)) || !created) return {};
  return JSONArr(created.get(), json);
}

// Removes the old member first so that the new value takes its place. If the add then fails, the
// old value is already gone and the result is false.
bool Replace(IJSONObject* json, const wchar_t* key, IJSONObject* value) {
  const BString name(key);
  json->RemoveProperty(name);
  return SUCCEEDED(json->AddObject(name, value));
}

bool Replace(IJSONObject* json, const wchar_t* key, IJSONArray* value) {
  const BString name(key);
  json->RemoveProperty(name);
  return SUCCEEDED(json->AddArray(name, value));
}

// Takes the text by reference on purpose. Callers fill the string in the first argument and name
// it in the second, and the order in which arguments are evaluated is not fixed; the reference is
// read in the body, after the getter has run.
std::wstring TextOf(HRESULT hr, const BString& text) { return SUCCEEDED(hr) ? text.str() : std::wstring(); }

// Elevation modes of the layer elevation (ICIMLayerElevationSurface::Mode).
constexpr LONG kElevationOnTheGround = 0;
constexpr LONG kElevationAbsoluteHeight = 2;
constexpr LONG kElevationRelativeToScene = 3;

// The surface a layer's heights are measured from. Absolute heights stand on no surface, whatever
// surface the layer still names.
std::wstring SurfaceNameOf(ICIMLayerElevationSurface* elevation, LONG mode) {
  // The empty name matters to WriteElevationInfo, which turns a layer without a surface name into
  // "absoluteHeight".
  if (mode == kElevationAbsoluteHeight) return {};
  BString uri;
  return TextOf(elevation->get_ElevationSurfaceLayerURI(uri.Out()), uri);
}

// The vertical unit of the layer's 3D properties: their distance unit code, when it names a linear unit.
ComPtr<IUnit> VerticalUnitOf(ICIMLayerDefinition* layer) {
  ComPtr<ICIM3DLayerProperties> properties;
  if (layer->get_Layer3DProperties(&properties) != S_OK || !properties) return nullptr;
  LONG code = 0;
  // Code 0 means that no unit is set. Callers have to handle null and choose their own fallback.
  if (properties->get_LinearUnit(&code) != S_OK || code == 0) return nullptr;
  return UnitUtil::CreateUnit(code);
}

// Kind 3 of a polygon layer's extrusion: extruded by the value of an expression.
constexpr LONG kExtrusionByExpression = 3;

// The value expression of step 5 of the drawing info: a polygon layer extruded by an expression whose
// renderer is neither proportional nor a graduated-symbol class breaks renderer.
std::wstring ExtrusionExpressionOf(ICIMGeoFeatureLayerDefinition* drawing, LONG geometryType, ICIMRenderer* renderer) {
  // The checks run from cheap to costly, and any that fails gives an empty text, meaning no
  // expression for the renderer writer.
  if (!drawing || geometryType != formix::kGeometryPolygon || !renderer) return {};
  if (As<ICIMProportionalRenderer>(renderer)) return {};
  if (auto breaks = As<ICIMClassBreaksRenderer>(renderer)) {
    LONG breakType = 0;
    // Break type 0 is let through; other break types end here.
    if (breaks->get_ClassBreakType(&breakType) == S_OK && breakType != 0) return {};
  }
  ComPtr<ICIMExtrusion> extrusion;
  if (drawing->get_Extrusion(&extrusion) != S_OK || !extrusion) return {};
  LONG kind = 0;
  if (extrusion->get_ExtrusionType(&kind) != S_OK || kind != kExtrusionByExpression) return {};
  BString expression;
  std::wstring text = TextOf(extrusion->get_Expression(expression.Out()), expression);
  // The plain expression has priority; the expression info is consulted when the plain one is
  // empty or cannot be read.
  if (text.empty()) {
    ComPtr<ICIMExpressionInfo> info;
    BString infoExpression;
    if (extrusion->get_ExpressionInfo(&info) == S_OK && info)
      text = TextOf(info->get_Expression(infoExpression.Out()), infoExpression);
  }
  // Heights are drawn in metres: values in another unit are scaled by its metres.
  LONG unitCode = 0;
  double factor = 1.0;
  if (!text.empty() && extrusion->get_Unit(&unitCode) == S_OK) {
    ComPtr<IUnit> unit = UnitUtil::CreateUnit(unitCode);
    ComPtr<IUnit> meters = UnitUtil::CreateUnit(formix::kUnitMeters);
    // An unknown unit or a failed conversion falls back to 1.0, which leaves the expression
    // unscaled.
    if (!unit || !UnitUtil::ConvertUnits(1.0, unit.get(), meters.get(), &factor)) factor = 1.0;
  }
  // With feet, "[H] + 2" becomes "([H] + 2) * 0.304800". The parentheses make the factor apply to
  // the whole expression, and to_wstring writes six decimals.
  if (factor != 1.0) text = L"(" + text + L") * " + std::to_wstring(factor);
  return text;
}

// The map type of the map (ICIMMap); 2 when the object is no map.
LONG MapTypeOf(IUnknown* map) {
  auto cimMap = As<ICIMMap>(map);
  // WriteDrawingInfo tests for type 0, so the answer 2 keeps "scaleSymbols" out when the object is
  // no map.
  if (!cimMap) return 2;
  LONG type = 0;
  cimMap->get_MapType(&type);
  return type;
}

// Returns S_FALSE when there are no charts, so a caller can tell that apart from S_OK. Charts are
// appended to an existing "charts" array, and one that cannot be read or serialized is passed over
// without stopping the rest.
HRESULT WriteChartList(IArrayOfCIMChart* charts, ICIMDefinition* definition, IJSONObject* json) {
  LONG count = 0;
  if (!charts || FAILED(charts->get_Count(&count)) || count < 1) return S_FALSE;
  JSONArr array = GetOrCreateArray(json, L"charts");
  if (!array) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMChart> chart;
    if (FAILED(charts->get_Item(i, &chart)) || !chart) continue;
    if (ComPtr<IJSONObject> written = JSONSerializerRendix::QueryJSONCharts(definition, chart.get()))
      array.Get()->AddObject(written.get());
  }
  return S_OK;
}

}  // namespace

JSONLayerHelper::~JSONLayerHelper() {
  options_ = nullptr;
  symbolResolver_ = nullptr;
}

// Answers for the helper's own interface and leaves other ids to the base class.
HRESULT JSONLayerHelper::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IJSONLayerHelper) return Answer(static_cast<IJSONLayerHelper*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT JSONLayerHelper::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_JSONLayerHelper;
  return S_OK;
}

// Decides the mode first, then the height expression, then the offset. Feature layers can get any
// mode; indexed scene layers are handled when they are relative to the scene. Other layer kinds,
// and layers without an elevation, return S_OK and leave the JSON untouched.
HRESULT JSONLayerHelper::WriteElevationInfo(ICIMLayerDefinition* layer, IUnknown*, IPropertySet*, IJSONObject* json) {
  if (!layer) return E_INVALIDARG;
  auto feature = As<ICIMFeatureLayerDefinition>(layer);
  // At most one of the two pointers is set, so the code below can test either one to tell the
  // layer kinds apart.
  auto other = feature ? nullptr : As<ICIMIndexedSceneLayerDefinition>(layer);
  if ((!feature && !other) || !json) return S_OK;
  ComPtr<ICIMLayerElevationSurface> elevation;
  if (layer->get_LayerElevation(&elevation) != S_OK || !elevation) return S_OK;
  // Starts at -1 because 0 is a real mode: if the getter sets nothing, the layer must not pass for
  // one on the ground.
  LONG elevationMode = -1;
  elevation->get_Mode(&elevationMode);
  const std::wstring surfaceName = SurfaceNameOf(elevation.get(), elevationMode);
  const bool relativeToScene = elevationMode == kElevationRelativeToScene;
  double offset = 0.0;
  elevation->get_Offset(&offset);
  // Has to come before "elevationInfo" is created, or the skipped layer would be left with an
  // empty object.
  if (other && !relativeToScene) return S_OK;

  const bool clamped = feature && elevationMode == kElevationOnTheGround;
  JSONObj info = GetOrCreateChild(json, L"elevationInfo");
  if (!info) return S_OK;
  // Tested in order: relative to scene, on the ground, then the surface name. Mode 2 has had its
  // name emptied by SurfaceNameOf and gives "absoluteHeight"; a remaining mode with a named
  // surface gives "relativeToGround".
  const wchar_t* mode = relativeToScene ? L"relativeToScene"
                        : clamped       ? L"onTheGround"
                        : surfaceName.empty() ? L"absoluteHeight"
                                              : L"relativeToGround";
  // Writes {"value": 0} as "featureExpression", so that the heights stored in the geometry are not
  // used.
  auto writeZeroExpression = [&] {
    if (ComPtr<IJSONObject> value = CreateJSONObject()) {
      value->AddLong(BString(L"value"), 0);
      info.Get()->AddObject(BString(L"featureExpression"), value.get());
    }
  };
  // A layer on the ground takes no height from an expression, so expression and unit are skipped
  // for it.
  if (!clamped) {
    BString zText;
    const std::wstring zExpression = TextOf(elevation->get_Expression(zText.Out()), zText);
    if (QzCompareNoCase(zExpression.c_str(), L"Shape.Z") == 0) {
      // Heights from the geometry: nothing more to say.
    } else if (other && (zExpression.empty() || zExpression == L"0")) {
      // A scene layer with no expression, or with "0", sits on the surface itself, so the mode
      // chosen above is overridden.
      mode = L"onTheGround";
      writeZeroExpression();
    } else {
      // An expression other than Shape.Z supplies the height. The zero expression is written for
      // both layer kinds, the expression info for feature layers alone.
      writeZeroExpression();
      ComPtr<ICIMExpressionInfo> zInfo;
      if (feature && elevation->get_ExpressionInfo(&zInfo) == S_OK && zInfo) {
        BString expression, title;
        zInfo->get_Expression(expression.Out());
        zInfo->get_Title(title.Out());
        if (ComPtr<IJSONObject> expressionInfo = CreateJSONObject()) {
          // A missing expression or title is written as an empty string, so both keys are present.
          expressionInfo->AddString(BString(L"expression"), expression.IsEmpty() ? BString(L"") : expression);
          expressionInfo->AddString(BString(L"title"), title.IsEmpty() ? BString(L"") : title);
          info.Get()->AddObject(BString(L"featureExpressionInfo"), expressionInfo.get());
        }
      }
      if (ComPtr<IUnit> unit = VerticalUnitOf(layer)) {
        const std::wstring text = PublishingUtils::LinearUnitToString(unit.get(), true);
        if (!text.empty()) info.AddProperty(L"unit", text.c_str());
      }
    }
  }
  // Written after the expression branch because that branch may still change the mode.
  info.AddProperty(L"mode", mode);

  // The finite test keeps infinity out of the JSON, and DBL_EPSILON treats rounding noise around
  // zero as no offset.
  if (std::isfinite(offset) && offset > DBL_EPSILON) {
    ComPtr<IUnit> unit = VerticalUnitOf(layer);
    // Without a vertical unit the offset is taken to be in metres.
    if (!unit) unit = UnitUtil::CreateUnit(formix::kUnitMeters);
    std::wstring text = PublishingUtils::LinearUnitToString(unit.get(), true);
    bool written = !text.empty();
    // A unit without a text form cannot be named in the JSON, so the offset is converted to
    // metres. For a unit of 0.5 m, an offset of 10 becomes 5 with the metre text.
    if (!written) {
      ComPtr<IUnit> meters = UnitUtil::CreateUnit(formix::kUnitMeters);
      double converted = 0.0;
      if (UnitUtil::ConvertUnits(offset, unit.get(), meters.get(), &converted)) {
        offset = converted;
        text = PublishingUtils::LinearUnitToString(meters.get(), true);
        written = !text.empty();
      }
    }
    // A unit that gives no text and does not convert leaves the offset out.
    if (written) {
      // The expression branch may already have written "unit", so it is replaced here rather than
      // added a second time.
      ReplaceJSONProperty(info, L"unit", text.c_str());
      info.Get()->AddDouble(BString(L"offset"), offset);
    }
  }
  return S_OK;
}

HRESULT JSONLayerHelper::WriteDrawingInfoForView(LONG geometryType, IUnknown* map, ICIMLayerDefinition* layer,
                                                 VARIANT_BOOL scene, IJSONObject* json) {
  // Maps the flag to a document kind: VARIANT_TRUE gives 1, a scene, and any other value gives 0,
  // a map.
  return WriteDrawingInfo(geometryType, map, layer, scene == VARIANT_TRUE ? 1 : 0, json);
}

HRESULT JSONLayerHelper::GetGroundSurfaceID(IUnknown* map, IPropertySet* options, BSTR* id) {
  if (!map || !id) return E_INVALIDARG;
  *id = nullptr;
  // A map object without the map interface has no ground surface of its own.
  auto cimMap = As<ICIMMap>(map);
  if (!cimMap) return E_INVALIDARG;
  BString surface;
  cimMap->get_GroundSurfaceURI(surface.Out());
  // The map's own surface comes first; the option is a fallback for a map that names none.
  if (surface.IsEmpty() && options) {
    Variant value;
    if (SUCCEEDED(options->GetProperty(BString(WebMapConstants::c_groundSurfaceID), &value)) && value.vt == VT_BSTR &&
        value.bstrVal)
      surface = BString(value.bstrVal);
  }
  *id = surface.Detach();
  // The caller owns the detached string and must free it. S_OK is returned even when neither
  // source named a surface.
  return S_OK;
}

HRESULT JSONLayerHelper::WritePopupInfo(IUnknown* definition, ITable* table, IJSONObject* json) {
  return WriteHelperPopupInfo(this, definition, table, json);
}

HRESULT JSONLayerHelper::WriteFloorInfo(ICIMLayerDefinition* layer, IJSONObject* json) {
  if (!layer || !json) return E_INVALIDARG;
  ComPtr<ICIMLayerFloorFilterSettings> settings;
  // The two layer kinds keep the settings in different places: a feature layer on its feature
  // table, a scene layer on the layer itself.
  if (auto feature = As<ICIMFeatureLayerDefinition>(layer)) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (feature->get_FeatureTable(&table) == S_OK && table) table->get_LayerFloorFilterSettings(&settings);
  } else if (auto other = As<ICIMIndexedSceneLayerDefinition>(layer)) {
    other->get_LayerFloorFilterSettings(&settings);
  }
  // A layer without settings, or without a floor field, is no error: S_OK is returned and any
  // existing floor info is kept.
  if (!settings) return S_OK;
  BString field;
  if (settings->get_FloorField(field.Out()) != S_OK || field.IsEmpty()) return S_OK;
  ComPtr<IJSONObject> floorInfo = CreateJSONObject();
  if (!floorInfo) return S_OK;
  floorInfo->AddString(BString(L"floorField"), field.get());
  // A floor info already in the JSON is replaced as a whole, not merged.
  Replace(json, WebMapConstants::c_floorInfo, floorInfo.get());
  return S_OK;
}

// Compares names without regard to case and stops at the first match, so with duplicates the
// lowest index wins. E_FAIL stands for bad arguments, an empty list and no match alike.
HRESULT JSONLayerHelper::FindByName(BSTR name, IArrayOfCIMDefinition* objects, IUnknown** found) {
  if (!name || !objects || !found) return E_FAIL;
  *found = nullptr;
  LONG count = 0;
  if (FAILED(objects->get_Count(&count)) || count < 1) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> item;
    // An unreadable item or name is passed over, so it cannot hide a match further on.
    if (FAILED(objects->get_Item(i, &item)) || !item) continue;
    BString itemName;
    if (FAILED(item->get_Name(itemName.Out()))) continue;
    // QueryInterface adds a reference, which the caller has to release.
    if (QzCompareNoCase(itemName.c_str(), name) == 0) return item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(found));
  }
  return E_FAIL;
}

// Writes "minScale" and "maxScale" from either the layer's scales or its 3D distances, into the
// JSON itself or its layer definition. Limits that are not positive count as unset and write
// nothing.
HRESULT JSONLayerHelper::WriteScaleRange(ICIMLayerDefinition* layer, VARIANT_BOOL useDistanceRange,
                                         VARIANT_BOOL insideLayerDefinition, IJSONObject* json) {
  if (!layer || !json) return E_INVALIDARG;
  // Distances come from the 3D properties; without them nothing is touched.
  ComPtr<ICIM3DLayerProperties> properties;
  const bool distances = useDistanceRange == VARIANT_TRUE;
  if (distances && (layer->get_Layer3DProperties(&properties) != S_OK || !properties)) return E_FAIL;

  const bool inside = insideLayerDefinition == VARIANT_TRUE;
  // Must be read before the child is requested below; afterwards a new layer definition could not
  // be told from one that was already there.
  const JSONObj before = JSONObj(json).GetChild(WebMapConstants::c_layerDefinition);
  const bool hadDefinition = before && !before.IsEmpty();
  JSONObj target = inside ? GetOrCreateChild(json, WebMapConstants::c_layerDefinition) : JSONObj(json);
  if (!target) return S_OK;

  bool wrote = false;
  auto write = [&](const wchar_t* key, double value) {
    // Phrased as a negation so that NaN, for which every comparison is false, is rejected too.
    if (!(value > 0.0)) return;
    // The add stands on the left of the "or", so it still runs once an earlier write has
    // succeeded; swapped round, the second limit would be lost.
    if (auto number = TruncatedLong(value)) wrote = SUCCEEDED(target.Get()->AddLong(BString(key), *number)) || wrote;
  };
  const double factor = Kesh::LayerUtil::c_magicDistanceToScaleFactor;
  if (distances) {
    double minimum = 0.0, maximum = 0.0;
    properties->get_MinDistance(&minimum);
    properties->get_MaxDistance(&maximum);
    // The names cross over: a near distance means a large scale, so the minimum distance gives
    // maxScale and the maximum gives minScale. Distances 100 and 5000 give a maxScale of 100 times
    // the factor and a minScale of 5000 times it.
    if (minimum > 0.0) write(WebMapConstants::c_maxScale, minimum * factor);
    if (maximum > 0.0) write(WebMapConstants::c_minScale, maximum * factor);
  } else {
    double minimum = 0.0, maximum = 0.0;
    layer->get_MinScale(&minimum);
    layer->get_MaxScale(&maximum);
    write(WebMapConstants::c_minScale, minimum);
    write(WebMapConstants::c_maxScale, maximum);
  }
  // Takes back a layer definition that is still empty because no limit was written. One that held
  // members before the call is kept.
  if (inside && !wrote && !hadDefinition) json->RemoveProperty(BString(WebMapConstants::c_layerDefinition));
  return S_OK;
}

HRESULT JSONLayerHelper::put_SymbolResolver(IUnknown* resolver) {
  if (resolver != symbolResolver_.get()) symbolResolver_ = resolver;
  return S_OK;
}

// Hands out a reference the caller must release. With no resolver set, the result is null and
// still S_OK.
HRESULT JSONLayerHelper::get_SymbolResolver(IUnknown** resolver) {
  if (!resolver) return E_POINTER;
  *resolver = symbolResolver_.get();
  if (*resolver) (*resolver)->AddRef();
  return S_OK;
}

HRESULT JSONLayerHelper::WriteCharts(ICIMLayerDefinition* layer, IJSONObject* json) {
  if (!layer || !json) return E_POINTER;
  ComPtr<IArrayOfCIMChart> charts;
  // The return code can be ignored, because a null list makes WriteChartList return S_FALSE.
  layer->get_Charts(&charts);
  return WriteChartList(charts.get(), As<ICIMDefinition>(layer).get(), json);
}

// Sets up one serializer and uses it for renderer, labels and cluster reduction. Each result is
// built in a separate object and moved into the JSON when it has content, so an earlier value
// survives when nothing new is produced.
HRESULT JSONLayerHelper::WriteDrawingInfo(LONG geometryType, IUnknown* map, ICIMLayerDefinition* layer,
                                          LONG documentKind, IJSONObject* json) {
  if (!layer || !json) return S_OK;
  // Kind 3 sets both flags, kind 1 the scene flag alone, kinds 0 and 2 the map flag alone.
  const bool scene = documentKind == 1 || documentKind == 3;
  const bool mapFlag = documentKind == 0 || documentKind == 2 || documentKind == 3;
  JSONSerializerRendix serializer;
  serializer.outputMode = documentKind;
  // Resolver, options and portal version have to be in place before the first query below.
  serializer.symbolResolver = symbolResolver_;
  if (options_) serializer.SetOptions(options_.get());
  std::wstring portalVersion;
  if (AnalyzerHelper::GetPortalVersion(L"", &portalVersion)) serializer.SetPortalVersion(BString(portalVersion));

  ComPtr<ICIMRenderer> renderer = Kesh::LayerUtil::GetRenderer(layer);
  if (renderer) {
    JSONObj drawingInfo = GetOrCreateChild(json, WebMapConstants::c_drawingInfo);
    // A tree layer draws the tree form of its simple renderer.
    const bool realisticTrees = Kesh::LayerUtil::IsRealisticTreeLayer(layer);
    if (realisticTrees || Kesh::LayerUtil::IsThematicTreeLayer(layer))
      if (ComPtr<ICIMSimpleRenderer> simple = As<ICIMSimpleRenderer>(renderer.get()))
        if (ComPtr<ICIMRenderer> tree = Kesh::RendererUtil::ConvertToTreeRenderer(simple.get(), realisticTrees);
            tree && tree.get() != renderer.get())
          renderer = tree;
    auto drawing = As<ICIMGeoFeatureLayerDefinition>(layer);
    const std::wstring valueExpression = ExtrusionExpressionOf(drawing.get(), geometryType, renderer.get());
    ComPtr<ICIMDisplayTableDefinition> table = GetLayerTable(layer);
    ComPtr<IJSONObject> written = CreateJSONObject();
    if (drawingInfo && written) {
      const ServerLogger logger(L"JSONLayerHelper");
      unsigned char unsupported = 0;
      // May be null when the data cannot be opened; the renderer is queried all the same.
      ComPtr<IMEStandaloneTable> layerTable = LayerTableOf(table.get(), options_.get());
      serializer.QueryJSONRenderer(0, layerTable.get(), &logger, renderer.get(), written.get(), &unsupported, false, scene,
                                   false, valueExpression.c_str(), Kesh::LayerUtil::GetPresetLayerType(layer));
      // An empty result is dropped instead of overwriting a renderer that is already in the
      // drawing info.
      if (JSONObj(written.get()).GetMemberCount() > 0)
        Replace(drawingInfo.Get(), WebMapConstants::c_renderer, written.get());
    }
    if (drawingInfo) {
      ComPtr<IJSONArray> labels = CreateJSONArray();
      auto feature = As<ICIMFeatureLayerDefinition>(layer);
      // Labels are written for feature layers; other layers skip this step and keep any labeling
      // info they have.
      if (labels && feature) {
        const HRESULT hr = serializer.QueryJSONLabelingInfo(As<ICIMMapDefinition>(map).get(), feature.get(),
                                                            geometryType, false, mapFlag, false, labels.get());
        if (SUCCEEDED(hr) && !JSONArr(labels.get()).IsEmpty())
          Replace(drawingInfo.Get(), WebMapConstants::c_labelingInfo, labels.get());
      }
      // Symbol scaling is written for geo feature layers in a map of type 0; other map types get
      // no such key.
      if (drawing && MapTypeOf(map) == 0) {
        VARIANT_BOOL scaleSymbols = VARIANT_FALSE;
        if (SUCCEEDED(drawing->get_ScaleSymbols(&scaleSymbols)))
          drawingInfo.Get()->AddBoolean(BString(L"scaleSymbols"), scaleSymbols == VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE);
      }
    }
  }
  // Stands outside the renderer block, so a layer without a renderer can still get a
  // "featureReduction", which goes on the layer JSON and not into the drawing info.
  ComPtr<IJSONObject> reduction;
  serializer.QueryJSONClusterReduction(layer, false, reduction);
  if (reduction) Replace(json, L"featureReduction", reduction.get());
  return S_OK;
}

HRESULT JSONLayerHelper::WriteDisplayFilters(ICIMLayerDefinition* layer, IJSONObject* json) {
  // Null arguments are ignored with S_OK here, whereas the chart writers answer them with
  // E_POINTER.
  if (layer && json) JSONSerializerRendix::QueryJSONDisplayFilters(layer, json);
  return S_OK;
}

HRESULT JSONLayerHelper::WriteTableCharts(ICIMStandaloneTableDefinition* table, IJSONObject* json) {
  if (!table || !json) return E_POINTER;
  ComPtr<IArrayOfCIMChart> charts;
  table->get_Charts(&charts);
  // The temporary definition lives until the end of this statement, so its raw pointer stays valid
  // throughout the call.
  return WriteChartList(charts.get(), As<ICIMDefinition>(table).get(), json);
}

HRESULT JSONLayerHelper::put_Options(IPropertySet* options) {
  if (options != options_.get()) options_ = options;
  return S_OK;
}

HRESULT JSONLayerHelper::get_Options(IPropertySet** options) {
  if (!options) return E_POINTER;
  *options = nullptr;
  if (!options_) return S_OK;
  // The query adds a reference for the caller to release. Unset options are answered above with
  // null and S_OK.
  return options_->QueryInterface(ole::iid_of<IPropertySet>(), reinterpret_cast<void**>(options));
}

ComPtr<IJSONLayerHelper> CreateJSONLayerHelper() {
  ComPtr<IJSONLayerHelper> helper;
  const HRESULT hr = CreateByClassId(CLSID_JSONLayerHelper, IID_IJSONLayerHelper, helper.OutVoid());
  // A missing registration is the one failure that leads to the fallback below; any other failure
  // gives null.
  if (hr != REGDB_E_CLASSNOTREG) return SUCCEEDED(hr) ? helper : nullptr;
  // Inside the module the class need not be registered with the class registry: its class object
  // builds it.
  ComPtr<IClassFactory> factory;
  factory.Attach(new (std::nothrow) ClassFactory<JSONLayerHelper>());
  // The new helper is held by its own pointer, so the class object can be released when this
  // function returns.
  if (!factory || FAILED(factory->CreateInstance(nullptr, IID_IJSONLayerHelper, helper.OutVoid()))) return nullptr;
  return helper;
}

// Finds the table according to the layer kind: the feature table of a feature layer, the attribute
// table of a raster layer. The result is null when the layer is neither or has no table, so
// callers have to test it.
ComPtr<ICIMDisplayTableDefinition> GetLayerTable(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  if (auto feature = As<ICIMFeatureLayerDefinition>(layer)) {
    ComPtr<ICIMDisplayTableDefinition> featureTable;
    if (feature->get_FeatureTable(&featureTable) == S_OK && featureTable) table = As<ICIMDisplayTableDefinition>(featureTable.get());
  }
  if (auto raster = As<ICIMRasterLayerDefinition>(layer)) {
    ComPtr<ICIMDisplayTableDefinition> attributeTable;
    if (raster->get_AttributeTable(&attributeTable) == S_OK && attributeTable)
      table = As<ICIMDisplayTableDefinition>(attributeTable.get());
  }
  return table;
}

// The result tells whether an old value was removed, not whether the new one was written: the
// first write of a key gives false. A null text is stored as an empty string.
bool ReplaceJSONProperty(JSONObj& json, const wchar_t* key, const wchar_t* text) {
  if (!json.Get() || !key) return false;
  const bool removed = json.RemoveProperty(key);
  json.Get()->AddString(BString(key), BString(text ? text : L""));
  return removed;
}

}  // namespace ovra
