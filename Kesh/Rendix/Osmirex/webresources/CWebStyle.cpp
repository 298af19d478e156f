/*
 * Builds a web style in a working folder and hands it over as archives or as plain folders. Init
 * comes first: it prepares the folder tree and opens the items array inside the root object.
 * AddRootEntry then appends entries to that array, swapping texts for tokens where tree style
 * texts are on and remembering each name. Additions to the root, such as the rules and style file
 * references, must be made before WriteArchives, which writes the root JSON and token file and
 * then packs or copies the tree.
 */
#include "webresources/CWebStyle.h"

#include <cwctype>
#include <system_error>

#include <Krgapi/KRG3D.h>
#include <Qzbase/FileSystem.h>
#include <Qzbase/Streams.h>

#include "frame/TypedCreators.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

BString B(const std::wstring& text) { return BString(text); }

// replace_extension supplies the dot, so "styles" with "zip" gives styles.zip. A base that already
// had an extension would lose it.
std::wstring WithExtension(const fs::path& base, const fs::path& extension) {
  fs::path path = base;
  path.replace_extension(extension);
  return path.wstring();
}

bool AddStringMember(IJSONObject* object, const wchar_t* name, const std::wstring& value) {
  return SUCCEEDED(object->AddString(B(name).get(), B(value).get()));
}

// Reads digits up to the first other character: "4.1" gives 4, and a text without leading digits
// gives 0. Once the value reaches 100000 further digits are skipped, so "1234567" gives 123456 and
// the result cannot overflow.
long LeadingNumber(const std::wstring& text) {
  long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    if (value < 100000) value = value * 10 + (c - L'0');
  }
  return value;
}

}  // namespace

CWebStyle::CWebStyle() : root_(CreateJSONObject()) {}

// The thread's preview canvas of volumetric symbols goes with the writer.
CWebStyle::~CWebStyle() { KRG3D::CachedCanvasOnThreadExit(); }

bool CWebStyle::Init(ICIMRepository* repository, const std::wstring& outputFolder, const std::wstring& urlPrefix,
                     bool itemRelative, bool compress, bool writeArchives, int32_t sizeLimitMB, bool treeStyleTexts,
                     bool resourcesPrefixed) {
  lastError_.clear();
  treeStyleTexts_ = treeStyleTexts;
  resourcesPrefixed_ = resourcesPrefixed;
  if (!InitFolder(repository, outputFolder, urlPrefix, itemRelative, compress, writeArchives, sizeLimitMB))
    return false;
  CreateStyleFolders();
  // The old array is released first because the call below fills the pointer through its address.
  items_.Reset();
  if (root_) root_->CreateMemberArray(B(L"items").get(), &items_);
  return true;
}

// Refuses to start when styles.zip already stands in the output folder, so an earlier result is
// not mixed with a new one.
bool CWebStyle::CreateStyleFolders() {
  if (outputFolder_.empty()) return false;
  std::error_code ec;
  if (fs::exists(WithExtension(fs::path(outputFolder_) / "styles", "zip"), ec)) return false;
  // This has to come before workingFolder_ is read, since the paths below are built on the new
  // folder.
  if (!ResetTempFolder()) return false;
  // The name is doubled on purpose: the outer folder is what gets packed, so paths inside the
  // result begin with the inner "styles".
  const fs::path styles = fs::path(workingFolder_) / "styles" / "styles";
  const fs::path cim = styles / "cim", web = styles / "web", gltf = styles / "gltf";
  // Parents must stand before their resource subfolders. create_directories returns false for a
  // folder that already exists, so making web/resource first would turn the later web entry into a
  // failure.
  const std::pair<std::wstring*, fs::path> folders[] = {
      {&cimFolder_, cim},          {&webFolder_, web},
      {&gltfFolder_, gltf},        {&webResourceFolder_, web / "resource"},
      {&gltfResourceFolder_, gltf / "resource"}, {&thumbnailFolder_, styles / "thumbnails"}};
  for (const auto& [field, path] : folders) {
    *field = path.wstring();
    if (!fs::create_directories(path, ec) || ec) return false;
  }
  return true;
}

std::wstring CWebStyle::PackedFolder() const { return (fs::path(workingFolder_) / "styles").wstring(); }

// The second tag names the file, with white space removed: "Tree;Red Oak;Large" has semicolons at
// 4 and 12, so seven characters from 5 are taken and the result is "RedOak". This applies only
// with tree style texts on, tags present and a tree folder name in the output path.
std::wstring CWebStyle::ItemFileName(const std::wstring& name, const std::wstring& tags) const {
  const bool treeFolder = outputFolder_.find(L"RealisticTrees") != std::wstring::npos ||
                          outputFolder_.find(L"ThematicTrees") != std::wstring::npos;
  if (tags.empty() || !treeStyleTexts_ || !treeFolder) return name;
  const size_t first = tags.find(L';');
  // A single tag has no second one to use, and the empty result tells the caller so.
  if (first == std::wstring::npos) return L"";
  const size_t second = tags.find(L';', first + 1);
  const std::wstring tag = tags.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
  std::wstring fileName;
  for (wchar_t c : tag)
    if (!std::iswspace(static_cast<wint_t>(c))) fileName += c;
  return fileName;
}

