/*
 * Writes a CIM map document as one web scene JSON object. ConvertCIMSceneToWebSceneImpl resets the
 * converter's state for this run, takes in the options, and lets WriteWebMapDocument build the
 * main object, to which it then adds elevation layers, ground, initial state, viewing mode and
 * clipping area. The spatial reference that comes out of WriteWebMapDocument is the target for the
 * camera and the clipping area, so these have to follow it. The camera is the map's own or,
 * failing that, one worked out from the default extent.
 */
#include "webmap/WebSceneWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <Formix/Geodesy.h>
#include <Mervel/CIMValues.h>
#include <Mervel/UnitUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MapDocumentDefinitions.h"
#include "webmap/MapSpatialReference.h"
#include "webmap/SceneElevationLayerWriter.h"
#include "webmap/SceneEnvironmentWriter.h"
#include "webmap/WebMapDocumentWriter.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Camera numbers carry four digits more than other coordinates.
constexpr LONG kCameraPrecision = WebMapConstants::c_defaultPrecision + 4;
// Half the vertical view angle of the default camera: 27.5 degrees in radians.
constexpr double kDefaultHalfViewAngle = 0.4799655442984406;

// A missing option comes back as an empty variant, whose type matches none of the callers' tests.
// Results other than S_OK, S_FALSE included, count as missing, and whatever was written to the
// value is dropped.
Variant ReadOption(IPropertySet* options, const wchar_t* name) {
  Variant value;
  if (options->GetProperty(BString(name), &value) != S_OK) value.Clear();
  return value;
}

// Strict on purpose of type and value: an integer 1 doesn't count as true, only a VT_BOOL holding
// VARIANT_TRUE (-1).
bool IsTrueBool(const Variant& value) { return value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE; }

// Appends to the converter's list, so the caller clears it first. A value that isn't a string
// array is ignored, and an element that can't be read is skipped.
void ReadSharedSceneLayers(JSONWebConverter& converter, const Variant& layers) {
  if (layers.vt != VT_UNKNOWN || !layers.punkVal) return;
  ComPtr<IStringArray> paths = Kesh::As<IStringArray>(layers.punkVal);
  LONG count = 0;
  if (!paths || FAILED(paths->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    BString path;
    if (SUCCEEDED(paths->get_Element(i, path.Out()))) converter.SharedSceneLayers().push_back(path.str());
  }
}

// Gives "uri|id" pairs joined by semicolons: a with 1 and b with 2 become "a|1;b|2". The map sorts
// by URI, so equal contents give equal text.
BString JoinLayerIds(const std::map<std::wstring, std::wstring>& ids) {
  std::wstring text;
  for (const auto& [uri, id] : ids) {
    if (!text.empty()) text += L';';
    text += uri + L'|' + id;
  }
  return BString(text.c_str());
}

void AddCameraNumber(JSONObj object, const wchar_t* name, double value) {
  object.Get()->AddDoubleWithPrecision(BString(name), value, kCameraPrecision);
}

// The longest step, in degrees, of the walk along a parallel: its geodesic chords then differ from the arc
// by well under a millimetre per kilometre.
constexpr double kParallelStepDegrees = 0.1;

// The width of a geographic extent in metres: the length of its middle parallel from xmin to xmax, summed
// in geodesic steps on the system's ellipsoid. NaN when the system gives no ellipsoid or angular unit.
double GeographicWidthInMeters(ISpatialReference* geographic, double xmin, double xmax, double y) {
  // The comparisons are written as !(a > 0) so that NaN is rejected along with zero and negative
  // values.
  double a = 0, f = 0, radiansPerUnit = 0;
  BString unit;
  if (FAILED(geographic->GetSpheroid(&a, &f)) || !(a > 0) || !std::isfinite(f) ||
      FAILED(geographic->get_Unit(unit.Out(), &radiansPerUnit)) || !(radiansPerUnit > 0))
    return NAN;
  // Extent numbers are in the system's own angular unit, which needn't be the degree. In a system
  // in gons the factor is 0.9, so 100 units become 90 degrees.
  const double degreesPerUnit = radiansPerUnit * 180.0 / M_PI;
  const double west = xmin * degreesPerUnit, east = xmax * degreesPerUnit, latitude = y * degreesPerUnit;
  if (!std::isfinite(west) || !std::isfinite(east) || !(std::fabs(latitude) <= 90.0)) return NAN;
  // More than once around the earth is not a wider view.
  const double span = std::min(east - west, 360.0);
  // An empty or reversed extent has no width. Returning here also keeps the step count below from
  // being 0 and dividing the span by it.
  if (!(span > 0)) return 0.0;
  // Rounded up so that no step exceeds the limit: 1.25 degrees give 13 steps of about 0.096. A
  // single geodesic from end to end would leave the parallel and come out too short, and beyond
  // 180 degrees it would run round the other side.
  const int steps = static_cast<int>(std::ceil(span / kParallelStepDegrees));
  const double step = span / steps;
  double meters = 0;
  // The last argument is the squared eccentricity, derived from the flattening: f = 1/298.257
  // gives about 0.00669.
  for (int i = 0; i < steps; ++i)
    meters += GeodesicDistance(west + i * step, latitude, west + (i + 1) * step, latitude, formix::kUnitMeters,
                               nullptr, nullptr, a, (2.0 - f) * f);
  return meters;
}

}  // namespace

