/*
 * Turns query answers into serialized protocol buffer messages. Encode reads the cursor's fields
 * first, which fixes the attribute order, the geometry type and the spatial reference, then adds
 * one feature per row until the limit or the cursor's end. Each row passes through PreprocessRow,
 * then WriteValue for its attributes and WriteGeometry for its shape; Quantize afterwards rewrites
 * that shape in place when a grid is set. Nothing reaches the caller's string before the whole
 * collection is built. The count and object id answers use the same outer message with another
 * result in it.
 */
#include "Bufora/PBFFeatureCollectionSerializer.h"

#include <cmath>
#include <vector>

#include <Bufora/FeatureCollection.pb.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Row.h>
#include <ole/errorinfo.h>

namespace bufora {
namespace {

// OLE dates count days from the end of 1899; this is the day number of 1970-01-01, where the
// milliseconds written for dates start.
constexpr double kOleDateOf1970 = 25569.0;
HRESULT Fail(HRESULT hr, const std::wstring& message) {
  return ole::PostErrorInfo(IID_IUnknown, L"PBFFeatureCollectionSerializer", message.c_str(), hr);
}

// Appends one part: its point count to lengths, its x, y pairs to coords. With `orient`, a linear
// ring that runs the other way than `clockwise` is written back to front; a closed ring still
// starts and ends at the same vertex then.
void AddPart(const OGRSimpleCurve& curve, bool clockwise, bool orient, pbf::Geometry* out) {
  int n = curve.getNumPoints();
  out->add_lengths(static_cast<uint32_t>(n));
  bool reverse = false;
  if (orient) {
    const auto* ring = dynamic_cast<const OGRLinearRing*>(&curve);
    reverse = ring && (ring->isClockwise() != 0) != clockwise;
  }
  for (int k = 0; k < n; ++k) {
    // With 4 points reversed, k = 0, 1, 2, 3 reads points 3, 2, 1, 0.
    int i = reverse ? n - 1 - k : k;
    out->add_coords(curve.getX(i));
    out->add_coords(curve.getY(i));
  }
}

// Outer rings clockwise and holes counter-clockwise, as the JSON answers write them.
void AddPolygon(const OGRPolygon& polygon, pbf::Geometry* out) {
  // An empty polygon has no exterior ring and adds no part. Rings carry no role in the message, so
  // their direction is what tells a hole from an outer ring once a multipolygon's rings follow one
  // another.
  if (polygon.getExteriorRing()) AddPart(*polygon.getExteriorRing(), true, true, out);
  for (int r = 0; r < polygon.getNumInteriorRings(); ++r) AddPart(*polygon.getInteriorRing(r), false, true, out);
}

HRESULT WriteGeometry(const OGRGeometry& g, pbf::Geometry* out) {
  // Flattening drops the Z and M flags, so 3D and measured shapes take the same cases and are
  // written with x and y alone.
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint: {
      const auto& p = *g.toPoint();
      if (p.IsEmpty()) return S_OK;
      out->add_lengths(1);
      out->add_coords(p.getX());
      out->add_coords(p.getY());
      return S_OK;
    }
    case wkbMultiPoint: {
      const auto& m = *g.toMultiPoint();
      // All the points form a single part: three points give one length of 3 and six coordinates.
      out->add_lengths(static_cast<uint32_t>(m.getNumGeometries()));
      for (const OGRPoint* p : m) {
        out->add_coords(p->getX());
        out->add_coords(p->getY());
      }
      return S_OK;
    }
    // Lines keep their direction, which may carry meaning.
    case wkbLineString: AddPart(*g.toLineString(), false, false, out); return S_OK;
    case wkbMultiLineString:
      for (const OGRLineString* line : *g.toMultiLineString()) AddPart(*line, false, false, out);
      return S_OK;
    case wkbPolygon: AddPolygon(*g.toPolygon(), out); return S_OK;
    case wkbMultiPolygon:
      for (const OGRPolygon* polygon : *g.toMultiPolygon()) AddPolygon(*polygon, out);
      return S_OK;
    default:
      return Fail(E_INVALIDARG, L"The geometry type " + ole::FromUtf8(g.getGeometryName()) + L" has no protocol buffer form.");
  }
}

HRESULT WriteValue(const VARIANT& v, pbf::Value* out) {
  switch (v.vt) {
    case VT_EMPTY:
    // The value stays unset, which is how a null is told from a 0 or an empty string. The caller
    // has already added the entry, so later attributes keep their positions.
    case VT_NULL: return S_OK;
    case VT_I2: out->set_sint_value(v.iVal); return S_OK;
    case VT_I4: out->set_sint_value(v.lVal); return S_OK;
    case VT_I8: out->set_int64_value(v.llVal); return S_OK;
    case VT_R4: out->set_float_value(v.fltVal); return S_OK;
    case VT_R8: out->set_double_value(v.dblVal); return S_OK;
    case VT_BOOL: out->set_bool_value(v.boolVal != VARIANT_FALSE); return S_OK;
    // Milliseconds since 1970: 25570.5 is 1.5 days on and gives 129600000. Rounding absorbs the
    // error of the day fraction, which truncation would turn into a millisecond too few.
    case VT_DATE: out->set_int64_value(std::llround((v.date - kOleDateOf1970) * 86400000.0)); return S_OK;
    // A null BSTR is by convention an empty string, not a null value.
    case VT_BSTR: out->set_string_value(ole::ToUtf8(v.bstrVal ? v.bstrVal : L"")); return S_OK;
    case VT_ARRAY | VT_UI1: {
      void* data = nullptr;
      LONG lower = 0, upper = -1;
      SafeArrayGetLBound(v.parray, 1, &lower);
      SafeArrayGetUBound(v.parray, 1, &upper);
      if (FAILED(SafeArrayAccessData(v.parray, &data))) return Fail(E_FAIL, L"A binary value cannot be read.");
      // Both bounds are inclusive: 0 to 4 is 5 bytes, and an empty array's 0 to -1 is 0. The bytes
      // are copied here, before the array is released.
      out->set_bytes_value(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
      SafeArrayUnaccessData(v.parray);
      return S_OK;
    }
    default: return Fail(E_INVALIDARG, L"A value of variant type " + std::to_wstring(v.vt) + L" has no protocol buffer form.");
  }
}

pbf::GeometryType GeometryTypeOf(LONG type) {
  switch (type) {
    case formix::kGeometryPoint: return pbf::GEOMETRY_TYPE_POINT;
    case formix::kGeometryMultipoint: return pbf::GEOMETRY_TYPE_MULTIPOINT;
    case formix::kGeometryPolyline: return pbf::GEOMETRY_TYPE_POLYLINE;
    case formix::kGeometryPolygon: return pbf::GEOMETRY_TYPE_POLYGON;
    default: return pbf::GEOMETRY_TYPE_NONE;
  }
}

void WriteSpatialReference(ISpatialReference* sr, pbf::SpatialReference* out) {
  const OGRSpatialReference* ogr = formix::GetOgrSpatialReference(sr);
  if (!ogr) return;
  const char* code = ogr->GetAuthorityCode(nullptr);
  const char* authority = ogr->GetAuthorityName(nullptr);
  // An EPSG code is the compact form; a reference without one, or of another authority, is written
  // as its full WKT text.
  if (code && authority && EQUAL(authority, "EPSG")) {
    out->set_wkid(static_cast<uint32_t>(std::atoi(code)));
    return;
  }
  char* wkt = nullptr;
  if (ogr->exportToWkt(&wkt) == OGRERR_NONE && wkt) out->set_wkt(wkt);
  // exportToWkt allocates the text for the caller to free; set_wkt has copied it, and CPLFree
  // accepts null.
  CPLFree(wkt);
}

// The geometry's coordinates as quantized cells (see the proto); false when a point lies
// off any grid a 64-bit integer holds.
bool Quantize(pbf::Geometry* g, double x0, double y0, double cell, bool upperLeft) {
  std::vector<uint32_t> lengths;
  // Runs on through the coordinates of all parts, two per point. The loop header advances it, so
  // points skipped below are counted as well.
  int at = 0;
  for (int part = 0; part < g->lengths_size(); ++part) {
    const int n = static_cast<int>(g->lengths(part));
    uint32_t kept = 0;
    int64_t px = 0, py = 0;
    for (int i = 0; i < n; ++i, at += 2) {
      if (at + 1 >= g->coords_size()) return false;
      const double qx = std::round((g->coords(at) - x0) / cell);
      const double qy = std::round((upperLeft ? y0 - g->coords(at + 1) : g->coords(at + 1) - y0) / cell);
      // The bound is below 2^53, so each cell number is exact as a double and the difference of
      // two cells fits 64 bits.
      if (!std::isfinite(qx) || !std::isfinite(qy) || std::fabs(qx) > 4e15 || std::fabs(qy) > 4e15) return false;
      const int64_t cx = static_cast<int64_t>(qx), cy = static_cast<int64_t>(qy);
      // Points falling in the cell last kept are dropped. With cell 10 and an upper-left origin
      // (0, 100), the points (12, 88), (13, 87), (31, 68) fall in cells (1, 1), (1, 1), (3, 3);
      // written are 1, 1, 2, 2 with length 2.
      if (kept > 0 && cx == px && cy == py) continue;
      // A part starts with its absolute cell and goes on with steps from the cell before, so each
      // part can be decoded by itself.
      g->add_quantized_coords(kept == 0 ? cx : cx - px);
      g->add_quantized_coords(kept == 0 ? cy : cy - py);
      px = cx;
      py = cy;
      ++kept;
    }
    lengths.push_back(kept);
  }
  // The lengths must now count the kept cells, no longer the source points. They are replaced
  // after the loop because the loop still reads the old ones.
  g->clear_coords();
  g->clear_lengths();
  for (uint32_t length : lengths) g->add_lengths(length);
  return true;
}

}  // namespace

// Encode uses the row right after this call without a null check of its own, so an override must
// keep refusing a null row.
HRESULT PBFFeatureCollectionSerializer::PreprocessRow(IRow* row) { return row ? S_OK : E_POINTER; }

// The row read here is lost to later readers of the cursor, so this runs after the last row to be
// written.
bool PBFFeatureCollectionSerializer::IsExceededTransferLimit(ICursor* cursor) const {
  ComPtr<IRow> row;
  return cursor && cursor->NextRow(&row) == S_OK;
}

HRESULT PBFFeatureCollectionSerializer::Encode(ICursor* cursor, std::string* bytes) {
  if (!cursor || !bytes) return E_POINTER;
  bytes->clear();
  ComPtr<IFields> fields;
  HRESULT hr = cursor->get_Fields(&fields);
  if (FAILED(hr) || !fields) return FAILED(hr) ? hr : Fail(E_FAIL, L"The cursor has no fields.");
  LONG count = 0;
  fields->get_FieldCount(&count);
  pbf::FeatureCollection collection;
  pbf::FeatureResult* result = collection.mutable_query_result()->mutable_feature_result();
  std::vector<LONG> attributes;
  LONG shape = -1;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    fields->get_Field(i, &field);
    if (!field) return Fail(E_FAIL, L"A field of the cursor cannot be read.");
    LONG type = 0, length = 0;
    BString name, alias;
    field->get_Type(&type);
    field->get_Name(&name);
    field->get_AliasName(&alias);
    field->get_Length(&length);
    if (type == tabulon::kFieldGeometry) {
      shape = i;
      LONG geometryType = 0;
      field->get_GeometryType(&geometryType);
      result->set_geometry_type(GeometryTypeOf(geometryType));
      ComPtr<ISpatialReference> sr = sr_;
      if (!sr) field->get_SpatialReference(&sr);
      if (sr) WriteSpatialReference(sr, result->mutable_spatial_reference());
      // The shape is neither a field nor an attribute of the message; leaving it out of both keeps
      // a feature's attribute k matched to field k.
      continue;
    }
    if (type == tabulon::kFieldOID && result->object_id_field_name().empty()) result->set_object_id_field_name(name.ToUtf8());
    pbf::Field* out = result->add_fields();
    out->set_name(name.ToUtf8());
    // The cast relies on the message's enumerators having the same numbers as the table's field
    // types; a number outside 0 to 16 is declared a string.
    out->set_field_type(static_cast<pbf::FieldType>(type >= 0 && type <= 16 ? type : tabulon::kFieldString));
    out->set_alias(alias.ToUtf8());
    out->set_length(length);
    attributes.push_back(i);
  }
  bool shapes = writeGeometry_ && shape >= 0;
  // Overrides the type set in the field loop, and covers cursors without a shape field.
  if (!shapes) result->set_geometry_type(pbf::GEOMETRY_TYPE_NONE);
  if (quantize_) {
    // Written as a negated comparison so that a NaN cell is refused too.
    if (!(cell_ > 0) || !std::isfinite(cell_) || !std::isfinite(x0_) || !std::isfinite(y0_))
      return Fail(E_INVALIDARG, L"The quantization grid needs a finite origin and a cell above 0.");
    pbf::Transform* transform = result->mutable_transform();
    transform->set_upper_left_origin(upperLeft_);
    transform->set_x_scale(cell_);
    transform->set_y_scale(cell_);
    transform->set_x_translate(x0_);
    transform->set_y_translate(y0_);
  }
  ComPtr<IRow> row;
  int64_t written = 0;
  // With a limit of 0 no row is read here, and the check after the loop still finds out whether
  // there is one.
  while (limit_ < 0 || written < limit_) {
    hr = cursor->NextRow(&row);
    if (FAILED(hr)) return hr;
    if (hr != S_OK) break;
    if (FAILED(hr = PreprocessRow(row))) return hr;
    pbf::Feature* feature = result->add_features();
    for (LONG i : attributes) {
      Variant value;
      if (FAILED(hr = row->get_Value(i, &value))) return hr;
      if (FAILED(hr = WriteValue(value, feature->add_attributes()))) return hr;
    }
    if (shapes) {
      ComPtr<IFeature> f = row.As<IFeature>();
      ComPtr<IGeometry> g;
      if (f && f->get_Shape(&g) == S_OK && g) {
        const OGRGeometry* ogr = formix::GetOgrGeometry(g);
        if (!ogr) return Fail(E_INVALIDARG, L"A shape is not a geometry of the platform.");
        // An empty shape never creates the geometry message, so the feature goes out without one
        // and quantization passes it by.
        if (!ogr->IsEmpty() && FAILED(hr = WriteGeometry(*ogr, feature->mutable_geometry()))) return hr;
        if (quantize_ && feature->has_geometry() &&
            !Quantize(feature->mutable_geometry(), x0_, y0_, cell_, upperLeft_))
          return Fail(E_INVALIDARG, L"A shape lies off the quantization grid.");
      }
    }
    ++written;
  }
  // Asks for a further row only when the limit stopped the loop: 5 rows under a limit of 10 end
  // the cursor first, and it is not read again.
  if (limit_ >= 0 && written >= limit_ && IsExceededTransferLimit(cursor)) result->set_exceeded_transfer_limit(true);
  if (!collection.SerializeToString(bytes)) return Fail(E_FAIL, L"The feature collection cannot be encoded.");
  return S_OK;
}

