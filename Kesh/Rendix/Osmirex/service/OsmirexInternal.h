// Helpers the service object's configuration and internal interfaces share: finding the
// instance of a request, metering costs, and the keyword converters of the SOAP front end.
#pragma once

#include <Qzbase/BString.h>
#include <ole/comptr.h>

struct IPropertySet;
struct ITable;
struct ITimeReference;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The instance serving `mapName`: the first (unless only dynamic maps are served) for an
// empty name, else the instance whose map bears the name. Null when there is none.
ServiceInstance* InstanceForMap(Osmirex* object, BSTR mapName);
// The current instance in dynamic-services mode when there is one, else the first.
ServiceInstance* RequestInstance(Osmirex* object);

// A cost of 0 or more read into `target`; anything else leaves it.
void ReadCostUnit(IPropertySet* properties, BSTR key, double* target);
// The nine request-unit costs, reset to 1.0 and then read.
void ReadCostUnits(Osmirex* object, IPropertySet* properties);
// The per-object costs of queries (0.001) and statistics (1.0), reset and then read.
void ReadCostUnitsPerObject(Osmirex* object, IPropertySet* properties);

// The table behind a layer or table id of the instance's map, possibly empty.
ComPtr<ITable> GetQueryTable(ServiceInstance* instance, LONG id);

BString ImageReturnTypeToString(LONG type);
LONG IdentifyOptionFromString(const wchar_t* text);
// Takes over `text`.
LONG UnitsFromString(BString text);

// A UTC time reference, created into `holder` on first use and handed out again after.
HRESULT CreateUTCTimeZone(ComPtr<ITimeReference>& holder, ITimeReference** out);

}  // namespace ovra
