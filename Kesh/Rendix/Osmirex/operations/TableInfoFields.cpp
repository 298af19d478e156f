/*
 * Merges a table's own fields with the document's field descriptions into the list that goes into
 * an info object, and collects subtype details for the fields that stay visible. Both public
 * fillers first read the descriptions into a position-aligned vector and look up the subtype field
 * name, then walk the table's fields. The list builder makes two passes, descriptions first and
 * leftover fields second, and AddFieldInfo does the appending for both. The subtype filler writes
 * to its info object once the subtype field has proved visible.
 */
#include "operations/TableInfoFields.h"

#include <set>
#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Subtypes.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "service/LogMessages.h"

namespace ovra {
namespace {

// An entry with a null object stands for a description that could not be read; its name stays
// empty and it counts as visible.
struct Description {
  ComPtr<ICIMFieldDescription> object;
  std::wstring name;
  bool visible = true;
};

std::vector<Description> ReadDescriptions(ICIMDisplayTableDefinition* display) {
  std::vector<Description> result;
  ComPtr<IArrayOfCIMFieldDescription> list;
  if (display) display->get_FieldDescriptions(&list);
  LONG count = 0;
  if (list) list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    Description entry;
    list->get_Item(i, &entry.object);
    if (entry.object) {
      BString name;
      entry.object->get_FieldName(&name);
      entry.name = name.str();
      VARIANT_BOOL visible = VARIANT_TRUE;
      entry.object->get_Visible(&visible);
      entry.visible = visible != VARIANT_FALSE;
    }
    // Unreadable items are pushed too, so index i here equals position i in the document.
    // CreateFieldInfos relies on that when it falls back to the table field at the same position.
    result.push_back(std::move(entry));
  }
  return result;
}

std::wstring FieldName(IField* field) {
  BString name;
  field->get_Name(&name);
  return name.str();
}

LONG FieldType(IField* field) {
  LONG type = tabulon::kFieldBlob;
  // A field whose type cannot be read counts as a blob, so it does not get the exemption from
  // hiding that object ids have.
  if (FAILED(field->get_Type(&type))) type = tabulon::kFieldBlob;
  return type;
}

}  // namespace

String SubtypeFieldName(ITable* table) {
  const ComPtr<ITable> base = GetBaseTable(table);
  ComPtr<ISubtypes> subtypes = base.As<ISubtypes>();
  VARIANT_BOOL has = VARIANT_FALSE;
  BString name;
  // The tests short-circuit: the name is asked for after the table has reported subtypes, and a
  // failure at any step gives the same empty answer as a table without them.
  if (!subtypes || FAILED(subtypes->get_HasSubtype(&has)) || has == VARIANT_FALSE ||
      FAILED(subtypes->get_SubtypeFieldName(&name)) || name.IsEmpty())
    return String();
  return base != ComPtr<ITable>(table) ? GdbCoreUtil::QualifyFieldName(base, name.c_str()) : String(name.str());
}

namespace {

// The subtype field, the default subtype and per subtype what it gives each of `fields`.
void PopulateSubtypeInformation(ISubtypes* subtypes, IMapTableSubtypeInfoImpl* info, IFields* fields) {
  BString field;
  subtypes->get_SubtypeFieldName(&field);
  LONG defaultCode = 0;
  subtypes->get_DefaultSubtypeCode(&defaultCode);
  info->put_SubtypeFieldName(field);
  info->put_DefaultSubtypeCode(defaultCode);
  info->put_Fields(ComPtr<IFields>(fields).As<IUnknown>());
  ComPtr<ISubtypeInfos> list = CreateAs<ISubtypeInfos>(carto::CLSID_SubtypeInfos);
  ComPtr<IEnumSubtype> codes;
  // Field name, default code and field list are already set by now, so a failure here leaves the
  // info without a subtype list but not blank.
  if (!list || FAILED(subtypes->get_Subtypes(&codes)) || !codes) return;
  LONG count = 0;
  fields->get_FieldCount(&count);
  BString name;
  LONG code = 0;
  // Comparing with S_OK rather than using SUCCEEDED matters: S_FALSE is a success code too, and it
  // is how COM enumerators report their end.
  while (codes->Next(&name, &code) == S_OK) {
    ComPtr<ISubtypeInfo> subtype = CreateAs<ISubtypeInfo>(carto::CLSID_SubtypeInfo);
    ComPtr<IPropertySet> defaults = CreateAsPropertySet(CLSID_PropertySet);
    ComPtr<IPropertySet> domains = CreateAsPropertySet(CLSID_PropertySet);
    if (!subtype || !defaults || !domains) continue;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> f;
      fields->get_Field(i, &f);
      BString fieldName;
      if (f) f->get_Name(&fieldName);
      if (fieldName.IsEmpty()) continue;
      Variant value;
      // An empty variant means no default, and the field then gets no entry in the property set.
      if (SUCCEEDED(subtypes->get_DefaultValue(code, fieldName, &value)) && value.vt != VT_EMPTY)
        defaults->SetProperty(fieldName, value);
      ComPtr<IDomain> domain;
      if (subtypes->get_Domain(code, fieldName, &domain) == S_OK && domain) {
        Variant held;
        held.vt = VT_UNKNOWN;
        // Detach hands the reference over to the variant without releasing it, so the property set
        // receives a live domain.
        held.punkVal = domain.As<IUnknown>().Detach();
        domains->SetProperty(fieldName, held);
      }
    }
    subtype->put_Code(code);
    subtype->put_Name(name);
    subtype->put_DefaultValues(defaults.As<IUnknown>());
    subtype->put_Domains(domains.As<IUnknown>());
    list->Add(subtype);
  }
  info->put_Subtypes(list);
}

}  // namespace

