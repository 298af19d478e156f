#include "rest/QueryAttachmentsOperation.h"

#include <string>
#include <vector>

#include <Qzbase/IJSONWriter.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/Attachments.h>
#include <Tabulon/Domain.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/SQLCheck.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/QueryRequestSupport.h"
#include "rest/QueryOperation.h"
#include "rest/RESTRequestContext.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

struct AttachmentKey {
  const wchar_t* key;
  LONG role;
};

constexpr AttachmentKey kAttachmentKeys[] = {
    {L"id", tabulon::kAttachmentId},          {L"globalId", tabulon::kAttachmentGlobalId},
    {L"name", tabulon::kAttachmentName},      {L"contentType", tabulon::kAttachmentContentType},
    {L"size", tabulon::kAttachmentSize},      {L"keywords", tabulon::kAttachmentKeywords},
    {L"exifInfo", tabulon::kAttachmentExifInfo}};

struct KeyField {
  const wchar_t* key;
  LONG role;
  std::wstring fieldName;
  bool differs;
};

// Texts, 32-bit and 64-bit integers are written; other kinds of value are not.
HRESULT AddValue(IJSONObject* info, const wchar_t* name, const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return info->AddString(BString(name), BString(value.bstrVal ? value.bstrVal : L""));
    case VT_I4:
      return info->AddLong(BString(name), value.lVal);
    case VT_I8:
      return info->AddVariant(BString(name), value);
    default:
      return S_OK;
  }
}

HRESULT AddFieldObject(IJSONArray* fields, IField* field) {
  ComPtr<IJSONObject> entry;
  HRESULT hr = fields->CreateObject(&entry);
  if (FAILED(hr) || !entry) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  BString name, alias, domainName;
  LONG type = 0;
  field->get_Name(name.Out());
  field->get_AliasName(alias.Out());
  field->get_Type(&type);
  ComPtr<IDomain> domain;
  if (field->get_Domain(&domain) == S_OK && domain) domain->get_Name(domainName.Out());
  Variant defaultValue;
  field->get_DefaultValue(&defaultValue);
  hr = entry->AddString(BString(L"name"), name);
  if (SUCCEEDED(hr)) hr = entry->AddString(BString(L"type"), BString(JSONHandlerHelpersGDB::FieldsTypeToString(type)));
  if (SUCCEEDED(hr)) hr = entry->AddString(BString(L"alias"), alias);
  if (SUCCEEDED(hr))
    hr = domainName.IsEmpty() ? entry->AddNull(BString(L"domain")) : entry->AddString(BString(L"domain"), domainName);
  if (SUCCEEDED(hr))
    hr = defaultValue.vt == VT_EMPTY || defaultValue.vt == VT_NULL ? entry->AddNull(BString(L"defaultValue"))
                                                                   : entry->AddVariant(BString(L"defaultValue"), defaultValue);
  return hr;
}

HRESULT AddNamedField(IJSONArray* fields, ITable* table, const wchar_t* name) {
  ComPtr<IFields> all;
  LONG index = -1;
  ComPtr<IField> field;
  if (FAILED(table->get_Fields(&all)) || !all || FAILED(all->FindField(BString(name), &index)) || index < 0 ||
      FAILED(all->get_Field(index, &field)) || !field)
    return E_FAIL;
  return AddFieldObject(fields, field);
}

String Trimmed(const std::wstring& text) {
  const size_t b = text.find_first_not_of(L" \t"), e = text.find_last_not_of(L" \t");
  return b == std::wstring::npos ? String() : String(text.substr(b, e - b + 1));
}

BString Element(IStringArray* list, LONG index) {
  LONG count = 0;
  BString text;
  if (list && SUCCEEDED(list->get_Count(&count)) && index < count) list->get_Element(index, text.Out());
  return text;
}

