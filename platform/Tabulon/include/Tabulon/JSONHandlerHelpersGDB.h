// Request-parameter helpers of the geodatabase library.
#pragma once

#include <ole/oleauto.h>

#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/ValueArrays.h>

#include "Tabulon/FIDSet.h"
#include "Tabulon/QueryFilter.h"

namespace JSONHandlerHelpersGDB {

// Object ids "1, 2,3" into a new id set. Anything but integers separated by commas fails
// with E_INVALIDARG naming the entry; an empty text gives an empty set.
HRESULT ConstructFIDSet(const wchar_t* text, IFIDSet** out);

// "a, b,,c" into a new text list: the items between commas, blanks around them trimmed,
// empty items kept in their place; an empty or blank text gives an empty list.
HRESULT ConstructStringArrayFromCSString(const wchar_t* text, IStringArray** out);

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

// "ovraSpatialRelIntersects" 1, "ovraSpatialRelEnvelopeIntersects" 2,
// "ovraSpatialRelIndexIntersects" 3, "ovraSpatialRelTouches" 4, "ovraSpatialRelOverlaps" 5,
// "ovraSpatialRelCrosses" 6, "ovraSpatialRelWithin" 7, "ovraSpatialRelContains" 8,
// "ovraSpatialRelRelation" 9 (tabulon::SpatialRel); E_INVALIDARG naming anything else.
HRESULT ParseSpatialRel(BSTR name, LONG* rel);

// Fills `filter` from the request's filter members: "where", "objectIds" (text or array),
// "geometry" (geometry JSON, or "x,y" / "xmin,ymin,xmax,ymax") of "geometryType",
// "spatialRel", "relationParam" and "outSR" (set for `shapeField`). The where clause is
// checked when the filter is used. E_INVALIDARG with a message naming the bad member.
HRESULT ParseQueryFilter(IJSONConverterGeometry* converter, IJSONObject* input, ISpatialReferenceFactory2* factory,
                         const wchar_t* shapeField, IQueryFilter* filter);

}  // namespace JSONHandlerHelpersGDB
