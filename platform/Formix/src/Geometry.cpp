// The geometry objects: point, multipoint, polyline, polygon and envelope on OGR
// geometries, with GEOS doing the topological and relational work.
#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <ole/comptr.h>
#include <ole/refcounted.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

#include "Formix/ClassIds.h"
#include "Formix/EnvelopeZ.h"
#include "Formix/ErrorReport.h"
#include "Formix/Geodesy.h"
#include "Formix/GeoTransformation.h"
#include "Formix/Geometry.h"
#include "Formix/OgrBridge.h"
#include "Formix/SpatialReference.h"
#include "GeodesicArea.h"
#include "Rings.h"

#include <geos_c.h>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace {

// The largest radius of the circular arcs in `geometry` (0 without arcs): the arc that needs the finest
// angle step to stay within a given deviation.
double LargestArcRadius(const OGRGeometry* geometry) {
  if (!geometry) return 0.0;
  double largest = 0.0;
  const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
  if (type == wkbCircularString) {
    const auto* arcs = geometry->toCircularString();
    // Neighbouring arcs share an end point, so the index moves by two: five points hold the arcs
    // 0-1-2 and 2-3-4.
    for (int i = 0; i + 2 < arcs->getNumPoints(); i += 2) {
      const double ax = arcs->getX(i), ay = arcs->getY(i), bx = arcs->getX(i + 1), by = arcs->getY(i + 1),
                   cx = arcs->getX(i + 2), cy = arcs->getY(i + 2);
      // The radius is that of the circle through the three points: the product of the side lengths
      // over four times the triangle's area. For (0,0), (1,1), (2,0) the sides are 1.414, 2 and
      // 1.414 and twiceArea is 2, so the radius is 4 / 4 = 1.
      const double a = std::hypot(bx - cx, by - cy), b = std::hypot(ax - cx, ay - cy), c = std::hypot(ax - bx, ay - by);
      const double twiceArea = std::fabs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay));
      // Three points in a row are a straight piece; the same start and end point is a whole circle.
      double radius = 0.0;
      // On a whole circle the middle point lies opposite the start, which makes c the diameter.
      if (b == 0.0)
        radius = c / 2.0;
      else if (twiceArea > 0.0)
        radius = a * b * c / (2.0 * twiceArea);
      // Points almost in a row can push the quotient out of range, and such a value is ignored.
      if (std::isfinite(radius) && radius > largest) largest = radius;
    }
  } else if (type == wkbCompoundCurve) {
    const auto* compound = geometry->toCompoundCurve();
    for (int i = 0; i < compound->getNumCurves(); ++i) largest = std::max(largest, LargestArcRadius(compound->getCurve(i)));
  } else if (type == wkbCurvePolygon) {
    const auto* polygon = geometry->toCurvePolygon();
    largest = LargestArcRadius(polygon->getExteriorRingCurve());
    for (int i = 0; i < polygon->getNumInteriorRings(); ++i)
      largest = std::max(largest, LargestArcRadius(polygon->getInteriorRingCurve(i)));
  } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
    const auto* collection = geometry->toGeometryCollection();
    for (int i = 0; i < collection->getNumGeometries(); ++i)
      largest = std::max(largest, LargestArcRadius(collection->getGeometryRef(i)));
  }
  return largest;
}

// The angle step in degrees that keeps every arc up to `radius` within `deviation` of its chords.
double AngleStepForDeviation(double radius, double deviation) {
  constexpr double kCoarsest = 45.0, kFinest = 0.01;
  // Written as a negated test so that a NaN radius also takes the coarsest step. A deviation as
  // large as the radius puts no useful limit on the angle.
  if (!(radius > 0.0) || deviation >= radius) return kCoarsest;
  // A chord over the angle s lies r * (1 - cos(s / 2)) from its arc at most, and this solves for
  // s. Radius 100 and deviation 1 give 2 * acos(0.99), about 16.2 degrees.
  const double step = 2.0 * std::acos(1.0 - deviation / radius) * 180.0 / M_PI;
  // The lower bound limits the number of vertices: at 0.01 degrees a full circle has 36000
  // segments.
  return std::clamp(step, kFinest, kCoarsest);
}

using formix::ReportError;

// Private id through which the library finds its own geometry behind an interface (a
// cross-cast over this many bases costs more than the query). It answers without a
// reference: the caller holds the interface it asked through.
constexpr IID kGeometryImplId = OLE_GUID("{324A0389-9C06-41C8-929D-5B5B2A49CB1F}");

VARIANT_BOOL Bool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }
int KindOf(const OGRGeometry* g);
void SetMeasures(OGRGeometry* g, double m);

