// Helpers for what a service publishes of its data.
#pragma once

#include <string>

#include <Formix/SpatialReference.h>
#include <Formix/Unit.h>
#include <Qzbase/PropertySet.h>

namespace PublishingUtils {

// Removes the layer file entry (the element "layerFile") from a metadata document: the
// path of a file on the publisher's machine is not published. S_FALSE when there is none;
// E_POINTER without metadata.
HRESULT RemoveMetadataLayerFile(IPropertySet* metadata);

// The text of a linear unit: with `webNames` the name web layers give heights in ("meters",
// "feet", "us-feet", "kilometers", "miles", "yards", "centimeters", "millimeters",
// "nautical-miles"), by the unit's database code; otherwise the unit's own name. Empty for
// a null unit and for units without such a name.
std::wstring LinearUnitToString(IUnit* unit, bool webNames);

// The height model of a spatial reference as JSON text: a vertical coordinate system (given,
// or carried by the reference) gives {"heightModel": "gravity_related_height", "vertCRS": its
// name, "heightUnit": its unit}; a geographic or projected reference without one gives
// {"heightModel": "ellipsoidal", "heightUnit": "meter"}. E_FAIL for the unknown system or a
// vertical unit without a name, E_POINTER for null arguments.
HRESULT GetHeightModelInfo(ISpatialReference* spatialReference, std::wstring* json);

}  // namespace PublishingUtils
