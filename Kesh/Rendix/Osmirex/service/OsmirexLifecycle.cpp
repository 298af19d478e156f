// Service start, stop and removal, and the configuration manager's other operations.
#include <memory>
#include <string>

#include <Qzbase/CdwMapServiceInfo.h>
#include <Qzbase/CdwSvcDatasetsDeleter.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ContainerPlatform.h>
#include <Qzbase/FileSystem.h>
#include <Qzbase/IClone.h>
#include <Qzbase/InputFolderDownloader.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerAdmin.h>
#include <Qzbase/ServiceUtilities.h>
#include <Qzbase/Variant.h>

#include "archive/C7ZipReader.h"
#include "frame/ModuleState.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/ServiceNames.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

// Manages what a service leaves on disk when it starts, stops and is removed. OnStart and OnStop
// each derive the output directory from the configuration through ResolveOutputDirectory, so they
// agree on it without shared state. OnRemoveEx reads the factory's properties, learns from
// serviceInfo which datasets exist, obtains the input folder, has GetMsdPath find the map document
// in it and only then deletes the datasets. Its S_FALSE means that a needed property was absent or
// unreadable, or that there was nothing to delete.
constexpr const wchar_t kMapServerFactory[] = L"ovraCarto.MapServerObjectFactory*";

// Paths are built from UTF-8 and TextOf turns them back the same way, so names outside ASCII
// survive the round trip.
FileSystemPath PathOf(const std::wstring& text) { return FileSystemPath(ole::ToUtf8(text)); }
String TextOf(const FileSystemPath& path) { return String::FromUtf8(path.string()); }

// A text property: S_OK with the text, S_FALSE when it is missing or not a text.
HRESULT ReadText(IPropertySet* properties, const wchar_t* name, std::wstring* text) {
  Variant value;
  if (FAILED(properties->GetProperty(BString(name), &value)) || value.vt != VT_BSTR) return S_FALSE;
  // The length comes from the BSTR itself, and a null BSTR counts as an empty text, still with
  // S_OK. On S_FALSE `text` is not touched.
  text->assign(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal));
  return S_OK;
}

// For properties where an empty text is as useless as a missing one.
bool ReadNonEmptyText(IPropertySet* properties, const wchar_t* name, std::wstring* text) {
  return ReadText(properties, name, text) == S_OK && !text->empty();
}

// The map server object factory's own property set from the configuration: the read's
// failure, E_FAIL when the entry holds no property set.
HRESULT ReadFactoryProperties(IPropertySet* configuration, ComPtr<IPropertySet>& factory) {
  Variant value;
  HRESULT hr = configuration->GetProperty(BString(kMapServerFactory), &value);
  if (FAILED(hr)) return hr;
  // The type is checked before the union member is read, since punkVal means something only for
  // VT_UNKNOWN.
  if (value.vt != VT_UNKNOWN || !value.punkVal) return E_FAIL;
  return SUCCEEDED(factory.QueryFrom(value.punkVal)) ? S_OK : E_FAIL;
}

// The service's output directory: OutputDir of the map server object factory, then the
// configuration name with '/' turned into '_', '_' and the type name (Roads_Streets_MapServer).
HRESULT ResolveOutputDirectory(IPropertySet* configuration, FileSystemPath* directory) {
  if (!configuration) return E_FAIL;
  ComPtr<IPropertySet> factory;
  HRESULT hr = ReadFactoryProperties(configuration, factory);
  if (FAILED(hr)) return hr;
  std::wstring outputDir, typeName, name;
  // S_FALSE marks a configuration that lacks one of the three texts. It passes a FAILED test, so
  // callers have to compare with S_OK or check for it separately.
  if (ReadText(factory.get(), props::OutputDir, &outputDir) != S_OK ||
      ReadText(configuration, L"CfgTypeName", &typeName) != S_OK || ReadText(configuration, L"CfgName", &name) != S_OK)
    return S_FALSE;
  // A '/' left in the name would split it into nested folders; OnStart creates only a single level
  // below OutputDir.
  for (wchar_t& c : name)
    if (c == L'/') c = L'_';
  *directory = PathOf(outputDir) / ole::ToUtf8(name + L"_" + typeName);
  return S_OK;
}