// Adds to the converter's field maps without clearing them, which is the caller's part. Entries
// without a URI or field map are skipped, and when a URI occurs twice the later entry replaces the
// earlier one.
void ReadLayerFieldMaps(JSONWebConverter& converter, const VARIANT& maps) {
  if (maps.vt != VT_UNKNOWN || !maps.punkVal) return;
  ComPtr<IJSONArray> list = Kesh::As<IJSONArray>(maps.punkVal);
  LONG count = 0;
  if (!list || FAILED(list->GetCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    Variant element;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(list->GetValue(i, &element, &found)) || !found) continue;
    // IDispatch derives from IUnknown and both pointers share the variant's storage, so punkVal
    // serves for either type.
    if ((element.vt != VT_UNKNOWN && element.vt != VT_DISPATCH) || !element.punkVal) continue;
    const JSONObj entry(Kesh::As<IJSONObject>(element.punkVal).get());
    const BString uri = entry.GetString(L"uri");
    const JSONObj fieldMap = entry.GetChild(L"fieldMap");
    if (!uri.IsEmpty() && fieldMap) converter.LayerFieldMaps()[uri.str()] = fieldMap;
  }
}

// A geographic system measures its coordinates in angles, so metres are taken for its heights; a
// projected one uses its own unit. Other kinds give null, which leaves heights unconverted.
ComPtr<IUnit> GetLinearUnit(ISpatialReference* spatialReference) {
  LONG kind = formix::kSpatialReferenceUnknown;
  if (!spatialReference || FAILED(spatialReference->get_Kind(&kind))) return nullptr;
  if (kind == formix::kSpatialReferenceGeographic) return UnitUtil::CreateUnit(formix::kUnitMeters);
  if (kind == formix::kSpatialReferenceProjected) return UnitUtil::GetUnits(spatialReference);
  return nullptr;
}

// Moves a camera from the source to the target system and writes it as JSON. Each failure returns
// an empty object, so the caller gets a complete camera or none.
JSONObj ConvertSceneCamera(JSONWebConverter& converter, double x, double y, double z, double heading, double pitch,
                             ISpatialReference* source, ISpatialReference* target) {
  if (!source || !target) return JSONObj();
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(heading) ||
      !std::isfinite(pitch))
    return JSONObj();
  ComPtr<IPoint> point = CreatePoint();
  VARIANT_BOOL empty = VARIANT_TRUE;
  double px = 0, py = 0;
  // The source reference has to be on the point before Project can transform it. A projection may
  // succeed and still leave the point empty, hence the separate test.
  if (!point || FAILED(point->PutCoords(x, y)) || FAILED(point->putref_SpatialReference(source)) ||
      FAILED(point->Project(target)) || FAILED(point->get_IsEmpty(&empty)) || empty ||
      FAILED(point->QueryCoords(&px, &py)) || !std::isfinite(px) || !std::isfinite(py))
    return JSONObj();

  // Heights follow the linear unit of the target; without a unit on either side they stay as they are.
  double height = z;
  const ComPtr<IUnit> from = GetLinearUnit(source);
  const ComPtr<IUnit> to = GetLinearUnit(target);
  // With metres on the source side and international feet on the target side, 100 becomes about
  // 328.08. A failed conversion gives up the camera instead of writing a height in the wrong unit.
  if (from && to && !UnitUtil::ConvertUnits(z, from.get(), to.get(), &height)) return JSONObj();
  if (!std::isfinite(height)) return JSONObj();

  ComPtr<IJSONObject> spatialReference;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (!geometries || FAILED(geometries->QueryJSONSpatialReference(target, spatialReference.GetAddressOf())) ||
      !spatialReference)
    return JSONObj();

  JSONObj camera(CreateJSONObject().get());
  JSONObj position(CreateJSONObject().get());
  if (!camera || !position) return JSONObj();
  AddCameraNumber(position, WebMapConstants::c_cameraX, px);
  AddCameraNumber(position, WebMapConstants::c_cameraY, py);
  AddCameraNumber(position, WebMapConstants::c_cameraZ, height);
  position.AddProperty(WebMapConstants::c_spatialReference, JSONObj(spatialReference.get()));
  camera.AddProperty(WebMapConstants::c_cameraPosition, position);
  // The two headings turn in opposite directions: 90 becomes 270 and -90 becomes 90. Zero is
  // written as 360, while 360 is written as 0.
  AddCameraNumber(camera, WebMapConstants::c_cameraHeading, heading >= 0 ? 360.0 - heading : -heading);
  // Pitch counts from the horizon and tilt from straight down, so a pitch of -90 gives tilt 0 and
  // a level view of 0 gives 90.
  AddCameraNumber(camera, WebMapConstants::c_cameraTilt, pitch + 90.0);
  return camera;
}

