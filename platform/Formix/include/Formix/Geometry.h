// Geometry interfaces: points, multipoints, polylines, polygons and envelopes, with the
// topological, relational, proximity and measure operations.
#pragma once

#include <ole/oleauto.h>

#include "Formix/GeometryTypes.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ISpatialReference;
struct IEnvelope;
struct IPoint;

struct IGeometry : IUnknown {
  virtual HRESULT get_GeometryType(LONG* type) = 0;  // formix::GeometryType
  virtual HRESULT get_Dimension(LONG* dimension) = 0;  // 0 points, 1 lines, 2 areas
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;  // S_FALSE and null when unset
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;  // assigns, no projection
  virtual HRESULT get_IsEmpty(VARIANT_BOOL* empty) = 0;
  virtual HRESULT SetEmpty() = 0;
  virtual HRESULT QueryEnvelope(IEnvelope* target) = 0;  // fills `target` with the extent
  virtual HRESULT get_Envelope(IEnvelope** extent) = 0;  // a new envelope
  // Projects in place into `target`; fails (nothing changed) without a source reference.
  virtual HRESULT Project(ISpatialReference* target) = 0;

 protected:
  ~IGeometry() = default;
};
OLE_DECLARE_IID(IGeometry, "{7F03AD11-A018-48F6-ADF0-0AA6A523CFD5}");

struct IPoint : IGeometry {
  virtual HRESULT get_X(double* x) = 0;
  virtual HRESULT put_X(double x) = 0;
  virtual HRESULT get_Y(double* y) = 0;
  virtual HRESULT put_Y(double y) = 0;
  virtual HRESULT PutCoords(double x, double y) = 0;
  virtual HRESULT QueryCoords(double* x, double* y) = 0;
  // Heights and measures; a point that is not Z (M) aware answers NaN and becomes aware
  // when one is put.
  virtual HRESULT get_Z(double* z) = 0;
  virtual HRESULT put_Z(double z) = 0;
  virtual HRESULT get_M(double* m) = 0;
  virtual HRESULT put_M(double m) = 0;

 protected:
  ~IPoint() = default;
};
OLE_DECLARE_IID(IPoint, "{1B077915-38C5-11D0-92D2-00805F7C28B0}");

struct IEnvelope : IGeometry {
  virtual HRESULT get_XMin(double* v) = 0;
  virtual HRESULT put_XMin(double v) = 0;
  virtual HRESULT get_YMin(double* v) = 0;
  virtual HRESULT put_YMin(double v) = 0;
  virtual HRESULT get_XMax(double* v) = 0;
  virtual HRESULT put_XMax(double v) = 0;
  virtual HRESULT get_YMax(double* v) = 0;
  virtual HRESULT put_YMax(double v) = 0;
  virtual HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) = 0;  // normalizes min/max
  virtual HRESULT QueryCoords(double* xmin, double* ymin, double* xmax, double* ymax) = 0;
  virtual HRESULT get_Width(double* v) = 0;
  virtual HRESULT get_Height(double* v) = 0;
  virtual HRESULT CenterAt(IPoint* center) = 0;  // keeps width and height
  virtual HRESULT Expand(double dx, double dy, VARIANT_BOOL asRatio) = 0;
  virtual HRESULT Union(IEnvelope* other) = 0;
  virtual HRESULT Intersect(IEnvelope* other) = 0;  // empty when disjoint

 protected:
  ~IEnvelope() = default;
};
OLE_DECLARE_IID(IEnvelope, "{1B077914-38C5-11D0-92D2-00805F7C28B0}");

// Vertices of multipoints, polylines and polygons. Points are appended to the last part.
struct IPointCollection : IUnknown {
  virtual HRESULT get_PointCount(LONG* count) = 0;
  virtual HRESULT QueryPointCoords(LONG index, double* x, double* y) = 0;
  virtual HRESULT AddPointCoords(double x, double y) = 0;
  // `count` x, y pairs from `xy` (2 * count doubles).
  virtual HRESULT AddPoints(LONG count, const double* xy) = 0;

 protected:
  ~IPointCollection() = default;
};
OLE_DECLARE_IID(IPointCollection, "{DE08A214-4FC2-11D1-834E-0000F8775BE9}");

// Parts (paths of a polyline, rings of a polygon).
struct ISegmentCollection : IUnknown {
  virtual HRESULT get_PartCount(LONG* count) = 0;
  virtual HRESULT get_PartPointCount(LONG part, LONG* count) = 0;
  virtual HRESULT StartNewPart() = 0;  // later points go into a new part
  // Replaces the geometry by the rectangle of `extent` (one closed ring or path).
  virtual HRESULT SetRectangle(IEnvelope* extent) = 0;

 protected:
  ~ISegmentCollection() = default;
};
OLE_DECLARE_IID(ISegmentCollection, "{B3FE6B20-4FC2-11D1-834E-0000F8775BE9}");

