// Registering web styles for symbol lookups: a local style file as it is, a portal style
// item by copying its style file to a fresh file of the registration folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <Modelra/CIM.h>
#include <ole/comptr.h>
#include <ole/oleauto.h>

#include "Mervel/PortalItem.h"

namespace DictionaryUtil {

// Checks that the style gallery reads the style file. E_INVALIDARG for an empty path, else
// the gallery's failure.
HRESULT RegisterDictionary(const wchar_t* location);
// The item's style file copied to a new file of RegistrationFolder(), checked like
// RegisterDictionary; the new file's path in `registeredFile`. Nothing is left behind on
// failure.
HRESULT RegisterWithPortalItem(const PortalHelper::PortalItem& item, BSTR* registeredFile);
// Where RegisterWithPortalItem writes (created on first use).
std::filesystem::path RegistrationFolder();
// Whether `file` is a regular file directly inside RegistrationFolder() (links are not).
bool IsRegisteredFile(const std::filesystem::path& file);

// A dictionary feature's values by name.
typedef std::map<std::wstring, std::wstring> ValueMap;
typedef std::vector<ComPtr<ICIMPrimitiveOverride>> OverrideList;

// The longest text a primitive override takes; longer ones are cut.
inline constexpr size_t kMaxOverrideText = 4096;

// A symbol key "po:<primitive name>|<property name>|<value>" (the prefix in any case) names
// a primitive override. Its value may refer to the feature's values as "[name]"; a value
// that is one such reference to a value the map lacks records nothing, other references
// to missing values become "". The override is appended to `overrides`, made on first
// use. S_OK for an override key (recorded or not), S_FALSE for any other key.
HRESULT CheckPrimitiveOverride(IArrayOfCIMPrimitiveOverride** overrides, const ValueMap& values,
                               const std::wstring& key);
// A "TextString" override for each text primitive of the symbol (a marker graphic with a
// primitive name and a text), holding the graphic's text.
HRESULT BuildTextPrimitiveOverrides(ICIMSymbol* symbol, OverrideList& overrides);
// Replaces each "[name]" in the overrides' values with the map's value of that name (""
// for none).
HRESULT CalcLabelOverrides(OverrideList& overrides, const ValueMap& values);
// "[name]" references of `text` replaced with the map's values ("" for none).
std::wstring ResolveValueReferences(const std::wstring& text, const ValueMap& values);
// Adds the symbol's layers to the reference's symbol; a reference without a symbol takes
// `symbol` itself. E_INVALIDARG for symbols of two kinds.
HRESULT AddLayers(ICIMSymbolReference* reference, ICIMSymbol* symbol);

}  // namespace DictionaryUtil
