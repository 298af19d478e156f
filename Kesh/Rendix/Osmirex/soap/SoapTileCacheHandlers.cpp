// SOAP handlers of the tile cache: cache questions, tiles as bytes, cache information and
// cache names.
#include <Qzbase/SoapMessage.h>
#include <Qzbase/String.h>
#include <Qzbase/XmlNamespaceUtil.h>

#include "rest/TileFormats.h"
#include "service/Osmirex.h"
#include "service/TiledMapServerInterfaces.h"
#include "soap/SoapRequestReader.h"
#include "soap/SoapTileAnswers.h"

namespace ovra {
namespace {

constexpr LONG kWholeMap = -1;
constexpr LONG kDefaultTileFormat = 1;  // PNG24

// The format code of a "Format" keyword (any case); a keyword outside the table keeps
// the default.
LONG TileFormatCode(const BString& keyword) {
  const TileFormat& format = ParseTileFormat(keyword.c_str());
  return QzCompareNoCase(keyword.c_str(), format.keyword) == 0 ? format.code : kDefaultTileFormat;
}

HRESULT ReadMapAndLayer(SoapRequestReader& reader, BString& mapName, LONG& layerId) {
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  layerId = kWholeMap;
  hr = reader.Integer(L"LayerID", false, layerId);
  return FAILED(hr) ? hr : S_OK;
}

ITiledMapServer2* Tiles(Osmirex* service) { return static_cast<ITiledMapServer2*>(service); }

// The three information answers: named first, "Result" the object the method gave (or
// none), and the method's failure returned rather than answered as success.
template <class Call>
HRESULT AnswerCacheInformation(Osmirex* service, ISoapMessage* request, ISoapMessage* response,
                               const wchar_t* context, const wchar_t* responseName, Call call) {
  SoapResultWriter writer(response, responseName);
  SoapRequestReader reader(service, request, context);
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> info;
  if (FAILED(hr = call(mapName, &info))) return hr;
  return writer.Object(info.get());
}

}  // namespace

HRESULT Osmirex::HandleSOAP_IsFixedScaleMap(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::IsFixedScaleMap");
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL fixed = VARIANT_FALSE;
  if (FAILED(hr = Tiles(service)->IsFixedScaleMap(mapName, &fixed))) return hr;
  return SoapResultWriter(response, L"IsFixedScaleMapResponse").Boolean(fixed);
}

HRESULT Osmirex::HandleSOAP_GetTileCacheInfo(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetTileCacheInfo");
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> info;
  if (FAILED(hr = Tiles(service)->GetTileCacheInfo(mapName, &info))) return hr;
  return SoapResultWriter(response, L"GetTileCacheInfoResponse").Object(info.get());
}

HRESULT Osmirex::HandleSOAP_GetTileImageInfo(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetTileImageInfo");
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> info;
  if (FAILED(hr = Tiles(service)->GetTileImageInfo(mapName, &info))) return hr;
  return SoapResultWriter(response, L"GetTileImageInfoResponse").Object(info.get());
}

HRESULT AnswerHasLayerCache(Osmirex* service, ITiledMapServer* tiles, ISoapMessage* request, ISoapMessage* response,
                            const wchar_t* responseName) {
  if (!tiles) return E_POINTER;
  SoapRequestReader reader(service, request, L"Osmirex::HasLayerCache");
  BString mapName;
  LONG layerId = kWholeMap;
  HRESULT hr = ReadMapAndLayer(reader, mapName, layerId);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL hasCache = VARIANT_FALSE;
  if (FAILED(hr = tiles->HasLayerCache(mapName, layerId, &hasCache))) return hr;
  return SoapResultWriter(response, responseName ? responseName : L"HasLayerCacheResponse").Boolean(hasCache);
}

HRESULT AnswerLayerTile(Osmirex* service, ITiledMapServer2* tiles, ISoapMessage* request, ISoapMessage* response,
                        const wchar_t* responseName) {
  if (!tiles) return E_POINTER;
  SoapRequestReader reader(service, request, L"Osmirex::GetLayerTile");
  BString mapName, keyword(L"PNG24");
  LONG layerId = kWholeMap, level = 0, row = 0, column = 0;
  HRESULT hr = ReadMapAndLayer(reader, mapName, layerId);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.Integer(L"Level", true, level))) return hr;
  if (FAILED(hr = reader.Integer(L"Row", true, row))) return hr;
  if (FAILED(hr = reader.Integer(L"Column", true, column))) return hr;
  if (FAILED(hr = reader.String(L"Format", false, keyword))) return hr;
  SAFEARRAY* tile = nullptr;
  hr = tiles->GetMapTile(mapName, layerId, level, row, column, TileFormatCode(keyword), &tile);
  if (FAILED(hr)) {
    if (tile) SafeArrayDestroy(tile);
    return hr;
  }
  if (!tile) return E_FAIL;
  if (!response) {
    SafeArrayDestroy(tile);
    return E_POINTER;
  }
  response->SetMethodName(BString(responseName ? responseName : L"GetLayerTileResponse"));
  ComPtr<ISoapParameters> parameters;
  response->GetParameters(&parameters);
  hr = parameters ? parameters->AddBinary(BString(L"Result"), &tile) : E_UNEXPECTED;
  if (tile) SafeArrayDestroy(tile);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT Osmirex::HandleSOAP_HasLayerCache(Osmirex* service, ISoapMessage* request, ISoapMessage* response,
                                          const wchar_t* responseName) {
  return AnswerHasLayerCache(service, Tiles(service), request, response, responseName);
}

