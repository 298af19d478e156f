/*
 * Reads dictionary styles from JSON files and answers which symbol keys fit a feature's values.
 * GetService hands out one shared service, whose OpenDictionary parses a style file into a
 * DictionaryData and keeps it in a map by location until it is forgotten. The Dictionary and
 * KeyEvaluator objects are thin COM views over that data and hold it by shared pointer, so they go
 * on working after the service has forgotten the location. Nothing changes the data once it is
 * parsed. The service's mutex guards just the map, not the reading of files.
 */
#include "Pomxa/DictionaryService.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <ole/errorinfo.h>

namespace {

// One entry of "rules": the keys it yields and the name and text pairs that must all match first.
// With no conditions it holds for any feature, so such a rule hides the rules after it.
struct Rule {
  std::vector<std::pair<std::wstring, std::wstring>> conditions;
  std::vector<std::wstring> keys;
};

struct DictionaryData {
  std::wstring name;
  // The configuration names are kept apart from the map below because the map sorts its keys,
  // while this list keeps the order of the file.
  std::vector<std::wstring> attributes, textFields, configurationNames;
  std::map<std::wstring, std::wstring> configuration;
  std::vector<Rule> rules;
  std::map<std::wstring, std::wstring> symbols;  // style item name to its CIM JSON or resource address
};

// Attaches a readable reason to E_INVALIDARG. The result goes back through ReadDictionary to the
// caller of OpenDictionary, so a refusal is a single return statement.
HRESULT Refuse(const wchar_t* text) {
  return ole::PostErrorInfo(ole::iid_of<IDictionaryService>(), L"DictionaryService", text, E_INVALIDARG);
}

// The value must already be known to be a string; member names of a JSON object always are. The
// length is passed along, so the UTF-8 text is not cut at an embedded null.
std::wstring Wide(const rapidjson::Value& value) {
  return String::FromUtf8(std::string(value.GetString(), value.GetStringLength())).str();
}

// An absent member counts as an empty list and succeeds; false means a value that is not an array
// or an entry that is not a string. Entries before a bad one are already in the list by then, so
// callers drop the whole result on false.
bool TextList(const rapidjson::Value& object, const char* name, std::vector<std::wstring>* out) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return true;
  if (!it->value.IsArray()) return false;
  for (const auto& entry : it->value.GetArray()) {
    if (!entry.IsString()) return false;
    out->push_back(Wide(entry));
  }
  return true;
}

// Builds the array behind every name and key list. An empty list gives an array of no elements
// rather than null, so callers can tell "nothing" from a failure.
HRESULT NewTextArray(const std::vector<std::wstring>& texts, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  if (!*out) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    BSTR text = SysAllocString(texts[i].c_str());
    // SafeArrayPutElement stores its own copy of the text, which is why the local one is freed on
    // each pass, whether or not the call succeeded.
    HRESULT hr = text ? SafeArrayPutElement(*out, &i, text) : E_OUTOFMEMORY;
    SysFreeString(text);
    if (FAILED(hr)) {
      SafeArrayDestroy(*out);
      *out = nullptr;
      return hr;
    }
  }
  return S_OK;
}

// An empty text still yields an allocated BSTR of length 0, so a null result can only mean that
// memory ran out.
HRESULT OutText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text.c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The style file of a location: a path, or "file://" and an item folder holding style.json.
std::string StylePath(const std::wstring& location) {
  const std::wstring prefix = L"file://";
  if (location.rfind(prefix, 0) == 0) return String(location.substr(prefix.size()).c_str()).ToUtf8() + "/style.json";
  return String(location.c_str()).ToUtf8();
}

