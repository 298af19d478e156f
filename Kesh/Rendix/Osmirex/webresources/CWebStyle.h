// The web style writer: the folder tree of a web style, its root.json with the item entries and string
// tokens, dictionary styles (dictionary info, rules, style file) and the hand-over as archives or folders.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>

#include "webresources/WebResourceBase.h"

struct ICIMSymbol;
struct ICIMSymbolReference;
struct IStyleGalleryItem;

namespace ovra {

// One item while it is written.
struct StyleItemInfo {
  std::wstring name, title, itemType, category, tags, thumbnailPath, dimensionality, fileName, stylePath;
  std::vector<std::wstring> formats;
  bool is3D = false;
};

class CWebStyle : public WebResourceBase {
 public:
  CWebStyle();
  ~CWebStyle();

  bool Init(ICIMRepository* repository, const std::wstring& outputFolder, const std::wstring& urlPrefix,
            bool itemRelative, bool compress, bool writeArchives, int32_t sizeLimitMB, bool treeStyleTexts,
            bool resourcesPrefixed);
  bool CreateStyleFolders();
  bool AddRootEntry(const StyleItemInfo& item);
  bool IsNameWritten(const std::wstring& name) const;
  void TokenizeText(const wchar_t* kind, std::wstring& text);
  ComPtr<IJSONArray> MakeTagsArray(const std::wstring& tags);
  bool WriteRootJSON();
  // The file name of a tree-style item from its tags ("" when it has none), else the name.
  std::wstring ItemFileName(const std::wstring& name, const std::wstring& tags) const;

  // One symbol's resource files; true also when its name was written before.
  bool WriteSymbol(ICIMSymbol* symbol, StyleItemInfo& item);
  bool WriteStyleItems(IStyleGalleryItem* styleItem);
  bool AddSymbolReference(ICIMSymbolReference* reference, ComPtr<ICIMSymbolReference>& webReference);
  bool WriteThumbnail(ICIMSymbol* symbol, const std::wstring& path, std::wstring& written, bool volumetric);
  bool RenderThumbnail(ICIMSymbol* symbol, const std::wstring& path, std::wstring& written, bool volumetric);
  // The file name of an item: every "/" and "\" becomes "_"; "", ".", ".." and names holding
  // control characters give the symbol's hash ("" when it cannot be made).
  static std::wstring SymbolFileName(const std::wstring& name, ICIMSymbol* symbol);

  // The five files of a 3D symbol: glTF symbol, model (.glb or .glb.gz), CIM, web symbol and model JSON.
  struct Resource3DPaths {
    std::wstring gltfSymbol, model, cim, webSymbol, modelJSON;
  };
  Resource3DPaths Make3DResourcePaths(const std::wstring& name) const;
  // A file over the size limit is deleted: false. A file whose size cannot be read passes.
  bool CheckResourceFileSize(const std::wstring& path);
  // With glb.gz on, the model at the path becomes gzip data under the same path.
  HRESULT CompressGlb(const std::wstring& path);
  // The CIM, web and glTF symbol files of a 3D point symbol of glTF markers, with their models;
  // false (and none of the five files left) when any of them cannot be made.
  bool Write3DSymbol(ICIMSymbol* symbol, StyleItemInfo& item, const std::wstring& name);
  // Once per writer: the translator of the 2D CIM JSON and its option set. Portals above 10.0
  // with a document of release 3.0 or later take CIM 3.1.0.
  void PrepareSymbolJSONOptions();
  // Moves the data the symbol keeps in the document's repository into it (its pictures as
  // data URLs); true without a repository, false when kept data cannot be read.
  bool EncodeRepositoryData(ICIMSymbol* symbol) const;
  // The thumbnail written at the path is kept (its path handed out) unless over the size limit.
  bool KeepThumbnail(const std::wstring& path, std::wstring& written);
  // Copies a marker's model file to `target`: only a regular file, reached without links, inside
  // the style file's folder or the document's folder; false copies nothing.
  bool CopyModelFile(const std::wstring& uri, const std::wstring& stylePath, const std::wstring& target) const;

  HRESULT InitDictionaryInfo(IJSONObject* info);
  bool WriteRules(BSTR rules);
  bool SetCIMStyleUrl(const std::wstring& path);
  bool WriteDictionaryInfo();

  bool WriteArchives(std::vector<std::wstring>& paths);
  bool WriteResourceFolders(std::vector<std::wstring>& paths);
  // Starts over: a new working folder; the written names and string tokens are cleared.
  void Reset();

  // State read and set through the COM class.
  long ItemCount() const { return static_cast<long>(writtenNames_.size()); }
  bool ItemRelative() const { return itemRelative_; }
  void SetItemRelative(bool on) { itemRelative_ = on; }
  bool GltfFlag() const { return writerFlag_; }
  void SetGltfFlag(bool on) { writerFlag_ = on; }
  void SetGltfOptions(bool gltf, bool glbGz) {
    writerFlag_ = gltf;
    glbGz_ = glbGz && compressJSON_;
  }
  bool GlbGz() const { return glbGz_; }
  void SetWeb2DOnly(bool on) { web2DOnly_ = on; }
  bool Web2DOnly() const { return web2DOnly_; }
  bool IsDictionary() const { return dictionary_; }
  void SetPortalVersion(const std::wstring& version, bool flag);
  std::wstring PortalVersion() const { return std::to_wstring(portalMajor_) + L"." + std::to_wstring(portalMinor_); }
  bool PortalFlag() const { return portalFlag_; }
  const std::wstring& LastError() const { return lastError_; }
  void SetDocumentVersion(const std::wstring& version) { documentVersion_ = version; }
  const std::wstring& DocumentVersion() const { return documentVersion_; }
  IJSONObject* Root() const { return root_.get(); }
  const std::wstring& CIMFolder() const { return cimFolder_; }
  const std::wstring& ThumbnailFolder() const { return thumbnailFolder_; }
  const std::wstring& GltfFolder() const { return gltfFolder_; }
  // The folder packed into the archives: the parent of the styles tree.
  std::wstring PackedFolder() const;

 private:
  std::wstring Reference(const StyleItemInfo& item, const wchar_t* kind, const wchar_t* extension) const;
  bool WriteTokenFile(const std::wstring& path);

  std::wstring cimFolder_, webFolder_, gltfFolder_, webResourceFolder_, gltfResourceFolder_, thumbnailFolder_;
  int32_t portalMajor_ = 6;
  int32_t portalMinor_ = 4;
  bool treeStyleTexts_ = false;
  bool resourcesPrefixed_ = false;
  bool portalFlag_ = false;
  ComPtr<IJSONObject> root_;
  ComPtr<IJSONObject> dictionaryInfo_;
  ComPtr<IJSONArray> items_;
  ComPtr<IJSONArray> itemNames_;
  std::unordered_set<std::wstring> writtenNames_;
  // Tokens in the order they were first met, so the token file is the same on every run.
  std::vector<std::pair<std::wstring, std::wstring>> stringTokens_;
  std::unordered_map<std::wstring, size_t> tokenIndex_;
  bool glbGz_ = false;
  bool dictionary_ = false;
  bool web2DOnly_ = false;
  std::wstring lastError_;
  std::wstring cimVersion2D_ = L"2.6.0";
  ComPtr<IPropertySet> translators_;
  std::wstring cimVersion3D_ = L"2.0.0";
  std::wstring documentVersion_;
};

}  // namespace ovra
