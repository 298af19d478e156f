/*
 * Carries out two commands on a service's tile cache: one writes the tiling scheme into the cache
 * folder, the other draws tiles into a cache that already has such a scheme. Both load the
 * configuration, strip the cache settings from its first service, install the configuration and
 * register the service class, then stand the service up in a ServerObjectHost to get at its map.
 * The host lives in an inner block, so it is gone before the class is unregistered and the
 * configuration uninstalled. Failures are printed to stderr and end up in the exit code. The two
 * parsers turn option text into the levels and the area a generate run takes.
 */
#include "CacheCommand.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include <Plandra/BasicMapCooker.h>
#include <Plandra/CacheDescription.h>
#include <Plandra/TilingScheme.h>
#include <Plandra/TileErrorRecord.h>
#include <Formix/ClassIds.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/ModuleEntries.h>
#include <Osmirex/TileCacheInterfaces.h>

#include "GenerationTracker.h"
#include "HostSetup.h"

namespace {

std::string Utf8(const std::wstring& text) { return String(text.c_str()).ToUtf8(); }

// Returns 1 so that a caller can print and leave in one statement. Inside the else-if chains below
// the value is dropped, because exitCode already is 1 there.
int Error(const std::string& text) {
  std::fprintf(stderr, "error: %s\n", text.c_str());
  return 1;
}

// GetErrorInfo takes the error object off the thread, so a second call for the same failure gives
// the code alone. With the description "no access" and E_FAIL the result is "no access
// (0x80004005)", without one it is "(0x80004005)".
std::string ErrorText(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  BString text;
  if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) info->GetDescription(text.Out());
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return (text.IsEmpty() ? std::string() : text.ToUtf8() + " ") + "(" + code + ")";
}

// Reads the configuration's first service and its "CacheDir", then takes the cache out of the
// service's properties; the folder name is the service name with '/' as '_'. Returns 0 or 1.
int LoadServiceWithoutCache(const std::string& configurationPath, std::shared_ptr<HostConfiguration>* configuration,
                            std::filesystem::path* root, std::wstring* configurationName) {
  *configuration = std::make_shared<HostConfiguration>();
  HRESULT hr = HostConfiguration::LoadFile(configurationPath, configuration->get());
  if (FAILED(hr)) return Error("reading " + configurationPath + " failed " + ErrorText(hr));
  if ((*configuration)->services.empty()) return Error(configurationPath + " names no service");
  HostServiceConfiguration& service = (*configuration)->services.front();
  // The path is made absolute first, so that a bare file name still has a parent folder to pass
  // on. This has to come before "CacheDir" is looked up, so that the value read below is the one
  // left after resolving.
  ResolveServicePaths(service, std::filesystem::absolute(configurationPath).parent_path());
  const Variant* cacheDir = HostConfiguration::FindProperty(service.properties, L"CacheDir");
  // Null and empty text are refused too: joined to an empty root, the cache folder would become
  // relative to the working directory.
  if (!cacheDir || cacheDir->vt != VT_BSTR || !cacheDir->bstrVal || !*cacheDir->bstrVal)
    return Error("the service " + Utf8(service.name) + " has no \"CacheDir\"");
  *root = std::filesystem::path(cacheDir->bstrVal);
  // The root was copied out above because erasing can move or destroy the entry that cacheDir
  // points to. Without these two properties the service is constructed as one that has no cache.
  std::erase_if(service.properties, [](const auto& property) {
    return property.first == L"IsCached" || property.first == L"CacheDir";
  });
  *configurationName = service.name;
  // Only the copy is changed: "City/Roads" gives the single folder "City_Roads", while
  // service.name keeps its slash for constructing the service.
  for (wchar_t& c : *configurationName)
    if (c == L'/') c = L'_';
  return 0;
}

// Stands the service up in `host` and reads its map and the map's name; prints what failed.
bool CreateServiceMap(ServerObjectHost& host, const HostServiceConfiguration& service, ComPtr<IMapServer>& map,
                      BString& mapName) {
  HRESULT hr = host.Create(ovra::CLSID_Osmirex, service.name.c_str(), service.typeName.c_str());
  if (FAILED(hr)) {
    Error("constructing the service " + Utf8(service.name) + " failed " + ErrorText(hr));
    return false;
  }
  // A false return leaves the host as it is. Both callers go on to shut it down whichever way this
  // ends.
  if (FAILED(hr = host.Object()->QueryInterface(IID_IMapServer, map.OutVoid())) ||
      FAILED(hr = map->get_DefaultMapName(mapName.Out()))) {
    Error("the service has no map " + ErrorText(hr));
    return false;
  }
  return true;
}

