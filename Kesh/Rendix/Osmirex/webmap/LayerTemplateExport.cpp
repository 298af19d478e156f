#include "webmap/LayerTemplateExport.h"

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTemplates.h"
#include "webmap/OperationalLayerWriter.h"

namespace ovra {
namespace {

ComPtr<IJSONObject> Child(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!json || FAILED(json->GetChild(BString(name), child.GetAddressOf(), &found)) || found == VARIANT_FALSE) return {};
  return child;
}

ComPtr<IJSONArray> ChildArray(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!json || FAILED(json->GetArray(BString(name), array.GetAddressOf(), &found)) || found == VARIANT_FALSE) return {};
  return array;
}

}  // namespace

HRESULT ConvertCIMLayerToLayerTemplateImpl(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                           IUnknown* mapResolver, IPropertySet** parameters) {
  if (!layer) {
    if (parameters) *parameters = nullptr;
    return S_OK;
  }
  if (!parameters) return E_POINTER;
  *parameters = nullptr;

  auto written = CreateAs<IJSONObject>(CLSID_JSONObject);
  if (!written) return E_OUTOFMEMORY;
  if (!WriteLayerJSON(converter, layer, mapResolver, Kesh::JSONWrapper::JSONObj(written.get()))) return E_FAIL;

  ComPtr<ICIMLayerTemplate> layerTemplate;
  layer->get_LayerTemplate(layerTemplate.GetAddressOf());
  ComPtr<IJSONObject> file = ReadLayerTemplateFile(layerTemplate.get());
  if (!file) return E_FAIL;
  ComPtr<IJSONObject> templateLayer = Child(file.get(), L"layer");
  ComPtr<IJSONObject> templateInfo = Child(file.get(), L"layerTemplateInfo");
  if (!templateInfo) return E_FAIL;
  ComPtr<IJSONObject> declared = Child(templateInfo.get(), L"parameters");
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
    if (!parameter) return E_FAIL;
    ComPtr<IJSONArray> allowedTypes = ChildArray(parameter.get(), L"allowedTypes");
    // The template's layer and the written one are walked side by side; the rule holds at every depth.
    if (templateLayer)
      ResolveTemplateParameters(converter, templateLayer.get(), written.get(), allowedTypes.get(), name.c_str(),
                                values.get());
  }
  *parameters = values.Detach();
  return S_OK;
}

}  // namespace ovra
