// The "fields" array of layer and table documents: fields in the order of the layer's
// field descriptions, then the rest in table order; hidden fields left out (never the
// object id); each name once.
#include <memory>
#include <vector>

#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/Domain.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/Workspace.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "json/TableSchema.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Writes field entries for layer and table documents, together with their domains and the prefixes
// of domain names. QueryJSONFields drives the full form: it walks the field descriptions, then the
// table fields no description claimed, and hands both to QueryJSONLayerField before adding the
// indexes. QueryJSONPlainField writes a single entry without a domain and returns this code when
// the name is already in the caller's set. PutFieldMembers is shared by both forms and can mirror
// the geometry field into a second object.
constexpr HRESULT kNameAlreadyWritten = static_cast<HRESULT>(0x80042616);

bool HasLength(LONG type) {
  return type == tabulon::kFieldString || type == tabulon::kFieldDate || type == tabulon::kFieldGUID ||
         type == tabulon::kFieldGlobalID || type == tabulon::kFieldXML;
}

// "name", "type", "alias" and, for text-like types, "length".
void PutFieldMembers(IJSONObject* entry, IField* field, const wchar_t* name, const wchar_t* alias,
                     IJSONObject* geometryField) {
  const LONG type = schema::FieldTypeOf(field);
  const BString typeName(JSONHandlerHelpersGDB::FieldsTypeToString(static_cast<int>(type)));
  // The second target is null unless this is the geometry field. It receives name, type and alias,
  // while "length" below goes to the entry alone.
  for (IJSONObject* target : {entry, geometryField}) {
    if (!target) continue;
    target->AddString(LiteralBSTR(L"name"), BString(name ? name : L""));
    target->AddString(LiteralBSTR(L"type"), typeName);
    target->AddString(LiteralBSTR(L"alias"), BString(alias ? alias : L""));
  }
  if (HasLength(type)) {
    LONG length = 0;
    field->get_Length(&length);
    entry->AddLong(LiteralBSTR(L"length"), length);
  }
}

bool SameNameNoCase(const wchar_t* a, const wchar_t* b) {
  // An empty or null name never matches, so a layer without a geometry field name mirrors nothing.
  return a && b && *b && QzCompareNoCase(a, b) == 0;
}

}  // namespace

HRESULT JSONSerializerRendix::GetFieldDomainNamePrefix(const DynamicMapService* engine, const wchar_t* fieldName,
                                                       ITable* table, BString* prefix) {
  if (!engine || !table || !prefix) return E_POINTER;
  *prefix = BString(L"");
  // With prefixing off the answer is an empty prefix and success, and no workspace is needed.
  if (!engine->PrefixDomainNames()) return S_OK;
  // The table that holds the field: the join's side that lists it, else the data table.
  ComPtr<ITable> holder(table);
  if (ComPtr<IFieldSourceTable> lookup = holder.As<IFieldSourceTable>()) {
    ComPtr<ITable> source;
    // In a join the sides can come from different workspaces, and the prefix depends on the
    // workspace, so the field's own source table is looked up first.
    if (lookup->FindFieldSource(BString(fieldName ? fieldName : L""), &source) == S_OK && source) holder = source;
  }
  ComPtr<IDataset> dataset = holder.As<IDataset>();
  ComPtr<IWorkspace> workspace;
  // A missing workspace is an error rather than an empty prefix, so that an unprefixed name is not
  // passed off as a prefixed one.
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return E_FAIL;
  *prefix = BString(engine->GetDomainNamePrefix(workspace).c_str());
  return S_OK;
}

