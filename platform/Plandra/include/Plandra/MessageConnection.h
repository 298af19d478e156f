// The server's message connection as tile caches use it: a tile request to a URL that
// answers the response's bytes. `HttpMessageConnection` sends it as a plain HTTP GET
// ("http://" URLs only, no redirects) with a cap on the body and time-outs; any answer but
// 200, a body over the cap or a time-out is a failure and no response is made.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include "Plandra/HttpDownload.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The bytes of a response, handed out as a VARIANT of VT_ARRAY | VT_UI1 (the caller owns it).
struct IResponseBytes : IUnknown {
  virtual HRESULT ExportToVariant(VARIANT* bytes) = 0;

 protected:
  ~IResponseBytes() = default;
};
OLE_DECLARE_IID(IResponseBytes, "{68F0AB65-E2B7-40D8-AA3B-3B7764607DD3}");

struct IMessageConnection : IUnknown {
  // S_OK with a response answering IResponseBytes; E_INVALIDARG for a URL that is not
  // http://, E_FAIL (error info naming the URL) when the request fails.
  virtual HRESULT SendRequest(BSTR url, IUnknown** response) = 0;

 protected:
  ~IMessageConnection() = default;
};
OLE_DECLARE_IID(IMessageConnection, "{192C63F1-121C-4AA0-845D-9B5526C3ECA8}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plandra {

// Made with the limits below (a tile's size cap, 10 seconds).
inline constexpr CLSID CLSID_HttpMessageConnection = OLE_GUID("{6A294E64-19CB-4849-A0DA-04915F264A09}");

// A connection with other limits.
HRESULT CreateHttpMessageConnection(const CacheUtils::DownloadLimits& limits, IMessageConnection** connection);

}  // namespace plandra
