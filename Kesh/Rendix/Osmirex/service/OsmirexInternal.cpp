// The service object's own interfaces, through which other components of the module reach
// into a running service, and the helpers they share with its configuration.
#include "service/OsmirexInternal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <Carto/RequestDescriptions.h>
#include <Carto/RequestJobIds.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LayerData.h>
#include <Servimo/MEMap.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/DynamicLayerProviderInterfaces.h"
#include "service/LogMessages.h"
#include "service/MapConnection.h"
#include "service/Osmirex.h"
#include "service/ServiceNames.h"

namespace ovra {
namespace {

// The instance of a map operation and its lease: null (E_INVALIDARG) when no instance
// with an engine serves the map.
struct MapInstance {
  // Takes the lease on the instance just found, so `instance` has to stay declared before `lease`.
  // The lease lasts as long as this object, which keeps an instance made on demand in place until
  // the calling method has taken its own references.
  MapInstance(Osmirex* object, BSTR mapName)
      : instance(InstanceForMap(object, mapName)), lease(instance, &object->instances) {}
  DynamicMapService* Engine() const { return instance ? instance->engine.get() : nullptr; }
  ServiceInstance* instance;
  ServiceInstanceLease lease;
};

// Stores the pointer as it is, null included, and returns S_OK either way. Methods that must
// report a missing object test the out value afterwards, as GetDefaultTable does.
template <class I>
HRESULT HandOut(I* object, I** out) {
  *out = object;
  // The engine keeps its own reference; the caller gets a second one and must release it.
  if (object) object->AddRef();
  return S_OK;
}

// Empty when the engine has no standalone table of that id; GetLayerTimeReference relies on this
// to go on to the layers.
ComPtr<ICIMStandaloneTableDefinition> TableDefinition(DynamicMapService* engine, LONG id) {
  ComPtr<ICIMStandaloneTableDefinition> definition;
  if (IMEStandaloneTable* table = engine->StandaloneTable(id)) table->get_Definition(&definition);
  return definition;
}

// A null object, or one that is no ITable, is looked up as an empty table pointer, so the engine's
// answer for "no table" is what comes back.
long TableIdOf(DynamicMapService* engine, IUnknown* object) {
  ComPtr<ITable> table;
  if (object) table.QueryFrom(object);
  return engine->TableID(table);
}

}  // namespace

// The instance's own jobs directory is returned as it stands; the job id matters only when the
// host is asked. Any failure on the host's side gives an empty text instead of an error code.
String GetJobFolder(Osmirex* object, const wchar_t* jobId) {
  ServiceInstance* current = RequestInstance(object);
  if (current && !current->JobsDirectory.IsEmpty()) return current->JobsDirectory;
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  BString folder;
  if (!environment || FAILED(environment->GetJobFolder(BString(jobId), folder.Out()))) return String();
  return String(folder.c_str());
}

// Checks the id, locates and opens the job's document, then walks its maps until one bears the job
// id. The engine built for that map copies its limits and output directories from `first`, so
// without a first instance there is nothing to configure it with and the result is null.
std::shared_ptr<DynamicMapService> CreateGPJobService(Osmirex* object, const ServiceInstance* first,
                                                      const wchar_t* jobId) {
  if (!first || !jobId || !*jobId) return nullptr;
  // A job id names one folder: separators and ".." could reach others.
  const std::wstring_view id(jobId);
  // An id such as "a/b" or "..x" is refused here, before it takes part in building a path.
  if (id.find_first_of(L"/\\") != std::wstring_view::npos || id.find(L"..") != std::wstring_view::npos) return nullptr;
  const ServerLogger& logger = object->Logger();
  const std::filesystem::path file = std::filesystem::path(GetJobFolder(object, jobId).str()) / L"Results.msd";
  const String path(file.wstring());
  if (access(file.string().c_str(), F_OK) != 0) {
    // errno is turned into text at once, since later library calls may overwrite it.
    String reason = String::FromUtf8(std::strerror(errno)) + L"\n";
    std::vector<String>& logged = object->request.jobsWithoutDocument;
    // Within a request a job's missing document is logged once, however often its map is looked
    // up. Outside a request nothing is remembered and each miss is logged.
    const bool again = object->inRequest && std::find_if(logged.begin(), logged.end(), [&](const String& known) {
                                              return known.EqualsNoCase(jobId);
                                            }) != logged.end();
    if (!again) {
      if (object->inRequest) logged.push_back(String(jobId));
      logger.LogMessage(
          2, L"Osmirex::CreateGPJobService", logmsg::kDocumentNotFound.code,
          String::Format(String(logmsg::kDocumentNotFound.textId, ResourceModule()), path.c_str(), reason.c_str()));
    }
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  ComPtr<IProjectDocument> document = CreateProjectDocument();
  // A document object that could not be created gets an error code of its own, so it takes the
  // same timing log and failure exit as a document that does not open.
  const HRESULT opened = document ? document->Open(path, 0) : REGDB_E_CLASSNOTREG;
  // Logged before the result is tested, so failed attempts leave their duration in the log too.
  if (logger.WillLog(100)) {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    logger.LogMessage(100, L"Connect", logmsg::kConnectionStep.code, elapsed.count(),
                      String::Format(L"Connecting to %s.", path.c_str()));
  }
  if (FAILED(opened)) return nullptr;

  // The repository is another interface of the opened document; both the map and the engine are
  // built on it.
  ComPtr<ICIMRepository> repository = document.As<ICIMRepository>();
  ComPtr<IEnumCIMItems> maps;
  if (FAILED(document->GetItems(ovraProjectItemMap, &maps)) || !maps) return nullptr;
  maps->Reset();
  // The step expression releases the current item before Next writes the following one into the
  // same pointer.
  for (ComPtr<IUnknown> item; maps->Next(&item) == S_OK && item; item = nullptr) {
    ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
    BString name;
    // Items that are no map definition, have no readable name or bear another name are passed
    // over; a job "J12" matches a map named "j12".
    if (!definition || FAILED(definition->get_Name(name.Out())) || !String(name.c_str()).EqualsNoCase(jobId)) continue;
    ComPtr<IMEMap> map;
    // The first map of the right name decides: if it cannot be built the search ends, and later
    // items are not tried.
    if (FAILED(CreateMEMap(definition, repository, &map)) || !map) return nullptr;
    ConfigurationParameters parameters;
    // The job's map obeys the same record and domain code limits as the service's first map.
    parameters.maxDomainCodeCount = first->MaxDomainCodeCount;
    parameters.maxRecordCount = first->MaxRecordCount;
    parameters.useGdbRelationshipIds = first->useGdbRelationshipIds;
    auto engine = std::make_shared<DynamicMapService>(map, parameters, repository, first->StandardizedQueries);
    engine->SetPhysicalOutputDirectory(first->physicalOutputDirectory);
    engine->SetVirtualOutputDirectory(first->virtualOutputDirectory);
    return engine;
  }
  return nullptr;
}

// Tries the description's kinds in turn: an object with a source id of its own, a list of layer
// descriptions, then a map description, whose list goes through this function again. An object of
// none of these kinds, or null, gives an empty id.
BString GetRequestJobId(IUnknown* request) {
  if (!request) return BString();
  // An object with this interface settles the answer, even when its id turns out empty.
  if (ComPtr<IMapTableSourceID> own = ComPtr<IUnknown>(request).As<IMapTableSourceID>()) {
    BString id;
    own->get_SourceID(id.Out());
    return id;
  }
  if (ComPtr<ILayerDescriptions> list = ComPtr<IUnknown>(request).As<ILayerDescriptions>()) {
    LONG count = 0;
    list->get_Count(&count);
    // A list whose elements carry "", "j7" and "j9" gives "j7"; elements that cannot be read are
    // skipped.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ILayerDescription> item;
      if (FAILED(list->get_Element(i, &item)) || !item) continue;
      BString id;
      if (ComPtr<IMapTableSourceID> source = item.As<IMapTableSourceID>()) source->get_SourceID(id.Out());
      if (!id.IsEmpty()) return id;
    }
    return BString();
  }
  if (ComPtr<IMapDescription> map = ComPtr<IUnknown>(request).As<IMapDescription>()) {
    ComPtr<ILayerDescriptions> layers;
    map->get_LayerDescriptions(&layers);
    return layers ? GetRequestJobId(layers.As<IUnknown>()) : BString();
  }
  return BString();
}

// A named map is first sought among the known instances and then, for a geoprocessing result
// service, as a job. An instance made on demand lives only while leased, so callers take a
// ServiceInstanceLease on the result, as MapInstance does.
ServiceInstance* InstanceForMap(Osmirex* object, BSTR mapName, IUnknown* request) {
  ServiceInstanceList& list = object->instances;
  if (!list.dynamicServices && list.instances.empty()) return nullptr;
  if (mapName && *mapName) {
    // A job id in the request skips the search by name. With map name "Roads" and job id "j12" the
    // job is "j12"; without a job id, and with no instance bearing "Roads", the job is "Roads"
    // itself.
    const BString jobId = GetRequestJobId(request);
    if (jobId.IsEmpty())
      if (ServiceInstance* found = FindServiceInstanceByMapName(&list, mapName)) return found;
    // Only geoprocessing result services go on from here; for others an unknown name simply has no
    // instance.
    if (!object->gpMapService) return nullptr;
    // A map the service does not know names a geoprocessing job (or the request names
    // one): its result map is served by an instance made for the requests that use it.
    const wchar_t* job = jobId.IsEmpty() ? mapName : jobId.c_str();
    list.currentIndex = 0;
    // May be null when the list is empty; CreateGPJobService then returns null and no instance is
    // added.
    ServiceInstance* first = list.instances.empty() ? nullptr : list.instances.front();
    std::shared_ptr<DynamicMapService> engine = CreateGPJobService(object, first, job);
    return engine ? AddOnDemandInstance(&list, std::move(engine), job) : nullptr;
  }
  // An empty name means the first instance, which does not stand for a default map when only
  // dynamic maps are served.
  if (object->dynamicMapsOnly) return nullptr;
  list.currentIndex = 0;
  return list.instances.empty() ? nullptr : list.instances.front();
}

// Unlike InstanceForMap this takes no name and creates nothing. The current instance counts only
// in dynamic-services mode; if none is set there, the first of the list serves. Callers must
// expect null when the list is empty.
ServiceInstance* RequestInstance(Osmirex* object) {
  ServiceInstanceList& list = object->instances;
  if (list.dynamicServices && list.current) return list.current;
  return list.instances.empty() ? nullptr : list.instances.front();
}

// The target keeps its earlier value when the property is missing, does not convert to a number or
// is negative: with a default of 1.0, a configured -2 leaves 1.0, while 0 replaces it.
void ReadCostUnit(IPropertySet* properties, BSTR key, double* target) {
  if (!properties) return;
  Variant value;
  if (properties->GetProperty(key, &value) != S_OK || !value.ChangeType(VT_R8)) return;
  if (value.dblVal >= 0.0) *target = value.dblVal;  // NaN compares false and is left out
}

void ReadCostUnits(Osmirex* object, IPropertySet* properties) {
  // The position of a key is its index in costPerRequestUnit: export is 0, identify 2, Attachment
  // 8. Reordering the keys would charge operations at each other's rates.
  static const wchar_t* const kKeys[] = {
      L"costUnitsPerRequestUnit_export",   L"costUnitsPerRequestUnit_find",     L"costUnitsPerRequestUnit_identify",
      L"costUnitsPerRequestUnit_generateRenderer", L"costUnitsPerRequestUnit_legend",
      L"costUnitsPerRequestUnit_queryCount", L"costUnitsPerRequestUnit_htmlPopup",
      L"costUnitsPerRequestUnit_feature",  L"costUnitsPerRequestUnit_Attachment"};
  // Reset before the null check, so a null property set yields the defaults and values from an
  // earlier configuration do not linger.
  for (double& cost : object->costPerRequestUnit) cost = 1.0;
  if (!properties) return;
  for (size_t i = 0; i < std::size(kKeys); ++i) ReadCostUnit(properties, BString(kKeys[i]), &object->costPerRequestUnit[i]);
}

void ReadCostUnitsPerObject(Osmirex* object, IPropertySet* properties) {
  // The defaults are set first for the same reason as in ReadCostUnits: a key that is absent falls
  // back to them, not to a previous setting.
  object->costPerQueryObject = 0.001;
  object->costPerStatisticsObject = 1.0;
  if (!properties) return;
  ReadCostUnit(properties, BString(L"costUnitsPerRequestOutObject_query"), &object->costPerQueryObject);
  ReadCostUnit(properties, BString(L"costUnitsPerRequestOutObject_queryStatistics"), &object->costPerStatisticsObject);
}

namespace {

// A feature layer's table; S_FALSE when the layer is none.
HRESULT FeatureTable(IMELayer* layer, ComPtr<ITable>& table) {
  ComPtr<IFeatureClass> featureClass;
  // On S_FALSE `table` is left alone, which lets LayerQueryTable keep the table of an earlier
  // member.
  if (!layer || layer->get_FeatureClass(&featureClass) != S_OK) return S_FALSE;
  // A feature layer without a feature class still returns S_OK, with an empty table.
  table = featureClass ? featureClass.As<ITable>() : nullptr;
  return S_OK;
}

}  // namespace

// Tries three sources in order: the layer's own feature class, the like-named members of a
// composite layer, and the data object. The first kind that fits decides, so a feature layer with
// an empty feature class gives an empty table and the others are not tried.
ComPtr<ITable> LayerQueryTable(IMELayer* layer) {
  ComPtr<ITable> table;
  if (!layer || FeatureTable(layer, table) == S_OK) return table;
  // The raw pointer is wrapped only to query its other interfaces; the wrapper holds a reference
  // until the method returns.
  ComPtr<IMELayer> held(layer);
  if (held.As<IMECompositeLayer>()) {
    BString name;
    layer->get_Name(name.Out());
    ComPtr<IMELayerContainer> members = held.As<IMELayerContainer>();
    LONG count = 0;
    if (members) members->get_LayerCount(&count);
    // Every member bearing the layer's name replaces what an earlier one gave.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> member;
      BString memberName;
      if (FAILED(members->get_Layer(i, &member)) || !member || FAILED(member->get_Name(memberName.Out()))) continue;
      // The result is ignored on purpose of the loop: a like-named member that is no feature layer
      // leaves the table found so far, while one with an empty feature class clears it.
      if (String(memberName.c_str()).EqualsNoCase(name.c_str())) FeatureTable(member, table);
    }
    return table;
  }
  if (ComPtr<IMELayerDataObject> own = held.As<IMELayerDataObject>()) {
    ComPtr<IUnknown> object;
    // A data object that is no table leaves the result empty.
    if (SUCCEEDED(own->get_DataObject(&object)) && object) table = object.As<ITable>();
  }
  return table;
}

