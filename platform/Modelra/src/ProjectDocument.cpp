// The project document: a map service definition (".msd") or project (".kolt") file is
// the CIM JSON of one CIMMapDocument (format in README.md).
#include <Modelra/ProjectDocument.h>
#include <Modelra/DynamicLayerPreparation.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <Qzbase/BString.h>

#include "CIMJson.h"
#include "ProjectItems.h"

namespace fs = std::filesystem;

namespace Modelra {
namespace {

// Stamped by New only. An opened document keeps the version its file states, and saving does not
// change it.
constexpr const wchar_t* kCIMVersion = L"3.1.0";
// 512 shifted left by 20 is 536,870,912 bytes. Open reads the whole file into one string, so it
// compares the size with this limit first; a file of exactly this size still passes.
constexpr uintmax_t kMaxDocumentBytes = 512u << 20;

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// Goes by the extension alone and ignores case, so "Roads.MSD" passes. Whether the file exists is
// for Open to find out, since New and SaveAs accept paths that are not there yet.
bool IsDocumentPath(const fs::path& path) {
  std::wstring ext = Lower(path.extension().wstring());
  return ext == L".msd" || ext == L".kolt";
}

// Decides in GetItem whether a binary reference is handed out as a font item or as itself.
bool IsFontName(const std::wstring& name) {
  std::wstring ext = Lower(fs::path(name).extension().wstring());
  return ext == L".ttf" || ext == L".otf" || ext == L".ttc";
}

// Accepts null, so the result of an interface cast can be passed straight in; the name is then
// empty.
template <class I>
std::wstring NameOf(I* definition) {
  BString name;
  if (definition) definition->get_Name(&name);
  return name.str();
}

// Null gives an empty URI here too, and CheckReferences rejects a definition whose URI is empty.
template <class I>
std::wstring UriOf(I* definition) {
  BString uri;
  if (definition) definition->get_URI(&uri);
  return uri.str();
}

// Returns its own list of pointers, so a caller can loop over it without depending on the array
// staying unchanged. An array that does not lead to a CIMObject counts as empty.
std::vector<ComPtr<ICIMObject>> Elements(IUnknown* array) {
  CIMObject* o = CIMObject::From(array);
  std::vector<ComPtr<ICIMObject>> items = o ? o->Items() : std::vector<ComPtr<ICIMObject>>{};
  // Null places (which CIM arrays may hold, as chart guides do) are skipped: a definition
  // or reference list names only real items.
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  return items;
}

// Takes over the array: it is destroyed once its strings are copied, so the caller must not use it
// afterwards. Null gives an empty list.
std::vector<std::wstring> Texts(SAFEARRAY* sa) {
  std::vector<std::wstring> out;
  LONG lower = 0, upper = -1;
  if (!sa || FAILED(SafeArrayGetLBound(sa, 1, &lower)) || FAILED(SafeArrayGetUBound(sa, 1, &upper))) return out;
  // Both bounds are inclusive. An empty array has its upper bound one below the lower, such as 0
  // and -1, and the loop does not run.
  for (LONG i = lower; i <= upper; ++i) {
    BString text;
    SafeArrayGetElement(sa, &i, &text);
    out.push_back(text.str());
  }
  if (sa) SafeArrayDestroy(sa);
  return out;
}

// A file path made absolute against `folder` (opening) or relative to it (saving).
fs::path RewriteFilePath(fs::path value, const fs::path& folder, bool toAbsolute) {
  if (toAbsolute && value.is_relative()) {
    // With folder C:\maps, "..\data\a.gdb" becomes C:\data\a.gdb; normalizing folds the ".." away
    // without looking at the disk.
    value = (folder / value).lexically_normal();
  } else if (!toAbsolute && value.is_absolute()) {
    // With folder C:\maps, C:\data\a.gdb becomes "..\data\a.gdb". A path on another drive has no
    // relative form, the result is empty, and the absolute path is kept.
    fs::path relative = value.lexically_relative(folder);
    if (!relative.empty()) value = relative;
  }
  return value;
}

// The local data file of a layer or standalone table ("dataPath"); URLs are left alone.
template <class Definition>
void RewriteDataPath(Definition* definition, const fs::path& folder, bool toAbsolute) {
  BString path;
  if (!definition || definition->get_DataPath(&path) != S_OK || path.str().empty() ||
      path.str().find(L"://") != std::wstring::npos)
    return;
  definition->put_DataPath(RewriteFilePath(fs::path(path.str()), folder, toAbsolute).wstring().c_str());
}

// Rewrites the DATABASE= part of every data connection below `object` and the data paths
// of layers and tables, so that the document holds paths relative to its folder on disk
// and absolute paths in memory.
void RewriteConnections(CIMObject* object, const fs::path& folder, bool toAbsolute) {
  // A given object may be a layer, a table, a connection or none of these, so each interface is
  // asked for in turn, and the walk goes on below the object whatever the answers were.
  ComPtr<ICIMLayerDefinition> layer;
  ComPtr<ICIMStandaloneTableDefinition> table;
  if (SUCCEEDED(object->QueryInterface(IID_ICIMLayerDefinition, layer.OutVoid())))
    RewriteDataPath(layer.get(), folder, toAbsolute);
  if (SUCCEEDED(object->QueryInterface(IID_ICIMStandaloneTableDefinition, table.OutVoid())))
    RewriteDataPath(table.get(), folder, toAbsolute);
  ComPtr<ICIMDataConnection> connection;
  LONG kind = -1;
  // An in-memory workspace is named, not placed: its name is no path.
  const bool inMemory = SUCCEEDED(object->QueryInterface(IID_ICIMDataConnection, connection.OutVoid())) &&
                        connection->get_WorkspaceFactory(&kind) == S_OK && kind == ovraCIMWorkspaceFactoryInMemory;
  if (connection && !inMemory) {
    BString text;
    if (connection->get_WorkspaceConnectionString(&text) == S_OK) {
      std::wstringstream in(text.str());
      std::wstring part, result;
      // The connection string is split at semicolons and joined again in the same order. Parts
      // with other keys go back exactly as they were read.
      while (std::getline(in, part, L';')) {
        // "database=" has 9 characters, and a shorter part simply fails to match. The key is
        // compared in lower case but written back in its own spelling, so "DATABASE=x.gdb" keeps
        // its capitals.
        if (Lower(part.substr(0, 9)) == L"database=") {
          part = part.substr(0, 9) + RewriteFilePath(fs::path(part.substr(9)), folder, toAbsolute).wstring();
        }
        result += (result.empty() ? L"" : L";") + part;
      }
      connection->put_WorkspaceConnectionString(result.c_str());
    }
  }
  // Member values that are CIM objects are followed first, then the array items below. Connections
  // can sit at any depth, so stopping at the layer itself would miss them. Empty members and null
  // items are passed over.
  for (auto& value : object->Values())
    if (value)
      if (auto* child = std::get_if<ComPtr<ICIMObject>>(&*value))
        RewriteConnections(CIMObject::From(*child), folder, toAbsolute);
  for (auto& item : object->Items())
    if (item) RewriteConnections(CIMObject::From(item), folder, toAbsolute);
}

}  // namespace

// Holds one document in memory and serves it through three interfaces on the same object. Open or
// New fills document_ and path_, SaveAs writes a copy, and Close empties both. In between, the
// item methods find maps and binary references by name, while the repository methods find and add
// definitions by URI. Methods that need a document call CheckOpen under lock_ before they touch
// it. Paths are turned absolute by Open and relative again only in the copy that SaveAs writes, so
// code working on document_ does not have to know the document's folder.
class ProjectDocument : public QzObject<IProjectDocument, ICIMRepository, IDynamicLayerPreparation> {
 public:
  // IProjectDocument
  HRESULT Open(const wchar_t* path, LONG mode) override;
  HRESULT New(const wchar_t* path) override;
  HRESULT Save() override;
  HRESULT SaveAs(const wchar_t* path) override;
  HRESULT Close() override;
  HRESULT get_Document(ICIMMapDocument** document) override;
  HRESULT GetItems(LONG kind, IEnumCIMItems** items) override;
  HRESULT GetItemNames(IEnumCIMItemNames** names) override;
  HRESULT GetItem(const wchar_t* name, IUnknown** item) override;
  HRESULT get_DocumentProperties(IProjectDocumentProperties** properties) override;
  // ICIMRepository
  HRESULT GetDefinition(const wchar_t* uri, ICIMDefinition** definition) override;
  HRESULT AddDefinition(const wchar_t* uri, ICIMDefinition* definition, ICIMDefinition** stored) override;
  HRESULT MakeURI(const wchar_t* baseName, VARIANT_BOOL forMap, BSTR* uri) override;
  HRESULT GetMap(ICIMMapDefinition* definition, ICIMMap** map) override;
  HRESULT GetBinaryReference(const wchar_t* uri, ICIMBinaryReference** reference) override;
  HRESULT AddBinaryReference(ICIMBinaryReference* reference) override;
  // IDynamicLayerPreparation
  HRESULT PrepareForDynamicLayers(LONG mode, ICIMRepository** repository) override;