// Joins prefix and name without a separator: "A_" and "Status" give "A_Status". An empty domain
// name is refused with E_POINTER, like a null argument.
HRESULT JSONSerializerRendix::GetPrefixedDomainName(const DynamicMapService* engine, const wchar_t* domainName,
                                                    ITable* table, const wchar_t* fieldName, BString* name) {
  if (!engine || !table || !name || !domainName || !*domainName) return E_POINTER;
  BString prefix;
  HRESULT hr = GetFieldDomainNamePrefix(engine, fieldName, table, std::addressof(prefix));
  if (FAILED(hr)) return hr;
  *name = BString((std::wstring(prefix.c_str()) + domainName).c_str());
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONLayerField(const DynamicMapService* engine, IJSONArray* fields, IField* field,
                                                  ITable* table, const wchar_t* name, const wchar_t* alias,
                                                  const wchar_t* geometryFieldName, bool domainNamesOnly,
                                                  IJSONObject* geometryField) {
  if (!fields || !field || !table) return E_FAIL;
  ComPtr<IJSONObject> entry;
  // The entry belongs to the array from here on, so an error return further down leaves it there
  // with its basic members.
  HRESULT hr = fields->CreateObject(&entry);
  if (FAILED(hr) || !entry) return FAILED(hr) ? hr : E_FAIL;
  const bool isGeometry = geometryField && SameNameNoCase(name, geometryFieldName);
  PutFieldMembers(entry, field, name, alias, isGeometry ? geometryField : nullptr);
  bool domainSwitch = false;
  if (engine) engine->get_EnableDomain(&domainSwitch);
  // Either switch asks for a "domain" member. If both are off the member is absent, whereas a
  // field without a domain gets an explicit null below.
  if (!domainNamesOnly && !domainSwitch) return S_OK;
  ComPtr<IDomain> domain;
  if (FAILED(field->get_Domain(&domain)) || !domain) {
    entry->AddNull(LiteralBSTR(L"domain"));
    return S_OK;
  }
  ComPtr<IJSONObject> domainJSON = CreateJSONObject();
  if (!domainJSON) return E_OUTOFMEMORY;
  // The short form takes precedence over the engine's switch and holds just the prefixed name. It
  // needs an engine, since GetPrefixedDomainName rejects null.
  if (domainNamesOnly) {
    BString domainName, prefixed;
    domain->get_Name(domainName.Out());
    if (FAILED(hr = GetPrefixedDomainName(engine, domainName.c_str(), table, name, std::addressof(prefixed)))) return hr;
    domainJSON->AddString(LiteralBSTR(L"name"), prefixed);
  } else {
    BString prefix;
    if (FAILED(GetFieldDomainNamePrefix(engine, name, table, std::addressof(prefix)))) return E_FAIL;
    JSONDeserializerGdbImpl::QueryJSONDomain(domain, domainJSON, prefix.c_str());
  }
  entry->AddObject(LiteralBSTR(L"domain"), domainJSON);
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONPlainField(IJSONObject* entry, IField* field,
                                                  ICIMFieldDescription* description, std::set<std::wstring>& written,
                                                  bool* isGeometry, const wchar_t* geometryFieldName,
                                                  IJSONObject* geometryField) {
  if (!entry || !field || !isGeometry) return E_POINTER;
  BString name, alias;
  field->get_Name(name.Out());
  // A description's alias is used as it stands, even if empty; the field's alias serves only when
  // there is no description.
  if (description) description->get_Alias(alias.Out());
  else field->get_AliasName(alias.Out());
  // Checked before anything is put into the entry, so a repeated name leaves it untouched. The set
  // compares case-sensitively: "Name" and "NAME" are two names.
  if (!written.insert(std::wstring(name.c_str())).second) return kNameAlreadyWritten;
  // The flag is set here but never cleared, and the next line reads it, so the caller must pass it
  // in as false.
  if (geometryField && SameNameNoCase(name.c_str(), geometryFieldName)) *isGeometry = true;
  PutFieldMembers(entry, field, name.c_str(), alias.c_str(), *isGeometry ? geometryField : nullptr);
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONFields(ServiceInstance* instance, ICIMDisplayTableDefinition* definition,
                                              IJSONArray* fields, IJSONArray* indexes, bool* hasIndexes,
                                              bool limitToLeftTable, bool domainNamesOnly,
                                              const wchar_t* geometryFieldName, IJSONObject* geometryField) {
  ComPtr<ITable> table = schema::DataTableOf(definition);
  // A definition without a table is answered before the arguments are checked, and *hasIndexes is
  // not written.
  if (!table) return S_FALSE;
  if (!fields || !indexes || !hasIndexes) return E_POINTER;
  const DynamicMapService* engine = instance ? instance->engine.get() : nullptr;
  ComPtr<ITable> base = schema::BaseTableOf(table);
  ComPtr<IFields> list;
  LONG count = 0;
  if (SUCCEEDED(table->get_Fields(&list)) && list) list->get_FieldCount(&count);
  // Marks table positions that no description has claimed yet. If the field list cannot be read,
  // count stays 0 and both loops are skipped.
  std::vector<bool> remaining(static_cast<size_t>(count), true);
  std::set<std::wstring> written;
  ComPtr<IArrayOfCIMFieldDescription> descriptions = schema::DescriptionsOf(definition);
  LONG described = 0;
  if (descriptions) descriptions->get_Count(&described);
  for (LONG d = 0; d < described && list; ++d) {
    ComPtr<ICIMFieldDescription> description;
    if (FAILED(descriptions->get_Item(d, &description)) || !description) continue;
    BString name;
    description->get_FieldName(name.Out());
    LONG position = -1;
    // A description that names no field of this table is passed over.
    if (name.IsEmpty() || FAILED(list->FindField(name, &position)) || position < 0 || position >= count) continue;
    // Cleared before the hidden test, so a field hidden by its description does not return in the
    // second loop. With table fields OBJECTID, Shape, Name and descriptions for Name and a hidden
    // Shape, the result is Name, OBJECTID.
    remaining[static_cast<size_t>(position)] = false;
    ComPtr<IField> original, copy;
    if (FAILED(list->get_Field(position, &original)) || FAILED(schema::CloneField(original, &copy)) || !copy)
      continue;
    BString fieldName;
    copy->get_Name(fieldName.Out());
    // The governing description may be another one than the entry being walked. It decides
    // visibility and alias; without one, the current description decides visibility and the field
    // gives the alias.
    ComPtr<ICIMFieldDescription> governing = schema::GoverningDescription(descriptions, base, fieldName.c_str());
    const LONG type = schema::FieldTypeOf(copy);
    const bool hidden = governing ? schema::IsHidden(governing, type) : schema::IsHidden(description, type);
    if (hidden) continue;
    BString alias;
    if (governing) governing->get_Alias(alias.Out());
    else copy->get_AliasName(alias.Out());
    // Keyed by the description's name, which is also the name written out. The set is shared with
    // the second loop.
    if (!written.insert(std::wstring(name.c_str())).second) continue;
    // The result is not checked, so a domain that cannot be written does not end the list.
    QueryJSONLayerField(engine, fields, copy, table, name.c_str(), alias.c_str(), geometryFieldName, domainNamesOnly,
                        geometryField);
  }
  // Fields left over here were matched by no description, so there is nothing that could hide or
  // rename them; they keep their own name and alias.
  for (LONG position = 0; position < count; ++position) {
    if (!remaining[static_cast<size_t>(position)]) continue;
    ComPtr<IField> field;
    if (FAILED(list->get_Field(position, &field)) || !field) continue;
    BString name, alias;
    field->get_Name(name.Out());
    field->get_AliasName(alias.Out());
    if (!written.insert(std::wstring(name.c_str())).second) continue;
    QueryJSONLayerField(engine, fields, field, table, name.c_str(), alias.c_str(), geometryFieldName, domainNamesOnly,
                        geometryField);
  }
  QueryJSONIndexes(definition, indexes, limitToLeftTable);
  LONG indexCount = 0;
  // Counts the whole array, so entries the caller had already placed in it also make the flag
  // true.
  indexes->GetCount(&indexCount);
  *hasIndexes = indexCount > 0;
  return S_OK;
}

}  // namespace ovra
