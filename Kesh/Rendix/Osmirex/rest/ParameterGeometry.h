// The geometry of the "clipping" and "spatialFilter" parameters: a geometry JSON object
// of a named type, or an envelope given as "xmin,ymin,xmax,ymax".
#pragma once

#include <Formix/Geometry.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

namespace ovra {

// "ovraGeometryPoint" 1 ... "ovraGeometryEnvelope" 5 (any case); anything else 1.
long ParameterGeometryTypeCode(const wchar_t* name);

// A new envelope from the first four comma-separated numbers of `text`; null with
// fewer than four items or with an item that is not a finite number.
ComPtr<IEnvelope> EnvelopeFromText(const wchar_t* text);

// Whether an extent given as an envelope object or as "xmin,ymin,xmax,ymax" text names a
// minimum at or above its maximum; such an extent is refused rather than turned around or
// widened to the whole map.
bool IsEmptyOrReversedEnvelope(IJSONObject* object, const wchar_t* text);

// Outcome of reading a parameter's "geometry".
enum class ParameterGeometryResult { Read, ConversionFailed, Missing };

// Reads "geometry" of `parameter` as the type `typeCode`: an object through the
// converter, projected into `mapSr`; else, for an envelope, the text form (fewer than
// four numbers give no geometry and Read); else Missing. A geometry without a spatial
// reference, or with an undefined one, takes `mapSr`.
ParameterGeometryResult ReadParameterGeometry(IJSONObject* parameter, long typeCode, IJSONConverterGeometry* converter,
                                              ISpatialReference* mapSr, ComPtr<IGeometry>& geometry);

}  // namespace ovra