// The request's "objectIds" as text; a single id may come as a number.
bool ReadObjectIds(IJSONObject* input, BString& text) {
  if (ReadText(input, L"objectIds", text)) return true;
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetValue(BString(L"objectIds"), &value, &found)) || !found) return false;
  if (value.vt == VT_NULL || value.vt == VT_EMPTY) return false;
  if (!value.ChangeType(VT_I8)) {
    text = BString(L"x");  // refused by the id reader
    return true;
  }
  text = BString(std::to_wstring(value.llVal).c_str());
  return true;
}

}  // namespace

HRESULT WriteAttachmentGroups(ITable* dataTable, IAttachmentQuery* query, IAttachmentResultList* records,
                              const wchar_t* baseUrl, bool includeExif, IJSONObject** out) {
  if (!dataTable || !query || !records || !out) return E_INVALIDARG;
  *out = nullptr;
  std::vector<KeyField> keys;
  for (const AttachmentKey& key : kAttachmentKeys) {
    ComPtr<IField> field;
    BString name;
    if (key.role == tabulon::kAttachmentExifInfo && !includeExif) continue;
    if (query->GetField(key.role, &field) != S_OK || !field || FAILED(field->get_Name(name.Out()))) continue;
    keys.push_back({key.key, key.role, name.str(), name.str() != key.key});
  }

  ComPtr<IJSONObject> result = CreateJSONObject();
  if (!result) return E_OUTOFMEMORY;
  ComPtr<IJSONArray> fields, groups;
  HRESULT hr = result->CreateMemberArray(BString(L"fields"), &fields);
  if (FAILED(hr) || !fields) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  BString oidName;
  if (FAILED(dataTable->get_OIDFieldName(oidName.Out())) || oidName.IsEmpty()) return E_INVALIDARG;
  if (FAILED(hr = AddNamedField(fields, dataTable, oidName.c_str()))) return hr;
  const String globalIdName = MapServiceHelpers::ObtainGlobalIDFieldName(dataTable);
  if (!globalIdName.IsEmpty() && FAILED(hr = AddNamedField(fields, dataTable, globalIdName.c_str()))) return hr;
  hr = result->CreateMemberArray(BString(L"attachmentGroups"), &groups);
  if (FAILED(hr) || !groups) return FAILED(hr) ? hr : E_OUTOFMEMORY;

  LONG count = 0;
  if (FAILED(hr = records->get_Count(&count))) return hr;
  ComPtr<IJSONArray> infos;
  LONGLONG groupParent = 0;
  for (LONG i = 0; i < count; ++i) {
    LONGLONG attachmentId = 0, parentId = 0;
    BString parentGlobalId;
    if (FAILED(hr = records->GetRecord(i, &attachmentId, &parentId, parentGlobalId.Out()))) return hr;
    if (!infos || parentId != groupParent) {
      ComPtr<IJSONObject> group;
      infos = nullptr;
      if (FAILED(hr = groups->CreateObject(&group)) || !group) return FAILED(hr) ? hr : E_OUTOFMEMORY;
      VARIANT parent;
      parent.vt = VT_I8;
      parent.llVal = parentId;
      if (FAILED(hr = group->AddVariant(BString(L"parentObjectId"), parent))) return hr;
      if (FAILED(hr = group->AddString(BString(L"parentGlobalId"), parentGlobalId.IsEmpty() ? BString(L"") : parentGlobalId)))
        return hr;
      if (FAILED(hr = group->CreateMemberArray(BString(L"attachmentInfos"), &infos)) || !infos)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
      groupParent = parentId;
    }
    ComPtr<IJSONObject> info;
    if (FAILED(hr = infos->CreateObject(&info)) || !info) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    for (const KeyField& key : keys) {
      Variant value;
      if (FAILED(hr = records->GetValue(i, key.role, &value))) return hr;
      if (FAILED(hr = AddValue(info, key.key, value))) return hr;
      if (key.differs && FAILED(hr = AddValue(info, key.fieldName.c_str(), value))) return hr;
    }
    if (baseUrl) {
      const std::wstring url = std::wstring(baseUrl) + L"/" + std::to_wstring(parentId) + L"/attachments/" +
                               std::to_wstring(attachmentId);
      if (FAILED(hr = info->AddString(BString(L"url"), BString(url.c_str())))) return hr;
    }
  }
  *out = result.Detach();
  return S_OK;
}

