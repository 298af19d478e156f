// The token registrations of one converter. They are made in a registry of the converter's
// own, so they end with it and never serve another converter; Reset clears these and no
// others.
#pragma once

#include <ole/comptr.h>

#include <Qzbase/PropertySet.h>
#include <Qzbase/RemoteConnections.h>

namespace ovra {

class RemoteConnectionRegistrations {
 public:
  // The registry (created on first use); null when it cannot be created.
  IRemoteConnectionRegistry* Registry();
  // A new remote connection manager bound to this registry; null on failure.
  ComPtr<IRemoteConnectionManager> CreateManager();
  // Registers a set with "URL" and token properties; the result is ignored by callers.
  HRESULT Register(IPropertySet* properties);
  // The properties registered for a URL (or one above it); null when none.
  ComPtr<IPropertySet> Find(const wchar_t* url);
  LONG Count();
  // Forgets this converter's registrations.
  void Reset();

 private:
  ComPtr<IRemoteConnectionRegistry> registry_;
};

}  // namespace ovra