struct ITopologicalOperator : IUnknown {
  virtual HRESULT Buffer(double distance, IGeometry** result) = 0;
  virtual HRESULT Union(IGeometry* other, IGeometry** result) = 0;
  virtual HRESULT Intersect(IGeometry* other, IGeometry** result) = 0;
  virtual HRESULT Difference(IGeometry* other, IGeometry** result) = 0;
  virtual HRESULT Clip(IEnvelope* extent, IGeometry** result) = 0;
  virtual HRESULT Simplify() = 0;  // in place: valid rings, no duplicate vertices
  virtual HRESULT Densify(double maxSegmentLength) = 0;  // in place
  virtual HRESULT Generalize(double maxAllowableOffset) = 0;  // in place (Douglas-Peucker)

 protected:
  ~ITopologicalOperator() = default;
};
OLE_DECLARE_IID(ITopologicalOperator, "{D4287E9A-F68F-4E77-81C0-CF392DDD35C2}");

// Densifying a curve in place: true curves become line segments (at the library's own
// deviation: `maxDeviation` must be 0 or below), and with a positive `maxSegmentLength`
// longer segments are split. Answered by polylines and polygons.
struct ICurveDensify : IUnknown {
  virtual HRESULT DensifyCurves(double maxSegmentLength, double maxDeviation) = 0;

 protected:
  ~ICurveDensify() = default;
};
OLE_DECLARE_IID(ICurveDensify, "{4AFF82E0-F984-11D1-BCA7-0000F875BCCE}");

// Generalizing in place (Douglas-Peucker, topology kept) by `maxAllowableOffset` (0: no
// change). Geometries here hold no true curves, so `keepCurves` changes nothing.
// Answered by polylines and polygons.
struct IGeneralize : IUnknown {
  virtual HRESULT GeneralizeCurve(double maxAllowableOffset, VARIANT_BOOL keepCurves) = 0;

 protected:
  ~IGeneralize() = default;
};
OLE_DECLARE_IID(IGeneralize, "{CAFB6B3B-9FBC-4FC7-9B5A-0FC9038A7FD6}");

// Relational tests; the other geometry is taken in this geometry's spatial reference
// (projected when both have one and they differ).
struct IRelationalOperator : IUnknown {
  virtual HRESULT Contains(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Crosses(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Disjoint(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Equals(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Overlaps(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Touches(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Within(IGeometry* other, VARIANT_BOOL* result) = 0;
  virtual HRESULT Intersects(IGeometry* other, VARIANT_BOOL* result) = 0;
  // DE-9IM pattern such as "T*F**F***".
  virtual HRESULT Relate(IGeometry* other, BSTR pattern, VARIANT_BOOL* result) = 0;

 protected:
  ~IRelationalOperator() = default;
};
OLE_DECLARE_IID(IRelationalOperator, "{412C806F-21E3-426D-947E-B9A195EC1E7F}");

struct IProximityOperator : IUnknown {
  virtual HRESULT ReturnDistance(IGeometry* other, double* distance) = 0;  // planar

 protected:
  ~IProximityOperator() = default;
};
OLE_DECLARE_IID(IProximityOperator, "{8EB7F297-87F5-43BC-A14E-0884D0BDE922}");

struct IArea : IUnknown {
  virtual HRESULT get_Area(double* area) = 0;  // planar, in the units of the coordinates
  virtual HRESULT get_Centroid(IPoint** centroid) = 0;
  virtual HRESULT get_LabelPoint(IPoint** point) = 0;  // a point inside the area

 protected:
  ~IArea() = default;
};
OLE_DECLARE_IID(IArea, "{BD3BDA8F-D5E3-48F7-98D5-D8CED2DDBDF3}");

struct ICurve : IUnknown {
  virtual HRESULT get_Length(double* length) = 0;  // planar; the perimeter of a polygon

 protected:
  ~ICurve() = default;
};
OLE_DECLARE_IID(ICurve, "{C1D611DD-5578-4ABE-B2F1-7F92316E3999}");

// Geodesic measures on the ellipsoid of the geometry's geographic coordinate system.
struct IGeodeticMeasure : IUnknown {
  virtual HRESULT get_GeodesicLength(double* meters) = 0;
  virtual HRESULT get_GeodesicArea(double* squareMeters) = 0;

 protected:
  ~IGeodeticMeasure() = default;
};
OLE_DECLARE_IID(IGeodeticMeasure, "{F517C83D-EB97-4392-BA61-9A395707BE9F}");

// Whether a geometry carries heights (Z) and measures (M); every kind but the envelope
// answers. Switching one off drops those values, switching it on gives the vertices 0 (Z)
// or NaN (M); a geometry without vertices stays as it is.
struct IZAware : IUnknown {
  virtual HRESULT get_ZAware(VARIANT_BOOL* aware) = 0;
  virtual HRESULT put_ZAware(VARIANT_BOOL aware) = 0;

 protected:
  ~IZAware() = default;
};
OLE_DECLARE_IID(IZAware, "{9F8AA43F-F1D0-4133-82E5-379388E3C20D}");

struct IMAware : IUnknown {
  virtual HRESULT get_MAware(VARIANT_BOOL* aware) = 0;
  virtual HRESULT put_MAware(VARIANT_BOOL aware) = 0;

 protected:
  ~IMAware() = default;
};
OLE_DECLARE_IID(IMAware, "{C1040927-4C7E-4F54-ADF8-D19851F1CADD}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