// Standalone tables are asked before layers, so an id known to both means the table. An id known
// to neither reaches LayerQueryTable as a null layer and gives an empty table.
ComPtr<ITable> GetQueryTable(ServiceInstance* instance, LONG id) {
  if (!instance || !instance->engine) return nullptr;
  const DynamicMapService& engine = *instance->engine;
  if (IMEStandaloneTable* standalone = engine.StandaloneTable(id)) {
    ComPtr<ITable> table;
    standalone->get_DataSource(&table);
    return table;
  }
  return LayerQueryTable(engine.Layer(id));
}

// Values other than 0 and 1 give an empty text, which callers have to tell apart from a keyword.
BString ImageReturnTypeToString(LONG type) {
  if (type == 0) return BString(L"ovraImageReturnURL");
  if (type == 1) return BString(L"ovraImageReturnMimeData");
  return BString();
}

// The valid options are negative numbers themselves, so a caller must compare with E_FAIL to
// detect an unknown keyword; testing for a value below zero would reject all five. The match is
// exact, including case.
LONG IdentifyOptionFromString(const wchar_t* text) {
  static const struct {
    const wchar_t* text;
    LONG value;
  } kOptions[] = {{L"ovraIdentifyTopmost", -3},
                  {L"ovraIdentifyAllLayers", -1},
                  {L"ovraIdentifyVisibleLayers", -2},
                  {L"ovraIdentifyTopOneWithHTMLPopup", -4},
                  {L"ovraIdentifyVisibleWithHTMLPopup", -5}};
  if (text)
    for (const auto& option : kOptions)
      if (std::wcscmp(text, option.text) == 0) return option.value;
  return E_FAIL;
}