HRESULT WriteAttachmentGroupsJSON(IUnknown* table, IAttachmentResultList* records, const wchar_t* baseUrl,
                                  bool includeExif, IJSONObject** out) {
  if (!table || !records || !out) return E_INVALIDARG;
  ComPtr<ITableAttachments> attachments = ComPtr<IUnknown>(table).As<ITableAttachments>();
  ComPtr<ITable> dataTable = ComPtr<IUnknown>(table).As<ITable>();
  ComPtr<IAttachmentManager> manager;
  if (!attachments || !dataTable || attachments->get_AttachmentManager(&manager) != S_OK || !manager)
    return E_INVALIDARG;
  ComPtr<IAttachmentQuery> query = manager.As<IAttachmentQuery>();
  if (!query) return E_INVALIDARG;
  return WriteAttachmentGroups(dataTable, query, records, baseUrl, includeExif, out);
}

String AttachmentsBaseURL(const String& contextURL, const String& virtualOutputDirectory, const String& serviceName,
                          long id) {
  std::wstring base = contextURL.str().size() < 2 ? virtualOutputDirectory.str() : contextURL.str();
  while (!base.empty() && base.back() == L'/') base.pop_back();
  const bool endsInRest = base.size() >= 5 && base.compare(base.size() - 5, 5, L"/rest") == 0;
  return String(base + (endsInRest ? L"/services/" : L"/rest/services/") + serviceName.str() + L"/MapServer/" +
                std::to_wstring(id));
}

