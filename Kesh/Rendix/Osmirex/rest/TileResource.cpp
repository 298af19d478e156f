/*
 * Answers a REST request for one cached tile. The handler parses the input, finds the service
 * instance and holds a lease on it while AnswerTile reads the position, settles the format,
 * fetches the tile and hands its bytes to the response.
 */
#include "rest/TileResource.h"

#include <Plandra/CacheDescription.h>
#include <Qzbase/BString.h>

#include "rest/RequestFrame.h"
#include "rest/TileFormats.h"
#include "service/LogMessages.h"
#include "frame/ModuleState.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {

HRESULT AnswerTile(ITiledMapServer2* tiles, BSTR mapName, IJSONObject* input, IJSONObject** responseProperties,
                   VARIANT* response, Osmirex* service) {
  if (!tiles || !response) return E_POINTER;
  static const wchar_t* const kPosition[] = {L"level", L"row", L"column"};
  LONG position[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i)
    if (!ReadLong(input, kPosition[i], &position[i])) return E_INVALIDARG;

  ComPtr<IUnknown> info;
  // Failing to get the cache's description is no error; it only removes one source for the format.
  if (FAILED(tiles->GetTileImageInfo(mapName, &info))) info.Reset();
  // The request's format wins, then the cache's own, and JPEG stands when neither gives one. A
  // keyword that is given but unknown becomes PNG8 in ParseTileFormat instead.
  BString keyword(L"JPEG");
  if (!ReadText(input, L"format", keyword)) {
    ComPtr<ITileImageInfo> image = info.As<ITileImageInfo>();
    BString cacheFormat;
    if (image && SUCCEEDED(image->get_Format(cacheFormat.Out())) && !cacheFormat.IsEmpty())
      keyword = cacheFormat;
  }
  const TileFormat& format = ParseTileFormat(keyword.c_str());

  SAFEARRAY* tile = nullptr;
  bool absent = false;
  // Only the service's call can report absence. Without a service `absent` stays false, and a
  // missing tile comes back as the plain failure code.
  HRESULT hr = service ? service->GetMapTileOrAbsence(mapName, -1, position[0], position[1], position[2], format.code, &tile, &absent)
                       : tiles->GetMapTile(mapName, -1, position[0], position[1], position[2], format.code, &tile);
  if (FAILED(hr)) {
    if (tile) SafeArrayDestroy(tile);
    // A tile client reads a missing tile as a blank one, and goes on.
    if (absent) return RESTSupport::HandleError(404, L"Tile not found.", responseProperties, response);
    return hr;
  }
  if (!tile) return E_FAIL;
  // The type is worked out while the array is still at hand, since a mixed cache's tiles are
  // labelled by their bytes.
  BString mimeType = BString::Attach(TileMimeType(format, tile));
  VariantClear(response);
  response->vt = VT_ARRAY;
  // From here the response owns the array, so it must not be destroyed in this function.
  response->parray = tile;
  SetContentType(responseProperties, mimeType.IsEmpty() ? L"application/octet-stream" : mimeType.c_str());
  return S_OK;
}

HRESULT Osmirex::HandleREST_TileResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                         const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                         const wchar_t*, IJSONObject*, IJSONObject** responseProperties,
                                         VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  object->request.methodName = BString(L"Osmirex::HandleREST_TileResource");
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr)) return hr;
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.Tile");
  if (!instance) return E_INVALIDARG;
  // Declared before the call, so the lease ends only after AnswerTile has returned.
  ServiceInstanceLease lease(instance, &object->instances);
  return AnswerTile(static_cast<ITiledMapServer2*>(object), mapName, input, responseProperties, response, object);
}

}  // namespace ovra
