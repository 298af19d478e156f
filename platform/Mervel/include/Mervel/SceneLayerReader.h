// Reads the JSON of one layer of a scene service. The service is reached only through the
// platform's URL fetch, so only hosts of "AllowedFetchHosts" are contacted.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>

namespace Kesh {

class SceneLayerReader {
 public:
  // Largest layer JSON taken from a service.
  static constexpr size_t c_maxLayerJSONBytes = 4u << 20;

  // Takes the scene service the connection names; `sublayer` is kept for the service's sublayers
  // (-1 for none). E_FAIL for a connection that names no scene service.
  HRESULT Open(ICIMDataConnection* connection, LONG sublayer);
  // The JSON of ".../SceneServer/layers/<layerId>"; E_FAIL when the service cannot be reached (an
  // unlisted host is never contacted), answers no JSON object or more than c_maxLayerJSONBytes.
  HRESULT GetLayerJSON(LONG layerId, LONG sublayerId, ComPtr<IJSONObject>& json) const;

 private:
  std::wstring serviceURL_;
};

}  // namespace Kesh
