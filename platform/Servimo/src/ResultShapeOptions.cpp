/*
 * Reads the geometry settings of a request's result options and applies them to shapes. From asks
 * the options object for three interfaces in turn, and a later one can replace what an earlier one
 * set. Apply then changes a shape in place, densifying its curves before it generalizes.
 */
#include "Servimo/ResultShapeOptions.h"

#include <cmath>

#include <Carto/RequestDescriptions.h>

namespace servimo {

ResultShapeOptions ResultShapeOptions::From(IUnknown* resultOptions) {
  ResultShapeOptions options;
  if (!resultOptions) return options;
  // The object may support none, some or all of the interfaces, so a failed QueryInterface only
  // leaves that group of settings at its defaults.
  ComPtr<IQueryResultOptions> query;
  if (SUCCEEDED(resultOptions->QueryInterface(IID_IQueryResultOptions, query.OutVoid())) && query) {
    VARIANT_BOOL densify = VARIANT_FALSE, generalize = VARIANT_FALSE;
    double offset = 0.0;
    query->get_DensifyGeometries(&densify);
    query->get_GeneralizeGeometries(&generalize);
    query->get_MaximumAllowableOffset(&offset);
    options.densify = densify != VARIANT_FALSE;
    if (generalize != VARIANT_FALSE && std::isfinite(offset) && offset > 0) options.maxAllowableOffset = offset;
  }
  ComPtr<IGeometryResultOptions> geometry;
  if (SUCCEEDED(resultOptions->QueryInterface(IID_IGeometryResultOptions, geometry.OutVoid())) && geometry) {
    VARIANT_BOOL densify = VARIANT_FALSE, generalize = VARIANT_FALSE;
    double length = 0.0, deviation = 0.0, offset = 0.0;
    geometry->get_DensifyGeometries(&densify);
    geometry->get_GeneralizeGeometries(&generalize);
    geometry->get_LengthTolerance(&length);
    geometry->get_DeviationTolerance(&deviation);
    geometry->get_MaximumAllowableOffset(&offset);
    // Densify is replaced even when it is off here, but an offset read above stays unless this
    // interface generalizes with a positive one.
    options.densify = densify != VARIANT_FALSE;
    if (options.densify && std::isfinite(length) && length > 0) options.densifyLength = length;
    if (options.densify && std::isfinite(deviation) && deviation > 0) options.densifyDeviation = deviation;
    if (generalize != VARIANT_FALSE && std::isfinite(offset) && offset > 0) options.maxAllowableOffset = offset;
  }
  ComPtr<IQueryResultOptions2> second;
  if (SUCCEEDED(resultOptions->QueryInterface(IID_IQueryResultOptions2, second.OutVoid())) && second) {
    LONG precision = -1;
    // A negative precision counts as not set.
    if (SUCCEEDED(second->get_CoordinatePrecision(&precision)) && precision >= 0) options.precision = precision;
  }
  return options;
}

// A null shape is a success with nothing to do. When generalizing fails after densifying, the
// shape keeps its densified form.
HRESULT ResultShapeOptions::Apply(IGeometry* shape) const {
  if (!shape) return S_OK;
  HRESULT hr = S_OK;
  if (densify) {
    ComPtr<ICurveDensify> curves;
    // Without a segment length -1.0 is passed, so the deviation is handed on alone. A shape
    // without this interface is left as it is.
    if (SUCCEEDED(shape->QueryInterface(IID_ICurveDensify, curves.OutVoid())) && curves &&
        FAILED(hr = curves->DensifyCurves(densifyLength > 0 ? densifyLength : -1.0, densifyDeviation)))
      return hr;
  }
  if (maxAllowableOffset > 0) {
    ComPtr<IGeneralize> generalize;
    if (SUCCEEDED(shape->QueryInterface(IID_IGeneralize, generalize.OutVoid())) && generalize &&
        FAILED(hr = generalize->GeneralizeCurve(maxAllowableOffset, densify ? VARIANT_FALSE : VARIANT_TRUE)))
      return hr;
  }
  return S_OK;
}

}  // namespace servimo
