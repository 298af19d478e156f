// XML types of the geometries: Geometry (abstract, its spatial reference) and its kinds
// Point, Multipoint, Polyline, Polygon and Envelope, chosen by xsi:type; SpatialReference
// travels as its factory code or, without one, its WKT; GeoTransformation as its code.
#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/XMLTypeFields.h>
#include <Qzbase/XMLTypes.h>

#include "Formix/ClassIds.h"
#include "Formix/GeoTransformation.h"
#include "Formix/Geometry.h"
#include "Formix/GeometryTypes.h"
#include "Formix/SpatialReference.h"

namespace {

using formix::GeometryType;

// A failed query or a failed type read gives false and not an error, so an object that is no
// geometry simply matches no kind. The -1 start value stays in place when nothing was read.
bool IsKind(IUnknown* object, LONG kind) {
  ComPtr<IGeometry> g;
  LONG type = -1;
  return SUCCEEDED(g.QueryFrom(object)) && SUCCEEDED(g->get_GeometryType(&type)) && type == kind;
}

// Fills the part that the concrete geometry types share. Naming Geometry as the base ties each of
// them to the SpatialReference field declared there, and accepts tells the kinds apart by geometry
// type. The lambda copies kind, so it stays valid after this function returns.
QzXmlType Kind(const wchar_t* name, const IID& iid, const CLSID& clsid, LONG kind) {
  QzXmlType t;
  t.name = name;
  t.base = L"Geometry";
  t.iid = iid;
  t.clsid = clsid;
  t.accepts = [kind](IUnknown* object) { return IsKind(object, kind); };
  return t;
}

// The trailing underscore keeps the name apart from formix::GeometryType, which the using line
// brings into this scope. The type is abstract and sets no clsid: only its kinds name a class to
// create.
QzXmlType GeometryType_() {
  QzXmlType t;
  t.name = L"Geometry";
  t.isAbstract = true;
  t.iid = ole::iid_of<IGeometry>();
  QzXmlField sr;
  sr.name = L"SpatialReference";
  sr.kind = QzXmlKind::Object;
  sr.type = L"SpatialReference";
  sr.get = [](IUnknown* holder, VARIANT* v) {
    ComPtr<IGeometry> g;
    HRESULT hr = g.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    ISpatialReference* s = nullptr;
    hr = g->get_SpatialReference(&s);
    if (FAILED(hr)) return hr;
    // The reference from get_SpatialReference moves into the variant, so it is not released here;
    // clearing the variant drops it. A geometry without a spatial reference leaves the variant as
    // it came in and still succeeds.
    if (s) v->vt = VT_UNKNOWN, v->punkVal = s;
    return S_OK;
  };
  sr.put = [](IUnknown* holder, VARIANT* v) {
    ComPtr<IGeometry> g;
    ComPtr<ISpatialReference> s;
    HRESULT hr = g.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    // Only an object that is no spatial reference is refused. A variant that holds no object
    // leaves s null, and the call below then clears the geometry's spatial reference.
    if (v->vt == VT_UNKNOWN && v->punkVal && FAILED(s.QueryFrom(v->punkVal))) return E_INVALIDARG;
    return g->putref_SpatialReference(s.get());
  };
  t.fields.push_back(sr);
  return t;
}

// One point as the schema shows it: used directly for a multipoint and nested inside each part for
// lines and areas. X comes before Y, the order in which WritePoints writes them and ReadPoint
// demands them.
const wchar_t kPointXsd[] =
    L"<xs:element name=\"Point\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xs:complexType><xs:sequence>"
    L"<xs:element name=\"X\" type=\"xs:double\"/><xs:element name=\"Y\" type=\"xs:double\"/>"
    L"</xs:sequence></xs:complexType></xs:element>";

// The spatial reference first (the base's field), then the points, by part for lines and areas.
HRESULT WritePoints(IUnknown* object, QzXmlNode* element, const wchar_t* partName) {
  ComPtr<IGeometry> g;
  ComPtr<IPointCollection> points;
  if (FAILED(g.QueryFrom(object)) || FAILED(points.QueryFrom(object))) return E_INVALIDARG;
  ISpatialReference* s = nullptr;
  if (SUCCEEDED(g->get_SpatialReference(&s)) && s) {
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = s;
    QzXmlNode e = QzXmlMakeNode(L"SpatialReference");
    HRESULT hr = QzXmlWriteValue(QzXmlKind::Object, L"SpatialReference", &v, &e);
    // The variant only borrowed this reference and is never cleared, so it is dropped by hand.
    // Doing so before the result is checked covers the failing path as well.
    s->Release();
    if (FAILED(hr)) return hr;
    element->children.push_back(std::move(e));
  }
  LONG total = 0;
  HRESULT hr = points->get_PointCount(&total);
  if (FAILED(hr)) return hr;
  // Holds the point count of each part, so that one loop serves both layouts. A polyline with
  // parts of 3 and 2 points gives {3, 2}; a multipoint gives a single entry with the total.
  std::vector<LONG> parts;
  if (partName) {
    ComPtr<ISegmentCollection> segments;
    LONG partCount = 0;
    if (FAILED(segments.QueryFrom(object)) || FAILED(segments->get_PartCount(&partCount))) return E_INVALIDARG;
    for (LONG p = 0; p < partCount; ++p) {
      LONG n = 0;
      if (FAILED(segments->get_PartPointCount(p, &n))) return E_INVALIDARG;
      parts.push_back(n);
    }
  } else {
    parts.push_back(total);
  }
  // Runs on across the parts, because QueryPointCoords counts points over the whole geometry. With
  // parts {3, 2} the first part takes indexes 0 to 2 and the second takes 3 and 4.
  LONG index = 0;
  for (LONG n : parts) {
    // Without a part name this node is only a placeholder: the points go straight into the element
    // and the node is dropped at the end of the pass.
    QzXmlNode part = QzXmlMakeNode(partName ? partName : L"");
    for (LONG i = 0; i < n; ++i, ++index) {
      double x = 0, y = 0;
      // The part counts come from another interface than the total, so the index is checked before
      // each read. Counts that add up to more than the total fail the write and are not read past
      // the last point.
      if (index >= total || FAILED(points->QueryPointCoords(index, &x, &y))) return E_INVALIDARG;
      QzXmlNode point = QzXmlMakeNode(L"Point");
      VARIANT v;
      v.vt = VT_R8;
      QzXmlNode xe = QzXmlMakeNode(L"X"), ye = QzXmlMakeNode(L"Y");
      v.dblVal = x;
      QzXmlWriteValue(QzXmlKind::Double, L"", &v, &xe);
      v.dblVal = y;
      QzXmlWriteValue(QzXmlKind::Double, L"", &v, &ye);
      point.children.push_back(std::move(xe));
      point.children.push_back(std::move(ye));
      (partName ? part.children : element->children).push_back(std::move(point));
    }
    if (partName) element->children.push_back(std::move(part));
  }
  return S_OK;
}

// Accepts exactly two children, X then Y; a third child or the reverse order is refused. The
// outputs are set only after both numbers were read. The element's namespace is left to ReadPoints
// to check.
HRESULT ReadPoint(const QzXmlNode& point, double* x, double* y) {
  if (point.name != L"Point" || point.children.size() != 2 || point.children[0].name != L"X" ||
      point.children[1].name != L"Y")
    return E_INVALIDARG;
  VARIANT vx, vy;
  if (FAILED(QzXmlReadValue(QzXmlKind::Double, L"", point.children[0], &vx)) ||
      FAILED(QzXmlReadValue(QzXmlKind::Double, L"", point.children[1], &vy)))
    return E_INVALIDARG;
  *x = vx.dblVal;
  *y = vy.dblVal;
  return S_OK;
}

// The counterpart of WritePoints: it appends to an object the caller has already created. Points
// added before a failure stay in that object, so after an error its content is only partial.
HRESULT ReadPoints(const QzXmlNode& element, IUnknown* object, const wchar_t* partName) {
  ComPtr<IGeometry> g;
  ComPtr<IPointCollection> points;
  ComPtr<ISegmentCollection> segments;
  if (FAILED(g.QueryFrom(object)) || FAILED(points.QueryFrom(object))) return E_INVALIDARG;
  // Part boundaries need ISegmentCollection; a multipoint has none, so it is not asked for that
  // interface.
  if (partName && FAILED(segments.QueryFrom(object))) return E_INVALIDARG;
  size_t i = 0;
  // The spatial reference is optional but has to come first. Anywhere later it reaches the loop
  // below, where its name matches neither a point nor a part and the read fails.
  if (i < element.children.size() && element.children[i].name == L"SpatialReference") {
    VARIANT v;
    if (FAILED(QzXmlReadValue(QzXmlKind::Object, L"SpatialReference", element.children[i], &v))) return E_INVALIDARG;
    ComPtr<ISpatialReference> s;
    if (v.vt == VT_UNKNOWN && v.punkVal) s.QueryFrom(v.punkVal);
    // The smart pointer got its own reference from QueryFrom, so the variant's reference can go
    // before s is used.
    VariantClear(&v);
    g->putref_SpatialReference(s.get());
    ++i;
  }
  // StartNewPart is called between parts only. With three paths it runs twice, ahead of the second
  // and the third; the first path goes into the part the object starts with.
  bool first = true;
  for (; i < element.children.size(); ++i) {
    const QzXmlNode& c = element.children[i];
    if (c.ns != kQzXmlNsOvra) return E_INVALIDARG;
    double x = 0, y = 0;
    if (!partName) {
      if (FAILED(ReadPoint(c, &x, &y)) || FAILED(points->AddPointCoords(x, y))) return E_INVALIDARG;
      continue;
    }
    // Inside a geometry with parts, a child must carry the part's name and hold at least one point
    // element; a bare Point or an empty part is refused.
    if (c.name != partName || c.children.empty()) return E_INVALIDARG;
    if (!first && FAILED(segments->StartNewPart())) return E_INVALIDARG;
    first = false;
    for (const QzXmlNode& p : c.children)
      if (p.ns != kQzXmlNsOvra || FAILED(ReadPoint(p, &x, &y)) || FAILED(points->AddPointCoords(x, y)))
        return E_INVALIDARG;
  }
  return S_OK;
}

// Builds the multipoint, polyline and polygon types, with partName choosing between bare points
// (null) and points grouped in named parts. The lambdas keep the pointer, not a copy of the text,
// so it must outlive the registered type; the registrations below pass string literals.
QzXmlType PointSet(const wchar_t* name, const CLSID& clsid, LONG kind, const wchar_t* partName) {
  QzXmlType t = Kind(name, ole::iid_of<IPointCollection>(), clsid, kind);
  t.writeContent = [partName](IUnknown* o, QzXmlNode* e) { return WritePoints(o, e, partName); };
  t.readContent = [partName](const QzXmlNode& e, IUnknown* o) { return ReadPoints(e, o, partName); };
  // With "Path" the schema is a sequence of Path elements, each holding a sequence of Points; with
  // null the Points stand directly in the outer sequence.
  t.xsdContent = partName ? L"<xs:sequence><xs:element name=\"" + std::wstring(partName) +
                                L"\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xs:complexType><xs:sequence>" +
                                kPointXsd + L"</xs:sequence></xs:complexType></xs:element></xs:sequence>"
                          : L"<xs:sequence>" + std::wstring(kPointXsd) + L"</xs:sequence>";
  return t;
}

QzXmlType PointType() {
  QzXmlType t = Kind(L"Point", ole::iid_of<IPoint>(), formix::CLSID_Point, formix::kGeometryPoint);
  t.fields.push_back(QzXmlScalarField<IPoint, double>(L"X", &IPoint::get_X, &IPoint::put_X));
  t.fields.push_back(QzXmlScalarField<IPoint, double>(L"Y", &IPoint::get_Y, &IPoint::put_Y));
  return t;
}

QzXmlType EnvelopeType() {
  QzXmlType t = Kind(L"Envelope", ole::iid_of<IEnvelope>(), formix::CLSID_Envelope, formix::kGeometryEnvelope);
  // The order of these fields must agree with names[] in the reader below, which matches the
  // elements by position. Adding or moving a bound means changing both.
  t.fields.push_back(QzXmlScalarField<IEnvelope, double>(L"XMin", &IEnvelope::get_XMin, &IEnvelope::put_XMin));
  t.fields.push_back(QzXmlScalarField<IEnvelope, double>(L"YMin", &IEnvelope::get_YMin, &IEnvelope::put_YMin));
  t.fields.push_back(QzXmlScalarField<IEnvelope, double>(L"XMax", &IEnvelope::get_XMax, &IEnvelope::put_XMax));
  t.fields.push_back(QzXmlScalarField<IEnvelope, double>(L"YMax", &IEnvelope::get_YMax, &IEnvelope::put_YMax));
  // The four bounds go in together: an empty envelope takes its first bound for all.
  t.readContent = [](const QzXmlNode& element, IUnknown* object) {
    ComPtr<IEnvelope> e;
    if (FAILED(e.QueryFrom(object))) return E_INVALIDARG;
    static const wchar_t* const names[] = {L"XMin", L"YMin", L"XMax", L"YMax"};
    double bounds[4] = {};
    // Counts the bounds read so far and is also the index of the next name expected. YMin ahead of
    // XMin is therefore refused, because names[0] is XMin.
    size_t i = 0, found = 0;
    if (i < element.children.size() && element.children[i].name == L"SpatialReference") {
      VARIANT v;
      if (FAILED(QzXmlReadValue(QzXmlKind::Object, L"SpatialReference", element.children[i], &v))) return E_INVALIDARG;
      ComPtr<ISpatialReference> s;
      if (v.vt == VT_UNKNOWN && v.punkVal) s.QueryFrom(v.punkVal);
      VariantClear(&v);
      e->putref_SpatialReference(s.get());
      ++i;
    }
    for (; i < element.children.size(); ++i, ++found) {
      VARIANT v;
      // The limit is tested first, so that a fifth element never indexes past the end of names.
      if (found >= 4 || element.children[i].name != names[found] ||
          FAILED(QzXmlReadValue(QzXmlKind::Double, L"", element.children[i], &v)))
        return E_INVALIDARG;
      bounds[found] = v.dblVal;
    }
    // No bounds at all means an empty envelope: the object stays as created, apart from its
    // spatial reference. One to three bounds are an error.
    if (found == 0) return S_OK;
    if (found != 4) return E_INVALIDARG;
    return e->PutCoords(bounds[0], bounds[1], bounds[2], bounds[3]);
  };
  return t;
}

// A positive factory code wins, so a system with code 4326 becomes a single WKID child and its WKT
// is not exported. ReadSpatialReference accepts no more than one child, so the two forms are never
// written together.
HRESULT WriteSpatialReference(IUnknown* object, QzXmlNode* element) {
  ComPtr<ISpatialReference> s;
  if (FAILED(s.QueryFrom(object))) return E_INVALIDARG;
  LONG code = 0;
  HRESULT hr = s->get_FactoryCode(&code);
  if (FAILED(hr)) return hr;
  VARIANT v;
  if (code > 0) {
    v.vt = VT_I4;
    v.lVal = code;
    QzXmlNode e = QzXmlMakeNode(L"WKID");
    QzXmlWriteValue(QzXmlKind::Int, L"", &v, &e);
    element->children.push_back(std::move(e));
    return S_OK;
  }
  BString wkt;
  // A failed or empty export is no error: the element stays without children, which
  // ReadSpatialReference turns into the unknown coordinate system.
  if (SUCCEEDED(s->ExportToWkt(&wkt)) && !wkt.IsEmpty()) {
    QzXmlNode e = QzXmlMakeNode(L"WKT");
    e.text = wkt.str();
    element->children.push_back(std::move(e));
  }
  return S_OK;
}

HRESULT ReadSpatialReference(const QzXmlNode& element, IUnknown** object) {
  // Whitespace from indented XML is let through; other text directly in the element, or a second
  // child, is refused.
  if (element.children.size() > 1 || element.text.find_first_not_of(L" \t\r\n") != std::wstring::npos)
    return E_INVALIDARG;
  ComPtr<ISpatialReferenceFactory> factory;
  ComPtr<ISpatialReferenceFactory2> factory2;
  HRESULT hr = QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, 0,
                                ole::iid_of<ISpatialReferenceFactory>(), factory.OutVoid());
  // Both interfaces belong to one factory object: the first makes the unknown system and reads
  // WKT, the second creates a system from its code.
  if (FAILED(hr) || FAILED(factory2.QueryFrom(factory.get()))) return E_FAIL;
  ComPtr<ISpatialReference> s;
  if (element.children.empty()) {
    hr = factory->CreateUnknownCoordinateSystem(&s);
  } else if (element.children[0].name == L"WKID") {
    VARIANT v;
    // Zero and negative codes are refused, in step with the writer, which writes a WKID only for a
    // code above zero.
    if (FAILED(QzXmlReadValue(QzXmlKind::Int, L"", element.children[0], &v)) || v.lVal <= 0) return E_INVALIDARG;
    hr = factory2->CreateSpatialReference(v.lVal, &s);
  } else if (element.children[0].name == L"WKT" && element.children[0].children.empty()) {
    hr = factory->CreateFromWkt(BString(element.children[0].text), &s);
  } else {
    return E_INVALIDARG;
  }
  if (FAILED(hr) || !s) return E_INVALIDARG;
  *object = s.Detach();
  return S_OK;
}