LONG UnitsFromString(BString text) {
  // A unit's value is its position plus one: ovraInches is 1, ovraMeters 9 and ovraDecimeters 12.
  // New units can only go at the end without renumbering the others.
  static const wchar_t* const kUnits[] = {L"ovraInches",      L"ovraPoints",      L"ovraFeet",
                                          L"ovraYards",       L"ovraMiles",       L"ovraNauticalMiles",
                                          L"ovraMillimeters", L"ovraCentimeters", L"ovraMeters",
                                          L"ovraKilometers",  L"ovraDecimalDegrees", L"ovraDecimeters"};
  // A null text counts as unknown units, 0, whereas a keyword that matches nothing ends in E_FAIL.
  if (!text.get()) return 0;
  for (size_t i = 0; i < std::size(kUnits); ++i)
    if (text.str() == kUnits[i]) return static_cast<LONG>(i + 1);
  if (text.str() == L"ovraUnknownUnits") return 0;
  return E_FAIL;
}

// Creates the reference once per holder; later calls only copy the pointer out, so all callers
// share one object and a change made through it shows for everyone.
HRESULT CreateUTCTimeZone(ComPtr<ITimeReference>& holder, ITimeReference** out) {
  if (!out) return E_POINTER;
  if (!holder) {
    ComPtr<ITimeReference> reference;
    HRESULT hr = TryCreateAs<ITimeReference>(reference, CLSID_TimeReference);
    if (FAILED(hr)) return hr;
    // Both daylight saving and dynamic adjustment rules are turned off, so times read with this
    // reference are not shifted by season.
    reference->put_RespectsDaylightSaving(VARIANT_FALSE);
    reference->put_RespectsDynamicAdjustmentRules(VARIANT_FALSE);
    ComPtr<ITimeZoneFactory> zones = CreateAs<ITimeZoneFactory>(CLSID_TimeZoneInfo);
    ComPtr<ITimeZoneInfo> utc;
    if (zones && SUCCEEDED(zones->GetTimeZone(BString(L"UTC"), &utc))) reference->putref_TimeZone(utc);
    // The holder is filled only after the set-up, so a failed creation leaves it empty and the
    // next call tries again.
    holder = reference;
  }
  return holder.CopyTo(out);
}