// Both the missing-subtype and the hidden-field case return before anything is written, so on
// false the info is as the caller left it.
bool PopulateTableSubtypeInfo(ICIMDisplayTableDefinition* display, ITable* table, IMapTableSubtypeInfoImpl* info) {
  if (!table || !info) return false;
  const ComPtr<ITable> base = GetBaseTable(table);
  ComPtr<IFields> tableFields;
  table->get_Fields(&tableFields);
  ComPtr<IFieldsEdit> fields = CreateAs<IFieldsEdit>(tabulon::CLSID_Fields);
  if (!tableFields || !fields) return false;
  const std::vector<Description> descriptions = ReadDescriptions(display);
  const std::wstring subtype = SubtypeFieldName(table).str();
  bool subtypeSeen = false;
  LONG n = 0;
  tableFields->get_FieldCount(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IField> field, copy;
    tableFields->get_Field(i, &field);
    if (!field || FAILED(CopyAs<IField>(field, &copy)) || !copy) continue;
    const std::wstring name = FieldName(copy);
    const String qualified = GdbCoreUtil::QualifyFieldName(table, name.c_str());
    bool hidden = false;
    for (const Description& candidate : descriptions)
      if (candidate.object && (candidate.name == name || candidate.name == qualified.str())) {
        // The first description that matches by plain or qualified name decides. A hidden object
        // id field still stays in the list.
        hidden = !candidate.visible && FieldType(copy) != tabulon::kFieldOID;
        break;
      }
    if (hidden) continue;
    fields->AddField(copy);
    // Reached after the hidden check, so a hidden subtype field leaves the flag false and the call
    // returns false.
    if (!subtype.empty() && QzCompareNoCase(name.c_str(), subtype.c_str()) == 0) subtypeSeen = true;
  }
  ComPtr<ISubtypes> subtypes = base.As<ISubtypes>();
  if (!subtypeSeen || !subtypes) return false;
  PopulateSubtypeInformation(subtypes, info, fields.As<IFields>());
  return true;
}

// Renames the passed field object itself, which is why described fields arrive here as copies.
// Without a description, the values written back are the ones just read from the field.
void AddFieldInfo(IMapTableInfo* info, IField* field, ICIMFieldDescription* description, IFieldsEdit* fields,
                  IStringArray* aliases) {
  if (!field || !fields) return;
  BString name, alias;
  VARIANT_BOOL editable = VARIANT_TRUE;
  if (description) {
    description->get_FieldName(&name);
    description->get_Alias(&alias);
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    description->get_ReadOnly(&readOnly);
    editable = readOnly != VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE;
  } else {
    field->get_Name(&name);
    field->get_AliasName(&alias);
    field->get_Editable(&editable);
  }
  // The recorded object id name is the one the client sees, so it follows the description when
  // there is one.
  if (FieldType(field) == tabulon::kFieldOID && info) info->put_OIDFieldName(name);
  if (ComPtr<IFieldEdit> edit = ComPtr<IField>(field).As<IFieldEdit>()) {
    edit->put_Name(name);
    edit->put_AliasName(alias);
    edit->put_Editable(editable);
  }
  fields->AddField(field);
  // The alias is added right after its field, which keeps the two lists in the same order.
  if (aliases) aliases->Add(alias);
}

