// Geometry and spatial reference JSON: {"x","y"}, {"points"}, {"paths"}, {"rings"},
// {"xmin","ymin","xmax","ymax"}, each with an optional "spatialReference" ({"wkid"},
// {"latestWkid"} or {"wkt"}).
#pragma once

#include <string>

#include <ole/oleauto.h>

#include <Qzbase/IJSONObject.h>

#include "Formix/GeoTransformation.h"
#include "Formix/Geometry.h"
#include "Formix/SpatialReference.h"
#include "Formix/Unit.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONConverterGeometry : IUnknown {
  // Reads a geometry; E_INVALIDARG with a message for JSON of the wrong shape.
  virtual HRESULT ReadGeometryText(BSTR json, IGeometry** geometry) = 0;
  // Writes a geometry with "spatialReference" when it has one. `precision` is the number
  // of decimals, -1 for full precision.
  virtual HRESULT WriteGeometryText(IGeometry* geometry, LONG precision, BSTR* json) = 0;
  virtual HRESULT ReadSpatialReferenceText(BSTR json, ISpatialReference** sr) = 0;
  virtual HRESULT WriteSpatialReferenceText(ISpatialReference* sr, BSTR* json) = 0;
  // The same on JSON objects. `type` (formix::GeometryType, kGeometryNull for any) is the
  // geometry the JSON must hold; `options` must be 0.
  virtual HRESULT ToGeometry(IJSONObject* json, LONG type, LONG options, IGeometry** geometry) = 0;
  virtual HRESULT QueryJSONGeometry(IGeometry* geometry, LONG precision, IJSONObject** json) = 0;
  virtual HRESULT ToSpatialReference(IJSONObject* json, ISpatialReference** sr) = 0;
  virtual HRESULT QueryJSONSpatialReference(ISpatialReference* sr, IJSONObject** json) = 0;
  // A geographic transformation: {"wkid": n}, or {"geoTransforms": [{"wkid": n,
  // "transformForward": bool}]} with one step (a reverse step is refused).
  virtual HRESULT ToGeoTransformation(IJSONObject* json, IGeoTransformation** transformation) = 0;

 protected:
  ~IJSONConverterGeometry() = default;
};
OLE_DECLARE_IID(IJSONConverterGeometry, "{7CC69669-7023-4DD6-9CDC-3A75325673D7}");

// Geometry JSON as UTF-8 text, for writers that take it as it is (IJSONRawWriter): the
// same text as WriteGeometryText, with or without "spatialReference".
struct IJSONGeometryUtf8Writer : IUnknown {
  virtual HRESULT WriteGeometryUtf8(IGeometry* geometry, LONG precision, VARIANT_BOOL withSpatialReference,
                                    std::string* json) = 0;

 protected:
  ~IJSONGeometryUtf8Writer() = default;
};
OLE_DECLARE_IID(IJSONGeometryUtf8Writer, "{4D93335B-0859-4815-AE19-7CA8D6DB7C5F}");

// The converter's unit writer.
struct IJSONConverterUnit : IUnknown {
  // Writes a unit into `json`: {"uwkid": code} for a unit with an authority code, else
  // {"name": unit name}. E_POINTER for a null unit or object.
  virtual HRESULT WriteUnit(IUnit* unit, IJSONObject* json) = 0;

 protected:
  ~IJSONConverterUnit() = default;
};
OLE_DECLARE_IID(IJSONConverterUnit, "{5B7E0C19-94D2-4E3B-8F61-C2A7D03E18B5}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
