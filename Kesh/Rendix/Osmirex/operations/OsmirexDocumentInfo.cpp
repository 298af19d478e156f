// Document information, map names and counts, and the service description.
#include "operations/OsmirexDocumentInfo.h"

#include <vector>

#include <Qzbase/PropertySet.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/Domain.h>
#include <Tabulon/Fields.h>
#include <Tabulon/Table.h>

#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// The caller owns the returned string and frees it with SysFreeString.
HRESULT CopyMapName(const ServiceInstance* instance, BSTR* name) {
  if (!instance || !instance->engine) return E_FAIL;
  *name = SysAllocString(instance->mapName.c_str());
  return S_OK;
}

}  // namespace

// Adds up the coded values over the fields of all layers and tables and compares the sum with the
// instance's limit. A domain used by two fields counts twice. With a limit of 100, fields with 60
// and 50 codes make 110 and the answer is false; exactly 100 is still within it.
bool CodedValuesWithinLimit(ServiceInstance* instance) {
  if (!instance || !instance->engine) return true;
  std::vector<long> ids = instance->engine->LayerIds();
  const std::vector<long> tables = instance->engine->TableIds();
  ids.insert(ids.end(), tables.begin(), tables.end());
  // Wider than LONG, so that adding many counts does not overflow.
  long long total = 0;
  for (long id : ids) {
    ComPtr<ITable> table = GetQueryTable(instance, id);
    ComPtr<IFields> fields;
    LONG count = 0;
    // Layers without a readable table or field list add nothing and do not end the count.
    if (!table || FAILED(table->get_Fields(&fields)) || !fields || FAILED(fields->get_FieldCount(&count))) continue;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      ComPtr<IDomain> domain;
      // The test is for S_OK and not for SUCCEEDED, so a field that answers S_FALSE is passed over
      // like one without a domain.
      if (FAILED(fields->get_Field(i, &field)) || !field || field->get_Domain(&domain) != S_OK || !domain) continue;
      LONG codes = 0;
      ComPtr<ICodedValueDomain> coded = domain.As<ICodedValueDomain>();
      if (coded && SUCCEEDED(coded->get_CodeCount(&codes))) total += codes;
    }
  }
  return total <= instance->MaxDomainCodeCount;
}

// Either builds a new description or takes the one from the cache. The result can be null even
// without a failure code, so callers have to test the pointer too.
HRESULT GetServerInfoObject(Osmirex* service, ServiceInstance* instance, bool fullInformation, bool buildAfresh,
                            IMapServerInfo** description) {
  if (!description) return E_POINTER;
  *description = nullptr;
  if (buildAfresh) {
    // The layer infos and the scale range serve this one build and are dropped afterwards. The
    // range starts inverted, with its minimum above its maximum.
    LayerInfoMap layerInfos;
    double minScale = DBL_MAX, maxScale = -1.0;
    return BuildMapServerInfo(instance, service, true, layerInfos, minScale, maxScale, description);
  }
  HRESULT hr = S_OK;
  CachedMapServerInfo* cached = GetCachedMapServerInfo(service, instance, fullInformation, &hr);
  if (cached && cached->description) cached->description.CopyTo(description);
  return hr;
}

// Serves both GetServerInfo overloads; `buildAfresh` is the only difference between them here.
HRESULT GetServerInfoInternal(Osmirex* service, BSTR mapName, bool buildAfresh, IMapServerInfo** description) {
  if (!description) return E_POINTER;
  *description = nullptr;
  OperationLogScope scope(&service->Logger(), service->requestStatistics.get(), L"GetServerInfo",
                          logmsg::kServerInfoBegin, L"Begin GetServerInfo", logmsg::kServerInfoEnd,
                          L"End GetServerInfo", 100);
  ServiceInstanceLease lease(InstanceForMap(service, mapName), &service->instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(service, L"Osmirex::GetServerInfoInternal");
    return E_FAIL;
  }
  // Without the service's switch the coded values are left out only when they exceed the
  // limit.
  const bool fullInformation = service->IgnoreDomainCodeLimit || CodedValuesWithinLimit(instance);
  instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
  ComPtr<IMapServerInfo> built;
  HRESULT hr = GetServerInfoObject(service, instance, fullInformation, buildAfresh, &built);
  // A missing description is a failure whatever code came with it, so past this line there is an
  // object to hand over.
  if (!built) return E_FAIL;
  // Clears error information that steps of a successful build may have left on the thread, so that
  // the caller does not take it for a failure of this call.
  if (hr == S_OK || hr == S_FALSE) ClearThreadErrorInfo();
  *description = built.Detach();
  // S_FALSE tells the caller that the description is there but coded values were over the limit.
  // It is returned even when the build itself answered S_OK.
  return hr == S_FALSE || !fullInformation ? S_FALSE : hr;
}

