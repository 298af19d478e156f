/*
 * Turns a map service's property set into settings on a ServiceInstance, and copies the values
 * used into a second set, the record. LoadInstanceProperties reads limits, flags, time zones and
 * cache settings. LoadOtherPropertiesAfterInstanceCreation sets up output directories, the output
 * store, antialiasing and dynamic folder workspaces, and passes some of them on to the instance's
 * engine when there is one. Order matters in both: cache flags decide whether scales are read, and
 * the output store must be in place before the virtual output directory is built. The free
 * functions fill the document information and fetch the service item, whose cached copy is guarded
 * by a mutex on the instance.
 */
#include "service/MapServiceLoader.h"

#include <unistd.h>

#include <cmath>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/ByteEncoder.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>
#include <Plandra/CacheControlInfo.h>
#include <Plandra/CloudStorage.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ConnectionFileWorkspace.h>
#include <Tabulon/GdbCoreUtil.h>

#include <Osmirex/ClassIds.h>
#include "frame/ClassTable.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/DynamicLayerProviderInterfaces.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/SafeArray.h"
#include "service/ServiceInstance.h"
#include "service/ServiceNames.h"

namespace ovra {
namespace {

// Clears the value first, so a Variant reused for several keys does not carry the last key's value
// into the next one. A null property set gives E_POINTER, which callers testing for S_OK treat
// like a missing key.
HRESULT Lookup(IPropertySet* properties, BSTR key, Variant& value) {
  value.Clear();
  return properties ? properties->GetProperty(key, &value) : E_POINTER;
}

// Callers may pass a null record when they don't need the copy. A failure to store is ignored, so
// recording cannot stop a load.
void Record(IPropertySet* record, BSTR key, const VARIANT& value) {
  if (record) record->SetProperty(key, value);
}

bool IsText(const Variant& value) { return value.vt == VT_BSTR; }
bool IsNonEmptyText(const Variant& value) { return IsText(value) && value.bstrVal && *value.bstrVal; }
const wchar_t* TextOf(const Variant& value) { return IsText(value) && value.bstrVal ? value.bstrVal : L""; }
// A value compared with "true": only text counts, without regard to case.
bool IsTrueText(const Variant& value) { return IsText(value) && String(TextOf(value)).EqualsNoCase(L"true"); }
VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The type asked for must fit T, because T alone picks the union member read: VT_R8 for double,
// VT_R4 for float, VT_I4 for the rest. On failure *out is left as it was, so callers can preset it
// with a default.
template <class T>
bool Convert(const Variant& value, VARTYPE type, T* out) {
  // Converting a copy keeps the caller's value in its original type, for recording or for another
  // test.
  Variant copy(value);
  if (copy.IsEmpty() || !copy.ChangeType(type)) return false;
  if constexpr (std::is_same_v<T, double>) *out = copy.dblVal;
  else if constexpr (std::is_same_v<T, float>) *out = copy.fltVal;
  else *out = copy.lVal;
  return true;
}

// A 32-bit setting taken when the key converts and is 0 or more; recorded always.
void ReadCount(IPropertySet* properties, IPropertySet* record, BSTR key, int32_t* target) {
  Variant value;
  bool found = Lookup(properties, key, value) == S_OK;
  // Recorded before any check, so the record shows what was configured even when the value is then
  // refused.
  Record(record, key, value);
  int32_t number = 0;
  // With the text "500" the target becomes 500; "-1" converts too but fails the range test, and
  // the target keeps its earlier value.
  if (found && Convert(value, VT_I4, &number) && number >= 0) *target = number;
}

// A text key's "true" test when present; the instance value stays when absent.
void ReadFlag(IPropertySet* properties, BSTR key, VARIANT_BOOL* target) {
  Variant value;
  // Presence alone is enough to overwrite the target: a value that is not text, or any text but
  // "true", sets VARIANT_FALSE.
  if (Lookup(properties, key, value) == S_OK) *target = ToVariantBool(IsTrueText(value));
}

// Rows of non-empty text only.
void ReadNonEmptyFlag(IPropertySet* properties, BSTR key, VARIANT_BOOL* target) {
  Variant value;
  // Here an empty text or a value of another type counts as not given and leaves the target alone,
  // unlike in ReadFlag.
  if (Lookup(properties, key, value) == S_OK && IsNonEmptyText(value)) *target = ToVariantBool(IsTrueText(value));
}

// Rows 24-27: each missing key is logged at level 5. The client-caching setting goes to
// the instance's cache control information ("true" allowed, other text not; allowed when
// the key is missing).
void LoadCacheFlags(const ServerLogger& logger, IPropertySet* properties, ServiceInstance* instance) {
  // A null target marks a key that has no VARIANT_BOOL field on the instance; the loop then only
  // logs its absence.
  struct Row {
    BSTR key;
    VARIANT_BOOL* target;
    LogMessageId message;
  };
  const Row rows[] = {
      {props::IsCached, &instance->IsCached, logmsg::kIsCachedMissing},
      {props::CacheOnDemand, &instance->CacheOnDemand, logmsg::kCacheOnDemandMissing},
      {props::IgnoreCache, &instance->IgnoreCache, logmsg::kIgnoreCacheMissing},
      {props::ClientCachingAllowed, nullptr, logmsg::kClientCachingAllowedMissing},
  };
  for (const Row& row : rows) {
    Variant value;
    if (Lookup(properties, row.key, value) != S_OK)
      logger.LogMessage(5, L"MapServiceLoader::LoadInstanceProperties", row.message.code,
                        String(row.message.textId, ResourceModule()));
    else if (row.target)
      *row.target = ToVariantBool(IsTrueText(value));
  }
  // Looked up again because the loop's value is gone by now. Without a cache control object the
  // setting is dropped.
  if (ComPtr<ICacheControlInfo> control = instance->cacheControlInfo.As<ICacheControlInfo>()) {
    Variant value;
    const bool found = Lookup(properties, props::ClientCachingAllowed, value) == S_OK;
    control->put_ClientCachingAllowed(ToVariantBool(!found || IsTrueText(value)));
  }
}

// A scale of a cached service: a double as it is, a text parsed as a number.
void ReadScale(IPropertySet* properties, BSTR key, double* target) {
  Variant value;
  if (Lookup(properties, key, value) != S_OK) return;
  // Values of other types, an integer for instance, leave the target alone; the caller has set it
  // to 0.0 beforehand.
  if (value.vt == VT_R8) {
    *target = value.dblVal;
  } else if (IsText(value)) {
    double number = 0.0;
    if (Convert(value, VT_R8, &number)) *target = number;
  }
}

// An integer level is taken as it is, a text level through the service object's
// level-of-detail converter (ignored without one, or when the converter refuses it).
void ReadLevelOfDetail(IUnknown* converter, IPropertySet* properties, BSTR key, int32_t* target) {
  Variant value;
  if (Lookup(properties, key, value) != S_OK) return;
  if (value.vt == VT_I4) {
    *target = value.lVal;
  } else if (value.vt == VT_BSTR) {
    LONG level = 0;
    // The level goes through a local so that a failed parse cannot disturb the target.
    if (ComPtr<IByteEncoder> encoder = ComPtr<IUnknown>(converter).As<IByteEncoder>();
        encoder && SUCCEEDED(encoder->ParseLevelOfDetail(value.bstrVal, &level)))
      *target = level;
  }
}

// Matches without regard to case. Unknown or empty text gives 0, which AntialiasingText shows as
// "None". The codes are not consecutive, so a change here must be made in AntialiasingText as
// well.
int32_t AntialiasingCode(const wchar_t* text) {
  String mode(text);
  if (mode.EqualsNoCase(L"FASTEST")) return 1;
  if (mode.EqualsNoCase(L"FAST")) return 3;
  if (mode.EqualsNoCase(L"NORMAL")) return 6;
  if (mode.EqualsNoCase(L"BEST")) return 8;
  return 0;
}

// The fallback differs from AntialiasingCode: text that is neither "NONE" nor "NORMAL", the empty
// text included, gives 2, shown as "Force" by TextAntialiasingText.
int32_t TextAntialiasingCode(const wchar_t* text) {
  String mode(text);
  if (mode.EqualsNoCase(L"NONE")) return 0;
  if (mode.EqualsNoCase(L"NORMAL")) return 1;
  return 2;
}

// The way back from AntialiasingCode. A code it does not produce, such as 2, gives an empty text.
const wchar_t* AntialiasingText(int32_t code) {
  switch (code) {
    case 1: return L"Fastest";
    case 3: return L"Fast";
    case 6: return L"Normal";
    case 8: return L"Best";
    case 0: return L"None";
    default: return L"";
  }
}

const wchar_t* TextAntialiasingText(int32_t code) {
  switch (code) {
    case 0: return L"None";
    case 1: return L"Normal";
    case 2: return L"Force";
    default: return L"";
  }
}

ComPtr<IUnknown> AsUnknown(IUnknown* object) { return ComPtr<IUnknown>(object); }

// A null text is stored as an empty one, so the key is written even when the document has nothing
// to say.
void SetInfo(IPropertySet* info, const wchar_t* key, const wchar_t* text) {
  if (!info) return;
  Variant value(text ? text : L"");
  info->SetProperty(BString(key), value);
}

}  // namespace

// The instance is dereferenced here already and must not be null. The object may be null:
// LoadInstanceProperties checks it before asking for its level-of-detail converter.
MapServiceLoader::MapServiceLoader(const ServerLogger& logger, Osmirex* object, ServiceInstance* instance)
    : logger_(logger), object_(object), instance_(instance), serviceName_(instance->serviceName) {}

// Applies the keys in an order that later steps rely on: the record count before the limits
// derived from it, the cache flags before the scales, and the copying of leftover keys at the end.
// Most unusable values are passed over; the one failure returned is E_INVALIDARG for contradictory
// cache flags.
HRESULT MapServiceLoader::LoadInstanceProperties(IPropertySet* properties, IPropertySet* record) {
  static const wchar_t kMethod[] = L"MapServiceLoader::LoadInstanceProperties";
  ServiceInstance* in = instance_;
  // The results of both calls are not looked at: a zone that cannot be resolved is logged by the
  // function itself and the load goes on.
  LoadDateFieldTimeZones(logger_, in, properties, props::dateFieldsTimezoneID, props::dateFieldsRespectsDayLightSavingTime,
                         record, kMethod);
  LoadDateFieldTimeZones(logger_, in, properties, props::preferredTimezoneID,
                         props::preferredTimezoneRespectsDayLightSavingTime, record, kMethod);

  Variant value;
  if (Lookup(properties, props::datesInUnknownTimezone, value) == S_OK && IsTrueText(value))
    in->DatesInUnknownTimezone = true;

  // The geodatabase library's setting is the starting point and the key can only switch the option
  // on. If the library enforces SQL-92 and the key says "false", StandardizedQueries stays true.
  bool enforce = false;
  GdbCoreUtil::EnforceSQL92Validation(&enforce);
  in->StandardizedQueries = enforce;
  if (Lookup(properties, props::standardizedQueries, value) == S_OK) {
    Record(record, props::standardizedQueries, value);
    if (IsTrueText(value)) in->StandardizedQueries = true;
  } else {
    // With no key given, the record receives the value actually in force.
    Record(record, props::standardizedQueries, Variant(in->StandardizedQueries));
  }

  if (Lookup(properties, props::enableDynamicLayers, value) == S_OK) {
    Record(record, props::enableDynamicLayers, value);
    if (IsTrueText(value)) in->EnableDynamicLayers = true;
  }

  ReadCount(properties, record, props::MaxDomainCodeCount, &in->MaxDomainCodeCount);

  // A value that is neither text nor boolean is not applied; CopyRemainingProperties still carries
  // it into the record if the key is not there yet.
  if (Lookup(properties, props::enableLayerMetadata, value) == S_OK && (IsText(value) || value.vt == VT_BOOL)) {
    Record(record, props::enableLayerMetadata, value);
    in->EnableLayerMetadata = IsText(value) ? ToVariantBool(IsTrueText(value)) : value.boolVal;
  }

  ReadCount(properties, record, props::MaxRecordCount, &in->MaxRecordCount);
  if (Lookup(properties, props::maxRecordCountFactor, value) == S_OK) {
    Record(record, props::maxRecordCountFactor, value);
    // A factor that does not convert leaves the instance's factor in place, although the raw value
    // has been recorded.
    Convert(value, VT_R4, &in->MaxRecordCountFactor);
  }
  // Must follow the reading of MaxRecordCount, since it is handed the final number.
  SetDefaultRecordLimits(in, in->MaxRecordCount);

  if (Lookup(properties, props::allowFileGDBEdits, value) == S_OK) Record(record, props::allowFileGDBEdits, value);
  // Presence is kept in its own variable because the loop below needs both it and the value;
  // `value` must not be reused before `off` is computed.
  const bool schemaLockKey = Lookup(properties, props::SchemaLockingEnabled, value) == S_OK;
  Record(record, props::SchemaLockingEnabled, value);
  {
    // The data-source workspace factories; one that cannot be created is skipped.
    static constexpr CLSID kSchemaLockFactories[] = {
        OLE_GUID("{A06ADB96-D95C-11D1-AA81-00C04FA33A15}"), OLE_GUID("{DD48C96A-D92A-11D1-AA81-00C04FA33A15}"),
        OLE_GUID("{1D887452-D9F2-11D1-AA81-00C04FA33A15}"), tabulon::CLSID_PvqWorkspaceFactory,
        tabulon::CLSID_UnavailableConnectionFactory};
    // A missing key leaves the factories as they are. Locking is turned off only when the key is
    // present with something other than the text "true".
    const bool off = schemaLockKey && !IsTrueText(value);
    for (const CLSID& clsid : kSchemaLockFactories) {
      ComPtr<ISchemaLockSetting> setting;
      if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ISchemaLockSetting, setting.OutVoid())) || !setting) {
        // Clears the error information a failed creation may have left on the thread, so that it
        // is not reported with a later, unrelated failure.
        SetErrorInfo(0, nullptr);
        continue;
      }
      if (off) setting->DisableSchemaLocking();
    }
  }

  ReadFlag(properties, props::ExportTilesAllowed, &in->ExportTilesAllowed);
  // The count is read only when exporting is allowed, and that may come from the instance's
  // earlier value if the ExportTilesAllowed key is absent.
  if (in->ExportTilesAllowed && Lookup(properties, props::MaxExportTilesCount, value) == S_OK)
    Convert(value, VT_I4, &in->MaxExportTilesCount);

  bool found = Lookup(properties, props::SupportedImageReturnTypes, value) == S_OK;
  Record(record, props::SupportedImageReturnTypes, value);
  // "MIME" in any case gives 1. A missing key or any other value gives 0, replacing whatever the
  // instance held.
  in->imageReturnType = found && String(TextOf(value)).EqualsNoCase(L"MIME") ? 1 : 0;

  ReadCount(properties, record, props::MaxBufferCount, &in->MaxBufferCount);
  ReadCount(properties, record, props::MaxImageHeight, &in->MaxImageHeight);
  ReadCount(properties, record, props::MaxImageWidth, &in->MaxImageWidth);
  found = Lookup(properties, props::MaxDpi, value) == S_OK;
  Record(record, props::MaxDpi, value);
  double dpi = 0.0;
  // Same rule as ReadCount, written out because the target is a double: 96.5 is kept with its
  // fraction, a negative number is ignored.
  if (found && Convert(value, VT_R8, &dpi) && dpi >= 0.0) in->MaxDpi = dpi;
  ReadCount(properties, record, props::MaxSampleSize, &in->MaxSampleSize);

  found = Lookup(properties, props::AccessInternalObjects, value) == S_OK;
  Record(record, props::AccessInternalObjects, value);
  Variant flag(value);
  // Unlike the text flags, this one takes whatever ChangeType can turn into a boolean. If it
  // cannot, the instance's value stays.
  if (found && flag.ChangeType(VT_BOOL)) in->AccessInternalObjects = flag.boolVal ? 1 : 0;

  if (Lookup(properties, props::tileServers, value) == S_OK && IsText(value)) in->TileServers = TextOf(value);
  found = Lookup(properties, props::DisableIdentifyRelates, value) == S_OK;
  Record(record, props::DisableIdentifyRelates, value);
  if (found && IsText(value)) in->DisableIdentifyRelates = ToVariantBool(IsTrueText(value));
  if (Lookup(properties, props::jobsDirectory, value) == S_OK && IsText(value)) in->JobsDirectory = TextOf(value);

  // Has to run before the branch on IsCached below, which depends on the flags set here.
  LoadCacheFlags(logger_, properties, in);
  ReadFlag(properties, props::createSuperTileOnDemand, &in->CreateSuperTileOnDemand);

  // Without a cache the other two cache flags have no meaning, so they and the scales are reset
  // whatever the keys say. The scale and level keys are not read in this case.
  if (!in->IsCached) {
    in->CacheOnDemand = VARIANT_FALSE;
    in->IgnoreCache = VARIANT_FALSE;
    in->MinScale = in->MaxScale = 0.0;
  } else if (in->CacheOnDemand && in->IgnoreCache) {
    logger_.LogMessage(5, kMethod, logmsg::kCacheOnDemandIgnoresCache.code,
                       String(logmsg::kCacheOnDemandIgnoresCache.textId, ResourceModule()));
    // Filling a cache on demand and ignoring it contradict each other. Leaving here skips the
    // remaining keys and the final copy, so the record is incomplete after this failure.
    return E_INVALIDARG;
  } else {
    // Zeroed first so that a missing or unreadable scale ends up as 0.0 and not as an earlier
    // value. The levels below are not reset: a missing level key keeps what the instance has.
    in->MinScale = in->MaxScale = 0.0;
    ReadScale(properties, props::minScale, &in->MinScale);
    ReadScale(properties, props::maxScale, &in->MaxScale);
    IUnknown* converter = object_ ? object_->levelOfDetailConverter.get() : nullptr;
    ReadLevelOfDetail(converter, properties, props::minLOD, &in->MinLOD);
    ReadLevelOfDetail(converter, properties, props::maxLOD, &in->MaxLOD);
  }

  ReadNonEmptyFlag(properties, props::disableCoordinateQuantization, &in->DisableCoordinateQuantization);
  ReadNonEmptyFlag(properties, props::failOnStartWhenDataInaccessible, &in->FailOnStartWhenDataInaccessible);
  if (Lookup(properties, props::exifInfoEnabled, value) == S_OK) {
    // Non-empty text decides either way, while a boolean can only switch the option on. Empty text
    // or a false boolean leaves it unchanged.
    if (IsNonEmptyText(value)) in->ExifInfoEnabled = IsTrueText(value);
    else if (value.vt == VT_BOOL && value.boolVal) in->ExifInfoEnabled = true;
  }
  if (Lookup(properties, props::isHalvaneService, value) == S_OK && IsTrueText(value)) in->isHalvaneService = true;
  if (Lookup(properties, props::useEstimateForExceedsLimit, value) == S_OK) {
    in->UseEstimateForExceedsLimit = IsTrueText(value);
    logger_.LogMessageFormat(100, kMethod, logmsg::kServicePropertySet.code, L"Service property '%s' set to %s.",
                             props::useEstimateForExceedsLimit.Get(),
                             in->UseEstimateForExceedsLimit ? L"true" : L"false");
  }

  // Comes last to pick up keys that were read above without being recorded, such as tileServers,
  // along with keys this method does not know.
  CopyRemainingProperties(properties, record);
  return S_OK;
}

