// glTF model markers of 3D point symbols: their anchor moved into the model, and their
// properties handed to an object marker that carries the model itself.
#pragma once

#include <ole/oleauto.h>

struct IJSONObject;
struct IPoint;
struct ICIMglTFMarker3D;
struct ICIMObjectMarker3D;

namespace Kesh {

// Moves the marker's anchor `pivot` into the glTF model: every root node of the model's scene
// is shifted so that the pivot becomes the model's origin. The pivot is in the marker's
// anchor units: relative units (1) are fractions of the model's extent (from the POSITION
// bounds), others model units; marker x, y, z (z up) map to glTF x, -z, y (y up).
// E_POINTER without an argument; E_INVALIDARG for a model without a scene with root nodes, a
// node that is no object, or bounds that are missing where relative units need them.
HRESULT PushAnchorToPivotOffset(IJSONObject* gltf, IPoint* pivot, ICIMglTFMarker3D* marker);

// Copies the symbol layer, marker and shared 3D properties of `from` to `to` (objects are
// copied, not shared); the model URI becomes the object marker's "modelURI".
HRESULT TransferglTFMarkerPropsToObjectMarker3DProps(ICIMglTFMarker3D* from, ICIMObjectMarker3D* to);

}  // namespace Kesh
