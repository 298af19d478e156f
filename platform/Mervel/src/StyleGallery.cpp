/*
 * Keeps opened JSON style files as lists of symbol items and looks items up by name, class or
 * file. LoadStyle parses a file into entries that are not changed afterwards; FindItem and
 * get_Items search the opened styles under a mutex and hand out items sharing those entries. A
 * symbol stays JSON text until GetObject is called on its item. ConvertStyle and ExtractResource
 * work directly on files and need no opened style.
 */
#include "Mervel/StyleGallery.h"

#include <cwchar>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <filesystem>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Krgapi/KRGError.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/Base64.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>
#include <ole/comptr.h>

namespace Kesh {

namespace {

// The prefix that marks a resource address. What follows it is the member name looked up in the
// style file's "resources" object.
constexpr wchar_t kStylePathPrefix[] = L"STYLEPATH=";
// Style files read for a resource are at most this large.
constexpr std::uintmax_t kMaxStyleResourceFileBytes = 256u << 20;

// One item of a style file. Entries are shared as pointers to const, so the gallery, its
// enumerators and its items can hold the same one without copying or locking.
struct StyleEntry {
  std::wstring key, name, styleClass, category, tags, stylePath;
  std::string symbolJSON;  // the item's CIM JSON, or its resource address, UTF-8
  // Set when symbolJSON holds an address rather than JSON. Such an entry can be listed and found,
  // but GetObject cannot build a symbol from it.
  bool symbolIsReference = false;
};
using EntryList = std::vector<std::shared_ptr<const StyleEntry>>;

// Gives the caller a new string to free. Empty text still yields an allocated empty string, so a
// null result after the allocation means lack of memory.
HRESULT OutText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A text member: absent gives "", any other kind is a fault of the file.
bool ReadText(const rapidjson::Value& item, const char* key, std::wstring* out) {
  // Cleared first, so that an absent member leaves empty text and not an earlier value.
  out->clear();
  auto member = item.FindMember(key);
  if (member == item.MemberEnd()) return true;
  if (!member->value.IsString()) return false;
  *out = ole::FromUtf8(std::string(member->value.GetString(), member->value.GetStringLength()));
  return true;
}

// Reads every item of the file or none: the first faulty item fails the whole call. Memory
// exhaustion is not handled here, so callers catch std::bad_alloc around the call.
HRESULT ReadStyleFile(const std::wstring& path, EntryList* entries) {
  std::error_code ec;
  const std::filesystem::path file(ole::ToUtf8(path));
  if (!std::filesystem::is_regular_file(file, ec)) return KRG::ReportError(E_INVALIDARG, L"The style file does not exist.");
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return KRG::ReportError(E_FAIL, L"The style file cannot be read.");
  rapidjson::Document doc;
  QzJSONParseResult parsed = QzParseJSONDocument(text, &doc);
  if (!parsed.Ok()) return KRG::ReportError(E_INVALIDARG, (L"The style file is not JSON: " + parsed.Reason()).c_str());
  // The object test comes first because members can be looked up only on a JSON object.
  if (!doc.IsObject() || !doc.HasMember("items") || !doc["items"].IsArray())
    return KRG::ReportError(E_INVALIDARG, L"The style file has no \"items\" array.");
  // Items gather in a local list that is moved out at the end, so a failure part way leaves the
  // caller's list as it was.
  EntryList read;
  for (const rapidjson::Value& item : doc["items"].GetArray()) {
    auto entry = std::make_shared<StyleEntry>();
    if (!item.IsObject() || !ReadText(item, "key", &entry->key) || !ReadText(item, "name", &entry->name) ||
        !ReadText(item, "class", &entry->styleClass) || !ReadText(item, "category", &entry->category) ||
        !ReadText(item, "tags", &entry->tags))
      return KRG::ReportError(E_INVALIDARG, L"A style item is not an object of texts.");
    auto symbol = item.FindMember("symbol");
    // An empty string does not count as an address. It falls through to the object test below and
    // is refused there.
    if (symbol != item.MemberEnd() && symbol->value.IsString() && symbol->value.GetStringLength() > 0) {
      // A portal item's style may name the symbol by the address of one of its resources.
      entry->symbolJSON.assign(symbol->value.GetString(), symbol->value.GetStringLength());
      // This flag has to go with the string form, since GetObject would otherwise pass the address
      // to the serializer as JSON.
      entry->symbolIsReference = true;
      entry->stylePath = path;
      read.push_back(std::move(entry));
      continue;
    }
    if (symbol == item.MemberEnd() || !symbol->value.IsObject())
      return KRG::ReportError(E_INVALIDARG, L"A style item has no \"symbol\" object.");
    // The symbol is written back to JSON text because the entry outlives the parsed document.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!symbol->value.Accept(writer)) return KRG::ReportError(E_FAIL, L"A style item's symbol cannot be written.");
    entry->symbolJSON.assign(buffer.GetString(), buffer.GetSize());
    entry->stylePath = path;
    read.push_back(std::move(entry));
  }
  *entries = std::move(read);
  return S_OK;
}

// A view of one shared entry. It keeps that entry alive by itself, so it still works after its
// style has been closed or read again.
class StyleGalleryItem : public QzObject<IStyleGalleryItem> {
 public:
  explicit StyleGalleryItem(std::shared_ptr<const StyleEntry> entry) : entry_(std::move(entry)) {}