// A camera stored on the map is used as it is; only without one does the default extent serve. An
// empty result means that neither led to a camera.
JSONObj WriteInitialSceneCamera(JSONWebConverter& converter, ICIMMapDefinition* map, ISpatialReference* target) {
  if (!map) return JSONObj();
  const ComPtr<ISpatialReference> source = ReadMapSpatialReference(converter, map);
  ComPtr<ICIMCamera> camera;
  if (ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
      view && view->get_Camera(camera.GetAddressOf()) == S_OK && camera) {
    double x = 0, y = 0, z = 0, heading = 0, pitch = 0;
    camera->get_X(&x);
    camera->get_Y(&y);
    camera->get_Z(&z);
    camera->get_Heading(&heading);
    camera->get_Tilt(&pitch);
    return ConvertSceneCamera(converter, x, y, z, heading, pitch, source.get(), target);
  }

  BString extentText;
  ComPtr<IGeometry> geometry;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  // Everything needed for the fallback is tested here: a geometry converter, an extent text that
  // isn't empty, and a geometry read from it.
  if (!geometries || map->get_DefaultExtent(extentText.Out()) != S_OK || extentText.IsEmpty() ||
      FAILED(geometries->ReadGeometryText(extentText, geometry.GetAddressOf())) || !geometry)
    return JSONObj();
  ComPtr<IEnvelope> extent = Kesh::As<IEnvelope>(geometry.get());
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0, width = 0;
  if (!extent || FAILED(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax)) || FAILED(extent->get_Width(&width)))
    return JSONObj();
  const double x = xmin + (xmax - xmin) * 0.5;
  const double y = ymin + (ymax - ymin) * 0.5;
  // The height is a length: a geographic extent's width in degrees is measured in metres first, the linear
  // unit the camera conversion takes for geographic systems.
  LONG kind = formix::kSpatialReferenceUnknown;
  // Only geographic widths are measured anew. A projected width is already in the source's linear
  // unit, the one ConvertSceneCamera reads the height in. The result may be NaN, which the next
  // test catches.
  if (source && SUCCEEDED(source->get_Kind(&kind)) && kind == formix::kSpatialReferenceGeographic)
    width = GeographicWidthInMeters(source.get(), xmin, xmax, y);
  if (!std::isfinite(width)) return JSONObj();
  // Half the width times the tangent of half the view angle, about 0.5206: an extent 1000 metres
  // wide gives a height of about 260 metres.
  const double z = std::tan(kDefaultHalfViewAngle) * (width * 0.5);
  // The default camera looks straight down, north up: heading 360 maps to 0, pitch -90 to tilt 0.
  return ConvertSceneCamera(converter, x, y, z, 360.0, -90.0, source.get(), target);
}

