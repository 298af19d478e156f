// Interfaces of the web style, the web item resources and their wrapper. Methods are listed in slot order; an interface
// without methods gets them with the class that implements it.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IWebStyle : IUnknown {
 protected:
  ~IWebStyle() = default;
};
OLE_DECLARE_IID(IWebStyle, "{FF04FFCD-2195-49AF-BD23-582894DE75A7}");

struct ICPPWebStyle : IUnknown {
 protected:
  ~ICPPWebStyle() = default;
};
OLE_DECLARE_IID(ICPPWebStyle, "{6E174696-8560-4443-AEC3-A8C64244D983}");

struct IWebSceneLayerModificationResource : IUnknown {
 protected:
  ~IWebSceneLayerModificationResource() = default;
};
OLE_DECLARE_IID(IWebSceneLayerModificationResource, "{61EFF532-5E11-4160-9276-C8885C7BBC18}");

struct IWebVoxelStaticSectionResource : IUnknown {
 protected:
  ~IWebVoxelStaticSectionResource() = default;
};
OLE_DECLARE_IID(IWebVoxelStaticSectionResource, "{1893D290-0599-4F0D-95F5-BA51CCEC0B2B}");

struct IWebResourceWrapper : IUnknown {
 protected:
  ~IWebResourceWrapper() = default;
};
OLE_DECLARE_IID(IWebResourceWrapper, "{A5C42079-3CF3-47B8-B789-A8C1FB2BC9BB}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