// Uses readObject where the point sets use readContent, because the content decides which factory
// call makes the object; there is no blank instance to fill, and so no clsid. The optional choice
// in the schema matches the empty element of an unknown system.
QzXmlType SpatialReferenceType() {
  QzXmlType t;
  t.name = L"SpatialReference";
  t.iid = ole::iid_of<ISpatialReference>();
  t.writeContent = WriteSpatialReference;
  t.readObject = ReadSpatialReference;
  t.xsdContent =
      L"<xs:choice minOccurs=\"0\"><xs:element name=\"WKID\" type=\"xs:int\"/>"
      L"<xs:element name=\"WKT\" type=\"xs:string\"/></xs:choice>";
  return t;
}

// A geographic transformation travels as its factory code (and its name, for the reader's
// eye): the code alone picks it when read.
HRESULT ReadGeoTransformation(const QzXmlNode& element, IUnknown** object) {
  if (element.text.find_first_not_of(L" \t\r\n") != std::wstring::npos) return E_INVALIDARG;
  const QzXmlNode* code = nullptr;
  const QzXmlNode* name = nullptr;
  for (const QzXmlNode& c : element.children) {
    // Maps the child's name to the pointer that remembers it. A null slot means an unknown element
    // and a filled slot a repeated one; both are refused, while the two may come in either order.
    const QzXmlNode** slot = c.name == L"FactoryCode" ? &code : c.name == L"Name" ? &name : nullptr;
    if (!slot || *slot) return E_INVALIDARG;
    *slot = &c;
  }
  VARIANT v;
  if (!code || FAILED(QzXmlReadValue(QzXmlKind::Int, L"", *code, &v))) return E_INVALIDARG;
  // The name may be missing and its text is not compared with the transformation; it only has to
  // be plain text without child elements.
  if (name && !name->children.empty()) return E_INVALIDARG;
  ComPtr<IGeoTransformation> transformation;
  if (FAILED(formix::CreateGeoTransformation(v.lVal, &transformation)) || !transformation) return E_INVALIDARG;
  *object = transformation.Detach();
  return S_OK;
}

