// The scene-layer modification and polygon-filter resource writer: a scene layer's modification
// polygons (clip, mask, replace) or its polygon filter as one JSON file each, named by a hash of the
// layer's feature source, with the file's URL put into the layer JSON; packed into resource archives.
#pragma once

#include <string>

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "webresources/WebResourceBase.h"
#include "webresources/WebResourceInterfaces.h"

struct IGeometry;
struct ITable;
struct ICursor;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class WebSceneLayerModificationResource final
    : public ClassShell<&CLSID_WebSceneLayerModificationResource, IWebSceneLayerModificationResource>,
      public WebResourceBase {
 public:
  explicit WebSceneLayerModificationResource(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WebSceneLayerModificationResource"; }

  // IWebSceneLayerModificationResource
  HRESULT Write(BSTR layerPath, IJSONObject* layerJSON, VARIANT_BOOL modifications) override;
  HRESULT ZipResources(SAFEARRAY** archives) override { return WebResourceBase::ZipResources(archives); }
  HRESULT get_ResourceCount(ULONG* count) override;
  HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
               VARIANT_BOOL compress, VARIANT_BOOL writeArchives, LONG sizeLimitMB) override;

  const std::wstring& ResourceId() const { return resourceId_; }

 private:
  // The rows of the layer's table with the value field and the shape: the cursor and the value
  // field's index. Sets the resource id.
  HRESULT OpenRows(const std::wstring& layerPath, const wchar_t* valueField, ComPtr<ICursor>& cursor,
                   LONG* valueIndex);
  HRESULT WriteModifications(const std::wstring& layerPath, IJSONObject* layerJSON, const std::wstring& folder);
  HRESULT WritePolygonFilter(const std::wstring& layerPath, IJSONObject* layerJSON, const std::wstring& folder);
  // Writes the array as <folder>/<id>.json[.gz] within the size limit; the URL of the file.
  HRESULT WriteResourceFile(IJSONArray* array, const std::wstring& folder, const wchar_t* kind, std::wstring& url);
  HRESULT Fail(HRESULT hr, const std::wstring& message) const;

  std::wstring resourceId_;
  ULONG resourceCount_ = 0;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
