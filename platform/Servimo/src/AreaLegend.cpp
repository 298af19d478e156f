// Legends limited to an area: the classes of the features a view shows.
#include "Servimo/DynamicMapService.h"

#include "RendererLegend.h"

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/LayerLegend.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/QueryFilter.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "FeatureConditions.h"
#include "MapDrawer.h"
#include "SearchSupport.h"
#include "Servimo/RequestDefinition.h"
#include "SymbolChooser.h"

using servimo::EngineError;

namespace {

// The view's box turned about its centre: the part of the map a rotated image shows.
std::unique_ptr<OGRGeometry> Turned(const OGRGeometry& box, double degrees) {
  // The envelope of the area is what gets turned, so an area that is not a rectangle is replaced
  // by its turned bounding box.
  OGREnvelope e;
  box.getEnvelope(&e);
  // The negated angle makes positive degrees turn clockwise: at 90, a point one unit to the right
  // of the centre lands one unit below it.
  const double a = -degrees * M_PI / 180.0, cx = (e.MinX + e.MaxX) / 2, cy = (e.MinY + e.MaxY) / 2;
  auto ring = std::make_unique<OGRLinearRing>();
  // The fifth corner repeats the first because a polygon ring has to be closed.
  const double corners[5][2] = {{e.MinX, e.MinY}, {e.MinX, e.MaxY}, {e.MaxX, e.MaxY}, {e.MaxX, e.MinY}, {e.MinX, e.MinY}};
  for (const auto& c : corners) {
    const double dx = c[0] - cx, dy = c[1] - cy;
    ring->addPoint(cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a));
  }
  auto polygon = std::make_unique<OGRPolygon>();
  // The polygon takes ownership of the ring here, hence the release.
  polygon->addRingDirectly(ring.release());
  return polygon;
}

// The largest marker of the legend's classes, in points (0 without markers).
double LargestMarker(const std::vector<LegendGroupInfo>& groups) {
  double largest = 0.0;
  for (const LegendGroupInfo& group : groups)
    for (const LegendClassInfo& item : group.classes) {
      // A symbol without a painter, or with one that failed to initialise, leaves w and h at 0 and
      // so does not affect the maximum.
      std::shared_ptr<Kesh::CIMSymbolPainter> painter = servimo::PainterOf(item.symbol);
      double w = 0.0, h = 0.0;
      if (painter && SUCCEEDED(painter->Status())) painter->MarkerExtent(&w, &h);
      largest = std::max({largest, w, h});
    }
  return largest;
}

}  // namespace

bool DynamicMapService::CanLimitLegend(IMELayer* layer) const {
  return LayerSupportsDynamicLegends(layer) != VARIANT_FALSE;
}

