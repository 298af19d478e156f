// queryAttachments on layers/{id} and dynamicLayer: the attachments of chosen rows, grouped
// by the row they belong to, with the attachment table's values and, on request, a URL.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <Tabulon/AttachmentManager.h>
#include <Tabulon/Table.h>
#include <ole/oleauto.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// {"fields": [oid field, global id field], "attachmentGroups": [...]} of the records of
// `records`: one group per run of records with the same parent id, each record's values
// under the fixed keys "id", "globalId", "name", "contentType", "size", "keywords" (and
// "exifInfo" with `includeExif`) for the roles `query` has a field for, again under the
// field's own name where that differs from the key, then "url" when `baseUrl` is given.
// E_INVALIDARG without a table, a query, records or `out`.
HRESULT WriteAttachmentGroups(ITable* dataTable, IAttachmentQuery* query, IAttachmentResultList* records,
                              const wchar_t* baseUrl, bool includeExif, IJSONObject** out);

// The same for a layer's or table's table object: its attachment manager is the query.
HRESULT WriteAttachmentGroupsJSON(IUnknown* table, IAttachmentResultList* records, const wchar_t* baseUrl,
                                  bool includeExif, IJSONObject** out);

// The URL the attachments of layer `id` are reached below: the request context URL (the
// instance's virtual output directory when that is shorter than two characters), then
// "/rest/services/<name>/MapServer/<id>"; a context URL that ends in "/rest" already
// is not given a second one.
String AttachmentsBaseURL(const String& contextURL, const String& virtualOutputDirectory, const String& serviceName,
                          long id);

// The core of both routes (`metering` gets the request's metering record).
HRESULT REST_QueryAttachments(Osmirex* object, ServiceInstance* instance, Osmirex* metering, long id,
                              IJSONObject* input, IJSONObject* requestProperties, IJSONObject** responseProperties,
                              VARIANT* response);

}  // namespace ovra
