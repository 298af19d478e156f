// Process state of the host shared by its classes.
#pragma once

#include <memory>
#include <string>

#include <ole/comptr.h>

#include "Qzbase/HostConfiguration.h"
#include "Qzbase/ServerObjectInterfaces.h"

// The live environment property set of the installed configuration (null without one).
ComPtr<IPropertySet> QzHostEnvironmentProperties();

// Sets, for the calling thread, the identity that the server objects constructed during
// the scope take (the host creates a server object inside one).
class QzServerObjectIdentityScope {
 public:
  QzServerObjectIdentityScope(const std::wstring& configurationName, const std::wstring& typeName);
  ~QzServerObjectIdentityScope();
  QzServerObjectIdentityScope(const QzServerObjectIdentityScope&) = delete;
  QzServerObjectIdentityScope& operator=(const QzServerObjectIdentityScope&) = delete;

 private:
  ComPtr<IServerObject> previous_;
};

// The identity of the current scope, or null.
ComPtr<IServerObject> QzCurrentServerObjectIdentity();
// An identity object wrapping `inner` (may be null): IServerObject is its own, every other
// id is asked of `inner`.
ComPtr<IServerObject> QzCreateServerObjectIdentity(const std::wstring& configurationName,
                                                   const std::wstring& typeName, IUnknown* inner);

// Raises error info with the text and gives hr.
HRESULT QzHostError(HRESULT hr, const wchar_t* text);
