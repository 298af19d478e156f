// The feature service object: answers feature service REST requests over the map service
// object it was initialised with.
#pragma once

#include <ole/oleauto.h>

struct IPropertySet;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IFeatureServer : IUnknown {
 protected:
  ~IFeatureServer() = default;
};
OLE_DECLARE_IID(IFeatureServer, "{3DF5BCFD-5945-4DD6-BDD1-5C3357B8209C}");

// `mapServer`: any interface of a map service object answering IRESTRequestHandler.
// `withOptions` ignores `options` and `flag` beyond keeping the call's form.
struct IFeatureServerInit : IUnknown {
  virtual HRESULT InitWithOptions(IUnknown* mapServer, IPropertySet* properties, IPropertySet* options,
                                  VARIANT_BOOL flag) = 0;
  virtual HRESULT Init(IUnknown* mapServer, IPropertySet* properties) = 0;

 protected:
  ~IFeatureServerInit() = default;
};
OLE_DECLARE_IID(IFeatureServerInit, "{042E0499-8E8F-4C08-9976-73A2BED922B8}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace fenrava {
inline constexpr CLSID CLSID_FeatureServer = OLE_GUID("{C2B5871E-B795-4EF2-8330-C716428633C0}");
}  // namespace fenrava