HRESULT REST_QueryAttachments(Osmirex* object, ServiceInstance* instance, Osmirex* metering, long id,
                              IJSONObject* input, IJSONObject* requestProperties, IJSONObject** responseProperties,
                              VARIANT* response) {
  if (!requestProperties || !responseProperties || !response) return E_INVALIDARG;
  if (!object || !instance || !instance->engine || !input || !metering) return E_INVALIDARG;
  SetMeteringName(metering, requestProperties, L"queryAttachments");
  DynamicMapService* engine = instance->engine.get();
  HRESULT hr = engine->RefreshDatabaseVersions(-1, nullptr, -1);
  if (FAILED(hr)) return hr;

  ITable* table = engine->Table(id);
  if (!table) return HandleError(400, L"Generic error encountered with the service.", responseProperties, response);
  ComPtr<ITableAttachments> attachments = ComPtr<ITable>(table).As<ITableAttachments>();
  VARIANT_BOOL has = VARIANT_FALSE;
  if (!attachments || FAILED(attachments->get_HasAttachments(&has)) || has == VARIANT_FALSE)
    return HandleError(400, L"This layer/table is NOT attachments enabled", responseProperties, response);
  ComPtr<IAttachmentManager> manager;
  if (attachments->get_AttachmentManager(&manager) != S_OK || !manager)
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  VARIANT_BOOL hasGlobalIds = VARIANT_FALSE;
  manager->get_HasGlobalIDs(&hasGlobalIds);
  BString layerDefinition;
  if (ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*engine, id))
    display->get_DefinitionExpression(layerDefinition.Out());

  BString requestedTag;
  ReadText(requestProperties, L"ETAG", requestedTag);

  BString objectIdsText, globalIdsText, definition, attachmentsDefinition, typesText, sizesText, keywords;
  ReadObjectIds(input, objectIdsText);
  ReadText(input, L"globalIds", globalIdsText);
  const bool hasDefinition = ReadText(input, L"definitionExpression", definition);
  ReadText(input, L"attachmentsDefinitionExpression", attachmentsDefinition);
  ReadText(input, L"attachmentTypes", typesText);
  ReadText(input, L"size", sizesText);
  ReadText(input, L"keywords", keywords);
  LONG offset = 0, recordCount = 0;
  ReadLong(input, L"resultOffset", &offset);
  ReadLong(input, L"resultRecordCount", &recordCount);
  const bool returnUrl = ReadFlag(input, L"returnUrl");

  ComPtr<IFIDSet> objectIds;
  ComPtr<IStringArray> globalIds, types, sizes;
  // Ids are 64-bit: one beyond 32 bits is looked up like any other.
  if (FAILED(JSONHandlerHelpersGDB::ConstructFIDSet(objectIdsText.c_str(), &objectIds)) || !objectIds)
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  if (FAILED(JSONHandlerHelpersGDB::ConstructStringArrayFromCSString(globalIdsText.c_str(), &globalIds)) ||
      FAILED(JSONHandlerHelpersGDB::ConstructStringArrayFromCSString(typesText.c_str(), &types)) ||
      FAILED(JSONHandlerHelpersGDB::ConstructStringArrayFromCSString(sizesText.c_str(), &sizes)))
    return E_OUTOFMEMORY;
  LONG objectIdCount = 0, globalIdCount = 0;
  objectIds->Count(&objectIdCount);
  globalIds->get_Count(&globalIdCount);
  if (globalIdCount > 0 && hasGlobalIds == VARIANT_FALSE)
    return HandleError(400, L"This layer/table does NOT have GlobalID", responseProperties, response);
  if (objectIdCount == 0 && globalIdCount == 0 && hasDefinition && definition.IsEmpty())
    return HandleError(400, L"Unable to get feature attachments.", responseProperties, response);

  ComPtr<ISQLCheck> checker = ComPtr<IUnknown>(object->expressionValidator).As<ISQLCheck>();
  String safeDefinition;
  if (!definition.IsEmpty()) {
    if (FAILED(GdbCoreUtil::ValidateWhereClauseEx(instance->StandardizedQueries, checker, table, definition.c_str(),
                                                  safeDefinition))) {
      LogRefusedClause(object, definition.c_str());
      return HandleError(400, L"Invalid definitionExpression specified", responseProperties, response);
    }
  }

  // Conditional requests: a matching tag answers without a query.
  ComPtr<IJSONObject> properties;
  String tag;
  if (GetTableEntityTag(table, tag)) {
    const HRESULT tagged = EntityTagProperties(tag.c_str(), requestedTag, properties, responseProperties);
    if (tagged != S_FALSE) return tagged;
  }

  // The layer's own clause, restricted to the caller's rows under ownership control.
  String layerClause(layerDefinition.c_str());
  if (FAILED(hr = ApplyOwnershipRule(instance, table, layerClause))) return hr;
  std::vector<std::wstring> clauses;
  for (const String& clause : {safeDefinition, layerClause})
    if (!clause.IsEmpty() && (clauses.empty() || clauses.front() != clause.str())) clauses.push_back(clause.str());
  const String where = GdbCoreUtil::CombineWhereClausesByANDCondition(clauses);

  // The attachments' clause names fields of the attachment table, so it is checked there.
  String safeAttachmentsWhere;
  if (!attachmentsDefinition.IsEmpty()) {
    ComPtr<IAttachmentInfo> info;
    ComPtr<ITable> attachmentTable;
    if (attachments->get_AttachmentInfo(&info) != S_OK || !info || FAILED(info->get_AttachmentTable(&attachmentTable)) ||
        FAILED(GdbCoreUtil::ValidateWhereClauseEx(instance->StandardizedQueries, checker, attachmentTable,
                                                  attachmentsDefinition.c_str(), safeAttachmentsWhere))) {
      LogRefusedClause(object, attachmentsDefinition.c_str());
      return HandleError(400, L"Invalid attachmentDefinitionExpression specified", responseProperties, response);
    }
  }

  ComPtr<IAttachmentQuery> query = manager.As<IAttachmentQuery>();
  if (!query) return E_FAIL;
  ComPtr<IAttachmentResultList> records;
  hr = query->QueryAttachments(objectIds, globalIds, BString(where.c_str()), BString(safeAttachmentsWhere.c_str()),
                               types, BString(Trimmed(Element(sizes, 0).str()).c_str()),
                               BString(Trimmed(Element(sizes, 1).str()).c_str()), keywords, offset, recordCount,
                               instance->MaxRecordCount, &records);
  if (FAILED(hr) || !records)
    return HandleError(400, L"QueryAttachments operation failed.", responseProperties, response);

  const String baseUrl = returnUrl ? AttachmentsBaseURL(object->requestContextURL, instance->virtualOutputDirectory,
                                                        instance->serviceName, id)
                                   : String();
  ComPtr<IJSONObject> result;
  hr = WriteAttachmentGroupsJSON(table, records, returnUrl ? baseUrl.c_str() : nullptr, instance->ExifInfoEnabled,
                                 &result);
  if (FAILED(hr)) return hr;

  ComPtr<IJSONWriter> writer = CreateJSONWriter();
  ComPtr<IByteStream> stream = CreateByteStream();
  if (!writer || !stream) return E_OUTOFMEMORY;
  ComPtr<IStream> output = stream.As<IStream>();
  if (!output || FAILED(hr = writer->SetOutput(output))) return FAILED(hr) ? hr : E_FAIL;
  if (FAILED(hr = result->ToJSONWriter(writer, 0)) || FAILED(hr = writer->Flush())) return hr;
  if (FAILED(hr = AnswerStreamBytes(stream, response))) return hr;
  if (!properties) properties = CreateJSONObject();
  if (!properties) return E_OUTOFMEMORY;
  properties->AddString(BString(L"Content-Type"), BString(L"text/plain"));
  ReleaseResponseProperties(responseProperties);
  *responseProperties = properties.Detach();
  metering->MeteringOperationName = BString(L"queryAttachments");
  metering->request.meteringUnits = 1;
  metering->request.meteringCost = metering->costPerRequestUnit[kCostAttachment];
  return S_OK;
}

