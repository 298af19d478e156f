// The option set every writer of web JSON hands to the JSON serializer.
#pragma once

#include <ole/comptr.h>

#include <Qzbase/PropertySet.h>

namespace ovra {

// A new property set with "densifyCurves", "vectorizeCharacterMarker",
// "convertColorsToRGB" and "SkipSpatialRef", all VT_BOOL true, in this order. Nothing for
// a null out pointer; null when the set cannot be made. Throws E_OUTOFMEMORY (as an
// HRESULT) when a name cannot be allocated.
void CreateJSONSerializationOptions(IPropertySet** options);

}  // namespace ovra
