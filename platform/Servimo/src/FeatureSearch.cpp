// Find and identify: the features of the view's layers matching a text or meeting a shape.
#include "Servimo/DynamicMapService.h"

#include <Formix/ClassIds.h>
#include <Formix/OgrBridge.h>
#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/RelationshipClass.h>
#include <ole/numbers.h>

#include <algorithm>

#include "FeatureConditions.h"
#include "SearchLookups.h"
#include "SearchSupport.h"
#include "Servimo/RequestDefinition.h"

#include <Rendix/MapServiceHelpers.h>

using servimo::EngineError;
using servimo::Joined;

namespace {

// The view's layers to search, top first: those of `layerIds` (all when empty), shown
// ones only when `visibleOnly`.
std::vector<CXViewLayer*> Candidates(const CXMapView& view, const std::vector<long>& layerIds, bool visibleOnly,
                                     double scale) {
  std::vector<CXViewLayer*> all, chosen;
  view.GetViewLayers(nullptr, true, false, all, -1.0);
  for (CXViewLayer* layer : all) {
    // The ids only narrow the choice; the layers keep the order of the view, not that of the list.
    if (!layerIds.empty() && std::find(layerIds.begin(), layerIds.end(), layer->Number()) == layerIds.end()) continue;
    if (ComPtr<IMELayer>(layer->Layer()).As<IMELayerContainer>()) continue;  // groups hold no data
    if (visibleOnly && !servimo::IsShown(view, *layer, scale)) continue;
    chosen.push_back(layer);
  }
  return chosen;
}

// Escapes the LIKE wildcards and the escape character itself with '!'.
std::wstring LikeText(const std::wstring& text) {
  // For example, 50%_a becomes 50!%!_a. The result only works in a LIKE whose ESCAPE clause names
  // '!', as Find's does.
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'%' || c == L'_' || c == L'!') out += L'!';
    out += c;
  }
  return out;
}

// Gives null both when the filter cannot be created and when it refuses the clause, so the caller
// has one test to make.
ComPtr<IQueryFilter> NewFilter(const std::wstring& where) {
  ComPtr<IQueryFilter> filter;
  if (FAILED(QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid())) || !filter)
    return nullptr;
  BString clause(where.c_str());
  if (FAILED(filter->put_WhereClause(clause))) return nullptr;
  return filter;
}

// Fills the parts of a result that find and identify share.
void Describe(const DynamicMapService& engine, long id, IRow* row, const SearchResultFormat& format, SearchResult* result) {
  result->layerId = int32_t(id);
  result->attributes = servimo::RowAttributes(row, format.useFieldAliases);
  LONGLONG oid = -1;
  row->get_OID(&oid);
  result->objectId = int32_t(oid);
  result->displayValue = String(servimo::RowText(row, servimo::DisplayFieldOf(engine, id)));
  // A row that is not a feature, or whose shape cannot be had, still makes a result, only without
  // geometry. A copy is asked for because the result keeps the shape after the cursor has moved
  // on.
  ComPtr<IFeature> feature = ComPtr<IRow>(row).As<IFeature>();
  ComPtr<IGeometry> shape;
  if (format.returnGeometry && feature && feature->get_ShapeCopy(&shape) == S_OK) result->geometry = shape;
}

