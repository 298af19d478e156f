// One registered web style of the symbol service: a local style file, or a style item of
// the host's portal registered as a local copy, with its modification stamp; and the
// lookups of symbols in it by name or, for dictionary styles, by feature values.
//
// Functions with an error text out parameter put the module's message for the failure
// into it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Mervel/PortalItem.h>
#include <Modelra/CIM.h>
#include <Pomxa/DictionaryService.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

namespace ovra {

struct DictionaryContainer {
  BString location;        // the item URL, or the style file path
  BString modified;        // the item's "modified", or the file's write time (UTC, asctime form)
  BString registeredFile;  // the registered copy of an item, or the style file itself
  bool runningInServer = false;
  bool textOn = false;
  std::shared_ptr<PortalHelper::PortalItem> portalItem;
  ComPtr<IDictionary> dictionary;  // opened through the dictionary service; null until used
  std::vector<std::wstring> textFieldNames, configurationNames, attributeNames;
};

// A dictionary feature's values by name, in name order.
typedef std::map<std::wstring, std::wstring> DictionaryValueMap;

// The longest item id or style path taken as a "webstyle".
inline constexpr size_t kMaxWebStyleLength = 1024;

HRESULT InitDictionaryContainer(DictionaryContainer& container, const wchar_t* webStyle, BSTR* error);
HRESULT RefreshDictionaryContainer(DictionaryContainer& container, const wchar_t* webStyle, BSTR* error);
HRESULT RegisterDictionaryContainer(DictionaryContainer& container, const wchar_t* location, BSTR* error);
HRESULT LoadDictionary(DictionaryContainer& container, BSTR* error);
HRESULT GetSymbolByName(DictionaryContainer& container, const wchar_t* name, BSTR* error, ICIMSymbol** symbol);
HRESULT GetSymbolFromDictionaryFeatures(DictionaryContainer& container, IJSONObject* features, BSTR* error,
                                        ICIMSymbol** symbol);
HRESULT GetSymbolFromPortalResource(DictionaryContainer& container, const wchar_t* name, ICIMSymbol** symbol);
HRESULT BuildDictionaryValueMap(DictionaryContainer& container, IJSONObject* features, DictionaryValueMap& values);
HRESULT CopyDictionaryValues(IJSONObject* json, const std::vector<std::wstring>& names, DictionaryValueMap& values);
HRESULT BuildDictionarySymbol(DictionaryContainer& container, const std::vector<std::wstring>& keys,
                              const DictionaryValueMap& values, ICIMSymbol** symbol);
HRESULT GetInvalidDictionarySymbol(DictionaryContainer& container, ICIMSymbol** symbol);
// The dictionary service of the loaded Pomxa library ("GetService"), with a reference for
// the caller, or null.
IDictionaryService* GetDictionaryService();

// Deletes the registered file of the container when its registration made it (a copy in
// the registration folder); a style file of the caller's is never deleted.
void DeleteRegisteredFile(DictionaryContainer& container);

// The file's last write time in UTC, asctime form without the line end; empty when unknown.
std::wstring FileWriteStamp(const std::wstring& path);

}  // namespace ovra
