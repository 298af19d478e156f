// The per-layer request parameters of export, identify and find: "layerDefs",
// "layerTimeOptions" and "layerDrawingOptions", read into the request's layer
// descriptions. A request expression narrows a layer's own definition, never widens it.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>

#include "rest/LayerDescriptionMap.h"

struct IMELayer;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// S_OK, or E_FAIL for a malformed "layerDefs", or the failure of the safe where-clause
// check (callers answer 400 "Invalid 'layerDefs' is specified").
HRESULT ParseLayerOptions(Osmirex* context, ServiceInstance* instance, IJSONObject* input, LayerDescriptionMap& map,
                          bool ownershipFlag);

// Makes `expression` safe for the description's layer (also under the ownership flag,
// whose pass checks the combined clause again) and combines it with the layer's
// definition: "( own ) AND ( request )".
// `result` receives the combined expression, which the description also takes. On a
// failure of the check the description is unchanged.
HRESULT ApplyLayerDefinitionExpression(ServiceInstance* instance, LayerDescription& description,
                                       const wchar_t* expression, bool ownershipFlag, String& result);

// The child of `layer` (a layer container) named `name` in any case; null when none.
// No reference added.
IMELayer* FindChildLayerByName(IMELayer* layer, const wchar_t* name);

// A definition expression given for a two-member composite layer reaches both members,
// each combining it with its own definition. S_OK for any other layer or a member that
// cannot be found; the failure of the check otherwise.
HRESULT ApplyMemberLayerDefinitions(ServiceInstance* instance, IMELayer* layer, const wchar_t* expression,
                                    LayerDescriptionMap& map, bool ownershipFlag);

// Checks every layer's definition and adds the ownership clause, giving every layer of
// the map an entry. E_POINTER for a null instance, E_INVALIDARG without a layer container.
HRESULT ApplyOwnershipWhereClauses(ServiceInstance* instance, LayerDescriptionMap& map);

// The time units keyword's code (any case); 0 for any other text.
long TimeUnitsFromKeyword(const wchar_t* keyword);

}  // namespace ovra
