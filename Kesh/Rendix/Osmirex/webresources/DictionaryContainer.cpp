/*
 * Keeps a dictionary style registered and turns feature JSON into symbols. InitDictionaryContainer
 * checks the style, a file locally or a portal item inside a server host, and registers it;
 * RefreshDictionaryContainer registers it again unless its modification stamp is unchanged.
 * GetSymbolFromDictionaryFeatures opens the dictionary on first use, collects named values from
 * the feature, derives symbol keys from them and has a symbol built from those keys, while
 * GetSymbolByName looks up a single style item. The functions share their state through the
 * DictionaryContainer, so initialisation has to come before the symbol calls.
 */
#include "webresources/DictionaryContainer.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <mutex>

#include <Mervel/DictionaryStyle.h>
#include <Mervel/DictionaryUtil.h>
#include <Mervel/StyleGallery.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// Frees the old text before storing the new one, so `*error` must be null or a valid BSTR on
// entry, never uninitialised. A null `error` is ignored.
void SetError(BSTR* error, UINT id) {
  if (!error) return;
  SysFreeString(*error);
  *error = BString(String(id, ResourceModule())).Detach();
}

// One gallery for the process, released when the module is unloaded (a plain pointer was lost
// with the module's statics).
IStyleGallery* GetStyleGallery() {
  // The static is initialised once, even with several threads calling. If the gallery cannot be
  // created, null is kept for good, so callers test for it. The returned pointer is borrowed and
  // must not be released.
  static const ComPtr<IStyleGallery> gallery = [] {
    ComPtr<IStyleGallery> made;
    QzCreateInstance(CLSID_StyleGallery, nullptr, CLSCTX_ALL, ole::iid_of<IStyleGallery>(), made.OutVoid());
    return made;
  }();
  return gallery.get();
}

bool ItemText(IJSONObject* json, const wchar_t* name, BString& value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  ovraJSONType type = ovraJSONNone;
  if (FAILED(json->GetMemberType(BString(name), &type)) || type != ovraJSONString) return false;
  return SUCCEEDED(json->GetString(BString(name), value.Out(), &found)) && found;
}

// The item's "modified" as text (a number as its digits); false when absent or neither.
bool ItemStamp(IJSONObject* json, BString& stamp) {
  if (ItemText(json, L"modified", stamp)) return true;
  VARIANT_BOOL found = VARIANT_FALSE;
  Variant value;
  if (FAILED(json->GetValue(BString(L"modified"), &value, &found)) || !found || value.vt == VT_NULL ||
      value.vt == VT_EMPTY || FAILED(VariantChangeType(&value, &value, 0, VT_BSTR)) || value.vt != VT_BSTR)
    return false;
  stamp = BString(value.bstrVal);
  return true;
}

}  // namespace

// Gives the modification time as UTC text in whole seconds, or an empty string on failure; time 0
// gives "Thu Jan  1 00:00:00 1970". asctime_r ends its text with a newline, which is cut off. The
// stamps are only compared for equality.
std::wstring FileWriteStamp(const std::wstring& path) {
  struct stat info {};
  if (stat(std::filesystem::path(path).c_str(), &info) != 0) return L"";
  const std::time_t seconds = info.st_mtime;
  std::tm utc{};
  char text[32] = {};
  if (!gmtime_r(&seconds, &utc) || !asctime_r(&utc, text)) return L"";
  std::string stamp(text);
  while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == '\r')) stamp.pop_back();
  return std::wstring(stamp.begin(), stamp.end());
}

