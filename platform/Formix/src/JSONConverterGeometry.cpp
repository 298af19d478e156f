// The geometry JSON converter: geometry and spatial reference JSON on RapidJSON.
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <ogr_geometry.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>

#include "Formix/EnvelopeZ.h"
#include "Formix/ErrorReport.h"
#include "Formix/JSONConverterGeometry.h"
#include "Formix/JSONConverterOptions.h"
#include "Formix/OgrBridge.h"
#include "Formix/SpatialReferenceVertical.h"
#include "Rings.h"

namespace {

using formix::ReportError;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Returns what ReportError returns, so a caller can report and fail in one statement. The readers
// use it for malformed input.
HRESULT Bad(const std::wstring& why) {
  return ReportError(E_INVALIDARG, IID_IJSONConverterGeometry, L"Invalid geometry JSON: " + why);
}

// Elements after the first two are ignored here; ReadPoint looks at them when the geometry
// declares heights or measures. Infinite or NaN coordinates are refused.
bool ReadXY(const rapidjson::Value& v, double* x, double* y) {
  if (!v.IsArray() || v.Size() < 2 || !v[0].IsNumber() || !v[1].IsNumber()) return false;
  *x = v[0].GetDouble();
  *y = v[1].GetDouble();
  return std::isfinite(*x) && std::isfinite(*y);
}

// Which of the optional coordinates the tuples of a geometry hold ("hasZ", "hasM").
struct Dimensions {
  // Both start false, so a geometry without the flags is flat, and a third number in its tuples is
  // ignored.
  bool z = false, m = false;
};

// [x, y], then z and m as the dimensions say (a missing or null height is 0, a missing or
// null measure NaN).
bool ReadPoint(const rapidjson::Value& v, Dimensions d, OGRPoint* point) {
  double x, y;
  if (!ReadXY(v, &x, &y)) return false;
  point->setX(x);
  point->setY(y);
  // Position of the next optional value; it depends on the flags, not on the tuple's length. [1,
  // 2, 5] gives m = 5 with only "hasM", but z = 5 and a NaN measure with both flags.
  rapidjson::SizeType next = 2;
  auto optional = [&](double missing, double* out) {
    *out = missing;
    if (next < v.Size()) {
      if (v[next].IsNumber()) {
        *out = v[next].GetDouble();
      } else if (!v[next].IsNull()) {
        return false;
      }
    }
    // Advances past a null or missing value too, so m keeps its place behind z: [1, 2, null, 7]
    // with both flags gives z = 0 and m = 7.
    ++next;
    return true;
  };
  double value;
  if (d.z) {
    // A height has to be finite, whereas a measure may be NaN, the mark for an unknown one.
    if (!optional(0.0, &value) || !std::isfinite(value)) return false;
    point->setZ(value);
  }
  if (d.m) {
    if (!optional(std::nan(""), &value)) return false;
    point->setM(value);
  }
  return true;
}

// "paths" or "rings": arrays of arrays of [x, y].
HRESULT ReadParts(const rapidjson::Value& parts, bool rings, Dimensions d, std::vector<std::unique_ptr<OGRSimpleCurve>>* out) {
  if (!parts.IsArray()) return Bad(rings ? L"\"rings\" is not an array." : L"\"paths\" is not an array.");
  for (const auto& part : parts.GetArray()) {
    if (!part.IsArray()) return Bad(L"a part is not an array of points.");
    std::unique_ptr<OGRSimpleCurve> curve(rings ? static_cast<OGRSimpleCurve*>(new OGRLinearRing()) : new OGRLineString());
    // The dimensions are set on the curve itself, before its points, so a part with no points
    // still carries them.
    if (d.z) curve->set3D(TRUE);
    if (d.m) curve->setMeasured(TRUE);
    for (const auto& p : part.GetArray()) {
      OGRPoint point;
      if (!ReadPoint(p, d, &point)) return Bad(L"a point is not [x, y] with its z and m.");
      curve->addPoint(&point);
    }
    // The list owns the finished curves. When a later part fails, the caller's vector frees the
    // ones already read.
    out->push_back(std::move(curve));
  }
  return S_OK;
}

// Tries the codes first, then the WKT, then falls back to the unknown system; the vertical system
// is added last. The output is nulled at the start, so a refused input leaves no object behind.
HRESULT ReadSpatialReferenceValue(const rapidjson::Value& v, ISpatialReference** sr) {
  *sr = nullptr;
  if (!v.IsObject()) return Bad(L"\"spatialReference\" is not an object.");
  OGRSpatialReference ogr;
  // Keeps GDAL from printing an error for a code it cannot find, which is an expected outcome
  // here. Each way out of the lookup has to pop the handler again, including the early return for
  // a code that is no integer.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRErr err = OGRERR_FAILURE;
  std::wstring what;
  // The newer code is tried first. With "wkid" 102100 and "latestWkid" 3857, 3857 is imported and
  // 102100 is looked at only if that fails.
  for (const char* key : {"latestWkid", "wkid"}) {
    auto m = v.FindMember(key);
    if (m == v.MemberEnd()) continue;
    if (!m->value.IsInt()) {
      CPLPopErrorHandler();
      return Bad(L"\"" + ole::FromUtf8(key) + L"\" is not an integer.");
    }
    int code = m->value.GetInt();
    // Serves as the text for the error message and as the sign that a code was present, which the
    // checks below depend on.
    what = L"wkid " + std::to_wstring(code);
    err = formix::ImportFromCode(code, &ogr);
    if (err == OGRERR_NONE) break;
  }
  // The WKT counts only when neither code member is there. A code that fails to import is reported
  // as unknown, even with a "wkt" beside it.
  if (err != OGRERR_NONE && what.empty()) {
    auto m = v.FindMember("wkt");
    if (m != v.MemberEnd() && m->value.IsString()) {
      what = L"wkt";
      err = ogr.importFromWkt(m->value.GetString());
    }
  }
  CPLPopErrorHandler();
  if (what.empty()) return formix::CreateSpatialReference(nullptr, sr);  // {} is the unknown system
  if (err != OGRERR_NONE) {
    return ReportError(E_INVALIDARG, IID_IJSONConverterGeometry, L"Unknown spatial reference (" + what + L").");
  }
  HRESULT hr = formix::CreateSpatialReference(&ogr, sr);
  if (FAILED(hr)) return hr;
  // The vertical system rides along; a code the database does not know is passed over.
  for (const char* key : {"latestVcsWkid", "vcsWkid"}) {
    auto m = v.FindMember(key);
    // A vertical code that is no integer is skipped, while the same mistake in "wkid" fails the
    // whole read.
    if (m == v.MemberEnd() || !m->value.IsInt()) continue;
    OGRSpatialReference vertical;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr vertErr = formix::ImportFromCode(m->value.GetInt(), &vertical);
    CPLPopErrorHandler();
    // IsVertical is also true for a compound system with a vertical part, so compound systems are
    // ruled out separately; only a purely vertical one is attached.
    if (vertErr != OGRERR_NONE || !vertical.IsVertical() || vertical.IsCompound()) continue;
    ComPtr<ISpatialReference> vcs;
    ComPtr<ISpatialReferenceVertical> holder;
    // Attaching is optional: if the object cannot be made or does not take a vertical system, the
    // horizontal reference is still returned as a success.
    if (SUCCEEDED(formix::CreateSpatialReference(&vertical, vcs.GetAddressOf())) &&
        SUCCEEDED((*sr)->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) && holder)
      holder->put_VerticalCoordinateSystem(vcs.get());
    break;
  }
  return S_OK;
}

// The cast holds only for parts that ReadParts made with rings set to true, since those are
// OGRLinearRing objects. Ownership moves on to OrganizeRings, and the pointers left in parts are
// null afterwards.
std::unique_ptr<OGRGeometry> RingsToPolygon(std::vector<std::unique_ptr<OGRSimpleCurve>>& parts) {
  std::vector<OGRLinearRing*> rings;
  for (auto& p : parts) rings.push_back(static_cast<OGRLinearRing*>(p.release()));
  return std::unique_ptr<OGRGeometry>(formix::OrganizeRings(std::move(rings)));
}

// The members present choose the kind, tested in the order point, envelope, multipoint, paths,
// rings: an object with both "x" and "rings" is read as a point. The spatial reference comes first
// because each kind is created with it; when it is absent or null the geometry gets none.
HRESULT ReadGeometryValue(const rapidjson::Value& v, IGeometry** out) {
  if (!v.IsObject()) return Bad(L"the geometry is not an object.");
  ComPtr<ISpatialReference> sr;
  auto srMember = v.FindMember("spatialReference");
  if (srMember != v.MemberEnd() && !srMember->value.IsNull()) {
    HRESULT hr = ReadSpatialReferenceValue(srMember->value, &sr);
    if (FAILED(hr)) return hr;
  }
  auto has = [&](const char* k) { return v.HasMember(k); };
  Dimensions d;
  // Each key is paired with the flag it sets, so one loop handles both. The flags matter for
  // "points", "paths" and "rings"; a single point goes by its own "z" and "m" members.
  for (auto [key, flag] : {std::pair{"hasZ", &d.z}, std::pair{"hasM", &d.m}}) {
    auto member = v.FindMember(key);
    if (member == v.MemberEnd() || member->value.IsNull()) continue;
    if (!member->value.IsBool()) return Bad(L"\"" + ole::FromUtf8(key) + L"\" is not a boolean.");
    *flag = member->value.GetBool();
  }
  if (has("x") || has("y")) {
    if (!has("x") || !has("y")) return Bad(L"a point needs \"x\" and \"y\".");
    const auto& x = v["x"];
    const auto& y = v["y"];
    // A null or "NaN" in x makes an empty point, whatever y holds, though y must be present.
    // WriteGeometryUtf8 writes an empty point with both as null, so it reads back as empty.
    if (x.IsNull() || (x.IsString() && std::string(x.GetString()) == "NaN")) {
      return formix::CreateGeometry(nullptr, sr, out, formix::kGeometryPoint);
    }
    if (!x.IsNumber() || !y.IsNumber()) return Bad(L"\"x\" and \"y\" must be numbers.");
    auto point = std::make_unique<OGRPoint>(x.GetDouble(), y.GetDouble());
    auto z = v.FindMember("z"), m = v.FindMember("m");
    // Presence decides the dimension: setZ makes the point three-dimensional, so a null or missing
    // "z" leaves it flat and not at height 0. The measure works the same way.
    if (z != v.MemberEnd() && !z->value.IsNull()) {
      if (!z->value.IsNumber() || !std::isfinite(z->value.GetDouble())) return Bad(L"\"z\" must be a number.");
      point->setZ(z->value.GetDouble());
    }
    if (m != v.MemberEnd() && !m->value.IsNull()) {
      if (!m->value.IsNumber()) return Bad(L"\"m\" must be a number.");
      point->setM(m->value.GetDouble());
    }
    return formix::CreateGeometry(std::move(point), sr, out);
  }
  if (has("xmin") || has("ymin") || has("xmax") || has("ymax")) {
    double c[4];
    const char* keys[] = {"xmin", "ymin", "xmax", "ymax"};
    if (!has("xmin") || !has("ymin") || !has("xmax") || !has("ymax")) return Bad(L"an envelope needs xmin, ymin, xmax and ymax.");
    // A null "xmin" alone marks the empty envelope; the other three must be present but are not
    // looked at. The writer puts null in all four.
    if (v["xmin"].IsNull()) return formix::CreateGeometry(nullptr, sr, out, formix::kGeometryEnvelope);
    for (int i = 0; i < 4; ++i) {
      if (!v[keys[i]].IsNumber()) return Bad(L"envelope coordinates must be numbers.");
      c[i] = v[keys[i]].GetDouble();
    }
    // The bounds are carried as a closed rectangle, starting at the lower left and going up first.
    // Bounds 0, 0, 10, 5 give (0,0), (0,5), (10,5), (10,0), (0,0).
    auto ring = new OGRLinearRing();
    ring->addPoint(c[0], c[1]);
    ring->addPoint(c[0], c[3]);
    ring->addPoint(c[2], c[3]);
    ring->addPoint(c[2], c[1]);
    ring->addPoint(c[0], c[1]);
    auto poly = std::make_unique<OGRPolygon>();
    // The polygon takes ownership of the ring, so the raw pointer is not deleted here.
    poly->addRingDirectly(ring);
    // Heights are kept when both are finite numbers; anything else leaves the envelope flat, as before.
    double z[2] = {std::nan(""), std::nan("")};
    const char* zkeys[] = {"zmin", "zmax"};
    for (int i = 0; i < 2; ++i) {
      auto member = v.FindMember(zkeys[i]);
      if (member != v.MemberEnd() && member->value.IsNumber() && std::isfinite(member->value.GetDouble()))
        z[i] = member->value.GetDouble();
    }
    // The geometry type passed along makes this an envelope; without it the object would be
    // described only by its polygon.
    HRESULT hr = formix::CreateGeometry(std::move(poly), sr, out, formix::kGeometryEnvelope);
    if (SUCCEEDED(hr) && !std::isnan(z[0]) && !std::isnan(z[1])) {
      // Heights can be set only once the envelope exists. If that fails, the new object is
      // released and the output nulled, so the caller never gets an envelope that has lost its
      // heights together with an error code.
      ComPtr<IEnvelopeZ> heights;
      if (FAILED(hr = (*out)->QueryInterface(IID_IEnvelopeZ, heights.OutVoid())) ||
          FAILED(hr = heights->PutZCoords(z[0], z[1]))) {
        (*out)->Release();
        *out = nullptr;
      }
    }
    return hr;
  }
  if (has("points")) {
    const auto& pts = v["points"];
    if (!pts.IsArray()) return Bad(L"\"points\" is not an array.");
    auto mp = std::make_unique<OGRMultiPoint>();
    // Set on the collection as well as on the points, so an empty "points" array still yields a
    // multipoint with the declared dimensions.
    if (d.z) mp->set3D(TRUE);
    if (d.m) mp->setMeasured(TRUE);
    for (const auto& p : pts.GetArray()) {
      auto point = std::make_unique<OGRPoint>();
      if (!ReadPoint(p, d, point.get())) return Bad(L"a point is not [x, y] with its z and m.");
      // The collection takes over the point, which is why the smart pointer lets go of it.
      mp->addGeometryDirectly(point.release());
    }
    return formix::CreateGeometry(std::move(mp), sr, out, formix::kGeometryMultipoint);
  }
  if (has("paths")) {
    std::vector<std::unique_ptr<OGRSimpleCurve>> parts;
    HRESULT hr = ReadParts(v["paths"], false, d, &parts);
    if (FAILED(hr)) return hr;
    // A single path is wrapped in a multi line string too, so the geometry has the same structure
    // however many paths it was given.
    auto lines = std::make_unique<OGRMultiLineString>();
    for (auto& p : parts) lines->addGeometryDirectly(p.release());
    return formix::CreateGeometry(std::move(lines), sr, out, formix::kGeometryPolyline);
  }
  if (has("rings")) {
    std::vector<std::unique_ptr<OGRSimpleCurve>> parts;
    HRESULT hr = ReadParts(v["rings"], true, d, &parts);
    if (FAILED(hr)) return hr;
    // The JSON holds one flat list of rings with no grouping into polygons, so the rings pass
    // through OrganizeRings before the geometry is created.
    return formix::CreateGeometry(RingsToPolygon(parts), sr, out, formix::kGeometryPolygon);
  }
  return Bad(L"no \"x\", \"points\", \"paths\", \"rings\" or \"xmin\" member.");
}

// Bytes of a geometry's text buffer kept for the thread's next geometry.
constexpr size_t kKeptBuffer = 1 << 20;

// A negative precision writes the double unrounded; zero or more is the number of decimals. With
// precision 2, 12.3456 becomes round(1234.56) / 100 = 12.35. NaN and infinity have no JSON number,
// so heights and measures come here through Optional.
void Number(Writer& w, double v, LONG precision) {
  if (precision < 0) {
    w.Double(v);
    return;
  }
  // More than 15 decimals are treated as 15, about as many digits as a double holds reliably.
  double scale = std::pow(10.0, std::min<LONG>(precision, 15));
  double r = std::round(v * scale) / scale;
  // Whole results lose their decimal point: 12.001 at precision 2 is written as 12, not 12.0. The
  // bound of 9e15 lies below 2^53, so the conversion to an integer is exact.
  if (r == std::floor(r) && std::fabs(r) < 9e15) {
    w.Int64(static_cast<int64_t>(r));
  } else {
    w.Double(r);
  }
}

// The tolerances, false origins and resolutions ("units": coordinate steps per unit) of a
// spatial reference: its domain's minimum is the false origin; xy steps of 0.0001 m
// (1e-9 degree) with a tolerance of ten steps, z and m from -100000 at steps of 0.0001.
void WriteSpatialReferenceParams(Writer& w, ISpatialReference* sr) {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  LONG kind = formix::kSpatialReferenceUnknown;
  // Leaves before the first key is written, so the surrounding object stays well formed and merely
  // lacks these members.
  if (FAILED(sr->GetDomain(&xmin, &xmax, &ymin, &ymax)) || FAILED(sr->get_Kind(&kind))) return;
  double xyUnits = 10000.0;
  if (kind == formix::kSpatialReferenceGeographic) {
    xyUnits = 1e9;
  } else if (kind == formix::kSpatialReferenceProjected) {
    BString unit;
    double metersPerUnit = 1.0;
    // The negated comparison also catches NaN. Unusable units count as metres, which keeps the
    // division for the tolerance below away from zero.
    if (FAILED(sr->get_Unit(unit.Out(), &metersPerUnit)) || !(metersPerUnit > 0) || !std::isfinite(metersPerUnit))
      metersPerUnit = 1.0;
    // Converts steps per metre to steps per unit. For a foot of 0.3048 m that is about 3048 steps,
    // and the tolerance of 10 / 3048 foot comes to 0.001 m, the same length on the ground as in a
    // metric system.
    xyUnits = 10000.0 * metersPerUnit;
  }
  const std::pair<const char*, double> members[] = {
      {"xyTolerance", 10.0 / xyUnits}, {"zTolerance", 0.001}, {"mTolerance", 0.001},
      {"falseX", xmin},                {"falseY", ymin},      {"xyUnits", xyUnits},
      {"falseZ", -100000.0},           {"zUnits", 10000.0},   {"falseM", -100000.0},
      {"mUnits", 10000.0}};
  for (const auto& [key, value] : members) {
    w.Key(key);
    // Whole values are written as integers, so the false origin appears as -100000 and not as
    // -100000.0.
    if (value == std::floor(value) && std::fabs(value) < 9e15) w.Int64(static_cast<int64_t>(value));
    else w.Double(value);
  }
}

// `params`: with the tolerances, origins and resolutions (not for the unknown system).
void WriteSpatialReferenceValue(Writer& w, ISpatialReference* sr, bool params) {
  w.StartObject();
  // Stays 0 when the code cannot be read, which leads to the WKT branch. With neither a code nor
  // an OGR system behind it the object stays empty, the form ReadSpatialReferenceValue takes for
  // the unknown system.
  LONG code = 0;
  sr->get_FactoryCode(&code);
  if (code > 0) {
    w.Key("wkid");
    w.Int(code);
    // Web Mercator's historic code, as clients expect it.
    if (code == 3857) {
      w.Key("latestWkid");
      w.Int(3857);
    }
  } else if (formix::GetOgrSpatialReference(sr)) {
    BString wkt;
    sr->ExportToWkt(&wkt);
    w.Key("wkt");
    std::string text = wkt.ToUtf8();
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  }
  ComPtr<ISpatialReferenceVertical> holder;
  ComPtr<ISpatialReference> vcs;
  LONG vcsCode = 0;
  // Compared with S_OK because a success code such as S_FALSE does not promise a vertical system.
  // One without a positive factory code is left out, since only its code could be written.
  if (SUCCEEDED(sr->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) && holder &&
      holder->get_VerticalCoordinateSystem(vcs.GetAddressOf()) == S_OK && vcs &&
      SUCCEEDED(vcs->get_FactoryCode(&vcsCode)) && vcsCode > 0) {
    w.Key("vcsWkid");
    w.Int(vcsCode);
  }
  if (params && formix::GetOgrSpatialReference(sr)) WriteSpatialReferenceParams(w, sr);
  w.EndObject();
}

// A height or measure; unknown ones (NaN) as null.
void Optional(Writer& w, double v, LONG precision) {
  // Infinity becomes null as well. The two do not read back alike: ReadPoint turns a null height
  // into 0 and a null measure into NaN.
  if (std::isfinite(v)) {
    Number(w, v, precision);
  } else {
    w.Null();
  }
}

// [x, y], then z and m when the geometry has them.
void WriteTuple(Writer& w, double x, double y, double z, double m, const OGRGeometry& g, LONG precision) {
  w.StartArray();
  Number(w, x, precision);
  Number(w, y, precision);
  // The geometry decides which values follow, not the values themselves, so tuples written for the
  // same geometry have equal length and an unknown height still fills its place.
  if (g.Is3D()) Optional(w, z, precision);
  if (g.IsMeasured()) Optional(w, m, precision);
  w.EndArray();
}

// The curve supplies both the points and the dimensions for its tuples, so a measured curve
// without heights gives [x, y, m].
void WritePoints(Writer& w, const OGRSimpleCurve& c, LONG precision) {
  w.StartArray();
  for (int i = 0; i < c.getNumPoints(); ++i) WriteTuple(w, c.getX(i), c.getY(i), c.getZ(i), c.getM(i), c, precision);
  w.EndArray();
}

// "hasZ" and "hasM" ahead of the coordinates of multipart geometries.
void WriteDimensions(Writer& w, const OGRGeometry* g) {
  // Only true flags are written; the reader takes a missing one as false. A null geometry, as an
  // empty one may have, writes neither.
  if (g && g->Is3D()) {
    w.Key("hasZ");
    w.Bool(true);
  }
  if (g && g->IsMeasured()) {
    w.Key("hasM");
    w.Bool(true);
  }
}

// Flattens nested geometries into one list by calling itself on each member: a multipolygon of one
// polygon with a hole and one without gives three rings in a row. The caller has opened the array,
// so a null geometry leaves it empty.
void WriteParts(Writer& w, const OGRGeometry* g, LONG precision, bool rings) {
  if (!g) return;
  // Strips the Z and M variants from the type, so that one case label covers flat, 3D and measured
  // geometries.
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbLineString:
      WritePoints(w, *g->toLineString(), precision);
      break;
    case wkbPolygon: {
      // OGR hands out the exterior ring first, so only the first ring of each polygon counts as
      // outer.
      bool outer = true;
      for (const OGRLinearRing* r : *g->toPolygon()) {
        // Outer rings clockwise, holes counter-clockwise.
        std::unique_ptr<OGRLinearRing> ring(r->clone());
        // Reverses an outer ring that runs counter-clockwise or a hole that runs clockwise. The
        // direction is the only mark of a hole in the flat list. The work is done on a clone, so
        // the caller's geometry keeps its point order.
        if (ring->isClockwise() != outer) ring->reversePoints();
        WritePoints(w, *ring, precision);
        outer = false;
      }
      break;
    }
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (const OGRGeometry* part : *g->toGeometryCollection()) WriteParts(w, part, precision, rings);
      break;
    default:
      break;
  }
}