// Fills groups with the layer's full legend, then, if visibleOnly is set, keeps what the features
// inside the area use. Once the legend is built, each failure empties groups and returns false, so
// a caller does not take an unfiltered legend for a filtered one. False with empty groups also
// results when no feature is met.
bool DynamicMapService::GetLegend(IMELayer* layer, const LegendAreaRequest& request,
                                  std::vector<LegendGroupInfo>* groups) const {
  if (!layer || !groups) return false;
  const CXViewLayer* current = defaultView_ ? defaultView_->GetViewLayer(LayerID(layer)) : nullptr;
  const ComPtr<ICIMRenderer> renderer = servimo::DrawnRenderer(layer, current);
  size_t own = 0;  // the groups of the renderer's class list; those after it show whenever a feature does
  if (!servimo::LegendGroups(layer, renderer.get(), groups, &own)) return false;
  if (!request.visibleOnly) return true;
  // Filtering needs the layer's view description for its id and definition expression, so a layer
  // outside the default view cannot be limited.
  if (!current || !request.area) {
    groups->clear();
    return false;
  }
  const LayerDescription& description = current->Description();
  ComPtr<IFeatureClass> fc;
  if (layer->get_FeatureClass(&fc) != S_OK || !fc) return groups->clear(), false;

  // The area in the data's reference.
  ComPtr<ISpatialReference> mapSr, areaSr, dataSr;
  map_->get_SpatialReference(&mapSr);
  request.area->get_SpatialReference(&areaSr);
  if (ComPtr<IGeoDataset> geo = fc.As<IGeoDataset>()) geo->get_SpatialReference(&dataSr);
  std::unique_ptr<OGRGeometry> area = formix::CloneOgrGeometry(request.area);
  if (!area || area->IsEmpty()) {
    EngineError(E_INVALIDARG, L"The legend's area is not a geometry.");
    return groups->clear(), false;
  }
  // A clip area is used exactly as given; otherwise the rotation is applied now, while the area is
  // still in its own reference.
  if (!request.clip && request.rotation != 0.0) area = Turned(*area, request.rotation);
  const OGRSpatialReference* source = formix::GetOgrSpatialReference(areaSr ? areaSr.get() : mapSr.get());
  const OGRSpatialReference* target = formix::GetOgrSpatialReference(dataSr);
  if (source && target && !source->IsSame(target)) {
    OGREnvelope box;
    area->getEnvelope(&box);
    // A straight edge may become a curve in the other reference, so extra vertices are added
    // before transforming. An area of 6400 by 3200 units gets a vertex at least every 100 units. A
    // step of zero or one that is not finite is skipped.
    const double step = std::max(box.MaxX - box.MinX, box.MaxY - box.MinY) / 64;
    if (step > 0 && std::isfinite(step)) area->segmentize(step);
    std::unique_ptr<OGRCoordinateTransformation> ct = servimo::Transformation(*source, *target);
    if (!ct || area->transform(ct.get()) != OGRERR_NONE) {
      EngineError(E_FAIL, L"The legend's area cannot be taken into the layer's spatial reference.");
      return groups->clear(), false;
    }
  }
  // Markers of points outside the area still show inside it by their half size.
  LONG geometryType = 0;
  fc->get_ShapeType(&geometryType);
  // Example: a transform[0] of 2 and a largest marker of 12 give a reach of 12 map units. Without
  // a transform the area is not grown.
  const double reach = request.transform ? std::fabs(request.transform[0]) * LargestMarker(*groups) / 2.0 : 0.0;
  if (reach > 0.0 && std::isfinite(reach) && (geometryType == formix::kGeometryPoint || geometryType == formix::kGeometryMultipoint)) {
    double factor = 1.0;  // map units to data units, measured across the area
    if (source && target && !source->IsSame(target)) {
      OGREnvelope projected, own;
      area->getEnvelope(&projected);
      std::unique_ptr<OGRGeometry> original = formix::CloneOgrGeometry(request.area);
      original->getEnvelope(&own);
      // An area 1000 map units wide that becomes 10 data units wide gives 0.01. An area without
      // width keeps the factor 1.
      if (own.MaxX > own.MinX) factor = (projected.MaxX - projected.MinX) / (own.MaxX - own.MinX);
    }
    // Eight segments approximate each quarter circle of the buffer. If no buffer can be made, the
    // area stays as it was.
    if (OGRGeometry* grown = area->Buffer(reach * factor, 8)) area.reset(grown);
  }

  std::wstring where;
  // The layer's definition expression for this request becomes the where clause, so rows it
  // excludes do not add classes. A request without a map is treated as one with a default
  // description.
  if (FAILED(servimo::RequestDefinitionExpression(request.map ? *request.map : MapDescription(), layer,
                                                  description.layerId, description.definitionExpression.c_str(), &where)))
    return groups->clear(), false;
  ComPtr<ICIMLayerDefinition> definition;
  layer->get_LayerDefinition(&definition);
  servimo::FeatureConditions conditions;
  if (FAILED(conditions.Init(request.map ? *request.map : MapDescription(), description, definition, target)))
    return groups->clear(), false;
  servimo::SymbolChooser chooser(renderer);

  ComPtr<ISpatialFilter> filter;
  ComPtr<IEnvelope> box;
  if (FAILED(QzCreateInstance(tabulon::CLSID_SpatialFilter, nullptr, CLSCTX_ALL, IID_ISpatialFilter, filter.OutVoid())) ||
      FAILED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, box.OutVoid())) || !filter || !box) {
    EngineError(E_OUTOFMEMORY, L"The legend's query filter could not be created.");
    return groups->clear(), false;
  }
  // Taken after the area was transformed and grown, so the filter's box also reaches points whose
  // markers merely overlap the edge.
  OGREnvelope extent;
  area->getEnvelope(&extent);
  box->PutCoords(extent.MinX, extent.MinY, extent.MaxX, extent.MaxY);
  if (dataSr) box->putref_SpatialReference(dataSr);
  filter->putref_Geometry(box);
  // The query compares envelopes, which is a coarse preselection; the Intersects test in the row
  // loop decides on the real shapes.
  filter->put_SpatialRel(tabulon::kSpatialRelEnvelopeIntersects);
  BString clause(where.c_str());
  filter->put_WhereClause(clause);
  ComPtr<ICursor> cursor;
  HRESULT hr = fc->Search(filter.As<IQueryFilter>(), VARIANT_TRUE, &cursor);
  if (SUCCEEDED(hr) && !cursor) hr = EngineError(E_FAIL, L"The layer's query gave no cursor.");
  // The conditions are bound to this cursor before the first row is read, since Accepts is called
  // on its rows.
  if (SUCCEEDED(hr) && conditions.Active()) hr = conditions.Bind(cursor);
  if (FAILED(hr)) return groups->clear(), false;
  std::vector<LONG> fieldIndex;
  for (const std::wstring& name : chooser.Fields()) {
    // A field the cursor does not have keeps the index -1, and its value stays empty in the loop.
    // The positions must match those of chooser.Fields(), because ClassOf gets the values in that
    // order.
    LONG index = -1;
    BString field(name.c_str());
    cursor->FindField(field, &index);
    fieldIndex.push_back(index);
  }
  std::set<servimo::LegendClassPlace> shown;
  bool met = false;
  std::vector<VARIANT> values(fieldIndex.size());
  ComPtr<IRow> row;
  while ((hr = cursor->NextRow(&row)) == S_OK && row) {
    ComPtr<IFeature> feature = row.As<IFeature>();
    ComPtr<IGeometry> shape;
    const OGRGeometry* g = feature && feature->get_Shape(&shape) == S_OK && shape ? formix::GetOgrGeometry(shape) : nullptr;
    // Skipped rows leave before any value is read, so there is nothing to clear for them.
    if (!g || (conditions.Active() && !conditions.Accepts(row, *g)) || !area->Intersects(g)) continue;
    for (size_t i = 0; i < fieldIndex.size(); ++i) {
      VariantInit(&values[i]);
      if (fieldIndex[i] >= 0) row->get_Value(fieldIndex[i], &values[i]);
    }
    shown.insert(chooser.ClassOf(values));
    met = true;
    for (VARIANT& v : values) VariantClear(&v);
  }
  // An error partway through the rows discards everything, since the classes seen so far would be
  // an incomplete answer.
  if (FAILED(hr)) return groups->clear(), false;

  std::vector<LegendGroupInfo> kept;
  // The kept classes go into a new list because the places in shown are indices into the
  // unfiltered groups; erasing in place would shift them. With own at 2, groups 0 and 1 are
  // filtered class by class, while group 2 stays whole as soon as one feature was met. Groups left
  // without classes are dropped along with their heading.
  for (size_t g = 0; g < groups->size(); ++g) {
    LegendGroupInfo group;
    group.heading = (*groups)[g].heading;
    for (size_t c = 0; c < (*groups)[g].classes.size(); ++c)
      if (g < own ? shown.count({static_cast<int>(g), static_cast<int>(c)}) > 0 : met)
        group.classes.push_back((*groups)[g].classes[c]);
    if (!group.classes.empty()) kept.push_back(std::move(group));
  }
  *groups = std::move(kept);
  return !groups->empty();
}
