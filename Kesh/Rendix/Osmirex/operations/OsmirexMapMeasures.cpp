// Scale, distance and point conversion of a map, the SQL syntax of a layer's data and the
// service's image return type.
#include <cmath>
#include <optional>
#include <vector>

#include <Carto/RequestDescriptions.h>
#include <Carto/SQLSyntaxInfo.h>
#include <Formix/ClassIds.h>
#include <Formix/Geodesy.h>
#include <Formix/Geometry.h>
#include <Formix/GeometryTypes.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/IClone.h>
#include <Servimo/DynamicMapService.h>
#include <Stratin/UnitCodes.h>
#include <Tabulon/SQLSyntax.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "frame/TypedCreators.h"
#include "operations/LayerIdRemapping.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// The data a request needs is not ready: the service has no map yet.
constexpr HRESULT kPending = static_cast<HRESULT>(0x8000000A);

// The records of a conversion request on the instance of the description's map (logged
// under `source` when there is none).
HRESULT PrepareConversion(Osmirex* service, ServiceInstance* instance, IMapDescription* map, IImageDisplay* display,
                          const wchar_t* source, MapDescription& mapRecord, _ImageDescriptionDef& imageRecord) {
  if (!instance || !instance->engine) {
    LogMapNotFound(service, source);
    return E_FAIL;
  }
  // Refreshed before the records are prepared, so that they are built on the engine's current
  // database versions.
  instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
  return PrepareDescriptionRecords(service, instance, map, display, mapRecord, imageRecord);
}

// A point conversion request: its map and image, the lease of the instance of the map it
// names and the records prepared on that instance.
struct ConversionRequest {
  // E_INVALIDARG when either argument is not a description of its kind.
  HRESULT Prepare(Osmirex* service, IUnknown* mapDescription, IUnknown* imageDisplay, const wchar_t* source) {
    ComPtr<IMapDescription> map;
    ComPtr<IImageDisplay> display;
    map.QueryFrom(mapDescription);
    display.QueryFrom(imageDisplay);
    if (!map || !display) return E_INVALIDARG;
    BString mapName;
    map->get_Name(mapName.Out());
    // The lease can't be built until the map name is known, hence the optional. It is kept in the
    // request rather than in a local, so the instance stays leased while the caller converts with
    // the records.
    lease.emplace(InstanceForMap(service, mapName), &service->instances);
    return PrepareConversion(service, lease->Instance(), map, display, source, mapRecord, imageRecord);
  }
  // Valid only after Prepare has succeeded: neither the lease nor the instance is tested here.
  DynamicMapService* Engine() const { return lease->Instance()->engine.get(); }

  // Declared first, so it is destroyed last, after the records that were prepared on its instance.
  std::optional<ServiceInstanceLease> lease;
  MapDescription mapRecord;
  _ImageDescriptionDef imageRecord;
};

// The point's coordinates in `target` (a copy is projected; the caller's point stays as
// it is). A point without a spatial reference is taken as given.
HRESULT PointCoordsIn(IPoint* point, ISpatialReference* target, double* x, double* y) {
  ComPtr<ISpatialReference> own;
  // Projection needs both a target and a reference on the point. If either is missing, the
  // coordinates are read unchanged at the end.
  if (target && point->get_SpatialReference(&own) == S_OK && own) {
    ComPtr<IClone> original, copy;
    original.QueryFrom(point);
    HRESULT hr = original ? original->Clone(&copy) : E_NOINTERFACE;
    // A Clone that reports success but gives no object must not pass as success, so that case
    // becomes E_FAIL.
    if (FAILED(hr) || !copy) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IPoint> projected;
    projected.QueryFrom(copy.get());
    if (!projected) return E_NOINTERFACE;
    // Project changes the object it is called on, which is why it runs on the clone.
    if (FAILED(hr = projected->Project(target))) return hr;
    return projected->QueryCoords(x, y);
  }
  return point->QueryCoords(x, y);
}

}  // namespace