// One class for every kind: the interfaces a kind does not have are not answered.
class Geometry final : public ole::RefCounted<IPoint, IEnvelope, IPointCollection, ISegmentCollection,
                                              ITopologicalOperator, IRelationalOperator, IProximityOperator,
                                              IArea, ICurve, IGeodeticMeasure, IClone, IZAware, IMAware, ICurveDensify,
                                              IGeneralize, IEnvelopeZ> {
 public:
  // Starts out empty, without a spatial reference.
  explicit Geometry(int kind) : kind_(kind) {}
  // Takes over the geometry through SetOgr, so an empty one is stored as null and an envelope is
  // reduced to its rectangle.
  Geometry(int kind, std::unique_ptr<OGRGeometry> g, ISpatialReference* sr) : kind_(kind), sr_(sr) {
    SetOgr(std::move(g));
  }

  // --- IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == kGeometryImplId) {
      *out = this;
      return S_OK;
    }
    // These flags decide which interfaces are answered. They depend on kind_ alone, so an object
    // gives the same answers for its whole life.
    bool point = kind_ == formix::kGeometryPoint, envelope = kind_ == formix::kGeometryEnvelope;
    bool multi = !point && !envelope;
    bool curve = kind_ == formix::kGeometryPolyline || kind_ == formix::kGeometryPolygon;
    // IGeometry is a base of several interfaces here, so the cast has to name a path. The path is
    // fixed for each kind, which keeps the IUnknown pointer of an object the same from query to
    // query, as COM identity requires.
    if (iid == IID_IUnknown || iid == IID_IGeometry) {
      *out = envelope ? static_cast<IGeometry*>(static_cast<IEnvelope*>(this)) : static_cast<IGeometry*>(static_cast<IPoint*>(this));
    } else if (iid == IID_IPoint && point) {
      *out = static_cast<IPoint*>(this);
    } else if (iid == IID_IEnvelope && envelope) {
      *out = static_cast<IEnvelope*>(this);
    } else if (iid == IID_IEnvelopeZ && envelope) {
      *out = static_cast<IEnvelopeZ*>(this);
    } else if (iid == IID_IPointCollection && multi) {
      *out = static_cast<IPointCollection*>(this);
    } else if (iid == IID_ISegmentCollection && curve) {
      *out = static_cast<ISegmentCollection*>(this);
    } else if (iid == IID_ITopologicalOperator && !envelope) {
      *out = static_cast<ITopologicalOperator*>(this);
    } else if (iid == IID_IRelationalOperator) {
      *out = static_cast<IRelationalOperator*>(this);
    } else if (iid == IID_IProximityOperator) {
      *out = static_cast<IProximityOperator*>(this);
    } else if (iid == IID_IArea && (envelope || kind_ == formix::kGeometryPolygon)) {
      *out = static_cast<IArea*>(this);
    } else if (iid == IID_ICurve && curve) {
      *out = static_cast<ICurve*>(this);
    } else if (iid == IID_IGeodeticMeasure && !point) {
      *out = static_cast<IGeodeticMeasure*>(this);
    } else if (iid == IID_IClone) {
      *out = static_cast<IClone*>(this);
    } else if (iid == IID_IZAware && !envelope) {
      *out = static_cast<IZAware*>(this);
    } else if (iid == IID_IMAware && !envelope) {
      *out = static_cast<IMAware*>(this);
    } else if (iid == IID_ICurveDensify && curve) {
      *out = static_cast<ICurveDensify*>(this);
    } else if (iid == IID_IGeneralize && curve) {
      *out = static_cast<IGeneralize*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  // Borrowed pointer, null when there is no geometry; it is invalid once the geometry is replaced.
  const OGRGeometry* Ogr() const { return geom_.get(); }
  int Kind() const { return kind_; }

  // --- IGeometry
  HRESULT get_GeometryType(LONG* type) override { return Out(type, kind_); }
  HRESULT get_Dimension(LONG* dimension) override {
    return Out(dimension, kind_ == formix::kGeometryPoint || kind_ == formix::kGeometryMultipoint ? 0
                          : kind_ == formix::kGeometryPolyline                                     ? 1
                                                                                                   : 2);
  }
  // An object without a spatial reference returns S_FALSE and a null pointer. S_FALSE passes
  // SUCCEEDED, so callers that need a reference must compare with S_OK.
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = sr_.get();
    if (*sr) (*sr)->AddRef();
    return *sr ? S_OK : S_FALSE;
  }
  // Changes the label and leaves the coordinates alone; Project is the method that moves them.
  HRESULT putref_SpatialReference(ISpatialReference* sr) override {
    sr_ = sr;
    return S_OK;
  }
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override {
    if (!empty) return E_POINTER;
    *empty = Bool(IsEmpty());
    return S_OK;
  }
  HRESULT SetEmpty() override {
    geom_.reset();
    zmin_ = zmax_ = std::nan("");
    return S_OK;
  }
  // The target takes over this geometry's spatial reference even when it ends up empty.
  HRESULT QueryEnvelope(IEnvelope* target) override {
    if (!target) return E_POINTER;
    target->putref_SpatialReference(sr_.get());
    if (IsEmpty()) return target->SetEmpty();
    OGREnvelope e;
    geom_->getEnvelope(&e);
    HRESULT hr = target->PutCoords(e.MinX, e.MinY, e.MaxX, e.MaxY);
    // Heights are handed on from one envelope to another, provided a range is set and the target
    // answers IEnvelopeZ.
    if (SUCCEEDED(hr) && kind_ == formix::kGeometryEnvelope && std::isfinite(zmin_))
      if (ComPtr<IEnvelopeZ> heights = ComPtr<IEnvelope>(target).As<IEnvelopeZ>()) heights->PutZCoords(zmin_, zmax_);
    return hr;
  }
  HRESULT get_Envelope(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    // The new object starts with one reference, which passes to the caller on success and is
    // released on failure.
    auto* e = new Geometry(formix::kGeometryEnvelope);
    HRESULT hr = QueryEnvelope(static_cast<IEnvelope*>(e));
    if (FAILED(hr)) {
      e->Release();
      return hr;
    }
    *extent = static_cast<IEnvelope*>(e);
    return S_OK;
  }
  // Tries the cheapest way first: equal systems swap the reference, then an installed
  // transformation may take the case, and OGR's own transformation comes last. An empty geometry
  // reaching that last stage just gets the new reference.
  HRESULT Project(ISpatialReference* target) override {
    if (!target) return E_POINTER;
    if (!sr_) return ReportError(E_FAIL, IID_IGeometry, L"A geometry without a spatial reference cannot be projected.");
    const OGRSpatialReference* from = formix::GetOgrSpatialReference(sr_.get());
    const OGRSpatialReference* to = formix::GetOgrSpatialReference(target);
    if (!from || !to) return ReportError(E_FAIL, IID_IGeometry, L"Projection needs two known coordinate systems.");
    if (from == to || from->IsSame(to)) {
      sr_ = target;
      return S_OK;
    }
    // A transformation the caller put in force joins the two geographic systems.
    if (HRESULT installed = S_OK; formix::ProjectWithInstalledTransformation(static_cast<IPoint*>(this), target, &installed))
      return installed;
    if (!IsEmpty()) {
      std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(from, to));
      if (!ct) return ReportError(E_FAIL, IID_IGeometry, L"No transformation between the two coordinate systems.");
      // The transformation runs on a copy, so a failure leaves coordinates and reference as they
      // were.
      std::unique_ptr<OGRGeometry> copy(geom_->clone());
      if (kind_ == formix::kGeometryEnvelope) {
        // Densify the rectangle so that its projected extent follows curved edges.
        copy->segmentize(std::max(envelope_.MaxX - envelope_.MinX, envelope_.MaxY - envelope_.MinY) / 32.0);
      }
      CPLPushErrorHandler(CPLQuietErrorHandler);
      OGRErr err = copy->transform(ct.get());
      CPLPopErrorHandler();
      if (err != OGRERR_NONE) return ReportError(E_FAIL, IID_IGeometry, L"The geometry cannot be projected into the target system.");
      // The projected outline is reduced to its bounding box, because an envelope has to stay an
      // axis-parallel rectangle.
      if (kind_ == formix::kGeometryEnvelope) {
        OGREnvelope e;
        copy->getEnvelope(&e);
        SetRectangle(e.MinX, e.MinY, e.MaxX, e.MaxY);
      } else {
        geom_ = std::move(copy);
      }
    }
    sr_ = target;
    return S_OK;
  }

  // --- IPoint
  HRESULT get_X(double* x) override { return PointCoord(x, true); }
  HRESULT get_Y(double* y) override { return PointCoord(y, false); }
  // The other ordinate is kept, or taken as 0 on an empty point: put_X(5) on an empty point gives
  // (5, 0).
  HRESULT put_X(double x) override {
    double y = IsEmpty() ? 0.0 : Pt()->getY();
    return PutCoords(x, y);
  }
  HRESULT put_Y(double y) override {
    double x = IsEmpty() ? 0.0 : Pt()->getX();
    return PutCoords(x, y);
  }
  // Builds a new point instead of changing the old one, so it works on an object without a
  // geometry as well.
  HRESULT PutCoords(double x, double y) override {
    auto point = std::make_unique<OGRPoint>(x, y);
    // The point keeps its height and measure.
    if (geom_ && geom_->Is3D()) point->setZ(IsEmpty() ? 0.0 : Pt()->getZ());
    // On an empty point a missing height becomes 0, while a missing measure becomes NaN, the value
    // for unknown.
    if (geom_ && geom_->IsMeasured()) point->setM(IsEmpty() ? std::nan("") : Pt()->getM());
    geom_ = std::move(point);
    return S_OK;
  }
  // NaN tells a point without a height from one at height 0.
  HRESULT get_Z(double* z) override {
    if (!z) return E_POINTER;
    if (IsEmpty()) return ReportError(E_FAIL, IID_IPoint, L"The point is empty.");
    *z = geom_->Is3D() ? Pt()->getZ() : std::nan("");
    return S_OK;
  }
  // OGR's setZ also makes the point three-dimensional, so get_Z returns the value from then on.
  HRESULT put_Z(double z) override {
    if (IsEmpty()) return ReportError(E_FAIL, IID_IPoint, L"The point is empty.");
    static_cast<OGRPoint*>(geom_.get())->setZ(z);
    return S_OK;
  }
  HRESULT get_M(double* m) override {
    if (!m) return E_POINTER;
    if (IsEmpty()) return ReportError(E_FAIL, IID_IPoint, L"The point is empty.");
    *m = geom_->IsMeasured() ? Pt()->getM() : std::nan("");
    return S_OK;
  }
  HRESULT put_M(double m) override {
    if (IsEmpty()) return ReportError(E_FAIL, IID_IPoint, L"The point is empty.");
    static_cast<OGRPoint*>(geom_.get())->setM(m);
    return S_OK;
  }

  // --- IZAware, IMAware
  HRESULT get_ZAware(VARIANT_BOOL* aware) override {
    if (!aware) return E_POINTER;
    *aware = Bool(geom_ && geom_->Is3D());
    return S_OK;
  }
  HRESULT put_ZAware(VARIANT_BOOL aware) override {
    if (geom_) geom_->set3D(aware ? TRUE : FALSE);
    return S_OK;
  }
  HRESULT get_MAware(VARIANT_BOOL* aware) override {
    if (!aware) return E_POINTER;
    *aware = Bool(geom_ && geom_->IsMeasured());
    return S_OK;
  }
  HRESULT put_MAware(VARIANT_BOOL aware) override {
    if (!geom_) return S_OK;
    // The old state is remembered so that measures already present survive a repeated switch-on.
    bool was = geom_->IsMeasured();
    geom_->setMeasured(aware ? TRUE : FALSE);
    // New measures are unknown.
    if (aware && !was) SetMeasures(geom_.get(), std::nan(""));
    return S_OK;
  }
  HRESULT QueryCoords(double* x, double* y) override {
    if (!x || !y) return E_POINTER;
    if (IsEmpty()) return ReportError(E_FAIL, IID_IPoint, L"The point is empty.");
    *x = Pt()->getX();
    *y = Pt()->getY();
    return S_OK;
  }

  // --- IEnvelope
  HRESULT get_XMin(double* v) override { return EnvCoord(v, envelope_.MinX); }
  HRESULT get_YMin(double* v) override { return EnvCoord(v, envelope_.MinY); }
  HRESULT get_XMax(double* v) override { return EnvCoord(v, envelope_.MaxX); }
  HRESULT get_YMax(double* v) override { return EnvCoord(v, envelope_.MaxY); }
  HRESULT put_XMin(double v) override { return PutEnv(v, 0); }
  HRESULT put_YMin(double v) override { return PutEnv(v, 1); }
  HRESULT put_XMax(double v) override { return PutEnv(v, 2); }
  HRESULT put_YMax(double v) override { return PutEnv(v, 3); }
  // Opposite corners may come in any order: (10, 5, 0, 0) is stored as 0, 0, 10, 5. NaN and
  // infinity are refused before anything changes.
  HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) override {
    if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax)) {
      return ReportError(E_INVALIDARG, IID_IEnvelope, L"Envelope coordinates must be finite numbers.");
    }
    SetRectangle(std::min(xmin, xmax), std::min(ymin, ymax), std::max(xmin, xmax), std::max(ymin, ymax));
    return S_OK;
  }
  // Fails on an empty envelope, while the single getters return NaN. Union and Intersect use that
  // failure to recognise an empty argument.
  HRESULT QueryCoords(double* xmin, double* ymin, double* xmax, double* ymax) override {
    if (!xmin || !ymin || !xmax || !ymax) return E_POINTER;
    if (IsEmpty()) return ReportError(E_FAIL, IID_IEnvelope, L"The envelope is empty.");
    *xmin = envelope_.MinX;
    *ymin = envelope_.MinY;
    *xmax = envelope_.MaxX;
    *ymax = envelope_.MaxY;
    return S_OK;
  }
  HRESULT get_Width(double* v) override { return Out(v, IsEmpty() ? 0.0 : envelope_.MaxX - envelope_.MinX); }
  HRESULT get_Height(double* v) override { return Out(v, IsEmpty() ? 0.0 : envelope_.MaxY - envelope_.MinY); }
  // Keeps the size and moves the middle. An empty envelope becomes a rectangle of no size at the
  // point.
  HRESULT CenterAt(IPoint* center) override {
    if (!center) return E_POINTER;
    double x, y;
    HRESULT hr = center->QueryCoords(&x, &y);
    if (FAILED(hr)) return hr;
    double w = IsEmpty() ? 0.0 : envelope_.MaxX - envelope_.MinX, h = IsEmpty() ? 0.0 : envelope_.MaxY - envelope_.MinY;
    SetRectangle(x - w / 2, y - h / 2, x + w / 2, y + h / 2);
    return S_OK;
  }
  // The middle stays where it is. A 10 by 4 envelope with dx = dy = 0.5 becomes 5 by 2 as a ratio,
  // and 11 by 5 as a distance, which is added on both sides.
  HRESULT Expand(double dx, double dy, VARIANT_BOOL asRatio) override {
    if (IsEmpty()) return S_OK;
    double w = envelope_.MaxX - envelope_.MinX, h = envelope_.MaxY - envelope_.MinY;
    double cx = envelope_.MinX + w / 2, cy = envelope_.MinY + h / 2;
    if (asRatio) {
      w *= dx;
      h *= dy;
    } else {
      w += 2 * dx;
      h += 2 * dy;
    }
    // Distances of -3 on a 10 by 4 envelope would give a height of -2; the call fails and the
    // envelope stays as it was.
    if (w < 0 || h < 0) return ReportError(E_INVALIDARG, IID_IEnvelope, L"The envelope cannot shrink below nothing.");
    SetRectangle(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2);
    return S_OK;
  }
  HRESULT Union(IEnvelope* other) override {
    if (!other) return E_POINTER;
    double a, b, c, d;
    if (FAILED(other->QueryCoords(&a, &b, &c, &d))) return S_OK;  // an empty envelope adds nothing
    // The envelope holds no usable rectangle yet, so it takes the other one as it is.
    if (IsEmpty()) {
      SetRectangle(a, b, c, d);
    } else {
      SetRectangle(std::min(a, envelope_.MinX), std::min(b, envelope_.MinY), std::max(c, envelope_.MaxX), std::max(d, envelope_.MaxY));
    }
    return S_OK;
  }
  // An empty operand on either side leaves this envelope empty.
  HRESULT Intersect(IEnvelope* other) override {
    if (!other) return E_POINTER;
    double a, b, c, d;
    if (IsEmpty()) return S_OK;
    if (FAILED(other->QueryCoords(&a, &b, &c, &d))) return SetEmpty();
    double x0 = std::max(a, envelope_.MinX), y0 = std::max(b, envelope_.MinY), x1 = std::min(c, envelope_.MaxX),
           y1 = std::min(d, envelope_.MaxY);
    // Rectangles that merely touch still intersect: 0 to 10 and 10 to 20 leave a strip of zero
    // width, not an empty envelope.
    if (x0 > x1 || y0 > y1) return SetEmpty();
    SetRectangle(x0, y0, x1, y1);
    return S_OK;
  }

  // --- IEnvelopeZ
  HRESULT get_ZMin(double* z) override { return Out(z, zmin_); }
  HRESULT get_ZMax(double* z) override { return Out(z, zmax_); }
  HRESULT PutZCoords(double zmin, double zmax) override {
    // NaN for both bounds clears the range. NaN for just one of them falls through to the check
    // below and is refused.
    if (std::isnan(zmin) && std::isnan(zmax)) {
      zmin_ = zmax_ = zmin;
      return S_OK;
    }
    if (!std::isfinite(zmin) || !std::isfinite(zmax))
      return ReportError(E_INVALIDARG, IID_IEnvelopeZ, L"Envelope heights must be finite numbers.");
    zmin_ = std::min(zmin, zmax);
    zmax_ = std::max(zmin, zmax);
    return S_OK;
  }

  // --- IPointCollection
  HRESULT get_PointCount(LONG* count) override {
    if (!count) return E_POINTER;
    LONG n = 0;
    ForEachPoint([&](const OGRPoint&) { ++n; });
    *count = n;
    return S_OK;
  }
  // The index runs on across the parts: with parts of 3 and 2 points, index 4 is the second point
  // of the second part. A negative index matches nothing and ends in the error.
  HRESULT QueryPointCoords(LONG index, double* x, double* y) override {
    if (!x || !y) return E_POINTER;
    LONG i = 0;
    bool found = false;
    ForEachPoint([&](const OGRPoint& p) {
      if (i++ == index) {
        *x = p.getX();
        *y = p.getY();
        found = true;
      }
    });
    return found ? S_OK : ReportError(E_INVALIDARG, IID_IPointCollection, L"Point index " + std::to_wstring(index) + L" is out of range.");
  }
  // A multipoint takes the point directly; the curve kinds add it to the part that LastPart
  // returns.
  HRESULT AddPointCoords(double x, double y) override {
    if (!std::isfinite(x) || !std::isfinite(y)) return ReportError(E_INVALIDARG, IID_IPointCollection, L"Coordinates must be finite numbers.");
    if (kind_ == formix::kGeometryMultipoint) {
      if (!geom_) geom_ = std::make_unique<OGRMultiPoint>();
      static_cast<OGRMultiPoint*>(geom_.get())->addGeometryDirectly(new OGRPoint(x, y));
      return S_OK;
    }
    OGRSimpleCurve* part = LastPart(false);
    // For a polygon this part belongs to pending_, so the point reaches geom_ at the next
    // RefreshPending or LastPart.
    part->addPoint(x, y);
    return S_OK;
  }
  // The array holds x and y in turn, 2 * count numbers. The loop stops at the first bad pair, and
  // the points before it stay added.
  HRESULT AddPoints(LONG count, const double* xy) override {
    if (count < 0) return E_INVALIDARG;
    if (count > 0 && !xy) return E_POINTER;
    for (LONG i = 0; i < count; ++i) {
      HRESULT hr = AddPointCoords(xy[2 * i], xy[2 * i + 1]);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // --- ISegmentCollection
  HRESULT get_PartCount(LONG* count) override {
    if (!count) return E_POINTER;
    LONG n = 0;
    ForEachPart([&](const OGRSimpleCurve&) { ++n; });
    *count = n;
    return S_OK;
  }
  HRESULT get_PartPointCount(LONG part, LONG* count) override {
    if (!count) return E_POINTER;
    LONG i = 0;
    bool found = false;
    ForEachPart([&](const OGRSimpleCurve& c) {
      if (i++ == part) {
        *count = c.getNumPoints();
        found = true;
      }
    });
    return found ? S_OK : ReportError(E_INVALIDARG, IID_ISegmentCollection, L"Part " + std::to_wstring(part) + L" does not exist.");
  }
  HRESULT StartNewPart() override {
    LastPart(true);
    return S_OK;
  }
  // Replaces the content by the outline of the extent. An empty extent fails in QueryCoords,
  // before anything changes.
  HRESULT SetRectangle(IEnvelope* extent) override {
    if (!extent) return E_POINTER;
    double a, b, c, d;
    HRESULT hr = extent->QueryCoords(&a, &b, &c, &d);
    if (FAILED(hr)) return hr;
    auto ring = std::make_unique<OGRLinearRing>();
    // Clockwise, the outer ring orientation of the platform.
    ring->addPoint(a, b);
    ring->addPoint(a, d);
    ring->addPoint(c, d);
    ring->addPoint(c, b);
    ring->addPoint(a, b);
    if (kind_ == formix::kGeometryPolygon) {
      auto poly = std::make_unique<OGRPolygon>();
      poly->addRingDirectly(ring.release());
      geom_ = std::move(poly);
    } else {
      // A polyline is stored as a collection of paths, the form in which LastPart can add to it.
      auto lines = std::make_unique<OGRMultiLineString>();
      auto line = std::make_unique<OGRLineString>();
      line->addSubLineString(ring.get());
      lines->addGeometryDirectly(line.release());
      geom_ = std::move(lines);
    }
    ComPtr<ISpatialReference> sr;
    // S_FALSE means that the extent has no reference; this geometry then keeps its own.
    if (extent->get_SpatialReference(&sr) == S_OK) sr_ = sr;
    return S_OK;
  }

  // --- ITopologicalOperator
  HRESULT Buffer(double distance, IGeometry** result) override {
    // 30 is the number of segments per quarter circle, so a buffered point gets about 120 sides.
    // The polygon kind makes an empty input yield an empty polygon.
    return Derived(result, [&](const OGRGeometry& g) { return g.Buffer(distance, 30); }, formix::kGeometryPolygon);
  }
  HRESULT Union(IGeometry* other, IGeometry** result) override {
    return Binary(other, result, [](const OGRGeometry& a, const OGRGeometry& b) { return a.Union(&b); });
  }
  HRESULT Intersect(IGeometry* other, IGeometry** result) override {
    return Binary(other, result, [](const OGRGeometry& a, const OGRGeometry& b) { return a.Intersection(&b); });
  }
  HRESULT Difference(IGeometry* other, IGeometry** result) override {
    return Binary(other, result, [](const OGRGeometry& a, const OGRGeometry& b) { return a.Difference(&b); });
  }
  // An envelope is stored as a rectangle polygon, so clipping is an ordinary intersection with it.
  HRESULT Clip(IEnvelope* extent, IGeometry** result) override {
    if (!extent) return E_POINTER;
    return Intersect(static_cast<IGeometry*>(extent), result);
  }
  HRESULT Simplify() override {
    if (IsEmpty()) return S_OK;
    std::unique_ptr<OGRGeometry> fixed;
    if (kind_ == formix::kGeometryPolygon) {
      fixed.reset(geom_->MakeValid());
    } else {
      // A zero tolerance only drops repeated vertices.
      fixed.reset(geom_->SimplifyPreserveTopology(0.0));
    }
    // Nothing has been stored up to here, so the geometry keeps its shape on failure.
    if (!fixed) return ReportError(E_FAIL, IID_ITopologicalOperator, L"The geometry cannot be simplified.");
    SetOgr(std::move(fixed));
    return S_OK;
  }
  HRESULT Densify(double maxSegmentLength) override {
    // The negated test also refuses NaN. Existing vertices stay; segmentize adds points between
    // them.
    if (!(maxSegmentLength > 0)) return ReportError(E_INVALIDARG, IID_ITopologicalOperator, L"The densify length must be positive.");
    if (!IsEmpty()) geom_->segmentize(maxSegmentLength);
    return S_OK;
  }
  // The simplification that preserves topology is used, which keeps a polygon's rings from
  // collapsing or crossing. An offset of 0 is valid and changes nothing.
  HRESULT Generalize(double maxAllowableOffset) override {
    if (maxAllowableOffset < 0) return ReportError(E_INVALIDARG, IID_ITopologicalOperator, L"The offset cannot be negative.");
    if (IsEmpty() || maxAllowableOffset == 0) return S_OK;
    std::unique_ptr<OGRGeometry> g(geom_->SimplifyPreserveTopology(maxAllowableOffset));
    if (!g) return ReportError(E_FAIL, IID_ITopologicalOperator, L"The geometry cannot be generalized.");
    SetOgr(std::move(g));
    return S_OK;
  }

  // --- ICurveDensify
  HRESULT DensifyCurves(double maxSegmentLength, double maxDeviation) override {
    // A deviation of 0 or below asks for the library's own angle step; a positive one keeps every chord
    // within that distance of its arc.
    if (!std::isfinite(maxSegmentLength) || !std::isfinite(maxDeviation))
      return ReportError(E_INVALIDARG, IID_ICurveDensify, L"The densify length and deviation must be finite.");
    if (IsEmpty()) return S_OK;
    // Arcs go first, because a length limit can be applied to straight pieces afterwards. The step
    // is derived from the largest arc, as larger radii need finer angles for the same deviation; 0
    // selects OGR's default step.
    if (geom_->hasCurveGeometry()) {
      const double step = maxDeviation > 0.0 ? AngleStepForDeviation(LargestArcRadius(geom_.get()), maxDeviation) : 0.0;
      std::unique_ptr<OGRGeometry> linear(geom_->getLinearGeometry(step));
      if (!linear) return ReportError(E_FAIL, IID_ICurveDensify, L"The curves cannot be replaced by segments.");
      SetOgr(std::move(linear));
    }
    // Splits the chords as well as the segments that were straight before. A length of 0 or below
    // sets no limit.
    if (maxSegmentLength > 0) geom_->segmentize(maxSegmentLength);
    return S_OK;
  }

  // --- IGeneralize
  HRESULT GeneralizeCurve(double maxAllowableOffset, VARIANT_BOOL) override {
    // NaN would slip past the test for negative offsets in Generalize, so it is caught here. The
    // second argument has no effect.
    if (!std::isfinite(maxAllowableOffset))
      return ReportError(E_INVALIDARG, IID_IGeneralize, L"The offset must be finite.");
    return Generalize(maxAllowableOffset);
  }

  // --- IRelationalOperator
  HRESULT Contains(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Contains(&b); }); }
  HRESULT Crosses(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Crosses(&b); }); }
  // Passes true as the answer for an empty operand, since an empty geometry shares no point with
  // another; the other tests answer false.
  HRESULT Disjoint(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Disjoint(&b); }, true); }
  HRESULT Equals(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Equals(&b); }); }
  HRESULT Overlaps(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Overlaps(&b); }); }
  HRESULT Touches(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Touches(&b); }); }
  HRESULT Within(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Within(&b); }); }
  HRESULT Intersects(IGeometry* o, VARIANT_BOOL* r) override { return Test(o, r, [](auto& a, auto& b) { return a.Intersects(&b); }); }
  HRESULT Relate(IGeometry* o, BSTR pattern, VARIANT_BOOL* r) override {
    std::string p = BString(pattern).ToUtf8();
    // A pattern has one character for each cell of the three by three matrix of interior, boundary
    // and exterior. Capital letters are required.
    if (p.size() != 9 || p.find_first_not_of("TF*012") != std::string::npos) {
      return ReportError(E_INVALIDARG, IID_IRelationalOperator, L"\"" + BString(pattern).str() + L"\" is not a DE-9IM pattern.");
    }
    return Test(o, r, [&](auto& a, auto& b) {
      // OGR has no relate pattern test of its own: compare with the GEOS matrix.
      GEOSContextHandle_t ctx = OGRGeometry::createGEOSContext();
      // Both exports belong to the context and have to be destroyed before it is freed. A failed
      // export is null and gives no match.
      GEOSGeom ga = a.exportToGEOS(ctx), gb = b.exportToGEOS(ctx);
      // GEOS returns 1 for a match, 0 for none and 2 for an error, hence the comparison with 1
      // instead of a plain truth test.
      bool match = ga && gb && GEOSRelatePattern_r(ctx, ga, gb, p.c_str()) == 1;
      if (ga) GEOSGeom_destroy_r(ctx, ga);
      if (gb) GEOSGeom_destroy_r(ctx, gb);
      OGRGeometry::freeGEOSContext(ctx);
      return match;
    });
  }

  // --- IProximityOperator
  HRESULT ReturnDistance(IGeometry* other, double* distance) override {
    if (!distance) return E_POINTER;
    std::unique_ptr<OGRGeometry> b;
    HRESULT hr = OtherInMySystem(other, &b);
    if (FAILED(hr)) return hr;
    if (IsEmpty() || !b) return ReportError(E_FAIL, IID_IProximityOperator, L"The distance of an empty geometry is undefined.");
    *distance = geom_->Distance(b.get());
    // OGR reports a failed computation as a negative distance.
    return *distance < 0 ? ReportError(E_FAIL, IID_IProximityOperator, L"The distance cannot be computed.") : S_OK;
  }

  // --- IArea
  HRESULT get_Area(double* area) override {
    if (!area) return E_POINTER;
    *area = IsEmpty() ? 0.0 : OGR_G_Area(OGRGeometry::ToHandle(geom_.get()));
    return S_OK;
  }
  HRESULT get_Centroid(IPoint** centroid) override {
    return PointResult(centroid, [&](OGRPoint* p) { return geom_->Centroid(p) == OGRERR_NONE; });
  }
  // A label point lies on the shape itself, which a centroid does not promise: the centroid of a
  // U-shaped polygon can fall in the gap.
  HRESULT get_LabelPoint(IPoint** point) override {
    return PointResult(point, [&](OGRPoint* p) {
      std::unique_ptr<OGRGeometry> s(OGRGeometry::FromHandle(OGR_G_PointOnSurface(OGRGeometry::ToHandle(geom_.get()))));
      if (!s || wkbFlatten(s->getGeometryType()) != wkbPoint) return false;
      *p = *s->toPoint();
      return true;
    });
  }

  // --- ICurve
  HRESULT get_Length(double* length) override {
    if (!length) return E_POINTER;
    double total = 0.0;
    ForEachPart([&](const OGRSimpleCurve& c) { total += c.get_Length(); });
    *length = total;
    return S_OK;
  }

  // --- IGeodeticMeasure
  HRESULT get_GeodesicLength(double* meters) override {
    if (!meters) return E_POINTER;
    double a, f;
    std::unique_ptr<OGRGeometry> g;
    HRESULT hr = Geographic(&g, &a, &f);
    if (FAILED(hr)) return hr;
    double total = 0.0;
    if (g) {
      auto walk = [&](const OGRSimpleCurve& c) {
        for (int i = 1; i < c.getNumPoints(); ++i) {
          // GeodesicDistance expects the squared eccentricity, so the flattening is turned into
          // it: e2 = (2 - f) * f.
          total += GeodesicDistance(c.getX(i - 1), c.getY(i - 1), c.getX(i), c.getY(i), formix::kUnitMeters, nullptr, nullptr, a,
                                    (2 - f) * f);
        }
      };
      ForEachPartOf(g.get(), walk);
    }
    *meters = total;
    return S_OK;
  }
  HRESULT get_GeodesicArea(double* squareMeters) override {
    if (!squareMeters) return E_POINTER;
    *squareMeters = 0.0;
    // Points and lines have no area, which is an answer of 0 and not an error, even without a
    // spatial reference.
    if (kind_ != formix::kGeometryPolygon && kind_ != formix::kGeometryEnvelope) return S_OK;
    double a, f;
    std::unique_ptr<OGRGeometry> g;
    HRESULT hr = Geographic(&g, &a, &f);
    if (FAILED(hr) || !g) return hr;
    *squareMeters = formix::GeodesicPolygonArea(*g, a, f);
    return S_OK;
  }

  // --- IClone
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    // The coordinates are copied, while the spatial reference object is shared by both geometries.
    auto* g = new Geometry(kind_, geom_ ? std::unique_ptr<OGRGeometry>(geom_->clone()) : nullptr, sr_.get());
    g->zmin_ = zmin_;
    g->zmax_ = zmax_;
    *copy = static_cast<IClone*>(g);
    return S_OK;
  }
  HRESULT Assign(IClone* source) override {
    // A null or foreign source gives null here and is refused with the same message as another
    // kind.
    auto* other = dynamic_cast<Geometry*>(source);
    if (!other || other->kind_ != kind_) return ReportError(E_INVALIDARG, IID_IClone, L"Only a geometry of the same kind can be assigned.");
    SetOgr(other->geom_ ? std::unique_ptr<OGRGeometry>(other->geom_->clone()) : nullptr);
    sr_ = other->sr_;
    zmin_ = other->zmin_;
    zmax_ = other->zmax_;
    return S_OK;
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    auto* o = dynamic_cast<Geometry*>(other);
    // Two empty geometries of one kind are equal. The emptiness test comes before Equals, so geom_
    // is not read when it is null. Spatial references are not compared.
    bool same = o && o->kind_ == kind_ && (IsEmpty() == o->IsEmpty()) && (IsEmpty() || geom_->Equals(o->geom_.get()));
    *equal = Bool(same);
    return S_OK;
  }
  // Asks whether both pointers are the same object, whereas IsEqual compares the shapes.
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = Bool(static_cast<IClone*>(this) == other);
    return S_OK;
  }

  // Main entry for a new geometry. An empty one is stored as null. For an envelope the shape is
  // replaced by its bounding rectangle, which keeps envelope_ and geom_ in step.
  void SetOgr(std::unique_ptr<OGRGeometry> g) {
    if (g && g->IsEmpty()) g.reset();
    if (kind_ == formix::kGeometryEnvelope && g) {
      OGREnvelope e;
      g->getEnvelope(&e);
      SetRectangle(e.MinX, e.MinY, e.MaxX, e.MaxY);
      return;
    }
    geom_ = std::move(g);
  }

 private:
  template <class T, class V>
  static HRESULT Out(T* out, V value) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
  }
  // Covers both forms of empty: no geometry, and an OGR geometry without points.
  bool IsEmpty() const { return !geom_ || geom_->IsEmpty(); }
  // Must be called on a non-empty point; the callers test IsEmpty first.
  const OGRPoint* Pt() const { return geom_->toPoint(); }
  HRESULT PointCoord(double* v, bool x) {
    if (!v) return E_POINTER;
    if (IsEmpty()) return ReportError(E_FAIL, IID_IPoint, L"The point is empty.");
    *v = x ? Pt()->getX() : Pt()->getY();
    return S_OK;
  }
  // Reading a side of an empty envelope succeeds with NaN.
  HRESULT EnvCoord(double* v, double value) {
    if (!v) return E_POINTER;
    *v = IsEmpty() ? std::nan("") : value;
    return S_OK;
  }
  // Sets one side, numbered 0 to 3 for xmin, ymin, xmax, ymax, and puts the sides back in order.
  // On an envelope with x from 0 to 10, an xmin of 15 gives 10 to 15.
  HRESULT PutEnv(double v, int which) {
    if (!std::isfinite(v)) return ReportError(E_INVALIDARG, IID_IEnvelope, L"Envelope coordinates must be finite numbers.");
    OGREnvelope e = IsEmpty() ? OGREnvelope() : envelope_;
    // The first side set on an empty envelope fills all four, which gives a rectangle of no size
    // at (v, v) for the next calls to widen.
    if (IsEmpty()) e.MinX = e.MinY = e.MaxX = e.MaxY = v;
    (which == 0 ? e.MinX : which == 1 ? e.MinY : which == 2 ? e.MaxX : e.MaxY) = v;
    SetRectangle(std::min(e.MinX, e.MaxX), std::min(e.MinY, e.MaxY), std::max(e.MinX, e.MaxX), std::max(e.MinY, e.MaxY));
    return S_OK;
  }
  // Writes envelope_ and the matching polygon in geom_ together; the getters read the first and
  // the OGR operations the second. Callers pass the bounds already in order.
  void SetRectangle(double x0, double y0, double x1, double y1) {
    envelope_.MinX = x0;
    envelope_.MinY = y0;
    envelope_.MaxX = x1;
    envelope_.MaxY = y1;
    auto ring = new OGRLinearRing();
    ring->addPoint(x0, y0);
    ring->addPoint(x0, y1);
    ring->addPoint(x1, y1);
    ring->addPoint(x1, y0);
    ring->addPoint(x0, y0);
    auto poly = std::make_unique<OGRPolygon>();
    poly->addRingDirectly(ring);
    geom_ = std::move(poly);
  }

  template <class F>
  static void ForEachPartOf(const OGRGeometry* g, F&& f) {
    if (!g) return;
    switch (wkbFlatten(g->getGeometryType())) {
      case wkbLineString:
      case wkbLinearRing:
        f(*g->toSimpleCurve());
        break;
      case wkbPolygon:
        // A plain polygon holds linear rings, so the cast to a simple curve is valid.
        for (const OGRCurve* ring : *g->toPolygon()) f(*static_cast<const OGRSimpleCurve*>(ring));
        break;
      case wkbMultiLineString:
      case wkbMultiPolygon:
      case wkbGeometryCollection:
        // Multi types hold lines or polygons, and collections may nest, so the walk descends until
        // it meets a line or ring.
        for (const OGRGeometry* part : *g->toGeometryCollection()) ForEachPartOf(part, f);
        break;
      // Points and curved types give no parts. CreateGeometry and Replace keep curves out by
      // turning them into segments or refusing them.
      default:
        break;
    }
  }
  template <class F>
  void ForEachPart(F&& f) const {
    ForEachPartOf(geom_.get(), f);
  }
  template <class F>
  void ForEachPoint(F&& f) const {
    if (!geom_) return;
    // A multipoint object may hold a single OGR point, so both forms are visited.
    if (kind_ == formix::kGeometryMultipoint) {
      OGRwkbGeometryType t = wkbFlatten(geom_->getGeometryType());
      if (t == wkbPoint) {
        f(*geom_->toPoint());
      } else if (t == wkbMultiPoint) {
        for (const OGRPoint* p : *geom_->toMultiPoint()) f(*p);
      }
      return;
    }
    ForEachPart([&](const OGRSimpleCurve& c) {
      // One point object is reused for the whole part, so a callback must copy what it wants to
      // keep.
      OGRPoint p;
      for (int i = 0; i < c.getNumPoints(); ++i) {
        c.getPoint(i, &p);
        f(p);
      }
    });
  }
  // The part that new points go to: polylines collect paths, polygons rings (each ring
  // its own polygon until the rings are organized on use).
  OGRSimpleCurve* LastPart(bool startNew) {
    if (kind_ == formix::kGeometryPolyline) {
      // A single line is wrapped into a collection first, so that further paths can join it;
      // addGeometry copies the line.
      if (!geom_ || wkbFlatten(geom_->getGeometryType()) != wkbMultiLineString) {
        auto lines = std::make_unique<OGRMultiLineString>();
        if (geom_) lines->addGeometry(geom_.get());
        geom_ = std::move(lines);
      }
      auto* lines = geom_->toMultiLineString();
      // A collection without paths gets one even when no new part was asked for, so the reference
      // below exists.
      if (startNew || lines->getNumGeometries() == 0) lines->addGeometryDirectly(new OGRLineString());
      return lines->getGeometryRef(lines->getNumGeometries() - 1);
    }
    // The first edit of a polygon copies its present rings into pending_, so new points continue
    // the existing shape instead of starting over.
    if (!pending_) {
      pending_ = std::make_unique<OGRMultiLineString>();
      ForEachPart([&](const OGRSimpleCurve& c) {
        auto* line = new OGRLineString();
        for (int i = 0; i < c.getNumPoints(); ++i) line->addPoint(c.getX(i), c.getY(i));
        pending_->addGeometryDirectly(line);
      });
    }
    if (startNew || pending_->getNumGeometries() == 0) pending_->addGeometryDirectly(new OGRLineString());
    geom_.reset(RingsToPolygon(*pending_));
    // Keep the rings as given until the next point arrives.
    return pending_->getGeometryRef(pending_->getNumGeometries() - 1);
  }
  static OGRGeometry* RingsToPolygon(const OGRMultiLineString& lines) {
    std::vector<OGRLinearRing*> rings;
    for (const OGRLineString* line : lines) {
      // The vertices are copied, so pending_ keeps its own lines for further points.
      auto* ring = new OGRLinearRing();
      ring->addSubLineString(line);
      rings.push_back(ring);
    }
    return formix::OrganizeRings(std::move(rings));
  }
  // Rebuilds the polygon from its pending rings. Code that reads geom_ after points were added has
  // to call this first; for the other kinds pending_ is null and nothing happens.
  void RefreshPending() {
    if (pending_) geom_.reset(RingsToPolygon(*pending_));
  }
  // Takes over *g on success. On false the geometry stays with the caller and this object is
  // unchanged.
  bool Replace(std::unique_ptr<OGRGeometry>* g, ISpatialReference* sr) {
    if (!*g) return false;
    // A point, the most common shape, fits a point without asking its type.
    const bool point = kind_ == formix::kGeometryPoint && typeid(**g) == typeid(OGRPoint);
    // An envelope is refused even though its content is a polygon, because its rectangle has to go
    // through SetRectangle. Curves are refused because the walks over parts handle straight
    // segments.
    if (!point && (KindOf(g->get()) != kind_ || kind_ == formix::kGeometryEnvelope || (*g)->hasCurveGeometry())) return false;
    // Pending rings left in place would overwrite the new geometry at the next RefreshPending.
    pending_.reset();
    // Skips the reference counting when the reference stays the same.
    if (sr_.get() != sr) sr_ = sr;
    SetOgr(std::move(*g));
    return true;
  }

  // Gives a copy of the other geometry in this one's system; the other object is not changed. S_OK
  // with a null copy means that the other geometry is empty, so callers have to test for it. This
  // object's pending rings are brought up to date on the way.
  HRESULT OtherInMySystem(IGeometry* other, std::unique_ptr<OGRGeometry>* out) {
    if (!other) return E_POINTER;
    RefreshPending();
    *out = formix::CloneOgrGeometry(other);
    // A null copy stands for an empty geometry or a foreign one, and get_IsEmpty decides which.
    if (!*out) {
      VARIANT_BOOL empty = VARIANT_TRUE;
      other->get_IsEmpty(&empty);
      if (empty) return S_OK;
      return ReportError(E_INVALIDARG, IID_IRelationalOperator, L"The other geometry is not a geometry of this library.");
    }
    ComPtr<ISpatialReference> theirs;
    other->get_SpatialReference(&theirs);
    const OGRSpatialReference* from = formix::GetOgrSpatialReference(theirs);
    const OGRSpatialReference* to = formix::GetOgrSpatialReference(sr_.get());
    // When either side has no known system, the coordinates are compared as they stand.
    if (from && to && from != to && !from->IsSame(to)) {
      std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(from, to));
      if (!ct || (*out)->transform(ct.get()) != OGRERR_NONE) {
        return ReportError(E_FAIL, IID_IRelationalOperator, L"The other geometry cannot be projected into this one's system.");
      }
    }
    return S_OK;
  }
  // Shared frame of the relational tests. The predicate runs on two non-empty geometries in one
  // system; with an empty operand emptyAnswer is returned instead.
  template <class F>
  HRESULT Test(IGeometry* other, VARIANT_BOOL* result, F&& f, bool emptyAnswer = false) {
    if (!result) return E_POINTER;
    std::unique_ptr<OGRGeometry> b;
    HRESULT hr = OtherInMySystem(other, &b);
    if (FAILED(hr)) return hr;
    *result = Bool(IsEmpty() || !b ? emptyAnswer : static_cast<bool>(f(*geom_, *b)));
    return S_OK;
  }
  // Shared frame for operations on this geometry alone. The function returns a new OGR geometry
  // whose ownership passes to g; `kind` decides the type of an empty result.
  template <class F>
  HRESULT Derived(IGeometry** result, F&& f, int kind) {
    if (!result) return E_POINTER;
    *result = nullptr;
    RefreshPending();
    std::unique_ptr<OGRGeometry> g;
    if (!IsEmpty()) {
      g.reset(f(*geom_));
      if (!g) return ReportError(E_FAIL, IID_ITopologicalOperator, L"The geometry operation failed.");
    }
    return formix::CreateGeometry(std::move(g), sr_.get(), result, kind);
  }
  template <class F>
  HRESULT Binary(IGeometry* other, IGeometry** result, F&& f) {
    if (!result) return E_POINTER;
    *result = nullptr;
    std::unique_ptr<OGRGeometry> b;
    HRESULT hr = OtherInMySystem(other, &b);
    if (FAILED(hr)) return hr;
    std::unique_ptr<OGRGeometry> g;
    if (IsEmpty() || !b) {
      if (!IsEmpty()) g.reset(geom_->clone());
    } else {
      g.reset(f(*geom_, *b));
      if (!g) return ReportError(E_FAIL, IID_ITopologicalOperator, L"The geometry operation failed.");
    }
    // The result of an operation on an envelope need not be a rectangle, and an envelope hint
    // would reduce it to its bounding box; so a polygon is asked for.
    return formix::CreateGeometry(std::move(g), sr_.get(), result, kind_ == formix::kGeometryEnvelope ? formix::kGeometryPolygon : kind_);
  }
  // Shared frame for the calls that yield a point: the function fills in p and returns false when
  // there is none. The result is a new two-dimensional point in this geometry's system.
  template <class F>
  HRESULT PointResult(IPoint** out, F&& f) {
    if (!out) return E_POINTER;
    *out = nullptr;
    RefreshPending();
    if (IsEmpty()) return ReportError(E_FAIL, IID_IArea, L"An empty geometry has no such point.");
    OGRPoint p;
    if (!f(&p)) return ReportError(E_FAIL, IID_IArea, L"The point cannot be computed.");
    auto* g = new Geometry(formix::kGeometryPoint, std::make_unique<OGRPoint>(p.getX(), p.getY()), sr_.get());
    *out = static_cast<IPoint*>(g);
    return S_OK;
  }
  // Prepares the geodesic measures: the ellipsoid's axis and flattening, and a copy in longitude
  // and latitude. For an empty geometry the copy stays null and the call still succeeds.
  HRESULT Geographic(std::unique_ptr<OGRGeometry>* out, double* a, double* f) {
    RefreshPending();
    const OGRSpatialReference* sr = formix::GetOgrSpatialReference(sr_.get());
    if (!sr) return ReportError(E_FAIL, IID_IGeodeticMeasure, L"Geodesic measures need a known coordinate system.");
    OGRErr err = OGRERR_NONE;
    *a = sr->GetSemiMajor(&err);
    // A sphere is described by an inverse flattening of 0, which has to become a flattening of 0
    // without a division.
    double inverse = sr->GetInvFlattening(&err);
    *f = inverse != 0 ? 1.0 / inverse : 0.0;
    if (IsEmpty()) return S_OK;
    out->reset(geom_->clone());
    if (!sr->IsGeographic()) {
      std::unique_ptr<OGRSpatialReference> gcs(sr->CloneGeogCS());
      // Makes x the longitude and y the latitude, the order in which the geodesic functions read
      // them.
      gcs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(sr, gcs.get()));
      if (!ct || (*out)->transform(ct.get()) != OGRERR_NONE) {
        return ReportError(E_FAIL, IID_IGeodeticMeasure, L"The geometry cannot be brought to its geographic system.");
      }
    }
    return S_OK;
  }

  // Fixed when the object is made; it decides the interfaces and how geom_ is to be read.
  int kind_;
  // Null when empty. For an envelope this is the rectangle as a polygon, kept equal to envelope_
  // by SetRectangle.
  std::unique_ptr<OGRGeometry> geom_;
  std::unique_ptr<OGRMultiLineString> pending_;  // polygon rings being built point by point
  // Meaningful while an envelope is not empty; readers test IsEmpty first.
  OGREnvelope envelope_;
  // Height range of an envelope; NaN when it has none.
  double zmin_ = std::nan("");
  double zmax_ = std::nan("");
  ComPtr<ISpatialReference> sr_;

  friend const OGRGeometry* formix::GetOgrGeometry(IGeometry*);
  friend bool formix::ReplaceOgrGeometry(IGeometry*, std::unique_ptr<OGRGeometry>*, ISpatialReference*);
  friend bool formix::ReplaceSoleOgrGeometry(formix::GeometryHandle*, std::unique_ptr<OGRGeometry>*, ISpatialReference*);
};