// Does nothing outside a server host, where registeredFile is the user's own style file. The
// gallery is called with VARIANT_FALSE, the opposite of the load in GetSymbolByName, before the
// file is removed.
void DeleteRegisteredFile(DictionaryContainer& container) {
  if (!container.runningInServer || container.registeredFile.IsEmpty()) return;
  const std::filesystem::path file(container.registeredFile.c_str());
  if (!DictionaryUtil::IsRegisteredFile(file)) return;
  if (IStyleGallery* gallery = GetStyleGallery()) gallery->LoadStyle(container.registeredFile, VARIANT_FALSE);
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

// Returns a pointer the caller owns, which is why callers take it with Attach. Only a found entry
// point is remembered, so after a null result a later call looks again, by which time the library
// may have been loaded.
IDictionaryService* GetDictionaryService() {
  using GetServiceFn = HRESULT (*)(REFIID, void**);
  static std::mutex lock;
  static GetServiceFn entry = nullptr;
  std::lock_guard guard(lock);
  if (!entry) {
    // Only a library the process has already loaded: nothing is loaded here.
    if (void* module = dlopen("libPomxa.so", RTLD_LAZY | RTLD_NOLOAD)) {
      // A successful dlopen raises the library's reference count even with RTLD_NOLOAD, so the
      // dlclose below gives back that one reference.
      entry = reinterpret_cast<GetServiceFn>(dlsym(module, "GetService"));
      dlclose(module);
    }
    if (!entry) return nullptr;
  }
  IDictionaryService* answer = nullptr;
  if (FAILED(entry(ole::iid_of<IDictionaryService>(), reinterpret_cast<void**>(&answer)))) return nullptr;
  return answer;
}

// The container is changed only after registration has worked. Inside a server host the registered
// file comes from the portal item, so container.portalItem must be set first, and an empty file
// name counts as a failure. Locally the location itself is the registered file.
HRESULT RegisterDictionaryContainer(DictionaryContainer& container, const wchar_t* location, BSTR* error) {
  if (!location || !*location || !error) return E_POINTER;
  BString registered;
  HRESULT hr = S_OK;
  if (container.runningInServer) {
    hr = container.portalItem ? DictionaryUtil::RegisterWithPortalItem(*container.portalItem, registered.Out())
                              : E_FAIL;
    if (SUCCEEDED(hr) && registered.IsEmpty()) hr = E_FAIL;
  } else {
    hr = DictionaryUtil::RegisterDictionary(location);
    registered = BString(location);
  }
  if (FAILED(hr)) {
    SetError(error, 5095);
    return hr;
  }
  container.location = BString(location);
  container.registeredFile = std::move(registered);
  return S_OK;
}

// Error 5094 is stored up front as the general message and replaced where a more exact one is
// known. It also stays set after success, so callers must go by the HRESULT.
HRESULT InitDictionaryContainer(DictionaryContainer& container, const wchar_t* webStyle, BSTR* error) {
  if (!webStyle || !*webStyle || !error) return E_POINTER;
  SetError(error, 5094);
  const std::wstring id(webStyle);
  if (id.size() > kMaxWebStyleLength) return E_INVALIDARG;
  std::error_code ec;
  if (!container.runningInServer) {
    // A local caller names a style file.
    if (!std::filesystem::exists(std::filesystem::path(id), ec)) return E_INVALIDARG;
    HRESULT hr = RegisterDictionaryContainer(container, webStyle, error);
    if (FAILED(hr)) return hr;
    container.modified = BString(FileWriteStamp(id));
    return S_OK;
  }
  // Inside a server host only a well-formed item id of the portal.
  if (!PortalHelper::IsValidItemId(id)) return E_INVALIDARG;
  auto item = std::make_shared<PortalHelper::PortalItem>();
  HRESULT hr = item->InitPortalItem(webStyle);
  if (FAILED(hr)) return hr;
  // Set before registration, because RegisterDictionaryContainer takes the file from this item.
  container.portalItem = item;
  ComPtr<IJSONObject> json;
  if (SUCCEEDED(item->GetItemJSON(json.GetAddressOf())) && json) {
    BString modified, type;
    if (ItemStamp(json, modified)) container.modified = modified;
    if (!ItemText(json, L"type", type) || !String(type.c_str()).EqualsNoCase(L"style")) {
      SetError(error, 5106);
      return E_INVALIDARG;
    }
    ComPtr<IJSONArray> keywords;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG count = 0;
    if (SUCCEEDED(json->GetArray(BString(L"typeKeywords"), keywords.GetAddressOf(), &found)) && found && keywords &&
        SUCCEEDED(keywords->GetCount(&count)) && count > 0) {
      bool supported = false;
      // One matching keyword is enough and ends the loop: with "Style" and "web2d" it stops after
      // the second. The list is judged only when it has entries.
      for (LONG i = 0; i < count && !supported; ++i) {
        BString keyword;
        VARIANT_BOOL has = VARIANT_FALSE;
        if (SUCCEEDED(keywords->GetString(i, keyword.Out(), &has)) && has)
          supported = String(keyword.c_str()).EqualsNoCase(L"dictionary") || String(keyword.c_str()).EqualsNoCase(L"web2d");
      }
      if (!supported) {
        SetError(error, 5107);
        return E_INVALIDARG;
      }
    }
  }
  // Clears error information left on the thread by the optional reads above, so that it is not
  // taken for the cause of a later failure.
  SetErrorInfo(0, nullptr);
  BString url;
  if (FAILED(hr = item->GetItemURL(url.Out()))) return hr;
  return RegisterDictionaryContainer(container, url.c_str(), error);
}

// Returns S_OK without touching the dictionary when the stamp is unchanged. Otherwise it takes the
// old registration down and builds a new one, in that order, since RegisterDictionaryContainer
// overwrites the location and file name that the removal needs.
HRESULT RefreshDictionaryContainer(DictionaryContainer& container, const wchar_t* webStyle, BSTR* error) {
  if (!webStyle || !*webStyle || !error) return E_POINTER;
  SetError(error, 5094);
  if (!container.runningInServer) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(webStyle), ec)) return E_FAIL;
    const std::wstring stamp = FileWriteStamp(webStyle);
    // An empty stored stamp proves nothing about the file, so it leads to a reload.
    if (!container.modified.IsEmpty() && stamp == container.modified.c_str()) return S_OK;
    container.modified = BString(stamp);
  } else {
    auto item = std::make_shared<PortalHelper::PortalItem>();
    if (FAILED(item->InitPortalItem(webStyle))) return E_FAIL;
    container.portalItem = item;
    ComPtr<IJSONObject> json;
    if (FAILED(item->GetItemJSON(json.GetAddressOf())) || !json) return E_FAIL;
    BString modified;
    const bool has = ItemStamp(json, modified);
    if (has && !container.modified.IsEmpty() && modified.str() == container.modified.str()) return S_OK;
    container.modified = has ? modified : BString();
  }
  // Reload: the dictionary is opened again on its next use.
  container.dictionary = nullptr;
  // The dictionary service forgets the old registration.
  ComPtr<IDictionaryService> service;
  // Attach takes over the reference GetDictionaryService returned, without adding one.
  service.Attach(GetDictionaryService());
  if (!service) return E_FAIL;
  service->Forget(container.location);
  if (!container.registeredFile.IsEmpty()) {
    if (IStyleGallery* gallery = GetStyleGallery()) gallery->LoadStyle(container.registeredFile, VARIANT_FALSE);
    // Has an effect only inside a server host; a local style file stays on disk. The name is
    // cleared afterwards, so a failed registration below does not leave the container naming the
    // old file.
    DeleteRegisteredFile(container);
    container.registeredFile = BString();
  }
  BString url;
  if (container.runningInServer) {
    HRESULT hr = container.portalItem->GetItemURL(url.Out());
    if (FAILED(hr)) return hr;
  }
  return RegisterDictionaryContainer(container, container.runningInServer ? url.c_str() : webStyle, error);
}