 private:
  HRESULT Fail(HRESULT hr, const fs::path& path, const std::wstring& message) {
    return CIMError(hr, path.wstring() + L": " + message);
  }
  // Call with lock_ held, and keep it held while document_ is used; otherwise a Close on another
  // thread could come between the check and the use.
  HRESULT CheckOpen();
  // Every URI a map or group layer names must lead to a definition of the document.
  bool CheckReferences(ICIMMapDocument* document, std::wstring* error);
  // The document's array `get` (creating it when missing).
  template <class Get, class Put>
  ComPtr<IArrayOfCIMDefinition> Definitions(Get get, Put put);
  // Call with lock_ held and a document open, since it reads document_ without checking. The same
  // holds for Definitions.
  std::vector<ComPtr<ICIMObject>> AllDefinitions();

  // Guards path_ and document_. A std::mutex cannot be locked twice by one thread, so a method
  // holding it must not call another method that locks; Save therefore lets go before it calls
  // SaveAs.
  std::mutex lock_;
  // Absolute while a document is open, empty otherwise. Save writes to this path.
  fs::path path_;
  // Null means that no document is open; CheckOpen tests nothing else.
  ComPtr<ICIMMapDocument> document_;
};

HRESULT ProjectDocument::CheckOpen() {
  if (!document_) return CIMError(E_UNEXPECTED, L"The project document is not open.");
  return S_OK;
}

HRESULT ProjectDocument::Open(const wchar_t* pathText, LONG mode) {
  if (!pathText || !*pathText) return E_INVALIDARG;
  if (mode != 0) return CIMError(E_INVALIDARG, L"Documents open for reading only (mode 0).");
  fs::path path(pathText);
  std::lock_guard<std::mutex> guard(lock_);
  // The earlier document is dropped before the new file is examined, so from here on a failed Open
  // leaves nothing open. The argument checks above return earlier and leave the old document in
  // place.
  document_ = nullptr;
  path_.clear();
  if (!IsDocumentPath(path)) return Fail(E_INVALIDARG, path, L"not a map service definition (.msd) or project (.kolt).");
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  // The size query reports a missing file through ec instead of throwing, and the second test
  // refuses directories and other things that are not plain files.
  if (ec || !fs::is_regular_file(path, ec)) return Fail(E_INVALIDARG, path, L"the file does not exist or cannot be read.");
  if (size > kMaxDocumentBytes) return Fail(E_INVALIDARG, path, L"the file is too large for a document.");
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed but not at its end, and is caught
  // here rather than parsed as empty text.
  if (!in.good() && !in.eof()) return Fail(E_FAIL, path, L"the file cannot be read.");

  ComPtr<ICIMObject> read;
  std::wstring error;
  if (FAILED(ReadCIMJson(text, FindClass(CLSID_CIMMapDocument), read, &error))) return Fail(E_INVALIDARG, path, error);
  ComPtr<ICIMMapDocument> document = read.As<ICIMMapDocument>();
  // References are checked on the local document, before it is stored, so a file with dangling
  // references never becomes the open document.
  if (!CheckReferences(document, &error)) return Fail(E_INVALIDARG, path, error);
  // Relative paths count from the folder of the file, not from the current directory, so that
  // folder is made absolute first.
  RewriteConnections(CIMObject::From(read), fs::absolute(path).parent_path(), true);
  // Both members are set only after every step has succeeded, so path_ and document_ belong
  // together.
  path_ = fs::absolute(path);
  document_ = document;
  return S_OK;
}

HRESULT ProjectDocument::PrepareForDynamicLayers(LONG mode, ICIMRepository** repository) {
  if (!repository) return E_POINTER;
  *repository = nullptr;
  // Unlike Open, which takes mode 0, this takes mode 1 and refuses everything else.
  if (mode != 1) return CIMError(E_INVALIDARG, L"Documents are prepared for dynamic layers in mode 1 only.");
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  std::wstring error;
  // Open has checked this already, but AddDefinition stores definitions without looking at the
  // URIs they name, and a document made by New has not been checked at all.
  if (!CheckReferences(document_.get(), &error)) return Fail(E_INVALIDARG, path_, error);
  ComPtr<ICIMRepository> self;
  // The repository is this same object under another interface, not a copy. Definitions added
  // through it go into the open document, and the reference taken here keeps the object alive for
  // the caller.
  if (FAILED(hr = QueryInterface(IID_ICIMRepository, self.OutVoid()))) return hr;
  *repository = self.Detach();
  return S_OK;
}

// Works in two passes: first it gathers the URIs of all maps, layers and tables, then it looks up
// the URIs that maps and group layers name. A group may name a layer that stands later in the
// array, so checking while gathering would refuse valid documents. The first problem ends the
// check, and error then holds its place and cause.
bool ProjectDocument::CheckReferences(ICIMMapDocument* document, std::wstring* error) {
  std::set<std::wstring> layers, tables;
  // Each array has a set of its own, so a URI must be unique among the layers or among the tables,
  // while a layer and a table may share one.
  auto collect = [&](auto getArray, std::set<std::wstring>& uris, const wchar_t* member) {
    ComPtr<IArrayOfCIMDefinition> array;
    (document->*getArray)(&array);
    size_t i = 0;
    for (auto& d : Elements(array)) {
      std::wstring uri = UriOf(ComPtr<ICIMDefinition>(d.As<ICIMDefinition>()).get());
      std::wstring at = std::wstring(L"/") + member + L"/" + std::to_wstring(i++) + L"/uRI";
      // The comma operator fills in error and then returns false. The place reads like
      // "/layerDefinitions/2/uRI".
      if (uri.empty()) return *error = at + L": a definition needs a URI", false;
      if (!uris.insert(uri).second) return *error = at + L": the URI \"" + uri + L"\" is used twice", false;
    }
    return true;
  };
  std::set<std::wstring> maps;
  if (!collect(&ICIMMapDocument::get_MapDefinitions, maps, L"mapDefinitions") ||
      !collect(&ICIMMapDocument::get_LayerDefinitions, layers, L"layerDefinitions") ||
      !collect(&ICIMMapDocument::get_TableDefinitions, tables, L"tableDefinitions"))
    return false;
  // An unknown URI is reported with its index in the list: for the second layer of the first map
  // the text starts "/mapDefinitions/0/layers/1".
  auto check = [&](std::vector<std::wstring> uris, const std::set<std::wstring>& known, const std::wstring& at) {
    for (size_t i = 0; i < uris.size(); ++i)
      if (!known.count(uris[i]))
        return *error = at + L"/" + std::to_wstring(i) + L": no definition \"" + uris[i] + L"\"", false;
    return true;
  };
  ComPtr<IArrayOfCIMDefinition> array;
  document->get_MapDefinitions(&array);
  size_t i = 0;
  for (auto& d : Elements(array)) {
    std::wstring at = L"/mapDefinitions/" + std::to_wstring(i++);
    ComPtr<ICIMMap> map = d.As<ICIMMap>();
    // The cast finds definitions of another type that were put among the maps; they have no layer
    // list to check.
    if (!map) return *error = at + L"/type: a map is needed", false;
    SAFEARRAY* sa = nullptr;
    map->get_Layers(&sa);
    if (!check(Texts(sa), layers, at + L"/layers")) return false;
    sa = nullptr;
    map->get_StandaloneTables(&sa);
    // Standalone tables are looked up among the tables only, so a layer's URI in this list is
    // refused.
    if (!check(Texts(sa), tables, at + L"/standaloneTables")) return false;
  }
  document->get_LayerDefinitions(&array);
  i = 0;
  for (auto& d : Elements(array)) {
    std::wstring at = L"/layerDefinitions/" + std::to_wstring(i++);
    // Only group layers name other layers here; other layer definitions are passed over.
    if (ComPtr<ICIMGroupLayerDefinition> group = d.As<ICIMGroupLayerDefinition>()) {
      SAFEARRAY* sa = nullptr;
      group->get_Layers(&sa);
      if (!check(Texts(sa), layers, at + L"/layers")) return false;
    }
  }
  return true;
}

// Touches no file: the document exists in memory until it is saved. A failure returns before the
// members are set, so an already open document survives a failed New, unlike a failed Open.
HRESULT ProjectDocument::New(const wchar_t* pathText) {
  if (!pathText || !*pathText) return E_INVALIDARG;
  fs::path path(pathText);
  if (!IsDocumentPath(path)) return Fail(E_INVALIDARG, path, L"not a map service definition (.msd) or project (.kolt).");
  ComPtr<ICIMMapDocument> document;
  HRESULT hr = QzCreateInstance(CLSID_CIMMapDocument, nullptr, CLSCTX_ALL, IID_ICIMMapDocument, document.OutVoid());
  if (FAILED(hr)) return hr;
  document->put_Version(kCIMVersion);
  std::lock_guard<std::mutex> guard(lock_);
  path_ = fs::absolute(path);
  document_ = document;
  return S_OK;
}

HRESULT ProjectDocument::Save() {
  fs::path path;
  {
    // The path is copied in a scope of its own so that the lock is free again when SaveAs takes
    // it. With no document open the path is empty, and SaveAs answers E_INVALIDARG.
    std::lock_guard<std::mutex> guard(lock_);
    path = path_;
  }
  return SaveAs(path.wstring().c_str());
}

HRESULT ProjectDocument::SaveAs(const wchar_t* pathText) {
  if (!pathText || !*pathText) return E_INVALIDARG;
  // Made absolute at once, because the parent folder is the base for the relative paths written
  // below, and path_ must not depend on the current directory.
  fs::path path = fs::absolute(fs::path(pathText));
  if (!IsDocumentPath(path)) return Fail(E_INVALIDARG, path, L"not a map service definition (.msd) or project (.kolt).");
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  // The paths are made relative in a deep copy. Doing it in document_ would leave the open
  // document with paths that no longer work in memory.
  ComPtr<ICIMObject> copy = CIMObject::From(document_)->DeepCopy();
  if (!copy) return E_OUTOFMEMORY;
  // The base is the folder of the target, not of the old file, so saving into another folder gives
  // different relative paths that lead to the same data.
  RewriteConnections(CIMObject::From(copy), path.parent_path(), false);
  std::string text;
  hr = WriteCIMJson(CIMObject::From(copy), true, &text);
  if (FAILED(hr)) return hr;
  // Written beside the target and renamed, so a failed save leaves the old file whole.
  fs::path temporary = path;
  // "city.msd" is written as "city.msd.saving" in the same folder, which keeps the rename within
  // one volume. The stream lives in its own block so that the file is closed before it is renamed;
  // Windows may refuse to rename an open file.
  temporary += L".saving";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text << '\n';
    if (!out.good()) return Fail(E_FAIL, path, L"the file cannot be written.");
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    // Reuses ec so that a failing removal does not throw; the rename error has been tested by
    // then.
    fs::remove(temporary, ec);
    return Fail(E_FAIL, path, L"the file cannot be written.");
  }
  // Changed only after the rename, so when a SaveAs fails, the next Save still goes to the earlier
  // file.
  path_ = path;
  return S_OK;
}

