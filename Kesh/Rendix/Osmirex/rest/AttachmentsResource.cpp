// The attachments of a row: the list .../features/{oid}/attachments and one attachment
// .../attachments/{id}, inline up to 5,000,000 bytes, else as a file in the output folder.
#include "rest/AttachmentsResource.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_map>

#include <Qzbase/ContentTypeHelper.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LookupResults.h>
#include <Tabulon/Attachments.h>
#include <Tabulon/Table.h>

#include "frame/TypedCreators.h"
#include "frame/UniqueOutputName.h"
#include "operations/QueryFilterValidation.h"
#include "rest/FeatureRequest.h"
#include "rest/FeatureResource.h"
#include "rest/IdSetFromLongArray.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {


// The attachment manager of a layer or table that keeps attachments; null otherwise.
ComPtr<IAttachmentManager> AttachmentManager(DynamicMapService* engine, long id) {
  ComPtr<ITableAttachments> attachments = ComPtr<ITable>(engine->Table(id)).As<ITableAttachments>();
  VARIANT_BOOL has = VARIANT_FALSE;
  ComPtr<IAttachmentManager> manager;
  if (attachments && SUCCEEDED(attachments->get_HasAttachments(&has)) && has != VARIANT_FALSE)
    attachments->get_AttachmentManager(&manager);
  return manager;
}

bool OwnershipControlled(Osmirex* object) {
  VARIANT_BOOL ownership = VARIANT_TRUE;
  return SUCCEEDED(GetOwnershipAccessControlFlag(object, &ownership)) && ownership != VARIANT_FALSE;
}

String UserName() {
  BString user;
  MapServiceHelpers::GetLoggedInUsername(user.Out());
  return String(user.c_str());
}

ComPtr<ILongArray> OneId(long id) {
  ComPtr<ILongArray> ids = CreateLongArray();
  if (ids) ids->Add(static_cast<LONG>(id));
  return ids;
}

// The ids an ownership computation marks as the user's; null when the list cannot be made.
ComPtr<ILongArray> OwnedIds(const std::unordered_map<LONGLONG, bool>& owned) {
  ComPtr<ILongArray> ids = CreateLongArray();
  if (!ids) return nullptr;
  for (const auto& [id, flag] : owned)
    if (flag && id > 0) ids->Add(static_cast<LONG>(id));
  return ids;
}