// Our own geometry behind an interface pointer, or null.
Geometry* OwnGeometry(IUnknown* unknown) {
  void* impl = nullptr;
  // The private query adds no reference, so the returned pointer is borrowed and must not be
  // released.
  if (!unknown || FAILED(unknown->QueryInterface(kGeometryImplId, &impl)) || !impl) return nullptr;
  return static_cast<Geometry*>(impl);
}

template <int Kind>
HRESULT CreateKind(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An outer object would need a separate inner IUnknown, which this class does not have.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* g = new (std::nothrow) Geometry(Kind);
  if (!g) return E_OUTOFMEMORY;
  // The query adds the caller's reference and Release drops the one from creation. If the kind
  // lacks the interface, that Release destroys the object.
  HRESULT hr = g->QueryInterface(iid, out);
  g->Release();
  return hr;
}

// These static objects register the factories when the library is loaded; the template argument
// fixes the kind that each class id creates.
const QzClassRegistrar kPoint(formix::CLSID_Point, L"Point", &CreateKind<formix::kGeometryPoint>);
const QzClassRegistrar kMultipoint(formix::CLSID_Multipoint, L"Multipoint", &CreateKind<formix::kGeometryMultipoint>);
const QzClassRegistrar kPolyline(formix::CLSID_Polyline, L"Polyline", &CreateKind<formix::kGeometryPolyline>);
const QzClassRegistrar kPolygon(formix::CLSID_Polygon, L"Polygon", &CreateKind<formix::kGeometryPolygon>);
const QzClassRegistrar kEnvelope(formix::CLSID_Envelope, L"Envelope", &CreateKind<formix::kGeometryEnvelope>);

