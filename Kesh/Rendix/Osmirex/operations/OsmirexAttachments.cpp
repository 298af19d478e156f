// Attachment infos and attachment data of rows of a layer or standalone table.
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>

#include "operations/LookupRequestSupport.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/QueryRequestSupport.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

constexpr wchar_t kInfosSource[] = L"MapServer.QueryAttachmentInfos";
constexpr wchar_t kDataSource[] = L"MapServer.QueryAttachmentData";
constexpr wchar_t kInfos2[] = L"Osmirex::QueryAttachmentInfos2";
constexpr wchar_t kData2[] = L"Osmirex::QueryAttachmentData2";

// Both queries pass this name to the engine next to the instance's ownershipBasedAccessControl
// flag.
String LoggedInUser() {
  BString user;
  MapServiceHelpers::GetLoggedInUsername(user.Out());
  return String(user.c_str());
}

}  // namespace

// The answer is collected in a local pointer and handed over only at the end, so `infos` stays
// null on each failing path.
HRESULT Osmirex::QueryAttachmentInfos(BSTR mapName, LONG tableId, ILongArray* objectIds, IUnknown** infos) {
  RequestScope scope(this);
  if (!infos) return E_POINTER;
  *infos = nullptr;
  CurrentOperationScope operation(this, L"Osmirex::QueryAttachmentInfos");
  // The lease lives until the method returns, and `instance` is used only within that time.
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  long id = tableId;
  // The id goes in by address and may come back changed, so the engine call below must use `id`
  // and not `tableId`. This call also gets the instance before anything here has checked it for
  // null, so it has to stay ahead of the first use of `instance->engine`.
  HRESULT hr = PrepareQueryInstance(this, instance, kInfosSource, E_FAIL, mapName, nullptr, &id);
  if (FAILED(hr)) return hr;
  ComPtr<IAttachmentInfoArray> answer;
  hr = instance->engine->QueryAttachmentInfos(id, objectIds, LoggedInUser(), instance->ownershipBasedAccessControl,
                                              &answer);
  if (FAILED(hr)) return hr;
  *infos = answer.As<IUnknown>().Detach();
  return S_OK;
}

HRESULT Osmirex::QueryAttachmentData(BSTR mapName, LONG tableId, ILongArray* attachmentIds, LONG transportType,
                                     IUnknown** data) {
  RequestScope scope(this);
  if (!data) return E_POINTER;
  *data = nullptr;
  CurrentOperationScope operation(this, L"Osmirex::QueryAttachmentData");
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  long id = tableId;
  HRESULT hr = PrepareQueryInstance(this, instance, kDataSource, E_FAIL, mapName, nullptr, &id);
  if (FAILED(hr)) return hr;
  ComPtr<IAttachmentDataArray> answer;
  hr = instance->engine->QueryAttachmentData(id, attachmentIds, transportType, LoggedInUser(),
                                             instance->ownershipBasedAccessControl, &answer);
  if (FAILED(hr)) return hr;
  // The count stays 0 when the engine succeeds without an answer, which makes the cost 0 as well.
  LONG count = 0;
  if (answer) answer->get_Count(&count);
  MeteringOperationName = BString(L"attachment");
  // One request is one unit however many attachments it returns, while the cost grows with their
  // number: 3 attachments give 1 unit and 3 times the rate. Failed requests return earlier and set
  // none of these values.
  request.meteringUnits = 1;
  request.meteringCost = count * costPerRequestUnit[kCostAttachment];
  *data = answer.As<IUnknown>().Detach();
  return S_OK;
}

// LookupWithDescription supplies the table id and map name for the callback, which then runs the
// plain QueryAttachmentInfos. That method opens its own request and operation scopes inside the
// ones opened here.
HRESULT Osmirex::QueryAttachmentInfos2(BSTR mapName, IUnknown* tableDescription, ILongArray* objectIds,
                                       IUnknown** infos) {
  RequestScope scope(this);
  if (!infos) return E_POINTER;
  *infos = nullptr;
  CurrentOperationScope operation(this, kInfos2);
  return LookupWithDescription(this, mapName, tableDescription, kInfos2,
                               [&](LONG id, BSTR map) { return QueryAttachmentInfos(map, id, objectIds, infos); });
}

HRESULT Osmirex::QueryAttachmentData2(BSTR mapName, IUnknown* tableDescription, ILongArray* attachmentIds,
                                      LONG transportType, IUnknown** data) {
  RequestScope scope(this);
  if (!data) return E_POINTER;
  *data = nullptr;
  CurrentOperationScope operation(this, kData2);
  // Metering is left to QueryAttachmentData, which the callback runs; adding it here too would set
  // the same values twice.
  return LookupWithDescription(this, mapName, tableDescription, kData2, [&](LONG id, BSTR map) {
    return QueryAttachmentData(map, id, attachmentIds, transportType, data);
  });
}

}  // namespace ovra