// Unlike the conversions below, this takes no lease by map name but works on RequestInstance.
// GetLegendInfoInternal also calls it and treats a failure as scale 0.0. The output is written
// only once an instance has been found, so a pending answer leaves it as the caller set it.
HRESULT Osmirex::ComputeScale(IUnknown* mapDescription, IUnknown* imageDisplay, double* scale) {
  RequestScope scope(this);
  if (!mapDescription || !imageDisplay || !scale) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return kPending;
  *scale = 0.0;
  ComPtr<IMapDescription> map;
  ComPtr<IImageDisplay> display;
  map.QueryFrom(mapDescription);
  display.QueryFrom(imageDisplay);
  if (!map || !display) return E_INVALIDARG;
  // Having no instance at all is reported as pending above; an instance without an engine is a
  // logged failure.
  if (!instance->engine) {
    LogMapNotFound(this, L"MapServer.ComputeScale");
    return E_FAIL;
  }
  MapDescription mapRecord;
  _ImageDescriptionDef imageRecord;
  HRESULT hr = PrepareDescriptionRecords(this, instance, map, display, mapRecord, imageRecord);
  if (FAILED(hr)) return hr;
  instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
  // instance was fetched before the index is reset, so this doesn't change which engine computes
  // the scale.
  instances.currentIndex = 0;
  // The instance that prepared the records computes: a checked-out dynamic service's map
  // can differ from the first instance's in units and extent.
  *scale = instance->engine->ComputeScale(mapRecord, imageRecord);
  return S_OK;
}

// Measures along the spheroid when the map is in decimal degrees with a geographic reference, and
// otherwise in the plane, from map units to the requested units. The two branches treat the points
// differently: the first projects them, the second reads them as they are.
HRESULT Osmirex::ComputeDistance(BSTR mapName, IPoint* fromPoint, IPoint* toPoint, LONG units, double* distance) {
  RequestScope scope(this);
  if (!fromPoint || !toPoint || !distance) return E_POINTER;
  *distance = 0.0;
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, L"MapServer.ComputeDistance");
    return E_FAIL;
  }
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  IMEMap* map = engine->GetMap();
  ComPtr<ICIMMapDefinition> definition;
  if (!map || FAILED(map->get_MapDefinition(&definition)) || !definition) return E_FAIL;
  ComPtr<ISpatialReference> sr;
  map->get_SpatialReference(&sr);
  const long mapUnits = LookupUnitCode(sr.get());
  // Stays unknown when the map has no spatial reference, which sends the request to the planar
  // branch.
  LONG kind = formix::kSpatialReferenceUnknown;
  if (sr) sr->get_Kind(&kind);

  double fromX = 0, fromY = 0, toX = 0, toY = 0;
  HRESULT hr = S_OK;
  if (mapUnits == formix::kUnitDecimalDegrees && kind == formix::kSpatialReferenceGeographic) {
    ComPtr<ISpatialReference> gcs;
    double a = 0.0, f = 0.0;
    // Both values are cleared together on failure, so a half-read spheroid is never used. If the
    // reference gives no geographic system of its own, the map's reference takes its place and
    // both stay 0.
    if (SUCCEEDED(sr->get_GeographicCoordinateSystem(&gcs)) && gcs && FAILED(gcs->GetSpheroid(&a, &f))) a = f = 0.0;
    if (!gcs) gcs = sr;
    // Both points have to be in the same geographic system before they are compared. A point
    // without a reference is assumed to be in it already.
    if (FAILED(hr = PointCoordsIn(fromPoint, gcs.get(), &fromX, &fromY)) ||
        FAILED(hr = PointCoordsIn(toPoint, gcs.get(), &toX, &toY)))
      return ReportComError(this, hr, IID_IMapServer, L"MapServer.ComputeDistance");
    // The last argument below is the squared eccentricity derived from the flattening: f =
    // 1/298.257 gives (2 - f) * f, about 0.006694. The two azimuths are required by the call and
    // then dropped.
    double forward = 0.0, back = 0.0;
    *distance = GeodesicDistance(fromX, fromY, toX, toY, units, &forward, &back, a, (2.0 - f) * f);
  } else {
    // No projection happens here, so the points must already be in the map's coordinates, even if
    // they carry another spatial reference.
    if (FAILED(hr = fromPoint->QueryCoords(&fromX, &fromY)) || FAILED(hr = toPoint->QueryCoords(&toX, &toY)))
      return ReportComError(this, hr, IID_IMapServer, L"MapServer.ComputeDistance");
    *distance = Distance(fromX, fromY, toX, toY, mapUnits, units);
  }
  return S_OK;
}

