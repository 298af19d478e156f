// The description of a map service behind a server service connection: its REST root JSON and
// the JSON of its layers, read as "?f=json" answers of the service URL. Descriptions are fetched
// only through the platform's URL fetch, so only hosts of "AllowedFetchHosts" are reached.
#pragma once

#include <ole/comptr.h>
#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>

struct IPropertySet;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMapServerRESTImpl : IUnknown {
  // The service's root JSON; S_FALSE and null when it has none.
  virtual HRESULT GetRootJSON(IJSONObject** root) = 0;
  // The JSON of one layer of the service; S_FALSE and null when the service has no such layer.
  virtual HRESULT GetLayerJSON(LONG layerId, IJSONObject** layer) = 0;

 protected:
  ~IMapServerRESTImpl() = default;
};
OLE_DECLARE_IID(IMapServerRESTImpl, "{6F0E3B52-9A1D-4C27-8E46-2B7D5C1A9F83}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Kesh {

// Largest description answer read (root or layers), and most layers indexed from one.
inline constexpr size_t c_maxServiceDescriptionBytes = 8 * 1024 * 1024;
inline constexpr size_t c_maxServiceDescriptionLayers = 10000;

// The REST implementation of the map service a server service connection names. The root JSON
// ("<service URL>?f=json") is fetched at once; the layers ("<service URL>/layers?f=json") when
// a layer is first asked for. `rest` is null (S_FALSE) for a connection that is no http(s) map
// service connection, a host that is not allowed, a failed fetch, an answer that is not a JSON
// object or is larger than c_maxServiceDescriptionBytes, or an answer holding "error".
// `properties` (may be null), the layer's connection properties: its "externalToken" goes
// with both fetches as "token" of the query, its "externalReferer" as their Referer.
// `local`, `serverType` and `forceReload` are kept for callers; `serverType` is set to 0.
HRESULT ObtainMapServerREST(bool local, IUnknown* connection, IPropertySet* properties, long* serverType,
                            IMapServerRESTImpl** rest, bool forceReload);

// A REST implementation over a root JSON and layer JSON objects held in memory (tests and
// callers that have the description already). Layers are indexed by their "id".
ComPtr<IMapServerRESTImpl> CreateMapServerRESTFromJSON(IJSONObject* root, IJSONObject* layers);

}  // namespace Kesh
