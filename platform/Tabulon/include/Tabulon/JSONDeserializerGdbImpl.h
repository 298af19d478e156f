// Domains as JSON, and fields and geometry types from JSON.
//
// Domain JSON: {"type": "codedValue", "name", "description", "codedValues": [{"name",
// "code"}, ...], "mergePolicy", "splitPolicy"} or {"type": "range", "name", "description",
// "range": [min, max], "mergePolicy", "splitPolicy"}; policies are "ovraMPTSumValues",
// "ovraMPTAreaWeighted", "ovraMPTDefaultValue", "ovraSPTDefaultValue", "ovraSPTDuplicate",
// "ovraSPTGeometryRatio".
#pragma once

#include <string>

#include <Qzbase/IJSONObject.h>

#include "Tabulon/Domain.h"
#include "Tabulon/Fields.h"

namespace JSONDeserializerGdbImpl {

// Writes the domain into `json`, its name preceded by `prefix` (may be null).
HRESULT QueryJSONDomain(IDomain* domain, IJSONObject* json, const wchar_t* prefix);
// The same, writing at most `maxCodes` coded values (-1 for all).
HRESULT QueryJSONDomain2(IDomain* domain, LONG maxCodes, IJSONObject* json, const wchar_t* prefix);

// Fields from a JSON array of {"name", "type", "alias", "length", "editable", "nullable",
// "domain"}; E_INVALIDARG naming what is wrong (a missing name, an unknown type).
HRESULT ToFields(IJSONArray* json, IFields** fields);
// A domain from its JSON, for values of `fieldType`.
HRESULT ToDomain(IJSONObject* json, LONG fieldType, IDomain** domain);

// "ovraGeometryPoint" 1, "ovraGeometryMultipoint" 2, "ovraGeometryPolyline" 3,
// "ovraGeometryPolygon" 4, "ovraGeometryEnvelope" 5; 0 for anything else.
LONG ToGeometryType(const wchar_t* name);

// Splits "member:value" at its first ":" into the trimmed member and the value (the text
// after the colon, trimmed). False, both outputs empty, when there is no colon.
bool ExtractMemberValue(const wchar_t* item, std::wstring& member, std::wstring& value);

}  // namespace JSONDeserializerGdbImpl
