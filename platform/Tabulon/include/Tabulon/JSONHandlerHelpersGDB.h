// Request-parameter helpers of the geodatabase library.
#pragma once

#include <ole/oleauto.h>

#include <Formix/JSONConverterGeometry.h>

#include "Tabulon/FIDSet.h"

namespace JSONHandlerHelpersGDB {

// Object ids "1, 2,3" into a new id set. Anything but integers separated by commas fails
// with E_INVALIDARG naming the entry; an empty text gives an empty set.
HRESULT ConstructFIDSet(const wchar_t* text, IFIDSet** out);

// Name of a field type code ("ovraFieldTypeString", ...); "ovraFieldTypeBlob" for
// unknown codes.
const wchar_t* FieldsTypeToString(int type);

// A spatial reference parameter: a well-known id ("4326") or spatial reference JSON
// ({"wkid": 4326}, {"wkt": "..."}). Empty text gives S_FALSE and no reference; unreadable
// text or an unknown code fails with a message naming it.
HRESULT ParseSpatialReference(IJSONConverterGeometry* converter, const wchar_t* text,
                              ISpatialReferenceFactory2* factory, ISpatialReference** out);
// The same for the member `key` of a request object: a number, a text as above, or an
// object. A missing or null member gives S_FALSE and no reference.
HRESULT ParseSpatialReference(IJSONConverterGeometry* converter, IJSONObject* input, const wchar_t* key,
                              ISpatialReferenceFactory2* factory, ISpatialReference** out);

}  // namespace JSONHandlerHelpersGDB
