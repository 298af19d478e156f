// The classic simple renderer as renderer JSON.
#include <Qzbase/BString.h>

#include "Plandra/JSONSerializerCarto.h"

namespace plandra {

// Writes the symbol by the first interface it answers to, then the label and description. These
// two are added only after the symbol succeeded.
HRESULT JSONSerializerCarto::QueryJSONSimpleRendererJO(ISimpleRenderer* renderer, IJSONObject* json) const {
  if (!renderer || !json) return E_POINTER;
  json->AddString(BString(L"type"), BString(L"simple"));
  ComPtr<IUnknown> symbol;
  renderer->get_Symbol(&symbol);
  ComPtr<IJSONObject> symbolJSON;
  HRESULT hr = json->CreateMemberObject(BString(L"symbol"), &symbolJSON);
  if (FAILED(hr) || !symbolJSON) return FAILED(hr) ? hr : E_FAIL;
  // Stays in place when the symbol is none of the five kinds below, so an unsupported symbol is
  // reported as an error.
  hr = E_INVALIDARG;
  if (ComPtr<ISimpleMarkerSymbol> marker = symbol.As<ISimpleMarkerSymbol>()) hr = QueryJSONSimpleMarkerJO(marker, symbolJSON);
  else if (ComPtr<ISimpleLineSymbol> line = symbol.As<ISimpleLineSymbol>()) hr = QueryJSONSimpleLineJO(line, symbolJSON);
  else if (ComPtr<ISimpleFillSymbol> fill = symbol.As<ISimpleFillSymbol>()) hr = QueryJSONSimpleFillJO(fill, symbolJSON);
  else if (ComPtr<IPictureMarkerSymbol> picture = symbol.As<IPictureMarkerSymbol>())
    hr = QueryJSONPictureMarkerJO(picture, symbolJSON);
  else if (ComPtr<IPictureFillSymbol> pictureFill = symbol.As<IPictureFillSymbol>())
    hr = QueryJSONPictureFillJO(pictureFill, symbolJSON);
  // The symbol member was created before its kind was known and may be empty or partly filled, so
  // it is replaced by null. The type member remains, and the caller learns of the failure from the
  // result.
  if (FAILED(hr)) {
    json->SetNull(BString(L"symbol"));
    return hr;
  }
  BString label, description;
  renderer->get_Label(label.Out());
  renderer->get_Description(description.Out());
  json->AddString(BString(L"label"), BString(label.c_str()));
  json->AddString(BString(L"description"), BString(description.c_str()));
  return S_OK;
}

}  // namespace plandra