// Sets up the physical directory, then the output store, then the virtual directory. The last two
// must stay in this order, because PutVirtualOutputDirectory looks at the store and the ServiceId.
// A failure of the physical directory or the store ends the load at once.
HRESULT MapServiceLoader::LoadOtherPropertiesAfterInstanceCreation(IPropertySet* properties, IPropertySet* record) {
  static const wchar_t kMethod[] = L"MapServiceLoader::LoadOtherPropertiesAfterInstanceCreation";
  Variant value;
  // A missing key leaves the physical directory untouched; a present value that is not text is
  // passed on as an empty path.
  if (Lookup(properties, props::OutputDir, value) == S_OK) {
    HRESULT hr = PutPhysicalOutputDirectory(logger_, instance_, TextOf(value));
    if (FAILED(hr)) {
      logger_.LogMessageFormat(1, kMethod, logmsg::kLoaderFailure.code,
                               L"PutPhysicalOutputDirectory failed for service %s.", serviceName_.c_str());
      return hr;
    }
  }
  Record(record, props::OutputDir, value);

  Variant serviceId, store;
  // Both keys must be non-empty text. With just one of them no store is set up, and this is not an
  // error.
  if (Lookup(properties, props::serviceId, serviceId) == S_OK && IsNonEmptyText(serviceId) &&
      Lookup(properties, props::outputStore, store) == S_OK && IsNonEmptyText(store)) {
    HRESULT hr = PutOutputStore(store.bstrVal, serviceId.bstrVal);
    if (FAILED(hr)) {
      logger_.LogMessageFormat(1, kMethod, logmsg::kLoaderFailure.code, L"PutOutputStore failed for service %s.",
                               serviceName_.c_str());
      return hr;
    }
  }

  // The lookup result is not tested: a missing key gives an empty text, and the call is still made
  // so that a ServiceId can form the directory by itself.
  Lookup(properties, props::VirtualOutputDir, value);
  PutVirtualOutputDirectory(instance_, TextOf(value));
  Record(record, props::VirtualOutputDir, value);

  bool found = Lookup(properties, props::AntialiasingMode, value) == S_OK;
  Record(record, props::AntialiasingMode, value);
  // A text that is not recognised still replaces the mode, with the fallback code; only a missing
  // or non-text value keeps the instance's mode.
  if (found && IsText(value)) instance_->AntialiasingMode = AntialiasingCode(TextOf(value));
  found = Lookup(properties, props::TextAntialiasingMode, value) == S_OK;
  Record(record, props::TextAntialiasingMode, value);
  if (found && IsText(value)) instance_->TextAntialiasingMode = TextAntialiasingCode(TextOf(value));

  // The same JSON text feeds two consumers: the data source manager, and the folder providers
  // registered with this instance's engine. A failed registration is logged at level 2 and does
  // not fail the load.
  if (Lookup(properties, props::dynamicDataWorkspaces, value) == S_OK && IsText(value)) {
    DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
    if (!manager) return E_POINTER;
    manager->Init(TextOf(value));
    if (FAILED(RegisterDynamicFolderWorkspace(logger_, instance_, TextOf(value))))
      logger_.LogMessageFormat(2, kMethod, logmsg::kLoaderFailure.code,
                               L"RegisterDynamicFolderWorkspace failed for service %s.", serviceName_.c_str());
  }
  return S_OK;
}