// Drops the document without saving it. Closing twice is harmless and also returns S_OK.
HRESULT ProjectDocument::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  document_ = nullptr;
  path_.clear();
  return S_OK;
}

// Hands out the open document itself, so changes the caller makes to it are what the next save
// writes. Such changes are made outside lock_.
HRESULT ProjectDocument::get_Document(ICIMMapDocument** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  return FAILED(hr) ? hr : document_.CopyTo(document);
}

HRESULT ProjectDocument::GetItems(LONG kind, IEnumCIMItems** items) {
  if (!items) return E_POINTER;
  *items = nullptr;
  if (kind != ovraProjectItemMap) return CIMError(E_INVALIDARG, L"Only maps (26) are items of a project document.");
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  ComPtr<IArrayOfCIMDefinition> maps;
  document_->get_MapDefinitions(&maps);
  // The enumerator gets its own list of pointers: maps added later do not appear in it, and it
  // stays usable after Close.
  std::vector<ComPtr<IUnknown>> list;
  for (auto& m : Elements(maps)) list.push_back(ComPtr<IUnknown>(m.As<ICIMMapDefinition>()));
  ComPtr<IEnumCIMItems> result = QzMakeObject<EnumCIMItems, IEnumCIMItems>(std::move(list));
  if (!result) return E_OUTOFMEMORY;
  *items = result.Detach();
  return S_OK;
}