// The asked levels the connected cache's scheme lacks, as "9" or "6, 9"; empty when it has
// them all (or when no level was asked).
std::string LevelsNotInScheme(IMapCookerX* cooker, const std::vector<long>& levels) {
  LONG count = 0;
  ComPtr<IUnknown> info;
  ComPtr<IMapCooker> scheme = ComPtr<IMapCookerX>(cooker).As<IMapCooker>();
  if (scheme && SUCCEEDED(scheme->get_TileCacheInfo(info.GetAddressOf())))
    if (ComPtr<ITileCacheInfo> tiling = info.As<ITileCacheInfo>()) tiling->get_LODCount(&count);
  std::string missing;
  int several = 0;
  // Levels are indexes from 0, so with a count of 5 the level 4 exists and 5 does not. Asking for
  // 4, 6 and 9 then gives "levels 6, 9 (its levels are 0-4)".
  for (long level : levels)
    if (level >= count) missing += (several++ ? ", " : "") + std::to_string(level);
  if (missing.empty()) return missing;
  return (several > 1 ? "levels " : "level ") + missing + " (its levels are 0-" + std::to_string(count - 1) + ")";
}

}  // namespace

// The scheme and the configuration are read before anything is installed or registered, so the
// early returns have nothing to undo. From then on a failure must not return: it prints, leaves
// exitCode at 1 and falls through to Shutdown and the two calls that undo the setup.
int RunCacheDefine(void* module, const CacheDefineOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Error("the module lacks its exports");
  plandra::TilingScheme scheme;
  std::wstring why;
  if (FAILED(plandra::ReadRootJSON(String::FromUtf8(options.schemePath).str(), &scheme, &why)))
    return Error("cannot read the tiling scheme: " + Utf8(why));

  // The service is stood up without its cache (there is none yet) to learn its map's name.
  std::shared_ptr<HostConfiguration> configuration;
  std::filesystem::path root;
  std::wstring configurationName;
  // The reason is already printed, so the value is just passed on as the exit code.
  if (int failed = LoadServiceWithoutCache(options.configurationPath, &configuration, &root, &configurationName))
    return failed;
  HostServiceConfiguration& service = configuration->services.front();
  HRESULT hr = S_OK;

  InstallHostConfiguration(configuration);
  RegisterServiceClass(getClassObject);
  int exitCode = 1;
  {
    ServerObjectHost host;
    BString mapName;
    ComPtr<IMapServer> map;
    if (CreateServiceMap(host, service, map, mapName)) {
      // With the CacheDir /data/cache, the service City/Roads and a map named Layers this is
      // /data/cache/City_Roads/Layers. RunCacheGenerate hands Connect the folder above it and the
      // map name separately.
      const std::filesystem::path folder = root / configurationName / std::wstring(mapName.c_str());
      ComPtr<IClassFactory> factory;
      ComPtr<IMapCooker2> cooker;
      ComPtr<ITileCacheInfo> tiling;
      ComPtr<ITileImageInfo> image;
      ComPtr<ICacheStorageInfo> storage;
      // Each step runs inside the condition of its own branch, so a failure prints its own message
      // and the later steps are not tried.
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
        // The condition cleared the thread's error object before the call, so the description
        // printed here cannot be left over from an earlier step.
        Error("writing the tiling scheme into " + folder.string() + " failed " + ErrorText(hr));
      } else {
        std::error_code ec;
        // A folder that already exists is no error here; ec is set only when it cannot be made.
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
  // The setup is undone in reverse order, after the block above has destroyed the host.
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return exitCode;
}

// An empty part, as in "1,,2", is refused, but a trailing comma adds no part, so "1,2," reads as 1
// and 2. After a false return the vector can still hold the levels read before the bad part.
bool ReadLevelList(const std::string& text, std::vector<long>* levels, std::string* error) {
  levels->clear();
  std::stringstream parts(text);
  std::string part;
  // Digits alone are taken, so signs and spaces fail. The limit of six keeps std::stol from
  // overflowing or throwing and bounds a range to 0-999999.
  auto number = [](const std::string& t, long* out) {
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::stol(t);
    return true;
  };
  while (std::getline(parts, part, ',')) {
    const size_t dash = part.find('-');
    long first = 0, last = 0;
    // A single number is read into both ends, so "5" is the range 5 to 5. "5-2" fails because it
    // runs backwards, "-3" because its first half is empty, and "1-2-3" because its second half,
    // "2-3", is not a number.
    if (dash == std::string::npos ? !number(part, &first) || !number(part, &last)
                                  : !number(part.substr(0, dash), &first) || !number(part.substr(dash + 1), &last) || last < first) {
      *error = "cannot read --levels " + text + ": level numbers such as 0-3 or 0,2,5 expected";
      return false;
    }
    // Overlapping parts add a level once, in the order first named: "0-2,1-3" gives 0, 1, 2, 3.
    for (long level = first; level <= last; ++level)
      if (std::find(levels->begin(), levels->end(), level) == levels->end()) levels->push_back(level);
  }
  // Only an empty text gets here, since getline then yields no part at all.
  if (levels->empty()) {
    *error = "cannot read --levels " + text + ": no level";
    return false;
  }
  return true;
}

bool ReadArea(const std::string& text, std::vector<double>* area, std::string* error) {
  area->clear();
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, ',')) {
    // Numbers are read without the locale.
    double value = 0;
    // Inside the loop this error is the result code of from_chars and hides the message parameter
    // of the same name.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The test on end catches "10m", where from_chars stops after the 10. It also reads "inf" and
    // "nan" without complaint, hence the isfinite test.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || !std::isfinite(value)) break;
    area->push_back(value);
  }
  // The comparisons are strict, so a box without width or height, such as 0,0,0,5, is refused.
  if (area->size() != 4 || !((*area)[0] < (*area)[2]) || !((*area)[1] < (*area)[3])) {
    // To RunCacheGenerate an empty area means the full extent, so a caller must go by the return
    // value and not by the vector.
    area->clear();
    *error = "cannot read --area " + text + ": xmin,ymin,xmax,ymax with xmin < xmax and ymin < ymax expected";
    return false;
  }
  return true;
}

