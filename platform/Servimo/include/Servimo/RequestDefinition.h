// A layer's definition expression as one request reads it: the query parameters it names
// bound to the request's values (else their defaults), then the request's ranges on the
// ranges the layer declares, joined by AND.
#pragma once

#include <string>

#include <Modelra/CIM.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <Servimo/EngineRecords.h>
#include <ole/comptr.h>

struct IMELayer;

namespace servimo {

// The key a request names a map layer by: its definition's URI, else its id as text.
String LayerKey(IMELayer* layer, long id);

// The query parameters of the layer's table, or null.
ComPtr<IArrayOfCIMQueryParameter> LayerQueryParameters(IMELayer* layer);

// `definition` with the layer's query parameters bound to `values` (a parameter value set:
// names to value arrays; null: the defaults). Text without parameters comes back as it is.
HRESULT BoundDefinitionExpression(IMELayer* layer, const wchar_t* definition, IPropertySet* values, std::wstring* out);

// `definition` bound to the values `map` gives for the layer's key, joined by AND with the
// condition of the ranges `map` gives for the ranges the layer declares and, for a layer
// over an item collection its connection points at dimension values, with the where
// clause of those items (refused values fail with error info).
HRESULT RequestDefinitionExpression(const MapDescription& map, IMELayer* layer, long id, const wchar_t* definition,
                                    std::wstring* out);

}  // namespace servimo