HRESULT ProjectDocument::GetItemNames(IEnumCIMItemNames** names) {
  if (!names) return E_POINTER;
  *names = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  // Maps come first, then binary references, the order in which GetItem searches. Names are not
  // made unique, so a name used twice is listed twice.
  std::vector<std::wstring> list;
  ComPtr<IArrayOfCIMDefinition> maps;
  document_->get_MapDefinitions(&maps);
  for (auto& m : Elements(maps)) list.push_back(NameOf(m.As<ICIMMapDefinition>().get()));
  ComPtr<IArrayOfCIMBinaryReference> references;
  document_->get_BinaryReferences(&references);
  for (auto& r : Elements(references)) list.push_back(NameOf(r.As<ICIMBinaryReference>().get()));
  ComPtr<IEnumCIMItemNames> result = QzMakeObject<EnumCIMItemNames, IEnumCIMItemNames>(std::move(list));
  if (!result) return E_OUTOFMEMORY;
  *names = result.Detach();
  return S_OK;
}

// Looks for an exact name, case included. Maps are searched before binary references, so a map
// hides a reference of the same name, and among equal names the first one wins.
HRESULT ProjectDocument::GetItem(const wchar_t* name, IUnknown** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (!name) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  ComPtr<IArrayOfCIMDefinition> maps;
  document_->get_MapDefinitions(&maps);
  for (auto& m : Elements(maps)) {
    ComPtr<ICIMMapDefinition> map = m.As<ICIMMapDefinition>();
    if (NameOf(map.get()) == name) return map->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
  }
  ComPtr<IArrayOfCIMBinaryReference> references;
  document_->get_BinaryReferences(&references);
  for (auto& r : Elements(references)) {
    ComPtr<ICIMBinaryReference> reference = r.As<ICIMBinaryReference>();
    if (NameOf(reference.get()) != name) continue;
    // "logo.png" yields the reference itself, while "arial.ttf" is wrapped in a font item, a new
    // one for each call. Callers therefore have to query for the interface they need.
    if (!IsFontName(name)) return reference->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
    ComPtr<ICIMFontItem> font = QzMakeObject<CIMFontItem, ICIMFontItem>(std::wstring(name), reference);
    if (!font) return E_OUTOFMEMORY;
    return font->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
  }
  return CIMError(E_INVALIDARG, L"The document has no item \"" + std::wstring(name) + L"\".");
}

