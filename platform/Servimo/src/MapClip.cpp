/*
 * Turns a map's clip geometry into a cairo clip path and decides which layers are exempt from it.
 * Init must succeed before Apply or Excludes has any effect: it checks the shape, projects it into
 * the map's spatial reference and keeps it with the set of excluded layer keys. Apply converts
 * that shape to canvas coordinates for a given frame, while Excludes only answers for a layer and
 * leaves skipping the clip to the caller.
 */
#include "MapClip.h"

#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Mervel/CIMValues.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/QueryService.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>

namespace servimo {
namespace {

// Map y grows upwards and canvas y downwards, so y is measured from YMax. With XMin 100, YMax 50
// and resolution 2, the point (110, 40) lands at (5, 5).
void AddRing(cairo_t* cr, const OGRLinearRing& ring, const DrawFrame& frame) {
  for (int i = 0; i < ring.getNumPoints(); ++i) {
    const double x = (ring.getX(i) - frame.extent.XMin) / frame.resolution;
    const double y = (frame.extent.YMax - ring.getY(i)) / frame.resolution;
    if (i == 0) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

// Holes are added as plain subpaths with no regard to ring direction; the even-odd rule set in
// Apply is what cuts them out.
void AddPolygon(cairo_t* cr, const OGRPolygon& polygon, const DrawFrame& frame) {
  if (polygon.getExteriorRing()) AddRing(cr, *polygon.getExteriorRing(), frame);
  for (int i = 0; i < polygon.getNumInteriorRings(); ++i) AddRing(cr, *polygon.getInteriorRing(i), frame);
}

std::wstring UriOf(IMELayer* layer) {
  ComPtr<ICIMLayerDefinition> definition;
  BSTR uri = nullptr;
  if (layer && layer->get_LayerDefinition(&definition) == S_OK && definition) definition->get_URI(&uri);
  return Kesh::TextOf(uri);
}

// A list that is null or lacks IStringArray leaves the set empty, which ExcludedBy reads as
// nothing excluded.
std::set<std::wstring> KeysOf(IUnknown* list) {
  std::set<std::wstring> keys;
  ComPtr<IStringArray> array = ComPtr<IUnknown>(list).As<IStringArray>();
  LONG count = 0;
  if (array) array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    BSTR key = nullptr;
    if (SUCCEEDED(array->get_Element(i, &key)) && key) keys.insert(key);
    SysFreeString(key);
  }
  return keys;
}

// Whether `excluded` names the layer, by id or URI, or a group holding it.
bool ExcludedBy(const std::set<std::wstring>& excluded, const CXMapView& view, const CXViewLayer& layer) {
  if (excluded.empty()) return false;
  const CXViewLayer* at = &layer;
  // The walk goes from the layer up through its parents and ends at a null parent or one that is
  // its own parent. The limit of 64 stops it if parent ids form a longer loop.
  for (int depth = 0; at && depth < 64; ++depth) {
    const std::wstring uri = UriOf(at->Layer());
    if (excluded.count(std::to_wstring(at->Number())) || (!uri.empty() && excluded.count(uri))) return true;
    long parent = at->Description().parentLayerId;
    at = parent != at->Number() ? view.GetViewLayer(parent) : nullptr;
  }
  return false;
}

}  // namespace

MapClip::MapClip() = default;
MapClip::~MapClip() = default;

// Old state is dropped first and the new stored last, so a failed call leaves no clip and no
// exclusions. A map without a clip shape is a success.
HRESULT MapClip::Init(const MapDescription& map, const OGRSpatialReference* sr) {
  shape_.reset();
  excluded_.clear();
  if (!map.clipGeometry) return S_OK;
  ComPtr<IGeometry> geometry = ComPtr<IUnknown>(map.clipGeometry).As<IGeometry>();
  if (!geometry) return KRG::ReportError(E_INVALIDARG, L"The map's clip shape is not a geometry.");
  std::unique_ptr<OGRGeometry> shape = formix::CloneOgrGeometry(geometry);
  const OGRwkbGeometryType type = shape ? wkbFlatten(shape->getGeometryType()) : wkbUnknown;
  if (type != wkbPolygon && type != wkbMultiPolygon)
    return KRG::ReportError(E_INVALIDARG, L"The map's clip shape must be a polygon or an envelope.");
  ComPtr<ISpatialReference> own;
  geometry->get_SpatialReference(&own);
  const OGRSpatialReference* source = formix::GetOgrSpatialReference(own);
  // If either reference is missing, the coordinates are used as they stand.
  if (source && sr && !source->IsSame(sr)) {
    // Densified first, so that its edges bend with the projection.
    std::unique_ptr<OGRCoordinateTransformation> ct = Transformation(*source, *sr);
    OGREnvelope box;
    shape->getEnvelope(&box);
    // A box 640 by 100 gives a step of 10, so no edge stays longer than a 64th of the longer side.
    const double step = std::max(box.MaxX - box.MinX, box.MaxY - box.MinY) / 64;
    if (step > 0 && std::isfinite(step)) shape->segmentize(step);
    if (!ct || shape->transform(ct.get()) != OGRERR_NONE)
      return KRG::ReportError(E_FAIL, L"The map's clip shape cannot be projected into the map's spatial reference.");
  }
  excluded_ = KeysOf(map.clipExcludedLayers);
  shape_ = std::move(shape);
  return S_OK;
}

bool MapClip::Excludes(const CXMapView& view, const CXViewLayer& layer) const {
  return ExcludedBy(excluded_, view, layer);
}

void MapClip::Apply(cairo_t* cr, const DrawFrame& frame) const {
  if (!shape_) return;
  cairo_new_path(cr);
  if (wkbFlatten(shape_->getGeometryType()) == wkbPolygon) AddPolygon(cr, *shape_->toPolygon(), frame);
  else
    for (const OGRPolygon* part : *shape_->toMultiPolygon()) AddPolygon(cr, *part, frame);
  // A point inside a hole is enclosed by two rings, an even count, and so falls outside the clip.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  KRG::Clip(cr);  // an EMF canvas writes it as a clip path
}

}  // namespace servimo

bool QueryService::DoesLayerParticipateInClipping(const CXMapView& view, const CXViewLayer& layer,
                                                  IUnknown* clipExcludedLayers) {
  return !servimo::ExcludedBy(servimo::KeysOf(clipExcludedLayers), view, layer);
}
