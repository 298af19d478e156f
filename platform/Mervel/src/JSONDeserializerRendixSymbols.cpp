// Symbol JSON read back into CIM symbol references: embedded CIM symbols through the CIM
// serializer, and the web picture marker ("ovraPMS") with its picture bytes.
#include <cmath>
#include <string>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Mervel/JSONDeserializerRendix.h"
#include "Mervel/SymbolWalks.h"

namespace Kesh {
namespace {

// A member that is missing, of another type or unreadable comes back as an empty text, so callers
// cannot tell these apart from "".
std::wstring Text(IJSONObject* json, const wchar_t* name) {
  ovraJSONType type = ovraJSONNone;
  if (FAILED(json->GetMemberType(BString(name), &type)) || type != ovraJSONString) return L"";
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(json->GetString(BString(name), value.Out(), &found)) || !found) return L"";
  return value.str();
}

// False for a member that is there but no finite number.
bool Number(IJSONObject* json, const wchar_t* name, double& value) {
  ovraJSONType type = ovraJSONNone;
  // An absent or null member is accepted and leaves value untouched, so the caller's initial value
  // acts as the default.
  if (FAILED(json->GetMemberType(BString(name), &type)) || type == ovraJSONNone || type == ovraJSONNull) return true;
  if (type != ovraJSONInteger && type != ovraJSONDouble) return false;
  double read = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The output is written only after every check has passed; a refused number never reaches the
  // caller's variable.
  if (FAILED(json->GetDouble(BString(name), &read, &found)) || !found || !std::isfinite(read)) return false;
  value = read;
  return true;
}

// Deserializes the text and accepts either a symbol reference or a bare symbol, which is wrapped
// in a reference. Anything else is E_INVALIDARG, and the output is not written on failure.
HRESULT FromCIMText(const wchar_t* text, ICIMSymbolReference** out) {
  ComPtr<ICIMSerializer> serializer;
  HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(),
                                serializer.OutVoid());
  if (FAILED(hr) || !serializer) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IUnknown> object;
  // The serializer can succeed and still give no object, so that case needs an error code of its
  // own.
  if (FAILED(hr = serializer->FromJSON(text, &object)) || !object) return FAILED(hr) ? hr : E_INVALIDARG;
  ComPtr<ICIMSymbolReference> reference = object.As<ICIMSymbolReference>();
  if (!reference) reference = WrapSymbol(object.As<ICIMSymbol>());
  if (!reference) return E_INVALIDARG;
  *out = reference.Detach();
  return S_OK;
}

// A CIM point symbol of one picture marker holding the picture as a data URL.
HRESULT ReadPictureMarker(IJSONObject* json, ICIMSymbolReference** out) {
  const std::wstring data = Text(json, L"imageData");
  std::wstring contentType = Text(json, L"contentType");
  if (contentType.empty()) contentType = L"image/png";
  // These starting values are the defaults. An absent angle or offset stays 0 and is fine, but an
  // absent height stays 0 as well and then fails the height > 0 test, which makes the height
  // mandatory.
  double height = 0, angle = 0, xoffset = 0, yoffset = 0;
  // Pictures named only by URL are never fetched.
  if (data.empty() || !Number(json, L"height", height) || !(height > 0) || !Number(json, L"angle", angle) ||
      !Number(json, L"xoffset", xoffset) || !Number(json, L"yoffset", yoffset))
    return E_INVALIDARG;
  // Both parts go into the URL unescaped, so quotes, backslashes and control characters, which
  // JSON text would have to escape, are refused. The base64 itself is not decoded or checked here.
  for (wchar_t c : contentType + data)
    if (c == L'"' || c == L'\\' || c < 0x20) return E_INVALIDARG;
  ComPtr<ICIMPictureMarker> marker;
  if (FAILED(QzCreateInstance(CLSID_CIMPictureMarker, nullptr, CLSCTX_ALL, ole::iid_of<ICIMPictureMarker>(),
                              marker.OutVoid())) ||
      !marker)
    return E_FAIL;
  // Marker, common and layer are three interfaces of one object: the picture, the size and
  // placement, and the enabled state are set through different ones but land on the same marker.
  ComPtr<ICIMMarker> common = marker.As<ICIMMarker>();
  ComPtr<ICIMSymbolLayer> layer = marker.As<ICIMSymbolLayer>();
  ComPtr<ICIMPointSymbol> point;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  if (!common || !layer ||
      FAILED(QzCreateInstance(CLSID_CIMPointSymbol, nullptr, CLSCTX_ALL, ole::iid_of<ICIMPointSymbol>(),
                              point.OutVoid())) ||
      !point ||
      FAILED(QzCreateInstance(CLSID_ArrayOfCIMSymbolLayer, nullptr, CLSCTX_ALL, ole::iid_of<IArrayOfCIMSymbolLayer>(),
                              layers.OutVoid())) ||
      !layers)
    return E_FAIL;
  // With type image/png and data AAAA this gives data:image/png;base64,AAAA.
  marker->put_URL((L"data:" + contentType + L";base64," + data).c_str());
  layer->put_Enable(VARIANT_TRUE);
  // Only the height sets the size; a "width" in the JSON is not read.
  common->put_Size(height);
  common->put_Rotation(angle);
  common->put_OffsetX(xoffset);
  common->put_OffsetY(yoffset);
  layers->Add(layer);
  ComPtr<ICIMMultiLayerSymbol> layered = point.As<ICIMMultiLayerSymbol>();
  // The point symbol takes the layer array through its multilayer interface; without this the
  // marker would not be part of the symbol.
  if (!layered || FAILED(layered->putref_SymbolLayers(layers))) return E_FAIL;
  ComPtr<ICIMSymbolReference> reference = WrapSymbol(point.As<ICIMSymbol>());
  if (!reference) return E_FAIL;
  *out = reference.Detach();
  return S_OK;
}

}  // namespace

// Chooses the reader by the "type" text. The output is nulled before anything else can fail, so on
// each error after that the caller holds null and has nothing to release.
HRESULT JSONDeserializerRendix::CreateCIMSymbolReference(IJSONObject* json, ICIMSymbolReference** reference,
                                                         IUnknown* /*resources*/) const {
  if (!reference) return E_POINTER;
  *reference = nullptr;
  if (!json) return E_POINTER;
  const std::wstring type = Text(json, L"type");
  if (type == L"ovraPMS") return ReadPictureMarker(json, reference);
  // rfind from position 0 can match only at the start, which makes this a prefix test:
  // "CIMPointSymbol" passes, while "myCIM" or a missing type does not.
  if (type.rfind(L"CIM", 0) != 0) return E_INVALIDARG;
  std::wstring text;
  // The symbol is first turned into CIM text under the conversion options, and its error code is
  // passed on unchanged.
  if (HRESULT hr = TranslatedCIMText(json, conversionOptions_, &text); FAILED(hr)) return hr;
  return FromCIMText(text.c_str(), reference);
}

}  // namespace Kesh