HRESULT ProjectDocument::get_DocumentProperties(IProjectDocumentProperties** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  BString version, defaultMap;
  document_->get_Version(&version);
  ComPtr<ICIMDocumentInfo> info;
  // Document information is optional; without it the default map name stays empty and the call
  // still succeeds.
  if (document_->get_DocumentInfo(&info) == S_OK) info->get_DefaultMapName(&defaultMap);
  // The properties are copied strings, so an object handed out earlier does not follow a later
  // SaveAs or version change.
  ComPtr<IProjectDocumentProperties> result = QzMakeObject<ProjectDocumentProperties, IProjectDocumentProperties>(
      defaultMap.str(), version.str(), path_.wstring());
  if (!result) return E_OUTOFMEMORY;
  *properties = result.Detach();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Repository.

std::vector<ComPtr<ICIMObject>> ProjectDocument::AllDefinitions() {
  std::vector<ComPtr<ICIMObject>> all;
  // The order matters to GetDefinition, which returns the first match: a layer is found before a
  // table with the same URI.
  for (auto get : {&ICIMMapDocument::get_MapDefinitions, &ICIMMapDocument::get_LayerDefinitions,
                   &ICIMMapDocument::get_TableDefinitions}) {
    ComPtr<IArrayOfCIMDefinition> array;
    (document_.get()->*get)(&array);
    for (auto& d : Elements(array)) all.push_back(d);
  }
  return all;
}

template <class Get, class Put>
ComPtr<IArrayOfCIMDefinition> ProjectDocument::Definitions(Get get, Put put) {
  ComPtr<IArrayOfCIMDefinition> array;
  // Any answer but S_OK is taken to mean that the document has no such array yet. The new one is
  // put into the document at once, so what the caller adds to it becomes part of the document.
  if ((document_.get()->*get)(&array) == S_OK) return array;
  QzCreateInstance(CLSID_ArrayOfCIMDefinition, nullptr, CLSCTX_ALL, IID_IArrayOfCIMDefinition, array.OutVoid());
  if (array) (document_.get()->*put)(array);
  return array;
}

HRESULT ProjectDocument::GetDefinition(const wchar_t* uri, ICIMDefinition** definition) {
  if (!definition) return E_POINTER;
  *definition = nullptr;
  if (!uri) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  for (auto& d : AllDefinitions()) {
    ComPtr<ICIMDefinition> def = d.As<ICIMDefinition>();
    if (def && UriOf(def.get()) == uri) return def.CopyTo(definition);
  }
  return CIMError(E_INVALIDARG, L"The document has no definition \"" + std::wstring(uri) + L"\".");
}

// Stores a deep copy under the given URI, so later changes to the caller's object do not reach the
// document; stored, when given, receives that copy. A definition with the same URI in the same
// array is replaced. URIs that the definition itself names are not checked here, which lets a map
// be added before its layers.
HRESULT ProjectDocument::AddDefinition(const wchar_t* uri, ICIMDefinition* definition, ICIMDefinition** stored) {
  if (stored) *stored = nullptr;
  if (!uri || !*uri || !definition) return E_INVALIDARG;
  CIMObject* source = CIMObject::From(definition);
  if (!source) return CIMError(E_INVALIDARG, L"Only CIM definitions can be added to a document.");
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  ComPtr<ICIMDefinition> copy = source->DeepCopy().As<ICIMDefinition>();
  if (!copy) return E_OUTOFMEMORY;
  copy->put_URI(uri);
  ComPtr<IArrayOfCIMDefinition> array;
  // Maps and standalone tables are picked out by their interfaces, and whatever is left goes to
  // the layers. The URI text plays no part in the choice.
  if (copy.As<ICIMMapDefinition>())
    array = Definitions(&ICIMMapDocument::get_MapDefinitions, &ICIMMapDocument::putref_MapDefinitions);
  else if (copy.As<ICIMStandaloneTableDefinition>())
    array = Definitions(&ICIMMapDocument::get_TableDefinitions, &ICIMMapDocument::putref_TableDefinitions);
  else
    array = Definitions(&ICIMMapDocument::get_LayerDefinitions, &ICIMMapDocument::putref_LayerDefinitions);
  if (!array) return E_OUTOFMEMORY;
  LONG count = 0;
  array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> existing;
    array->get_Item(i, &existing);
    if (UriOf(existing.get()) == uri) {
      // Removing and inserting at the same index keeps the place in the array, where adding at the
      // end would move the definition behind the others. The loop ends here because the array has
      // changed.
      array->Remove(i);
      hr = array->Insert(i, copy);
      return FAILED(hr) ? hr : (stored ? copy.CopyTo(stored) : S_OK);
    }
  }
  hr = array->Add(copy);
  return FAILED(hr) ? hr : (stored ? copy.CopyTo(stored) : S_OK);
}

