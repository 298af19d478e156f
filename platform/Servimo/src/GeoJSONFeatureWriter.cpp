#include "GeoJSONFeatureWriter.h"

#include <vector>

#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/Variant.h>
#include <Tabulon/GdbTypes.h>
#include <ole/errorinfo.h>

namespace servimo {
namespace {

constexpr double kOleDateOf1970 = 25569.0;

HRESULT Fail(HRESULT hr, const std::wstring& message) {
  return ole::PostErrorInfo(IID_IUnknown, L"DynamicMapService", message.c_str(), hr);
}

// Writes the names once: the writer copies them into its output.
struct Keys {
  BString type{L"type"}, features{L"features"}, id{L"id"}, geometry{L"geometry"}, properties{L"properties"},
      coordinates{L"coordinates"}, exceeded{L"exceededTransferLimit"};
};

class Coordinates {
 public:
  explicit Coordinates(IJSONWriter* w) : w_(w) {}
  HRESULT Position(double x, double y) {
    HRESULT hr = w_->StartArray(nullptr);
    if (SUCCEEDED(hr)) hr = w_->WriteDouble(nullptr, x);
    if (SUCCEEDED(hr)) hr = w_->WriteDouble(nullptr, y);
    return SUCCEEDED(hr) ? w_->EndArray() : hr;
  }
  HRESULT Curve(const OGRSimpleCurve& c) {
    HRESULT hr = w_->StartArray(nullptr);
    for (int i = 0; SUCCEEDED(hr) && i < c.getNumPoints(); ++i) hr = Position(c.getX(i), c.getY(i));
    return SUCCEEDED(hr) ? w_->EndArray() : hr;
  }
  HRESULT Polygon(const OGRPolygon& p) {
    HRESULT hr = w_->StartArray(nullptr);
    if (SUCCEEDED(hr) && p.getExteriorRing()) hr = Curve(*p.getExteriorRing());
    for (int r = 0; SUCCEEDED(hr) && r < p.getNumInteriorRings(); ++r) hr = Curve(*p.getInteriorRing(r));
    return SUCCEEDED(hr) ? w_->EndArray() : hr;
  }

