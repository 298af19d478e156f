// The dictionary style of a dictionary renderer, as the map engine draws it: a style item
// of the folder portal named by its address, whose dictionary turns a feature's values
// into symbol keys, and the symbols those keys build.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Modelra/CIM.h>
#include <Pomxa/DictionaryService.h>
#include <ole/comptr.h>

#include "Mervel/DictionaryUtil.h"
#include "Mervel/PortalItem.h"

namespace DictionaryUtil {

// The symbol of a style item's name; `invalid` asks for the invalid-feature symbol.
typedef std::function<HRESULT(const std::wstring& name, bool invalid, ICIMSymbol** symbol)> SymbolOfName;

// The symbol of a dictionary's symbol keys: each key is a primitive override or symbol
// names separated by "|" (the first that `symbolOf` finds), the symbols' layers merged
// into one symbol and the overrides applied to it. A first key that names nothing gives
// the "Invalid_P" symbol. E_FAIL for no keys.
HRESULT BuildKeySymbol(const std::vector<std::wstring>& keys, const ValueMap& values, const SymbolOfName& symbolOf,
                       ICIMSymbol** symbol);

// The item id of a style address "http(s)://<host>/.../items/<id>[/...]" (no query,
// fragment, escapes or backslashes); empty for any other text. Nothing is fetched.
std::wstring StyleItemId(const std::wstring& address);

class DictionaryStyle {
 public:
  // Opens the dictionary of the style item `address` names (StyleItemId): an item of the
  // portal of type "Style" whose style file has a dictionary. E_INVALIDARG (with error
  // info) for any other address or item.
  HRESULT Open(const std::wstring& address);
  // The style's attribute, text-field and configuration names.
  const std::vector<std::wstring>& AttributeNames() const { return attributes_; }
  const std::vector<std::wstring>& TextFieldNames() const { return textFields_; }
  const std::vector<std::wstring>& ConfigurationNames() const { return configuration_; }
  // A configuration property of the style ("" for none).
  std::wstring ConfigurationValue(const std::wstring& name) const;
  // The symbol of a feature's values (attribute, text-field and configuration names, "gt"
  // for the geometry kind); S_FALSE and null when no rule of the dictionary holds.
  HRESULT SymbolFor(const ValueMap& values, ICIMSymbol** symbol) const;

 private:
  std::shared_ptr<PortalHelper::PortalItem> item_;
  ComPtr<IDictionary> dictionary_;
  std::vector<std::wstring> attributes_, textFields_, configuration_;
};

}  // namespace DictionaryUtil