// Only proposes a URI and reserves nothing: two calls without an AddDefinition between them give
// the same answer.
HRESULT ProjectDocument::MakeURI(const wchar_t* baseName, VARIANT_BOOL forMap, BSTR* uri) {
  if (!uri) return E_POINTER;
  *uri = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  // Only letters, digits, '-' and '_' of the base name are kept, so a URI is a plain name.
  std::wstring base;
  for (const wchar_t* c = baseName ? baseName : L""; *c; ++c)
    if (std::iswalnum(*c) || *c == L'-' || *c == L'_') base += static_cast<wchar_t>(std::towlower(*c));
  // A base name that is null or has no usable character falls back to a fixed word, so the name
  // part is never empty.
  if (base.empty()) base = forMap ? L"map" : L"layer";
  std::set<std::wstring> used;
  for (auto& d : AllDefinitions()) used.insert(UriOf(d.As<ICIMDefinition>().get()));
  // "Main Streets" for a layer gives "CIMPATH=layer/mainstreets.json".
  std::wstring prefix = std::wstring(L"CIMPATH=") + (forMap ? L"map/" : L"layer/") + base;
  std::wstring candidate = prefix + L".json";
  // The plain name is tried first, then "_1", "_2" and so on until one is free: with "mainstreets"
  // and "mainstreets_1" taken, the result ends in "mainstreets_2.json".
  for (int n = 1; used.count(candidate); ++n) candidate = prefix + L"_" + std::to_wstring(n) + L".json";
  return BString(candidate).CopyTo(uri);
}