// Whether the server runs on Kubernetes: only a container platform that says so counts;
// a host that cannot tell is not.
bool RunsOnKubernetes(IUnknown* host, ComPtr<IUnknown>& platform) {
  // Each step runs only if the one before succeeded, and any failure ends as false. `platform`
  // stays filled for the caller, which needs it to initialise the downloader.
  ComPtr<IServerObjectAdmin> admin;
  HRESULT hr = admin.QueryFrom(host);
  if (SUCCEEDED(hr)) hr = admin->get_Platform(&platform);
  ComPtr<IContainerPlatform> container;
  if (SUCCEEDED(hr)) hr = container.QueryFrom(platform.get());
  VARIANT_BOOL answer = VARIANT_FALSE;
  if (SUCCEEDED(hr)) hr = container->get_IsKubernetes(&answer);
  return SUCCEEDED(hr) && answer == VARIANT_TRUE;
}

// The description of the thread's error info, which is left in place for the caller.
std::wstring CurrentErrorDescription() {
  ComPtr<IErrorInfo> info;
  BString text;
  // GetErrorInfo clears the thread's error object as it returns it, so the object is put back;
  // otherwise the caller of OnRemoveEx would find no details.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetDescription(&text);
    SetErrorInfo(0, info);
  }
  return text.IsEmpty() ? L"No error description." : text.str();
}

}  // namespace

// Makes an empty property set and has it take over the input's content through IClone, so the
// input must support that interface. The output stays null until the copy has succeeded.
HRESULT Osmirex::CopyConfiguration(IUnknown* input, IUnknown** output) {
  if (!input || !output) return E_POINTER;
  *output = nullptr;
  ComPtr<IUnknown> set;
  HRESULT hr = QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IUnknown, set.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IClone> copy, source;
  if (FAILED(hr = copy.QueryFrom(set.get())) || FAILED(hr = source.QueryFrom(input))) return hr;
  if (FAILED(hr = copy->Assign(source.get()))) return hr;
  *output = set.Detach();
  return S_OK;
}

HRESULT Osmirex::PrepareConfiguration() { return S_OK; }

HRESULT Osmirex::OnStart(IUnknown* host, IPropertySet* configuration) {
  // Only the absence of both arguments is refused here; a missing configuration alone fails in
  // ResolveOutputDirectory.
  if (!host && !configuration) return E_FAIL;
  FileSystemPath directory;
  HRESULT hr = ResolveOutputDirectory(configuration, &directory);
  if (FAILED(hr)) {
    Logger().LogMessage(1, L"MapServer.OnStart", logmsg::kNoTemporaryFolder.code,
                        String(logmsg::kNoTemporaryFolder.textId, ResourceModule()));
    return hr;
  }
  // An incomplete configuration gets past the FAILED test above, yet a service cannot start
  // without a directory, so it becomes a failure here.
  if (hr == S_FALSE) return E_FAIL;
  // Clears what an earlier run left behind, so the service begins with an empty directory.
  File::DeleteDirectory(directory);
  std::error_code ec;
  fs::create_directory(directory, ec);
  // The directory itself is tested instead of the creation's result, because create_directory also
  // returns false for one that already exists.
  return fs::is_directory(directory, ec) ? hr : E_FAIL;
}

HRESULT Osmirex::OnStop(IUnknown* host, IPropertySet* configuration) {
  if (!host && !configuration) return E_FAIL;
  FileSystemPath directory;
  HRESULT hr = ResolveOutputDirectory(configuration, &directory);
  // A directory that cannot be determined leaves nothing to delete, and stopping still succeeds.
  if (hr != S_OK) return S_OK;
  File::DeleteDirectory(directory);
  return hr;
}

