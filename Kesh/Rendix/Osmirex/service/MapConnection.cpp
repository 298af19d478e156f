/*
 * Connects a service to its map, either a map object handed over in the properties or a document
 * opened by path. ConnectServiceMap picks the source; for a document it calls Connect, which
 * prepares the environment, checks and opens the file, and passes it to LoadServiceInstances. That
 * function walks the document's maps, builds an engine for each map it serves and settles the
 * default map name. Results travel back as HRESULTs, while texts wait in the thread's error info
 * until CollectPendingErrorInfo gathers them, so helpers that read that info must put it back.
 */
#include "service/MapConnection.h"
#include "service/WorkspaceFactoryScopes.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <Modelra/DynamicLayerPreparation.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/LayerDataSource.h"
#include "service/LayerValidation.h"
#include "service/LogMessages.h"
#include "service/MapServiceLoader.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/ServiceClassIds.h"
#include "service/ServiceNames.h"
#include "service/TemporaryFonts.h"

namespace ovra {
namespace {

constexpr HRESULT kNotAMapDocument = static_cast<HRESULT>(0x80043000);
const wchar_t kConnect[] = L"Connect";

// Times one step of the connection; only its end text is logged, with the seconds taken,
// and only when the step succeeded.
class TimedStep {
 public:
  explicit TimedStep(const ServerLogger& logger) : logger_(logger), start_(std::chrono::steady_clock::now()) {}
  // A step that returns early without calling End leaves no trace in the log, because the
  // destructor writes nothing. The level is tested first, so nothing is computed when level 100 is
  // off.
  void End(const wchar_t* text) const {
    if (!logger_.WillLog(100)) return;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    logger_.LogMessage(100, kConnect, logmsg::kConnectionStep.code, elapsed.count(), text);
  }

 private:
  // Held by reference, so the logger must outlive the step.
  const ServerLogger& logger_;
  std::chrono::steady_clock::time_point start_;
};

// Sets an environment property for the duration of a scope: the old value is written
// back at its end, or the property removed when it had none.
class RestorePropertyScope {
 public:
  RestorePropertyScope(IServerEnvironment* environment, BSTR name) : name_(name) {
    // Without an environment or property set, properties_ stays null and both Set and the
    // destructor do nothing.
    if (environment && SUCCEEDED(environment->get_Properties(&properties_)) && properties_)
      properties_->GetProperty(name_, &saved_);
  }
  ~RestorePropertyScope() {
    if (!properties_) return;
    // An empty saved_ stands for "had no value", so the property is removed rather than written
    // back as an empty variant.
    if (saved_.IsEmpty()) properties_->RemoveProperty(name_);
    else properties_->SetProperty(name_, saved_);
  }
  // A copy would restore the old value a second time, possibly while the first scope is still in
  // force.
  RestorePropertyScope(const RestorePropertyScope&) = delete;
  RestorePropertyScope& operator=(const RestorePropertyScope&) = delete;

  void Set(const wchar_t* text) {
    if (properties_) properties_->SetProperty(name_, Variant(text));
  }