// The lease inside `found` ends on return; the reference that HandOut adds is what the caller
// keeps. S_OK can come with a null map.
HRESULT Osmirex::GetMap(BSTR mapName, IUnknown** map) {
  if (!map) return E_POINTER;
  MapInstance found(this, mapName);
  if (!found.Engine()) return E_INVALIDARG;
  return HandOut<IUnknown>(found.Engine()->GetMap(), map);
}

// An id for which the engine has no layer is no error here: the caller gets S_OK with a null layer
// and must test the pointer.
HRESULT Osmirex::GetLayer(BSTR mapName, LONG layerId, IUnknown** layer) {
  if (!layer) return E_POINTER;
  MapInstance found(this, mapName);
  if (!found.Engine()) return E_INVALIDARG;
  return HandOut<IUnknown>(found.Engine()->Layer(layerId), layer);
}

// Passes on the engine's answer with S_OK whatever it is, so the id itself tells whether the layer
// was found.
HRESULT Osmirex::GetLayerID(BSTR mapName, IUnknown* layer, LONG* layerId) {
  if (!layerId) return E_POINTER;
  MapInstance found(this, mapName);
  if (!found.Engine()) return E_INVALIDARG;
  ComPtr<IMELayer> meLayer;
  if (layer) meLayer.QueryFrom(layer);
  *layerId = found.Engine()->LayerID(meLayer);
  return S_OK;
}