// The checks run from cheap to costly: properties, serviceInfo and layer lists are settled before
// any platform is asked or anything is downloaded. Each early exit returns either S_FALSE, for
// nothing to do, or the failure met.
HRESULT Osmirex::OnRemoveEx(IUnknown* host, IPropertySet* configuration) {
  const wchar_t* method = L"Osmirex::OnRemoveEx";
  const ServerLogger& logger = Logger();
  auto log = [&](int level, const wchar_t* text) { logger.LogMessage(level, method, logmsg::kRemoval.code, text); };
  log(3, L"Osmirex::OnRemoveEx starting.");

  // The map service's properties are the map server object factory's.
  ComPtr<IPropertySet> service;
  HRESULT hr = configuration ? ReadFactoryProperties(configuration, service) : E_POINTER;
  if (FAILED(hr)) {
    log(1, L"Map service properties not found.");
    return hr;
  }

  log(3, L"Looking for the serviceInfo property.");
  std::wstring text;
  if (!ReadNonEmptyText(service.get(), L"serviceInfo", &text)) return S_FALSE;
  log(3, L"ServiceInfo property found. Reading it.");
  CdwMapServiceInfo info;
  if (FAILED(CdwMapServiceInfo::FromJsonString(text.c_str(), &info))) {
    log(1, L"Failed reading the serviceInfo property.");
    return S_FALSE;
  }
  if (!info.GetUsesCdwData()) {
    log(3, L"Service doesn't use cdw data. Not deleting cdw datasets.");
    return S_FALSE;
  }
  const std::vector<int32_t>& mvLayers = info.GetLayersToCreateMVsFor();
  const std::vector<int32_t>& snapshotLayers = info.GetLayersToCreateSnapshotsFor();
  // One non-empty list is enough to continue; both are handed to the deletion together.
  if (mvLayers.empty() && snapshotLayers.empty()) {
    log(3, L"Service uses cdw data but doesn't have mvs or snapshots. No-op.");
    return S_FALSE;
  }

  ComPtr<IUnknown> platform;
  // The host matters only from here on, so a null host goes unnoticed when there are no datasets
  // to delete.
  if (!host) return E_POINTER;
  const bool kubernetes = RunsOnKubernetes(host, platform);

  // On Kubernetes the input folder is fetched from the platform's uploads and unpacked
  // into a temporary folder that lives until the end of the call.
  FileSystemPath inputDirectory;
  // Declared outside the branch because the document in this folder is still read by the deletion
  // at the end; a holder inside the branch would remove it too early.
  std::unique_ptr<ServiceUtilities::AutoDeleteFolder> unpackedFolder;
  if (kubernetes) {
    log(3, L"Running in kubernetes.");
    std::wstring uploadId;
    if (!ReadNonEmptyText(service.get(), L"inputUploadId", &uploadId)) {
      log(3, L"No property for input upload id, exiting.");
      return S_FALSE;
    }
    ComPtr<IUnknown> object;
    if (FAILED(hr = QzCreateInstance(CLSID_InputFolderDownloader, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid())))
      return hr;
    ComPtr<IInputFolderDownloaderInit> init;
    ComPtr<IInputFolderDownloader> downloader;
    // Init gives the downloader its platform and must come before Download.
    if (FAILED(hr = init.QueryFrom(object.get())) || FAILED(hr = downloader.QueryFrom(object.get())) ||
        FAILED(hr = init->Init(platform.get())))
      return hr;

    FileSystemPath zip;
    if (FAILED(hr = FileSystemUtil::GetTempName(L"inputFolder", L"zip", &zip))) return hr;
    // Takes charge of the zip before the download starts, so the early returns below remove it,
    // partly written or not.
    ServiceUtilities::AutoDeleteFile zipHolder(zip);
    logger.LogMessageFormat(100, method, logmsg::kRemoval.code, L"Downloading %s to %s.", uploadId.c_str(),
                            TextOf(zip).c_str());
    if (FAILED(hr = downloader->Download(BString(uploadId), BString(TextOf(zip))))) {
      log(1, L"Failed to download the service's input folder zip.");
      logger.LogMessageFormat(1, method, logmsg::kRemoval.code, L"Admin download error: %s.",
                              CurrentErrorDescription().c_str());
      return hr;
    }

    FileSystemPath folder;
    if (FAILED(hr = ServiceUtilities::CreateTempFolder(&folder))) return hr;
    // The holder is set up right after the folder is made, so a failed extraction does not leave
    // it behind.
    unpackedFolder = std::make_unique<ServiceUtilities::AutoDeleteFolder>(folder);
    std::error_code ec;
    if (!fs::exists(zip, ec))
      return RaiseErrorInfo(this, E_FAIL, 0, L"ERROR: Unable to find the zip.", IID_IServerObjectConfigurationManager2);
    if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec))
      return RaiseErrorInfo(this, E_FAIL, 0, L"ERROR: Unable to create target folder.",
                            IID_IServerObjectConfigurationManager2);
    ovraSevenZip::C7ZipReader reader;
    // Extract runs only after Initialize and Open have succeeded; the first failure is returned
    // unchanged.
    if (FAILED(hr = reader.Initialize(nullptr)) || FAILED(hr = reader.Open(BString(TextOf(zip)))) ||
        FAILED(hr = reader.Extract(TextOf(folder).str())))
      return hr;
    zipHolder.Delete();
    logger.LogMessageFormat(5, method, logmsg::kRemoval.code, L"inputFolderOnK8s is %s.", TextOf(folder).c_str());
    inputDirectory = folder;
  } else {
    std::wstring configured;
    // An absent property is S_FALSE, nothing to do, whereas a configured directory that does not
    // exist is E_FAIL.
    if (ReadText(service.get(), L"CfgInputDir", &configured) != S_OK) {
      log(3, L"No property for input directory, exiting.");
      return S_FALSE;
    }
    inputDirectory = PathOf(configured);
    std::error_code ec;
    if (!fs::exists(inputDirectory, ec)) {
      log(1, L"Input directory not found.");
      return E_FAIL;
    }
  }

  log(3, L"Getting the path to the map document.");
  BString document;
  if (FAILED(GetMsdPath(service.get(), TextOf(inputDirectory), &document))) {
    log(1, L"Unable to find map document.");
    return E_FAIL;
  }
  log(3, L"Deleting the cdw datasets.");
  if (FAILED(hr = CdwSvcDatasetsDeleter::DeleteDatasets(PathOf(document.str()), mvLayers, snapshotLayers))) {
    // A failed deletion is reported as such, not as "nothing to delete".
    log(1, L"Failed deleting the cdw datasets.");
    return hr;
  }
  return S_OK;
}