  HRESULT GetObject(BSTR reserved1, BSTR reserved2, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // A null BSTR has length zero, so callers may pass null or an empty string for the reserved
    // arguments.
    if (SysStringLen(reserved1) || SysStringLen(reserved2)) return E_INVALIDARG;
    if (entry_->symbolIsReference)
      return KRG::ReportError(E_FAIL, L"The style item names its symbol by a resource of its portal item.");
    ComPtr<ICIMSerializer> serializer;
    HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
    // Success without an object counts as a failure too, since the serializer is used on the next
    // line.
    if (FAILED(hr) || !serializer) return FAILED(hr) ? hr : E_FAIL;
    // A new object each time: callers change what they are given.
    return serializer->FromJSON(ole::FromUtf8(entry_->symbolJSON).c_str(), object);
  }
  HRESULT get_Key(BSTR* key) override { return OutText(entry_->key, key); }
  HRESULT get_StylePath(BSTR* path) override { return OutText(entry_->stylePath, path); }
  HRESULT get_Tags(BSTR* tags) override { return OutText(entry_->tags, tags); }
  HRESULT get_Name(BSTR* name) override { return OutText(entry_->name, name); }
  HRESULT get_Category(BSTR* category) override { return OutText(entry_->category, category); }
  // For an item that names its symbol by address this returns the address, although GetObject
  // fails for the same item.
  HRESULT get_SymbolText(BSTR* text) override { return OutText(ole::FromUtf8(entry_->symbolJSON), text); }
  HRESULT get_StyleClass(BSTR* styleClass) override { return OutText(entry_->styleClass, styleClass); }

 private:
  std::shared_ptr<const StyleEntry> entry_;
};

// Walks a list fixed at the time of the get_Items call. Styles opened or closed later do not
// change what it returns.
class EnumStyleGalleryItem : public QzObject<IEnumStyleGalleryItem> {
 public:
  explicit EnumStyleGalleryItem(EntryList entries) : entries_(std::move(entries)) {}

  HRESULT Next(IStyleGalleryItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // The end is reported as S_FALSE with a null item, which a caller testing with SUCCEEDED alone
    // would take for an item.
    if (next_ >= entries_.size()) return S_FALSE;
    ComPtr<IStyleGalleryItem> made = QzMakeObject<StyleGalleryItem, IStyleGalleryItem>(entries_[next_]);
    if (!made) return E_OUTOFMEMORY;
    // The position moves only once the item exists, so a call that ran out of memory can be
    // repeated without skipping an entry.
    ++next_;
    *item = made.Detach();
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  EntryList entries_;
  size_t next_ = 0;
};

// The opened styles are the object's only state. Paths are compared as exact text, so two
// spellings of one file's path count as two styles.
class StyleGallery : public QzObject<IStyleGallery, IStyleGalleryStorage, IStyleGalleryConversion> {
 public:
  // Checks that the source parses as a style file, then writes its bytes unchanged to the target.
  // An existing target is replaced by the final rename.
  HRESULT ConvertStyle(BSTR sourcePath, BSTR targetPath, LONG flags) override {
    const std::wstring source(sourcePath ? sourcePath : L"", SysStringLen(sourcePath));
    const std::wstring target(targetPath ? targetPath : L"", SysStringLen(targetPath));
    if (source.empty() || target.empty() || source == target || flags != 0) return E_INVALIDARG;
    // These entries are filled as a check and then dropped; what gets written comes from the
    // second read below.
    EntryList entries;
    try {
      HRESULT hr = ReadStyleFile(source, &entries);
      if (FAILED(hr)) return hr;
    } catch (const std::bad_alloc&) {
      return KRG::ReportError(E_OUTOFMEMORY, L"The style file is too large to read.");
    }
    std::ifstream in(std::filesystem::path(ole::ToUtf8(source)), std::ios::binary);
    if (!in) return KRG::ReportError(E_FAIL, L"The style file cannot be read.");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return KRG::ReportError(E_FAIL, L"The style file cannot be read.");
    // Written beside the target first, so that a failed write never leaves half a style file.
    const std::filesystem::path out(ole::ToUtf8(target));
    // The temporary name is the target's full name plus a suffix, which keeps both in one
    // directory and lets the rename swap names instead of copying data.
    std::filesystem::path partial = out;
    partial += ".partial";
    {
      // The inner block closes the stream before the rename, so the file is complete and no longer
      // held open by then.
      std::ofstream written(partial, std::ios::binary | std::ios::trunc);
      written.write(text.data(), static_cast<std::streamsize>(text.size()));
      // Flushing pushes buffered bytes out while an error can still be reported. It also catches a
      // failed open or write, because the stream keeps its failed state.
      if (!written.flush()) {
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        return KRG::ReportError(E_FAIL, L"The converted style file cannot be written.");
      }
    }
    std::error_code ec;
    std::filesystem::rename(partial, out, ec);
    if (ec) {
      std::filesystem::remove(partial, ec);
      return KRG::ReportError(E_FAIL, L"The converted style file cannot be written.");
    }
    return S_OK;
  }