// The rows related to `row` of layer `id` through each of the map's relationships.
void AddRelated(const DynamicMapService& engine, long id, IRow* row, SearchResult* result) {
  // Walks all the map's relationships and keeps those with this layer at either end. A
  // relationship whose related ids cannot be read is left out without failing the search, while
  // one that merely has no related rows still gets an entry with an empty row list.
  for (long rel : engine.GetAllRelationshipIDs()) {
    std::vector<CRelationshipInfo> infos = engine.GetRelationshipInfos(rel);
    if (infos.empty()) continue;
    const CRelationshipInfo& info = infos.front();
    if (info.originId != id && info.destinationId != id) continue;
    // The layer's side decides both the other table and the label: seen from the origin it is the
    // destination and the forward label, seen from the destination it is the origin and the
    // backward label.
    long other = info.originId == id ? info.destinationId : info.originId;
    std::vector<LONGLONG> oids;
    if (FAILED(servimo::RelatedObjectIds(engine, info, id, row, L"", &oids))) continue;
    RelatedRecord entry;
    entry.relationship = info.relationship;
    ComPtr<IRelationshipClass> relationship = ComPtr<IUnknown>(info.relationship).As<IRelationshipClass>();
    BSTR label = nullptr;
    if (relationship) (info.originId == id ? relationship->get_ForwardPathLabel(&label) : relationship->get_BackwardPathLabel(&label));
    entry.name = String(Kesh::TextOf(label));
    ITable* table = engine.Table(other);
    entry.table = ComPtr<ITable>(table).As<IUnknown>();
    const std::wstring display = servimo::DisplayFieldOf(engine, other);
    for (LONGLONG oid : oids) {
      ComPtr<IRow> related;
      // A related row that cannot be fetched is passed over, so the entry can hold fewer rows than
      // there are ids.
      if (!table || FAILED(table->GetRow(oid, &related)) || !related) continue;
      RelatedRecord item;
      item.name = String(servimo::RowText(related, display));
      item.attributes = servimo::RowAttributes(related, true).As<IUnknown>();
      item.id = int32_t(oid);
      entry.rows.push_back(std::move(item));
    }
    result->related.push_back(std::move(entry));
  }
}

// S_OK when every id names a layer, else the refusal of the first that does not.
HRESULT CheckLayerIds(const MapLayerIDs& ids, const std::vector<long>& layerIds) {
  // Both searches call this before touching any data, so one unknown id refuses the whole request.
  // An empty list passes, as it stands for all layers.
  for (long id : layerIds)
    if (!ids.Layer(id)) return EngineError(E_INVALIDARG, L"There is no layer with the id " + std::to_wstring(id) + L".");
  return S_OK;
}

// Adds a result for each row `table` gives for `filter`, filled in by `fill`, until
// `maxRecordCount` (when above 0) is reached. S_OK when every row was added, S_FALSE when
// the limit cut them short (the results say so), else the failure.
// With `conditions`, rows they refuse are passed over.
template <class Searched, class Fill>
HRESULT AddRows(Searched* table, IQueryFilter* filter, long maxRecordCount, EnumSearchResult* results, Fill fill,
                servimo::FeatureConditions* conditions = nullptr) {
  ComPtr<ICursor> cursor;
  HRESULT hr = table->Search(filter, VARIANT_FALSE, &cursor);
  if (FAILED(hr) || !cursor) return SUCCEEDED(hr) ? EngineError(E_FAIL, L"The layer's search gave no cursor.") : hr;
  // Conditions without a time window or filter are dropped here, which spares the binding and the
  // shape test on each row.
  if (conditions && !conditions->Active()) conditions = nullptr;
  // Binding needs the open cursor, since the time fields are looked up among the cursor's own
  // fields; it has to come before the first Accepts.
  if (conditions && FAILED(hr = conditions->Bind(cursor.get()))) return hr;
  ComPtr<IRow> row;
  HRESULT next;
  while ((next = cursor->NextRow(&row)) == S_OK && row) {
    if (conditions) {
      ComPtr<IFeature> feature = row.As<IFeature>();
      ComPtr<IGeometry> shape;
      const OGRGeometry* g = feature && feature->get_Shape(&shape) == S_OK && shape ? formix::GetOgrGeometry(shape) : nullptr;
      // With active conditions, a row without a usable shape counts as refused, because there is
      // nothing to test the filters on.
      if (!g || !conditions->Accepts(row.get(), *g)) continue;
    }
    // Tested only once a further row has been accepted, so the limit is reported just when
    // something is really left out: with a limit of 10, ten matches give S_OK and the eleventh
    // gives S_FALSE. The count covers the whole result set, so rows of earlier layers and fields
    // use up the same limit.
    if (maxRecordCount > 0 && long(results->Count()) >= maxRecordCount) {
      results->SetExceededTransferLimit();
      return S_FALSE;
    }
    SearchResult result;
    fill(row.get(), &result);
    results->Add(std::move(result));
  }
  // The loop also ends when NextRow fails. That failure is passed on even though rows were already
  // added, and the callers then give up the results gathered so far.
  return FAILED(next) ? next : S_OK;
}

}  // namespace

