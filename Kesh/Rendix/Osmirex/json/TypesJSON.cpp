// "types" and "subtypes": per subtype of the base table, the domains it assigns and (in
// "subtypes") its default values; written only while the subtype field is published.
#include <memory>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/Domain.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/Subtypes.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "json/TableSchema.h"

namespace ovra {
namespace {

// The name without a table qualification against `base` ("table.field" gives "field").
BString Unqualified(ITable* base, const wchar_t* name) {
  std::wstring text(name ? name : L"");
  // Qualifying an empty field name yields the bare prefix. If that is "table.", the text
  // "TABLE.field" loses its first six characters and gives "field".
  const String qualified = GdbCoreUtil::QualifyFieldName(base, L"");
  // The text must be longer than the prefix, so a name equal to the prefix is returned whole and
  // not as an empty string.
  if (!qualified.str().empty() && text.size() > qualified.str().size() &&
      QzCompareNoCase(text.substr(0, qualified.str().size()).c_str(), qualified.c_str()) == 0)
    return BString(text.substr(qualified.str().size()).c_str());
  return BString(text.c_str());
}

// The entry for a domain a subtype assigns to a field; null when none is to be written.
ComPtr<IJSONObject> DomainEntry(const DynamicMapService* engine, ITable* table, IField* field, IDomain* domain,
                                const wchar_t* fieldName, bool domainNamesOnly) {
  BString name, ownName;
  domain->get_Name(name.Out());
  ComPtr<IDomain> own;
  if (SUCCEEDED(field->get_Domain(&own)) && own) own->get_Name(ownName.Out());
  ComPtr<IJSONObject> entry = CreateJSONObject();
  if (!entry) return nullptr;
  // Domains are compared by name, ignoring case. When the subtype assigns the domain the field
  // already has, the entry says only "inherited". The test of `own` keeps a field without a domain
  // from matching a domain with an empty name.
  if (own && QzCompareNoCase(name.c_str(), ownName.c_str()) == 0) {
    entry->AddString(LiteralBSTR(L"type"), BString(L"inherited"));
    return entry;
  }
  // In this mode the entry holds nothing but the prefixed name; if that cannot be formed, the null
  // result makes the caller leave the field out of both arrays.
  if (domainNamesOnly) {
    BString prefixed;
    if (FAILED(JSONSerializerRendix::GetPrefixedDomainName(engine, name.c_str(), table, fieldName, std::addressof(prefixed))))
      return nullptr;
    entry->AddString(LiteralBSTR(L"name"), prefixed);
    return entry;
  }
  BString prefix;
  if (FAILED(JSONSerializerRendix::GetFieldDomainNamePrefix(engine, fieldName, table, std::addressof(prefix)))) return nullptr;
  JSONDeserializerGdbImpl::QueryJSONDomain(domain, entry, prefix.c_str());
  return entry;
}

}  // namespace

// Fills both arrays in step, one object in each per subtype. S_FALSE means that the table has no
// subtypes or that the subtype field is not published, and leaves the arrays untouched. In the
// second case the subtype field name and default code have already been handed out, so a caller
// must not take them as proof of written entries.
HRESULT JSONSerializerRendix::QueryJSONTypesAndSubtypes(const DynamicMapService* engine,
                                                        ICIMDisplayTableDefinition* definition,
                                                        BString* subtypeFieldName, bool domainNamesOnly,
                                                        IJSONArray* types, IJSONArray* subtypes,
                                                        LONG* defaultSubtypeCode, const wchar_t* exclusion1,
                                                        const wchar_t* exclusion2, const wchar_t* exclusion3) {
  if (!definition || !types || !subtypes) return E_POINTER;
  ComPtr<ITable> table = schema::DataTableOf(definition);
  if (!table) return E_FAIL;
  // Subtypes belong to the base table, while the fields listed below come from the data table,
  // which may be a join. Names therefore have to be translated between the two.
  ComPtr<ITable> base = schema::BaseTableOf(table);
  ComPtr<ISubtypes> subtypeInfo = base.As<ISubtypes>();
  VARIANT_BOOL has = VARIANT_FALSE;
  if (!subtypeInfo || FAILED(subtypeInfo->get_HasSubtype(&has)) || has == VARIANT_FALSE) return S_FALSE;

  BString fieldName;
  subtypeInfo->get_SubtypeFieldName(fieldName.Out());
  // For a join the subtype field name is qualified, so that it can match the field names of the
  // joined table in the search below and reaches the caller in that form.
  if (table.As<IRelQueryTable>()) fieldName = BString(GdbCoreUtil::QualifyFieldName(base, fieldName.c_str()));
  if (subtypeFieldName) *subtypeFieldName = fieldName;
  LONG defaultCode = -1;
  // The code is reset to -1 on failure, so whatever the getter may have written is not passed on.
  if (FAILED(subtypeInfo->get_DefaultSubtypeCode(&defaultCode))) defaultCode = -1;
  if (defaultSubtypeCode) *defaultSubtypeCode = defaultCode;

  ComPtr<IFields> fields;
  LONG count = 0;
  // The count stays 0 when the fields cannot be had, which keeps both loops below from using a
  // null `fields`.
  if (SUCCEEDED(table->get_Fields(&fields)) && fields) fields->get_FieldCount(&count);
  ComPtr<IArrayOfCIMFieldDescription> descriptions = schema::DescriptionsOf(definition);
  bool published = false;
  // Looks for a visible field with the subtype field's name and stops at the first. A hidden field
  // is skipped before its name is compared, so a hidden subtype field leaves `published` false.
  for (LONG i = 0; i < count && !published; ++i) {
    ComPtr<IField> field, copy;
    if (FAILED(fields->get_Field(i, &field)) || FAILED(schema::CloneField(field, &copy)) || !copy) continue;
    BString name;
    copy->get_Name(name.Out());
    if (schema::IsHidden(schema::GoverningDescription(descriptions, base, name.c_str()), schema::FieldTypeOf(copy)))
      continue;
    published = QzCompareNoCase(name.c_str(), fieldName.c_str()) == 0;
  }
  if (!published) return S_FALSE;

  ComPtr<IEnumSubtype> list;
  // A subtype list that cannot be had still counts as success, with both arrays left empty.
  if (FAILED(subtypeInfo->get_Subtypes(&list)) || !list) return S_OK;
  list->Reset();
  BString subtypeName;
  LONG code = 0;
  while (list->Next(subtypeName.Out(), &code) == S_OK) {
    ComPtr<IJSONObject> type, subtype, typeDomains, subtypeDomains, defaults;
    // All five objects are needed before anything is filled in. A failure ends the whole call, and
    // subtypes handled earlier remain in the arrays.
    if (FAILED(types->CreateObject(&type)) || FAILED(subtypes->CreateObject(&subtype)) ||
        FAILED(type->CreateMemberObject(LiteralBSTR(L"domains"), &typeDomains)) ||
        FAILED(subtype->CreateMemberObject(LiteralBSTR(L"domains"), &subtypeDomains)) ||
        FAILED(subtype->CreateMemberObject(LiteralBSTR(L"defaultValues"), &defaults)))
      return E_OUTOFMEMORY;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      if (FAILED(fields->get_Field(i, &field)) || !field) continue;
      BString name;
      field->get_Name(name.Out());
      const LONG fieldType = schema::FieldTypeOf(field);
      auto excluded = [&](const wchar_t* exclusion) { return exclusion && *exclusion && name == exclusion; };
      // The exclusions and the object id test apply to default values only; such a field can still
      // get a domain entry below. A null or empty exclusion excludes nothing.
      if (!excluded(exclusion1) && !excluded(exclusion2) && !excluded(exclusion3) && fieldType != tabulon::kFieldOID) {
        Variant value;
        // The base table is asked by unqualified name, but the value is stored under the data
        // table's name. The result is not checked, so the member is added in either case.
        subtypeInfo->get_DefaultValue(code, Unqualified(base, name.c_str()), &value);
        defaults->AddVariant(name, value);
      }
      ComPtr<IDomain> domain;
      if (FAILED(subtypeInfo->get_Domain(code, name, &domain)) || !domain) continue;
      ComPtr<IJSONObject> entry = DomainEntry(engine, table, field, domain, name.c_str(), domainNamesOnly);
      // The entry is built a second time so that each array owns its own object. A field goes into
      // both arrays or neither, which keeps their domains in step.
      ComPtr<IJSONObject> twin = entry ? DomainEntry(engine, table, field, domain, name.c_str(), domainNamesOnly) : nullptr;
      if (!entry || !twin) continue;
      typeDomains->AddObject(name, entry);
      subtypeDomains->AddObject(name, twin);
    }
    // The same subtype code is called "id" in "types" and "code" in "subtypes"; the name is the
    // same in both.
    type->AddLong(LiteralBSTR(L"id"), code);
    type->AddString(LiteralBSTR(L"name"), subtypeName);
    subtype->AddLong(LiteralBSTR(L"code"), code);
    subtype->AddString(LiteralBSTR(L"name"), subtypeName);
  }
  return S_OK;
}

}  // namespace ovra