HRESULT PBFFeatureCollectionSerializer::EncodeObjectCount(uint32_t count, std::string* bytes) {
  if (!bytes) return E_POINTER;
  pbf::FeatureCollection collection;
  collection.mutable_query_result()->mutable_count_result()->set_count(count);
  if (!collection.SerializeToString(bytes)) return Fail(E_FAIL, L"The count cannot be encoded.");
  return S_OK;
}

HRESULT PBFFeatureCollectionSerializer::EncodeObjectIds(const wchar_t* objectIdFieldName,
                                                        const std::vector<int64_t>& ids, std::string* bytes) {
  if (!bytes) return E_POINTER;
  pbf::FeatureCollection collection;
  pbf::ObjectIdsResult* result = collection.mutable_query_result()->mutable_ids_result();
  result->set_object_id_field_name(BString(objectIdFieldName ? objectIdFieldName : L"").ToUtf8());
  for (int64_t id : ids) {
    // The message holds unsigned ids; a cast would turn -1 into 18446744073709551615. The refusal
    // leaves `bytes` as it was.
    if (id < 0) return Fail(E_INVALIDARG, L"An object id below 0 has no protocol buffer form.");
    result->add_object_ids(static_cast<uint64_t>(id));
  }
  if (!collection.SerializeToString(bytes)) return Fail(E_FAIL, L"The object ids cannot be encoded.");
  return S_OK;
}

}  // namespace bufora
