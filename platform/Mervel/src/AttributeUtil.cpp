/*
 * Turns one table row into a set of named values, with the caller choosing field names or aliases,
 * and raw codes or the names a coded-value domain gives them. The source object, a feature layer
 * or a display table definition, supplies the field descriptions that hide fields; the layer also
 * tells which field holds the shape. The row is read completely into a local list and only then
 * written to the property set, which has to arrive empty.
 */
#include "Mervel/AttributeUtil.h"

#include <set>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Servimo/MEMap.h>
#include <Tabulon/Domain.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Table.h>

namespace {

// Null becomes the empty string. Names are lowered so that the ordered sets below compare them
// without regard to case.
std::wstring Lower(const wchar_t* text) {
  std::wstring lower = text ? text : L"";
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  return lower;
}

bool IsNumber(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UI8: case VT_UINT: case VT_R4: case VT_R8: case VT_BOOL: return true;
    default: return false;
  }
}

// Whether a row's value is a domain's code: numbers compared as numbers, else as texts.
bool SameCode(const VARIANT& value, const VARIANT& code) {
  // Numbers of different widths meet as doubles, so a value 3 held as VT_I4 equals a code 3 held
  // as VT_I2. If either side is not numeric, both become text, and then "3" matches the number 3
  // but "03" does not. A value that cannot be converted matches nothing.
  const VARTYPE kind = IsNumber(value.vt) && IsNumber(code.vt) ? VT_R8 : VT_BSTR;
  Variant a, b;
  if (FAILED(VariantChangeType(&a, &value, 0, kind)) || FAILED(VariantChangeType(&b, &code, 0, kind))) return false;
  if (kind == VT_R8) return a.dblVal == b.dblVal;
  return std::wstring(a.bstrVal ? a.bstrVal : L"") == std::wstring(b.bstrVal ? b.bstrVal : L"");
}

// The name of `value` among the codes of a coded-value domain; false when it lists none.
bool CodeName(IField* field, const VARIANT& value, BSTR* name) {
  // An empty or null value never takes a code's name, so it stays as it is in the result.
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return false;
  ComPtr<IDomain> domain;
  if (field->get_Domain(&domain) != S_OK || !domain) return false;
  ComPtr<ICodedValueDomain> coded = domain.As<ICodedValueDomain>();
  LONG count = 0;
  if (!coded || FAILED(coded->get_CodeCount(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    Variant code;
    // A code that cannot be read is passed over, and the search goes on. When two codes are equal,
    // the first one listed gives the name.
    if (FAILED(coded->get_CodeValue(i, &code)) || !SameCode(value, code)) continue;
    return SUCCEEDED(coded->get_CodeName(i, name));
  }
  return false;
}

// The lower-case names of the fields the definition's descriptions mark not visible.
std::set<std::wstring> HiddenFields(ICIMDisplayTableDefinition* table) {
  std::set<std::wstring> hidden;
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  LONG count = 0;
  // The comparison with S_OK also catches S_FALSE. Without a definition or descriptions nothing is
  // hidden.
  if (!table || table->get_FieldDescriptions(&descriptions) != S_OK || !descriptions ||
      FAILED(descriptions->get_Count(&count)))
    return hidden;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    VARIANT_BOOL visible = VARIANT_TRUE;
    BString name;
    if (FAILED(descriptions->get_Item(i, &description)) || !description ||
        FAILED(description->get_Visible(&visible)) || FAILED(description->get_FieldName(name.Out())))
      continue;
    if (visible == VARIANT_FALSE) hidden.insert(Lower(name.c_str()));
  }
  return hidden;
}

}  // namespace

HRESULT AttributeUtil::QueryPropertySet(IRow* row, IUnknown* source, bool useFieldNames, bool useCodedValueNames,
                                        bool includeShape, IPropertySet* properties, bool visibleFieldsOnly,
                                        bool sourceIsFeatureLayer) {
  if (!row || !properties) return E_POINTER;
  BString shapeField;
  ComPtr<ICIMDisplayTableDefinition> table;
  // The flag decides how `source` is read. Only this branch learns the shape field, so
  // `includeShape` has an effect for feature layers alone; with a table definition or a null
  // source the shape field is treated like the others.
  if (sourceIsFeatureLayer) {
    ComPtr<IMELayer> layer = Kesh::As<IMELayer>(source);
    if (!layer) return E_INVALIDARG;
    ComPtr<IFeatureClass> featureClass;
    if (layer->get_FeatureClass(&featureClass) == S_OK && featureClass) featureClass->get_ShapeFieldName(shapeField.Out());
    ComPtr<ICIMLayerDefinition> definition;
    if (layer->get_LayerDefinition(&definition) == S_OK && definition) {
      if (ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>())
        feature->get_FeatureTable(&table);
    }
  } else if (source) {
    table = Kesh::As<ICIMDisplayTableDefinition>(source);
    if (!table) return E_INVALIDARG;
  }
  const std::set<std::wstring> hidden = visibleFieldsOnly ? HiddenFields(table.get()) : std::set<std::wstring>();

  ComPtr<IFields> fields;
  LONG count = 0, held = 0;
  HRESULT hr = properties->get_Count(&held);
  // A set that already holds properties is refused, so values of two rows cannot mix.
  if (SUCCEEDED(hr) && held > 0) return E_INVALIDARG;
  if (SUCCEEDED(hr)) hr = row->get_Fields(&fields);
  if (SUCCEEDED(hr) && !fields) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = fields->get_FieldCount(&count);
  if (FAILED(hr)) return hr;
  // Read whole before the set is touched, so that a refused row leaves it empty.
  std::set<std::wstring> taken;
  std::vector<std::pair<BString, Variant>> read;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    BString name;
    if (FAILED(hr = fields->get_Field(i, &field)) || !field || FAILED(hr = field->get_Name(name.Out())))
      return FAILED(hr) ? hr : E_FAIL;
    const bool isShape = !shapeField.IsEmpty() && QzCompareNoCase(name.c_str(), shapeField.c_str()) == 0;
    // Hiding goes by the field's own name, even when the result is keyed by alias. Fields skipped
    // here do not count in the duplicate check below.
    if ((isShape && !includeShape) || hidden.count(Lower(name.c_str()))) continue;
    BString propertyName = name;
    if (!useFieldNames) {
      BString alias;
      if (SUCCEEDED(field->get_AliasName(alias.Out())) && !alias.IsEmpty()) propertyName = alias;
      // Two fields may share an alias, and the second would collide with the first in the set. The
      // whole row is refused instead, without regard to case: "Name" and "NAME" clash.
      if (!taken.insert(Lower(propertyName.c_str())).second) return E_INVALIDARG;
    }
    Variant value;
    if (FAILED(hr = row->get_Value(i, &value))) return hr;
    BString codeName;
    if (useCodedValueNames && !isShape && CodeName(field, value, codeName.Out())) {
      // The raw value is released before the variant is relabelled as text. Detach hands the
      // string to the variant, which frees it from then on.
      value.Clear();
      value.vt = VT_BSTR;
      value.bstrVal = codeName.Detach();
    }
    read.emplace_back(propertyName, value);
  }
  for (auto& [name, value] : read)
    if (FAILED(hr = properties->SetProperty(name, value))) return hr;
  return S_OK;
}
