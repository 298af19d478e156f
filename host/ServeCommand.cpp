/*
 * Reads one configuration file twice, for the host's own settings and for the services, then
 * builds a pool per enabled service and routes HTTP requests to them. The order matters: the
 * server listens first because its port is part of the service URLs, paths and URLs are written
 * into the configuration before it is installed, and the pools are built only after that. Requests
 * run once every pool has started. Teardown goes the other way: pools, service class,
 * configuration. An error before the installation returns at once; a later one sets exitCode and
 * passes through the teardown.
 */
#include "ServeCommand.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGExport.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/String.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>

#include "DynamicMapping.h"
#include "HostSetup.h"
#include "HttpServer.h"
#include "OutputSweeper.h"
#include "RestRouter.h"
#include "ServeSettings.h"
#include "ServicePool.h"

namespace {

std::string Utf8(const std::wstring& text) { return String(text.c_str()).ToUtf8(); }

// The URL path under which the service's output folder is served: the path of an
// absolute virtual folder URL, else "/rest" and the virtual folder (made relative to the
// server's URL at activation), by default "/rest/directories/<service>".
std::string OutputPrefix(HostServiceConfiguration& service) {
  // The service is taken by reference because a missing, empty or non-text folder is replaced in
  // its properties, so that the service and the router work from the same value.
  const Variant* virtualDir = HostConfiguration::FindProperty(service.properties, L"VirtualOutputDir");
  std::string url = virtualDir && virtualDir->vt == VT_BSTR ? Utf8(virtualDir->bstrVal) : std::string();
  if (url.empty()) {
    url = "/directories/" + Utf8(service.name);
    // Stored without "/rest": RequestContextURL already ends in it, while the prefix returned here
    // gets it added below.
    HostConfiguration::SetProperty(service.properties, L"VirtualOutputDir", Variant(String::FromUtf8(url).c_str()));
  }
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
    // The search starts behind the "//" of the scheme, whose slashes would otherwise be taken for
    // the start of the path. A URL with no path gives an empty prefix.
    const size_t path = url.find('/', url.find("//") + 2);
    url = path == std::string::npos ? std::string() : url.substr(path);
  } else {
    // Both "/directories/Roads" and "directories/Roads" become "/rest/directories/Roads".
    url = "/rest" + (url.front() == '/' ? url : "/" + url);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

int RunServe(void* module, const ServeOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) {
    std::fprintf(stderr, "error: the module lacks its exports\n");
    return 1;
  }
  ServeSettings settings;
  std::string error;
  if (!ReadServeSettings(options.configurationPath, &settings, &error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  // The command line wins over the file, also with 0, which asks for any free port.
  if (options.port) settings.port = *options.port;
  auto configuration = std::make_shared<HostConfiguration>();
  // Clears an older error of this thread, so that ErrorInfoText below gives the reason of
  // LoadFile.
  SetErrorInfo(0, nullptr);
  HRESULT hr = HostConfiguration::LoadFile(options.configurationPath, configuration.get());
  if (FAILED(hr)) {
    std::fprintf(stderr, "error: reading %s failed: %s\n", options.configurationPath.c_str(), ErrorInfoText().c_str());
    return 1;
  }
  if (configuration->services.empty()) {
    std::fprintf(stderr, "error: %s names no service\n", options.configurationPath.c_str());
    return 1;
  }
  // Two services of one name would share its URLs.
  for (size_t i = 0; i < configuration->services.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (configuration->services[i].name == configuration->services[j].name) {
        // Each pair is compared once: for three services (1,0), (2,0) and (2,1). Disabled services
        // count too. The pool settings are looked up by name as well, so they rely on this check.
        std::fprintf(stderr, "error: %s names the service %s twice\n", options.configurationPath.c_str(),
                     Utf8(configuration->services[i].name).c_str());
        return 1;
      }

  // The handler reads this pointer through its reference at each request and does not test it for
  // null, so it has to be set before Run.
  RestRouter* routerView = nullptr;
  HttpServer server([&routerView](const HttpRequest& request) { return routerView->Handle(request); },
                    [](unsigned status, const std::string& reason) {
                      return RestRouter::Error(status, status == 408 ? "Request timeout"
                                                       : status == 413 ? "Request too large"
                                                                       : "Bad request",
                                               reason);
                    },
                    HttpLimits{settings.maxHeaderBytes, settings.maxBodyBytes, settings.requestTimeout});
  // Listening this early also means that a port already in use ends the command before any service
  // object is built.
  if (!server.Listen(settings.address, static_cast<unsigned short>(settings.port), &error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  const std::string base = "http://" + settings.address + ":" + std::to_string(server.Port());
  // The services name their URLs after the server's.
  HostConfiguration::SetProperty(configuration->environmentProperties, L"RequestContextURL",
                                 Variant(String::FromUtf8(base + "/rest").c_str()));
  // Relative paths below count from the configuration file's folder, not from the working
  // directory.
  const std::filesystem::path folder = std::filesystem::absolute(options.configurationPath).parent_path();
  std::vector<std::string> prefixes;
  std::vector<OutputSweeper::Folder> outputFolders;
  for (HostServiceConfiguration& service : configuration->services) {
    ResolveServicePaths(service, folder);
    // One entry for each service, disabled ones included, because the loop that builds the pools
    // uses prefixes[i] with the index of the service.
    prefixes.push_back(OutputPrefix(service));
    if (const Variant* output = HostConfiguration::FindProperty(service.properties, L"OutputDir");
        output && output->vt == VT_BSTR) {
      // A disabled service's folder is still created below but is not swept.
      if (service.enabled)
        outputFolders.push_back({std::filesystem::path(output->bstrVal), IsDynamicMappingHost(service)});
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(output->bstrVal), ec);
      // The error code is tested and not the result, since create_directories also returns false
      // when the folder is already there.
      if (ec) {
        std::fprintf(stderr, "error: cannot create the output folder %s: %s\n", Utf8(output->bstrVal).c_str(),
                     ec.message().c_str());
        return 1;
      }
    }
  }
  // The portal's items folder and the uploads folder, relative to the configuration.
  if (!settings.portal.empty()) {
    std::filesystem::path portal(settings.portal);
    if (portal.is_relative()) portal = (folder / portal).lexically_normal();
    std::error_code ec;
    // Unlike the output and uploads folders, this one is not created: it has to exist already.
    if (!std::filesystem::is_directory(portal, ec)) {
      std::fprintf(stderr, "error: the portal folder %s does not exist\n", portal.string().c_str());
      return 1;
    }
    HostConfiguration::SetProperty(configuration->environmentProperties, L"PortalItemsFolder",
                                   Variant(portal.wstring().c_str()));
  }
  std::filesystem::path uploads(configuration->platform.uploadsDirectory);
  if (!uploads.empty()) {
    if (uploads.is_relative()) uploads = (folder / uploads).lexically_normal();
    std::error_code ec;
    std::filesystem::create_directories(uploads, ec);
    if (ec) {
      std::fprintf(stderr, "error: cannot create the uploads folder %s: %s\n", uploads.string().c_str(),
                   ec.message().c_str());
      return 1;
    }
    // The resolved path is written back, so that the installed configuration names the same folder
    // as the one given to the router below.
    configuration->platform.uploadsDirectory = uploads.wstring();
  }
  // Output files go once they are old, those an earlier run (or another host on the same
  // folder) wrote as well.
  OutputSweeper sweeper(outputFolders, settings.outputMaxAge);
  sweeper.SweepOld();
  InstallHostConfiguration(configuration);
  RegisterServiceClass(getClassObject);

  // From here on errors must not return directly, or the two calls after the block would be
  // skipped.
  int exitCode = 0;
  {
    // The router shares ownership of the pools. The block ends the router and the pools before the
    // service class is unregistered.
    RestRouter router(settings.poolWait);
    std::vector<std::shared_ptr<ServicePool>> pools;
    size_t objects = 0;
    for (size_t i = 0; i < configuration->services.size() && exitCode == 0; ++i) {
      const HostServiceConfiguration& service = configuration->services[i];
      // A disabled service stays configured but is not served: its URLs answer as unknown ones.
      if (!service.enabled) {
        std::printf("service %s is disabled\n", Utf8(service.name).c_str());
        continue;
      }
      auto pool = std::make_shared<ServicePool>(service.name, service.typeName);
      auto size = settings.instances.find(service.name);
      // An instance count of 3 gives 3 objects; 0 or no entry gives one for each core, so 8 on a
      // machine with 8 cores.
      const int count = ResolveCount(size == settings.instances.end() ? 0 : size->second);
      CLSID serviceClass = ovra::CLSID_Osmirex;
      if (!ServiceClassOf(service.typeName, &serviceClass)) {
        std::fprintf(stderr, "error: the service %s has the unknown type %s\n", Utf8(service.name).c_str(),
                     Utf8(service.typeName).c_str());
        exitCode = 1;
        break;
      }
      // The export object and the ownership setting have to reach the pool before Start, because
      // each object receives them while it is being made. One export object serves the whole pool.
      if (auto exporter = settings.imageExports.find(service.name); exporter != settings.imageExports.end()) {
        ComPtr<IKRGExport> made;
        if (const KRG::ImageFormatInfo* row = KRG::ImageFormatByKeyword(exporter->second.format))
          made = KRG::CreateExport(row->format);
        if (!made || FAILED(made->put_Quality(exporter->second.quality))) {
          std::fprintf(stderr, "error: the export object of %s could not be made\n", Utf8(service.name).c_str());
          exitCode = 1;
          break;
        }
        pool->SetExportObject(made.get());
      }
      if (auto owned = settings.ownershipControl.find(service.name); owned != settings.ownershipControl.end())
        pool->SetOwnershipBasedAccessControl(owned->second);
      // A pool that fails here is not yet in the list; its destructor shuts down the objects it
      // had already made.
      if (FAILED(pool->Start(serviceClass, count, &error, ServiceExtensionClasses(service)))) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        exitCode = 1;
        break;
      }
      pools.push_back(pool);
      objects += pool->Size();
      RoutedService routed;
      routed.name = service.name;
      routed.pool = pool;
      routed.outputPrefix = prefixes[i];
      if (const Variant* output = HostConfiguration::FindProperty(service.properties, L"OutputDir");
          output && output->vt == VT_BSTR)
        routed.outputDirectory = std::filesystem::path(output->bstrVal);
      routed.logger = std::make_unique<ServerLogger>(service.name.c_str());
      routed.soapAddress = base + "/soap/services/" + Utf8(service.name) + "/MapServer";
      // For an absolute virtual folder URL only the path was kept, so the host and port here are
      // this server's own.
      routed.outputURL = base + prefixes[i];
      for (const HostExtensionConfiguration& extension : service.extensions)
        if (extension.enabled && extension.name == L"WMSServer")
          if (const Variant* allowed = HostConfiguration::FindProperty(extension.properties, L"AllowedRequests");
              allowed && allowed->vt == VT_BSTR)
            routed.wmsAllowedRequests = allowed->bstrVal;
      routed.restType = Utf8(service.typeName);
      routed.uploadsDirectory = uploads;
      routed.maxUploadBytes = settings.maxUploadBytes;
      routed.dynamicHost = IsDynamicMappingHost(service);
      // Copied because the move into the router leaves the members of routed unspecified, and the
      // message below still needs the type.
      const std::string restType = routed.restType;
      router.Add(std::move(routed));
      std::printf("service %s (%zu service objects): %s/rest/services/%s/%s?f=pjson\n", Utf8(service.name).c_str(),
                  pool->Size(), base.c_str(), Utf8(service.name).c_str(), restType.c_str());
    }
    if (exitCode == 0) {
      routerView = &router;
      std::printf("listening on %s/rest/services (stop with Ctrl-C)\n", base.c_str());
      // Stdout is buffered when it goes to a pipe or file; without the flush a program waiting for
      // this line would not see it while Run blocks.
      std::fflush(stdout);
      sweeper.Start();
      // A worker for each service object and as many again as I/O threads, for the requests
      // that wait for an object or need none.
      const int threads = ResolveCount(settings.threads);
      // With 8 threads and two pools of 8 and 2 objects, this makes 10 + 8 = 18 workers.
      server.Run(threads, static_cast<int>(objects) + threads);
      std::printf("stopped\n");
    }
    // Reached after a failed start too, so the pools already started are shut down in both cases.
    for (auto& pool : pools) pool->Shutdown();
  }
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return exitCode;
}
