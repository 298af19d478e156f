// The web style class: one web style writer offered to COM clients (IWebStyle) and to in-process clients
// (ICPPWebStyle, the same methods plus the document version setter).
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "webresources/CWebStyle.h"
#include "webresources/WebResourceInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

// Offers one web style writer through two interfaces, IWebStyle for COM clients and ICPPWebStyle
// for code in the same process. The methods that both share have one implementation here, so
// either interface acts on the same writer and sees the other's changes. The writer does the work,
// and the methods convert arguments and results.
class WebStyle final : public ClassShell<&CLSID_WebStyle, IWebStyle, ICPPWebStyle> {
 public:
  // WebResourceWrapper passes null for outer and starts with the single reference of a new object.
  explicit WebStyle(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WebStyle"; }

  // IWebStyle and ICPPWebStyle
  HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
               VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB) override;
  HRESULT InitEx(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                 VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB, VARIANT_BOOL treeStyleTexts,
                 VARIANT_BOOL resourcesPrefixed) override;
  HRESULT put_URLPrefix(BSTR prefix) override;
  HRESULT put_ItemRelativeReferences(VARIANT_BOOL on) override;
  HRESULT get_OutputFolder(BSTR* folder) override;
  HRESULT get_WorkingFolder(BSTR* folder) override;
  HRESULT get_ItemRelativeReferences(VARIANT_BOOL* on) override;
  HRESULT AddSymbolReference(ICIMSymbolReference* reference, ICIMSymbolReference** webReference) override;
  HRESULT WriteStyleItems(IUnknown* styleItem) override;
  HRESULT WriteArchives(SAFEARRAY** paths) override;
  // Resets the writer in place; the object and references to its writer stay valid.
  HRESULT Reset() override;
  HRESULT get_ItemCount(LONG* count) override;
  HRESULT SetPortalVersion(BSTR version, VARIANT_BOOL flag) override;
  HRESULT GetPortalVersion(BSTR* version, VARIANT_BOOL* flag) override;
  HRESULT WriteRules(BSTR rules) override;
  HRESULT SetCIMStyleUrl(BSTR styleFile) override;
  HRESULT SetGltfOptions(VARIANT_BOOL gltf, VARIANT_BOOL glbGz) override;
  HRESULT InitDictionaryInfo(IJSONObject* info) override;
  HRESULT put_FilesPerArchive(LONG files) override;
  HRESULT get_LastError(BSTR* message) override;
  HRESULT put_Web2DOnly(VARIANT_BOOL on) override;
  // ICPPWebStyle
  void SetDocumentVersion(const wchar_t* version) override;

  // Gives direct access past the COM conversions. The reference is valid only while this object
  // lives, so the caller must hold a COM reference meanwhile.
  CWebStyle& Writer() { return style_; }

 private:
  // Held by value, so each WebStyle has its own settings and items.
  CWebStyle style_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
