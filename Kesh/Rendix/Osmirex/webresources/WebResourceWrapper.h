// Drives the web style, the scene-layer modification resource and the voxel static-section resource
// as one: a single Init for the three, their total resource count and all their archives.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "webresources/WebResourceInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class WebResourceWrapper final : public ClassShell<&CLSID_WebResourceWrapper, IWebResourceWrapper> {
 public:
  explicit WebResourceWrapper(IUnknown* outer) : ClassShell(outer) {}
  ~WebResourceWrapper() override;
  const wchar_t* GetClassName() const override { return L"WebResourceWrapper"; }

  // IWebResourceWrapper
  HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
               VARIANT_BOOL compress, VARIANT_BOOL writeArchives, LONG sizeLimitMB) override;
  HRESULT get_Archives(SAFEARRAY** archives) override;
  HRESULT get_ResourceCount(ULONG* count) override;
  HRESULT SetPortalVersion(BSTR version, VARIANT_BOOL flag) override;
  HRESULT Reserved() override { return S_OK; }
  HRESULT get_WebStyle(IWebStyle** style) override;
  HRESULT get_ModificationResource(IWebSceneLayerModificationResource** resource) override;
  HRESULT get_VoxelResource(IWebVoxelStaticSectionResource** resource) override;

 private:
  ComPtr<IWebStyle> style_;
  ComPtr<IWebSceneLayerModificationResource> modifications_;
  ComPtr<IWebVoxelStaticSectionResource> voxels_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