// An inaccessible folder is logged but not refused: the path is stored and S_OK returned all the
// same. Callers cannot tell from the result whether the folder is usable.
HRESULT MapServiceLoader::PutPhysicalOutputDirectory(const ServerLogger& logger, ServiceInstance* instance,
                                                     const wchar_t* path) {
  String directory(path);
  // The folder must exist and take new files.
  if (access(directory.ToUtf8().c_str(), W_OK | X_OK) != 0)
    logger.LogMessage(2, L"MapServiceLoader::PutPhysicalOutputDirectory", logmsg::kOutputDirectoryInaccessible.code,
                      String(logmsg::kOutputDirectoryInaccessible.textId, ResourceModule()));
  // Done after the access test, so the test sees the path as configured.
  EnsureTrailingSeparator(directory);
  instance->physicalOutputDirectory = directory;
  // The engine may not exist yet; the path then stays on the instance alone.
  if (instance->engine) instance->engine->SetPhysicalOutputDirectory(directory);
  return S_OK;
}

// Builds a store from JSON holding a "provider" text and an "info" object, and attaches it to the
// instance. The instance is changed only after the store has been created and has accepted the
// service id, so earlier failures leave its store and ServiceId as they were.
HRESULT MapServiceLoader::PutOutputStore(BSTR storeJson, BSTR serviceId) {
  static const wchar_t kMethod[] = L"MapServiceLoader::PutOutputStore";
  if (!storeJson && !serviceId) return E_POINTER;
  ComPtr<IJSONObject> store = CreateJSONObject();
  // The store's text holds its connection settings: messages name only the provider.
  if (!store || FAILED(store->FromJSONString(storeJson))) {
    logger_.LogMessage(1, kMethod, logmsg::kLoaderFailure.code, L"Unable to parse OutputStore property.");
    return E_FAIL;
  }
  ComPtr<IJSONObject> info;
  VARIANT_BOOL hasInfo = VARIANT_FALSE, hasProvider = VARIANT_FALSE;
  BString provider;
  store->GetChild(BString(L"info"), &info, &hasInfo);
  store->GetString(BString(L"provider"), provider.Out(), &hasProvider);
  // Both parts are required. The info object is kept out of the message below, which names the
  // provider alone.
  if (!hasInfo || !info || provider.IsEmpty()) {
    logger_.LogMessageFormat(1, kMethod, logmsg::kLoaderFailure.code,
                             L"outputStore property does not have required info and provider properties: %s .",
                             provider.c_str());
    return E_FAIL;
  }
  ComPtr<IStorageFactory> factory = CreateAs<IStorageFactory>(CLSID_StorageFactory);
  // A fresh object with just the provider and info is handed to the factory, so other keys in the
  // configured text do not reach it.
  ComPtr<IJSONObject> description = CreateJSONObject();
  ComPtr<ICloudStorage> created;
  if (!factory || !description || FAILED(description->AddString(BString(L"provider"), provider)) ||
      FAILED(description->AddObject(BString(L"info"), info)) || FAILED(factory->CreateStore(description, &created)) ||
      !created) {
    // The factory's error info may describe the settings: it is not passed on.
    SetErrorInfo(0, nullptr);
    logger_.LogMessageFormat(1, kMethod, logmsg::kOutputStore.code, L"Failed to initialize storage %s.",
                             provider.c_str());
    return E_FAIL;
  }
  HRESULT hr = created->put_ServiceId(serviceId);
  if (FAILED(hr)) {
    logger_.LogMessageFormat(1, kMethod, logmsg::kOutputStore.code, L"Failed to initialize storage %s.",
                             provider.c_str());
    return hr;
  }
  instance_->ServiceId = String(serviceId);
  if (logger_.WillLog(100))
    logger_.LogMessageFormat(100, kMethod, logmsg::kOutputStore.code, L"Initialized %s output store for serviceId: %s.",
                             provider.c_str(), serviceId ? serviceId : L"");
  ComPtr<ICloudStorage2> outputStore;
  // The instance holds the store through ICloudStorage2. An object without that interface leaves a
  // null store, and the failed result makes the caller stop its load.
  hr = created->QueryInterface(IID_ICloudStorage2, outputStore.OutVoid());
  instance_->outputStore = ComPtr<IUnknown>(outputStore.get());
  return hr;
}

