/*
 * Draws the legend patches for a list of layers, or for the whole map, and supplies the extent and
 * scale arithmetic for map descriptions. CreateRESTLegendInfos leases the map's instance, prepares
 * one image record and one default view, then sends each layer through the same local function,
 * which picks the clip shape or the extent and collects the patches that were drawn. The order of
 * the layers matters there, because a clipped layer changes how later ones are exported. The
 * measuring functions keep no state: AverageCornerScale takes its distance as a callback, a role
 * MeasureCornerDistance can fill once it is bound to a context.
 */
#include "rest/LegendQueries.h"

#include <cmath>

#include <Formix/Geodesy.h>
#include <Formix/GeometryTypes.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/QueryService.h>
#include <Stratin/UnitCodes.h>

#include "frame/TypedCreators.h"
#include "operations/ImageFormats.h"
#include "operations/LayerIdRemapping.h"
#include "operations/LegendPatchExport.h"
#include "operations/MapServerMethodFrame.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

RESTErrorPtr InvalidInput() { return std::make_unique<RESTSupport::RESTError>(400, L"Invalid input."); }

}  // namespace

double MeasureCornerDistance(const CornerDistanceContext& context, const WKSCorner& from, const WKSCorner& to) {
  ISpatialReference* sr = context.spatialReference.get();
  // Starts as unknown, so a reference whose kind cannot be read is measured on the plane.
  LONG kind = formix::kSpatialReferenceUnknown;
  if (sr) sr->get_Kind(&kind);
  if (sr && kind == formix::kSpatialReferenceGeographic) {
    ComPtr<ISpatialReference> gcs;
    double a = 0.0, f = 0.0;
    if (FAILED(sr->get_GeographicCoordinateSystem(&gcs)) || !gcs || FAILED(gcs->GetSpheroid(&a, &f))) a = f = 0.0;
    // (2 - f) * f turns the flattening into the squared eccentricity: f = 1/298.257 gives about
    // 0.00669. If the spheroid could not be read, both values go in as 0.
    return GeodesicDistance(from.x, from.y, to.x, to.y, formix::kUnitMeters, nullptr, nullptr, a, (2.0 - f) * f);
  }
  // Without a spatial reference the coordinates are taken to be meters already.
  const long units = sr ? LookupUnitCode(sr) : static_cast<long>(formix::kUnitMeters);
  return Distance(from.x, from.y, to.x, to.y, units, formix::kUnitMeters);
}

double AverageCornerScale(const WKSEnvelope& extent, long width, long height, double dpi,
                          const std::function<double(const WKSCorner&, const WKSCorner&)>& distance) {
  if (width <= 0 || height <= 0) return 0.0;
  const double k = dpi / 0.0254;
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  const double d = std::sqrt(w * w + h * h);
  const WKSCorner ul{extent.XMin, extent.YMax}, ur{extent.XMax, extent.YMax};
  const WKSCorner ll{extent.XMin, extent.YMin}, lr{extent.XMax, extent.YMin};
  // Each term is ground meters per pixel times pixels per meter. At 96 dpi k is about 3779.5; a
  // 400 x 300 image of 4000 x 3000 m has 10 m per pixel along all six lines, so the scale is about
  // 37795.
  return (k * distance(ul, lr) / d + k * distance(ll, ur) / d + k * distance(ul, ur) / w + k * distance(ll, lr) / w +
          k * distance(ul, ll) / h + k * distance(ur, lr) / h) /
         6.0;
}

void ExpandToImageAspect(WKSEnvelope& extent, long width, long height) {
  const double extentWidth = extent.XMax - extent.XMin, extentHeight = extent.YMax - extent.YMin;
  if (width <= 0 || height <= 0 || extentWidth == 0.0 || extentHeight == 0.0) return;
  // The cast keeps this from being an integer division, which would make 400 / 300 equal 1.
  const double imageAspect = static_cast<double>(width) / height, extentAspect = extentWidth / extentHeight;
  const double cx = (extent.XMin + extent.XMax) / 2.0, cy = (extent.YMin + extent.YMax) / 2.0;
  // Only one side changes, and it never shrinks. A 100 x 100 extent for a 200 x 100 image has
  // aspects 2 and 1, so half is 100 and the width becomes 200. A 200 x 100 extent for a square
  // image grows to a height of 200 in the other branch.
  if (imageAspect > extentAspect) {
    const double half = extentWidth * (imageAspect / extentAspect) / 2.0;
    extent.XMin = cx - half;
    extent.XMax = cx + half;
  } else {
    const double half = extentHeight * (extentAspect / imageAspect) / 2.0;
    extent.YMin = cy - half;
    extent.YMax = cy + half;
  }
}

