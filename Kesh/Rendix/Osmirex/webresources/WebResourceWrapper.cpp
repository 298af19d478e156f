/*
 * Runs three resource writers, for web styles, scene-layer modifications and voxel sections,
 * behind one COM object. Init creates and initializes them, and the getters hand them out so that
 * a caller can feed each one directly. The wrapper keeps no count and no list of files itself:
 * get_ResourceCount and get_Archives ask the writers on every call. A writer that does not exist
 * is skipped, so both calls also work before Init and then find nothing to report.
 */
#include "webresources/WebResourceWrapper.h"

#include <string>
#include <vector>

#include "webresources/SafeArrayOfBSTR.h"
#include "webresources/WebSceneLayerModificationResource.h"
#include "webresources/WebStyle.h"
#include "webresources/WebVoxelStaticSectionResource.h"

namespace ovra {

namespace {

// A new object of one of this module's classes, as interface I.
template <class C, class I>
ComPtr<I> Make() {
  C* object = new C(nullptr);  // starts with one reference
  ComPtr<I> answer;
  object->QueryInterface(ole::iid_of<I>(), answer.OutVoid());
  // QueryInterface has added a second reference for answer, so this drops the one from new. If the
  // interface is missing, answer stays null and this Release destroys the object.
  static_cast<I*>(object)->Release();
  return answer;
}

// The elements of a writer's array of paths, appended; the array is destroyed.
void TakePaths(SAFEARRAY* array, std::vector<std::wstring>& paths) {
  if (!array) return;
  LONG lower = 0, upper = -1;
  BSTR* data = nullptr;
  if (SafeArrayGetDim(array) == 1 && SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) &&
      SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)) &&
      SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
    // data[0] is the element at index lower, so the loop runs over the distance between the
    // bounds: 1 and 3 give i = 0, 1, 2.
    for (LONG i = 0; i <= upper - lower; ++i)
      if (data[i]) paths.emplace_back(data[i], SysStringLen(data[i]));
    SafeArrayUnaccessData(array);
  }
  SafeArrayDestroy(array);
}

template <class I>
HRESULT HandOut(const ComPtr<I>& held, I** out) {
  if (!out) return E_POINTER;
  *out = held.get();
  // The caller gets a reference of its own to release. A writer that does not exist yet comes back
  // as null with S_OK.
  if (*out) (*out)->AddRef();
  return S_OK;
}

}  // namespace

WebResourceWrapper::~WebResourceWrapper() {
  voxels_.Reset();
  modifications_.Reset();
  style_.Reset();
}

HRESULT WebResourceWrapper::Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix,
                                 VARIANT_BOOL itemRelative, VARIANT_BOOL compress, VARIANT_BOOL writeArchives,
                                 LONG sizeLimitMB) {
  if (!repository || SysStringLen(outputFolder) == 0 || SysStringLen(urlPrefix) == 0) return E_INVALIDARG;
  // The old style goes first, so a failed Init leaves style_ null instead of a style with earlier
  // settings.
  style_.Reset();
  ComPtr<IWebStyle> style = Make<WebStyle, IWebStyle>();
  if (!style) return E_OUTOFMEMORY;
  if (FAILED(style->Init(repository, outputFolder, urlPrefix, itemRelative, compress, writeArchives, sizeLimitMB)))
    return E_FAIL;
  style_ = style;
  // Unlike the style, this writer and the voxel one are made once: a later Init keeps them, along
  // with the resources they have counted.
  if (!modifications_) {
    ComPtr<IWebSceneLayerModificationResource> made =
        Make<WebSceneLayerModificationResource, IWebSceneLayerModificationResource>();
    if (!made) return E_OUTOFMEMORY;
    // Modification files are written uncompressed whatever the style does.
    if (FAILED(made->Init(repository, outputFolder, urlPrefix, itemRelative, VARIANT_FALSE, writeArchives,
                          sizeLimitMB)))
      return E_FAIL;
    modifications_ = made;
  }
  if (voxels_) return S_OK;
  ComPtr<IWebVoxelStaticSectionResource> made = Make<WebVoxelStaticSectionResource, IWebVoxelStaticSectionResource>();
  if (!made) return E_OUTOFMEMORY;
  if (FAILED(made->Init(repository, outputFolder, urlPrefix, sizeLimitMB))) return E_FAIL;
  voxels_ = made;
  return S_OK;
}

HRESULT WebResourceWrapper::get_Archives(SAFEARRAY** archives) {
  if (!archives) return E_POINTER;
  *archives = nullptr;
  std::vector<std::wstring> paths;
  LONG items = 0;
  if (style_ && SUCCEEDED(style_->get_ItemCount(&items)) && items > 0) {
    SAFEARRAY* written = nullptr;
    // A writer that fails costs only its own paths; those of the other writers are still returned.
    if (SUCCEEDED(style_->WriteArchives(&written))) TakePaths(written, paths);
    else if (written) SafeArrayDestroy(written);
  }
  ULONG count = 0;
  if (modifications_ && SUCCEEDED(modifications_->get_ResourceCount(&count)) && count > 0) {
    SAFEARRAY* written = nullptr;
    if (SUCCEEDED(modifications_->ZipResources(&written))) TakePaths(written, paths);
    else if (written) SafeArrayDestroy(written);
  }
  count = 0;
  if (voxels_ && SUCCEEDED(voxels_->get_ResourceCount(&count)) && count > 0) {
    SAFEARRAY* written = nullptr;
    if (SUCCEEDED(voxels_->ZipResources(&written))) TakePaths(written, paths);
    else if (written) SafeArrayDestroy(written);
  }
  return SafeArrayOfBSTR::FromPaths(paths, archives);
}

HRESULT WebResourceWrapper::get_ResourceCount(ULONG* count) {
  if (!count) return E_POINTER;
  ULONG total = 0;
  LONG items = 0;
  // A negative LONG would turn into a huge ULONG, so only a positive count is added.
  if (style_ && SUCCEEDED(style_->get_ItemCount(&items)) && items > 0) total += static_cast<ULONG>(items);
  ULONG part = 0;
  if (modifications_ && SUCCEEDED(modifications_->get_ResourceCount(&part))) total += part;
  part = 0;
  if (voxels_ && SUCCEEDED(voxels_->get_ResourceCount(&part))) total += part;
  *count = total;
  return S_OK;
}

HRESULT WebResourceWrapper::SetPortalVersion(BSTR version, VARIANT_BOOL flag) {
  // Init makes a new style object, so a version set before Init does not reach it.
  if (style_) style_->SetPortalVersion(version, flag);
  return S_OK;
}

HRESULT WebResourceWrapper::get_WebStyle(IWebStyle** style) { return HandOut(style_, style); }

HRESULT WebResourceWrapper::get_ModificationResource(IWebSceneLayerModificationResource** resource) {
  return HandOut(modifications_, resource);
}

HRESULT WebResourceWrapper::get_VoxelResource(IWebVoxelStaticSectionResource** resource) {
  return HandOut(voxels_, resource);
}

}  // namespace ovra