 private:
  IJSONWriter* w_;
};

HRESULT WriteGeometry(IJSONWriter* w, const Keys& k, const OGRGeometry& g) {
  Coordinates c(w);
  const wchar_t* type = nullptr;
  OGRwkbGeometryType flat = wkbFlatten(g.getGeometryType());
  switch (flat) {
    case wkbPoint: type = L"Point"; break;
    case wkbMultiPoint: type = L"MultiPoint"; break;
    case wkbLineString: type = L"LineString"; break;
    case wkbMultiLineString: type = L"MultiLineString"; break;
    case wkbPolygon: type = L"Polygon"; break;
    case wkbMultiPolygon: type = L"MultiPolygon"; break;
    default: return Fail(E_INVALIDARG, L"The geometry type " + ole::FromUtf8(g.getGeometryName()) + L" has no GeoJSON form.");
  }
  HRESULT hr = w->StartObject(k.geometry);
  if (SUCCEEDED(hr)) hr = w->WriteString(k.type, BString(type));
  if (FAILED(hr)) return hr;
  if (flat == wkbPoint) {
    const OGRPoint& p = *g.toPoint();
    hr = w->StartArray(k.coordinates);
    if (SUCCEEDED(hr)) hr = w->WriteDouble(nullptr, p.getX());
    if (SUCCEEDED(hr)) hr = w->WriteDouble(nullptr, p.getY());
    if (SUCCEEDED(hr)) hr = w->EndArray();
    return SUCCEEDED(hr) ? w->EndObject() : hr;
  }
  hr = w->StartArray(k.coordinates);
  switch (flat) {
    case wkbMultiPoint:
      for (const OGRPoint* p : *g.toMultiPoint()) {
        if (SUCCEEDED(hr)) hr = c.Position(p->getX(), p->getY());
      }
      break;
    case wkbLineString: {
      const OGRLineString& line = *g.toLineString();
      for (int i = 0; SUCCEEDED(hr) && i < line.getNumPoints(); ++i) hr = c.Position(line.getX(i), line.getY(i));
      break;
    }
    case wkbMultiLineString:
      for (const OGRLineString* line : *g.toMultiLineString()) {
        if (SUCCEEDED(hr)) hr = c.Curve(*line);
      }
      break;
    case wkbPolygon: {
      const OGRPolygon& p = *g.toPolygon();
      if (p.getExteriorRing()) hr = c.Curve(*p.getExteriorRing());
      for (int r = 0; SUCCEEDED(hr) && r < p.getNumInteriorRings(); ++r) hr = c.Curve(*p.getInteriorRing(r));
      break;
    }
    default:
      for (const OGRPolygon* p : *g.toMultiPolygon()) {
        if (SUCCEEDED(hr)) hr = c.Polygon(*p);
      }
      break;
  }
  if (SUCCEEDED(hr)) hr = w->EndArray();
  return SUCCEEDED(hr) ? w->EndObject() : hr;
}

}  // namespace

HRESULT GeoJSONFeatureWriter::Write(ICursor* rows, bool writeGeometry, LONG limit, SAFEARRAY** bytes, LONG* written) {
  if (!rows || !bytes || !written) return E_POINTER;
  *bytes = nullptr;
  *written = 0;
  ComPtr<IFields> fields;
  HRESULT hr = rows->get_Fields(&fields);
  if (FAILED(hr) || !fields) return FAILED(hr) ? hr : Fail(E_FAIL, L"The query cursor has no fields.");
  LONG count = 0, oid = -1, shape = -1;
  fields->get_FieldCount(&count);
  std::vector<LONG> properties;
  std::vector<BString> names(count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    fields->get_Field(i, &field);
    LONG type = 0;
    if (!field || FAILED(field->get_Type(&type)) || FAILED(field->get_Name(&names[i]))) return Fail(E_FAIL, L"A field of the query cannot be read.");
    if (type == tabulon::kFieldGeometry) shape = i;
    else if (type == tabulon::kFieldOID && oid < 0) oid = i;
    else properties.push_back(i);
  }
  ComPtr<IJSONWriter> w;
  hr = QzCreateInstance(CLSID_JSONWriter, nullptr, CLSCTX_ALL, IID_IJSONWriter, w.OutVoid());
  if (FAILED(hr) || !w) return Fail(FAILED(hr) ? hr : E_FAIL, L"The JSON writer cannot be created.");
  Keys k;
  if (FAILED(hr = w->StartObject(nullptr)) || FAILED(hr = w->WriteString(k.type, BString(L"FeatureCollection"))) ||
      FAILED(hr = w->StartArray(k.features))) {
    return hr;
  }
  ComPtr<IRow> row;
  bool exceeded = false;
  while (SUCCEEDED(hr) && (hr = rows->NextRow(&row)) == S_OK) {
    if (limit >= 0 && *written >= limit) {
      exceeded = true;
      break;
    }
    ++*written;
    hr = w->StartObject(nullptr);
    if (SUCCEEDED(hr)) hr = w->WriteString(k.type, BString(L"Feature"));
    if (SUCCEEDED(hr) && oid >= 0) {
      Variant v;
      row->get_Value(oid, &v);
      hr = v.vt == VT_I8 ? w->WriteInt64(k.id, v.llVal) : w->WriteVariant(k.id, v);
    }
    if (SUCCEEDED(hr) && writeGeometry && shape >= 0) {
      ComPtr<IGeometry> g;
      ComPtr<IFeature> f = row.As<IFeature>();
      const OGRGeometry* ogr = nullptr;
      if (f && f->get_Shape(&g) == S_OK && g) ogr = formix::GetOgrGeometry(g);
      hr = ogr && !ogr->IsEmpty() ? WriteGeometry(w, k, *ogr) : w->WriteNull(k.geometry);
    } else if (SUCCEEDED(hr)) {
      hr = w->WriteNull(k.geometry);  // a feature always has the member
    }
    if (SUCCEEDED(hr)) hr = w->StartObject(k.properties);
    for (LONG i : properties) {
      if (FAILED(hr)) break;
      Variant v;
      if (FAILED(hr = row->get_Value(i, &v))) break;
      if (v.vt == VT_DATE) hr = w->WriteDouble(names[i], (v.date - kOleDateOf1970) * 86400000.0);
      else if (v.vt == (VT_ARRAY | VT_UI1) || v.vt == VT_EMPTY || v.vt == VT_NULL) hr = w->WriteNull(names[i]);
      else hr = w->WriteVariant(names[i], v);
    }
    if (SUCCEEDED(hr)) hr = w->EndObject();
    if (SUCCEEDED(hr)) hr = w->EndObject();
  }
  if (FAILED(hr)) return hr;
  if (FAILED(hr = w->EndArray())) return hr;
  if (exceeded) {
    hr = w->StartObject(k.properties);
    if (SUCCEEDED(hr)) hr = w->WriteBoolean(k.exceeded, VARIANT_TRUE);
    if (SUCCEEDED(hr)) hr = w->EndObject();
    if (FAILED(hr)) return hr;
  }
  if (FAILED(hr = w->EndObject())) return hr;
  VARIANT out;
  VariantInit(&out);
  if (FAILED(hr = w->GetBytes(&out))) return hr;
  if (out.vt != (VT_ARRAY | VT_UI1)) {
    VariantClear(&out);
    return Fail(E_FAIL, L"The JSON writer gave no bytes.");
  }
  *bytes = out.parray;
  return S_OK;
}

}  // namespace servimo