// Leaves the caller's pointer null unless the final QueryInterface fills it. A document without a
// map is still written, but has no initial camera.
HRESULT ConvertCIMSceneToWebSceneImpl(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver,
                                      IJSONObject** webScene) {
  if (!document || !webScene) return E_POINTER;
  *webScene = nullptr;
  // These belong to a single run; leftovers would mix layer ids of an earlier document into this
  // one.
  converter.TolvexPaths().Reset();
  converter.WebMapIdsByLayerURI().clear();
  converter.MobileItemIdsByLayerURI().clear();
  if (converter.CurrentMapDocument().get() != document) converter.CurrentMapDocument() = document;
  converter.WebSceneFlag() = true;
  converter.JSONWriter().outputMode = 1;

  const ComPtr<ICIMMapDefinition> map = FirstMapDefinition(document);
  const ComPtr<ICIMMap> view = map ? Kesh::As<ICIMMap>(map.get()) : nullptr;
  IPropertySet* options = converter.Settings();
  Variant globalScene, wgs84, cgcs2000, fieldMaps, sharedLayers;
  if (options) {
    globalScene = ReadOption(options, L"3DViewingMode_GlobalScene");
    wgs84 = ReadOption(options, L"GlobalSceneDefaultWGS84");
    cgcs2000 = ReadOption(options, L"GlobalSceneDefaultCGCS2000");
    fieldMaps = ReadOption(options, L"WebMapLayerFieldMaps");
    sharedLayers = ReadOption(options, L"WebSceneSharedSceneLayers");
  }
  // A boolean option overrides the map's own viewing mode: false makes the scene local, even for a
  // global map. Another type counts as not given.
  if (globalScene.vt == VT_BOOL) {
    converter.LocalSceneFlag() = globalScene.boolVal == VARIANT_FALSE;
  } else {
    // A document without a map has no viewing mode of its own: it is written as a global scene.
    LONG viewingMode = 0;
    converter.LocalSceneFlag() = view && SUCCEEDED(view->get_ViewingMode(&viewingMode)) && viewingMode == 1;
  }
  converter.GlobalSceneWGS84Flag() = IsTrueBool(wgs84);
  converter.GlobalSceneCGCS2000Flag() = IsTrueBool(cgcs2000);
  converter.LayerFieldMaps().clear();
  ReadLayerFieldMaps(converter, fieldMaps);
  converter.SharedSceneLayers().clear();
  ReadSharedSceneLayers(converter, sharedLayers);

  std::vector<JSONObj> elevationLayers;
  std::vector<std::wstring> slideLayerIds;
  // Comes before the main document is written, because WriteWebMapDocument takes the slide layer
  // ids along with its other input.
  WriteElevationLayers(converter, document, true, elevationLayers, slideLayerIds, false, true);

  ComPtr<ISpatialReference> target;
  JSONObj result =
      WriteWebMapDocument(converter, document, mapResolver, true, slideLayerIds, target.GetAddressOf());
  if (!result) {
    converter.CurrentMapDocument() = nullptr;
    return E_OUTOFMEMORY;
  }

  JSONObj baseMap = result.GetChild(L"baseMap");
  if (!baseMap) {
    baseMap = JSONObj(CreateJSONObject().get());
    if (baseMap) result.AddProperty(L"baseMap", baseMap);
    // Fetched again after adding, so that the elevation layers go into the object that the result
    // really holds.
    baseMap = result.GetChild(L"baseMap");
  }
  ComPtr<IJSONArray> elevationArray;
  // Filled from the back: layers gathered as A, B, C are written as C, B, A. WriteSceneGround
  // below gets them in the gathered order.
  if (baseMap && SUCCEEDED(baseMap.Get()->CreateMemberArray(BString(L"elevationLayers"),
                                                            elevationArray.GetAddressOf())) &&
      elevationArray)
    for (auto layer = elevationLayers.rbegin(); layer != elevationLayers.rend(); ++layer)
      elevationArray->AddObject(layer->Get());

  WriteSceneGround(converter, document, result, elevationLayers);
  // Tested only after the elevation layers had their chance to go in, so that no empty base map is
  // written.
  if (baseMap && IsEmptyJSONObject(baseMap)) result.RemoveProperty(L"baseMap");

  const JSONObj camera = WriteInitialSceneCamera(converter, map.get(), target.get());
  // The environment is written inside this branch, so without a camera the scene gets no initial
  // state at all.
  if (camera) {
    JSONObj viewpoint(CreateJSONObject().get());
    JSONObj initialState(CreateJSONObject().get());
    if (viewpoint && initialState) {
      viewpoint.AddProperty(WebMapConstants::c_camera, camera);
      initialState.AddProperty(WebMapConstants::c_viewpoint, viewpoint);
      const JSONObj environment = WriteSceneEnvironment(converter, view.get(), true);
      if (!environment.IsEmpty()) initialState.AddProperty(WebMapConstants::c_environment, environment);
      result.AddProperty(WebMapConstants::c_initialState, initialState);
    }
  }
  result.AddProperty(WebMapConstants::c_viewingMode, converter.LocalSceneFlag() ? L"local" : L"global");
  WriteClippingArea(converter, map.get(), result, target.get());

  ConvertDocumentPopupExpressions(converter, document);
  // The ids are gathered while the layers are written, so they can go back to the caller through
  // the options only at this point. When there are none, the option isn't touched.
  if (options && !converter.WebMapIdsByLayerURI().empty()) {
    Variant ids;
    ids.vt = VT_BSTR;
    // Detach hands the string over to the variant, which frees it when it goes out of scope.
    ids.bstrVal = JoinLayerIds(converter.WebMapIdsByLayerURI()).Detach();
    options->SetProperty(BString(L"cimLayerToWebmapIDMap"), ids);
  }
  // Dropped on this path as on the failure path above, so the converter doesn't keep the caller's
  // document alive.
  converter.CurrentMapDocument() = nullptr;
  return result.Get()->QueryInterface(IID_IJSONObject, reinterpret_cast<void**>(webScene));
}

}  // namespace ovra