HRESULT Osmirex::HandleSOAP_GetLayerTile(Osmirex* service, ISoapMessage* request, ISoapMessage* response,
                                         const wchar_t* responseName) {
  return AnswerLayerTile(service, Tiles(service), request, response, responseName);
}

HRESULT Osmirex::HandleSOAP_GetCacheDescriptionInfo(Osmirex* service, ISoapMessage* request,
                                                   ISoapMessage* response) {
  SoapResultWriter writer(response, L"GetCacheDescriptionInfoResponse");
  if (!request) return E_POINTER;
  BString ns;
  // The second message version has no cache description.
  if (FAILED(request->GetNamespace(ns.Out())) || XmlNamespaceUtil::MapNamespaceToVersion(ns.c_str()) == 2)
    return E_FAIL;
  SoapRequestReader reader(service, request, L"Osmirex::GetCacheDescriptionInfo");
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> info;
  if (FAILED(hr = Tiles(service)->GetCacheDescriptionInfo(mapName, &info))) return hr;
  return writer.Object(info.get());
}

HRESULT Osmirex::HandleSOAP_GetCacheControlInfo(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return AnswerCacheInformation(service, request, response, L"Osmirex::GetCacheControlInfo",
                                L"GetCacheControlInfoResponse", [service](BSTR mapName, IUnknown** info) {
                                  return Tiles(service)->GetCacheControlInfo(mapName, info);
                                });
}

HRESULT Osmirex::HandleSOAP_GetCacheStorageInfo(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return AnswerCacheInformation(service, request, response, L"Osmirex::GetCacheStorageInfo",
                                L"GetCacheStorageInfoResponse", [service](BSTR mapName, IUnknown** info) {
                                  return static_cast<ITiledMapServer3*>(service)->GetCacheStorageInfo(mapName, info);
                                });
}

HRESULT Osmirex::HandleSOAP_GetVirtualCacheDirectory(Osmirex* service, ISoapMessage* request,
                                                    ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetVirtualCacheDirectory");
  BString mapName, url;
  LONG layerId = kWholeMap;
  HRESULT hr = ReadMapAndLayer(reader, mapName, layerId);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Tiles(service)->GetVirtualCacheDirectory(mapName, layerId, url.Out()))) return hr;
  hr = SoapResultWriter(response, L"GetVirtualCacheDirectoryResponse").String(url);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT Osmirex::HandleSOAP_GetCacheName(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetCacheName");
  BString mapName, name;
  LONG layerId = kWholeMap;
  HRESULT hr = ReadMapAndLayer(reader, mapName, layerId);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = Tiles(service)->GetCacheName(mapName, layerId, name.Out()))) return hr;
  hr = SoapResultWriter(response, L"GetCacheNameResponse").String(name);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace ovra
