/*
 * Turns an enumeration of engine hits into the client's find or identify list. Both converters run
 * the Convert template and differ in the lambda that fills one item. Convert fixes the output
 * spatial reference once, then for each hit restores the client's layer id, finds the layer's
 * description and calls the lambda. Shapes pass through ResultShape, which works on the hit's own
 * geometry object and not on a copy.
 */
#include "operations/SearchResultConversion.h"

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/ResultShapeOptions.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// Null counts as not undefined, so callers test for a missing reference separately.
bool IsUndefined(ISpatialReference* sr) { return sr && ComPtr<ISpatialReference>(sr).As<IUnknownCoordinateSystem>(); }

// The client's spatial reference, or the map's when the client gives none (or an
// undefined one).
ComPtr<ISpatialReference> OutputSpatialReference(DynamicMapService* engine, IMapDescription* mapDescription) {
  ComPtr<IUnknown> given;
  if (mapDescription) mapDescription->get_SpatialReference(&given);
  ComPtr<ISpatialReference> sr = given.As<ISpatialReference>();
  // If the map has no reference either, an undefined one from the client stays in `sr`, and
  // ProjectIfNeeded then leaves shapes as they are.
  if (!sr || IsUndefined(sr)) {
    ComPtr<ISpatialReference> own;
    if (IMEMap* map = engine ? engine->GetMap() : nullptr; map && map->get_SpatialReference(&own) == S_OK && own)
      sr = own;
  }
  return sr;
}

long ClientLayerId(CXMapView* view, long id) {
  CXViewLayer* layer = view ? view->GetViewLayer(id) : nullptr;
  // Without a view, or for a layer the view does not hold, the id is returned unchanged. A view
  // layer 101 whose description has sourceId 3 is reported as 3.
  if (!layer) return id;
  LayerDescription current;
  layer->QueryCurrentLayerDescription(current);
  return current.sourceId;
}

// Projects `shape` into `output` unless it is there already (or `output` is undefined).
void ProjectIfNeeded(IGeometry* shape, ISpatialReference* output) {
  if (!output || IsUndefined(output)) return;
  ComPtr<ISpatialReference> own;
  shape->get_SpatialReference(&own);
  VARIANT_BOOL same = VARIANT_FALSE;
  // If the comparison fails, `same` does not count as true and the shape goes on to be projected.
  if (own && SUCCEEDED(output->IsEqual(own, &same)) && same) return;
  // A shape that cannot be projected keeps its own spatial reference, which it reports.
  shape->Project(output);
}

// The result's shape as the layer's result options ask: none without geometry, else in
// the output spatial reference, densified and generalized as the engine shapes a query's.
ComPtr<IGeometry> ResultShape(IGeometry* shape, ILayerDescription* layer, ISpatialReference* output) {
  ComPtr<ILayerResultOptions> options = layer ? ComPtr<ILayerDescription>(layer).As<ILayerResultOptions>() : nullptr;
  // Geometry is included by default, so a layer without a description or without result options
  // still returns its shape.
  VARIANT_BOOL include = VARIANT_TRUE;
  if (options) options->get_IncludeGeometry(&include);
  if (!shape || !include) return nullptr;
  // Projection comes first, so that densifying and generalizing act on output coordinates.
  ProjectIfNeeded(shape, output);
  ComPtr<IGeometryResultOptions> geometry;
  if (options) options->get_GeometryResultOptions(&geometry);
  if (geometry) servimo::ResultShapeOptions::From(geometry).Apply(shape);
  return shape;
}

// The relate list of one identify result; null when an object cannot be made.
ComPtr<IRelatedRecordGroups> RelatedGroups(const std::vector<RelatedRecord>& related) {
  // A hit without related records gets an empty list, which leaves null to mean failure alone.
  ComPtr<IRelatedRecordGroups> groups = CreateAs<IRelatedRecordGroups>(carto::CLSID_RelatedRecordGroups);
  if (!groups) return nullptr;
  const std::vector<RelatedRecord> entries = related;
  for (const RelatedRecord& entry : entries) {
    ComPtr<IIdentifyRelate> relate = CreateAs<IIdentifyRelate>(carto::CLSID_IdentifyRelate);
    ComPtr<IRelatedRecordGroup> group = CreateAs<IRelatedRecordGroup>(carto::CLSID_RelatedRecordGroup);
    ComPtr<IRelatedRows> rows = CreateAs<IRelatedRows>(carto::CLSID_RelatedRows);
    // One object that cannot be made gives up the whole list, so a client does not receive a
    // partial set of related records.
    if (!relate || !group || !rows) return nullptr;
    group->put_Name(BString(entry.name.c_str()));
    group->put_Relate(relate);
    group->put_Rows(rows);
    if (FAILED(groups->Add(group))) return nullptr;
    for (const RelatedRecord& item : entry.rows) {
      ComPtr<IRelatedRow> row = CreateAs<IRelatedRow>(carto::CLSID_RelatedRow);
      if (!row) return nullptr;
      row->put_Name(BString(item.name.c_str()));
      row->put_Properties(item.attributes);
      row->put_FeatureId(item.id);
      if (FAILED(rows->Add(row))) return nullptr;
    }
  }
  return groups;
}