void CreateFieldInfos(const ServerLogger& logger, ICIMDisplayTableDefinition* display, ITable* table,
                      IMapTableInfo* info) {
  if (!table || !info) return;
  ComPtr<IFields> tableFields;
  table->get_Fields(&tableFields);
  if (!tableFields) return;
  LONG n = 0;
  tableFields->get_FieldCount(&n);
  const std::vector<Description> descriptions = ReadDescriptions(display);
  ComPtr<IFieldsEdit> fields = CreateAs<IFieldsEdit>(tabulon::CLSID_Fields);
  if (!fields) return;
  ComPtr<IMapLayerInfo> layerInfo = ComPtr<IMapTableInfo>(info).As<IMapLayerInfo>();
  ComPtr<IStringArray> aliases = layerInfo ? CreateStringArray() : nullptr;
  const bool logNative = logger.WillLog(100);
  // Fields of a join are named by the base table.
  const ComPtr<ITable> base = GetBaseTable(table);
  const std::wstring subtype = SubtypeFieldName(table).str();

  // Holds the table positions that no description has named so far. Being an ordered set, it gives
  // the second pass its fields in table order.
  std::set<LONG> uncovered;
  for (LONG i = 0; i < n; ++i) uncovered.insert(i);
  std::set<std::wstring> listed;
  bool subtypeListed = false;
  // Names are tracked as the table spells them, not as the description does, so both passes
  // compare the same thing.
  auto list = [&](IField* field, ICIMFieldDescription* description, const std::wstring& name) {
    listed.insert(name);
    if (!subtype.empty() && QzCompareNoCase(name.c_str(), subtype.c_str()) == 0) subtypeListed = true;
    AddFieldInfo(info, field, description, fields, aliases);
  };

  // For a table of OBJECTID, NAME, POP and the descriptions NAME (visible) and POP (hidden), this
  // pass lists NAME and drops POP; the second pass then adds OBJECTID, which nothing described.
  // The result is NAME, OBJECTID.
  for (size_t i = 0; i < descriptions.size(); ++i) {
    const Description* description = descriptions[i].object ? &descriptions[i] : nullptr;
    ComPtr<IField> field;
    // A hidden description of a field the table lacks hides the field at its position;
    // it does not name that field.
    bool hiddenByPosition = false;
    if (description) {
      LONG index = -1;
      tableFields->FindField(BString(description->name), &index);
      if (index < 0 && description->visible) continue;
      if (index >= 0) {
        // Erased before visibility is looked at, so the second pass does not bring back a field
        // that its own description hides.
        uncovered.erase(index);
        tableFields->get_Field(index, &field);
      } else {
        hiddenByPosition = true;
        description = nullptr;
      }
    }
    if (!field && static_cast<LONG>(i) < n) tableFields->get_Field(static_cast<LONG>(i), &field);
    if (!field) continue;
    ComPtr<IField> copy;
    if (FAILED(CopyAs<IField>(field, &copy)) || !copy) continue;
    const LONG type = FieldType(copy);
    const std::wstring name = FieldName(copy);
    // A field taken by position may still be described elsewhere in the document, under its plain
    // or its qualified name; that description then supplies the alias and visibility.
    if (!description) {
      const String qualified = GdbCoreUtil::QualifyFieldName(base, name.c_str());
      for (const Description& candidate : descriptions)
        if (candidate.object && (candidate.name == name || candidate.name == qualified.str())) {
          description = &candidate;
          break;
        }
    }
    if ((hiddenByPosition || (description && !description->visible)) && type != tabulon::kFieldOID) continue;
    if (listed.count(name)) continue;
    list(copy, description ? description->object.get() : nullptr, name);
  }

  String native;
  for (LONG index : uncovered) {
    ComPtr<IField> field;
    tableFields->get_Field(index, &field);
    if (!field) continue;
    const std::wstring name = FieldName(field);
    // A field taken by position in the first pass can still be in the uncovered set; this check
    // keeps it from being listed twice.
    if (listed.count(name)) continue;
    list(field, nullptr, name);
    if (logNative) {
      if (!native.IsEmpty()) native += L", ";
      native += name.c_str();
    }
  }
  if (logNative && !native.IsEmpty())
    logger.LogMessageFormat(100, L"CreateMapServerInfo", logmsg::kNativeFieldFormat.code,
                            L"The field(s) %s is/are being reported in native geodatabase format", native.c_str());

  info->put_Fields(fields.As<IUnknown>());
  if (layerInfo) layerInfo->put_FieldAliases(aliases.As<IUnknown>());
  // The flag is only ever raised here; when the subtype field is not listed, the info keeps the
  // value it had.
  if (subtypeListed) info->put_SubtypeFieldListed(VARIANT_TRUE);
}

}  // namespace ovra
