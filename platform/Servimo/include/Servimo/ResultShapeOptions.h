// What a query's result options ask of the answer's shapes: true curves made into line
// segments (long segments split), lines and rings generalized by an offset (in the output's units), and the
// decimal places of the written coordinates.
#pragma once

#include <Formix/Geometry.h>
#include <ole/comptr.h>

namespace servimo {

struct ResultShapeOptions {
  bool densify = false;
  double densifyLength = 0.0;       // longest segment after densifying; 0: segments kept
  double densifyDeviation = 0.0;    // largest chord distance from a true curve; 0: the library's
  double maxAllowableOffset = 0.0;  // 0: as they are
  LONG precision = -1;              // -1: as they are

  // From an object answering IQueryResultOptions (and IQueryResultOptions2) or
  // IGeometryResultOptions (a layer's result options); none or another object: the
  // defaults.
  static ResultShapeOptions From(IUnknown* resultOptions);
  bool ChangesShapes() const { return densify || maxAllowableOffset > 0; }
  // Densifies and generalizes `shape` in place (points and envelopes stay as they are).
  HRESULT Apply(IGeometry* shape) const;
};

}  // namespace servimo