QzXmlType GeoTransformationType() {
  QzXmlType t;
  t.name = L"GeoTransformation";
  t.iid = ole::iid_of<IGeoTransformation>();
  QzXmlField code;
  // The two fields have getters only. Reading does not go through them, since
  // ReadGeoTransformation builds the whole object from the code.
  code.name = L"FactoryCode";
  code.kind = QzXmlKind::Int;
  code.get = [](IUnknown* holder, VARIANT* v) {
    ComPtr<IGeoTransformation> g;
    HRESULT hr = g.QueryFrom(holder);
    v->vt = VT_I4;
    return FAILED(hr) ? hr : g->get_FactoryCode(&v->lVal);
  };
  QzXmlField name;
  name.name = L"Name";
  name.kind = QzXmlKind::String;
  name.get = [](IUnknown* holder, VARIANT* v) {
    ComPtr<IGeoTransformation> g;
    HRESULT hr = g.QueryFrom(holder);
    v->vt = VT_BSTR;
    // Set before the query, so that a failure still leaves a valid, empty string in the variant.
    v->bstrVal = nullptr;
    return FAILED(hr) ? hr : g->get_Name(&v->bstrVal);
  };
  t.fields = {code, name};
  t.readObject = ReadGeoTransformation;
  return t;
}

// Constructing these constants registers the types during static initialisation. Within one source
// file that happens in the order written, so Geometry is registered before the kinds that name it
// as their base.
const QzXmlTypeRegistrar kSpatialReference(SpatialReferenceType());
const QzXmlTypeRegistrar kGeoTransformation(GeoTransformationType());
const QzXmlTypeRegistrar kGeometry(GeometryType_());
const QzXmlTypeRegistrar kPoint(PointType());
const QzXmlTypeRegistrar kMultipoint(PointSet(L"Multipoint", formix::CLSID_Multipoint, formix::kGeometryMultipoint, nullptr));
const QzXmlTypeRegistrar kPolyline(PointSet(L"Polyline", formix::CLSID_Polyline, formix::kGeometryPolyline, L"Path"));
const QzXmlTypeRegistrar kPolygon(PointSet(L"Polygon", formix::CLSID_Polygon, formix::kGeometryPolygon, L"Ring"));
const QzXmlTypeRegistrar kEnvelope(EnvelopeType());

}  // namespace