// The parents whose attachments are listed: the row itself, or, under ownership-based access
// control, the rows among it that the user owns.
HRESULT ParentIds(Osmirex* object, ITable* table, long objectId, ComPtr<ILongArray>* parents) {
  *parents = OneId(objectId);
  if (!*parents) return E_OUTOFMEMORY;
  if (!OwnershipControlled(object)) return S_OK;
  ComPtr<IIdSet> ids = CreateIdSetFromLongArray(parents->get());
  if (!ids) return E_OUTOFMEMORY;
  std::unordered_map<LONGLONG, bool> owned(17);
  HRESULT hr = MapServiceHelpers::ComputeOwnedObjectIdsHashFromOids(ids, table, UserName().c_str(), &owned);
  if (FAILED(hr)) return hr;
  *parents = OwnedIds(owned);
  return *parents ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

bool ReadAttachmentInfo(IPropertySet* info, AttachmentInfo* out, bool withExifInfo) {
  if (!info || !out) return false;
  auto longOf = [&](const wchar_t* name, LONGLONG* target) {
    Variant v;
    if (info->GetProperty(BString(name), &v) != S_OK || !v.ChangeType(VT_I8)) return false;
    *target = v.llVal;
    return true;
  };
  auto textOf = [&](const wchar_t* name, std::wstring* target, bool* found) {
    Variant v;
    *found = info->GetProperty(BString(name), &v) == S_OK && v.vt == VT_BSTR;
    *target = *found && v.bstrVal ? v.bstrVal : L"";
  };
  if (!longOf(L"AttachmentID", &out->id) || !longOf(L"ParentID", &out->parentId) || !longOf(L"Size", &out->size))
    return false;
  bool found = false;
  textOf(L"Name", &out->name, &found);
  textOf(L"ContentType", &out->contentType, &found);
  textOf(L"Keywords", &out->keywords, &out->hasKeywords);
  if (withExifInfo) textOf(L"ExifInfo", &out->exifInfo, &out->hasExifInfo);
  return true;
}

HRESULT WriteAttachmentInfo(IJSONWriter* writer, const wchar_t* name, const AttachmentInfo& info) {
  HRESULT hr = writer->StartObject(name ? BString(name) : BString());
  if (SUCCEEDED(hr)) hr = writer->WriteInt64(BString(L"id"), info.id);
  if (SUCCEEDED(hr)) hr = writer->WriteString(BString(L"contentType"), BString(info.contentType.c_str()));
  if (SUCCEEDED(hr)) hr = writer->WriteInt64(BString(L"size"), info.size);
  if (SUCCEEDED(hr)) hr = writer->WriteString(BString(L"name"), BString(info.name.c_str()));
  if (SUCCEEDED(hr) && info.hasKeywords) hr = writer->WriteString(BString(L"keywords"), BString(info.keywords.c_str()));
  if (SUCCEEDED(hr) && info.hasExifInfo) hr = writer->WriteString(BString(L"exifInfo"), BString(info.exifInfo.c_str()));
  if (SUCCEEDED(hr)) hr = writer->EndObject();
  return hr;
}

namespace {

HRESULT AddWide(IJSONObject* object, const wchar_t* name, LONGLONG number) {
  VARIANT value;
  value.vt = VT_I8;
  value.llVal = number;
  return object->AddVariant(BString(name), value);
}

}  // namespace

HRESULT AttachmentInfoObject(const AttachmentInfo& info, IJSONObject** object) {
  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return E_OUTOFMEMORY;
  HRESULT hr = AddWide(answer, L"id", info.id);
  if (SUCCEEDED(hr)) hr = answer->AddString(BString(L"contentType"), BString(info.contentType.c_str()));
  if (SUCCEEDED(hr)) hr = AddWide(answer, L"size", info.size);
  if (SUCCEEDED(hr)) hr = answer->AddString(BString(L"name"), BString(info.name.c_str()));
  if (SUCCEEDED(hr) && info.hasKeywords) hr = answer->AddString(BString(L"keywords"), BString(info.keywords.c_str()));
  if (SUCCEEDED(hr) && info.hasExifInfo) hr = answer->AddString(BString(L"exifInfo"), BString(info.exifInfo.c_str()));
  if (FAILED(hr)) return hr;
  *object = answer.Detach();
  return S_OK;
}

HRESULT AnswerAttachmentData(const AttachmentInfo& info, SAFEARRAY* bytes, const wchar_t* outputDirectory,
                             IJSONObject* responseProperties, VARIANT* response) {
  if (!bytes || !responseProperties || !response) return E_POINTER;
  const ULONG length = bytes->rgsabound[0].cElements;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(bytes, &data))) return E_FAIL;
  HRESULT hr = S_OK;
  if (length <= kInlineAttachmentBytes) {
    SAFEARRAY* copy = SafeArrayCreateVector(VT_UI1, 0, length);
    void* target = nullptr;
    if (!copy || FAILED(SafeArrayAccessData(copy, &target))) {
      if (copy) SafeArrayDestroy(copy);
      SafeArrayUnaccessData(bytes);
      return E_OUTOFMEMORY;
    }
    if (length) std::memcpy(target, data, length);
    SafeArrayUnaccessData(copy);
    SafeArrayUnaccessData(bytes);
    VariantClear(response);
    response->vt = VT_ARRAY | VT_UI1;
    response->parray = copy;
    return S_OK;
  }
  // The file's name is drawn here; only its extension comes from the content type, and
  // that from a fixed table.
  const String extension = ContentTypeHelper::GetExtensionFromContentType(info.contentType.c_str());
  String path;
  {
    path = MakeUniqueOutputFileName(outputDirectory, L"_qvs_map_attach", extension.c_str());
    std::ofstream out(path.ToUtf8(), std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!out || !out.flush()) hr = E_FAIL;
  }
  SafeArrayUnaccessData(bytes);
  if (FAILED(hr)) {
    std::remove(path.ToUtf8().c_str());
    return hr;
  }
  ComPtr<IJSONObject> file = CreateJSONObject();
  if (!file) return E_OUTOFMEMORY;
  hr = file->AddString(BString(L"outputPath"), BString(path.c_str()));
  if (SUCCEEDED(hr)) hr = file->AddString(BString(L"name"), BString(info.name.c_str()));
  if (SUCCEEDED(hr)) hr = file->AddString(BString(L"contentType"), BString(info.contentType.c_str()));
  if (SUCCEEDED(hr)) hr = responseProperties->AddString(BString(L"returnType"), BString(L"file"));
  if (FAILED(hr)) return hr;
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = file.As<IUnknown>().Detach();
  return S_OK;
}