// Searches layer by layer and, within a layer, runs one query for each field that can hold the
// text. A row that matches in two fields therefore appears twice, each time with its own found
// field and value. A failure returns null with the reason in `status`; a search without matches
// returns an empty set and S_OK.
std::unique_ptr<EnumSearchResult> DynamicMapService::Find(CXMapView* view, const wchar_t* searchText, bool contains,
                                                          const std::vector<std::wstring>& fields,
                                                          const SearchResultFormat& format, long option,
                                                          const std::vector<long>& layerIds, double scale,
                                                          long maxRecordCount, HRESULT* status) {
  // hr refers to the caller's status when there is one, so each assignment below reports directly;
  // otherwise it lands in a local that is dropped.
  HRESULT ignored = S_OK;
  HRESULT& hr = status ? *status : ignored;
  hr = S_OK;
  CXMapView* searched = view ? view : defaultView_.get();
  if (!searched) {
    hr = EngineError(E_POINTER, L"The map has no view to search.");
    return nullptr;
  }
  if (!searchText || !*searchText) {
    hr = EngineError(E_INVALIDARG, L"Find needs a text to search for.");
    return nullptr;
  }
  if (option != 0 && option != 1) {
    hr = EngineError(E_INVALIDARG, L"The find option " + std::to_wstring(option) + L" is not 0 (all layers) or 1 (visible layers).");
    return nullptr;
  }
  if (FAILED(hr = CheckLayerIds(*this, layerIds))) return nullptr;
  const std::wstring text = searchText;
  auto results = std::make_unique<EnumSearchResult>();
  for (CXViewLayer* layer : Candidates(*searched, layerIds, option == 1, scale)) {
    ComPtr<IFeatureClass> fc;
    // Layers that give no feature class are passed over, even when their id was asked for by name.
    if (layer->Layer()->get_FeatureClass(&fc) != S_OK || !fc) continue;
    ComPtr<ITable> table = fc.As<ITable>();
    ComPtr<IFields> tableFields;
    if (!table || FAILED(table->get_Fields(&tableFields)) || !tableFields) continue;
    LONG count = 0;
    tableFields->get_FieldCount(&count);
    std::wstring definition;
    // The definition expression is worked out once per layer and joined to the test of each field
    // below, so Find cannot return rows the layer's definition leaves out.
    if (FAILED(hr = servimo::RequestDefinitionExpression(searched->Description(), layer->Layer(), layer->Number(),
                                                         layer->Description().definitionExpression.c_str(), &definition)))
      return nullptr;
    // The view's spatial filters (and time, when it has one) select what is found.
    servimo::FeatureConditions conditions;
    ComPtr<ICIMLayerDefinition> layerDefinition;
    layer->Layer()->get_LayerDefinition(&layerDefinition);
    ComPtr<ISpatialReference> dataSr;
    if (ComPtr<IGeoDataset> geo = fc.As<IGeoDataset>()) geo->get_SpatialReference(&dataSr);
    if (FAILED(hr = conditions.Init(searched->Description(), layer->Description(), layerDefinition.get(),
                                    servimo::OgrOf(dataSr.get()))))
      return nullptr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      LONG type = 0;
      BSTR raw = nullptr;
      if (FAILED(tableFields->get_Field(i, &field)) || !field) continue;
      field->get_Type(&type);
      field->get_Name(&raw);
      const std::wstring name = Kesh::TextOf(raw);
      // An empty `fields` list means all fields; otherwise names are compared without regard to
      // case, and a name the layer does not have simply matches nothing.
      if (!fields.empty() && std::none_of(fields.begin(), fields.end(), [&](const std::wstring& f) {
            return QzCompareNoCase(name.c_str(), f.c_str()) == 0;
          }))
        continue;
      std::wstring test;
      const std::wstring quotedName = L"\"" + name + L"\"";
      if (type == tabulon::kFieldString) {
        // For the text 50% the pattern is %50!%%: the outer signs match anything around it, and
        // the escaped one stands for itself. Without `contains` the text is compared as a whole,
        // so no escaping is wanted.
        test = contains ? quotedName + L" LIKE " + MapServiceHelpers::QuotedLiteral(L"%" + LikeText(text) + L"%") + L" ESCAPE '!'"
                        : quotedName + L" = " + MapServiceHelpers::QuotedLiteral(text);
      } else if (!contains && (type == tabulon::kFieldSmallInteger || type == tabulon::kFieldInteger ||
                               type == tabulon::kFieldBigInteger || type == tabulon::kFieldDouble ||
                               type == tabulon::kFieldSingle || type == tabulon::kFieldOID)) {
        // Number fields are searched for equal values only, and only when the entire text is a
        // finite number: 12 is tested, while 12a or an empty remainder of digits skips the field.
        // The number is compared by value, so 007 finds 7.
        wchar_t* end = nullptr;
        double number = ole::ParseDouble(text.c_str(), &end);
        if (end == text.c_str() || *end || !std::isfinite(number)) continue;
        // 17 significant digits are enough to write any double so that it reads back as the same
        // value; fewer could miss an equal one.
        test = quotedName + L" = " + ole::FormatDoubleW(number, 'g', 17);
      } else {
        // Fields of other types are skipped, and number fields too when `contains` is set, since a
        // part of a number is not searched for.
        continue;
      }
      ComPtr<IQueryFilter> filter = NewFilter(Joined(definition, test));
      if (!filter) {
        hr = EngineError(E_OUTOFMEMORY, L"The find filter could not be made.");
        return nullptr;
      }
      hr = AddRows(table.get(), filter.get(), maxRecordCount, results.get(), [&](IRow* row, SearchResult* result) {
        Describe(*this, layer->Number(), row, format, result);
        result->foundFieldName = String(name);
        result->value = String(servimo::RowText(row, name));
      }, &conditions);
      if (FAILED(hr)) return nullptr;
      // The limit ends the whole search, not just this field. It is no failure, so the status goes
      // back to S_OK and the results carry the notice that they were cut short.
      if (hr == S_FALSE) {
        hr = S_OK;
        return results;
      }
    }
  }
  return results;
}

