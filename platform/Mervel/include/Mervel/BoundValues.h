// Parameterised definitions: a layer's definition expression may name the query parameters
// of its table (`::name`, outside quoted texts); a request's values, else the parameters'
// defaults, take their places as SQL literals. Layer ranges a request may set get open
// placeholder ranges first.
#pragma once

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <ole/comptr.h>

namespace Kesh {

// The query parameter of `parameters` named `name` (any case), or null.
ComPtr<ICIMQueryParameter> FindBinding(IArrayOfCIMQueryParameter* parameters, const wchar_t* name);

// `expression` with each `::name` replaced by the literal of its value: the value array
// (IVariantArray in VT_UNKNOWN) `values` holds under that name (any case), else the
// parameter's default values. A multi-valued parameter becomes a comma-separated list
// (NULL for an empty one). Texts are quoted with their quotes doubled; integer and double
// parameters take numbers (or texts that are whole numbers); date parameters take OLE
// dates (a multi-valued one JavaScript times) and become TIMESTAMP literals; true and false
// are 1 and 0, null NULL. E_INVALIDARG with error info for a name no parameter declares, a
// parameter without a value, or a value that does not fit its type (objects never do).
HRESULT ApplyBoundValues(const wchar_t* expression, IArrayOfCIMQueryParameter* parameters, IPropertySet* values,
                         BString& resolved);

// One open range (no bounds) keyed by `layerKey` for each range `definition` declares, in
// order; none (null, S_OK) when it declares none.
HRESULT CreateDummyLayerRangesForRangeBindVariables(ICIMLayerDefinition* definition, const wchar_t* layerKey,
                                                     ComPtr<IArrayOfCIMLayerRange>& ranges);

}  // namespace Kesh