// Walks the results; `make` builds one client result from a result, its client layer id,
// its shape and its layer's description.
template <class List, class Make>
HRESULT Convert(DynamicMapService* engine, IMapDescription* mapDescription, CXMapView* view,
                EnumSearchResult* results, const LayerDescriptionMap& layers, REFCLSID listClass, List** out,
                Make make) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<List> list = CreateAs<List>(listClass);
  if (!list) return E_OUTOFMEMORY;
  const ComPtr<ISpatialReference> output = OutputSpatialReference(engine, mapDescription);
  // The description is looked up again only when the layer id changes: hits on layers 3, 3, 5 cost
  // two lookups. `first` is needed because -1 could itself be the id of the first hit, which would
  // otherwise pass for already looked up.
  long previousId = -1;
  bool first = true;
  ILayerDescription* layer = nullptr;
  if (results) {
    // Starts from the beginning even if the enumeration has been read before. With null `results`
    // the loop is skipped and the client gets an empty list with S_OK.
    results->Reset();
    const SearchResult* result = nullptr;
    while (results->Next(&result)) {
      const long id = ClientLayerId(view, result->layerId);
      if (first || id != previousId) {
        auto found = layers.find(static_cast<int32_t>(id));
        // A layer the request did not describe gives null here, and ResultShape then falls back to
        // its defaults.
        layer = found == layers.end() ? nullptr : found->second.get();
        previousId = id;
        first = false;
      }
      if (auto item = make(*result, id, layer, output.get()); item) list->Add(item);
    }
  }
  *out = list.Detach();
  return S_OK;
}

}  // namespace

// The code -3 has no case of its own and shares the default with unknown codes, so both -3 and 7
// give 2.
long ToMapIdentifyOption(long option) {
  switch (option) {
    case -1: return 0;
    case -2: return 1;
    case -4: return 3;
    case -5: return 4;
    default: return 2;
  }
}

HRESULT ConvertFindResults(DynamicMapService* engine, IMapDescription* mapDescription, CXMapView* view,
                           EnumSearchResult* results, const LayerDescriptionMap& layers, IFindResults** out) {
  return Convert(engine, mapDescription, view, results, layers, carto::CLSID_FindResults, out,
                 [](const SearchResult& result, long id, ILayerDescription* layer, ISpatialReference* output) {
                   ComPtr<IFindResult> item = CreateAs<IFindResult>(carto::CLSID_FindResult);
                   // A null item makes Convert leave out this hit and go on with the next one.
                   if (!item) return item;
                   item->put_Properties(result.attributes.As<IUnknown>());
                   item->put_LayerID(static_cast<LONG>(id));
                   item->put_Value(BString(result.value.c_str()));
                   item->put_FoundFieldName(BString(result.foundFieldName.c_str()));
                   item->put_FeatureId(result.objectId);
                   // The shape is null when the layer's options exclude geometry; the item is
                   // returned all the same.
                   item->put_Shape(ResultShape(result.geometry, layer, output).As<IUnknown>());
                   return item;
                 });
}

HRESULT ConvertIdentifyResults(DynamicMapService* engine, IMapDescription* mapDescription, CXMapView* view,
                               EnumSearchResult* results, const LayerDescriptionMap& layers, IIdentifyResults** out) {
  return Convert(engine, mapDescription, view, results, layers, carto::CLSID_IdentifyResults, out,
                 [](const SearchResult& result, long id, ILayerDescription* layer, ISpatialReference* output) {
                   ComPtr<IIdentifyResult> item = CreateAs<IIdentifyResult>(carto::CLSID_IdentifyResult);
                   if (!item) return item;
                   item->put_Properties(result.attributes.As<IUnknown>());
                   // The popup is set only when the hit has one, so an item without a popup keeps
                   // the property as it was created.
                   if (!result.htmlPopup.IsEmpty()) item->put_HTMLPopup(BString(result.htmlPopup.c_str()));
                   item->put_FeatureId(result.objectId);
                   item->put_Name(BString(result.displayValue.c_str()));
                   item->put_LayerID(static_cast<LONG>(id));
                   item->put_Shape(ResultShape(result.geometry, layer, output).As<IUnknown>());
                   ComPtr<IRelatedRecordGroups> related = RelatedGroups(result.related);
                   // A failed relate list drops the whole item, not just its relates. The empty
                   // pointer is spelled out with its type because all returns of the lambda must
                   // deduce the same type.
                   if (!related) return ComPtr<IIdentifyResult>();
                   item->put_RelatedRecordGroups(related);
                   return item;
                 });
}

}  // namespace ovra