RESTErrorPtr CreateRESTLegendInfos(Osmirex* service, const wchar_t* mapName, ILongArray* layerIds,
                                   ILegendPatch* legendPatch, IImageType* imageType,
                                   const MapDescription& mapDescription, IEnvelope* extent, const double* transform,
                                   VARIANT_BOOL visibleOnly, ComPtr<IMapServerLegendInfos>& legends) {
  BString name(mapName ? mapName : L"");
  ServiceInstanceLease lease(InstanceForMap(service, name.get()), &service->instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance) {
    LogMapNotFound(service, L"MapServer.queryLegends");
    return InvalidInput();
  }
  DynamicMapService* engine = instance->engine.get();
  if (!engine) return InvalidInput();
  // An instance made on demand has its own copy of the map: the ids are the first map's.
  if (instance->createdOnDemand) {
    service->instances.currentIndex = 0;
    // Has to happen before `layerIds` is read below, since those ids are looked up in this
    // instance's engine.
    if (layerIds && !service->instances.instances.empty())
      RemapLayerIDs(name.c_str(), service->instances.instances.front()->engine.get(), engine, layerIds);
  }
  // Replaces the caller's pointer before the remaining checks, so a non-null `legends` does not
  // mean success; the returned error decides.
  legends = CreateAs<IMapServerLegendInfos>(carto::CLSID_MapServerLegendInfos);
  if (!legends) return InvalidInput();
  _ImageDescriptionDef imageTemplate;
  if (FAILED(InitImageType(imageType, 0, GetLegendPatchBackgroundColor(service), false, false, imageTemplate)))
    return InvalidInput();
  CXMapView view;  // the engine's default drawing, which keeps each layer's number
  view.Init(engine->GetMap(), engine, false);

  ComPtr<IGeometry> clipShape = mapDescription.clipGeometry.As<IGeometry>();
  bool clippedOne = false;  // a layer the clip shape clips has been drawn
  // An id without a layer adds nothing. A layer the view does not know is never treated as clipped
  // and is drawn with number 0.
  auto append = [&](long id, IMELayer* layer) {
    const CXViewLayer* viewLayer = view.GetViewLayer(id);
    LayerDescription current;
    ComPtr<IGeometry> restriction;
    if (engine->QueryLayerDescription(id, current)) restriction = current.spatialFilter.As<IGeometry>();
    const bool clipped = clipShape && viewLayer &&
                         QueryService::DoesLayerParticipateInClipping(view, *viewLayer, mapDescription.clipExcludedLayers);
    // A fresh copy for each layer, so nothing the export writes into the record carries over to
    // the next one.
    _ImageDescriptionDef imageRecord = imageTemplate;
    ComPtr<IMapServerLegendInfo> legend;
    const bool drawn =
        layer && (clipped ? ExportLegendPatch(service, id, layer, instance, mapDescription,
                                              viewLayer ? viewLayer->Number() : 0.0, imageType, legendPatch,
                                              imageRecord, &legend, clipShape, VARIANT_TRUE, transform, visibleOnly)
                          : ExportLegendPatch(service, id, layer, instance, mapDescription,
                                              viewLayer ? viewLayer->Number() : 0.0, imageType, legendPatch,
                                              imageRecord, &legend, extent, clippedOne ? VARIANT_TRUE : VARIANT_FALSE,
                                              transform, visibleOnly, restriction));
    // Set even when the export drew nothing. From then on, layers that are not clipped are
    // exported with VARIANT_TRUE instead of VARIANT_FALSE.
    if (clipped && layer) clippedOne = true;
    if (drawn) legends->Add(legend);
  };
  LONG count = 0;
  if (layerIds) layerIds->get_Count(&count);
  if (count > 0) {
    // The list's order is kept and repeated ids are drawn again. An element that cannot be read is
    // skipped.
    for (LONG i = 0; i < count; ++i) {
      LONG id = -1;
      if (SUCCEEDED(layerIds->get_Element(i, &id))) append(id, engine->Layer(id));
    }
    return nullptr;
  }
  ComPtr<IMELayerContainer> container;
  ComPtr<IEnumMELayer> layers;
  if (IMEMap* map = engine->GetMap()) map->QueryInterface(IID_IMELayerContainer, container.OutVoid());
  if (!container || FAILED(container->GetLayers(&IID_IMELayer, VARIANT_TRUE, &layers)) || !layers)
    return InvalidInput();
  layers->Reset();
  ComPtr<IMELayer> layer;
  while (layers->Next(&layer) == S_OK && layer) {
    append(engine->LayerID(layer), layer);
    // Empties the pointer before Next writes into it again.
    layer = nullptr;
  }
  return nullptr;
}

}  // namespace ovra