// The two lists are paired by index: x {10, 20} with y {5, 7} means the pixels (10, 5) and (20,
// 7). They are converted in one engine call and returned as a multipoint. The output stays null
// unless all points were added.
HRESULT Osmirex::ToMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* screenXValues,
                             ILongArray* screenYValues, IUnknown** mapPoints) {
  RequestScope scope(this);
  if (!mapDescription || !imageDisplay || !screenXValues || !screenYValues || !mapPoints) return E_POINTER;
  *mapPoints = nullptr;
  ConversionRequest request;
  HRESULT hr = request.Prepare(this, mapDescription, imageDisplay, L"MapServer.ToMapPoints");
  if (FAILED(hr)) return hr;
  LONG xCount = 0, yCount = 0;
  if (FAILED(hr = screenXValues->get_Count(&xCount)) || FAILED(hr = screenYValues->get_Count(&yCount))) return hr;
  // Lengths are compared before the empty test, so 3 against 0 is E_INVALIDARG while 0 against 0
  // is S_FALSE with a null output. The request is already prepared by then, so a wrong description
  // or an unknown map is reported ahead of either.
  if (xCount != yCount) return E_INVALIDARG;
  if (xCount < 1) return S_FALSE;
  std::vector<WKSPoint> in, out;
  in.reserve(static_cast<size_t>(xCount));
  for (LONG i = 0; i < xCount; ++i) {
    LONG x = 0, y = 0;
    // One unreadable element ends the whole request, since skipping it would shift the later
    // points against the caller's indexes.
    if (FAILED(hr = screenXValues->get_Element(i, &x)) || FAILED(hr = screenYValues->get_Element(i, &y))) return hr;
    in.push_back(WKSPoint{static_cast<double>(x), static_cast<double>(y)});
  }
  if (FAILED(hr = request.Engine()->ToMapPoints(request.mapRecord, request.imageRecord, in, out)))
    return ReportComError(this, hr, IID_IMapServer, L"MapServer.ToMapPoints");
  ComPtr<IPointCollection> points = CreateAs<IPointCollection>(formix::CLSID_Multipoint);
  if (!points) return E_OUTOFMEMORY;
  for (const WKSPoint& point : out)
    if (FAILED(hr = points->AddPointCoords(point.X, point.Y))) return hr;
  *mapPoints = points.As<IUnknown>().Detach();
  return S_OK;
}

// The reverse of ToMapPoints: the points are read from a point collection, converted in one call,
// and returned as two lists in which the same index belongs to the same point.
HRESULT Osmirex::FromMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown* mapPoints,
                               ILongArray** screenXValues, ILongArray** screenYValues) {
  RequestScope scope(this);
  if (!mapDescription || !imageDisplay || !mapPoints || !screenXValues || !screenYValues) return E_POINTER;
  *screenXValues = nullptr;
  *screenYValues = nullptr;
  ConversionRequest request;
  HRESULT hr = request.Prepare(this, mapDescription, imageDisplay, L"MapServer.FromMapPoints");
  if (FAILED(hr)) return hr;
  ComPtr<IPointCollection> points;
  points.QueryFrom(mapPoints);
  if (!points) return E_INVALIDARG;
  LONG count = 0;
  if (FAILED(hr = points->get_PointCount(&count))) return hr;
  // An empty collection is S_FALSE with both outputs null. The test also guarantees a positive
  // count for the conversion to size_t that follows.
  if (count < 1) return S_FALSE;
  // Created at full size rather than reserved, because QueryPointCoords writes straight into the
  // elements.
  std::vector<WKSPoint> in(static_cast<size_t>(count)), out;
  for (LONG i = 0; i < count; ++i)
    if (FAILED(hr = points->QueryPointCoords(i, &in[size_t(i)].X, &in[size_t(i)].Y))) return hr;
  if (FAILED(hr = request.Engine()->FromMapPoints(request.mapRecord, request.imageRecord, in, out)))
    return ReportComError(this, hr, IID_IMapServer, L"MapServer.FromMapPoints");
  ComPtr<ILongArray> xs = CreateLongArray(), ys = CreateLongArray();
  if (!xs || !ys) return E_OUTOFMEMORY;
  // The limits are tested before the cast because converting a NaN or an out-of-range double to an
  // integer is undefined in C++. So 12.9 becomes 12 and -0.7 becomes 0, while 2147483648.0 is
  // refused, and so is -2147483648.0, since the test uses the absolute value. A single such point
  // refuses the whole request.
  for (const WKSPoint& point : out) {
    // Truncated toward zero; a value beyond 32 bits has no pixel.
    if (!std::isfinite(point.X) || !std::isfinite(point.Y) || std::fabs(point.X) >= 2147483648.0 ||
        std::fabs(point.Y) >= 2147483648.0)
      return E_INVALIDARG;
    // Added in pairs to keep the lists equally long. If either Add fails, both lists are released
    // and the caller's outputs stay null.
    if (FAILED(hr = xs->Add(static_cast<LONG>(point.X))) || FAILED(hr = ys->Add(static_cast<LONG>(point.Y)))) return hr;
  }
  *screenXValues = xs.Detach();
  *screenYValues = ys.Detach();
  return S_OK;
}

