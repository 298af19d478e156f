// Bridge between the geometry objects and OGR, for the platform libraries built on GDAL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "Formix/Geometry.h"
#include "Formix/SpatialReference.h"

namespace formix {

// A geometry object owning `geometry` (null gives an empty geometry of `typeHint`); the
// kind follows the OGR type, except that kGeometryEnvelope makes the envelope of
// `geometry`. `sr` may be null.
HRESULT CreateGeometry(std::unique_ptr<OGRGeometry> geometry, ISpatialReference* sr, IGeometry** out,
                       int typeHint = kGeometryNull);
// The OGR geometry inside a geometry object of this library; null for foreign objects.
// An envelope answers its rectangle polygon.
const OGRGeometry* GetOgrGeometry(IGeometry* geometry);
// Puts `geometry` (of the same kind) into an existing geometry object of this library that
// nobody else holds, in place of its own; false (nothing taken) otherwise.
bool ReplaceOgrGeometry(IGeometry* target, std::unique_ptr<OGRGeometry>* geometry, ISpatialReference* sr);
// A geometry object of this library behind an interface pointer, looked up once by a
// caller that refills the same object again and again; null for foreign objects.
struct GeometryHandle;
GeometryHandle* GeometryHandleOf(IGeometry* geometry);
// Puts `geometry` (of the same kind) into `target` in place of its own when the caller's
// reference is the only one; false (nothing taken) otherwise.
bool ReplaceSoleOgrGeometry(GeometryHandle* target, std::unique_ptr<OGRGeometry>* geometry, ISpatialReference* sr);
// A copy of the OGR geometry (null when empty or foreign).
std::unique_ptr<OGRGeometry> CloneOgrGeometry(IGeometry* geometry);

// A spatial reference object for `sr` (copied; null or an empty reference gives the
// unknown coordinate system).
HRESULT CreateSpatialReference(const OGRSpatialReference* sr, ISpatialReference** out);
// The OGR spatial reference inside; null for the unknown system or foreign objects.
const OGRSpatialReference* GetOgrSpatialReference(ISpatialReference* sr);
// Reads the reference of `code` into `sr`: EPSG first, then each other authority of PROJ's
// database in its order. The caller quiets GDAL's messages.
OGRErr ImportFromCode(int code, OGRSpatialReference* sr);
// The authorities of PROJ's database, in its order (read once).
const std::vector<std::string>& DatabaseAuthorities();
// Whether `name` is EPSG or another authority of PROJ's database.
bool IsDatabaseAuthority(const char* name);

}  // namespace formix