bool CWebStyle::IsNameWritten(const std::wstring& name) const {
  return !name.empty() && writtenNames_.count(name) != 0;
}

// Replaces the text in place, for example "oak" of kind "tag" by "@@tag_oak@@". The kind is part
// of the token, so equal texts of different kinds stay apart.
void CWebStyle::TokenizeText(const wchar_t* kind, std::wstring& text) {
  if (!treeStyleTexts_) return;
  std::wstring token = L"@@" + std::wstring(kind) + L"_" + text + L"@@";
  // emplace reports false for a known token, so each pair is listed once. The original text must
  // be stored here, before the next line overwrites it.
  if (tokenIndex_.emplace(token, stringTokens_.size()).second) stringTokens_.emplace_back(token, text);
  text = std::move(token);
}

// Empty parts are kept: "a;;b" gives three tags, the middle one empty. Empty input gives null, and
// the caller then writes no tags member.
ComPtr<IJSONArray> CWebStyle::MakeTagsArray(const std::wstring& tags) {
  if (tags.empty()) return nullptr;
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array) return nullptr;
  size_t start = 0;
  while (true) {
    const size_t end = tags.find(L';', start);
    std::wstring tag = tags.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    TokenizeText(L"tag", tag);
    if (FAILED(array->AddString(B(tag).get()))) return nullptr;
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return array;
}

// With item-relative references the result is "./cim/Oak.json", or
// "./resources/styles/cim/Oak.json" when prefixed. Otherwise only the leading dot is cut, so
// "./cim/Oak.json" becomes the URL prefix followed by "styles/cim/Oak.json".
std::wstring CWebStyle::Reference(const StyleItemInfo& item, const wchar_t* kind, const wchar_t* extension) const {
  const std::wstring name = item.fileName.empty() ? item.name : item.fileName;
  const std::wstring relative =
      (resourcesPrefixed_ ? L"./resources/styles/" : L"./") + std::wstring(kind) + L"/" + name + extension;
  if (itemRelative_) return relative;
  return urlPrefix_ + L"styles" + relative.substr(1);
}

bool CWebStyle::AddRootEntry(const StyleItemInfo& item) {
  // items_ is null until Init has created the array.
  if (item.name.empty() || !items_) return false;
  ComPtr<IJSONObject> entry;
  if (FAILED(items_->CreateObject(&entry)) || !entry) return false;
  AddStringMember(entry, L"name", item.name);
  // The list exists only after InitDictionaryInfo, so items added before that call are not named
  // in the dictionary info.
  if (itemNames_) itemNames_->AddString(B(item.name).get());
  // TokenizeText rewrites its argument and the item is const, hence the copy. The title is written
  // even when empty, unlike the optional members below.
  std::wstring title = item.title;
  if (!title.empty()) TokenizeText(L"title", title);
  AddStringMember(entry, L"title", title);
  if (!item.itemType.empty()) AddStringMember(entry, L"itemType", item.itemType);
  if (!item.dimensionality.empty()) AddStringMember(entry, L"dimensionality", item.dimensionality);
  if (!item.category.empty()) {
    std::wstring category = item.category;
    TokenizeText(L"category", category);
    AddStringMember(entry, L"category", category);
  }
  if (!item.tags.empty()) {
    if (ComPtr<IJSONArray> tags = MakeTagsArray(item.tags)) entry->AddArray(B(L"tags").get(), tags);
  }
  if (!item.formats.empty()) {
    ComPtr<IJSONArray> formats;
    if (SUCCEEDED(entry->CreateMemberArray(B(L"formats").get(), &formats)) && formats)
      for (const std::wstring& format : item.formats) formats->AddString(B(format).get());
  }
  const wchar_t* json = compressJSON_ ? L".json.gz" : L".json";
  AddStringMember(entry, L"cimRef", Reference(item, L"cim", json));
  if (item.is3D) AddStringMember(entry, L"webRef", Reference(item, L"web", json));
  if (writerFlag_ && item.is3D) {
    ComPtr<IJSONArray> infos;
    ComPtr<IJSONObject> info;
    if (SUCCEEDED(entry->CreateMemberArray(B(L"formatInfos").get(), &infos)) && infos &&
        SUCCEEDED(infos->CreateObject(&info)) && info) {
      AddStringMember(info, L"type", L"gltf");
      AddStringMember(info, L"href", Reference(item, L"gltf", json));
    }
  }
  if (!item.thumbnailPath.empty()) {
    ComPtr<IJSONObject> thumbnail;
    if (SUCCEEDED(entry->CreateMemberObject(B(L"thumbnail").get(), &thumbnail)) && thumbnail)
      AddStringMember(thumbnail, L"href", Reference(item, L"thumbnails", L".png"));
  }
  // Recorded last, for IsNameWritten and ItemCount. A repeated name is not turned away here, so
  // callers have to ask IsNameWritten first.
  writtenNames_.insert(item.name);
  return true;
}

