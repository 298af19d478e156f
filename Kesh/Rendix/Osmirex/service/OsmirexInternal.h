// Helpers the service object's configuration and internal interfaces share: finding the
// instance of a request, metering costs, and the keyword converters of the SOAP front end.
#pragma once

#include <memory>

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

class DynamicMapService;
struct IPropertySet;
struct IMELayer;
struct ITable;
struct ITimeReference;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The instance serving `mapName`: the first (unless only dynamic maps are served) for an
// empty name, else the instance whose map bears the name. For a geoprocessing result
// service a name that no instance bears is a job id: the job's result map gets an
// instance created on demand, which lives while leases hold it
// (ServiceInstanceLease). A job id that a description of the request (`request`: a map,
// layer or table description) carries names that job's map instead. Null when there is
// none.
ServiceInstance* InstanceForMap(Osmirex* object, BSTR mapName, IUnknown* request = nullptr);
// The job id a request's description carries: a layer or table description's own, the
// first non-empty one of a list of them, or that of the layer descriptions a map
// description holds; empty when none does.
BString GetRequestJobId(IUnknown* request);
// The folder of a job: the current instance's jobs directory when it has one, else the
// host's folder of the job; empty when neither is known.
String GetJobFolder(Osmirex* object, const wchar_t* jobId);
// The engine of the job's map: the map of "Results.msd" in the job's folder whose name is
// the job id (without regard to case), configured like `first`. Null, and a missing
// document logged, when there is none.
std::shared_ptr<DynamicMapService> CreateGPJobService(Osmirex* object, const ServiceInstance* first,
                                                      const wchar_t* jobId);
// The current instance in dynamic-services mode when there is one, else the first.
ServiceInstance* RequestInstance(Osmirex* object);

// Whether a tile cache object's folder is no URL for clients: its storage is 0 or 2, or
// its tiles are mixed.
bool CacheFolderHidden(IUnknown* cooker);

// A cost of 0 or more read into `target`; anything else leaves it.
void ReadCostUnit(IPropertySet* properties, BSTR key, double* target);
// The nine request-unit costs, reset to 1.0 and then read.
void ReadCostUnits(Osmirex* object, IPropertySet* properties);
// The per-object costs of queries (0.001) and statistics (1.0), reset and then read.
void ReadCostUnitsPerObject(Osmirex* object, IPropertySet* properties);

// The table behind a layer or table id of the instance's map, possibly empty.
ComPtr<ITable> GetQueryTable(ServiceInstance* instance, LONG id);
// The table a layer is queried through: a feature layer's feature class; for a composite
// layer the feature class of the last member layer bearing its name; the data object a
// layer exposes when that is a table. Null when none.
ComPtr<ITable> LayerQueryTable(IMELayer* layer);

BString ImageReturnTypeToString(LONG type);
LONG IdentifyOptionFromString(const wchar_t* text);
// Takes over `text`.
LONG UnitsFromString(BString text);

// A UTC time reference, created into `holder` on first use and handed out again after.
HRESULT CreateUTCTimeZone(ComPtr<ITimeReference>& holder, ITimeReference** out);

}  // namespace ovra
