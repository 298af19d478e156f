// The server and service a server service connection names: the server's connection name
// (its URL) and the service's object name (name and type), read from the connection's URL.
// No map server object is made from a connection: this process reaches a remote map service
// through its REST description (Mervel/MapServerREST.h) only.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

struct IMapServer;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The server: its URL, the part of the service URL before "/rest/services/" (or "/services/").
struct IQVSServerConnectionName : IUnknown {
  virtual HRESULT get_URL(BSTR* url) = 0;

 protected:
  ~IQVSServerConnectionName() = default;
};
OLE_DECLARE_IID(IQVSServerConnectionName, "{B2F1A1E5-EA0D-481C-AD9B-C03ADD32A74C}");

// One service of the server: "folder/name" and its type ("MapServer").
struct IQVSServerObjectName : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Type(BSTR* type) = 0;
  virtual HRESULT get_ServerConnectionName(IQVSServerConnectionName** server) = 0;

 protected:
  ~IQVSServerObjectName() = default;
};
OLE_DECLARE_IID(IQVSServerObjectName, "{34911A1E-B23F-4FB7-A95C-7EB8158DBAB0}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The kind of service asked for.
enum ovraSVCServiceType : LONG {
  ovraSVCServiceTypeMapServer = 6,
};

namespace Kesh {

// The names of the map service a server service connection (`ICIMQVSServiceConnection`)
// names. `mapServer` is always set to null; `serverType` to 0. S_OK with both names for an
// http(s) connection whose URL names a map service below "/services/"; S_FALSE with null
// names for other connections; E_INVALIDARG when `serviceType` is not
// ovraSVCServiceTypeMapServer. The connection's token is not read.
HRESULT GetMapServer(IUnknown* connection, IMapServer** mapServer, IQVSServerConnectionName** serverName,
                     IQVSServerObjectName** objectName, long* serverType, ovraSVCServiceType serviceType);

}  // namespace Kesh
