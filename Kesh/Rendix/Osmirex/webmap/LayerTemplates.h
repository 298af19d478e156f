// Layer templates: a named layer JSON with placeholders, shipped as a file beside the module, and
// the operations that fill its parameters (for import) or read them back out of a layer JSON (for
// export). A template object's parameter values are the IPropertySet companion of the CIM layer
// template object (ICIMCompanions, IID_IPropertySet): name to a plain value or a CIM object.
#pragma once

#include <string>

#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// The extension of template files, in both directions.
inline constexpr const wchar_t* kLayerTemplateFileExtension = L"json";

// The folder of template files: "../Resources/LayerTemplates/" from the module's folder.
std::wstring LayerTemplateFolder();
// A template id usable as a file name: letters, digits, "-", "_" and ".", neither "." nor "..".
bool IsPlainLayerTemplateId(const std::wstring& id);

// The template object's parameter values, or null when it has none.
ComPtr<IPropertySet> GetLayerTemplateParameterValues(IUnknown* layerTemplate);
// Sets (null: clears) the template object's parameter values.
HRESULT SetLayerTemplateParameterValues(IUnknown* layerTemplate, IPropertySet* values);

// The layer JSON of the template with its parameters filled in; S_OK and null for a missing template
// object; E_FAIL when the file cannot be read or lacks "layer" or "layerTemplateInfo".
HRESULT InstantiateLayerTemplate(JSONWebConverter& converter, IUnknown* layerTemplate, ComPtr<IJSONObject>& layer);
// The parsed template file, or null when the id is not a plain file name, no such file exists or it
// is not a JSON object (parsed with the JSON component's depth limit).
ComPtr<IJSONObject> ReadLayerTemplateFile(IUnknown* layerTemplate);
// Stores the "default" of each declared parameter that `values` holds no value for, converted to a
// CIM object by its "allowedTypes" where one applies. E_FAIL at a parameter that is not an object.
HRESULT ApplyTemplateParameterDefaults(JSONWebConverter& converter, IJSONObject* templateInfo, IPropertySet* values);
// An object `value` becomes the CIM object of the first kind of `allowedTypes` ("symbol", "colorInfo",
// "sizeInfo") that reads it; a plain value stays. E_FAIL when no kind reads the object.
HRESULT CreateCIMTemplateParameterValue(JSONWebConverter& converter, IJSONArray* allowedTypes, VARIANT& value);
// Reads parameter values out of a layer JSON made from the template JSON: a template member whose
// text is `name` (any case) gives the layer's member of the same name. E_FAIL for missing JSON.
HRESULT ResolveTemplateParameters(JSONWebConverter& converter, IJSONObject* templateJSON, IJSONObject* layerJSON,
                                  IJSONArray* allowedTypes, const wchar_t* name, IPropertySet* values);
// Replaces every text member equal to `name` (any case), in nested objects too (not in arrays),
// by `value`. E_FAIL without an object.
HRESULT ReplaceTemplatePlaceholders(IJSONObject* json, const wchar_t* name, const VARIANT& value);
// A CIM object becomes the JSON object it writes of itself; other objects that are no JSON object
// become a null object reference; plain values stay.
HRESULT ConvertTemplateValueToJSON(VARIANT& value);

// The converter entry: the template's layer read onto `layer`, the template (without parameter values)
// attached to it. E_INVALIDARG for missing arguments; the instantiation's failure leaves `layer` as it was.
HRESULT ConvertLayerTemplateToCIMImpl(JSONWebConverter& converter, IUnknown* layerTemplate,
                                      ICIMLayerDefinition* layer);

}  // namespace ovra