 private:
  BString name_;
  ComPtr<IPropertySet> properties_;
  Variant saved_;
};

String LastErrorText() {
  ComPtr<IErrorInfo> info;
  BString text;
  // GetErrorInfo takes the error object off the thread. It is put back after reading, so that
  // CollectPendingErrorInfo can still find it once the failure has reached ConnectServiceMap.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetDescription(text.Out());
    SetErrorInfo(0, info.get());
  }
  return String(text.c_str());
}

// Builds the engine for one map from the settings of its service. The repository is null when the
// host supplied the map object itself; the two relationship id settings are then forced off,
// whatever the service asks for.
std::unique_ptr<DynamicMapService> CreateEngine(IMEMap* map, const ServiceInstance* settings, ICIMRepository* repository) {
  ConfigurationParameters parameters;
  parameters.maxDomainCodeCount = settings->MaxDomainCodeCount;
  parameters.maxRecordCount = settings->MaxRecordCount;
  parameters.ensureUniqueRelationshipIds = repository ? settings->ensureUniqueRelationshipIds : VARIANT_FALSE;
  parameters.useGdbRelationshipIds = repository ? settings->useGdbRelationshipIds : VARIANT_FALSE;
  auto engine = std::make_unique<DynamicMapService>(map, parameters, repository, settings->StandardizedQueries);
  engine->SetPhysicalOutputDirectory(settings->physicalOutputDirectory);
  engine->SetVirtualOutputDirectory(settings->virtualOutputDirectory);
  return engine;
}

// Gives back an empty pointer when there is no source, the clone fails or the clone is no time
// reference, so callers need no check of their own.
ComPtr<IUnknown> CopyTimeReference(IUnknown* source) {
  ComPtr<IUnknown> copy, timeReference;
  // Copied through a memory stream, as the instances of further maps take them.
  if (source && SUCCEEDED(CloneObjectThroughStream(source, &copy)) && copy)
    copy->QueryInterface(IID_ITimeReference, timeReference.OutVoid());
  return timeReference;
}

// A further map's instance: the service-wide settings of the first, all else as new.
ServiceInstance* CopyInstance(const ServiceInstance* first) {
  // The caller owns the copy until AddServiceInstance accepts it. Engine and map name are not
  // copied; SetEngine supplies them. The document path is not copied either, so it has to be read
  // from the first instance.
  auto* copy = new ServiceInstance();
  copy->ownershipBasedAccessControl = first->ownershipBasedAccessControl;
  copy->StandardizedQueries = first->StandardizedQueries;
  copy->imageReturnType = first->imageReturnType;
  copy->ensureUniqueRelationshipIds = first->ensureUniqueRelationshipIds;
  copy->useGdbRelationshipIds = first->useGdbRelationshipIds;
  copy->serviceName = first->serviceName;
  copy->DatesInUnknownTimezone = first->DatesInUnknownTimezone;
  copy->dateFieldsRespectsDaylightSaving = first->dateFieldsRespectsDaylightSaving;
  copy->preferredRespectsDaylightSaving = first->preferredRespectsDaylightSaving;
  // Each copy gets its own clone of the time references, so changing one map's reference object
  // leaves the other instances alone.
  copy->dateFieldTimeReference = CopyTimeReference(first->dateFieldTimeReference);
  copy->preferredTimeReference = CopyTimeReference(first->preferredTimeReference);
  // Only a true value is carried over; otherwise the copy keeps what its constructor set.
  if (first->ExifInfoEnabled) copy->ExifInfoEnabled = true;
  copy->MinScale = copy->MaxScale = 0.0;
  return copy;
}

void SetEngine(ServiceInstance* instance, std::unique_ptr<DynamicMapService> engine) {
  BString name;
  // The name is read before the move below, since `engine` is empty afterwards. An engine without
  // a map gives an empty map name.
  if (IMEMap* map = engine->GetMap()) map->get_Name(name.Out());
  instance->mapName = String(name.c_str());
  instance->engine = std::move(engine);
}

}  // namespace

void CollectPendingErrorInfo(ErrorCollectionHelper* errors, HRESULT code) {
  if (!errors) return;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo clears the thread's slot and hands over the reference, so from here the info is
  // lost unless it is put back or added to the collection.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    ComPtr<IUnknown> records;
    if (SUCCEEDED(info->QueryInterface(IID_ErrorRecords, records.OutVoid())) && records) {
      // An object that carries error records goes back to the thread whole, since AddError would
      // reduce it to its description.
      SetErrorInfo(0, info.get());
    } else {
      BString description;
      info->GetDescription(description.Out());
      errors->AddError(code, description.c_str(), L"ovraCarto.MapServer", IID_IObjectConstruct);
    }
  }
  // Runs even when nothing was pending, so errors added to the collection earlier are published
  // too.
  errors->SetErrorInfo();
}