// Sets one measure on all points, going down through rings and members of collections to the
// points and simple curves that carry them.
void SetMeasures(OGRGeometry* g, double m) {
  if (auto* point = dynamic_cast<OGRPoint*>(g)) {
    point->setM(m);
  } else if (auto* curve = dynamic_cast<OGRSimpleCurve*>(g)) {
    for (int i = 0; i < curve->getNumPoints(); ++i) curve->setM(i, m);
  } else if (auto* polygon = dynamic_cast<OGRCurvePolygon*>(g)) {
    for (OGRCurve* ring : *polygon) SetMeasures(ring, m);
  } else if (auto* collection = dynamic_cast<OGRGeometryCollection*>(g)) {
    for (OGRGeometry* part : *collection) SetMeasures(part, m);
  }
}

int KindOf(const OGRGeometry* g) {
  if (!g) return formix::kGeometryNull;
  OGRwkbGeometryType type = g->getGeometryType();
  if (type == wkbPoint) return formix::kGeometryPoint;  // the most common, without the flattening call
  // Flattening strips the Z and M variants, so a three-dimensional polygon counts as a polygon.
  switch (wkbFlatten(type)) {
    case wkbPoint: return formix::kGeometryPoint;
    case wkbMultiPoint: return formix::kGeometryMultipoint;
    case wkbLineString:
    case wkbMultiLineString:
    case wkbCircularString:
    case wkbCompoundCurve:
    case wkbMultiCurve: return formix::kGeometryPolyline;
    case wkbPolygon:
    case wkbMultiPolygon:
    case wkbCurvePolygon:
    case wkbMultiSurface: return formix::kGeometryPolygon;
    // Mixed collections have no kind of their own; CreateGeometry tries to convert them.
    default: return formix::kGeometryNull;
  }
}

}  // namespace

