// Cache generation of the sample through the map service, in-process: ms per tile of
// GenerateWithSupertileSize (4 x 4 supertiles of 256-pixel PNG 32 tiles, drawn once and cut,
// stored in compact bundles) against one 256-pixel export per tile, and against each
// supertile exported as one 1024 x 1024 image. Then levels 0 to `level` generated whole,
// single thread, on disk, against mapcache_seed (one thread) with metatiles of the same
// 4 x 4 tiles drawn by mapserv as one FastCGI process behind lighttpd on the same map
// (bench/map2img/countries.map). Medians of interleaved rounds.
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
#include "../FastCgiPeer.h"
#include "HostSetup.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

// The interface id comes from the template argument. The result code is not passed on: a failed
// creation shows as an empty pointer, which Export tests for.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// One PNG 32 export of `box` at `side` pixels; false when it fails.
bool Export(IMapServer* map, BSTR mapName, ISpatialReference* sr, const double box[4], LONG side) {
  // All six objects are created first and tested together, so nothing is set on a request that
  // cannot be completed.
  auto description = Create<IMapDescription>(carto::CLSID_MapDescription);
  auto type = Create<IImageType>(carto::CLSID_ImageType);
  auto display = Create<IImageDisplay>(carto::CLSID_ImageDisplay);
  auto image = Create<IImageDescription>(carto::CLSID_ImageDescription);
  auto envelope = Create<IEnvelope>(formix::CLSID_Envelope);
  auto area = Create<IMapExtent>(carto::CLSID_MapExtent);
  if (!description || !type || !display || !image || !envelope || !area) return false;
  description->put_Name(mapName);
  description->put_SpatialReference(ComPtr<ISpatialReference>(sr).As<IUnknown>());
  // `box` holds left, bottom, right and top, in the order in which main fills it.
  envelope->PutCoords(box[0], box[1], box[2], box[3]);
  envelope->putref_SpatialReference(sr);
  area->put_Extent(envelope.As<IUnknown>());
  description->put_MapArea(area);
  // Format, return type and DPI are the same for each call, so the 256-pixel and the 1024-pixel
  // exports differ only in their box and size.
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
  // Fetching the encoded bytes belongs to the measured export. The caller owns the array, so it is
  // destroyed here on each call; otherwise memory would grow with the number of tiles.
  SAFEARRAY* data = nullptr;
  if (!result || FAILED(result->get_MimeData(&data)) || !data) return false;
  SafeArrayDestroy(data);
  return true;
}

// mapcache_seed's settings: the scheme's grid (256-pixel tiles), `metatile` x `metatile`
// metatiles without a buffer, PNG tiles in a disk cache under `cache`, drawn by mapserv's
// WMS at `port`.
void WriteSeederConfig(const fs::path& file, const fs::path& cache, const plandra::TilingScheme& scheme, int levels, int metatile,
                       unsigned short port) {
  std::ofstream out(file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mapcache>\n  <grid name=\"world\">\n"
      << "    <extent>-180 -90 180 90</extent>\n    <srs>EPSG:4326</srs>\n    <units>dd</units>\n"
      << "    <size>256 256</size>\n    <resolutions>";
  // %.17g writes enough digits for a double to be read back unchanged: 0.02197265625 stays whole,
  // where six decimals would give 0.021973 and shift the grid.
  char number[64];
  // Writes the first `levels` resolutions, separated by spaces. The scheme must hold at least that
  // many.
  for (int i = 0; i < levels; ++i) {
    std::snprintf(number, sizeof number, "%.17g", scheme.levels[size_t(i)].resolution);
    out << (i ? " " : "") << number;
  }
  // The lock directory is the parent of `cache`, so it is still there after the cache folder is
  // deleted between rounds. With a metabuffer of 0 a 4 x 4 metatile is drawn at exactly 1024 x
  // 1024 pixels.
  out << "</resolutions>\n  </grid>\n"
      << "  <cache name=\"disk\" type=\"disk\">\n    <base>" << cache.string() << "</base>\n  </cache>\n"
      << "  <source name=\"map\" type=\"wms\">\n    <getmap>\n      <params>\n"
      << "        <FORMAT>image/png</FORMAT>\n        <LAYERS>countries,cities</LAYERS>\n      </params>\n"
      << "    </getmap>\n    <http>\n      <url>http://127.0.0.1:" << port << "/mapserv?</url>\n    </http>\n  </source>\n"
      << "  <tileset name=\"countries\">\n    <source>map</source>\n    <cache>disk</cache>\n    <grid>world</grid>\n"
      << "    <format>PNG</format>\n    <metatile>" << metatile << " " << metatile << "</metatile>\n"
      << "    <metabuffer>0</metabuffer>\n  </tileset>\n"
      << "  <locker type=\"disk\">\n    <directory>" << cache.parent_path().string() << "</directory>\n  </locker>\n"
      << "  <log_level>warn</log_level>\n</mapcache>\n";
}

// The regular files under `folder`.
long CountFiles(const fs::path& folder) {
  // The error code overloads keep this from throwing on a missing folder, which counts as 0. An
  // error on the way ends the walk with the files counted so far.
  long count = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) ++count;
  return count;
}

