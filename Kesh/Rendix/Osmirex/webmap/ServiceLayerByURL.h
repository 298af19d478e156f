// Layers whose "url" names a service of the GIS server (map, scene, stream, image or feature
// service, or one layer of one): the URL and the layer type choose the kind, a server
// service connection is made for the URL and the layer factory builds the CIM layer. The
// layer's token is registered with the converter's remote connections first; it reaches the
// factory only as its "connectionProperties" option and never a connection's URL.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

#include "webmap/OperationalLayerDispatcher.h"

namespace ovra {

class JSONWebConverter;

// The layer for the layer JSON's "url"; null when the URL gives no connection or names no
// layer kind built here. `flags` reports a map service and a layer standing for one layer
// of its service; the caller passes them false.
ComPtr<ICIMLayerDefinition> CreateLayerFromServiceURL(JSONWebConverter& converter, const JSONObj& layer,
                                                      ServiceURLLayerFlags& flags);

// Whether the URL names one layer of its service: a layer part "dynamicLayer" (exact case),
// or a last layer part element (else the service URL's last element) of decimal digits.
bool IsLayerNamingURL(const std::wstring& url);

// `url` with "layer=" and the percent-encoded JSON text added as a query parameter ("?", or
// "&" after an existing query).
std::wstring AppendLayerParameter(const std::wstring& url, const std::wstring& layerJSON);

}  // namespace ovra
