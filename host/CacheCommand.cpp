#include "CacheCommand.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <Plandra/BasicMapCooker.h>
#include <Plandra/CacheDescription.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/ModuleEntries.h>
#include <Osmirex/TileCacheInterfaces.h>

#include "HostSetup.h"

namespace {

std::string Utf8(const std::wstring& text) { return String(text.c_str()).ToUtf8(); }

int Error(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 1;
}

std::string ErrorText(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  BString text;
  if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) info->GetDescription(text.Out());
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return (text.IsEmpty() ? std::string() : text.ToUtf8() + " ") + "(" + code + ")";
}

}  // namespace

int RunCacheDefine(void* module, const CacheDefineOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Error("the module lacks its exports");
  plandra::TilingScheme scheme;
  std::wstring why;
  if (FAILED(plandra::ReadRootJSON(String::FromUtf8(options.schemePath).str(), &scheme, &why)))
    return Error("cannot read the tiling scheme: " + Utf8(why));

  auto configuration = std::make_shared<HostConfiguration>();
  HRESULT hr = HostConfiguration::LoadFile(options.configurationPath, configuration.get());
  if (FAILED(hr)) return Error("reading " + options.configurationPath + " failed " + ErrorText(hr));
  if (configuration->services.empty()) return Error(options.configurationPath + " names no service");
  HostServiceConfiguration& service = configuration->services.front();
  ResolveServicePaths(service, std::filesystem::absolute(options.configurationPath).parent_path());
  const Variant* cacheDir = HostConfiguration::FindProperty(service.properties, L"CacheDir");
  if (!cacheDir || cacheDir->vt != VT_BSTR || !cacheDir->bstrVal || !*cacheDir->bstrVal)
    return Error("the service " + Utf8(service.name) + " has no \"CacheDir\"");
  const std::filesystem::path root(cacheDir->bstrVal);
  // The service is stood up without its cache (there is none yet) to learn its map's name.
  std::erase_if(service.properties, [](const auto& property) {
    return property.first == L"IsCached" || property.first == L"CacheDir";
  });
  std::wstring configurationName = service.name;
  for (wchar_t& c : configurationName)
    if (c == L'/') c = L'_';

  InstallHostConfiguration(configuration);
  RegisterServiceClass(getClassObject);
  int exitCode = 1;
  {
    ServerObjectHost host;
    BString mapName;
    ComPtr<IMapServer> map;
    if (FAILED(hr = host.Create(ovra::CLSID_Osmirex, service.name.c_str(), service.typeName.c_str()))) {
      Error("constructing the service " + Utf8(service.name) + " failed " + ErrorText(hr));
    } else if (FAILED(hr = host.Object()->QueryInterface(IID_IMapServer, map.OutVoid())) ||
               FAILED(hr = map->get_DefaultMapName(mapName.Out()))) {
      Error("the service has no map " + ErrorText(hr));
    } else {
      const std::filesystem::path folder = root / configurationName / std::wstring(mapName.c_str());
      ComPtr<IClassFactory> factory;
      ComPtr<IMapCooker2> cooker;
      ComPtr<ITileCacheInfo> tiling;
      ComPtr<ITileImageInfo> image;
      ComPtr<ICacheStorageInfo> storage;
      if (FAILED(hr = getClassObject(ovra::CLSID_MapCookerX, IID_IClassFactory, factory.OutVoid())) ||
          FAILED(hr = factory->CreateInstance(nullptr, IID_IMapCooker2, cooker.OutVoid()))) {
        Error("the tile cache object cannot be made " + ErrorText(hr));
      } else if (FAILED(hr = plandra::CacheUtils::SchemeToObjects(scheme, tiling.GetAddressOf(), image.GetAddressOf(),
                                                                  storage.GetAddressOf(), &why))) {
        Error("the tiling scheme cannot be used: " + Utf8(why));
      } else if (ComPtr<IMapCooker3> third = cooker.As<IMapCooker3>(); !third || FAILED(hr = third->putref_CacheStorageInfo(storage.get()))) {
        Error("the storage of the scheme cannot be set " + ErrorText(hr));
      } else if (SetErrorInfo(0, nullptr), FAILED(hr = cooker->WriteTilingScheme(tiling.get(), image.get(),
                                                                                 BString(folder.wstring()), BString(L"")))) {
        Error("writing the tiling scheme into " + folder.string() + " failed " + ErrorText(hr));
      } else {
        std::error_code ec;
        std::filesystem::create_directories(folder / "_alllayers", ec);
        if (ec) {
          Error("cannot create " + (folder / "_alllayers").string() + ": " + ec.message());
        } else {
          std::printf("tiling scheme of %s written to %s\n", Utf8(mapName.c_str()).c_str(), (folder / "conf.xml").string().c_str());
          exitCode = 0;
        }
      }
    }
    host.Shutdown();
  }
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return exitCode;
}