// Levels 0 to `level` generated whole (supertiles of 4 x 4 tiles) against mapcache_seed with
// 4 x 4 metatiles; 0 when both ran.
int CompareWithSeeder(IMapCookerX* cooker, IMapServer* map, BSTR mapName, const plandra::TilingScheme& scheme, int level, int rounds,
                      const fs::path& folder) {
  const fs::path peer = folder / "peer";
  fs::create_directories(peer);
  // The shell's `command -v` fails when the program is not on the path. The check comes before any
  // server is started, and the 1 returned becomes the exit code of main.
  if (std::system("command -v mapcache_seed > /dev/null") != 0) {
    std::printf("\nmapcache_seed is not installed (scripts/setup.sh installs mapcache-tools): no comparison\n");
    return 1;
  }
  // mapserv in this process's session, as mapcache_seed and the generation run.
  FastCgiServer harness(peer, WritePeerMap(OVRA_SOURCE_DIR, peer), 1, false);
  // Port 0 means that the servers did not come up. The comma expression prints the message and
  // then yields 1 as the result.
  if (!harness.Port()) return std::fprintf(stderr, "mapserv behind spawn-fcgi and lighttpd did not start\n"), 1;
  const fs::path config = peer / "seed.xml", cache = peer / "cache";
  // `level` is inclusive, so level + 1 resolutions are written: level 4 needs five, matching the
  // range 0,4 given to -z below.
  WriteSeederConfig(config, cache, scheme, level + 1, 4, harness.Port());
  // -n 1 holds the seeder to one thread, like the generation. Its output and errors go to
  // seed.log, the file named in the failure message.
  const std::string seed = "mapcache_seed -q -n 1 -c '" + config.string() + "' -t countries -g world -z 0," + std::to_string(level) +
                           " > '" + (peer / "seed.log").string() + "' 2>&1";
  // All levels from 0 up, unlike the array in main, which holds the one measured level.
  auto levels = Create<ILongArray>(CLSID_LongArray);
  for (int i = 0; i <= level; ++i) levels->Add(i);
  ComPtr<IMapCooker4> counts = ComPtr<IMapCookerX>(cooker).As<IMapCooker4>();
  std::vector<double> ours, theirs;
  LONG tiles = 0;
  long seeded = 0;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point start = Clock::now();
    // Compared with S_OK and not tested with FAILED, so a success code other than S_OK also counts
    // as a failed generation.
    if (cooker->GenerateWithSupertileSize(map, nullptr, mapName, nullptr, levels.get(), 0, nullptr) != S_OK)
      return std::fprintf(stderr, "the generation failed\n"), 1;
    // The time is taken before the counts are read, so that call is not measured.
    ours.push_back(Seconds(start));
    double bytes = 0;
    counts->GetWrittenCounts(&tiles, &bytes);
    std::error_code ec;
    // mapcache_seed skips tiles that already exist, so without this each round after the first
    // would time almost no drawing. The deletion happens before the clock is restarted.
    fs::remove_all(cache, ec);
    start = Clock::now();
    if (std::system(seed.c_str()) != 0) return std::fprintf(stderr, "mapcache_seed failed (%s)\n", (peer / "seed.log").c_str()), 1;
    // This time includes the start of the seeder process, but not that of mapserv and lighttpd,
    // which run across all rounds.
    theirs.push_back(Seconds(start));
    seeded = CountFiles(cache);
  }
  const double o = Median(ours), t = Median(theirs);
  std::printf("\nlevels 0-%d, single thread, on disk, 4 x 4 metatiles; median of %d rounds\n", level, rounds);
  std::printf("generation (compact bundles)         %8.3f s  (%ld tiles)\n", o, static_cast<long>(tiles));
  std::printf("mapcache_seed (mapserv, FastCGI)     %8.3f s  (%ld tiles)\n", t, seeded);
  // Below 1 the generation is the faster one: 3 s against 12 s prints 0.25x.
  std::printf("generation / mapcache_seed: %.2fx (goal at most 0.3x)\n", o / t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Limits the level to 0 to 5. Text that is no number becomes 0 and so measures level 0.
  const int level = argc > 1 ? std::clamp(std::atoi(argv[1]), 0, 5) : 4;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path samples = OVRA_SAMPLES;
  TempFolder temp(fs::temp_directory_path() / ("tiles_generation_bench_" + std::to_string(getpid())));
  std::string text = ReadFile(samples / "countries-cached-service.json");
  // The sample's relative paths are replaced because the configuration is written to the temporary
  // folder, from where they would lead elsewhere. Output and cache also move there, so the run
  // leaves the build folder alone.
  ReplaceAll(text, "\"countries.msd\"", "\"" + (samples / "countries.msd").string() + "\"");
  ReplaceAll(text, "\"../build/output/countries-cached\"", "\"" + (temp.path / "output").string() + "\"");
  ReplaceAll(text, "\"../build/cache\"", "\"" + (temp.path / "cache").string() + "\"");
  const fs::path config = temp.path / "cached.json";
  std::ofstream(config) << text;
  const std::string define = std::string("'") + OVRA_HOST + "' --module '" + OVRA_MODULE + "' cache define '" + config.string() +
                             "' --scheme '" + (samples / "countries-cache-scheme.json").string() + "' > /dev/null";
  // The definition has to come first: the cooker connects to this cache further down, and
  // ReadConfXML reads its scheme from World/conf.xml.
  if (std::system(define.c_str()) != 0) return std::fprintf(stderr, "cache define failed\n"), 1;

  // RTLD_NOW resolves the module's functions here, so a missing one fails at load and not in the
  // middle of a measurement.
  void* module = dlopen(OVRA_MODULE, RTLD_NOW | RTLD_LOCAL);
  // The pointer is null both when the module did not load and when it lacks the entry point, so
  // one test covers both.
  auto getClassObject = module ? reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module, ovra::kGetClassObjectEntry)) : nullptr;
  if (!getClassObject) return std::fprintf(stderr, "the module cannot be loaded\n"), 1;
  auto configuration = std::make_shared<HostConfiguration>();
  if (FAILED(HostConfiguration::LoadFile(config.string(), configuration.get()))) return 1;
  // A reference into the shared configuration, not a copy: the changes to paths and properties
  // below reach the host only because they are made before InstallHostConfiguration. At least one
  // service must be configured.
  HostServiceConfiguration& service = configuration->services.front();
  ResolveServicePaths(service, config.parent_path());
  // Without these two properties the hosted service is not told of the cache. The cooker finds it
  // through the path passed to Connect.
  std::erase_if(service.properties, [](const auto& p) { return p.first == L"IsCached" || p.first == L"CacheDir"; });
  InstallHostConfiguration(configuration);
  RegisterServiceClass(getClassObject);
  // Stays 1 until the measurements have succeeded, so each path that falls through to the end
  // reports a failure.
  int exitCode = 1;
  {
    // The inner block ends the life of the host and of the interface pointers before the service
    // class is unregistered below.
    ServerObjectHost host;
    ComPtr<IMapServer> map;
    BString mapName;
    ComPtr<IClassFactory> factory;
    ComPtr<IMapCookerX> cooker;
    // Each step needs the one before: the map comes from the host's object, its default name from
    // the map, and Connect takes the cooker, the name and the map together.
    if (FAILED(host.Create(ovra::CLSID_Osmirex, service.name.c_str(), service.typeName.c_str())) ||
        FAILED(host.Object()->QueryInterface(IID_IMapServer, map.OutVoid())) || FAILED(map->get_DefaultMapName(mapName.Out())) ||
        FAILED(getClassObject(ovra::CLSID_MapCookerX, IID_IClassFactory, factory.OutVoid())) ||
        FAILED(factory->CreateInstance(nullptr, IID_IMapCookerX, cooker.OutVoid())) ||
        FAILED(cooker->Connect(BString((temp.path / "cache" / "Countries").wstring()), mapName, map.get()))) {
      std::fprintf(stderr, "the service or its cache cannot be opened\n");
    } else {
      // The cache's own scheme gives the origin and resolutions, so the exports below are drawn
      // over the boxes of the tiles that are generated.
      plandra::TilingScheme scheme;
      std::wstring why;
      plandra::ReadConfXML((temp.path / "cache/Countries/World/conf.xml").wstring(), &scheme, &why);
      auto srs = Create<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
      ComPtr<ISpatialReference> sr;
      srs->CreateSpatialReference(4326, sr.GetAddressOf());
      auto levels = Create<ILongArray>(CLSID_LongArray);
      levels->Add(level);
      ComPtr<IMapCooker4> counts = cooker.As<IMapCooker4>();
      // `side` is the width of a tile in degrees. A resolution of 0.3515625 gives 90, hence 4
      // columns and 2 rows. Adding 0.5 rounds to the nearest count, and a tile much taller than
      // the world still leaves one row.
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
        // A generation that wrote no tiles counts as failed, which also keeps the division below
        // from being by zero.
        ok = ok && tiles > 0;
        if (!ok) break;
        generation.push_back(seconds * 1000.0 / tiles);
        // One export per tile over the same tiles.
        start = Clock::now();
        int exported = 0;
        for (int row = 0; ok && row < rows; ++row)
          for (int column = 0; ok && column < columns; ++column, ++exported) {
            // Rows run down from the origin. With origin (-180, 90) and side 90, row 1, column 2
            // gives {0, -90, 90, 0}.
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
            // Four tiles wide and high at 1024 pixels, so the resolution equals that of the single
            // tiles. On a level with fewer than four rows the box runs past the bottom: with side
            // 90, the first one is {-180, -270, 180, 90}.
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
        // `g` is per tile and `w` per 16 tiles, so `g` is scaled up first: 5 ms against 60 ms
        // gives 80 / 60 = 1.33x.
        std::printf("supertile as one 1024-pixel image    %8.3f ms  (generation per 16 tiles %.2fx, goal within 1.5x)\n", w,
                    g * 16 / w);
        exitCode = 0;
      }
      // Replaces the 0 set above: when the seeder is missing or fails, the program exits with 1
      // although the first results were printed.
      if (ok) exitCode = CompareWithSeeder(cooker.get(), map.get(), mapName, scheme, level, rounds, temp.path);
    }
    // Reached after failures too, because the branches above set or keep exitCode and do not
    // return.
    host.Shutdown();
  }
  // Undoes the registration and the installation in reverse order, once nothing from the host is
  // in use.
  UnregisterServiceClass();
  UninstallHostConfiguration();
  return exitCode;
}