bool CWebStyle::WriteRootJSON() {
  if (!root_) return false;
  // Without a working folder the paths below would name the current folder.
  if (workingFolder_.empty() && !resourcesPrefixed_) return false;
  // The condition groups as (web2DOnly_ || dictionaryInfo_), so either one selects the 2D version.
  AddStringMember(root_, L"cimVersion", web2DOnly_ || dictionaryInfo_ ? cimVersion2D_ : cimVersion3D_);
  // Beside the output folder the root keeps the name its references use, root.json, compressed or not.
  const fs::path base = resourcesPrefixed_ ? fs::path(outputFolder_) / "root"
                                           : fs::path(workingFolder_) / "styles" / "styles" / "root";
  const std::wstring path =
      WithExtension(base, compressJSON_ && !resourcesPrefixed_ ? JsonGzExtension() : JsonExtension());
  if (FAILED(WriteJSONText(root_, path, compressJSON_))) return false;
  if (stringTokens_.empty() || resourcesPrefixed_) return true;
  return WriteTokenFile(WithExtension(fs::path(workingFolder_) / "styles" / "string_tokens", "txt"));
}

// Writes one UTF-8 line per token, such as "@@tag_oak@@","oak", ended by CR LF. With compression
// on the content is gzip data, though the caller's file name still ends in .txt.
bool CWebStyle::WriteTokenFile(const std::wstring& path) {
  ComPtr<IStream> stream;
  if (compressJSON_) {
    if (FAILED(QzCreateGzipFileStream(path.c_str(), ovraFileStreamCreate, &stream)) || !stream) return false;
  } else {
    ComPtr<IFileStream> file = CreateAs<IFileStream>(CLSID_FileStream);
    if (!file || FAILED(file->Open(B(path).get(), ovraFileStreamCreate))) return false;
    if (FAILED(file->QueryInterface(ole::iid_of<IStream>(), stream.OutVoid())) || !stream) return false;
  }
  for (const auto& [token, text] : stringTokens_) {
    const std::string line = ole::ToUtf8(L"\"" + token + L"\",\"" + text + L"\"\r\n");
    ULONG written = 0;
    // A short write counts as a failure even when the call itself succeeds.
    if (FAILED(stream->Write(line.data(), static_cast<ULONG>(line.size()), &written)) || written != line.size())
      return false;
  }
  return SUCCEEDED(stream->Commit(0));
}

// Keeps the caller's object and fills it over time: AddRootEntry adds names to the array created
// here, and WriteDictionaryInfo writes the object at the end. Holding it also makes the root JSON
// carry the 2D version.
HRESULT CWebStyle::InitDictionaryInfo(IJSONObject* info) {
  if (!info) return E_FAIL;
  AddStringMember(info, L"cimVersion", cimVersion2D_);
  // Clients ask for ".json" whatever the compression of the files behind it.
  AddStringMember(info, L"cimRefTemplateUrl", L"./resources/styles/cim/{itemName}.json");
  itemNames_.Reset();
  if (FAILED(info->CreateMemberArray(B(L"itemsNames").get(), &itemNames_)) || !itemNames_) return E_FAIL;
  dictionaryInfo_ = info;
  dictionary_ = true;
  return S_OK;
}

bool CWebStyle::WriteRules(BSTR rules) {
  if (!rules || !root_ || workingFolder_.empty()) return false;
  const std::wstring path =
      WithExtension(fs::path(workingFolder_) / "styles" / "styles" / "rules", compressJSON_ ? JsonGzExtension() : JsonExtension());
  ComPtr<IJSONObject> object = CreateJSONObject();
  // Parsing comes before writing, so text that is not valid JSON leaves no rules file and no
  // reference in the root.
  if (!object || FAILED(object->FromJSONString(rules))) return false;
  if (FAILED(WriteJSONText(object, path, compressJSON_))) return false;
  AddStringMember(root_, L"rulesRef", L"./resources/styles/rules.json");
  dictionary_ = true;
  return true;
}

