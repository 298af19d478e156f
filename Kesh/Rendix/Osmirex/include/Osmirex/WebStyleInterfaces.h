// The web style writer's interfaces: a host creates CLSID_WebStyle and turns style items (the style
// gallery's IStyleGalleryItem) into a web style's archives or resource folders; the scene-layer and
// voxel resource writers and the wrapper that drives the three (CLSID_WebResourceWrapper). Methods are
// listed in slot order.
#pragma once

#include <ole/oleauto.h>

// Forward declarations are enough because the methods below take these types only by pointer. Code
// that calls into such an object, or passes it on as IUnknown, needs the full definition.
struct ICIMRepository;
struct ICIMSymbolReference;
struct IJSONObject;
struct ICIMVoxelLayerDefinition;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IWebStyle : IUnknown {
  // The flags are VARIANT_BOOL, where true is -1 (VARIANT_TRUE), not 1. A byte count worked out
  // from sizeLimitMB needs 64 bits: 2048 MB of 1,048,576 bytes is 2,147,483,648, one more than a
  // LONG holds.
  virtual HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                       VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB) = 0;
  // Takes Init's seven arguments in the same order, then two more flags. It has a name and slot of
  // its own, so clients built against Init keep their call unchanged.
  virtual HRESULT InitEx(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                         VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB,
                         VARIANT_BOOL treeStyleTexts, VARIANT_BOOL resourcesPrefixed) = 0;
  virtual HRESULT put_URLPrefix(BSTR prefix) = 0;
  virtual HRESULT put_ItemRelativeReferences(VARIANT_BOOL on) = 0;
  virtual HRESULT get_OutputFolder(BSTR* folder) = 0;
  virtual HRESULT get_WorkingFolder(BSTR* folder) = 0;
  virtual HRESULT get_ItemRelativeReferences(VARIANT_BOOL* on) = 0;
  // The web reference comes back as a separate out object, which the caller releases under the COM
  // rules, apart from the reference passed in.
  virtual HRESULT AddSymbolReference(ICIMSymbolReference* reference, ICIMSymbolReference** webReference) = 0;
  // Typed as IUnknown, so the compiler accepts any COM object here; whether it is a style item can
  // only be found out at run time through QueryInterface.
  virtual HRESULT WriteStyleItems(IUnknown* styleItem) = 0;
  // By the COM rule for out parameters the caller owns the returned array and frees it with
  // SafeArrayDestroy.
  virtual HRESULT WriteArchives(SAFEARRAY** paths) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT get_ItemCount(LONG* count) = 0;
  virtual HRESULT SetPortalVersion(BSTR version, VARIANT_BOOL flag) = 0;
  virtual HRESULT GetPortalVersion(BSTR* version, VARIANT_BOOL* flag) = 0;
  virtual HRESULT WriteRules(BSTR rules) = 0;
  virtual HRESULT SetCIMStyleUrl(BSTR styleFile) = 0;
  virtual HRESULT SetGltfOptions(VARIANT_BOOL gltf, VARIANT_BOOL glbGz) = 0;
  virtual HRESULT InitDictionaryInfo(IJSONObject* info) = 0;
  virtual HRESULT put_FilesPerArchive(LONG files) = 0;
  virtual HRESULT get_LastError(BSTR* message) = 0;
  virtual HRESULT put_Web2DOnly(VARIANT_BOOL on) = 0;

 protected:
  ~IWebStyle() = default;
};
// The IID stands for this exact list of methods and signatures. Under COM rules a published list
// stays fixed, and a changed one gets a new interface with its own IID.
OLE_DECLARE_IID(IWebStyle, "{FF04FFCD-2195-49AF-BD23-582894DE75A7}");

