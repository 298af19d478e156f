/*
 * Keeps the map service's instances: their creation, record limits, lookup by map name and
 * removal. The list owns its instances through raw pointers and deletes them when it is cleared;
 * instances added on demand can go earlier, when their last lease is released. While
 * dynamicServices is set, the list takes no new instances and lookups answer the current one. The
 * cloning functions at the end give an on-demand instance time references of its own.
 */
#include "service/ServiceInstance.h"

#include <algorithm>
#include <cstdlib>

#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Streams.h>
#include <ole/persist.h>
#include <Qzbase/TimeObjects.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "service/DynamicServiceCache.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceClassIds.h"
#include "service/TemporaryFonts.h"

namespace ovra {
namespace {

// The creation result is dropped, so a class that can't be created leaves a null member instead of
// failing the constructor.
ComPtr<IUnknown> CreateInHouse(REFCLSID clsid, REFIID iid) {
  ComPtr<IUnknown> object;
  CreateByClassId(clsid, iid, object.OutVoid());
  return object;
}

// An unset or empty TMPDIR falls back to /tmp, so there is a last character to test. The result
// ends in one added slash at most: "/tmp" becomes "/tmp/", and "/var/tmp/" stays.
String TempPath() {
  const char* dir = std::getenv("TMPDIR");
  String path = String::FromUtf8(dir && *dir ? dir : "/tmp");
  if (path.str().back() != L'/') path += L"/";
  return path;
}

}  // namespace

ServiceInstance::ServiceInstance()
    : documentInfo(CreateAs<IPropertySet>(CLSID_PropertySet)),
      cacheControlInfo(CreateInHouse(CLSID_CacheControlInfo, IID_CacheControlInfo)),
      physicalOutputDirectory(TempPath()),
      serviceProperties(CreateAs<IPropertySet>(CLSID_PropertySet)),
      fontManager(CreateAs<IKRGFontManager>(CLSID_FontManager)) {}

ServiceInstance::~ServiceInstance() { Clear(); }

// Drops what the instance holds but keeps its names and settings. The fonts are looked up by the
// instance's address, so they must go before the object does.
void ServiceInstance::Clear() {
  engine.reset();
  layerRecheckList.clear();
  heldObjects.clear();
  cacheRecord.reset();
  layerCaches.clear();
  // The instance's fonts are uninstalled with it.
  RemoveTempFonts(this);
}

// The outer key is the limit kind, the inner one the geometry type. The argument fills just one
// cell, kind 2 with type 0, and the instance's MaxRecordCount is left alone.
void SetDefaultRecordLimits(ServiceInstance* instance, int32_t maxRecordCount) {
  if (!instance) return;
  instance->recordLimits = {
      {1, {{0, 32000}, {1, 32000}, {3, 8000}, {4, 4000}}},
      {2, {{0, maxRecordCount}, {1, 8000}, {3, 4000}, {4, 4000}}},
  };
}

HRESULT GetRecordLimit(const ServiceInstance* instance, int32_t geometryType, int32_t limitKind, int16_t applyFactor,
                       int32_t* limit) {
  if (!limit) return E_POINTER;
  *limit = 0;
  if (!instance) return E_POINTER;
  if (geometryType == 9) geometryType = 4;
  *limit = instance->MaxRecordCount;
  if (limitKind == 0) return S_OK;
  auto kind = instance->recordLimits.find(limitKind);
  if (kind == instance->recordLimits.end()) return S_OK;
  auto entry = kind->second.find(geometryType);
  if (entry == kind->second.end()) return S_OK;
  *limit = entry->second;
  if (applyFactor) *limit = static_cast<int32_t>(static_cast<float>(entry->second) * instance->MaxRecordCountFactor);
  return S_OK;
}

HRESULT Osmirex::QueryRecordLimit(LONG geometryType, LONG limitKind, VARIANT_BOOL applyFactor, LONG* limit) {
  if (!limit) return E_POINTER;
  *limit = 0;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_UNEXPECTED;
  int32_t value = 0;
  HRESULT hr = ovra::GetRecordLimit(instance, geometryType, limitKind, applyFactor ? 1 : 0, &value);
  *limit = value;
  return hr;
}

ServiceInstanceList::~ServiceInstanceList() { ClearServiceInstances(this); }

// Leaves an empty list that can be filled again. Instance pointers taken from the list are invalid
// afterwards, and since a lease's Release reads its instance, leases must end first.
void ClearServiceInstances(ServiceInstanceList* list) {
  if (!list) return;
  // The cached services hold instances of their own and may use the host's.
  delete list->dynamicServiceCache;
  list->dynamicServiceCache = nullptr;
  list->dynamicServices = false;
  for (ServiceInstance* instance : list->instances) delete instance;
  list->instances.clear();
  list->current = nullptr;
}

// The list takes ownership of `instance`, which must not be in it already, because the clearing
// step deletes what the list holds.
void ResetServiceInstanceList(ServiceInstanceList* list, const ServerLogger* logger, Osmirex* owner,
                              ServiceInstance* instance) {
  ClearServiceInstances(list);
  list->owner = owner;
  list->logger = logger;
  list->instances.push_back(instance);
  list->current = instance;
}

// On -1 the caller still owns the instance. A returned index holds only until an instance is
// erased, since later ones then move down.
int32_t AddServiceInstance(ServiceInstanceList* list, ServiceInstance* instance) {
  if (list->dynamicServices) return -1;
  list->instances.push_back(instance);
  return static_cast<int32_t>(list->instances.size() - 1);
}

ServiceInstance* FindServiceInstanceByMapName(const ServiceInstanceList* list, const wchar_t* mapName) {
  if (!list) return nullptr;
  // The name is not compared in this mode: the current instance answers for every map.
  if (list->dynamicServices && list->current) return list->current;
  for (ServiceInstance* instance : list->instances) {
    if (instance && instance->engine && !instance->mapName.IsEmpty() && instance->mapName.EqualsNoCase(mapName))
      return instance;
  }
  return nullptr;
}

// The return value and *out are the same string, so it is to be freed once. Both are null for a
// bad index or an instance without an engine.
BSTR GetInstanceMapName(const ServiceInstanceList* list, BSTR* out, int32_t index) {
  if (!out) return nullptr;
  *out = nullptr;
  if (!list || index < 0 || static_cast<size_t>(index) >= list->instances.size()) return nullptr;
  const ServiceInstance* instance = list->instances[index];
  if (instance && instance->engine) *out = SysAllocString(instance->mapName.c_str());
  return *out;
}

// Adds an instance for one more map, with its own engine and name and with service-wide settings
// copied from the first instance, which must exist. Null means nothing was added.
ServiceInstance* AddOnDemandInstance(ServiceInstanceList* list, std::shared_ptr<DynamicMapService> engine,
                                     const wchar_t* mapName) {
  if (!list || !engine || list->dynamicServices || list->instances.empty() || !list->instances.front()) return nullptr;
  const ServiceInstance& first = *list->instances.front();
  auto instance = std::make_unique<ServiceInstance>();
  instance->engine = std::move(engine);
  instance->mapName = String(mapName ? mapName : L"");
  instance->ownershipBasedAccessControl = first.ownershipBasedAccessControl;
  instance->StandardizedQueries = first.StandardizedQueries;
  instance->imageReturnType = first.imageReturnType;
  instance->ensureUniqueRelationshipIds = first.ensureUniqueRelationshipIds;
  instance->useGdbRelationshipIds = first.useGdbRelationshipIds;
  instance->serviceName = first.serviceName;
  instance->dateFieldsRespectsDaylightSaving = first.dateFieldsRespectsDaylightSaving;
  instance->preferredRespectsDaylightSaving = first.preferredRespectsDaylightSaving;
  instance->DatesInUnknownTimezone = first.DatesInUnknownTimezone;
  // The time references are the instance's own copies; a failed copy leaves none.
  auto cloneReference = [](IUnknown* source) {
    ComPtr<IUnknown> copy;
    ComPtr<ITimeReference> reference;
    if (source && SUCCEEDED(CloneObject(source, &copy)) && copy) reference.QueryFrom(copy.get());
    return reference.As<IUnknown>();
  };
  instance->dateFieldTimeReference = cloneReference(first.dateFieldTimeReference.get());
  instance->preferredTimeReference = cloneReference(first.preferredTimeReference.get());
  if (first.ExifInfoEnabled) instance->ExifInfoEnabled = true;
  instance->physicalOutputDirectory = instance->engine->PhysicalOutputDirectory();
  instance->createdOnDemand = true;
  // The unique_ptr keeps ownership until the list has accepted the instance, so a refusal destroys
  // it here.
  if (AddServiceInstance(list, instance.get()) < 0) return nullptr;
  return instance.release();
}

// Forgetting the instance first makes a second call harmless. Only on-demand instances are
// counted: with two leases, the first Release goes from 2 to 1 and keeps the instance, the second
// reaches 0 and deletes it. While dynamicServices is set, the count still falls but the instance
// stays.
void ServiceInstanceLease::Release() {
  ServiceInstance* instance = instance_;
  instance_ = nullptr;
  if (!list_ || !instance || !instance->createdOnDemand) return;
  if (--instance->useCount > 0 || list_->dynamicServices) return;
  auto found = std::find(list_->instances.begin(), list_->instances.end(), instance);
  if (found == list_->instances.end()) return;
  list_->instances.erase(found);
  // Moves `current` off the instance about to be deleted, so it can't dangle.
  if (list_->current == instance) list_->current = list_->instances.empty() ? nullptr : list_->instances.front();
  delete instance;
}

// Prefers the object's own IClone and falls back to saving and reloading it when that is not
// supported, fails or yields nothing.
HRESULT CloneObject(IUnknown* source, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IClone> clone;
  if (source && SUCCEEDED(clone.QueryFrom(source)) && clone) {
    ComPtr<IClone> copy;
    if (SUCCEEDED(clone->Clone(&copy)) && copy) return copy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  return CloneObjectThroughStream(source, out);
}

// Copies by writing the class id and the saved state to a memory stream, then creating that class
// and loading it. Each step runs only if those before it succeeded, so the first error is
// returned.
HRESULT CloneObjectThroughStream(IUnknown* source, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IPersistStream> persist;
  if (!source || FAILED(persist.QueryFrom(source)) || !persist) return E_INVALIDARG;
  ComPtr<IStream> stream;
  HRESULT hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid());
  CLSID clsid{};
  if (SUCCEEDED(hr)) hr = persist->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = stream->Write(&clsid, sizeof clsid, nullptr);
  if (SUCCEEDED(hr)) hr = persist->Save(stream, TRUE);
  LARGE_INTEGER start{};
  // Writing left the position at the end, so reading must start over from the class id.
  if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  // Loaded back as the class the stream names.
  CLSID saved{};
  ULONG read = 0;
  // A read may succeed with fewer bytes than asked for; a partial class id counts as E_FAIL.
  if (SUCCEEDED(hr) && (FAILED(hr = stream->Read(&saved, sizeof saved, &read)) || read != sizeof saved))
    hr = FAILED(hr) ? hr : E_FAIL;
  ComPtr<IPersistStream> loaded;
  if (SUCCEEDED(hr)) hr = QzCreateInstance(saved, nullptr, CLSCTX_ALL, IID_IPersistStream, loaded.OutVoid());
  if (SUCCEEDED(hr) && !loaded) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = loaded->Load(stream);
  if (SUCCEEDED(hr)) hr = loaded->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  return hr;
}

}  // namespace ovra