// The text is trimmed and closed with a separator before the id is added. With a store in place,
// ServiceId "42" and no virtual directory so far, "/rest/out" becomes "/rest/out/" and then
// "/rest/out/42/"; an empty text becomes "42/".
HRESULT PutVirtualOutputDirectory(ServiceInstance* instance, const wchar_t* text) {
  String directory = String(text).Trim();
  EnsureTrailingSeparator(directory);
  // The id is added only while the instance has no virtual directory. A call made once one is set
  // stores its text without the id.
  if (instance->outputStore && !instance->ServiceId.IsEmpty() && instance->virtualOutputDirectory.IsEmpty()) {
    directory += instance->ServiceId;
    directory += L"/";
  }
  instance->virtualOutputDirectory = directory;
  if (instance->engine) instance->engine->SetVirtualOutputDirectory(directory);
  return S_OK;
}

// Takes a JSON array of objects with id, WorkspaceFactory and folderPath, and registers a layer
// provider for each folder entry. Text that is not an array is refused with E_INVALIDARG; an empty
// array gives S_OK.
HRESULT RegisterDynamicFolderWorkspace(const ServerLogger& logger, ServiceInstance* instance, const wchar_t* json) {
  ComPtr<IJSONArray> workspaces = CreateJSONArray();
  if (!workspaces || FAILED(workspaces->FromJSONString(BString(json)))) return E_INVALIDARG;
  LONG count = 0;
  workspaces->GetCount(&count);
  HRESULT result = S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(workspaces->GetObject(i, &element, &found)) || !found || !element) continue;
    BString id, factory, folder;
    element->GetString(BString(L"id"), id.Out(), &found);
    element->GetString(BString(L"WorkspaceFactory"), factory.Out(), &found);
    element->GetString(BString(L"folderPath"), folder.Out(), &found);
    // Entries for other factories are passed over without a message and do not affect the result.
    if (!String(factory.c_str()).EqualsNoCase(L"folderWorkspace")) continue;
    if (folder.IsEmpty() || access(folder.ToUtf8().c_str(), F_OK) != 0) {
      logger.LogMessage(1, L"Osmirex.Construct", logmsg::kFolderWorkspaceFailed.code,
                        L"FolderWorkspace registration fails for empty path.");
      continue;
    }
    ComPtr<IFolderDynamicLayerProvider> provider;
    ComPtr<IClassFactory> classObject;
    HRESULT hr = GetClassObject(CLSID_FolderDynamicLayerProvider, IID_IClassFactory, classObject.OutVoid());
    if (SUCCEEDED(hr)) hr = classObject->CreateInstance(nullptr, ole::iid_of<IFolderDynamicLayerProvider>(), provider.OutVoid());
    if (SUCCEEDED(hr)) {
      // Path and name are set before registration, so the engine receives a provider that is
      // already configured.
      provider->put_FolderPath(folder);
      provider->put_Name(id);
      // A missing interface or engine is turned into an error code here, so that the single
      // message below covers these cases as well as a failed creation.
      ComPtr<IDynamicLayerProvider> layers = provider.As<IDynamicLayerProvider>();
      if (!layers) hr = E_POINTER;
      else if (!instance || !instance->engine) hr = E_INVALIDARG;
      else hr = instance->engine->RegisterDynamicLayerProvider(layers);
    }
    if (FAILED(hr))
      logger.LogMessageFormat(1, L"Osmirex.Construct", logmsg::kFolderWorkspaceFailed.code,
                              L"FolderWorkspace registration fails for this path: %s", folder.c_str());
    result = hr;
  }
  return result;
}

