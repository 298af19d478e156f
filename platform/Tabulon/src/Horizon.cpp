// Horizons of spatial references from the area of use PROJ records for them.
#include <cmath>
#include <memory>

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <Formix/OgrBridge.h>
#include <Formix/ErrorReport.h>

#include "Tabulon/GdbCoreUtil.h"

namespace GdbCoreUtil {

namespace {

// Silences GDAL's error output for one scope. The handlers form a stack, so the push needs its
// pop, which the destructor gives on every return path.
struct QuietGdal {
  QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdal() { CPLPopErrorHandler(); }
};

HRESULT Refuse(const wchar_t* message) {
  return formix::ReportError(E_INVALIDARG, IID_ISpatialReference, message, L"Tabulon");
}

}  // namespace

// Finds the box in degrees first, then its bounds in the system's own units. Both results are
// written only at the end, so a refusal leaves them unchanged.
HRESULT GetHorizon(ISpatialReference* sr, WKSEnvelope* geographic, WKSEnvelope* horizon, bool* limited) {
  if (!sr || !geographic || !horizon) return E_POINTER;
  const OGRSpatialReference* ogr = formix::GetOgrSpatialReference(sr);
  if (!ogr || !(ogr->IsGeographic() || ogr->IsProjected()))
    return Refuse(L"A horizon needs a geographic or projected coordinate system.");
  QuietGdal quiet;
  WKSEnvelope box{-180.0, -90.0, 180.0, 90.0};
  bool recorded = false;
  double west = 0, south = 0, east = 0, north = 0;
  const char* name = nullptr;
  // An area across the antimeridian (west > east) is taken as the whole band of its latitudes.
  if (ogr->IsProjected() && ogr->GetAreaOfUse(&west, &south, &east, &north, &name) && west != -1000.0 &&
      std::isfinite(west) && std::isfinite(south) && std::isfinite(east) && std::isfinite(north) && south < north) {
    // An area from 170 to -170 between latitudes -50 and -30 becomes -180 to 180 between -50 and
    // -30.
    box = west < east ? WKSEnvelope{west, south, east, north} : WKSEnvelope{-180.0, south, 180.0, north};
    recorded = true;
  }
  // For a geographic system this copy is already the answer; only a projection replaces it below.
  WKSEnvelope own = box;
  if (ogr->IsProjected()) {
    std::unique_ptr<OGRSpatialReference> lonLat(ogr->CloneGeogCS());
    if (!lonLat) return Refuse(L"The projection has no geographic system to measure its horizon in.");
    // Puts longitude first on both sides, to match the x and y order of the box. Some definitions
    // would otherwise expect latitude first.
    lonLat->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // Works on a copy, as setting the axis order would otherwise alter the caller's reference.
    OGRSpatialReference target(*ogr);
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(lonLat.get(), &target));
    // Each edge is sampled at 21 points in between, as a straight edge in degrees can curve beyond
    // its transformed corners.
    if (!transform ||
        !transform->TransformBounds(box.XMin, box.YMin, box.XMax, box.YMax, &own.XMin, &own.YMin, &own.XMax, &own.YMax, 21) ||
        !std::isfinite(own.XMin) || !std::isfinite(own.YMin) || !std::isfinite(own.XMax) || !std::isfinite(own.YMax))
      return Refuse(L"The horizon does not transform into the projection.");
  }
  *geographic = box;
  *horizon = own;
  // Optional, and only ever set to true here, so the caller must start it at false.
  if (limited && recorded) *limited = true;
  return S_OK;
}

}  // namespace GdbCoreUtil