// Asks the given definition for its map interface and uses neither document_ nor lock_, so it also
// works with no document open.
HRESULT ProjectDocument::GetMap(ICIMMapDefinition* definition, ICIMMap** map) {
  if (!map) return E_POINTER;
  *map = nullptr;
  if (!definition) return E_INVALIDARG;
  return definition->QueryInterface(IID_ICIMMap, reinterpret_cast<void**>(map));
}

// Searches by URI, where GetItem searches by name, and returns the plain reference even when its
// name is that of a font.
HRESULT ProjectDocument::GetBinaryReference(const wchar_t* uri, ICIMBinaryReference** reference) {
  if (!reference) return E_POINTER;
  *reference = nullptr;
  if (!uri) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  ComPtr<IArrayOfCIMBinaryReference> references;
  document_->get_BinaryReferences(&references);
  for (auto& r : Elements(references)) {
    ComPtr<ICIMBinaryReference> ref = r.As<ICIMBinaryReference>();
    if (UriOf(ref.get()) == uri) return ref.CopyTo(reference);
  }
  return CIMError(E_INVALIDARG, L"The document has no binary reference \"" + std::wstring(uri) + L"\".");
}

HRESULT ProjectDocument::AddBinaryReference(ICIMBinaryReference* reference) {
  CIMObject* source = CIMObject::From(reference);
  if (!source) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  ComPtr<IArrayOfCIMBinaryReference> references;
  // The array is created on first use and put into the document before anything is added to it.
  if (document_->get_BinaryReferences(&references) != S_OK) {
    hr = QzCreateInstance(CLSID_ArrayOfCIMBinaryReference, nullptr, CLSCTX_ALL, IID_IArrayOfCIMBinaryReference,
                          references.OutVoid());
    if (FAILED(hr)) return hr;
    document_->putref_BinaryReferences(references);
  }
  ComPtr<ICIMBinaryReference> copy = source->DeepCopy().As<ICIMBinaryReference>();
  // Adds at the end without comparing URIs, unlike AddDefinition; if two references share a URI,
  // GetBinaryReference returns the earlier one.
  return copy ? references->Add(copy) : E_OUTOFMEMORY;
}

QZ_REGISTER_CLASS(ProjectDocument, "{16CBC455-B56B-4307-A90B-A1B1F96E079A}");

}  // namespace Modelra