HRESULT Osmirex::GetTable(BSTR mapName, LONG tableId, IUnknown** tableDefinition) {
  if (!tableDefinition) return E_POINTER;
  MapInstance found(this, mapName);
  if (!found.Engine()) return E_INVALIDARG;
  ComPtr<ICIMStandaloneTableDefinition> definition = TableDefinition(found.Engine(), tableId);
  // The local pointer drops its reference at the end of the method, so the one added here keeps
  // the definition alive for the caller.
  return HandOut<IUnknown>(definition.get(), tableDefinition);
}

// Returns S_OK even for a table the engine does not know, unlike GetDefaultTableID, which turns -1
// into E_FAIL.
HRESULT Osmirex::GetTableID(BSTR mapName, IUnknown* table, LONG* tableId) {
  if (!tableId) return E_POINTER;
  MapInstance found(this, mapName);
  if (!found.Engine()) return E_INVALIDARG;
  *tableId = TableIdOf(found.Engine(), table);
  return S_OK;
}

HRESULT Osmirex::RegisterDynamicLayerProvider(IDynamicLayerProvider* provider) {
  // The null name selects the first instance, so in a service of dynamic maps only there is none
  // and the call fails with E_INVALIDARG. That check comes before the one for a null provider.
  MapInstance found(this, nullptr);
  if (!found.Engine()) return E_INVALIDARG;
  if (!provider) return E_POINTER;
  return found.Engine()->RegisterDynamicLayerProvider(provider);
}

HRESULT Osmirex::GetDefaultTable(LONG tableId, ITable** table) {
  MapInstance found(this, nullptr);
  if (!found.Engine()) return E_INVALIDARG;
  if (!table) return E_POINTER;
  HandOut<ITable>(found.Engine()->Table(tableId), table);
  // HandOut succeeds with null too, so the pointer is tested to report an unknown table.
  return *table ? S_OK : E_FAIL;
}

