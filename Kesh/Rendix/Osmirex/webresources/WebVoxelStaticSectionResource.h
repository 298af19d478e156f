// The voxel static-section resource writer: the stored data of each static section of a voxel layer,
// gzip-compressed, as sections/<name>.bin.gz in the working folder, packed into resource archives.
#pragma once

#include <map>
#include <string>

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "webresources/WebResourceBase.h"
#include "webresources/WebResourceInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class WebVoxelStaticSectionResource final
    : public ClassShell<&CLSID_WebVoxelStaticSectionResource, IWebVoxelStaticSectionResource>,
      public WebResourceBase {
 public:
  explicit WebVoxelStaticSectionResource(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WebVoxelStaticSectionResource"; }

  // IWebVoxelStaticSectionResource
  HRESULT Write(ICIMVoxelLayerDefinition* layer) override;
  HRESULT ZipResources(SAFEARRAY** archives) override { return WebResourceBase::ZipResources(archives); }
  HRESULT get_ResourceCount(ULONG* count) override;
  HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, LONG sizeLimitMB) override;

  // The section file name of a data name: its file-name part with the extension "bin.gz"; empty when
  // that part is empty, "." or "..".
  static std::wstring SectionFileName(const std::wstring& dataName);

 private:
  HRESULT Fail(HRESULT hr, const std::wstring& message) const;

  std::wstring sectionsFolder_;
  ULONG resourceCount_ = 0;
  // The data name each section file was written for: another data name may not replace it.
  std::map<std::wstring, std::wstring> writtenFiles_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
