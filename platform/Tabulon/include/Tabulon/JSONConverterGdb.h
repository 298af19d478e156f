// The JSON writer of geometries and record sets (class tabulon::CLSID_JSONConverterGdb),
// bound to a Qzbase JSON writer (IJSONConverterGdb, Formix/JSONConverterOptions.h).
//
// Options (a property set, all optional): "SkipSpatialRef" (geometries without
// "spatialReference"), "GeometryPrecision" (decimals of coordinates; full precision without
// it), "WriteGeometry" (record sets write the shapes of their rows, true by default),
// "FeatureLimit" (the most rows a record set writes, then "exceededTransferLimit": true),
// "DisplayFieldName" (text, written as "displayFieldName"; empty without it), "FieldAliases"
// (a property set of aliases by field name in upper case, for "fieldAliases" and the
// fields' "alias"; the fields' own aliases without it or for names it does not hold).
// "returnGeometryZ", "returnGeometryM" and "writeCurves" change nothing: geometries are
// written with the heights and measures they have ("hasZ", "hasM"), and linear.
//
// Record set JSON: {"displayFieldName", "fieldAliases": {name: alias}, "geometryType",
// "spatialReference" (with shapes), "fields": [field JSON without the shape], "features":
// [{"attributes": {name: value}, "geometry"}]}; dates are written as milliseconds since
// 1970-01-01 UTC, blobs as null.
#pragma once

#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Formix/JSONConverterOptions.h>

#include "Tabulon/RecordSet.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The same record set JSON of the rows a cursor hands out (the converter answers both).
// `sr` (may be null: the shape field's) is the reference the shapes are in.
struct IJSONConverterGdbRows : IUnknown {
  virtual HRESULT WriteRows(ICursor* rows, ISpatialReference* sr) = 0;

 protected:
  ~IJSONConverterGdbRows() = default;
};
OLE_DECLARE_IID(IJSONConverterGdbRows, "{5C0E8B3A-7F21-4D96-A4E3-1B9D6F2C8E47}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