HRESULT Osmirex::GetDefaultTableID(IUnknown* table, LONG* tableId) {
  MapInstance found(this, nullptr);
  if (!found.Engine()) return E_INVALIDARG;
  if (!tableId) return E_POINTER;
  *tableId = TableIdOf(found.Engine(), table);
  // The id is written in both cases; -1 reaches the caller together with E_FAIL.
  return *tableId == -1 ? E_FAIL : S_OK;
}

HRESULT Osmirex::SetExportObject(IUnknown* exportObject) {
  // Assigns only when the object differs, and returns S_OK even if there is no instance to hold
  // it.
  if (ServiceInstance* instance = RequestInstance(this))
    if (instance->exportObject.get() != exportObject) instance->exportObject = exportObject;
  return S_OK;
}

HRESULT Osmirex::SetOwnershipBasedAccessControl(VARIANT_BOOL enabled) {
  // In dynamic-services mode the setting is accepted without effect; otherwise it goes to each
  // listed instance, not just the request's.
  if (instances.dynamicServices) return S_OK;
  for (ServiceInstance* instance : instances.instances)
    if (instance) instance->ownershipBasedAccessControl = enabled == VARIANT_TRUE;
  return S_OK;
}

HRESULT Osmirex::Reconnect(const wchar_t* documentPath) {
  ServiceInstance* instance = RequestInstance(this);
  // The new path is stored before connecting, so the instance already carries it while Connect
  // runs. A null instance is passed on to Connect as it is.
  if (instance) instance->documentPath = String(documentPath);
  ErrorCollectionHelper errors(L"");
  return Connect(this, instance, documentPath, &errors, false);
}

HRESULT Osmirex::GetDateFieldTimeReference(IUnknown** timeReference) {
  if (!timeReference) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  HandOut<IUnknown>(instance ? instance->dateFieldTimeReference.get() : nullptr, timeReference);
  // No instance and an instance without a reference both end in E_FAIL with a null pointer.
  return *timeReference ? S_OK : E_FAIL;
}

// Finds the time dimension of a standalone table or, failing that, of a layer, and then decides
// whether the preferred time reference applies. The error codes differ: no instance is E_FAIL, an
// instance without an engine E_POINTER.
HRESULT Osmirex::GetLayerTimeReference(LONG layerId, IUnknown** timeReference) {
  if (!timeReference) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_FAIL;
  if (!instance->engine) return E_POINTER;
  ComPtr<ICIMTimeDimension> time;
  HRESULT hr = E_FAIL;
  // As in GetQueryTable the table wins over a layer of the same id. If neither exists `hr` keeps
  // its initial E_FAIL.
  if (ComPtr<ICIMStandaloneTableDefinition> table = TableDefinition(instance->engine.get(), layerId))
    hr = table->get_TimeDimension(&time);
  else if (IMELayer* layer = instance->engine->Layer(layerId))
    hr = layer->get_TimeDimension(&time);
  if (hr != S_OK || !time) return E_FAIL;
  // A time-aware layer without a zone of its own has no time reference; every other
  // layer reads in the preferred time zone.
  VARIANT_BOOL useTime = VARIANT_FALSE;
  BString zone;
  time->get_UseTime(&useTime);
  time->get_TimeZone(zone.Out());
  // With time in use and a zone named, or with time not in use, the preferred reference is
  // returned; with time in use and an empty zone the result is null and the call fails.
  IUnknown* result = !useTime || !zone.IsEmpty() ? instance->preferredTimeReference.get() : nullptr;
  HandOut<IUnknown>(result, timeReference);
  return result ? S_OK : E_FAIL;
}

// Without an instance the answer is VARIANT_FALSE with S_OK, so it cannot be told from an instance
// whose flag is off.
HRESULT Osmirex::GetDatesInUnknownTimezone(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  *value = instance && instance->DatesInUnknownTimezone ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Osmirex::SetHalvaneService(VARIANT_BOOL value) {
  // Any value other than 0 turns the flag on, not only VARIANT_TRUE.
  if (ServiceInstance* instance = RequestInstance(this)) instance->isHalvaneService = value != 0;
  return S_OK;
}

HRESULT Osmirex::GetHalvaneService(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  *value = instance && instance->isHalvaneService ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace ovra
