// The layers a WMS server offers, read from its capabilities document into WMS sublayers: one
// per "Layer" element, nested as in the document, its "Name" the sublayer's identifier and
// its "Title" the display name, all visible; a layer without a name (a container that cannot
// be requested) is a group sublayer named after its title. The document is fetched only through the URL
// fetch, from the hosts the host configuration allows, and parsed without a DTD, entities or
// the network.
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>

#include "Modelra/CIM.h"

namespace modelra {

// Bounds of a capabilities document.
inline constexpr size_t kMaxWMSCapabilitiesBytes = 4 * 1024 * 1024;
inline constexpr int kMaxWMSLayerDepth = 32;
inline constexpr long kMaxWMSLayers = 5000;

// The GetCapabilities request URL of a server URL: its own query kept, then "SERVICE",
// "REQUEST", "VERSION" (when given) and the custom parameters (name and value in turn).
std::wstring WMSCapabilitiesURL(const std::wstring& serverURL, const std::wstring& version,
                                const std::vector<std::wstring>& customParameters);

// The sublayers of a capabilities document's text. E_INVALIDARG with error info for text that
// is not XML, carries a document type declaration, is no capabilities document, nests layers
// deeper than kMaxWMSLayerDepth or holds more than kMaxWMSLayers layers.
HRESULT ReadWMSCapabilitiesSublayers(const std::string& document, ComPtr<IArrayOfCIMSubLayerBase>& sublayers);

// Fetches the capabilities of the WMS connection's server and reads them. E_ACCESSDENIED for a
// host that is not allowed, E_FAIL for a failed transfer or a document past
// kMaxWMSCapabilitiesBytes, the errors of ReadWMSCapabilitiesSublayers; each with error info.
HRESULT FetchWMSSublayers(ICIMWMSServiceConnection* connection, ComPtr<IArrayOfCIMSubLayerBase>& sublayers);

}  // namespace modelra