  // Reads the style file afresh on each call, decodes one base64 member of its "resources" object
  // and writes the bytes to the target, replacing what was there.
  HRESULT ExtractResource(BSTR stylePath, BSTR uri, BSTR target) override {
    const std::wstring path(stylePath ? stylePath : L"", SysStringLen(stylePath));
    const std::wstring name(uri ? uri : L"", SysStringLen(uri));
    const std::wstring out(target ? target : L"", SysStringLen(target));
    // The address test must pass before the prefix is cut off below; it ensures that the name is
    // longer than the prefix.
    if (path.empty() || out.empty() || !Kesh::StyleHelper::IsStylePath(name.c_str())) return E_INVALIDARG;
    std::error_code ec;
    const std::filesystem::path file(ole::ToUtf8(path));
    const auto size = std::filesystem::file_size(file, ec);
    // The error from file_size is tested first, because is_regular_file reuses the same variable
    // and would overwrite it. The size limit applies before anything is read into memory.
    if (ec || !std::filesystem::is_regular_file(file, ec) || size > kMaxStyleResourceFileBytes)
      return KRG::ReportError(E_INVALIDARG, L"The style file cannot be read.");
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return KRG::ReportError(E_INVALIDARG, L"The style file cannot be read.");
    rapidjson::Document doc;
    if (!QzParseJSONDocument(text, &doc).Ok() || !doc.IsObject())
      return KRG::ReportError(E_INVALIDARG, L"The style file is not JSON.");
    // For example, "STYLEPATH=abc" looks up the member "abc".
    const std::string key = ole::ToUtf8(name.substr(wcslen(kStylePathPrefix)));
    auto resources = doc.FindMember("resources");
    if (resources == doc.MemberEnd() || !resources->value.IsObject())
      return KRG::ReportError(E_INVALIDARG, L"The style file holds no resources.");
    // StringRef does not copy the text, so key has to stay alive and unchanged during the lookup.
    auto found = resources->value.FindMember(rapidjson::StringRef(key.data(), key.size()));
    std::string bytes;
    if (found == resources->value.MemberEnd() || !found->value.IsString())
      return KRG::ReportError(E_INVALIDARG, L"The style file holds no such resource.");
    // The decoding comes before the target is opened, since opening truncates it; data that does
    // not decode leaves an existing target untouched.
    if (!QzBase64Decode(std::string_view(found->value.GetString(), found->value.GetStringLength()), &bytes))
      return KRG::ReportError(E_INVALIDARG, L"The style resource is not base64 data.");
    std::ofstream written(std::filesystem::path(ole::ToUtf8(out)), std::ios::binary | std::ios::trunc);
    written.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return written.flush() ? S_OK : E_FAIL;
  }

