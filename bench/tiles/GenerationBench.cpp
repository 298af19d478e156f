// Cache generation of the sample through the map service, in-process: ms per tile of
// GenerateWithSupertileSize (4 x 4 supertiles of 256-pixel PNG 32 tiles, drawn once and cut,
// stored in compact bundles) against one 256-pixel export per tile, and against each
// supertile exported as one 1024 x 1024 image. Medians of interleaved rounds.
//
//   tiles_generation_bench [level (4)] [rounds (3)]
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <Carto/MapImage.h>
#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>
#include <Qzbase/ValueArrays.h>
#include <ole/comptr.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/ModuleEntries.h>
#include <Osmirex/TileCacheInterfaces.h>

#include "../BenchSupport.h"
#include "HostSetup.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// One PNG 32 export of `box` at `side` pixels; false when it fails.
bool Export(IMapServer* map, BSTR mapName, ISpatialReference* sr, const double box[4], LONG side) {
  auto description = Create<IMapDescription>(carto::CLSID_MapDescription);
  auto type = Create<IImageType>(carto::CLSID_ImageType);
  auto display = Create<IImageDisplay>(carto::CLSID_ImageDisplay);
  auto image = Create<IImageDescription>(carto::CLSID_ImageDescription);
  auto envelope = Create<IEnvelope>(formix::CLSID_Envelope);
  auto area = Create<IMapExtent>(carto::CLSID_MapExtent);
  if (!description || !type || !display || !image || !envelope || !area) return false;
  description->put_Name(mapName);
  description->put_SpatialReference(ComPtr<ISpatialReference>(sr).As<IUnknown>());
  envelope->PutCoords(box[0], box[1], box[2], box[3]);
  envelope->putref_SpatialReference(sr);
  area->put_Extent(envelope.As<IUnknown>());
  description->put_MapArea(area);
  type->put_Format(13);
  type->put_ReturnType(1);
  display->put_Width(side);
  display->put_Height(side);
  display->put_DPI(96);
  image->put_Type(type);
  image->put_Display(display);
  ComPtr<IUnknown> answer;
  if (FAILED(map->ExportMapImage(description, image, &answer)) || !answer) return false;
  ComPtr<IMapImage> result = answer.As<IMapImage>();
  SAFEARRAY* data = nullptr;
  if (!result || FAILED(result->get_MimeData(&data)) || !data) return false;
  SafeArrayDestroy(data);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int level = argc > 1 ? std::clamp(std::atoi(argv[1]), 0, 5) : 4;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path samples = OVRA_SAMPLES;
  TempFolder temp(fs::temp_directory_path() / ("tiles_generation_bench_" + std::to_string(getpid())));
  std::string text = ReadFile(samples / "countries-cached-service.json");
  ReplaceAll(text, "\"countries.msd\"", "\"" + (samples / "countries.msd").string() + "\"");
  ReplaceAll(text, "\"../build/output\"", "\"" + (temp.path / "output").string() + "\"");
  ReplaceAll(text, "\"../build/cache\"", "\"" + (temp.path / "cache").string() + "\"");
  const fs::path config = temp.path / "cached.json";
  std::ofstream(config) << text;
  const std::string define = std::string("'") + OVRA_HOST + "' --module '" + OVRA_MODULE + "' cache define '" + config.string() +
                             "' --scheme '" + (samples / "countries-cache-scheme.json").string() + "' > /dev/null";
  if (std::system(define.c_str()) != 0) return std::fprintf(stderr, "cache define failed\n"), 1;

  void* module = dlopen(OVRA_MODULE, RTLD_NOW | RTLD_LOCAL);
  auto getClassObject = module ? reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry)) : nullptr;
  if (!getClassObject) return std::fprintf(stderr, "the module cannot be loaded\n"), 1;
  auto configuration = std::make_shared<HostConfiguration>();
  if (FAILED(HostConfiguration::LoadFile(config.string(), configuration.get()))) return 1;
  HostServiceConfiguration& service = configuration->services.front();
  ResolveServicePaths(service, config.parent_path());
  std::erase_if(service.properties, [](const auto& p) { return p.first == L"IsCached" || p.first == L"CacheDir"; });
  InstallHostConfiguration(configuration);
  RegisterServiceClass(getClassObject);
  int exitCode = 1;
  {
    ServerObjectHost host;
    ComPtr<IMapServer> map;
    BString mapName;
    ComPtr<IClassFactory> factory;
    ComPtr<IMapCookerX> cooker;
    if (FAILED(host.Create(ovra::CLSID_Osmirex, service.name.c_str(), service.typeName.c_str())) ||
        FAILED(host.Object()->QueryInterface(IID_IMapServer, map.OutVoid())) || FAILED(map->get_DefaultMapName(mapName.Out())) ||
        FAILED(getClassObject(ovra::CLSID_MapCookerX, IID_IClassFactory, factory.OutVoid())) ||
        FAILED(factory->CreateInstance(nullptr, IID_IMapCookerX, cooker.OutVoid())) ||
        FAILED(cooker->Connect(BString((temp.path / "cache" / "Countries").wstring()), mapName, map.get()))) {
      std::fprintf(stderr, "the service or its cache cannot be opened\n");
    } else {
      plandra::TilingScheme scheme;
      std::wstring why;
      plandra::ReadConfXML((temp.path / "cache/Countries/World/conf.xml").wstring(), &scheme, &why);
      auto srs = Create<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
      ComPtr<ISpatialReference> sr;
      srs->CreateSpatialReference(4326, sr.GetAddressOf());
      auto levels = Create<ILongArray>(CLSID_LongArray);
      levels->Add(level);
      ComPtr<IMapCooker4> counts = cooker.As<IMapCooker4>();
      const double r = scheme.levels[size_t(level)].resolution, side = r * 256;
      // The supertiles and tiles of the level (its full width; rows from the top).
      const int columns = int(360.0 / side + 0.5), rows = std::max(1, int(180.0 / side + 0.5));
      std::vector<double> generation, single, whole;
      LONG tiles = 0;
      bool ok = true;
      for (int round = 0; ok && round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        ok = cooker->GenerateWithSupertileSize(map.get(), nullptr, mapName, nullptr, levels.get(), 0, nullptr) == S_OK;
        const double seconds = Seconds(start);
        double bytes = 0;
        counts->GetWrittenCounts(&tiles, &bytes);
        ok = ok && tiles > 0;
        if (!ok) break;
        generation.push_back(seconds * 1000.0 / tiles);
        // One export per tile over the same tiles.
        start = Clock::now();
        int exported = 0;
        for (int row = 0; ok && row < rows; ++row)
          for (int column = 0; ok && column < columns; ++column, ++exported) {
            const double box[4] = {scheme.originX + column * side, scheme.originY - (row + 1) * side, scheme.originX + (column + 1) * side,
                                   scheme.originY - row * side};
            ok = Export(map.get(), mapName, sr.get(), box, 256);
          }
        single.push_back(Seconds(start) * 1000.0 / std::max(1, exported));
        // Each supertile as one image.
        start = Clock::now();
        int supertiles = 0;
        for (int row = 0; ok && row < rows; row += 4)
          for (int column = 0; ok && column < columns; column += 4, ++supertiles) {
            const double box[4] = {scheme.originX + column * side, scheme.originY - (row + 4) * side, scheme.originX + (column + 4) * side,
                                   scheme.originY - row * side};
            ok = Export(map.get(), mapName, sr.get(), box, 1024);
          }
        whole.push_back(Seconds(start) * 1000.0 / std::max(1, supertiles));
      }
      if (!ok) {
        std::fprintf(stderr, "a step failed\n");
      } else {
        const double g = Median(generation), t = Median(single), w = Median(whole);
        std::printf("level %d of the sample: %ld tiles of 256 px, PNG 32, compact bundles; median of %d rounds\n\n", level,
                    static_cast<long>(tiles), rounds);
        std::printf("generation, per tile                 %8.3f ms\n", g);
        std::printf("one 256-pixel export per tile        %8.3f ms  (generation %.2fx, goal under 0.5x)\n", t, g / t);
        std::printf("supertile as one 1024-pixel image    %8.3f ms  (generation per 16 tiles %.2fx, goal within 1.5x)\n", w,
                    g * 16 / w);
        exitCode = 0;
      }
    }
    host.Shutdown();
  }
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return exitCode;
}