namespace {

// The answer of a resource below features/{oid} of a layer or table that keeps attachments.
using AttachmentAnswer = HRESULT (*)(Osmirex* object, const RESTSupport::PathValues& pathValues,
                                     const FeatureRequest& request, IJSONObject** responseProperties,
                                     VARIANT* response);

HRESULT AnswerAttachmentRequest(void* context, const wchar_t* handler, const wchar_t* method, bool lenientInput,
                                const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                IJSONObject** responseProperties, VARIANT* response, AttachmentAnswer answer) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!responseProperties || !response) return E_INVALIDARG;
  object->request.methodName = BString(handler);
  FeatureRequest request(object, pathValues, operationInput, method, handler, lenientInput, responseProperties,
                         response);
  if (!request.Ready()) return request.Result();
  if (!AttachmentManager(request.Engine(), request.LayerId())) return E_INVALIDARG;
  return answer(object, pathValues, request, responseProperties, response);
}

HRESULT AnswerAttachmentInfos(Osmirex* object, const RESTSupport::PathValues&, const FeatureRequest& request,
                              IJSONObject** responseProperties, VARIANT* response) {
  DynamicMapService* engine = request.Engine();
  const long id = request.LayerId();

  // A row the caller may not see (outside the definition expression, another owner's, or
  // no row at all) has no attachments to list.
  bool visible = false;
  HRESULT hr = VisibleObjectId(object, request.Instance(), id, request.ObjectId(), &visible);
  if (FAILED(hr)) return hr;
  ComPtr<IAttachmentInfoArray> infos;
  if (visible) {
    ComPtr<ILongArray> parents;
    if (FAILED(hr = ParentIds(object, engine->Table(id), request.ObjectId(), std::addressof(parents)))) return hr;
    hr = engine->QueryAttachmentInfos(id, parents, UserName(), false, &infos);
    if (FAILED(hr)) return hr;
  }

  ComPtr<IJSONWriter> writer = CreateJSONWriter();
  ComPtr<IByteStream> stream = CreateByteStream();
  if (!writer || !stream) return E_OUTOFMEMORY;
  ComPtr<IStream> output = stream.As<IStream>();
  if (!output || FAILED(writer->SetOutput(output))) return E_FAIL;
  hr = writer->StartObject(nullptr);
  if (SUCCEEDED(hr)) hr = writer->StartArray(BString(L"attachmentInfos"));
  LONG count = 0;
  if (infos) infos->get_Count(&count);
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ComPtr<IPropertySet> item;
    AttachmentInfo info;
    if (FAILED(hr = infos->get_Element(i, &item))) break;
    if (!ReadAttachmentInfo(item, &info, request.Instance()->ExifInfoEnabled)) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = WriteAttachmentInfo(writer, nullptr, info);
  }
  if (SUCCEEDED(hr)) hr = writer->EndArray();
  if (SUCCEEDED(hr)) hr = writer->EndObject();
  if (SUCCEEDED(hr)) hr = writer->Flush();
  if (SUCCEEDED(hr)) hr = AnswerStreamBytes(stream, response);
  if (FAILED(hr)) return hr;
  object->MeteringOperationName = BString(L"");
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