// Finds the instance directly by map name, without a lease, and reports an unknown map as
// E_INVALIDARG, where GetServerInfoInternal answers E_FAIL.
HRESULT GetServerInfoOfMap(Osmirex* service, BSTR mapName, IMapServerInfo** description) {
  if (!description) return E_POINTER;
  *description = nullptr;
  OperationLogScope scope(&service->Logger(), service->requestStatistics.get(), L"GetServerInfo",
                          logmsg::kServerInfoBegin, L"Begin GetServerInfo", logmsg::kServerInfoEnd,
                          L"End GetServerInfo", 100);
  ServiceInstance* instance = FindServiceInstanceByMapName(&service->instances, mapName);
  if (!instance || !instance->engine) return E_INVALIDARG;
  // Held for the build.
  ComPtr<IMEMap> map(instance->engine->GetMap());
  LayerInfoMap layerInfos;
  double minScale = DBL_MAX, maxScale = -1.0;
  // The engine's own answer: coded values are described while they stay within the limit.
  HRESULT hr =
      BuildMapServerInfo(instance, service, CodedValuesWithinLimit(instance), layerInfos, minScale, maxScale, description);
  // S_FALSE still comes with a usable answer, so it is logged as a message about left-out coded
  // domains and passed on to the caller.
  if (hr == S_FALSE) {
    LogModuleMessage(service->Logger(), 2, L"MapServer.GetServerInfo", logmsg::kCodedDomainsLeftOut);
    ClearThreadErrorInfo();
  } else if (hr == S_OK) {
    ClearThreadErrorInfo();
  }
  return hr;
}

HRESULT Osmirex::GetDocumentInfo(IPropertySet** info) {
  RequestScope scope(this);
  if (!info) return E_POINTER;
  *info = nullptr;
  ServiceInstance* instance = RequestInstance(this);
  // A service without document information still answers S_OK, so callers must test the pointer.
  if (instance && instance->documentInfo) instance->documentInfo.CopyTo(info);
  return S_OK;
}

HRESULT Osmirex::get_MapCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = dynamicMapsOnly || instances.dynamicServices ? 1 : static_cast<LONG>(instances.instances.size());
  return S_OK;
}

HRESULT Osmirex::get_MapName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // In this mode the one map is that of the request's instance, so index 0 is the only valid one.
  if (dynamicMapsOnly) return index == 0 ? CopyMapName(RequestInstance(this), name) : E_INVALIDARG;
  // Matches what get_MapCount reports in this case, so each index below that count is accepted.
  const LONG count = instances.dynamicServices ? 1 : static_cast<LONG>(instances.instances.size());
  if (index < 0 || index >= count) return E_INVALIDARG;
  GetInstanceMapName(&instances, name, index);
  return S_OK;
}

HRESULT Osmirex::get_DefaultMapName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (dynamicMapsOnly) return CopyMapName(RequestInstance(this), name);
  // This getter changes state: it also moves the current index back to the first map.
  instances.currentIndex = 0;
  GetInstanceMapName(&instances, name, 0);
  return S_OK;
}

HRESULT Osmirex::GetServerInfo(BSTR mapName, IMapServerInfo** serverInfo) {
  RequestScope scope(this);
  // The null check on `serverInfo` is left to GetServerInfoInternal, which makes it before
  // anything else.
  return GetServerInfoInternal(this, mapName, true, serverInfo);
}

HRESULT Osmirex::GetServerInfo(BSTR mapName, IUnknown** serverInfo) {
  RequestScope scope(this);
  if (!serverInfo) return E_POINTER;
  *serverInfo = nullptr;
  ComPtr<IMapServerInfo> description;
  // Unlike the typed overload, this one accepts the cached description.
  HRESULT hr = GetServerInfoInternal(this, mapName, false, &description);
  // Tests the pointer and not `hr`, because S_FALSE also brings a description. Detach passes the
  // reference on to the caller.
  if (description) *serverInfo = static_cast<IUnknown*>(description.Detach());
  return hr;
}

}  // namespace ovra
