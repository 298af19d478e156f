// Exports the 1024 x 768 PNG of samples/countries.msd (countries by continent, cities,
// labels) with the map engine and lets map2img draw the same shapefiles with the same
// symbols (countries.map), and prints the time per image of both.
//
//   map2img_bench [images (20)] [rounds (5)] [shapefile folder (/work/shared/data/naturalearth)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The extent drawn: as wide as the cities' scale range allows (1:100,000,000), 4:3.
const WKSEnvelope kExtent{-130, -86.25, 100, 86.25};

// Milliseconds per image of `count` exports; -1 when one fails.
double EngineMs(DynamicMapService& engine, int count, int antialiasing) {
  MapDescription map;
  map.extent = kExtent;
  engine.ApplyMapDescription(map);
  _ImageDescriptionDef image;
  image.formatCode = 13;  // PNG 32
  image.width = 1024;
  image.height = 768;
  image.antialiasingMode = antialiasing;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    _MapImageDef result;
    if (FAILED(engine.ExportMapImage(nullptr, nullptr, image, &result))) return -1;
  }
  return Seconds(start) * 1000.0 / count;
}

// Seconds of one map2img run drawing the map `draws` times; -1 when it fails.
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
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::path data = argc > 3 ? argv[3] : "/work/shared/data/naturalearth";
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
  fs::path mapfile = source / "bench/map2img/countries.map", image = out / "map2img.png";

  // Rounds interleave the three so that a busy machine slows each alike; medians of the
  // rounds are printed. map2img's time per image leaves out its start-up and the reading
  // of the map file: (n + 1 draws - 1 draw) / n.
  std::vector<double> plain, smooth, reference;
  bool ok = EngineMs(engine, 1, 6) > 0;  // warm-up
  for (int r = 0; ok && r < rounds; ++r) {
    plain.push_back(EngineMs(engine, count, 0));
    smooth.push_back(EngineMs(engine, count, 6));
    double once = Map2img(mapfile, data, image, 1), many = Map2img(mapfile, data, image, count + 1);
    reference.push_back((many - once) * 1000.0 / count);
    ok = plain.back() > 0 && smooth.back() > 0 && once > 0 && many > 0;
  }
  fs::remove_all(out);
  if (!ok) {
    std::fprintf(stderr, "An export failed (is map2img installed, and the shapefiles in %s?).\n", data.c_str());
    return 1;
  }
  double m = Median(reference);
  std::printf("1024 x 768 PNG, countries and cities with labels: median of %d rounds of %d images\n", rounds, count);
  std::printf("  engine, no antialiasing (the service default) %7.2f ms per image (%.2fx map2img)\n", Median(plain), Median(plain) / m);
  std::printf("  engine, antialiased                           %7.2f ms per image (%.2fx map2img)\n", Median(smooth), Median(smooth) / m);
  std::printf("  map2img (AGG, antialiased)                    %7.2f ms per image\n", m);
  return 0;
}
