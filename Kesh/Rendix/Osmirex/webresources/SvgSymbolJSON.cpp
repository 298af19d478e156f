/*
 * Builds a symbol from the inside out: the picture object reads the file into a marker, the marker
 * becomes the only layer of a point symbol, and a symbol reference wraps that. The serializer
 * writes the reference as JSON, from which just the "symbol" member is handed out. A step that
 * fails ends the conversion with the output still null.
 */
#include "webresources/SvgSymbolJSON.h"

#include <Mervel/SvgPicture.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// Success with a null pointer becomes E_FAIL, so callers need only test the result.
template <class I>
HRESULT Make(REFCLSID clsid, ComPtr<I>& out) {
  HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), out.OutVoid());
  return FAILED(hr) ? hr : (out ? S_OK : E_FAIL);
}

}  // namespace

HRESULT ConvertSvgToSymbolJSON(const wchar_t* path, IJSONObject** symbol) {
  if (!path || !*path || !symbol) return E_POINTER;
  *symbol = nullptr;
  ComPtr<ISvgPicture> picture;
  ComPtr<ICIMPictureMarker> marker;
  HRESULT hr = Make(CLSID_SvgPicture, picture);
  if (FAILED(hr) || FAILED(hr = Make(CLSID_CIMPictureMarker, marker))) return hr;
  if (FAILED(hr = picture->ReadFile(BString(path), 0, nullptr, marker))) return hr;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ComPtr<ICIMSymbolLayer> layer;
  if (FAILED(hr = Make(CLSID_ArrayOfCIMSymbolLayer, layers)) || FAILED(hr = layer.QueryFrom(marker)) ||
      FAILED(hr = layers->Insert(0, layer)))
    return hr;
  ComPtr<ICIMPointSymbol> point;
  ComPtr<ICIMMultiLayerSymbol> layered;
  if (FAILED(hr = Make(CLSID_CIMPointSymbol, point)) || FAILED(hr = layered.QueryFrom(point)) ||
      FAILED(hr = layered->putref_SymbolLayers(layers)))
    return hr;
  ComPtr<ICIMSymbolReference> reference = CreateCIMSymbolReference();
  ComPtr<ICIMSymbol> asSymbol;
  // A null reference stops the chain while hr is still S_OK, hence the fallback to E_OUTOFMEMORY.
  if (!reference || FAILED(hr = asSymbol.QueryFrom(point)) || FAILED(hr = reference->putref_Symbol(asSymbol)))
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  ComPtr<IJSONObject> json = CreateJSONObject();
  if (!json) return E_OUTOFMEMORY;
  if (FAILED(hr = JSONSerializerRendix().QueryJSONSymbol(1, reference, json, true, false, false, false, false)))
    return hr;
  ComPtr<IJSONObject> member;
  VARIANT_BOOL found = VARIANT_FALSE;
  // A missing member can come with a success code; it is reported as E_FAIL.
  if (FAILED(hr = json->GetChild(BString(L"symbol"), member.GetAddressOf(), &found)) || !found || !member)
    return FAILED(hr) ? hr : E_FAIL;
  *symbol = member.Detach();
  return S_OK;
}

}  // namespace ovra
