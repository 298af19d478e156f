// A CIM layer back to the parameter values of its layer template.
#pragma once

#include <Modelra/CIM.h>
#include <Qzbase/PropertySet.h>

namespace ovra {

class JSONWebConverter;

// Writes the layer as web map layer JSON and reads, for each parameter of its template, the value the
// written layer holds where the template names the parameter. S_OK with the out-pointer null for a null
// layer; E_POINTER without an out-pointer; E_FAIL when the layer is not written, its template is missing
// or the template has no parameters.
HRESULT ConvertCIMLayerToLayerTemplateImpl(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                           IUnknown* mapResolver, IPropertySet** parameters);

}  // namespace ovra
