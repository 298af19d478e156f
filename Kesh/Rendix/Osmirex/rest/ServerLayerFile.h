// The server layer file of the service root ("lyr"): a layer document that points a
// desktop client at the map service, with its connection properties.
#pragma once

#include <ole/oleauto.h>

namespace ovra {

// The document version of a client version: "10.1" 5, "10.0" and "10" 4, "9.3" and
// "9.3.1" 3, "9.2" 2 (any case); 0 for any other text (the default version is kept).
long LayerFileDocumentVersion(const wchar_t* clientVersion);

// Writes the layer file as a JSON document:
// {"type": "ServerLayerFile", "documentVersion": n (when known), "layers": [{"type":
//  "MapServerLayer", "serviceURL", "serviceName", "serverType": "MapServer",
//  "connectionProperties": {"url", "CONNECTIONTYPE": 2, "MapNameFor92" (client 9.2),
//  "ANONYMOUS": false and "checkForAuthentication": true (secure)}, "mapName" (on demand)}]}.
// E_FAIL when the file cannot be written.
HRESULT WriteServerLayerFile(const wchar_t* path, const wchar_t* serviceName, const wchar_t* serviceURL,
                             const wchar_t* servicesURL, const wchar_t* clientVersion, const wchar_t* mapName,
                             bool secure, const wchar_t* onDemandMapName);

}  // namespace ovra