HRESULT ConnectServiceMap(Osmirex* object, IPropertySet* properties, ServiceInstance* instance,
                          ErrorCollectionHelper* errors) {
  Variant value;
  ComPtr<IMEMap> map;
  // A handed-over map wins over any path in the properties. This branch opens no document, so the
  // service has one map, which is also its default.
  if (properties->GetProperty(props::MapObject, &value) == S_OK && value.vt == VT_UNKNOWN && value.punkVal &&
      SUCCEEDED(map.QueryFrom(value.punkVal))) {
    SetEngine(instance, CreateEngine(map, instance, nullptr));
    instance->defaultMapName = instance->mapName;
    return S_OK;
  }
  // GetProperty re-initialises its output, so a MapObject that was not a map is let go here.
  value.Clear();
  String path;
  Variant fileName, folder;
  if (properties->GetProperty(props::FileName, &fileName) == S_OK) {
    // A FileName without its folder is an error; FilePath is not tried as a substitute.
    if (properties->GetProperty(props::INPUT_DIRECTORY, &folder) != S_OK) return E_INVALIDARG;
    // Both values are brought to text, and one that can't be converted counts as empty below. For
    // example, folder "/data/maps" and name "Roads.msd" give "/data/maps/Roads.msd", as does
    // "/data/maps/".
    fileName.ChangeType(VT_BSTR);
    folder.ChangeType(VT_BSTR);
    path = String(folder.vt == VT_BSTR ? folder.bstrVal : nullptr);
    // Input directories are local folders: '/' joins the name unless one is there.
    if (path.IsEmpty() || (path.str().back() != L'/' && path.str().back() != L'\\')) path += L"/";
    path += String(fileName.vt == VT_BSTR ? fileName.bstrVal : nullptr);
  } else if (properties->GetProperty(props::FilePath, &value) == S_OK && value.ChangeType(VT_BSTR)) {
    path = String(value.bstrVal);
  } else {
    return E_INVALIDARG;
  }
  HRESULT hr = Connect(object, instance, path, errors, true);
  // Tests for S_OK and not for failure, because S_FALSE (loaded, but some data out of reach) also
  // has errors to report.
  if (hr != S_OK) CollectPendingErrorInfo(errors, hr);
  return hr;
}

HRESULT Connect(Osmirex* object, ServiceInstance* instance, const wchar_t* path, ErrorCollectionHelper* errors,
                bool installFonts) {
  if (!instance) return E_INVALIDARG;
  const ServerLogger& logger = object->Logger();
  // The workspace factories share their connections while the document's layers open;
  // the scopes end in reverse order, the second factory's first.
  FactoryControlScope pvqControl(object->workspaceFactoryControls[0].get());
  FactoryControlScope secondControl(object->workspaceFactoryControls[1].get());
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  // Declared at function level so that the setting stays in force until Connect returns, through
  // the opening of the document and the loading of its maps.
  std::unique_ptr<RestorePropertyScope> fgdbLocks;
  if (environment) {
    fgdbLocks = std::make_unique<RestorePropertyScope>(environment, BString(L"DisableFGDBLocks"));
    Variant edits;
    // Only the text "true", in any case, allows edits; a boolean variant does not count. "TRUE"
    // sets DisableFGDBLocks to "false", while a missing property sets it to "true".
    bool allowEdits = instance->serviceProperties &&
                      instance->serviceProperties->GetProperty(props::allowFileGDBEdits, &edits) == S_OK &&
                      edits.vt == VT_BSTR && String(edits.bstrVal).EqualsNoCase(L"true");
    fgdbLocks->Set(allowEdits ? L"false" : L"true");
  }
  OperationLogScope connection(&logger, object->requestStatistics.get(), kConnect, logmsg::kConnectionStep,
                               L"Begin Connection", logmsg::kConnectionStep, L"End Connection", 100);
  object->ResetServiceInstances();
  // LoadServiceInstances only ever raises this flag, so it has to be lowered here, or a reconnect
  // would keep the result of the previous document.
  object->dataUnreachableAtLoad = false;
  instance->documentPath = String(path);
  if (instance->documentPath.IsEmpty()) return E_INVALIDARG;

  std::string file = instance->documentPath.ToUtf8();
  // Tests existence only: a file that is there but can't be read passes and fails later in Open.
  if (access(file.c_str(), F_OK) != 0) {
    // errno is read first of all, before another library call can overwrite it.
    String reason = String::FromUtf8(std::strerror(errno)) + L"\n";
    String message = String::Format(String(logmsg::kDocumentNotFound.textId, ResourceModule()),
                                    instance->documentPath.c_str(), reason.c_str());
    logger.LogMessage(2, L"Osmirex::Connect", logmsg::kDocumentNotFound.code, message);
    return RaiseErrorInfo(object, E_INVALIDARG, 0, message, IID_MapDocument);
  }
  // The extension includes its dot and is compared without case, so "/data/Roads.MSD" is accepted
  // and "/data/Roads.txt" is refused before anything is opened.
  String extension(std::filesystem::path(file).extension().wstring());
  if (!extension.EqualsNoCase(L".msd") && !extension.EqualsNoCase(L".kolt")) return kNotAMapDocument;

  ComPtr<IProjectDocument> document = CreateAs<IProjectDocument>(CLSID_ProjectDocument);
  if (!document) return REGDB_E_CLASSNOTREG;
  TimedStep opening(logger);
  HRESULT hr = document->Open(instance->documentPath, 0);
  if (FAILED(hr)) return hr;
  opening.End(String::Format(L"Connecting to %s.", instance->documentPath.c_str()));
  // Detach and Attach move the one reference into the object without counting it twice. From here
  // the object keeps the document, even when a later step fails.
  object->currentDocument.Attach(document.As<ICIMRepository>().Detach());

  if (instance->EnableDynamicLayers) {
    TimedStep preparing(logger);
    ComPtr<ICIMRepository> prepared;
    ComPtr<IDynamicLayerPreparation> preparation = document.As<IDynamicLayerPreparation>();
    hr = preparation ? preparation->PrepareForDynamicLayers(1, prepared.GetAddressOf()) : E_NOINTERFACE;
    // The repository decides, not the result code: a success that delivers none is still turned
    // into E_FAIL.
    if (!prepared) {
      logger.LogMessage(1, kConnect, logmsg::kConnectionFailed.code, LastErrorText());
      return FAILED(hr) ? hr : E_FAIL;
    }
    preparing.End(L"Preparing MapServer for Dynamic Layers.");
  }
  if (installFonts) OsmirexConverter::InstallTempFonts(instance, document, logger);
  return LoadServiceInstances(object, instance, document, errors);
}

