/*
 * Works out which values of a row feed a dictionary style. The calls build on each other: Open
 * loads the style and settles the fixed configuration and the field name of each attribute, Bind
 * turns those names into indexes of one cursor, and ValuesOf reads rows by these indexes. Bind has
 * to run again for a cursor with other columns.
 */
#include "DictionaryFeatures.h"

#include <map>

#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "SearchSupport.h"

namespace servimo {

HRESULT DictionaryFeatures::Open(ICIMDictionaryRenderer* renderer) {
  if (!renderer) return E_POINTER;
  BString address;
  renderer->get_DictionaryName(address.Out());
  if (HRESULT opened = style_.Open(address.str()); FAILED(opened)) return opened;
  std::map<std::wstring, std::wstring> fieldOf;
  ComPtr<IArrayOfCIMStringMap> map;
  LONG count = 0;
  if (renderer->get_FieldMap(&map) == S_OK && map) map->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMStringMap> entry;
    BString key, value;
    if (FAILED(map->get_Item(i, &entry)) || !entry) continue;
    entry->get_Key(key.Out());
    entry->get_Value(value.Out());
    // A key that occurs twice keeps its last value.
    fieldOf[key.str()] = value.str();
  }
  fixed_.clear();
  for (const std::wstring& name : style_.ConfigurationNames()) {
    // The field map serves two purposes. For a configuration name its entry is the setting itself,
    // not a field name. An entry that is present but empty drops the setting instead of falling
    // back to the style's own value.
    auto set = fieldOf.find(name);
    const std::wstring value = set != fieldOf.end() ? set->second : style_.ConfigurationValue(name);
    if (!value.empty()) fixed_[name] = value;
  }
  const auto text = fixed_.find(L"text");
  names_ = style_.AttributeNames();
  // Text attributes join the list only when the "text" setting is ON, in any case of letters.
  if (text != fixed_.end() && String(text->second.c_str()).EqualsNoCase(L"ON"))
    names_.insert(names_.end(), style_.TextFieldNames().begin(), style_.TextFieldNames().end());
  fieldOf_.clear();
  for (const std::wstring& name : names_) {
    auto mapped = fieldOf.find(name);
    fieldOf_.emplace_back(name, mapped != fieldOf.end() ? mapped->second : name);
  }
  return S_OK;
}

// Attributes whose field the cursor lacks are left out here, so ValuesOf needs no check of the
// index.
void DictionaryFeatures::Bind(ICursor* cursor) {
  read_.clear();
  for (const auto& [name, field] : fieldOf_) {
    LONG index = -1;
    if (!cursor || field.empty() || FAILED(cursor->FindField(BString(field), &index))) index = -1;
    if (index >= 0) read_.emplace_back(name, index);
  }
}

DictionaryUtil::ValueMap DictionaryFeatures::ValuesOf(IRow* row, OGRwkbGeometryType type) const {
  // Starting from the configuration lets an attribute of the same name override it.
  DictionaryUtil::ValueMap values = fixed_;
  for (const auto& [name, index] : read_) {
    VARIANT value;
    VariantInit(&value);
    row->get_Value(index, &value);
    // A null leaves the key absent, or at its configured value.
    if (value.vt != VT_NULL && value.vt != VT_EMPTY) values[name] = ValueText(value);
    VariantClear(&value);
  }
  // Dropping Z and M first lets the plain types below match; whatever is neither area nor line
  // counts as "P".
  type = wkbFlatten(type);
  values[L"gt"] = type == wkbPolygon || type == wkbMultiPolygon       ? L"A"
                  : type == wkbLineString || type == wkbMultiLineString ? L"L"
                                                                        : L"P";
  return values;
}

std::wstring DictionaryFeatures::Label(const DictionaryUtil::ValueMap& values) const {
  std::wstring label;
  for (const std::wstring& name : names_) {
    auto found = values.find(name);
    if (found == values.end() || found->second.empty()) continue;
    label += (label.empty() ? L"" : L", ") + found->second;
  }
  return label;
}

}  // namespace servimo