// Checks and parses in one pass, and sets *out only at the very end, so a refused style never
// leaves half-filled data with the caller.
HRESULT ReadDictionary(const std::wstring& location, std::shared_ptr<DictionaryData>* out) {
  const std::string path = StylePath(location);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Refuse(L"The dictionary style cannot be read.");
  // The size is checked before the text is loaded, which bounds the memory used. A file of exactly
  // 16,777,216 bytes still passes.
  if (static_cast<unsigned long long>(info.st_size) > Pomxa::kMaxDictionaryBytes)
    return Refuse(L"The dictionary style is too large.");
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Refuse(L"The dictionary style cannot be read.");
  rapidjson::Document doc;
  if (!QzParseJSONDocument(text, &doc).Ok() || !doc.IsObject()) return Refuse(L"The dictionary style is not JSON.");
  auto dictionary = doc.FindMember("dictionary");
  if (dictionary == doc.MemberEnd() || !dictionary->value.IsObject())
    return Refuse(L"The style is no dictionary style.");
  const rapidjson::Value& d = dictionary->value;
  auto data = std::make_shared<DictionaryData>();
  if (auto name = d.FindMember("name"); name != d.MemberEnd() && name->value.IsString()) data->name = Wide(name->value);
  if (!TextList(d, "attributes", &data->attributes) || !TextList(d, "textFields", &data->textFields))
    return Refuse(L"The dictionary's name lists must be arrays of texts.");
  if (auto configuration = d.FindMember("configuration"); configuration != d.MemberEnd()) {
    if (!configuration->value.IsObject()) return Refuse(L"The dictionary's configuration must be an object.");
    for (const auto& member : configuration->value.GetObject()) {
      if (!member.value.IsString()) return Refuse(L"A configuration property must be a text.");
      data->configurationNames.push_back(Wide(member.name));
      data->configuration[Wide(member.name)] = Wide(member.value);
    }
  }
  auto rules = d.FindMember("rules");
  if (rules == d.MemberEnd() || !rules->value.IsArray()) return Refuse(L"The dictionary has no rules.");
  // Rules are stored in file order, and GetSymbolKeys depends on it: the first match wins.
  for (const auto& entry : rules->value.GetArray()) {
    auto when = entry.IsObject() ? entry.FindMember("when") : entry.MemberEnd();
    auto keys = entry.IsObject() ? entry.FindMember("keys") : entry.MemberEnd();
    if (!entry.IsObject() || when == entry.MemberEnd() || !when->value.IsObject() || keys == entry.MemberEnd())
      return Refuse(L"A rule needs a \"when\" object and \"keys\".");
    Rule rule;
    for (const auto& condition : when->value.GetObject()) {
      if (!condition.value.IsString()) return Refuse(L"A rule's condition must be a text.");
      rule.conditions.emplace_back(Wide(condition.name), Wide(condition.value));
    }
    // TextList alone would accept a rule without "keys" as having none; the check above makes the
    // member mandatory. An empty array is still allowed.
    if (!TextList(entry, "keys", &rule.keys)) return Refuse(L"A rule's keys must be texts.");
    data->rules.push_back(std::move(rule));
  }
  // The items sit at the top level, beside "dictionary", and are optional. Unlike a bad rule, an
  // item without a usable name or symbol is skipped and does not refuse the style. If two items
  // share a name, the later one wins.
  if (auto items = doc.FindMember("items"); items != doc.MemberEnd() && items->value.IsArray()) {
    for (const auto& item : items->value.GetArray()) {
      if (!item.IsObject()) continue;
      auto name = item.FindMember("name");
      auto symbol = item.FindMember("symbol");
      if (name == item.MemberEnd() || !name->value.IsString() || symbol == item.MemberEnd()) continue;
      // A symbol named by a resource address is handed out as that address.
      if (symbol->value.IsString() && symbol->value.GetStringLength() > 0) {
        data->symbols[Wide(name->value)] = Wide(symbol->value);
        continue;
      }
      if (!symbol->value.IsObject()) continue;
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      // Writes the symbol back as compact JSON, so spacing in the file is lost: {"type":
      // "CIMLineSymbol"} is kept as {"type":"CIMLineSymbol"}.
      symbol->value.Accept(writer);
      data->symbols[Wide(name->value)] = String::FromUtf8(std::string(buffer.GetString(), buffer.GetSize())).str();
    }
  }
  *out = std::move(data);
  return S_OK;
}

// Collects the values of a feature and tests them against the shared rules. Values stay set
// between calls, so an evaluator reused for another feature still holds names that were not set
// again.
class KeyEvaluator : public QzObject<IDictionaryKeyEvaluator> {
 public:
  explicit KeyEvaluator(std::shared_ptr<const DictionaryData> data) : data_(std::move(data)) {}
  HRESULT SetValue(BSTR name, VARIANT value) override {
    if (!name || !SysStringLen(name)) return E_INVALIDARG;
    Variant text;
    // Converts into a separate variant, so the caller's value is not altered, and a failed
    // conversion leaves any earlier value of that name in place. A VT_I4 of 5 is stored as "5".
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.vt != VT_BSTR) return E_INVALIDARG;
    values_[std::wstring(name, SysStringLen(name))] = std::wstring(text.bstrVal, SysStringLen(text.bstrVal));
    return S_OK;
  }
  HRESULT GetSymbolKeys(SAFEARRAY** keys) override {
    for (const Rule& rule : data_->rules) {
      bool holds = true;
      for (const auto& [name, expected] : rule.conditions) {
        auto found = values_.find(name);
        // A name that was never set fails its condition. Names must match exactly, but values are
        // compared without regard to case: "Motorway" meets a condition of "motorway", whereas the
        // name "Class" does not meet "class".
        holds = holds && found != values_.end() && String(found->second.c_str()).EqualsNoCase(expected.c_str());
      }
      if (holds) return NewTextArray(rule.keys, keys);
    }
    return NewTextArray({}, keys);
  }

 private:
  std::shared_ptr<const DictionaryData> data_;
  std::map<std::wstring, std::wstring> values_;
};