// Expects options.area to be empty or to hold four numbers, as ReadArea leaves it, because all
// four are indexed below. As in RunCacheDefine, nothing may return between installing the
// configuration and uninstalling it.
int RunCacheGenerate(void* module, const CacheGenerateOptions& options) {
  auto getClassObject = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry));
  if (!getClassObject) return Error("the module lacks its exports");
  // The service draws the tiles: it is stood up without its cache.
  std::shared_ptr<HostConfiguration> configuration;
  std::filesystem::path root;
  std::wstring configurationName;
  if (int failed = LoadServiceWithoutCache(options.configurationPath, &configuration, &root, &configurationName))
    return failed;
  HostServiceConfiguration& service = configuration->services.front();
  HRESULT hr = S_OK;

  InstallHostConfiguration(configuration);
  RegisterServiceClass(getClassObject);
  int exitCode = 1;
  {
    ServerObjectHost host;
    BString mapName;
    ComPtr<IMapServer> map;
    ComPtr<IClassFactory> factory;
    ComPtr<IMapCookerX> cooker;
    ComPtr<ILongArray> levels;
    ComPtr<IEnvelope> area;
    if (!CreateServiceMap(host, service, map, mapName)) {
      // CreateServiceMap printed why.
    } else if (FAILED(hr = getClassObject(ovra::CLSID_MapCookerX, IID_IClassFactory, factory.OutVoid())) ||
               FAILED(hr = factory->CreateInstance(nullptr, IID_IMapCookerX, cooker.OutVoid()))) {
      Error("the tile cache object cannot be made " + ErrorText(hr));
    } else if (SetErrorInfo(0, nullptr),
               FAILED(hr = cooker->Connect(BString((root / configurationName).wstring()), mapName, map.get()))) {
      Error("the cache of " + Utf8(mapName.c_str()) + " under " + (root / configurationName).string() +
            " cannot be opened (define it with cache define) " + ErrorText(hr));
    } else if (const std::string missing = LevelsNotInScheme(cooker.get(), options.levels); !missing.empty()) {
      // A level the scheme lacks would be left out silently: nothing would be written.
      std::fprintf(stderr, "error: the tiling scheme has no %s\n", missing.c_str());
      // The check needs the connected cooker to read the scheme from, and it comes ahead of the
      // run, so no tile has been drawn yet.
      exitCode = 2;
    } else if (FAILED(hr = QzCreateInstance(CLSID_LongArray, nullptr, CLSCTX_ALL, IID_ILongArray, levels.OutVoid())) ||
               (!options.area.empty() &&
                FAILED(hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, area.OutVoid())))) {
      Error("the run cannot be set up " + ErrorText(hr));
    } else {
      for (long level : options.levels) levels->Add(level);
      if (area) area->PutCoords(options.area[0], options.area[1], options.area[2], options.area[3]);
      ComPtr<IMapCooker4> settings = cooker.As<IMapCooker4>();
      // The settings are optional: a cooker without IMapCooker4 still runs, and the counts printed
      // at the end then stay 0.
      if (settings) {
        settings->put_MaxTileCount(options.tileLimit);
        settings->put_LocalStaging(options.staging ? VARIANT_TRUE : VARIANT_FALSE);
        if (!options.statusPath.empty())
          settings->put_StatusWorkspacePath(BString(std::filesystem::absolute(options.statusPath).wstring()));
      }
      ComPtr<GenerationTracker> tracker;
      tracker.Attach(new GenerationTracker(stdout));
      // The handler is in place just around the generating call, so Ctrl-C is turned into a cancel
      // only while there is a run to stop.
      GenerationTracker::InstallInterruptHandler();
      SetErrorInfo(0, nullptr);
      // With no levels asked, null is passed in place of the empty array, which stands for every
      // level. Likewise area was created only when the option was given.
      hr = cooker->GenerateWithSupertileSize(map.get(), nullptr, mapName, area.As<IGeometry>().get(),
                                             options.levels.empty() ? nullptr : levels.get(), options.mode,
                                             static_cast<ICancelTracker*>(tracker.get()));
      GenerationTracker::RemoveInterruptHandler();
      // The counts and the recorded errors are fetched whether or not the run failed, so the
      // warnings appear before the final message. They do not change the exit code.
      LONG tiles = 0;
      double bytes = 0;
      if (settings) settings->GetWrittenCounts(&tiles, &bytes);
      ComPtr<IArray> errors;
      if (ComPtr<IMapServerErrors> source = cooker.As<IMapServerErrors>();
          source && source->GetErrors(errors.GetAddressOf()) == S_OK && errors) {
        LONG count = 0;
        errors->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
          ComPtr<IUnknown> element;
          BString text;
          if (SUCCEEDED(errors->get_Element(i, element.GetAddressOf())) && element)
            if (ComPtr<ITileErrorRecord> record = element.As<ITileErrorRecord>(); record && SUCCEEDED(record->get_Message(text.Out())))
              std::fprintf(stderr, "warning: %s\n", text.ToUtf8().c_str());
        }
      }
      if (FAILED(hr)) {
        Error("generating the cache failed " + ErrorText(hr));
      } else {
        std::printf("%ld tiles written (%.0f bytes)\n", static_cast<long>(tiles), bytes);
        // A plain success test would not do here: a success code other than S_OK, such as S_FALSE,
        // means the run stopped early, and the branches below tell why.
        if (hr == S_OK) {
          exitCode = 0;
        } else if (tracker->Canceled()) {
          std::printf("stopped by Ctrl-C; run again with mode 1 to resume\n");
          // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus SIGINT, which is
          // 2.
          exitCode = 130;
        } else {
          std::printf("stopped before the end (the tile limit, or no server environment for local staging)\n");
          exitCode = 3;
        }
      }
    }
    // The map, the cooker and the other pointers of this block are still held at this point. They
    // are released at the closing brace, in reverse order of declaration, and the host is
    // destroyed last.
    host.Shutdown();
  }
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return exitCode;
}