// Serves both zone settings; the zone key decides which pair of instance fields is filled. Both
// keys must be present and non-empty variants, otherwise nothing is recorded or changed and the
// result is S_OK.
HRESULT LoadDateFieldTimeZones(const ServerLogger& logger, ServiceInstance* instance, IPropertySet* properties,
                               BSTR zoneKey, BSTR daylightKey, IPropertySet* record, const wchar_t* method) {
  Variant zone, daylight;
  if (Lookup(properties, zoneKey, zone) != S_OK || Lookup(properties, daylightKey, daylight) != S_OK ||
      zone.IsEmpty() || daylight.IsEmpty())
    return S_OK;
  Record(record, zoneKey, zone);
  Record(record, daylightKey, daylight);
  if (!IsText(zone)) return S_OK;
  // An empty text is a valid choice: the instance's time reference is left as it is, and the
  // default is only logged.
  if (!IsNonEmptyText(zone)) {
    logger.LogMessage(100, method, logmsg::kDefaultDateFieldTimeZone.code,
                      L"No time zone is specified for Date Fields. Default timezone for date field is UTC.");
    return S_OK;
  }
  const bool respects = IsTrueText(daylight);
  ComPtr<ITimeReference> reference = CreateAs<ITimeReference>(CLSID_TimeReference);
  ComPtr<ITimeZoneFactory> zones = CreateAs<ITimeZoneFactory>(CLSID_TimeZoneInfo);
  ComPtr<ITimeZoneInfo> resolved;
  // If either class could not be created, REGDB_E_CLASSNOTREG stands for it, and one branch
  // handles this and an unknown zone alike.
  HRESULT hr = reference && zones ? zones->GetTimeZone(zone.bstrVal, &resolved) : REGDB_E_CLASSNOTREG;
  if (FAILED(hr) || !resolved) {
    logger.LogMessageFormat(1, method, logmsg::kTimeZoneInfoFailed.code, L"Unable to initialize timezoneinfo: %s.",
                            TextOf(zone));
    // A call that succeeds without delivering a zone is reported as E_FAIL, so the caller does not
    // take it for success.
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The reference is completed before it is put on the instance, so a failure above leaves the
  // earlier reference in place.
  reference->put_RespectsDaylightSaving(ToVariantBool(respects));
  reference->put_RespectsDynamicAdjustmentRules(VARIANT_FALSE);
  reference->putref_TimeZone(resolved);
  if (String(zoneKey).EqualsNoCase(props::dateFieldsTimezoneID)) {
    instance->dateFieldTimeReference = AsUnknown(reference);
    instance->dateFieldsRespectsDaylightSaving = respects;
  } else if (String(zoneKey).EqualsNoCase(props::preferredTimezoneID)) {
    instance->preferredTimeReference = AsUnknown(reference);
    instance->preferredRespectsDaylightSaving = respects;
  }
  return S_OK;
}

// Adds to the record each property it does not hold yet and never overwrites one. If the names or
// values cannot be read, the record stays as it is.
void CopyRemainingProperties(IPropertySet* properties, IPropertySet* record) {
  if (!properties || !record) return;
  Variant names, values;
  if (FAILED(properties->GetAllProperties(&names, &values))) return;
  SafeArray nameArray(names), valueArray(values);
  LONG count = nameArray.Count();
  // Names and values are parallel arrays read by the same index, so there must be at least as many
  // values as names.
  if (!nameArray.IsArray() || !valueArray.IsArray() || count == 0 || valueArray.Count() < count) return;
  auto* nameData = static_cast<VARIANT*>(nameArray.AccessData());
  auto* valueData = static_cast<VARIANT*>(valueArray.AccessData());
  if (!nameData || !valueData) return;
  for (LONG i = 0; i < count; ++i) {
    // The name is converted in a copy, leaving the property set's array unchanged. Names that
    // cannot become text are skipped.
    Variant name(nameData[i]);
    if (!name.ChangeType(VT_BSTR)) continue;
    Variant present;
    if (record->GetProperty(name.bstrVal, &present) != S_OK) record->SetProperty(name.bstrVal, valueData[i]);
  }
}

// With fromServer the item is fetched and also replaces the cached one; without it the cached one
// is returned. S_OK comes with an item the caller must release, S_FALSE with a null one.
HRESULT GetServiceItemInfo(bool fromServer, ServiceInstance* instance, IUnknown** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (!instance) return S_FALSE;
  ComPtr<IUnknown> fetched;
  if (fromServer) {
    // Fetched outside the lock; only the swap of the cached item is guarded, and the
    // caller keeps its own reference to what was fetched.
    ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
    ComPtr<IServiceItemInfoProvider> provider = environment.As<IServiceItemInfoProvider>();
    ComPtr<IServiceItemInfo> info;
    if (provider)
      provider->GetServiceItemInfo(BString(instance->serviceName.c_str()), BString(L"MapServer"), BString(L""), &info);
    // Stays null if there is no provider or it delivers nothing; the swap below then empties the
    // cache as well.
    fetched = ComPtr<IUnknown>(info.get());
    // After the swap this holds the old item. It is declared outside the guarded block, so the old
    // item is released after the mutex has been unlocked.
    ComPtr<IUnknown> replaced = fetched;
    {
      std::lock_guard<std::mutex> guard(instance->serviceItemInfoLock);
      instance->serviceItemInfo.Swap(replaced);
    }
  } else {
    std::lock_guard<std::mutex> guard(instance->serviceItemInfoLock);
    // The copy takes its own reference under the lock, so a swap on another thread cannot release
    // the item while it is being returned.
    fetched = instance->serviceItemInfo;
  }
  *item = fetched.Detach();
  return *item ? S_OK : S_FALSE;
}

// Joins the tags with commas and no spaces: "roads" and "water" give "roads,water". A tag that
// cannot be read is left out without leaving a stray comma.
BString JoinedItemTags(IUnknown* item) {
  ComPtr<IServiceItemInfo> info = ComPtr<IUnknown>(item).As<IServiceItemInfo>();
  if (!info) return BString();
  LONG count = 0;
  info->get_TagCount(&count);
  std::wstring joined;
  for (LONG i = 0; i < count; ++i) {
    BString tag;
    if (FAILED(info->get_Tag(i, tag.Out()))) continue;
    if (!joined.empty()) joined += L',';
    joined += tag.str();
  }
  return BString(joined);
}

// Writes title, author and the other entries to the instance's documentInfo. Tags and credits of
// the service item win over the document's when they are not empty. It also updates the
// antialiasing modes, so it can replace what was set from the service properties before.
void LoadDocumentInfo(IProjectDocument* document, ServiceInstance* instance) {
  if (!document || !instance) return;
  // The service's item information, as the host configures it, comes before the document's.
  ComPtr<IUnknown> item;
  // The result can be ignored: without an item the tags and credits stay empty and the document's
  // are used.
  GetServiceItemInfo(true, instance, &item);
  BString itemTags = JoinedItemTags(item), itemCredits;
  if (ComPtr<IServiceItemInfo> itemInfo = item.As<IServiceItemInfo>()) itemInfo->get_Credits(itemCredits.Out());
  ComPtr<ICIMMapDocument> cim;
  document->get_Document(&cim);
  // Any missing link in this chain leaves the texts empty, and the entries are then written as
  // empty strings.
  ComPtr<ICIMDocumentInfo> info;
  if (cim) cim->get_DocumentInfo(&info);
  BString title, author, summary, subject, category, tags, credits, version, antialiasing, textAntialiasing;
  if (info) {
    info->get_Title(title.Out());
    info->get_Author(author.Out());
    info->get_Summary(summary.Out());
    info->get_Subject(subject.Out());
    info->get_Category(category.Out());
    info->get_Tags(tags.Out());
    info->get_Credits(credits.Out());
    info->get_AntialiasingMode(antialiasing.Out());
    info->get_TextAntialiasingMode(textAntialiasing.Out());
  }
  ComPtr<IProjectDocumentProperties> documentProperties;
  document->get_DocumentProperties(&documentProperties);
  if (documentProperties) documentProperties->get_Version(version.Out());
  IPropertySet* out = instance->documentInfo.get();
  SetInfo(out, L"Title", title.c_str());
  SetInfo(out, L"Author", author.c_str());
  SetInfo(out, L"Comments", summary.c_str());
  SetInfo(out, L"Subject", subject.c_str());
  SetInfo(out, L"Category", category.c_str());
  SetInfo(out, L"Keywords", itemTags.IsEmpty() ? tags.c_str() : itemTags.c_str());
  SetInfo(out, L"Credits", itemCredits.IsEmpty() ? credits.c_str() : itemCredits.c_str());
  SetInfo(out, L"Version", version.IsEmpty() ? L"10.1" : version.c_str());
  // The document's modes; a document without them leaves the instance's.
  if (antialiasing.get()) instance->AntialiasingMode = AntialiasingCode(antialiasing.c_str());
  // Tests for a null string, not for an empty one: an empty text passes and is coded as 2.
  if (textAntialiasing.get()) instance->TextAntialiasingMode = TextAntialiasingCode(textAntialiasing.c_str());
  // Written from the codes, not from the document's text, so the entry shows the mode in force in
  // one spelling: "FAST" is coded as 3 and written as "Fast".
  SetInfo(out, L"AntialiasingMode", AntialiasingText(instance->AntialiasingMode));
  SetInfo(out, L"TextAntialiasingMode", TextAntialiasingText(instance->TextAntialiasingMode));
}

// For OutputDir " /srv/out " and the name "Roads" the result is "/srv/out/Roads_MapServer".
// Without the key it is just "Roads_MapServer", a relative path.
void BuildServiceOutputDirectory(String& out, IPropertySet* properties, const wchar_t* name) {
  Variant value;
  Lookup(properties, props::OutputDir, value);
  out = String(TextOf(value)).Trim();
  EnsureTrailingSeparator(out);
  out += name;
  out += L"_MapServer";
}

bool ReadBoolProperty(IPropertySet* properties, BSTR key, IPropertySet* record) {
  Variant value;
  bool found = Lookup(properties, key, value) == S_OK;
  // Recorded before ChangeType below alters the value, so the record keeps the configured type.
  Record(record, key, value);
  return found && value.ChangeType(VT_BOOL) && value.boolVal != VARIANT_FALSE;
}

// Unlike ReadCount it accepts negative numbers. A missing or unconvertible value gives the
// default, while the record receives the raw value.
int32_t ReadLongProperty(IPropertySet* properties, BSTR key, IPropertySet* record, int32_t defaultValue) {
  Variant value;
  bool found = Lookup(properties, key, value) == S_OK;
  Record(record, key, value);
  int32_t number = defaultValue;
  return found && Convert(value, VT_I4, &number) ? number : defaultValue;
}

// The optional `given` separates an explicit "false" from no setting: "no" returns false with
// given true, a missing or empty text returns false with given false.
bool ReadTextFlag(IPropertySet* properties, const wchar_t* key, bool* given) {
  Variant value;
  const bool text = properties && properties->GetProperty(BString(key), &value) == S_OK && value.vt == VT_BSTR &&
                    SysStringLen(value.bstrVal) > 0;
  if (given) *given = text;
  return text && String(value.bstrVal).EqualsNoCase(L"true");
}

// Repeats the first separator found in the path: "/srv/out" gets "/", "C:\data" gets "\", and
// "out", which has none, gets "\". An empty path stays empty, so that it does not turn into the
// root folder.
void EnsureTrailingSeparator(String& path) {
  std::wstring& text = path.str();
  if (text.empty() || text.back() == L'\\' || text.back() == L'/') return;
  size_t first = text.find_first_of(L"\\/");
  text += first == std::wstring::npos ? L'\\' : text[first];
}

}  // namespace ovra