namespace {

// Accepts only one-dimensional arrays of BSTR; others give an empty list. SafeArrayGetElement
// returns a copy of the text, which has to be freed in each round. Null entries are dropped, so
// the list can be shorter than the array.
std::vector<std::wstring> Names(SAFEARRAY* array) {
  std::vector<std::wstring> names;
  LONG low = 0, high = -1;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &low)) ||
      FAILED(SafeArrayGetUBound(array, 1, &high)))
    return names;
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type)) || type != VT_BSTR) return names;
  for (LONG i = low; i <= high; ++i) {
    BSTR text = nullptr;
    if (SUCCEEDED(SafeArrayGetElement(array, &i, &text)) && text) names.emplace_back(text, SysStringLen(text));
    SysFreeString(text);
  }
  return names;
}

// Destroys the array even when `hr` is a failure, so the caller must not use it after this call.
std::vector<std::wstring> TakeNames(HRESULT hr, SAFEARRAY* array) {
  std::vector<std::wstring> names = SUCCEEDED(hr) ? Names(array) : std::vector<std::wstring>();
  if (array) SafeArrayDestroy(array);
  return names;
}

// A symbol from CIM JSON text (the serializer's bounded parse).
HRESULT ReadSymbolJSON(const wchar_t* text, ICIMSymbol** symbol) {
  ComPtr<ICIMSerializer> serializer;
  HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(),
                                serializer.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> object;
  if (FAILED(hr = serializer->FromJSON(text, object.GetAddressOf()))) return hr;
  ComPtr<ICIMSymbol> found;
  if (FAILED(found.QueryFrom(object))) return E_FAIL;
  *symbol = found.Detach();
  return S_OK;
}