// Goes from the layer to its feature class, from there to the dataset's workspace, and wraps the
// workspace's SQL syntax in an info object. A break in that chain before the workspace is
// E_INVALIDARG.
HRESULT Osmirex::GetSQLSyntaxInfo(BSTR mapName, LONG layerId, IUnknown** sqlSyntaxInfo) {
  RequestScope scope(this);
  if (!sqlSyntaxInfo) return E_POINTER;
  *sqlSyntaxInfo = nullptr;
  const String operation(L"GetSQLSyntaxInfo");
  // Opened before the lease, so a map that isn't found is logged within this operation's begin and
  // end messages.
  OperationLogScope log(&Logger(), requestStatistics.get(), L"MapServer.GetSQLSyntaxInfo", logmsg::kSQLSyntaxInfoBegin,
                        String::Format(ModuleMessage(logmsg::kSQLSyntaxInfoBegin.textId).c_str(), operation.c_str()).c_str(),
                        logmsg::kSQLSyntaxInfoEnd,
                        String::Format(ModuleMessage(logmsg::kSQLSyntaxInfoEnd.textId).c_str(), operation.c_str()).c_str(),
                        4, IgnoreDomainCodeLimit);
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, operation.c_str());
    return E_FAIL;
  }
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  if (instance->createdOnDemand && !instances.instances.empty()) {
    instances.currentIndex = 0;
    // RemapLayerID takes a pointer to long, so the id goes through a local of that type and is
    // cast back.
    long remapped = layerId;
    RemapLayerID(mapName, instances.instances.front()->engine.get(), engine, &remapped);
    layerId = static_cast<LONG>(remapped);
  }
  IMELayer* layer = engine->Layer(layerId);
  ComPtr<IFeatureClass> featureClass;
  // Compared with S_OK exactly: a success code such as S_FALSE also counts as having no feature
  // class. A missing layer and a layer without a class are logged and answered alike.
  if (!layer || layer->get_FeatureClass(&featureClass) != S_OK || !featureClass) {
    LogModuleMessage(Logger(), 2, operation.c_str(), logmsg::kLayerNotFound);
    return E_INVALIDARG;
  }
  ComPtr<IDataset> dataset;
  dataset.QueryFrom(featureClass.get());
  ComPtr<IWorkspace> workspace;
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return E_INVALIDARG;
  ComPtr<ISQLSyntax> syntax;
  syntax.QueryFrom(workspace.get());
  // A workspace that offers no SQL syntax is not an error: the caller gets S_OK with a null output
  // and has to test for it.
  if (!syntax) return S_OK;
  ComPtr<ISQLSyntaxInfo> info = CreateAs<ISQLSyntaxInfo>(carto::CLSID_SQLSyntaxInfo);
  if (!info) return E_OUTOFMEMORY;
  HRESULT hr = info->SetSQLSyntax(syntax.get());
  if (FAILED(hr)) return ReportComError(this, hr, IID_IMapServer, L"MapServer.GetSQLSyntaxInfo");
  *sqlSyntaxInfo = info.As<IUnknown>().Detach();
  return S_OK;
}

// Answers from the first instance, taking it to speak for the service, and without a lease or a
// map name.
HRESULT Osmirex::GetSupportedImageReturnTypes(LONG* returnType) {
  RequestScope scope(this);
  if (!returnType) return E_POINTER;
  instances.currentIndex = 0;
  // Has to come before front(), which is undefined on an empty container. The result is then
  // narrowed to two values: a stored 1 gives 1, and anything else, such as 2, gives 0.
  if (instances.instances.empty()) return E_FAIL;
  *returnType = instances.instances.front()->imageReturnType == 1 ? 1 : 0;
  return S_OK;
}

}  // namespace ovra