// The UTF-8 and text methods do the work; the ones that take or return an IJSONObject go through
// text and call them. Init sets the only state kept between calls: the writer, which WriteGeometry
// needs, and the parameter option, which affects both geometry and spatial reference output.
class GeometryJSONConverter final
    : public QzObject<IJSONConverterGeometry, IJSONConverterUnit, IJSONGeometryUtf8Writer, IJSONConverterGdb> {
 public:
  // Options: "writeSpatialRefParams" (true, or any nonzero number) writes spatial references
  // with their tolerances, false origins and resolutions. A writer, when given, receives the
  // geometries of WriteGeometry.
  HRESULT Init(IJSONWriter* writer, IPropertySet* options) override {
    // Both settings are replaced on each call, so a second Init without options turns the
    // parameters off again. A null writer is accepted and only makes WriteGeometry fail.
    writer_ = writer;
    Variant value;
    writeParams_ = options && SUCCEEDED(options->GetProperty(BString(L"writeSpatialRefParams"), &value)) &&
                   !value.IsEmpty() && value.ChangeType(VT_BOOL) && value.boolVal != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT WriteGeometry(BSTR name, IGeometry* geometry) override {
    if (!writer_) return ReportError(E_FAIL, IID_IJSONConverterGdb, L"The converter has no writer.");
    ComPtr<IJSONObject> json;
    // Writes at full precision and through a JSON object, because the writer is handed an object
    // and not text.
    HRESULT hr = QueryJSONGeometry(geometry, -1, &json);
    return FAILED(hr) ? hr : writer_->WriteObject(name, json);
  }
  HRESULT WriteRecordSet(IRecordSet*) override {
    return ReportError(E_NOTIMPL, IID_IJSONConverterGdb, L"The geometry converter writes no record sets.");
  }

  HRESULT ReadGeometryText(BSTR json, IGeometry** geometry) override {
    if (!geometry) return E_POINTER;
    *geometry = nullptr;
    rapidjson::Document doc;
    HRESULT hr = Parse(json, &doc, L"the text");
    return FAILED(hr) ? hr : ReadGeometryValue(doc, geometry);
  }
  HRESULT WriteGeometryText(IGeometry* geometry, LONG precision, BSTR* json) override {
    if (!json) return E_POINTER;
    std::string text;
    // The text form includes the spatial reference; leaving it out is possible only through
    // WriteGeometryUtf8 itself.
    HRESULT hr = WriteGeometryUtf8(geometry, precision, VARIANT_TRUE, &text);
    if (FAILED(hr)) return hr;
    *json = BString(ole::FromUtf8(text)).Detach();
    return S_OK;
  }
  // The geometry type selects the layout, while the text grows in a buffer and is copied to json
  // at the very end. A failure therefore leaves the caller's string as it was.
  HRESULT WriteGeometryUtf8(IGeometry* geometry, LONG precision, VARIANT_BOOL withSpatialReference, std::string* json) override {
    if (!geometry || !json) return E_POINTER;
    LONG kind = 0;
    geometry->get_GeometryType(&kind);
    // Starts as true, so if the call fails the geometry is treated as empty and its coordinates
    // are not touched.
    VARIANT_BOOL empty = VARIANT_TRUE;
    geometry->get_IsEmpty(&empty);
    const OGRGeometry* g = formix::GetOgrGeometry(geometry);
    // After this check g can be null only for an empty geometry. The branches below rely on that:
    // they use g only when the geometry is not empty or after testing it.
    if (!g && !empty) return ReportError(E_INVALIDARG, IID_IJSONConverterGeometry, L"The geometry is not a geometry of this library.");
    // One buffer a thread, kept between geometries: a query answer writes one per row.
    thread_local rapidjson::StringBuffer buffer;
    // Drops the previous geometry's text, including a half-written one after an error, but keeps
    // the memory for reuse.
    buffer.Clear();
    // Its destructor runs on each way out, errors included, and after the text was copied to json.
    // A result above 1,048,576 bytes gives its memory back, so one huge geometry does not stay
    // allocated for the life of the thread.
    struct Release {
      ~Release() {
        if (buffer.GetSize() > kKeptBuffer) {
          buffer.Clear();
          buffer.ShrinkToFit();
        }
      }
    } release;
    Writer w(buffer);
    w.StartObject();
    switch (kind) {
      case formix::kGeometryPoint:
        w.Key("x");
        if (empty) w.Null(); else Number(w, g->toPoint()->getX(), precision);
        w.Key("y");
        if (empty) w.Null(); else Number(w, g->toPoint()->getY(), precision);
        // A single point shows its dimensions by having "z" and "m" members, so WriteDimensions is
        // not called for it.
        if (!empty && g->Is3D()) {
          w.Key("z");
          Optional(w, g->toPoint()->getZ(), precision);
        }
        if (!empty && g->IsMeasured()) {
          w.Key("m");
          Optional(w, g->toPoint()->getM(), precision);
        }
        break;
      case formix::kGeometryEnvelope: {
        const char* keys[] = {"xmin", "ymin", "xmax", "ymax"};
        OGREnvelope e;
        if (g) g->getEnvelope(&e);
        // With a null g the envelope keeps its initial values; they are never written, because an
        // empty geometry gets null for each bound.
        double c[] = {e.MinX, e.MinY, e.MaxX, e.MaxY};
        for (int i = 0; i < 4; ++i) {
          w.Key(keys[i]);
          if (empty) w.Null(); else Number(w, c[i], precision);
        }
        ComPtr<IEnvelopeZ> heights;
        double zmin = std::nan(""), zmax = std::nan("");
        // The same rule as when reading: heights appear only as a pair and only when both are
        // finite, otherwise the envelope is written flat.
        if (!empty && SUCCEEDED(geometry->QueryInterface(IID_IEnvelopeZ, heights.OutVoid())) && heights &&
            SUCCEEDED(heights->get_ZMin(&zmin)) && SUCCEEDED(heights->get_ZMax(&zmax)) && std::isfinite(zmin) &&
            std::isfinite(zmax)) {
          w.Key("zmin");
          Number(w, zmin, precision);
          w.Key("zmax");
          Number(w, zmax, precision);
        }
        break;
      }
      case formix::kGeometryMultipoint:
        WriteDimensions(w, g);
        w.Key("points");
        w.StartArray();
        if (g) {
          const OGRGeometry* only = g;
          auto point = [&](const OGRPoint& p) { WriteTuple(w, p.getX(), p.getY(), p.getZ(), p.getM(), *g, precision); };
          // A multipoint may be backed by a single OGR point, which cannot be iterated as a
          // collection, so it is written as an array with one tuple.
          if (wkbFlatten(only->getGeometryType()) == wkbPoint) {
            point(*only->toPoint());
          } else {
            for (const OGRPoint* p : *only->toMultiPoint()) point(*p);
          }
        }
        w.EndArray();
        break;
      case formix::kGeometryPolyline:
      case formix::kGeometryPolygon:
        WriteDimensions(w, g);
        w.Key(kind == formix::kGeometryPolygon ? "rings" : "paths");
        w.StartArray();
        WriteParts(w, g, precision, kind == formix::kGeometryPolygon);
        w.EndArray();
        break;
      default:
        return ReportError(E_INVALIDARG, IID_IJSONConverterGeometry, L"The geometry type cannot be written as JSON.");
    }
    ComPtr<ISpatialReference> sr;
    // Without a spatial reference the member is left out altogether, which ReadGeometryValue
    // accepts as none.
    if (withSpatialReference != VARIANT_FALSE && geometry->get_SpatialReference(&sr) == S_OK && sr) {
      w.Key("spatialReference");
      WriteSpatialReferenceValue(w, sr, writeParams_);
    }
    w.EndObject();
    // Copies by length before the guard above can clear or shrink the buffer.
    json->assign(buffer.GetString(), buffer.GetSize());
    return S_OK;
  }
  HRESULT ReadSpatialReferenceText(BSTR json, ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    rapidjson::Document doc;
    HRESULT hr = Parse(json, &doc, L"the spatial reference");
    return FAILED(hr) ? hr : ReadSpatialReferenceValue(doc, sr);
  }
  HRESULT WriteSpatialReferenceText(ISpatialReference* sr, BSTR* json) override {
    if (!sr || !json) return E_POINTER;
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    WriteSpatialReferenceValue(w, sr, writeParams_);
    *json = BString(ole::FromUtf8(buffer.GetString())).Detach();
    return S_OK;
  }

  // Turns the object back into text and reads that, so the rules are those of ReadGeometryText.
  // The kind expected by the caller is checked after reading; kGeometryNull accepts whichever kind
  // was found, and a mismatch drops the geometry and leaves the output null.
  HRESULT ToGeometry(IJSONObject* json, LONG type, LONG options, IGeometry** geometry) override {
    if (!geometry) return E_POINTER;
    *geometry = nullptr;
    if (!json) return E_POINTER;
    if (options != 0) return ReportError(E_INVALIDARG, IID_IJSONConverterGeometry, L"Unknown geometry reading options " + std::to_wstring(options) + L".");
    BString text;
    HRESULT hr = json->ToJSONString(&text);
    if (FAILED(hr)) return hr;
    ComPtr<IGeometry> read;
    if (FAILED(hr = ReadGeometryText(text, &read))) return hr;
    LONG kind = formix::kGeometryNull;
    read->get_GeometryType(&kind);
    if (type != formix::kGeometryNull && kind != type) {
      return Bad(L"it holds geometry type " + std::to_wstring(kind) + L", not " + std::to_wstring(type) + L".");
    }
    *geometry = read.Detach();
    return S_OK;
  }
  HRESULT QueryJSONGeometry(IGeometry* geometry, LONG precision, IJSONObject** json) override {
    if (!json) return E_POINTER;
    *json = nullptr;
    BString text;
    HRESULT hr = WriteGeometryText(geometry, precision, &text);
    // Builds the object by parsing the text just written, so the object and the text forms cannot
    // differ in content.
    return SUCCEEDED(hr) ? ToObject(text, json) : hr;
  }
  HRESULT ToSpatialReference(IJSONObject* json, ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    if (!json) return E_POINTER;
    BString text;
    HRESULT hr = json->ToJSONString(&text);
    return SUCCEEDED(hr) ? ReadSpatialReferenceText(text, sr) : hr;
  }
  HRESULT QueryJSONSpatialReference(ISpatialReference* sr, IJSONObject** json) override {
    if (!json) return E_POINTER;
    *json = nullptr;
    BString text;
    HRESULT hr = WriteSpatialReferenceText(sr, &text);
    return SUCCEEDED(hr) ? ToObject(text, json) : hr;
  }

  // Adds to an object the caller supplies. A unit with a positive factory code gets "uwkid" alone;
  // the name is used only when there is no such code.
  HRESULT WriteUnit(IUnit* unit, IJSONObject* json) override {
    if (!unit || !json) return E_POINTER;
    LONG code = 0;
    HRESULT hr = unit->get_FactoryCode(&code);
    if (FAILED(hr)) return hr;
    if (code > 0) return json->AddLong(BString(L"uwkid"), code);
    BString name;
    hr = unit->get_Name(name.Out());
    return FAILED(hr) ? hr : json->AddString(BString(L"name"), name);
  }

  // Accepts two forms: a "geoTransforms" array, which becomes a composite even with a single step,
  // or a plain "wkid" on the object itself. The array wins when both are present.
  HRESULT ToGeoTransformation(IJSONObject* json, IGeoTransformation** transformation) override {
    if (!transformation) return E_POINTER;
    *transformation = nullptr;
    if (!json) return E_POINTER;
    ComPtr<IJSONArray> steps;
    VARIANT_BOOL found = VARIANT_FALSE;
    json->GetArray(BString(L"geoTransforms"), &steps, &found);
    // The pointer, not the return code, tells whether the array is there, so a failed lookup also
    // leads to the single "wkid" form.
    if (!steps) {
      LONG wkid = 0;
      json->GetLong(BString(L"wkid"), &wkid, &found);
      if (!found) return Bad(L"the transformation has no \"wkid\".");
      return formix::CreateGeoTransformation(wkid, transformation);
    }
    // Steps in order, each by "wkid" or by its "wkt", forward unless "transformForward" is false.
    LONG count = 0;
    steps->GetCount(&count);
    if (count < 1) return Bad(L"the transformation has no steps.");
    std::vector<formix::GeoTransformationStep> read;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> step;
      if (FAILED(steps->GetObject(i, &step, &found)) || !found || !step)
        return Bad(L"step " + std::to_wstring(i + 1) + L" of the transformation is no object.");
      formix::GeoTransformationStep entry;
      VARIANT_BOOL forward = VARIANT_TRUE;
      step->GetBoolean(BString(L"transformForward"), &forward, &found);
      // A missing flag means forward; only a flag that is present and false reverses the step.
      entry.forward = !found || forward != VARIANT_FALSE;
      BString wkt;
      step->GetString(BString(L"wkt"), wkt.Out(), &found);
      // In a step with both members a non-empty "wkt" is used and "wkid" is not read. An empty
      // "wkt" falls through to the code. Messages count steps from one, so index 0 is reported as
      // step 1.
      if (found && !wkt.IsEmpty()) {
        entry.wkt = wkt.str();
      } else {
        step->GetLong(BString(L"wkid"), &entry.code, &found);
        if (!found) return Bad(L"step " + std::to_wstring(i + 1) + L" of the transformation has no \"wkid\" or \"wkt\".");
      }
      read.push_back(std::move(entry));
    }
    return formix::CreateCompositeGeoTransformation(read, transformation);
  }

 private:
  // Holds a reference, so the writer stays alive from Init to the last WriteGeometry.
  ComPtr<IJSONWriter> writer_;
  bool writeParams_ = false;

  // Sets the output only after the text was parsed; its callers have nulled it beforehand, so a
  // failure leaves null.
  static HRESULT ToObject(BSTR text, IJSONObject** json) {
    ComPtr<IJSONObject> object;
    HRESULT hr = QzCreateInstance(CLSID_JSONObject, nullptr, 23, IID_IJSONObject, object.OutVoid());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = object->FromJSONString(text))) return hr;
    *json = object.Detach();
    return S_OK;
  }
  // The text given as what names the input in the message. Nesting that is too deep is reported
  // separately, with the parser's own reason, because such text may be valid JSON and "is not
  // JSON" would mislead.
  static HRESULT Parse(BSTR json, rapidjson::Document* doc, const std::wstring& what) {
    std::string text = BString(json).ToUtf8();
    QzJSONParseResult parsed = QzParseJSONDocument(text, doc);
    if (parsed.Ok()) return S_OK;
    if (parsed.tooDeep) return Bad(what + L" is refused: " + parsed.Reason() + L".");
    return Bad(what + L" is not JSON.");
  }
};

QZ_REGISTER_CLASS(GeometryJSONConverter, "{AD041A31-21A7-4FB7-9309-3836A7333E6C}");

}  // namespace
