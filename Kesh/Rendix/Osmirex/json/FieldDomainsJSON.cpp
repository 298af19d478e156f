// The domains of one layer or table for the queryDomains operation: field domains in field
// order, then the subtype domains that differ from the field's own, each domain once per
// request.
#include <Qzbase/String.h>
#include <Tabulon/Domain.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/JSONDeserializerGdbImpl.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/Subtypes.h>

#include "json/JSONSerializerRendix.h"
#include "json/TableSchema.h"

namespace ovra {
namespace {

// Collects the domains of one table into a JSON array in two passes, first over the fields and
// then over the subtypes. Both passes go through AppendDomain, which skips a domain already in the
// caller's seen set, so passing the same set for several layers keeps a shared domain from being
// repeated. The second pass runs only if the first met the subtype field among the fields that are
// not hidden.
ComPtr<IUnknown> IdentityOf(IDomain* domain) {
  ComPtr<IUnknown> identity;
  // COM returns the same IUnknown pointer for an object whichever interface is asked, which makes
  // it usable as a key.
  if (domain) domain->QueryInterface(IID_IUnknown, identity.OutVoid());
  return identity;
}

BString DomainName(IDomain* domain) {
  BString name;
  if (domain) domain->get_Name(name.Out());
  return name;
}

// Appends the domain's entry and marks it written; a domain whose prefix cannot be found
// is left for a later field to try again.
void AppendDomain(const DynamicMapService* engine, ITable* table, const wchar_t* fieldName, IDomain* domain,
                  IJSONArray* domains, JSONSerializerRendix::DomainSet& seen) {
  ComPtr<IUnknown> identity = IdentityOf(domain);
  if (!identity || seen.count(identity.get())) return;
  BString prefix;
  if (FAILED(JSONSerializerRendix::GetFieldDomainNamePrefix(engine, fieldName, table, std::addressof(prefix)))) return;
  ComPtr<IJSONObject> entry;
  if (FAILED(domains->CreateObject(&entry)) || !entry) return;
  JSONDeserializerGdbImpl::QueryJSONDomain2(domain, -1, entry, prefix.c_str());
  // The set keeps a reference as well as the address. Without it a released domain's address could
  // be reused and a different domain taken for one already written.
  seen.emplace(identity.get(), identity);
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONFieldDomains(const DynamicMapService* engine,
                                                    ICIMDisplayTableDefinition* definition, IJSONArray* domains,
                                                    DomainSet& seen) {
  if (!definition || !domains) return E_POINTER;
  ComPtr<ITable> table = schema::DataTableOf(definition);
  if (!table) return E_FAIL;
  ComPtr<ITable> base = schema::BaseTableOf(table);
  ComPtr<IFields> fields;
  if (FAILED(table->get_Fields(&fields)) || !fields) return E_FAIL;
  ComPtr<IArrayOfCIMFieldDescription> descriptions = schema::DescriptionsOf(definition);

  BString subtypeField;
  ComPtr<ISubtypes> subtypes = base.As<ISubtypes>();
  VARIANT_BOOL hasSubtypes = VARIANT_FALSE;
  if (subtypes && SUCCEEDED(subtypes->get_HasSubtype(&hasSubtypes)) && hasSubtypes) {
    subtypes->get_SubtypeFieldName(subtypeField.Out());
    // Fields of a joined table carry qualified names, so the subtype field's name must be
    // qualified too or the comparison below would not match.
    if (table.As<IRelQueryTable>()) subtypeField = BString(GdbCoreUtil::QualifyFieldName(base, subtypeField.c_str()));
  }

  LONG count = 0;
  fields->get_FieldCount(&count);
  bool subtypeFieldPublished = false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    if (FAILED(fields->get_Field(i, &field)) || !field) continue;
    BString name;
    field->get_Name(name.Out());
    if (schema::IsHidden(schema::GoverningDescription(descriptions, base, name.c_str()), schema::FieldTypeOf(field)))
      continue;
    // Tested before the domain is read, because the subtype field counts as published even if it
    // has no domain itself.
    if (!subtypeField.IsEmpty() && QzCompareNoCase(name.c_str(), subtypeField.c_str()) == 0)
      subtypeFieldPublished = true;
    ComPtr<IDomain> domain;
    if (FAILED(field->get_Domain(&domain)) || !domain) continue;
    AppendDomain(engine, table, name.c_str(), domain, domains, seen);
  }

  ComPtr<IEnumSubtype> codes;
  // The flag can be true only if subtypes was found, since subtypeField stays empty otherwise;
  // this is what allows the unguarded call.
  if (!subtypeFieldPublished || FAILED(subtypes->get_Subtypes(&codes)) || !codes) return S_OK;
  codes->Reset();
  BString subtypeName;
  LONG code = 0;
  while (codes->Next(subtypeName.Out(), &code) == S_OK) {
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      if (FAILED(fields->get_Field(i, &field)) || !field) continue;
      BString name;
      field->get_Name(name.Out());
      ComPtr<IDomain> domain, own;
      if (FAILED(subtypes->get_Domain(code, name, &domain)) || !domain) continue;
      field->get_Domain(&own);
      // Compared by name without regard to case: a subtype's "STATUS" is skipped where the field
      // has "Status", while "Status2" is appended. A field with no domain of its own skips nothing
      // here.
      if (own && QzCompareNoCase(DomainName(domain).c_str(), DomainName(own).c_str()) == 0) continue;
      AppendDomain(engine, table, name.c_str(), domain, domains, seen);
    }
  }
  return S_OK;
}

}  // namespace ovra