// A read-only view of one parsed style. It has no state of its own beyond the shared data, and
// evaluators made from it can outlive it.
class Dictionary : public QzObject<IDictionary> {
 public:
  explicit Dictionary(std::shared_ptr<const DictionaryData> data) : data_(std::move(data)) {}
  HRESULT get_Name(BSTR* name) override { return OutText(data_->name, name); }
  HRESULT get_RuleCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(data_->rules.size());
    return S_OK;
  }
  HRESULT get_AttributeNames(SAFEARRAY** names) override { return NewTextArray(data_->attributes, names); }
  HRESULT get_TextFieldNames(SAFEARRAY** names) override { return NewTextArray(data_->textFields, names); }
  HRESULT CreateKeyEvaluator(IDictionaryKeyEvaluator** evaluator) override {
    if (!evaluator) return E_POINTER;
    ComPtr<IDictionaryKeyEvaluator> made = QzMakeObject<KeyEvaluator, IDictionaryKeyEvaluator>(data_);
    *evaluator = made.Detach();
    return *evaluator ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetSymbolText(BSTR name, BSTR* text) override {
    auto found = data_->symbols.find(name ? std::wstring(name, SysStringLen(name)) : std::wstring());
    HRESULT hr = OutText(found == data_->symbols.end() ? std::wstring() : found->second, text);
    // S_FALSE is reported only if the empty text could be allocated; a failure from OutText takes
    // precedence over "not found".
    return SUCCEEDED(hr) && found == data_->symbols.end() ? S_FALSE : hr;
  }
  HRESULT get_ConfigurationNames(SAFEARRAY** names) override { return NewTextArray(data_->configurationNames, names); }
  HRESULT get_SymbolNames(SAFEARRAY** names) override {
    std::vector<std::wstring> list;
    // The names come from the map, so they are in sorted order, not the order of the items in the
    // file.
    for (const auto& entry : data_->symbols) list.push_back(entry.first);
    return NewTextArray(list, names);
  }
  HRESULT GetConfigurationProperty(BSTR name, BSTR* value) override {
    auto found = data_->configuration.find(name ? std::wstring(name, SysStringLen(name)) : std::wstring());
    HRESULT hr = OutText(found == data_->configuration.end() ? std::wstring() : found->second, value);
    return SUCCEEDED(hr) && found == data_->configuration.end() ? S_FALSE : hr;
  }

 private:
  std::shared_ptr<const DictionaryData> data_;
};

class DictionaryService : public QzObject<IDictionaryService> {
 public:
  HRESULT get_OpenCount(LONG* count) override {
    if (!count) return E_POINTER;
    std::lock_guard guard(lock_);
    *count = static_cast<LONG>(open_.size());
    return S_OK;
  }
  HRESULT IsOpen(BSTR location, VARIANT_BOOL* open) override {
    if (!open) return E_POINTER;
    std::lock_guard guard(lock_);
    *open = open_.count(Key(location)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Forget(BSTR location) override {
    std::lock_guard guard(lock_);
    // Drops only the map's reference. The next OpenDictionary for this location reads the file
    // again, which is how a changed style is picked up.
    return open_.erase(Key(location)) ? S_OK : S_FALSE;
  }
  HRESULT ForgetAll() override {
    std::lock_guard guard(lock_);
    open_.clear();
    return S_OK;
  }
  HRESULT OpenDictionary(BSTR location, IDictionary** dictionary) override {
    if (!dictionary) return E_POINTER;
    *dictionary = nullptr;
    const std::wstring key = Key(location);
    if (key.empty()) return E_INVALIDARG;
    std::shared_ptr<DictionaryData> data;
    {
      // The lock is released before the file is read, so a slow read does not hold up other calls.
      // Two threads may therefore both read a new location; the later one replaces the entry, and
      // each keeps valid data.
      std::lock_guard guard(lock_);
      if (auto found = open_.find(key); found != open_.end()) data = found->second;
    }
    if (!data) {
      HRESULT hr = ReadDictionary(key, &data);
      // Failures are not remembered, so a style that has since been corrected can be opened by
      // simply calling again.
      if (FAILED(hr)) return hr;
      std::lock_guard guard(lock_);
      open_[key] = data;
    }
    ComPtr<IDictionary> made = QzMakeObject<Dictionary, IDictionary>(data);
    *dictionary = made.Detach();
    return *dictionary ? S_OK : E_OUTOFMEMORY;
  }

 private:
  static std::wstring Key(BSTR location) { return location ? std::wstring(location, SysStringLen(location)) : L""; }

  std::mutex lock_;
  std::map<std::wstring, std::shared_ptr<DictionaryData>> open_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT GetService(REFIID iid, void** service) {
  if (!service) return E_POINTER;
  *service = nullptr;
  // Created once, on the first call; C++ guarantees that concurrent first calls wait for it.
  // Detach leaves a reference that is never released, so the service and its open dictionaries
  // last as long as the process keeps the library.
  static IDictionaryService* const instance = QzMakeObject<DictionaryService, IDictionaryService>().Detach();
  if (!instance) return E_OUTOFMEMORY;
  return instance->QueryInterface(iid, service);
}