HRESULT AnswerOneAttachment(Osmirex* object, const RESTSupport::PathValues& pathValues, const FeatureRequest& request,
                            IJSONObject** responseProperties, VARIANT* response) {
  DynamicMapService* engine = request.Engine();
  const long id = request.LayerId();
  long attachmentId = 0;
  if (!ParsePathId(pathValues, L"attachments", &attachmentId)) return E_INVALIDARG;

  // The parent must be a row the caller may see, and the attachment must be its own: an
  // attachment of another row is as missing as one that does not exist.
  bool visible = false;
  HRESULT hr = VisibleObjectId(object, request.Instance(), id, request.ObjectId(), &visible);
  if (FAILED(hr)) return hr;
  if (!visible) return E_FAIL;
  ComPtr<ILongArray> ids = OneId(attachmentId);
  if (!ids) return E_OUTOFMEMORY;
  // Under ownership-based access control only an attachment of a row the user owns is read.
  if (OwnershipControlled(object)) {
    ITable* table = engine->Table(id);
    std::unordered_map<LONGLONG, bool> owned(17);
    hr = MapServiceHelpers::ComputeOwnedAttachments(AttachmentManager(engine, id).get(), table, ids,
                                                    request.ObjectId(), UserName().c_str(),
                                                    MapServiceHelpers::ObtainGlobalIDFieldName(table).c_str(), &owned);
    if (FAILED(hr)) return hr;
    ids = OwnedIds(owned);
    if (!ids) return E_OUTOFMEMORY;
    LONG kept = 0;
    ids->get_Count(&kept);
    if (kept == 0) return E_FAIL;
  }
  ComPtr<IAttachmentDataArray> found;
  hr = engine->QueryAttachmentData(id, ids, 1, UserName(), false, &found);
  if (hr == E_INVALIDARG) return E_FAIL;
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (found) found->get_Count(&count);
  ComPtr<IPropertySet> item;
  AttachmentInfo info;
  if (count < 1 || FAILED(found->get_Element(0, &item)) ||
      !ReadAttachmentInfo(item, &info, request.Instance()->ExifInfoEnabled))
    return E_FAIL;
  // An attachment of another feature answers nothing: empty response properties, no body.
  if (info.parentId != request.ObjectId()) {
    ComPtr<IJSONObject> empty = CreateJSONObject();
    if (!empty) return E_OUTOFMEMORY;
    if (*responseProperties) (*responseProperties)->Release();
    *responseProperties = empty.Detach();
    return S_OK;
  }
  Variant data;
  if (item->GetProperty(BString(L"Data"), &data) != S_OK || data.vt != (VT_ARRAY | VT_UI1) || !data.parray)
    return E_FAIL;

  ComPtr<IJSONObject> properties = CreateJSONObject();
  ComPtr<IJSONObject> infoObject;
  if (!properties || FAILED(AttachmentInfoObject(info, &infoObject))) return E_OUTOFMEMORY;
  hr = properties->AddObject(BString(L"attachmentInfo"), infoObject);
  if (SUCCEEDED(hr) && !info.contentType.empty())
    hr = properties->AddString(BString(L"Content-Type"), BString(info.contentType.c_str()));
  if (SUCCEEDED(hr))
    hr = AnswerAttachmentData(info, data.parray, request.Instance()->physicalOutputDirectory.c_str(), properties,
                              response);
  if (FAILED(hr)) return hr;
  if (*responseProperties) (*responseProperties)->Release();
  *responseProperties = properties.Detach();
  object->MeteringOperationName = BString(L"attachment");
  object->request.meteringUnits = 1;
  object->request.meteringCost = object->costPerRequestUnit[kCostAttachment];
  return S_OK;
}

}  // namespace

HRESULT Osmirex::HandleREST_AttachmentsResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                                const RESTSupport::PathValues& pathValues,
                                                const wchar_t* operationInput, const wchar_t*, IJSONObject*,
                                                IJSONObject** responseProperties, VARIANT* response) {
  return AnswerAttachmentRequest(context, L"Osmirex::HandleREST_AttachmentsResource", L"MapServer.Attachments", true,
                                 pathValues, operationInput, responseProperties, response, AnswerAttachmentInfos);
}

HRESULT Osmirex::HandleREST_AttachmentResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                               const RESTSupport::PathValues& pathValues,
                                               const wchar_t* operationInput, const wchar_t*, IJSONObject*,
                                               IJSONObject** responseProperties, VARIANT* response) {
  return AnswerAttachmentRequest(context, L"Osmirex::HandleREST_AttachmentResource", L"MapServer.Attachment", false,
                                 pathValues, operationInput, responseProperties, response, AnswerOneAttachment);
}

}  // namespace ovra