// Keeps only the last folder and the file name of FilePath and looks for them under "extracted" in
// the input directory. With C:\data\v101\roads.msd and /in the candidate is
// /in/extracted/v101/roads.msd.
HRESULT Osmirex::GetMsdPath(IPropertySet* serviceProperties, const String& inputDirectory, BSTR* path) {
  const wchar_t* method = L"Osmirex::GetMsdPath";
  if (!path) return E_POINTER;
  *path = nullptr;
  std::wstring filePath;
  if (!serviceProperties || !ReadNonEmptyText(serviceProperties, props::FilePath, &filePath)) return E_FAIL;

  // The path may come from a Windows host: both separators split it.
  size_t fileStart = filePath.find_last_of(L"/\\");
  std::wstring fileName = fileStart == std::wstring::npos ? filePath : filePath.substr(fileStart + 1);
  std::wstring folderName;
  // A bare file name, or one directly below the root such as /roads.msd, has no parent folder; the
  // file is then sought in "extracted" itself.
  if (fileStart != std::wstring::npos && fileStart > 0) {
    std::wstring parent = filePath.substr(0, fileStart);
    size_t folderStart = parent.find_last_of(L"/\\");
    folderName = folderStart == std::wstring::npos ? parent : parent.substr(folderStart + 1);
  }
  const ServerLogger& logger = Logger();
  logger.LogMessageFormat(5, method, logmsg::kRemoval.code, L"v10xFolderName is %s.", folderName.c_str());
  FileSystemPath extracted = PathOf(inputDirectory.str()) / "extracted";
  logger.LogMessageFormat(5, method, logmsg::kRemoval.code, L"fspExtracted is %s.", TextOf(extracted).c_str());
  FileSystemPath candidate = extracted / ole::ToUtf8(folderName) / ole::ToUtf8(fileName);
  logger.LogMessageFormat(5, method, logmsg::kRemoval.code, L"fspCurrentFilePath is %s.", TextOf(candidate).c_str());
  std::error_code ec;
  // A folder of that name does not count, and an error while checking is treated as not found.
  if (!fs::is_regular_file(candidate, ec)) {
    logger.LogMessageFormat(1, method, logmsg::kRemoval.code, L"file not found: %s", TextOf(candidate).c_str());
    return E_FAIL;
  }
  // The caller receives its own copy of the text and has to free it; on the failures above the
  // pointer stays null.
  return BString(TextOf(candidate)).CopyTo(path);
}

HRESULT Osmirex::OnConfigurationChanged() { return S_OK; }
HRESULT Osmirex::OnConfigurationDeleted() { return S_OK; }

}  // namespace ovra