namespace formix {

HRESULT CreateGeometry(std::unique_ptr<OGRGeometry> geometry, ISpatialReference* sr, IGeometry** out, int typeHint) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An envelope hint wins over the geometry's own type, and the constructor then keeps its
  // bounding box. Otherwise the geometry decides, and the hint names the kind of an empty result.
  int kind = typeHint == kGeometryEnvelope ? kGeometryEnvelope : geometry ? KindOf(geometry.get()) : typeHint;
  if (kind == kGeometryNull && geometry) {
    // Mixed collections come out of some operations: keep their areas, else lines, else points.
    std::unique_ptr<OGRGeometry> linear(OGRGeometryFactory::forceTo(geometry.release(),
                                                                     typeHint == kGeometryPolygon ? wkbMultiPolygon : wkbMultiLineString));
    geometry = std::move(linear);
    kind = KindOf(geometry.get());
  }
  // Reached when there was neither a geometry nor a usable hint, or when the conversion gave no
  // supported type.
  if (kind == kGeometryNull) return ReportError(E_INVALIDARG, IID_IGeometry, L"The geometry type is not supported.");
  if (geometry && (wkbFlatten(geometry->getGeometryType()) != wkbPoint && wkbFlatten(geometry->getGeometryType()) != wkbMultiPoint) &&
      geometry->hasCurveGeometry()) {
    // Arcs are replaced by segments with OGR's default angle step, since the stored geometries are
    // walked as straight pieces.
    geometry.reset(geometry->getLinearGeometry());
  }
  auto* g = new (std::nothrow) Geometry(kind, std::move(geometry), sr);
  if (!g) return E_OUTOFMEMORY;
  HRESULT hr = g->QueryInterface(IID_IGeometry, reinterpret_cast<void**>(out));
  // Drops the reference from creation, which leaves the one added for the caller.
  g->Release();
  return hr;
}

