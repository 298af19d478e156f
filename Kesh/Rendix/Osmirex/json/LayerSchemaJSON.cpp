/*
 * Writes the schema members of a layer's JSON document from facts gathered beforehand. Both
 * functions take the same facts object and output object, find the table's data source through the
 * same helper and leave the detailed work to static JSONSerializerRendix queries.
 * WriteLayerAttachments also stores its finding in the facts for other steps to read.
 * WriteLayerSchema settles the domain options first, because they decide whether types and
 * subtypes are queried and also shape the field list. Members with no data are mostly written as
 * null or as an empty array rather than dropped.
 */
#include <memory>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "json/LayerSchema.h"
#include "json/LiteralNames.h"
#include "json/TableSchema.h"
#include "service/ServiceInstance.h"

namespace ovra {

void WriteLayerAttachments(LayerSchemaFacts& facts, IJSONObject* out) {
  facts.hasAttachments = false;
  if (!facts.tableDefinition) {
    out->AddBoolean(LiteralBSTR(L"hasAttachments"), VARIANT_FALSE);
    return;
  }
  ComPtr<IMETableDataSource> source = schema::DataSourceOf(facts.tableDefinition);
  // A table definition without a data source writes no attachment member at all, unlike a missing
  // definition, which writes "hasAttachments" as false.
  if (!source) return;
  VARIANT_BOOL has = VARIANT_FALSE;
  source->get_HasAttachments(&has);
  facts.hasAttachments = has != VARIANT_FALSE;
  out->AddBoolean(LiteralBSTR(L"hasAttachments"), facts.hasAttachments ? VARIANT_TRUE : VARIANT_FALSE);
  ComPtr<IJSONArray> properties, fields;
  const bool exif = facts.instance && facts.instance->ExifInfoEnabled;
  // The two arrays go out together or not at all. They don't depend on the flag above, so a table
  // without attachments can still have them.
  if (SUCCEEDED(JSONSerializerRendix::QueryJSONAttachmentProperties(source, exif, &properties, &fields))) {
    out->AddArray(LiteralBSTR(L"attachmentProperties"), properties);
    out->AddArray(LiteralBSTR(L"attachmentFields"), fields);
  }
}

void WriteLayerSchema(LayerSchemaFacts& facts, IJSONObject* out) {
  const wchar_t* popup = L"ovraServerHTMLPopupTypeNone";
  if (facts.featureDefinition) {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    facts.featureDefinition->get_ShowPopups(&enabled);
    // An enabled popup is a URL for popup settings of kind 1, else HTML text.
    LONG kind = 0;
    ComPtr<ICIMPopupInfo> settings;
    // The kind stays 0 when the settings can't be read, so an enabled popup without readable
    // settings is reported as HTML text.
    if (enabled && SUCCEEDED(facts.featureDefinition->get_PopupInfo(&settings)) && settings) settings->get_Kind(&kind);
    if (enabled) popup = kind == 1 ? L"ovraServerHTMLPopupTypeAsURL" : L"ovraServerHTMLPopupTypeAsHTMLText";
  }
  out->AddString(LiteralBSTR(L"htmlPopupType"), BString(popup));
  ComPtr<ITable> featureTable = ComPtr<IFeatureClass>(facts.featureClass).As<ITable>();
  JSONSerializerRendix::QueryJSONDisplayField(facts.tableDefinition, featureTable, out);

  const DynamicMapService* engine = facts.instance && facts.instance->engine ? facts.instance->engine.get() : nullptr;
  bool domainSwitch = false;
  if (engine) engine->get_EnableDomain(&domainSwitch);
  const bool domainNames = facts.options.returnDomainNames != 0;
  ComPtr<IJSONArray> types, subtypes;
  // Starting from S_FALSE sends the code below to its null branches when the query can't run, for
  // lack of a table definition or of either array.
  HRESULT subtypeResult = S_FALSE;
  // With both the option and the engine's switch off, the type and subtype field members are not
  // written, not even as null.
  if (domainNames || domainSwitch) {
    TryCreateJSONArray(types);
    TryCreateJSONArray(subtypes);
    BString subtypeField;
    LONG defaultCode = -1;
    if (facts.tableDefinition && types && subtypes)
      subtypeResult = JSONSerializerRendix::QueryJSONTypesAndSubtypes(
          engine, facts.tableDefinition, std::addressof(subtypeField), domainNames, types, subtypes, &defaultCode,
          facts.shapeFieldName.c_str(), facts.lengthFieldName.c_str(), facts.areaFieldName.c_str());
    // The same subtype field goes out under three member names, so a reader of any one of them
    // finds it.
    for (const wchar_t* member : {L"typeIdField", L"subtypeFieldName", L"subtypeField"}) {
      if (subtypeResult == S_OK) out->AddString(BString(member), subtypeField);
      else out->AddNull(BString(member));
    }
    if (subtypeResult == S_OK) out->AddLong(LiteralBSTR(L"defaultSubtypeCode"), defaultCode);
    else out->AddNull(LiteralBSTR(L"defaultSubtypeCode"));
  }

  ComPtr<IJSONArray> fields, indexes;
  ComPtr<IJSONObject> geometryField;
  out->CreateMemberArray(LiteralBSTR(L"fields"), &fields);
  out->CreateMemberObject(LiteralBSTR(L"geometryField"), &geometryField);
  out->CreateMemberArray(LiteralBSTR(L"indexes"), &indexes);
  if (facts.tableDefinition) {
    bool hasIndexes = false;
    JSONSerializerRendix::QueryJSONFields(facts.instance, facts.tableDefinition, fields, indexes, &hasIndexes,
                                          facts.options.limitToLeftTable != 0, domainNames,
                                          facts.shapeFieldName.c_str(), geometryField);
    // Replaces the empty array created above, so a table without indexes shows null here.
    if (!hasIndexes) out->SetNull(LiteralBSTR(L"indexes"));
  } else {
    out->SetNull(LiteralBSTR(L"fields"));
  }

  // The caller's option writes the types even when the query found none; the engine's switch alone
  // needs an S_OK query. With just the switch on and S_FALSE, "types" is absent while "subtypes"
  // is still written.
  if (types && (domainNames || (domainSwitch && subtypeResult == S_OK))) out->AddArray(LiteralBSTR(L"types"), types);
  // Without an array from the domain step, an empty one is created, so the member is there
  // whichever options are set.
  if (subtypes) out->AddArray(LiteralBSTR(L"subtypes"), subtypes);
  else out->CreateMemberArray(LiteralBSTR(L"subtypes"), &subtypes);

  ComPtr<IJSONArray> relationships;
  out->CreateMemberArray(LiteralBSTR(L"relationships"), &relationships);
  // When no source is found, "relationships" stays the empty array just created.
  ComPtr<IMETableDataSource> source = schema::DataSourceOf(facts.tableDefinition);
  if (relationships && source)
    JSONSerializerRendix::QueryJSONRelationships(facts.instance, facts.layerId, source, relationships);
}

}  // namespace ovra
