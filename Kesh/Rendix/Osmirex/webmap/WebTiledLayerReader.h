// Tiled image sources that are no service of the server: web tiled layers (a URL template with
// tile placeholders) and the type-named tile sources become a web tiled layer over a tiled
// service connection; WMTS layers come from the layer factory over a WMTS connection.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The layer of a web tiled, type-named tile source or WMTS layer JSON; null when none was made
// (a "WebTiledLayer" without a template adds message 7114). A layer's "key" goes only into the
// request property set of the server environment, never into the layer or a message.
ComPtr<ICIMLayerDefinition> ReadWebTiledLayer(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer);

// The tiled service connection of a layer type by the provider table (WebTiledLayerTypes.h),
// described by the title; null for a "WebTiledLayer" without a URL (message 7114).
ComPtr<ICIMDataConnection> CreateTiledServiceConnection(JSONWebConverter& converter, const std::wstring& layerType,
                                                        const std::wstring& url, const std::wstring& title,
                                                        const std::wstring& culture);

// A WMTS layer from the layer factory for the source ("wmtsInfo" or the layer JSON itself);
// `urlTemplate` becomes the connection's template when not empty.
ComPtr<ICIMLayerDefinition> ReadWMTSLayer(const std::wstring& urlTemplate, const Kesh::JSONWrapper::JSONObj& source);

// The template with its first "{subDomain}" replaced by the first sub-domain, when that is a
// non-empty text; unchanged otherwise.
std::wstring ApplyFirstSubDomain(const std::wstring& urlTemplate, const Kesh::JSONWrapper::JSONArr& subDomains);

}  // namespace ovra
