// Stands up one configured service as the host does: creates its server object under the
// service's identity, constructs it with the service properties, attaches extensions
// through a server object helper, activates and deactivates it around use and shuts it
// down. Needs an installed host configuration naming the service.
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>

#include "Qzbase/HostConfiguration.h"
#include "Qzbase/ServerObjectInterfaces.h"

class ServerObjectHost {
 public:
  ServerObjectHost() = default;
  ~ServerObjectHost();
  ServerObjectHost(const ServerObjectHost&) = delete;
  ServerObjectHost& operator=(const ServerObjectHost&) = delete;

  // E_INVALIDARG with error info when the service is not configured; else the result of
  // creation, then of Construct.
  HRESULT Create(REFCLSID clsid, const wchar_t* serviceName, const wchar_t* typeName);
  // Creates the extension object, Init with the helper, Construct with the extension's
  // configured properties (E_INVALIDARG when the service does not configure it).
  HRESULT AddExtension(REFCLSID clsid, const wchar_t* extensionName);
  // The object's, then each extension's Activate (Deactivate in reverse); the first failure.
  HRESULT Activate();
  HRESULT Deactivate();
  // Shutdown of each extension, then releases everything. Also run by the destructor.
  void Shutdown();

  // Whether the object or one of its extensions asks to be retired (IServerObjectRetirement).
  bool MustRetire() const;

  IUnknown* Object() const { return object_.get(); }
  // The enabled capabilities of the service (its configured list, else empty).
  const std::wstring& Capabilities() const { return capabilities_; }
  IServerObjectHelper* Helper() const { return helper_.get(); }
  IUnknown* Extension(const wchar_t* extensionName) const;

 private:
  std::wstring serviceName_;
  std::wstring capabilities_;
  ComPtr<IUnknown> object_;
  ComPtr<IServerObjectHelper> helper_;
  std::vector<std::pair<std::wstring, ComPtr<IUnknown>>> extensions_;
};
