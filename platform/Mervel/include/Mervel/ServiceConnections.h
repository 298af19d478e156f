// Data connections for service URLs of the GIS server, and the display table of a layer.
#pragma once

#include <ole/comptr.h>
#include <Modelra/CIM.h>

namespace Kesh {

// Longest service URL taken for a connection.
inline constexpr size_t c_maxServiceURLLength = 8192;

// A server service connection (the URL without "token" parameters and fragment, the service
// type) for an "http" or "https" URL naming a service type of ServiceURLInfo; null for other
// schemes ("file:"), URLs without a scheme or host, without a service type, or longer than
// c_maxServiceURLLength.
ComPtr<ICIMDataConnection> CreateServiceConnectionForPortalItem(const wchar_t* url);

// Lets connections that failed be tried again. Data connections here are opened afresh each time
// and none is remembered as broken, so there is nothing to forget: S_OK.
HRESULT ResetAllBrokenConnections();

// The feature table of a feature layer or of a scene layer over features; null otherwise.
ComPtr<ICIMDisplayTableDefinition> GetDisplayTableFromLayer(ICIMLayerDefinition* layer);

}  // namespace Kesh