  // Returns the first item in file order whose name matches exactly, so a later item with the same
  // name cannot be reached this way. The style must have been opened with LoadStyle.
  HRESULT FindItem(BSTR stylePath, LONG lookup, BSTR name, IStyleGalleryItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (lookup != kStyleItemLookupByName) return KRG::ReportError(E_INVALIDARG, L"Style items are found by name only.");
    const std::wstring path(stylePath ? stylePath : L"", SysStringLen(stylePath));
    const std::wstring wanted(name ? name : L"", SysStringLen(name));
    // Taking a share of the entry lets the lock go before the item is made, even if another thread
    // closes the style in between.
    std::shared_ptr<const StyleEntry> found;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto style = styles_.begin();
      while (style != styles_.end() && style->first != path) ++style;
      // An empty path is refused here, whereas get_Items takes it to mean all opened styles.
      if (path.empty() || style == styles_.end()) return KRG::ReportError(E_INVALIDARG, L"The style file is not open.");
      for (const auto& entry : style->second)
        if (entry->name == wanted) {
          found = entry;
          break;
        }
    }
    if (!found) return KRG::ReportError(E_FAIL, L"The style file has no item of that name.");
    ComPtr<IStyleGalleryItem> made = QzMakeObject<StyleGalleryItem, IStyleGalleryItem>(std::move(found));
    if (!made) return E_OUTOFMEMORY;
    *item = made.Detach();
    return S_OK;
  }

  // Lists entries by opened style and then in file order. An empty class or path does not filter.
  // An opened style without matching items gives an empty enumerator, not an error.
  HRESULT get_Items(BSTR styleClass, BSTR stylePath, IEnumStyleGalleryItem** items) override {
    if (!items) return E_POINTER;
    *items = nullptr;
    const std::wstring wantedClass(styleClass ? styleClass : L"", SysStringLen(styleClass));
    const std::wstring wantedPath(stylePath ? stylePath : L"", SysStringLen(stylePath));
    EntryList chosen;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Starts as true when no path is asked for, so a gallery with no opened styles returns an
      // empty list. A named path has to be found in the loop.
      bool pathOpen = wantedPath.empty();
      for (const auto& style : styles_) {
        if (!wantedPath.empty() && style.first != wantedPath) continue;
        pathOpen = true;
        for (const auto& entry : style.second)
          if (wantedClass.empty() || entry->styleClass == wantedClass) chosen.push_back(entry);
      }
      if (!pathOpen) return KRG::ReportError(E_INVALIDARG, L"The style file is not open.");
    }
    ComPtr<IEnumStyleGalleryItem> made = QzMakeObject<EnumStyleGalleryItem, IEnumStyleGalleryItem>(std::move(chosen));
    if (!made) return E_OUTOFMEMORY;
    *items = made.Detach();
    return S_OK;
  }

  // Opens or reads again a style when load is set, and closes it otherwise. Closing a style that
  // is not open returns S_FALSE.
  HRESULT LoadStyle(BSTR stylePath, VARIANT_BOOL load) override {
    const std::wstring path(stylePath ? stylePath : L"", SysStringLen(stylePath));
    if (path.empty()) return E_INVALIDARG;
    if (!load) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The loop ends with the erase, because the iterator is no longer valid after it.
      for (auto it = styles_.begin(); it != styles_.end(); ++it)
        if (it->first == path) return styles_.erase(it), S_OK;
      return S_FALSE;
    }
    // The file is read before the lock is taken, so slow disk access does not hold up lookups. A
    // failed read returns before styles_ is touched, and entries loaded earlier stay in use.
    EntryList entries;
    try {
      HRESULT hr = ReadStyleFile(path, &entries);
      if (FAILED(hr)) return hr;
    } catch (const std::bad_alloc&) {
      return KRG::ReportError(E_OUTOFMEMORY, L"The style file is too large to read.");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A path already open gets its entries replaced in place. It keeps its position in the order
    // and is not listed twice.
    for (auto& style : styles_)
      if (style.first == path) return style.second = std::move(entries), S_OK;
    styles_.emplace_back(path, std::move(entries));
    return S_OK;
  }

 private:
  // Guards styles_ only. The entries themselves are const and are read without it.
  std::mutex mutex_;
  std::vector<std::pair<std::wstring, EntryList>> styles_;  // in order of opening
};

QZ_REGISTER_CLASS(StyleGallery, "{D0684ED1-2D7D-4B1C-B92B-F61CF3FACAA7}");

}  // namespace

bool StyleHelper::IsStylePath(const wchar_t* uri) {
  const size_t prefix = wcslen(kStylePathPrefix);
  // The match is case-sensitive, and the prefix alone is no address. The character after the
  // prefix is looked at only once the prefix has matched, so a shorter text is not read past its
  // end.
  return uri && wcsncmp(uri, kStylePathPrefix, prefix) == 0 && uri[prefix] != 0;
}

}  // namespace Kesh
