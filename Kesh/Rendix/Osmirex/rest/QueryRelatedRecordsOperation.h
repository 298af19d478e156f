// The core of queryRelatedRecords, shared by the layer and dynamicLayer routes.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <ole/oleauto.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The fields the related rows are written with: the display field (and the shape field
// when geometry is returned) without "outFields"; "*" as it is; a list with the shape
// field appended unless it names it already (any case) or no geometry is returned.
String RelatedOutFields(const String& outFields, const String& displayField, const String& shapeField,
                        bool returnGeometry);

// The related rows of `sourceId` through "relationshipId" as the engine writes them
// (JSON bytes, variant type 27). The request's "outFields" and "definitionExpression"
// pass the service's field-list and where-clause checks first (refused: InvalidArgs);
// the related table's own definition expression and ownership always bound the rows.
HRESULT REST_QueryRelatedRecords(Osmirex* object, ServiceInstance* instance, long sourceId, IJSONObject* input,
                                 const wchar_t* outputFormat, IJSONObject* requestProperties,
                                 IJSONObject** responseProperties, VARIANT* response);

}  // namespace ovra
