/*
 * Translates COM calls into calls on one CWebStyle object and turns its answers back into COM
 * results. Incoming BSTR and VARIANT_BOOL values become std::wstring and bool, outgoing text
 * becomes a newly allocated BSTR, and a bool result becomes an HRESULT. The style's settings and
 * items live in the style_ member, so the methods share state through it alone.
 */
#include "webresources/WebStyle.h"

#include <Mervel/StyleGallery.h>

#include "webresources/SafeArrayOfBSTR.h"

namespace ovra {

namespace {

// A null BSTR is the COM form of empty text.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The caller owns the new string and frees it with SysFreeString. Empty text gives an empty BSTR,
// not null, so null means that memory ran out.
HRESULT CopyOut(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// VARIANT_TRUE is -1, so a caller that passes 1 gets false here, while a test against 0 would give
// true.
bool ExactlyTrue(VARIANT_BOOL value) { return value == VARIANT_TRUE; }

}  // namespace

HRESULT WebStyle::Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                       VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB) {
  // The last two options, which InitEx takes from its caller, are off here.
  return style_.Init(repository, Text(outputFolder), Text(urlPrefix), ExactlyTrue(itemRelative),
                     ExactlyTrue(compressJSON), ExactlyTrue(writeArchives), sizeLimitMB, false, false)
             ? S_OK
             : E_FAIL;
}

HRESULT WebStyle::InitEx(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                         VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB,
                         VARIANT_BOOL treeStyleTexts, VARIANT_BOOL resourcesPrefixed) {
  // The two extra flags count as on for any nonzero value. If a caller passes 1 for all five
  // flags, just these two are on.
  return style_.Init(repository, Text(outputFolder), Text(urlPrefix), ExactlyTrue(itemRelative),
                     ExactlyTrue(compressJSON), ExactlyTrue(writeArchives), sizeLimitMB, treeStyleTexts != 0,
                     resourcesPrefixed != 0)
             ? S_OK
             : E_FAIL;
}

HRESULT WebStyle::put_URLPrefix(BSTR prefix) {
  style_.SetURLPrefix(Text(prefix));
  return S_OK;
}

HRESULT WebStyle::put_ItemRelativeReferences(VARIANT_BOOL on) {
  style_.SetItemRelative(on != 0);
  return S_OK;
}

HRESULT WebStyle::get_OutputFolder(BSTR* folder) { return CopyOut(style_.OutputFolder(), folder); }

HRESULT WebStyle::get_WorkingFolder(BSTR* folder) { return CopyOut(style_.WorkingFolder(), folder); }

HRESULT WebStyle::get_ItemRelativeReferences(VARIANT_BOOL* on) {
  if (!on) return E_POINTER;
  *on = style_.ItemRelative() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT WebStyle::AddSymbolReference(ICIMSymbolReference* reference, ICIMSymbolReference** webReference) {
  // The out pointer is set to null before any work, so after a failure in the writer the caller
  // does not read a stale pointer.
  if (!reference || !webReference) return E_FAIL;
  *webReference = nullptr;
  ComPtr<ICIMSymbolReference> made;
  if (!style_.AddSymbolReference(reference, made)) return E_FAIL;
  *webReference = made.Detach();
  return S_OK;
}

HRESULT WebStyle::WriteStyleItems(IUnknown* styleItem) {
  ComPtr<IStyleGalleryItem> item;
  // A null argument or an object that is no gallery item leaves item null, and the writer is
  // called all the same.
  if (styleItem) styleItem->QueryInterface(IID_IStyleGalleryItem, item.OutVoid());
  // S_FALSE means that the writer refused without an error text. It passes a SUCCEEDED test, so
  // callers that care must compare with S_OK.
  if (!style_.WriteStyleItems(item)) return style_.LastError().empty() ? S_FALSE : E_INVALIDARG;
  return S_OK;
}

HRESULT WebStyle::WriteArchives(SAFEARRAY** paths) {
  if (!paths) return E_POINTER;
  std::vector<std::wstring> written;
  if (!style_.WriteArchives(written)) return E_FAIL;
  return SafeArrayOfBSTR::FromPaths(written, paths);
}

HRESULT WebStyle::Reset() {
  style_.Reset();
  return S_OK;
}

HRESULT WebStyle::get_ItemCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = style_.ItemCount();
  return S_OK;
}

HRESULT WebStyle::SetPortalVersion(BSTR version, VARIANT_BOOL flag) {
  style_.SetPortalVersion(Text(version), flag != 0);
  return S_OK;
}

HRESULT WebStyle::GetPortalVersion(BSTR* version, VARIANT_BOOL* flag) {
  // Either output may be null when the caller does not want it. If the version cannot be copied,
  // flag is left untouched.
  if (version) {
    HRESULT hr = CopyOut(style_.PortalVersion(), version);
    if (FAILED(hr)) return hr;
  }
  if (flag) *flag = style_.PortalFlag() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT WebStyle::WriteRules(BSTR rules) { return style_.WriteRules(rules) ? S_OK : E_FAIL; }

HRESULT WebStyle::SetCIMStyleUrl(BSTR styleFile) { return style_.SetCIMStyleUrl(Text(styleFile)) ? S_OK : E_FAIL; }

HRESULT WebStyle::SetGltfOptions(VARIANT_BOOL gltf, VARIANT_BOOL glbGz) {
  style_.SetGltfOptions(ExactlyTrue(gltf), ExactlyTrue(glbGz));
  return S_OK;
}

// The writer returns an HRESULT itself here, so it goes through unchanged.
HRESULT WebStyle::InitDictionaryInfo(IJSONObject* info) { return style_.InitDictionaryInfo(info); }

HRESULT WebStyle::put_FilesPerArchive(LONG files) {
  style_.SetFilesPerArchive(files);
  return S_OK;
}

HRESULT WebStyle::get_LastError(BSTR* message) { return CopyOut(style_.LastError(), message); }

HRESULT WebStyle::put_Web2DOnly(VARIANT_BOOL on) {
  style_.SetWeb2DOnly(ExactlyTrue(on));
  return S_OK;
}

// A std::wstring cannot be built from a null pointer, so null becomes empty text.
void WebStyle::SetDocumentVersion(const wchar_t* version) { style_.SetDocumentVersion(version ? version : L""); }

}  // namespace ovra
