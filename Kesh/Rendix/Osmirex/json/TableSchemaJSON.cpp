/*
 * Leads from a table definition to its data table and base table, finds the field description that
 * governs a field, and copies fields. DataTableOf builds on DataSourceOf, and a caller can pass
 * its result to BaseTableOf; DescriptionsOf supplies the array that GoverningDescription searches,
 * and IsHidden judges what that search returns. The functions share no state. Apart from
 * CloneField, which returns an HRESULT, they report failure as null or as a default value.
 */
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/String.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/RelQueryTable.h>

#include "json/TableSchema.h"

namespace ovra::schema {

ComPtr<IMETableDataSource> DataSourceOf(IUnknown* definition) {
  return ComPtr<IUnknown>(definition).As<IMETableDataSource>();
}

ComPtr<ITable> DataTableOf(IUnknown* definition) {
  ComPtr<IMETableDataSource> source = DataSourceOf(definition);
  ComPtr<ITable> table;
  if (source && SUCCEEDED(source->get_DataTable(&table))) return table;
  return nullptr;
}

ComPtr<ITable> BaseTableOf(ITable* table) {
  ComPtr<ITable> current(table);
  // Joins nest only as deep as they were built; the bound guards against a cycle.
  for (int depth = 0; current && depth < 256; ++depth) {
    ComPtr<IRelQueryTable> join = current.As<IRelQueryTable>();
    if (!join) return current;
    ComPtr<ITable> source;
    // A join that cannot name its source is itself the result, so the caller gets the deepest
    // table reached rather than null.
    if (FAILED(join->get_SourceTable(&source)) || !source) return current;
    current = source;
  }
  // Reached with null for a null input, or after 256 steps, when the result may still be a join.
  return current;
}

ComPtr<IArrayOfCIMFieldDescription> DescriptionsOf(ICIMDisplayTableDefinition* definition) {
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  if (definition) definition->get_FieldDescriptions(&descriptions);
  return descriptions;
}

ComPtr<ICIMFieldDescription> GoverningDescription(IArrayOfCIMFieldDescription* descriptions, ITable* qualifyAgainst,
                                                  const wchar_t* fieldName) {
  if (!descriptions || !fieldName) return nullptr;
  const String qualified = qualifyAgainst ? GdbCoreUtil::QualifyFieldName(qualifyAgainst, fieldName) : String(fieldName);
  LONG count = 0;
  descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> description;
    BString name;
    // An unreadable entry is skipped, so a later match can still govern.
    if (FAILED(descriptions->get_Item(i, &description)) || !description) continue;
    description->get_FieldName(name.Out());
    if (QzCompareNoCase(name.c_str(), fieldName) == 0 || QzCompareNoCase(name.c_str(), qualified.c_str()) == 0)
      return description;
  }
  return nullptr;
}

bool IsHidden(ICIMFieldDescription* governing, LONG fieldType) {
  if (!governing || fieldType == tabulon::kFieldOID) return false;
  // Starting from false means that a getter that fails without writing leaves the field hidden.
  VARIANT_BOOL visible = VARIANT_FALSE;
  governing->get_Visible(&visible);
  return visible == VARIANT_FALSE;
}

LONG FieldTypeOf(IField* field) {
  LONG type = tabulon::kFieldBlob;
  if (!field || FAILED(field->get_Type(&type))) return tabulon::kFieldBlob;
  return type;
}

HRESULT CloneField(IField* field, IField** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!field) return S_OK;
  ComPtr<IClone> clone = ComPtr<IField>(field).As<IClone>();
  if (!clone) return E_NOINTERFACE;
  ComPtr<IClone> result;
  HRESULT hr = clone->Clone(&result);
  if (FAILED(hr)) return hr;
  // The clone must be a field again; its reference passes to the caller through Detach.
  ComPtr<IField> typed = result.As<IField>();
  if (!typed) return E_FAIL;
  *copy = typed.Detach();
  return S_OK;
}

}  // namespace ovra::schema
