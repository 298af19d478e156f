// Spatial references by well-known id or text, their units, axis order and domains, and
// the factory that makes them.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace formix {
enum SpatialReferenceKind : int {
  kSpatialReferenceUnknown = 0,
  kSpatialReferenceGeographic = 1,
  kSpatialReferenceProjected = 2,
};
}  // namespace formix

struct ISpatialReference : IUnknown {
  virtual HRESULT get_FactoryCode(LONG* code) = 0;  // 0 when it has none
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Kind(LONG* kind) = 0;  // formix::SpatialReferenceKind
  virtual HRESULT ExportToWkt(BSTR* wkt) = 0;  // WKT1 as the platform writes it ("wkt")
  virtual HRESULT ExportToWkt2(BSTR* wkt) = 0;  // WKT2 ("wkt2")
  // Linear unit of a projected system (meters per unit) or angular unit of a geographic
  // one (radians per unit), with its name.
  virtual HRESULT get_Unit(BSTR* name, double* perUnit) = 0;
  // Map unit code (formix::UnitCode): 11 for geographic systems.
  virtual HRESULT get_UnitCode(LONG* code) = 0;
  // True when the authority's axis order puts latitude (northing) first.
  virtual HRESULT get_NorthingFirst(VARIANT_BOOL* northingFirst) = 0;
  virtual HRESULT GetDomain(double* xmin, double* xmax, double* ymin, double* ymax) = 0;
  virtual HRESULT SetDomain(double xmin, double xmax, double ymin, double ymax) = 0;
  // The geographic system (itself for a geographic one).
  virtual HRESULT get_GeographicCoordinateSystem(ISpatialReference** gcs) = 0;
  // Ellipsoid of the datum: semi-major axis (meters) and flattening.
  virtual HRESULT GetSpheroid(double* semiMajorAxis, double* flattening) = 0;
  virtual HRESULT IsEqual(ISpatialReference* other, VARIANT_BOOL* equal) = 0;

 protected:
  ~ISpatialReference() = default;
};
OLE_DECLARE_IID(ISpatialReference, "{526B7922-2B5C-4415-830B-D789546A9816}");

// The mark of a spatial reference of unknown kind (no coordinate system).
struct IUnknownCoordinateSystem : IUnknown {
 protected:
  ~IUnknownCoordinateSystem() = default;
};
OLE_DECLARE_IID(IUnknownCoordinateSystem, "{B6EA1E3B-15E5-11D2-AACD-00C04FA33C20}");

// The authority that names the coordinate system's code ("EPSG", another authority of
// PROJ's database, or empty when the system carries no authority).
struct ISpatialReferenceAuthority : IUnknown {
  virtual HRESULT get_AuthorityName(BSTR* name) = 0;

 protected:
  ~ISpatialReferenceAuthority() = default;
};
OLE_DECLARE_IID(ISpatialReferenceAuthority, "{0B49AA4E-C796-4ADB-A4F8-486848451FDF}");

// Comparison of two spatial references; `flags` 0 compares the coordinate systems as
// IsEqual does (no other flag is served: E_INVALIDARG).
struct ISpatialReferenceCompare : IUnknown {
  virtual HRESULT IsSame(ISpatialReference* other, LONG flags, VARIANT_BOOL* same) = 0;

 protected:
  ~ISpatialReferenceCompare() = default;
};
OLE_DECLARE_IID(ISpatialReferenceCompare, "{75F37757-465C-43B1-AFE8-8A4FDCB02839}");

struct ISpatialReferenceFactory : IUnknown {
  virtual HRESULT CreateProjectedCoordinateSystem(LONG code, ISpatialReference** sr) = 0;
  virtual HRESULT CreateGeographicCoordinateSystem(LONG code, ISpatialReference** sr) = 0;
  virtual HRESULT CreateFromWkt(BSTR wkt, ISpatialReference** sr) = 0;
  virtual HRESULT CreateUnknownCoordinateSystem(ISpatialReference** sr) = 0;

 protected:
  ~ISpatialReferenceFactory() = default;
};
OLE_DECLARE_IID(ISpatialReferenceFactory, "{6CD10B60-C4F6-11D1-BC92-0000F875BCCE}");

struct ISpatialReferenceFactory2 : IUnknown {
  // A projected system of that code, else a geographic one; failure names the code.
  virtual HRESULT CreateSpatialReference(LONG code, ISpatialReference** sr) = 0;

 protected:
  ~ISpatialReferenceFactory2() = default;
};
OLE_DECLARE_IID(ISpatialReferenceFactory2, "{1F050200-DA7F-11D3-9F60-00C04F6BDD7F}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
