/*
 * Recovers a template's parameter values from a CIM layer by writing the layer to temporary JSON
 * and comparing that with the layer in the template file. Each declared parameter gets its own
 * walk through ResolveTemplateParameters, and what the walks find is gathered in one property set.
 */
#include "webmap/LayerTemplateExport.h"

#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTemplates.h"
#include "webmap/OperationalLayerWriter.h"

namespace ovra {

HRESULT ConvertCIMLayerToLayerTemplateImpl(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                           IUnknown* mapResolver, IPropertySet** parameters) {
  // The null layer is tested first, so it gives S_OK even without an out-pointer.
  if (!layer) {
    if (parameters) *parameters = nullptr;
    return S_OK;
  }
  if (!parameters) return E_POINTER;
  *parameters = nullptr;

  auto written = CreateAs<IJSONObject>(CLSID_JSONObject);
  if (!written) return E_OUTOFMEMORY;
  // WriteLayerJSON is called directly and not through WriteLayerEntry, so this temporary JSON is
  // not remembered on the converter and a replaced writer has no effect here.
  if (!WriteLayerJSON(converter, layer, mapResolver, Kesh::JSONWrapper::JSONObj(written.get()))) return E_FAIL;

  ComPtr<ICIMLayerTemplate> layerTemplate;
  layer->get_LayerTemplate(layerTemplate.GetAddressOf());
  ComPtr<IJSONObject> file = ReadLayerTemplateFile(layerTemplate.get());
  if (!file) return E_FAIL;
  const Kesh::JSONWrapper::JSONObj templateFile(file.get());
  const Kesh::JSONWrapper::JSONObj templateLayer = templateFile.GetChild(L"layer");
  const Kesh::JSONWrapper::JSONObj templateInfo = templateFile.GetChild(L"layerTemplateInfo");
  if (!templateInfo) return E_FAIL;
  const Kesh::JSONWrapper::JSONObj parametersJSON = templateInfo.GetChild(L"parameters");
  IJSONObject* declared = parametersJSON.Get();
  if (!declared) return E_FAIL;
  auto values = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!values) return E_OUTOFMEMORY;

  LONG count = 0;
  if (FAILED(declared->GetMemberCount(&count))) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    if (FAILED(declared->GetMemberAt(i, name.Out(), &value))) return E_FAIL;
    ComPtr<IJSONObject> parameter;
    if ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal)
      value.punkVal->QueryInterface(ole::iid_of<IJSONObject>(), parameter.OutVoid());
    // One declaration that is not an object fails the whole call, and the values found so far are
    // dropped with the local set.
    if (!parameter) return E_FAIL;
    const Kesh::JSONWrapper::JSONArr allowedTypes = Kesh::JSONWrapper::JSONObj(parameter.get()).GetArray(L"allowedTypes");
    // The template's layer and the written one are walked side by side; the rule holds at every depth.
    if (templateLayer)
      ResolveTemplateParameters(converter, templateLayer.Get(), written.get(), allowedTypes.Get(), name.c_str(),
                                values.get());
  }
  *parameters = values.Detach();
  return S_OK;
}

}  // namespace ovra