// The same methods for in-process clients, then the JSON document version setter.
struct ICPPWebStyle : IUnknown {
  // From here to put_Web2DOnly the 21 methods repeat IWebStyle's in the same order, slots 3 to 23.
  // The two interfaces are unrelated types, so the compiler does not notice when one list is
  // changed without the other.
  virtual HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                       VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB) = 0;
  virtual HRESULT InitEx(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                         VARIANT_BOOL compressJSON, VARIANT_BOOL writeArchives, LONG sizeLimitMB,
                         VARIANT_BOOL treeStyleTexts, VARIANT_BOOL resourcesPrefixed) = 0;
  virtual HRESULT put_URLPrefix(BSTR prefix) = 0;
  virtual HRESULT put_ItemRelativeReferences(VARIANT_BOOL on) = 0;
  virtual HRESULT get_OutputFolder(BSTR* folder) = 0;
  virtual HRESULT get_WorkingFolder(BSTR* folder) = 0;
  virtual HRESULT get_ItemRelativeReferences(VARIANT_BOOL* on) = 0;
  virtual HRESULT AddSymbolReference(ICIMSymbolReference* reference, ICIMSymbolReference** webReference) = 0;
  virtual HRESULT WriteStyleItems(IUnknown* styleItem) = 0;
  virtual HRESULT WriteArchives(SAFEARRAY** paths) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT get_ItemCount(LONG* count) = 0;
  virtual HRESULT SetPortalVersion(BSTR version, VARIANT_BOOL flag) = 0;
  virtual HRESULT GetPortalVersion(BSTR* version, VARIANT_BOOL* flag) = 0;
  virtual HRESULT WriteRules(BSTR rules) = 0;
  virtual HRESULT SetCIMStyleUrl(BSTR styleFile) = 0;
  virtual HRESULT SetGltfOptions(VARIANT_BOOL gltf, VARIANT_BOOL glbGz) = 0;
  virtual HRESULT InitDictionaryInfo(IJSONObject* info) = 0;
  virtual HRESULT put_FilesPerArchive(LONG files) = 0;
  virtual HRESULT get_LastError(BSTR* message) = 0;
  virtual HRESULT put_Web2DOnly(VARIANT_BOOL on) = 0;
  // Slot 24, the one method IWebStyle lacks. It returns void, so a caller gets no failure code,
  // and it takes a plain wide string where the other methods take a BSTR.
  virtual void SetDocumentVersion(const wchar_t* version) = 0;

 protected:
  ~ICPPWebStyle() = default;
};
OLE_DECLARE_IID(ICPPWebStyle, "{6E174696-8560-4443-AEC3-A8C64244D983}");


// Slot order is not call order: Write reads from the repository that Init hands over, so Init has
// to come first although it sits in slot 6 and Write in slot 3.
struct IWebSceneLayerModificationResource : IUnknown {
  // The modifications (modifications non-zero) or the polygon filter of the layer the repository
  // holds under layerPath; the layer JSON gets the file's URL.
  virtual HRESULT Write(BSTR layerPath, IJSONObject* layerJSON, VARIANT_BOOL modifications) = 0;
  virtual HRESULT ZipResources(SAFEARRAY** archives) = 0;
  // Unsigned here, while IWebStyle's get_ItemCount fills a signed LONG, so one variable cannot
  // serve both calls without a cast.
  virtual HRESULT get_ResourceCount(ULONG* count) = 0;
  virtual HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                       VARIANT_BOOL compress, VARIANT_BOOL writeArchives, LONG sizeLimitMB) = 0;

 protected:
  ~IWebSceneLayerModificationResource() = default;
};
OLE_DECLARE_IID(IWebSceneLayerModificationResource, "{61EFF532-5E11-4160-9276-C8885C7BBC18}");

struct IWebVoxelStaticSectionResource : IUnknown {
  // Takes the layer definition itself instead of a repository path, and has no layer JSON argument
  // to put a URL into.
  virtual HRESULT Write(ICIMVoxelLayerDefinition* layer) = 0;
  virtual HRESULT ZipResources(SAFEARRAY** archives) = 0;
  virtual HRESULT get_ResourceCount(ULONG* count) = 0;
  // Has four of the seven arguments of the scene-layer Init: the item-relative, compress and
  // archive flags have no counterpart here.
  virtual HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, LONG sizeLimitMB) = 0;

 protected:
  ~IWebVoxelStaticSectionResource() = default;
};
OLE_DECLARE_IID(IWebVoxelStaticSectionResource, "{1893D290-0599-4F0D-95F5-BA51CCEC0B2B}");

struct IWebResourceWrapper : IUnknown {
  virtual HRESULT Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix, VARIANT_BOOL itemRelative,
                       VARIANT_BOOL compress, VARIANT_BOOL writeArchives, LONG sizeLimitMB) = 0;
  virtual HRESULT get_Archives(SAFEARRAY** archives) = 0;
  virtual HRESULT get_ResourceCount(ULONG* count) = 0;
  virtual HRESULT SetPortalVersion(BSTR version, VARIANT_BOOL flag) = 0;
  // Keeps slot 7, so that get_WebStyle stays at slot 8 and the two getters after it at 9 and 10.
  virtual HRESULT Reserved() = 0;
  // Hands out IWebStyle, through which SetDocumentVersion cannot be called, as that method belongs
  // to ICPPWebStyle alone. The caller releases the pointer, as with the two getters below.
  virtual HRESULT get_WebStyle(IWebStyle** style) = 0;
  virtual HRESULT get_ModificationResource(IWebSceneLayerModificationResource** resource) = 0;
  virtual HRESULT get_VoxelResource(IWebVoxelStaticSectionResource** resource) = 0;

 protected:
  ~IWebResourceWrapper() = default;
};
OLE_DECLARE_IID(IWebResourceWrapper, "{A5C42079-3CF3-47B8-B789-A8C1FB2BC9BB}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