// False for a foreign target or a geometry that does not fit its kind; the geometry then still
// belongs to the caller.
bool ReplaceOgrGeometry(IGeometry* target, std::unique_ptr<OGRGeometry>* geometry, ISpatialReference* sr) {
  auto* own = OwnGeometry(target);
  return own && own->Replace(geometry, sr);
}

// The handle is a borrowed pointer in disguise: it spares repeated queries, adds no reference, and
// is valid as long as someone holds the geometry.
GeometryHandle* GeometryHandleOf(IGeometry* geometry) { return reinterpret_cast<GeometryHandle*>(OwnGeometry(geometry)); }

// Replaces in place when the target has a single holder, so that nobody else sees the object
// change. On false the caller still owns the geometry.
bool ReplaceSoleOgrGeometry(GeometryHandle* target, std::unique_ptr<OGRGeometry>* geometry, ISpatialReference* sr) {
  auto* own = reinterpret_cast<Geometry*>(target);
  return own && own->RefCount() == 1 && own->Replace(geometry, sr);
}

const OGRGeometry* GetOgrGeometry(IGeometry* geometry) {
  auto* own = OwnGeometry(geometry);
  if (!own) return nullptr;
  // Points added to a polygon since the last rebuild are worked in first, so the result matches
  // what was added.
  own->RefreshPending();
  return own->Ogr();
}

std::unique_ptr<OGRGeometry> CloneOgrGeometry(IGeometry* geometry) {
  const OGRGeometry* g = GetOgrGeometry(geometry);
  // Null stands for a foreign object as well as for an empty geometry; callers that care ask
  // get_IsEmpty.
  return g && !g->IsEmpty() ? std::unique_ptr<OGRGeometry>(g->clone()) : nullptr;
}

}  // namespace formix
