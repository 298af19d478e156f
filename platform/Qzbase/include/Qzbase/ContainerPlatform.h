// The platform object of the host: whether the server runs on a container platform and
// where that platform keeps uploaded items. The server object admin hands it out
// (IServerObjectAdmin::get_Platform); it answers from the host configuration's "platform".
#pragma once

#include <memory>

#include <ole/oleauto.h>

class HostConfiguration;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IContainerPlatform : IUnknown {
  // VARIANT_TRUE when the configured container platform is "kubernetes" (any case).
  virtual HRESULT get_IsKubernetes(VARIANT_BOOL* kubernetes) = 0;
  // The folder of uploaded items; an empty text when the platform keeps none.
  virtual HRESULT get_UploadsDirectory(BSTR* directory) = 0;

 protected:
  ~IContainerPlatform() = default;
};
OLE_DECLARE_IID(IContainerPlatform, "{F95498B9-7504-45D0-B022-F09FF107FC6A}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The platform object of a configuration, as IUnknown.
HRESULT QzCreateContainerPlatform(std::shared_ptr<const HostConfiguration> configuration, IUnknown** platform);
