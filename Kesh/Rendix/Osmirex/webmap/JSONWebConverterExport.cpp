// The CIM-to-web entries of the converter. Renderers, symbols, colours and point-cloud renderers go through the
// JSON writer; the document and layer writers are not in the module yet: those entries check their arguments
// and answer E_NOTIMPL.
#include <Modelra/CIMColorJSON.h>
#include <Qzbase/ServerLogger.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

HRESULT JSONWebConverter::ConvertCIMMapToWebMap(ICIMMapDocument* document, IUnknown* /*mapResolver*/,
                                                IJSONObject** webMap) {
  if (!document || !webMap) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT JSONWebConverter::ConvertCIMSceneToWebScene(ICIMMapDocument* document, IUnknown* /*mapResolver*/,
                                                    IJSONObject** webScene) {
  if (!document || !webScene) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT JSONWebConverter::ConvertCIMLayerToJSON(ICIMLayerDefinition* layer, IUnknown* mapResolver,
                                                IJSONObject** json) {
  if (!layer || !mapResolver || !json) return E_POINTER;
  *json = nullptr;
  return E_NOTIMPL;
}

HRESULT JSONWebConverter::ConvertRendererToJSON(ICIMRenderer* renderer, IUnknown* table, LONG geometryType,
                                                IJSONObject** json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (!object) return E_OUTOFMEMORY;
  *json = object.get();
  object->AddRef();
  const ServerLogger logger(L"JSONWebConverter");
  unsigned char unsupported = 0;
  return writer_.QueryJSONRenderer(geometryType, table, &logger, renderer, object.get(), &unsupported, false,
                                   webScene_, false, L"", 4);
}

HRESULT JSONWebConverter::ConvertSymbolToJSON(ICIMSymbolReference* symbol, LONG geometryType, IJSONObject** json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (!object) return E_OUTOFMEMORY;
  *json = object.get();
  object->AddRef();
  return writer_.QueryJSONSymbol(geometryType, symbol, object.get(), false, false, webScene_, false, false);
}

HRESULT JSONWebConverter::ConvertCIMColorToJSON(ICIMColor* color, IJSONArray** json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array) return E_OUTOFMEMORY;
  *json = array.get();
  array->AddRef();
  return CIM::JSONSerializeCIMColorToJSONArray(color, array.get());
}

HRESULT JSONWebConverter::ConvertPointCloudRendererToJSON(ICIMPointCloudRenderer* renderer, IJSONObject** json) {
  if (!renderer || !json) return E_POINTER;
  *json = nullptr;
  if (settings_) writer_.SetOptions(settings_.get());
  return writer_.QueryJSONPointCloudRenderer(renderer, json);
}

HRESULT JSONWebConverter::ConvertCIMLayerToLayerTemplate(ICIMLayerDefinition* layer, IUnknown* /*mapResolver*/,
                                                         IPropertySet** parameters) {
  if (!layer) return S_OK;
  if (!parameters) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT JSONWebConverter::ConvertCIMMapToMobileMap(ICIMMapDocument* document, IUnknown* /*mapResolver*/,
                                                   IUnknown* /*unused*/, IJSONObject** json) {
  if (!document || !json) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT JSONWebConverter::ConvertCIMSceneToMobileScene(ICIMMapDocument* document, IUnknown* /*mapResolver*/,
                                                       IUnknown* /*unused*/, IJSONObject** json) {
  if (!document || !json) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT JSONWebConverter::ConvertCIMLayerToFeatureCollection(ICIMLayerDefinition* /*layer*/, IJSONObject** json,
                                                             ITable* /*table*/, IPropertySet* /*recordSetOptions*/) {
  if (!json) return E_POINTER;
  *json = nullptr;
  return E_NOTIMPL;
}

}  // namespace ovra