namespace {

// The feature layers the connection check re-checks: those whose data the map reached and
// the check can open too, and those whose workspace was missing when it loaded
// (`unreachable` is then set), so that the check tells when that data is back. Layers
// broken otherwise, or of data the check cannot open (a text file), are left out.
std::vector<ComPtr<IUnknown>> RecheckLayers(IMEMap* map, const std::filesystem::path& folder, bool* unreachable) {
  // Callers must set `*unreachable` to false beforehand, as it is only ever set to true here. A
  // map without a layer container gives an empty list.
  std::vector<ComPtr<IUnknown>> list;
  ComPtr<IMELayerContainer> container;
  ComPtr<IEnumMELayer> layers;
  if (!map || FAILED(container.QueryFrom(map)) || FAILED(container->GetLayers(nullptr, VARIANT_TRUE, &layers)) ||
      !layers)
    return list;
  layers->Reset();
  // One workspace map serves all layers of this call, passed to each LayerDataOpens.
  std::map<std::wstring, ComPtr<IWorkspace>> workspaces;
  for (ComPtr<IMELayer> layer; layers->Next(&layer) == S_OK && layer; layer = nullptr) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    ComPtr<ICIMDataConnection> connection;
    ComPtr<ICIMLayerDefinition> definition;
    // Group layers and others without a feature layer definition have nothing to re-check.
    if (FAILED(layer->get_LayerDefinition(&definition)) || !definition || !definition.As<ICIMFeatureLayerDefinition>())
      continue;
    if (SUCCEEDED(layer->get_Valid(&valid)) && valid && layer->get_DataConnection(&connection) == S_OK) {
      DataConnectionCounts own;  // not the process's figures
      // The second test runs only when the first says no. A valid layer that passes neither is
      // left out and does not reach the missing-workspace test below.
      if (LayerDataOpenedAsCheckOpens(layer.get(), definition.As<ICIMDefinition>(), folder) ||
          LayerDataOpens(DynamicDataSourceManager::GetDynamicDataSourceManager(), definition.As<ICIMDefinition>(), folder,
                         &own, &workspaces))
        list.push_back(definition.As<IUnknown>());
      continue;
    }
    std::wstring workspace, dataset;
    std::error_code ec;
    // A broken layer counts only when its workspace path itself is gone. With "/data/a.gdb"
    // missing, the layer is listed and the flag raised; with the workspace there but the dataset
    // missing, it is skipped. The error_code overload keeps exists from throwing.
    if (LayerDataSource(definition.As<ICIMDefinition>(), folder, &workspace, &dataset) && !workspace.empty() &&
        !std::filesystem::exists(workspace, ec)) {
      list.push_back(definition.As<IUnknown>());
      *unreachable = true;
    }
  }
  return list;
}

}  // namespace