bool CWebStyle::SetCIMStyleUrl(const std::wstring& path) {
  if (!root_ || workingFolder_.empty()) return false;
  const fs::path source(path);
  const fs::path name = source.filename();
  std::error_code ec;
  if (name.empty() || !fs::is_regular_file(source, ec)) return false;
  // copy_options::none makes an existing target an error, so a file of the same name in the tree
  // is not overwritten. The reference is added only after the copy succeeded.
  if (!fs::copy_file(source, fs::path(workingFolder_) / "styles" / "styles" / name, fs::copy_options::none, ec) || ec)
    return false;
  return AddStringMember(root_, L"cimStyleUrl", L"./resources/styles/" + name.wstring());
}

bool CWebStyle::WriteDictionaryInfo() {
  if (!dictionaryInfo_ || !dictionary_ || workingFolder_.empty()) return false;
  // With resources-prefixed references the name is dictionary-info.json, compressed or not.
  const std::wstring path = WithExtension(fs::path(workingFolder_) / "styles" / "styles" / "dictionary-info",
                                          compressJSON_ && !resourcesPrefixed_ ? JsonGzExtension() : JsonExtension());
  return SUCCEEDED(WriteJSONText(dictionaryInfo_, path, compressJSON_));
}

bool CWebStyle::WriteArchives(std::vector<std::wstring>& paths) {
  std::error_code ec;
  // Without the glTF flag the folder is dropped before packing, so it does not reach the result.
  // The length check keeps the recursive delete away from empty and very short paths such as a
  // drive root.
  if (!writerFlag_ && gltfFolder_.size() > 4) fs::remove_all(gltfFolder_, ec);
  if (!writeArchives_) return WriteResourceFolders(paths);
  if (!WriteRootJSON()) return false;
  // The result is not checked, because false is also the ordinary answer for a style without
  // dictionary info.
  WriteDictionaryInfo();
  // A failed packing is a failed hand-over: the archives written so far are incomplete.
  return ZipResourceFolder(paths, PackedFolder());
}

bool CWebStyle::WriteResourceFolders(std::vector<std::wstring>& paths) {
  // The root must be written before the batches are collected, or a root inside the packed tree
  // would be missing from them.
  if (!WriteRootJSON()) return false;
  std::vector<ArchiveBatch> batches;
  if (!CollectArchiveBatches(PackedFolder(), batches)) return false;
  const fs::path packed(PackedFolder());
  for (size_t i = 0; i < batches.size(); ++i) {
    // A single batch goes to "resources"; two go to "resources_1" and "resources_2".
    const std::wstring name = batches.size() == 1 ? std::wstring(L"resources") : L"resources_" + std::to_wstring(i + 1);
    const fs::path target = fs::path(outputFolder_) / name;
    std::error_code ec;
    // remove deletes a file or an empty folder but fails on a folder with content, so an earlier
    // filled result stops the method instead of being erased.
    fs::remove(target, ec);
    if (ec) return false;
    if (!fs::create_directory(target, ec) || ec) return false;
    for (const std::wstring& file : batches[i].files) {
      // The path below the packed folder is kept: styles/cim/Oak.json there becomes
      // resources/styles/cim/Oak.json in the output folder.
      const fs::path destination = target / fs::path(file).lexically_relative(packed);
      // The return value is false when the folder already exists, as it does from the second file
      // on, so only the error code is tested.
      fs::create_directories(destination.parent_path(), ec);
      if (ec || !fs::copy_file(file, destination, fs::copy_options::none, ec) || ec) return false;
    }
    // Added once the whole batch is copied. After a failure the list may still hold folders
    // finished earlier.
    paths.push_back(target.wstring());
  }
  return true;
}

void CWebStyle::Reset() {
  ResetTempFolder();
  std::error_code ec;
  fs::remove(WithExtension(fs::path(outputFolder_) / "styles", "json"), ec);
  writtenNames_.clear();
  // The list and its index must be cleared together: a token left in the index would count as
  // known and never enter the new list.
  stringTokens_.clear();
  tokenIndex_.clear();
}

// An empty version turns the glTF flag off and keeps the stored numbers; a version without a dot
// changes neither. From 6.4 on the flag is switched on, while a lower version leaves it as it was.
// The parts are compared as numbers, so 6.10 counts as later than 6.4.
void CWebStyle::SetPortalVersion(const std::wstring& version, bool flag) {
  portalFlag_ = flag;
  if (version.empty()) {
    writerFlag_ = false;
    return;
  }
  const size_t dot = version.find(L'.');
  if (dot == std::wstring::npos) return;
  if (dot + 1 < version.size()) portalMinor_ = LeadingNumber(version.substr(dot + 1));
  portalMajor_ = LeadingNumber(version.substr(0, dot));
  if (portalMajor_ > 6 || (portalMajor_ == 6 && portalMinor_ >= 4)) writerFlag_ = true;
}

}  // namespace ovra