HRESULT Osmirex::HandleREST_QueryAttachmentsOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                                      const RESTSupport::PathValues& pathValues,
                                                      const wchar_t* operationInput, const wchar_t*,
                                                      IJSONObject* requestProperties,
                                                      IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!requestProperties || !responseProperties) return E_INVALIDARG;
  object->request.methodName = BString(L"Osmirex::HandleREST_QueryAttachmentsOperation");
  return AnswerOnInternalLayer(object, pathValues, operationInput, L"MapServer.QueryAttachments",
                               [&](ServiceInstance* instance, long id, IJSONObject* input) {
                                 return REST_QueryAttachments(object, instance, object, id, input,
                                                              requestProperties, responseProperties, response);
                               });
}

HRESULT Osmirex::HandleREST_DynamicLayerQueryAttachmentsOperation(
    void* context, const wchar_t*, RESTSupport::RESTResource*, const RESTSupport::PathValues& pathValues,
    const wchar_t* operationInput, const wchar_t*, IJSONObject* requestProperties, IJSONObject** responseProperties,
    VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  object->request.methodName = BString(L"Osmirex::HandleREST_DynamicLayerQueryAttachmentsOperation");
  RESTRequestContext request(object, pathValues, operationInput, L"MapServer.QueryAttachments");
  if (const RESTSupport::RESTError* error = request.Error()) return HandleError(*error, responseProperties, response);
  if (FAILED(request.Result())) return request.Result();
  if (request.Instance()->AccessInternalObjects == 0) return E_ACCESSDENIED;
  return REST_QueryAttachments(object, request.Instance(), object, request.DynamicLayerId(), request.Input(),
                               requestProperties, responseProperties, response);
}

}  // namespace ovra