// The symbol of a dictionary symbol name: a portal resource it names, else its CIM JSON,
// which inside a server host only the invalid-feature symbol may be.
HRESULT SymbolOfName(DictionaryContainer& container, const std::wstring& name, bool jsonInServer, ICIMSymbol** symbol) {
  // Only S_OK with text counts as found. The text is tried as the name of a portal resource first
  // and read as JSON only if that fails. `jsonInServer` opens this second way inside a server
  // host, and GetInvalidDictionarySymbol is the one caller that sets it.
  BString text;
  if (container.dictionary->GetSymbolText(BString(name), text.Out()) != S_OK || text.IsEmpty()) return E_FAIL;
  if (SUCCEEDED(GetSymbolFromPortalResource(container, text.c_str(), symbol)) && *symbol) return S_OK;
  SetErrorInfo(0, nullptr);
  if (container.runningInServer && !jsonInServer) return E_FAIL;
  return ReadSymbolJSON(text.c_str(), symbol);
}

}  // namespace

// Reads the names of the values the dictionary works with, which BuildDictionaryValueMap later
// uses to pick members from the feature JSON. A list that cannot be read is left empty and does
// not fail the load.
HRESULT LoadDictionary(DictionaryContainer& container, BSTR* error) {
  SetError(error, 5096);
  ComPtr<IDictionaryService> service;
  service.Attach(GetDictionaryService());
  if (!service) return E_FAIL;
  ComPtr<IDictionary> dictionary;
  HRESULT hr = service->OpenDictionary(container.location, dictionary.GetAddressOf());
  if (FAILED(hr) || !dictionary) return FAILED(hr) ? hr : E_FAIL;
  SAFEARRAY* configuration = nullptr;
  SAFEARRAY* attributes = nullptr;
  SAFEARRAY* textFields = nullptr;
  const HRESULT readConfiguration = dictionary->get_ConfigurationNames(&configuration);
  const HRESULT readAttributes = dictionary->get_AttributeNames(&attributes);
  const HRESULT readTextFields = dictionary->get_TextFieldNames(&textFields);
  container.configurationNames = TakeNames(readConfiguration, configuration);
  container.attributeNames = TakeNames(readAttributes, attributes);
  container.textFieldNames = TakeNames(readTextFields, textFields);
  BString text;
  if (dictionary->GetConfigurationProperty(BString(L"text"), text.Out()) == S_OK && !text.IsEmpty() &&
      String(text.c_str()).EqualsNoCase(L"ON"))
    container.textOn = true;
  // Assigned after the name lists are filled, because a non-null dictionary is the sign for
  // GetSymbolFromDictionaryFeatures that loading is done.
  container.dictionary = dictionary;
  SetErrorInfo(0, nullptr);
  return S_OK;
}

// Copies the named members as text, so a number 5 becomes "5". Members that are absent, null or
// not convertible are skipped without an error, and a name already in `values` is overwritten.
HRESULT CopyDictionaryValues(IJSONObject* json, const std::vector<std::wstring>& names, DictionaryValueMap& values) {
  if (!json) return E_POINTER;
  for (const std::wstring& name : names) {
    Variant value;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(json->GetValue(BString(name), &value, &found)) || !found) continue;
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) continue;
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.vt != VT_BSTR) continue;
    values[name] = std::wstring(text.bstrVal, SysStringLen(text.bstrVal));
  }
  return S_OK;
}

