/*
 * Opens a server connection through the connection factory and follows it to two objects: the
 * server object manager, then the admin object that manager gives access to. Each step needs the
 * interface obtained by the one before, and the local smart pointers release everything if a step
 * fails.
 */
#include "service/LocalAdminConnection.h"

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ServerAdmin.h>
#include <ole/comptr.h>

namespace ovra {

HRESULT OpenLocalAdminConnection(IUnknown** manager, IUnknown** admin) {
  if (!manager || !admin) return E_POINTER;
  *manager = nullptr;
  *admin = nullptr;
  ComPtr<IServerConnectionFactory> factory;
  HRESULT hr = QzCreateInstance(CLSID_ServerConnectionFactory, nullptr, CLSCTX_ALL, IID_IServerConnectionFactory,
                                factory.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> connection;
  hr = factory->Open(connection.GetAddressOf());
  if (FAILED(hr) || !connection) return hr;
  ComPtr<IServerConnection> server = connection.As<IServerConnection>();
  ComPtr<IUnknown> object;
  if (!server || FAILED(server->get_ServerObjectManager(object.GetAddressOf())) || !object) return E_FAIL;
  ComPtr<IServerObjectManager> first = object.As<IServerObjectManager>();
  if (!first) return E_UNEXPECTED;
  ComPtr<IServerObjectAdminAccess> access = first.As<IServerObjectAdminAccess>();
  ComPtr<IUnknown> adminObject;
  if (!access || FAILED(access->get_ServerObjectAdmin(adminObject.GetAddressOf())) || !adminObject) return E_FAIL;
  ComPtr<IServerObjectAdmin> second = adminObject.As<IServerObjectAdmin>();
  // Both interfaces are in hand before either output is written, so a failure leaves both null. On
  // success the caller owns one reference to each.
  if (!second) return E_FAIL;
  *manager = first.Detach();
  *admin = second.Detach();
  return S_OK;
}

}  // namespace ovra