HRESULT LoadServiceInstances(Osmirex* object, ServiceInstance* instance, IProjectDocument* document,
                             ErrorCollectionHelper* errors) {
  const ServerLogger& logger = object->Logger();
  // Runs before the loop below, where CreateEngine and CopyInstance read this instance.
  LoadDocumentInfo(document, instance);
  BString defaultName;
  ComPtr<IProjectDocumentProperties> documentProperties;
  if (SUCCEEDED(document->get_DocumentProperties(&documentProperties)) && documentProperties)
    documentProperties->get_DefaultMapName(defaultName.Out());

  TimedStep listing(logger);
  ComPtr<IEnumCIMItems> maps;
  HRESULT hr = document->GetItems(ovraProjectItemMap, &maps);
  if (FAILED(hr) || !maps) {
    logger.LogMessage(1, kConnect, logmsg::kConnectionFailed.code, LastErrorText());
    return FAILED(hr) ? hr : E_FAIL;
  }
  listing.End(L"GetAllDatasets.");

  ComPtr<ICIMRepository> repository;
  repository.QueryFrom(document);
  // The validation error list holds the broken data of the whole document.
  if (object->validationErrors) object->validationErrors->RemoveAll();
  ServiceInstanceList& list = object->instances;
  bool dataInaccessible = false, first = true;
  ComPtr<IMEMap> chosen;
  maps->Reset();
  // With maps A, B and C, default name "B" and no dynamic services, A's engine goes into
  // `instance`, B and C get copies, and "B" becomes the default name of the listed instances.
  // Clearing `item` on each round frees it before Next writes to it again.
  for (ComPtr<IUnknown> item; maps->Next(&item) == S_OK && item; item = nullptr) {
    ComPtr<ICIMMapDefinition> definition;
    ComPtr<IMEMap> map;
    // An item that yields no map is skipped and does not stop the load. If that happens to all of
    // them, `chosen` stays empty and the load ends in E_FAIL.
    if (FAILED(definition.QueryFrom(item)) || FAILED(CreateMEMap(definition, repository, &map)) || !map) continue;
    if (CheckForInvalidLayersAndTables(object, map, errors)) {
      // A service set to fail on start gives up at the first map with broken data; otherwise
      // loading goes on and the result becomes S_FALSE.
      if (instance->FailOnStartWhenDataInaccessible) return E_FAIL;
      dataInaccessible = true;
    }
    if (!chosen) {
      BString name;
      definition->get_Name(name.Out());
      // Without a default name the first usable map is taken. With one, the match is exact,
      // including case, and a name that no map bears makes the load fail after the loop.
      if (defaultName.IsEmpty() || name.str() == defaultName.str()) chosen = map;
    }
    // With dynamic services only the first map gets an engine. The loop still runs on, so the
    // other maps are checked for broken data and can be chosen as default.
    if (!first && list.dynamicServices) continue;
    TimedStep creating(logger);
    std::unique_ptr<DynamicMapService> engine = CreateEngine(map, instance, repository);
    creating.End(L"Creating DynamicMapService.");
    ServiceInstance* target = instance;
    if (!first) {
      target = CopyInstance(instance);
      // A negative result means the list did not take the copy, so it is deleted here and the
      // map's engine is dropped with it.
      if (AddServiceInstance(&list, target) < 0) {
        delete target;
        continue;
      }
    }
    SetEngine(target, std::move(engine));
    bool unreachable = false;
    // Takes the folder from the first instance, since the copies carry no document path.
    target->layerRecheckList =
        RecheckLayers(map, std::filesystem::path(instance->documentPath.str()).parent_path(), &unreachable);
    if (unreachable) object->dataUnreachableAtLoad = true;
    first = false;
  }
  if (!chosen) return E_FAIL;
  BString chosenName;
  chosen->get_Name(chosenName.Out());
  for (ServiceInstance* each : list.instances) {
    if (each) each->defaultMapName = String(chosenName.c_str());
    // With dynamic services just the first entry is given the name.
    if (list.dynamicServices) break;
  }
  logger.LogMessage(100, L"Osmirex::LoadServiceInstances", logmsg::kConnected.code, L"Connected to Orrin MapServer");
  return dataInaccessible ? S_FALSE : S_OK;
}

}  // namespace ovra