// Fills the map in the order configuration, attributes, text fields, geometry. Where the same name
// occurs twice the later value wins, so the geometry code stored under "gt" replaces an attribute
// of that name.
HRESULT BuildDictionaryValueMap(DictionaryContainer& container, IJSONObject* features, DictionaryValueMap& values) {
  if (!features) return E_POINTER;
  bool textOn = container.textOn;
  auto child = [&](const wchar_t* name) {
    ComPtr<IJSONObject> object;
    ovraJSONType type = ovraJSONNone;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (SUCCEEDED(features->GetMemberType(BString(name), &type)) && type == ovraJSONObject)
      features->GetChild(BString(name), object.GetAddressOf(), &found);
    return found ? object : ComPtr<IJSONObject>();
  };
  if (ComPtr<IJSONObject> configuration = child(L"configProperties")) {
    if (FAILED(CopyDictionaryValues(configuration, container.configurationNames, values))) return E_FAIL;
    VARIANT_BOOL found = VARIANT_FALSE;
    BString text;
    VARIANT_BOOL has = VARIANT_FALSE;
    // The feature's own "text" setting overrides the container's for this call. If the member is
    // present but does not read as "ON", text fields are left out even when container.textOn is
    // true.
    if (SUCCEEDED(configuration->HasMember(BString(L"text"), &has)) && has) {
      configuration->GetString(BString(L"text"), text.Out(), &found);
      textOn = found && !text.IsEmpty() && String(text.c_str()).EqualsNoCase(L"ON");
    }
  }
  if (ComPtr<IJSONObject> attributes = child(L"attributes")) {
    if (FAILED(CopyDictionaryValues(attributes, container.attributeNames, values))) return E_FAIL;
    if (textOn && FAILED(CopyDictionaryValues(attributes, container.textFieldNames, values))) return E_FAIL;
  }
  BString geometry;
  VARIANT_BOOL found = VARIANT_FALSE;
  ovraJSONType type = ovraJSONNone;
  if (SUCCEEDED(features->GetMemberType(BString(L"geometryType"), &type)) && type == ovraJSONString &&
      SUCCEEDED(features->GetString(BString(L"geometryType"), geometry.Out(), &found)) && found && !geometry.IsEmpty()) {
    const String kind(geometry.c_str());
    if (kind.EqualsNoCase(L"ovraGeometryPoint")) values[L"gt"] = L"P";
    else if (kind.EqualsNoCase(L"ovraGeometryPolyline")) values[L"gt"] = L"L";
    else if (kind.EqualsNoCase(L"ovraGeometryPolygon")) values[L"gt"] = L"A";
  }
  return S_OK;
}

// Passing true lets this one symbol come from CIM JSON inside a server host as well.
HRESULT GetInvalidDictionarySymbol(DictionaryContainer& container, ICIMSymbol** symbol) {
  if (!symbol || !container.dictionary) return E_FAIL;
  *symbol = nullptr;
  return SymbolOfName(container, L"Invalid_P", true, symbol);
}

// BuildKeySymbol asks the callback for the symbol of each name it needs, and its `invalid` flag
// asks for the invalid-feature symbol instead. An empty key list is refused before that.
HRESULT BuildDictionarySymbol(DictionaryContainer& container, const std::vector<std::wstring>& keys,
                              const DictionaryValueMap& values, ICIMSymbol** symbol) {
  if (keys.empty() || !container.dictionary || !symbol) return E_FAIL;
  return DictionaryUtil::BuildKeySymbol(
      keys, values,
      [&](const std::wstring& name, bool invalid, ICIMSymbol** found) {
        if (invalid) return GetInvalidDictionarySymbol(container, found);
        return SymbolOfName(container, name, false, found);
      },
      symbol);
}

