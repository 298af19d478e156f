// The service description of a map as the service's methods hand it out: built afresh
// for one caller, or the instance's cached one.
#pragma once

#include <Carto/ServiceDescription.h>
#include <ole/oleauto.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Whether the coded values of the domains of every layer's and table's fields stay within
// the instance's MaxDomainCodeCount (true without an engine).
bool CodedValuesWithinLimit(ServiceInstance* instance);

// The description of the instance's map: a new one when `buildAfresh`, else the
// instance's cached one (built on first use). The result is the builder's; the
// description may come with a failure.
HRESULT GetServerInfoObject(Osmirex* service, ServiceInstance* instance, bool fullInformation, bool buildAfresh,
                            IMapServerInfo** description);

// The description of the map `mapName` (the default map when empty), timed in the log.
// E_FAIL (logged) when no instance serves the name; S_FALSE when coded domains were left
// out.
HRESULT GetServerInfoInternal(Osmirex* service, BSTR mapName, bool buildAfresh, IMapServerInfo** description);

// A description built afresh for the instance whose map bears exactly `mapName`; never
// cached. E_INVALIDARG when there is no such instance; S_FALSE (logged) when coded
// domains were left out.
HRESULT GetServerInfoOfMap(Osmirex* service, BSTR mapName, IMapServerInfo** description);

}  // namespace ovra
