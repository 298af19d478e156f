// Exports the 1024 x 768 PNG of samples/countries.msd (countries by continent, cities,
// labels) with the map engine, then lets map2img draw the same shapefiles with the same
// symbols (countries.map), and prints the time per image of both.
//
//   map2img_bench [images (20)] [shapefile folder (/work/shared/data/naturalearth)]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The extent drawn: as wide as the cities' scale range allows (1:100,000,000), 4:3.
const WKSEnvelope kExtent{-130, -86.25, 100, 86.25};

// Milliseconds per image of `count` exports.
double EngineMs(DynamicMapService& engine, int count, int antialiasing) {
  MapDescription map;
  map.extent = kExtent;
  engine.ApplyMapDescription(map);
  _ImageDescriptionDef image;
  image.formatCode = 13;  // PNG 32
  image.width = 1024;
  image.height = 768;
  image.antialiasingMode = antialiasing;
  _MapImageDef first;
  if (FAILED(engine.ExportMapImage(nullptr, nullptr, image, &first))) return -1;  // warm-up
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    _MapImageDef result;
    if (FAILED(engine.ExportMapImage(nullptr, nullptr, image, &result))) return -1;
  }
  return Seconds(start) * 1000.0 / count;
}

// Seconds of one map2img run drawing the map `draws` times.
double Map2img(const fs::path& mapfile, const fs::path& data, const fs::path& out, int draws) {
  std::string command = "map2img -m '" + mapfile.string() + "' -o '" + out.string() + "' -c " + std::to_string(draws) +
                        " -e " + std::to_string(kExtent.XMin) + " " + std::to_string(kExtent.YMin) + " " +
                        std::to_string(kExtent.XMax) + " " + std::to_string(kExtent.YMax) +
                        " -d countries '" + (data / "naturalearth_lowres/naturalearth_lowres").string() + "'" +
                        " -d cities '" + (data / "naturalearth_cities/naturalearth_cities").string() + "' > /dev/null";
  Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  fs::path data = argc > 2 ? argv[2] : "/work/shared/data/naturalearth";
  fs::path source = OVRA_SOURCE_DIR;
  fs::path out = fs::temp_directory_path() / ("map2img_bench_" + std::to_string(getpid()));
  fs::create_directories(out);

  ComPtr<IProjectDocument> document;
  ComPtr<IEnumCIMItems> items;
  ComPtr<IUnknown> item;
  ComPtr<IMEMap> map;
  if (FAILED(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, document.OutVoid())) ||
      FAILED(document->Open((source / "samples/countries.msd").wstring().c_str(), 0)) ||
      FAILED(document->GetItems(ovraProjectItemMap, &items)) || items->Next(&item) != S_OK ||
      FAILED(CreateMEMap(item.As<ICIMMapDefinition>(), document.As<ICIMRepository>(), &map))) {
    std::fprintf(stderr, "The sample map could not be opened.\n");
    return 1;
  }
  DynamicMapService engine(map, ConfigurationParameters{}, nullptr, false);
  engine.SetPhysicalOutputDirectory(out.wstring().c_str());

  double plain = EngineMs(engine, count, 0), smooth = EngineMs(engine, count, 6);
  fs::path mapfile = source / "bench/map2img/countries.map";
  double once = Map2img(mapfile, data, out / "map2img.png", 1);
  double many = Map2img(mapfile, data, out / "map2img.png", count + 1);
  fs::remove_all(out);
  if (plain < 0 || smooth < 0 || once < 0 || many < 0) {
    std::fprintf(stderr, "An export failed (is map2img installed, and the shapefiles in %s?).\n", data.c_str());
    return 1;
  }
  // map2img's time per image leaves out its start-up and the reading of the map file.
  double reference = (many - once) * 1000.0 / count;
  std::printf("1024 x 768 PNG, countries and cities with labels, %d images each\n", count);
  std::printf("  engine, no antialiasing (the service default): %8.2f ms per image (%.2fx map2img)\n", plain, plain / reference);
  std::printf("  engine, antialiased:                           %8.2f ms per image (%.2fx map2img)\n", smooth, smooth / reference);
  std::printf("  map2img (AGG, antialiased):                    %8.2f ms per image; one run with start-up %.2f ms\n", reference,
              once * 1000.0);
  return 0;
}