// Reads the symbol from the registered style through the gallery and needs no open dictionary. The
// style is loaded before the search, and the item's text is then either a portal resource URL or,
// outside a server host, CIM JSON.
HRESULT GetSymbolByName(DictionaryContainer& container, const wchar_t* name, BSTR* error, ICIMSymbol** symbol) {
  if (!name || !*name || !error || !symbol) return E_POINTER;
  *symbol = nullptr;
  SetError(error, 5099);
  if (container.registeredFile.IsEmpty()) return E_FAIL;
  IStyleGallery* gallery = GetStyleGallery();
  if (!gallery) return E_FAIL;
  HRESULT hr = gallery->LoadStyle(container.registeredFile, VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  ComPtr<IStyleGalleryStorage> storage;
  if (FAILED(hr = storage.QueryFrom(gallery))) return hr;
  ComPtr<IStyleGalleryItem> item;
  if (FAILED(hr = storage->FindItem(container.registeredFile, kStyleItemLookupByName, BString(name),
                                    item.GetAddressOf())) || !item)
    return FAILED(hr) ? hr : E_FAIL;
  BString text;
  if (FAILED(item->get_SymbolText(text.Out())) || text.IsEmpty()) return E_FAIL;
  if (PortalHelper::IsResourceURL(text.str())) {
    if (FAILED(hr = GetSymbolFromPortalResource(container, text.c_str(), symbol))) return hr;
  } else {
    // Inside a server host a style names its symbols by resources of its item only.
    if (container.runningInServer) return E_FAIL;
    if (FAILED(hr = ReadSymbolJSON(text.c_str(), symbol))) return hr;
  }
  SetErrorInfo(0, nullptr);
  return S_OK;
}

// Sets `*symbol` to null before anything can fail, so SymbolOfName can go on to the JSON text with
// an empty result. Without a portal item, as for a local style, it fails at once.
HRESULT GetSymbolFromPortalResource(DictionaryContainer& container, const wchar_t* name, ICIMSymbol** symbol) {
  if (!symbol) return E_POINTER;
  *symbol = nullptr;
  if (!container.portalItem) return E_FAIL;
  ComPtr<IJSONObject> json;
  HRESULT hr = container.portalItem->GetResource(name, json.GetAddressOf());
  if (FAILED(hr)) return hr;
  BString text;
  if (FAILED(hr = json->ToJSONString(text.Out()))) return hr;
  ComPtr<ICIMSerializer> serializer;
  if (FAILED(hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(),
                                   serializer.OutVoid())))
    return hr;
  ComPtr<IUnknown> object;
  if (FAILED(hr = serializer->FromJSON(text.c_str(), object.GetAddressOf()))) return hr;
  ComPtr<ICIMSymbol> found;
  if (FAILED(found.QueryFrom(object))) return E_FAIL;
  *symbol = found.Detach();
  return S_OK;
}

// Runs from feature to symbol in four steps: open the dictionary if needed, collect the values,
// let the evaluator derive keys from them, and build the symbol. The stored message tells the
// failed step, for example 5105 for the values and 5098 for the building.
HRESULT GetSymbolFromDictionaryFeatures(DictionaryContainer& container, IJSONObject* features, BSTR* error,
                                        ICIMSymbol** symbol) {
  if (!features || !error || !symbol) return E_POINTER;
  *symbol = nullptr;
  // The dictionary is null on first use and again after a refresh, so a changed style is opened
  // here anew.
  if (!container.dictionary) {
    HRESULT hr = LoadDictionary(container, error);
    if (FAILED(hr)) return E_FAIL;
  }
  ComPtr<IDictionaryKeyEvaluator> evaluator;
  if (FAILED(container.dictionary->CreateKeyEvaluator(evaluator.GetAddressOf())) || !evaluator) {
    SetError(error, 5097);
    return E_FAIL;
  }
  DictionaryValueMap values;
  if (FAILED(BuildDictionaryValueMap(container, features, values))) {
    SetError(error, 5105);
    return E_FAIL;
  }
  for (const auto& [name, value] : values) evaluator->SetValue(BString(name), Variant(value.c_str()));
  SAFEARRAY* keys = nullptr;
  HRESULT hr = evaluator->GetSymbolKeys(&keys);
  if (FAILED(hr) || !keys) {
    SetError(error, 5097);
    return E_FAIL;
  }
  VARTYPE type = VT_EMPTY;
  // The element type has to be read before TakeNames destroys the array. It separates an array of
  // the wrong type, reported as 5097, from an empty key list, which fails in BuildDictionarySymbol
  // as 5098.
  const bool texts = SUCCEEDED(SafeArrayGetVartype(keys, &type)) && type == VT_BSTR;
  const std::vector<std::wstring> list = TakeNames(S_OK, keys);
  if (!texts) {
    SetError(error, 5097);
    return E_FAIL;
  }
  // A success code without a symbol is treated as a failure too, so S_OK from this function means
  // that `*symbol` is set.
  if (FAILED(BuildDictionarySymbol(container, list, values, symbol)) || !*symbol) {
    SetError(error, 5098);
    return E_FAIL;
  }
  SetErrorInfo(0, nullptr);
  return S_OK;
}

}  // namespace ovra