// Brings the shape into the view's reference, widens a point to a box, and then asks each
// candidate layer: a raster for the pixel at the middle of the shape, a feature layer for the
// features that intersect it. Each feature layer gets the shape projected once more into its own
// data's reference. Errors and the record limit are reported as in Find.
std::unique_ptr<EnumSearchResult> DynamicMapService::Identify(CXMapView* view, const _ImageDescriptionDef& image,
                                                              double scale, IGeometry* shape, long tolerance, long option,
                                                              const SearchResultFormat& format,
                                                              const std::vector<long>& layerIds, long maxRecordCount,
                                                              HRESULT* status) {
  HRESULT ignored = S_OK;
  HRESULT& hr = status ? *status : ignored;
  hr = S_OK;
  CXMapView* searched = view ? view : defaultView_.get();
  if (!searched || !shape) {
    hr = EngineError(E_POINTER, L"Identify needs a view and a search shape.");
    return nullptr;
  }
  // 0 searches all layers; 1 to 4 search the shown ones only. Options 2 and 3 stop at the topmost
  // layer that yields a result, and 3 and 4 take only layers with popups and add the popup's HTML
  // to features. So 3 combines both limits, and 1 has neither.
  if (option < 0 || option > 4) {
    hr = EngineError(E_INVALIDARG, L"The identify option " + std::to_wstring(option) + L" is not one of 0 to 4.");
    return nullptr;
  }
  LONG type = 0;
  shape->get_GeometryType(&type);
  // Starts as true, so a shape whose emptiness cannot be read is refused like an empty one.
  VARIANT_BOOL empty = VARIANT_TRUE;
  shape->get_IsEmpty(&empty);
  if (empty != VARIANT_FALSE) {
    hr = EngineError(E_INVALIDARG, L"The identify shape is empty.");
    return nullptr;
  }
  // A point is searched within a box of the tolerance; other shapes as they are.
  if (tolerance < 0 || (type == formix::kGeometryPoint && tolerance < 1)) {
    hr = EngineError(E_INVALIDARG, L"The identify tolerance " + std::to_wstring(tolerance) + L" must be at least 1 pixel for a point, and not below 0.");
    return nullptr;
  }
  if (FAILED(hr = CheckLayerIds(*this, layerIds))) return nullptr;
  // The search shape in the view's spatial reference.
  const MapDescription& description = searched->Description();
  // The extent turns the tolerance from pixels into map units below, and a reversed one would give
  // a box of negative size.
  if (description.extent.XMin > description.extent.XMax || description.extent.YMin > description.extent.YMax) {
    hr = EngineError(E_INVALIDARG, L"The map extent is reversed: its minimum lies above its maximum.");
    return nullptr;
  }
  ComPtr<ISpatialReference> viewSr = ComPtr<IUnknown>(description.spatialReference).As<ISpatialReference>();
  // The map description's own reference comes first; the map's is used only when the description
  // names none.
  if (!viewSr && map_) map_->get_SpatialReference(&viewSr);
  ComPtr<ISpatialReference> own;
  shape->get_SpatialReference(&own);
  // Only a shape that knows its reference can be projected. One without is given no target here
  // and is labelled with the view's reference below, which takes its coordinates to be in map
  // units already.
  ComPtr<IGeometry> search = servimo::Projected(shape, servimo::OgrOf(own) ? viewSr.get() : nullptr);
  if (!search) {
    hr = EngineError(E_FAIL, L"The identify shape cannot be brought into the map's spatial reference.");
    return nullptr;
  }
  if (!servimo::OgrOf(own) && viewSr) search->putref_SpatialReference(viewSr);
  if (type == formix::kGeometryPoint) {
    // The drawn extent is used, not the requested one, so that a pixel of tolerance matches a
    // pixel of the image.
    WKSEnvelope extent;
    if (FAILED(hr = DrawnExtent(description, image, &extent))) return nullptr;
    // Map units per pixel times the tolerance: an extent 1000 units wide on an image of 500 pixels
    // gives 2 units per pixel, so a tolerance of 3 grows the point by 6 units on each side, in x
    // and y alike.
    double grow = tolerance * (extent.XMax - extent.XMin) / image.width;
    ComPtr<IPoint> point = search.As<IPoint>();
    double x = 0, y = 0;
    if (point) point->QueryCoords(&x, &y);
    ComPtr<IEnvelope> box;
    if (!point || FAILED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, box.OutVoid())) || !box) {
      hr = EngineError(E_OUTOFMEMORY, L"The identify box could not be made.");
      return nullptr;
    }
    box->PutCoords(x - grow, y - grow, x + grow, y + grow);
    ComPtr<ISpatialReference> sr;
    search->get_SpatialReference(&sr);
    // The box is a new object without a reference of its own; it needs the point's so that it can
    // be projected into each layer's data below.
    if (sr) box->putref_SpatialReference(sr);
    search = box.As<IGeometry>();
  }
  ComPtr<IEnvelope> bounds;
  search->get_Envelope(&bounds);
  // The middle of the bounds is where rasters are read. For a point this is the point itself, as
  // the box was grown evenly around it.
  double cx = 0, cy = 0;
  if (bounds) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bounds->QueryCoords(&x0, &y0, &x1, &y1);
    cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  }
  // Read again from `search`, which may by now be the box or carry the view's reference, and not
  // the reference the caller's shape came with.
  ComPtr<ISpatialReference> searchSr;
  search->get_SpatialReference(&searchSr);

  const bool visibleOnly = option != 0;
  const bool popupsOnly = option == 3 || option == 4;
  const bool topOnly = option == 2 || option == 3;
  auto results = std::make_unique<EnumSearchResult>();
  for (CXViewLayer* layer : Candidates(*searched, layerIds, visibleOnly, scale)) {
    if (popupsOnly && !servimo::HasPopups(layer->Layer())) continue;
    // Remembered so that the end of the loop can tell whether this very layer added something.
    const size_t before = results->Count();
    if (ComPtr<IMELayer>(layer->Layer()).As<IMERasterLayer>()) {
      ComPtr<IPropertySet> values;
      ComPtr<IGeometry> centre;
      HRESULT read = servimo::ReadPixelAt(layer->Layer(), cx, cy, searchSr, L"", values, centre);
      if (FAILED(read)) {
        hr = read;
        return nullptr;
      }
      // A read that succeeds with anything but S_OK adds no result, and the search goes on with
      // the next layer.
      if (read == S_OK) {
        // The same rule as in AddRows, which rasters do not pass through: the limit is reported
        // only when a further result is at hand.
        if (maxRecordCount > 0 && long(results->Count()) >= maxRecordCount) {
          results->SetExceededTransferLimit();
          return results;
        }
        SearchResult result;
        result.layerId = int32_t(layer->Number());
        result.attributes = values;
        if (format.returnGeometry) result.geometry = centre;
        results->Add(std::move(result));
      }
    } else {
      ComPtr<IFeatureClass> fc;
      if (layer->Layer()->get_FeatureClass(&fc) != S_OK || !fc) continue;
      ComPtr<IGeoDataset> geo = fc.As<IGeoDataset>();
      ComPtr<ISpatialReference> dataSr;
      if (geo) geo->get_SpatialReference(&dataSr);
      // The projection starts from `search` each time, not from the previous layer's shape, so no
      // errors add up from layer to layer. As above, a search shape without a reference is given
      // no target.
      ComPtr<IGeometry> inData = servimo::Projected(search, servimo::OgrOf(searchSr) ? dataSr.get() : nullptr);
      if (!inData) continue;  // the shape lies outside what the data's reference can hold
      ComPtr<ISpatialFilter> filter;
      if (FAILED(QzCreateInstance(tabulon::CLSID_SpatialFilter, nullptr, CLSCTX_ALL, IID_ISpatialFilter, filter.OutVoid())) || !filter) {
        hr = EngineError(E_OUTOFMEMORY, L"The identify filter could not be made.");
        return nullptr;
      }
      filter->putref_Geometry(inData);
      filter->put_SpatialRel(tabulon::kSpatialRelIntersects);
      std::wstring bound;
      // The definition goes into the filter's where clause next to the shape, so both narrow the
      // same query; the conditions below are then tested on each row it gives.
      if (FAILED(hr = servimo::RequestDefinitionExpression(description, layer->Layer(), layer->Number(),
                                                           layer->Description().definitionExpression.c_str(), &bound)))
        return nullptr;
      filter->put_WhereClause(BString(bound.c_str()));
      // The view's time and spatial filters select what is found as they select what is drawn.
      servimo::FeatureConditions conditions;
      ComPtr<ICIMLayerDefinition> definition;
      layer->Layer()->get_LayerDefinition(&definition);
      if (FAILED(hr = conditions.Init(description, layer->Description(), definition.get(), servimo::OgrOf(dataSr.get()))))
        return nullptr;
      hr = AddRows(fc.get(), filter.As<IQueryFilter>().get(), maxRecordCount, results.get(), [&](IRow* row, SearchResult* result) {
        Describe(*this, layer->Number(), row, format, result);
        // Popup text and related rows are made for each accepted row, within the loop over the
        // cursor. Related rows cost further queries per row, which disableRelates avoids.
        if (popupsOnly) result->htmlPopup = String(servimo::PopupHtml(*this, layer->Number(), row));
        if (!format.disableRelates) AddRelated(*this, layer->Number(), row, result);
      }, &conditions);
      if (FAILED(hr)) return nullptr;
      if (hr == S_FALSE) {
        hr = S_OK;
        return results;
      }
    }
    // Stops only after a layer that gave something, so a layer on top with no hit does not hide
    // those below it. All hits of the stopping layer are kept, not just the first.
    if (topOnly && results->Count() > before) break;
  }
  return results;
}
