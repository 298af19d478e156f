/*
 * Decides row by row whether a feature passes the spatial filters and the time window of a
 * request. Init gathers the filters of the map and the layer, projects them into the data's
 * spatial reference and turns the window into UTC dates. Bind then looks up the time fields in a
 * cursor, and must run before Accepts when time applies, and again for another cursor. Accepts
 * requires every filter to hold and then compares the feature's times, also taken to UTC, with the
 * window.
 */
#include "FeatureConditions.h"

#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/TimeObjects.h>
#include <Tabulon/GdbTypes.h>

#include "MapDrawer.h"

#include <algorithm>
#include <cmath>

namespace servimo {
namespace {

// Days of the time offset units 1 to 10 (milliseconds ... centuries; months and longer
// by the mean Gregorian month).
double DaysPerUnit(long units) {
  // A year (unit 8) thus comes to 12 * 30.436875 = 365.2425 days. An unknown unit gives 0, so the
  // offset has no effect.
  constexpr double kMonth = 30.436875;
  switch (units) {
    case 1: return 1.0 / 86400e3;
    case 2: return 1.0 / 86400.0;
    case 3: return 1.0 / 1440.0;
    case 4: return 1.0 / 24.0;
    case 5: return 1.0;
    case 6: return 7.0;
    case 7: return kMonth;
    case 8: return 12 * kMonth;
    case 9: return 120 * kMonth;
    case 10: return 1200 * kMonth;
    default: return 0.0;
  }
}

// The UTC date of `time` given in `reference` (null: UTC).
bool UtcDate(ITime* time, ITimeReference* reference, double* out) {
  DATE value = 0;
  if (!time || FAILED(time->get_Value(&value))) return false;
  DATE utc = value;
  if (reference && FAILED(reference->ToUTC(value, &utc))) return false;
  *out = utc;
  return true;
}

// Yields false for a negative index and for a value that is not a date, such as a null field.
// Accepts relies on this when the layer has no end field.
bool DateOf(IRow* row, LONG index, double* out) {
  if (index < 0) return false;
  VARIANT v;
  VariantInit(&v);
  bool ok = SUCCEEDED(row->get_Value(index, &v)) && v.vt == VT_DATE;
  if (ok) *out = v.date;
  VariantClear(&v);
  return ok;
}

}  // namespace

FeatureConditions::FeatureConditions() = default;
FeatureConditions::~FeatureConditions() {
  // Exported geometries exist only if the context was made, and each must be destroyed before the
  // context it belongs to.
  if (!geos_) return;
  for (Filter& filter : filters_)
    if (filter.relateGeometry) GEOSGeom_destroy_r(geos_, filter.relateGeometry);
  OGRGeometry::freeGEOSContext(geos_);
}

HRESULT FeatureConditions::Init(const MapDescription& map, const LayerDescription& layer,
                                ICIMLayerDefinition* definition, const OGRSpatialReference* dataSr) {
  HRESULT hr = AddFilter(map.spatialFilter, map.spatialRelation, map.spatialRelationDescription, dataSr);
  if (SUCCEEDED(hr))
    hr = AddFilter(layer.spatialFilter, layer.spatialRelation, layer.spatialRelationDescription, dataSr);
  if (FAILED(hr)) return hr;

  // Time applies to layers whose time dimension names a start field, when the request
  // has a time and the layer's description uses it.
  ComPtr<ICIMTimeDimension> dimension;
  // Returning here leaves `timed_` unset, so that Accepts tests the spatial filters alone.
  if (!map.timeValue || !layer.useTime || !definition || definition->get_TimeDimension(&dimension) != S_OK || !dimension)
    return S_OK;
  BSTR start = nullptr, end = nullptr;
  dimension->get_StartTimeField(&start);
  dimension->get_EndTimeField(&end);
  startField_ = Kesh::TextOf(start);
  endField_ = Kesh::TextOf(end);
  if (startField_.empty()) return S_OK;
  // Times of a layer whose dimension names a zone are that zone's local times.
  BSTR zoneName = nullptr;
  dimension->get_TimeZone(&zoneName);
  const std::wstring zoneId = Kesh::TextOf(zoneName);
  if (!zoneId.empty()) {
    ComPtr<ITimeZoneFactory> zones;
    ComPtr<ITimeZoneInfo> zone;
    BString id(zoneId.c_str());
    if (FAILED(QzCreateInstance(CLSID_TimeZoneInfo, nullptr, CLSCTX_ALL, IID_ITimeZoneFactory, zones.OutVoid())) ||
        !zones || FAILED(zones->GetTimeZone(id, &zone)) || !zone)
      return KRG::ReportError(E_INVALIDARG, (L"The layer's time zone \"" + zoneId + L"\" is not known.").c_str());
    zone_ = zone;
    VARIANT_BOOL daylight = VARIANT_TRUE;
    if (dimension->get_RespectsDaylightSavingTime(&daylight) == S_OK) zoneDaylightSaving_ = daylight;
  }

  ComPtr<ITimeValue> value = ComPtr<IUnknown>(map.timeValue).As<ITimeValue>();
  ComPtr<ITimeReference> reference;
  if (value) value->get_TimeReference(&reference);
  // The time value's own reference takes precedence; the map's fills in when it has none.
  if (!reference) reference = ComPtr<IUnknown>(map.timeReference).As<ITimeReference>();
  ComPtr<ITime> first, last;
  if (auto extent = value.As<ITimeExtent>()) {
    extent->get_StartTime(&first);
    extent->get_EndTime(&last);
  } else if (auto instant = value.As<ITimeInstant>()) {
    instant->get_Time(&first);
    // An instant is a window of zero length, so a feature overlaps it when its span includes that
    // moment.
    last = first;
  } else {
    return KRG::ReportError(E_INVALIDARG, L"The map's time value is neither a time extent nor a time instant.");
  }
  // A missing bound leaves that side of the window open.
  openStart_ = !first;
  openEnd_ = !last;
  if ((first && !UtcDate(first, reference, &windowStart_)) || (last && !UtcDate(last, reference, &windowEnd_)))
    return KRG::ReportError(E_INVALIDARG, L"The map's time cannot be taken into UTC.");
  // Cumulative data shows everything up to the window's end.
  if (layer.timeDataCumulative) openStart_ = true;
  relation_ = map.timeRelation;
  if (relation_ < 0 || relation_ > 3) return KRG::ReportError(E_INVALIDARG, L"The map's time relation is not one of 0 to 3.");
  // The offset is held in days, the unit of a DATE: 6 hours (unit 4) become 0.25.
  offsetDays_ = layer.timeOffset * DaysPerUnit(layer.timeOffsetUnits);
  timed_ = true;
  return S_OK;
}

HRESULT FeatureConditions::AddFilter(IUnknown* geometry, int relation, const String& pattern,
                                     const OGRSpatialReference* dataSr) {
  ComPtr<IGeometry> shape = ComPtr<IUnknown>(geometry).As<IGeometry>();
  // No geometry means no filter and is not an error, whereas an object that is not a geometry is
  // refused.
  if (!geometry) return S_OK;
  if (!shape) return KRG::ReportError(E_INVALIDARG, L"The spatial filter is not a geometry.");
  Filter filter;
  switch (relation) {
    case tabulon::kSpatialRelUndefined: relation = tabulon::kSpatialRelIntersects; break;
    case tabulon::kSpatialRelIntersects: case tabulon::kSpatialRelEnvelopeIntersects: case tabulon::kSpatialRelIndexIntersects:
    case tabulon::kSpatialRelTouches: case tabulon::kSpatialRelOverlaps: case tabulon::kSpatialRelCrosses:
    case tabulon::kSpatialRelWithin: case tabulon::kSpatialRelContains: break;
    case tabulon::kSpatialRelRelation:
      // Nine cells of the intersection matrix, each T, F, *, 0, 1 or 2.
      filter.pattern = ole::ToUtf8(pattern.str());
      if (filter.pattern.empty())
        return KRG::ReportError(E_INVALIDARG, L"The spatial filter's relation cannot be tested without a relation pattern.");
      if (filter.pattern.size() != 9 || filter.pattern.find_first_not_of("TF*012") != std::string::npos)
        return KRG::ReportError(E_INVALIDARG, (L"\"" + pattern.str() + L"\" is not a spatial relation pattern.").c_str());
      break;
    default:
      return KRG::ReportError(E_INVALIDARG, L"The spatial filter's relation is not one of 1 to 9.");
  }
  // The filter holds its own geometry, because segmentize and transform below change it in place.
  filter.geometry = formix::CloneOgrGeometry(shape);
  filter.relation = relation;
  if (!filter.geometry) return KRG::ReportError(E_INVALIDARG, L"The spatial filter's geometry is empty.");
  ComPtr<ISpatialReference> own;
  shape->get_SpatialReference(&own);
  const OGRSpatialReference* source = formix::GetOgrSpatialReference(own);
  // If either reference is missing, the filter's coordinates are taken to be in the data's
  // reference already.
  if (source && dataSr && !source->IsSame(dataSr)) {
    // Densified first, so that its edges bend with the projection.
    std::unique_ptr<OGRCoordinateTransformation> ct = Transformation(*source, *dataSr);
    OGREnvelope box;
    filter.geometry->getEnvelope(&box);
    // A box of 640 by 100 is cut into segments of at most 10 units. A single point has step 0 and
    // skips this.
    const double step = std::max(box.MaxX - box.MinX, box.MaxY - box.MinY) / 64;
    if (step > 0 && std::isfinite(step)) filter.geometry->segmentize(step);
    if (!ct || filter.geometry->transform(ct.get()) != OGRERR_NONE)
      return KRG::ReportError(E_FAIL, L"The spatial filter cannot be projected into the layer's spatial reference.");
  }
  filters_.push_back(std::move(filter));
  return S_OK;
}

HRESULT FeatureConditions::Bind(ICursor* cursor) {
  // The indexes are cleared first, because the check below judges the lookups by them and not by
  // the calls' results.
  startIndex_ = endIndex_ = -1;
  if (!timed_) return S_OK;
  if (!cursor) return E_POINTER;
  BString start(startField_.c_str());
  cursor->FindField(start, &startIndex_);
  if (!endField_.empty()) {
    BString end(endField_.c_str());
    cursor->FindField(end, &endIndex_);
  }
  // A missing end field name is allowed and leaves its index at -1, but a named field that is not
  // found is an error.
  if (startIndex_ < 0 || (!endField_.empty() && endIndex_ < 0))
    return KRG::ReportError(E_INVALIDARG, L"The layer's time fields are not fields of its data.");
  return S_OK;
}

// Without a zone the stored value is taken as UTC.
bool FeatureConditions::UtcFieldDate(IRow* row, LONG index, double* out) const {
  double local = 0;
  if (!DateOf(row, index, &local)) return false;
  DATE utc = local;
  if (zone_ && FAILED(zone_->LocalToUTC(local, zoneDaylightSaving_, &utc))) return false;
  *out = utc;
  return true;
}

bool FeatureConditions::Relates(const OGRGeometry& shape, Filter& filter) const {
  if (!geos_) geos_ = OGRGeometry::createGEOSContext();
  GEOSContextHandle_t context = geos_;
  if (!context) return false;
  // Exported on first use and kept for later rows, while the feature's geometry is made and
  // destroyed on each call. Both the context and this export are filled in from a const method.
  if (!filter.relateGeometry) filter.relateGeometry = filter.geometry->exportToGEOS(context);
  GEOSGeometry* feature = shape.exportToGEOS(context);
  // The feature comes first, so the pattern's rows describe the feature and its columns the
  // filter: "T*F**F***" asks for features within the filter. GEOS reports an exception as 2, so
  // comparing with 1 counts it as no match.
  const bool related = filter.relateGeometry && feature &&
                       GEOSRelatePattern_r(context, feature, filter.relateGeometry, filter.pattern.c_str()) == 1;
  if (feature) GEOSGeom_destroy_r(context, feature);
  return related;
}

// `shape` must be in the data's spatial reference, the one the filters were projected into. The
// feature is the subject of each relation: within means the feature lies within the filter,
// contains that it holds the filter.
bool FeatureConditions::Accepts(IRow* row, const OGRGeometry& shape) const {
  for (Filter& f : filters_) {
    const OGRGeometry& g = *f.geometry;
    bool ok = false;
    switch (f.relation) {
      // These two compare bounding boxes alone, so a diagonal line can pass by its box without
      // touching the filter.
      case tabulon::kSpatialRelEnvelopeIntersects:
      case tabulon::kSpatialRelIndexIntersects: {
        OGREnvelope a, b;
        shape.getEnvelope(&a);
        g.getEnvelope(&b);
        ok = a.Intersects(b);
        break;
      }
      case tabulon::kSpatialRelTouches: ok = shape.Touches(&g); break;
      case tabulon::kSpatialRelOverlaps: ok = shape.Overlaps(&g); break;
      case tabulon::kSpatialRelCrosses: ok = shape.Crosses(&g); break;
      case tabulon::kSpatialRelWithin: ok = shape.Within(&g); break;
      case tabulon::kSpatialRelContains: ok = shape.Contains(&g); break;
      case tabulon::kSpatialRelRelation: ok = Relates(shape, f); break;
      default: ok = shape.Intersects(&g); break;
    }
    if (!ok) return false;
  }
  if (!timed_) return true;
  // A feature without a start time is outside every window.
  double start = 0, end = 0;
  if (!row || !UtcFieldDate(row, startIndex_, &start)) return false;
  // A feature without an end time is treated as an instant at its start.
  if (!UtcFieldDate(row, endIndex_, &end)) end = start;
  // The offset shifts the feature's times; the window stays put.
  start += offsetDays_, end += offsetDays_;
  // Bounds are inclusive, so a feature ending exactly at the window's start still counts as
  // overlapping it.
  const bool startsBeforeEnd = openEnd_ || start <= windowEnd_, endsAfterStart = openStart_ || end >= windowStart_;
  const bool startsInside = (openStart_ || start >= windowStart_) && startsBeforeEnd;
  const bool endsInside = (openEnd_ || end <= windowEnd_) && endsAfterStart;
  // For a window of 10 to 20, a feature of 5 to 15 passes relations 0 and 1, one of 15 to 25
  // passes 0 and 2, and one of 12 to 18 passes 0 and 3. One of 5 to 25 covers the whole window and
  // passes 0 alone.
  switch (relation_) {
    case 1: return endsInside && (openStart_ || start <= windowStart_);  // overlaps the start, ends within
    case 2: return startsInside && (openEnd_ || end >= windowEnd_);      // starts within, overlaps the end
    case 3: return startsInside && endsInside;                           // within
    default: return startsBeforeEnd && endsAfterStart;                   // overlaps
  }
}

}  // namespace servimo
