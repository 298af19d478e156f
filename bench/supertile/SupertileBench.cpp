// A 4 x 4 supertile of 256-pixel PNG tiles of samples/countries.msd: drawn once at
// 1024 x 1024 and cut into its 16 tiles (TiledSuperTileExportMapService), against the 16
// tiles exported one by one, and against map2img drawing the 1024 x 1024 image from the
// same GeoPackage with the same symbols (bench/map2img/countries.map). Antialiased.
// Prints ms per supertile (medians of interleaved rounds) and the ratios.
//
//   supertile_bench [supertiles (10)] [rounds (5)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Servimo/BasicExportMapService.h>
#include <Servimo/DynamicMapService.h>

#include "../BenchSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

// The drawing side is 256 * 4 = 1024 pixels. Both the pixel bounds of the supertile and the -s
// argument of map2img come from kSide, so the two draw images of the same size.
constexpr int kTile = 256, kGrid = 4, kSide = kTile * kGrid;
// Both sides are 172.5 long (-101.25 to 71.25 and -86.25 to 86.25). The extent has to stay square:
// SingleTilesMs derives one step from the x range and uses it for y as well.
const WKSEnvelope kExtent{-101.25, -86.25, 71.25, 86.25};

// Shared by SupertileMs and SingleTilesMs, so both encode tiles of the same format, size and
// antialiasing and differ only in how the tiles are drawn.
_ImageDescriptionDef TileImage() {
  _ImageDescriptionDef image;
  image.formatCode = 13;  // PNG 32
  image.width = image.height = kTile;
  image.antialiasingMode = 6;
  image.textAntialiasingMode = 2;
  image.returnType = 1;
  return image;
}

// Milliseconds per supertile drawn once and cut; -1 when a step fails.
double SupertileMs(DynamicMapService& engine, int count) {
  // The view is set up once before the clock starts, so its initialization is not part of the time
  // per supertile.
  CXMapView view;
  if (FAILED(view.Init(engine.GetMap(), &engine, false))) return -1;
  const _ImageDescriptionDef image = TileImage();
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    // A new service for each supertile: creating it, drawing and cutting all fall inside the timed
    // loop.
    TiledSuperTileExportMapService service;
    view.CurrentExtent(kExtent, 0.0);
    // The image description keeps the size of one tile (256), while the pixel bounds and the
    // extent are those of the whole 4 x 4 grid.
    if (FAILED(service.InitExportMapView(&view, image, kExtent, PixelBounds{0, 0, kSide, kSide}, 0.0, kGrid, kGrid, 0)))
      return -1;
    for (int row = 0; row < kGrid; ++row)
      for (int column = 0; column < kGrid; ++column) {
        // Each tile gets its own empty stream, released at the end of the pass. The tile is chosen
        // by a pixel offset whose x is negated and whose y is not: row 1, column 3 gives {-768,
        // 256}.
        ComPtr<IStream> stream;
        if (FAILED(QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid())) ||
            FAILED(service.ExportMapView(0.0, WKSPoint{-double(column) * kTile, double(row) * kTile}, stream, nullptr)))
          return -1;
      }
  }
  return Seconds(start) * 1000.0 / count;
}

// Milliseconds per 16 tiles each exported over its own extent.
double SingleTilesMs(DynamicMapService& engine, int count) {
  _ImageDescriptionDef image = TileImage();
  // 172.5 / 4 = 43.125 map units per tile.
  const double step = (kExtent.XMax - kExtent.XMin) / kGrid;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i)
    for (int row = 0; row < kGrid; ++row)
      for (int column = 0; column < kGrid; ++column) {
        MapDescription map;
        // Rows count down from the top edge: row 0, column 0 covers x -101.25 to -58.125 and y
        // 43.125 to 86.25.
        map.extent = WKSEnvelope{kExtent.XMin + column * step, kExtent.YMax - (row + 1) * step,
                                 kExtent.XMin + (column + 1) * step, kExtent.YMax - row * step};
        // The extent has to be applied before the export, because the ExportMapImage call below is
        // handed no extent itself.
        engine.ApplyMapDescription(map);
        _MapImageDef result;
        if (FAILED(engine.ExportMapImage(nullptr, nullptr, image, &result))) return -1;
        SafeArrayDestroy(result.imageData);
      }
  return Seconds(start) * 1000.0 / count;
}

// Returns the seconds of the whole command, process start included, or -1 when it exits with an
// error. The quotes keep a path with spaces as one argument.
double Map2img(const fs::path& mapfile, const fs::path& out, int draws) {
  const WKSEnvelope& e = kExtent;
  std::string command = "map2img -m '" + mapfile.string() + "' -o '" + out.string() + "' -c " + std::to_string(draws) +
                        " -i png -s " + std::to_string(kSide) + " " + std::to_string(kSide) + " -e " +
                        std::to_string(e.XMin) + " " + std::to_string(e.YMin) + " " + std::to_string(e.XMax) + " " +
                        std::to_string(e.YMax) + " > /dev/null";
  Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

// map2img's time per image without its start-up: (n + 1 draws - 1 draw) / n.
double Map2imgMs(const fs::path& mapfile, const fs::path& out, int count) {
  // With count 10, 0.30 s for one draw and 1.80 s for eleven give (1.80 - 0.30) * 1000 / 10 = 150
  // ms per image.
  double once = Map2img(mapfile, out, 1), many = Map2img(mapfile, out, count + 1);
  // The lower bound keeps a noisy difference from reaching zero or below, which main would take
  // for a failure and which would spoil the final ratio.
  return once > 0 && many > 0 ? std::max(1e-3, (many - once) * 1000.0 / count) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is no number into 0, and max raises that to 1, so no time is divided by
  // zero and Median gets at least one value.
  int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::path root = OVRA_SOURCE_DIR;
  TempFolder temp(fs::temp_directory_path() / ("supertile_bench_" + std::to_string(getpid())));
  const fs::path gpkg = root / "samples/naturalearth.gpkg";

  std::string mapfile = ReadFile(root / "bench/map2img/countries.map");
  ReplaceAll(mapfile, "@fonts@", (root / "bench/map2img/fonts.txt").string());
  for (const char* layer : {"countries", "cities"})
    ReplaceAll(mapfile, std::string("DATA \"@") + layer + "@\"",
               "CONNECTIONTYPE OGR\n    CONNECTION \"" + gpkg.string() + "\"\n    DATA \"" + layer + "\"");
  const fs::path mapPath = temp.path / "gpkg.map";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // map2img reads it.
  std::ofstream(mapPath) << mapfile;

  ComPtr<IProjectDocument> project;
  ComPtr<IEnumCIMItems> items;
  ComPtr<IUnknown> item;
  ComPtr<IMEMap> map;
  const fs::path document = root / "samples/countries.msd";
  // The steps depend on each other and stop at the first failure. Next is compared with S_OK
  // because an empty enumeration answers S_FALSE, which FAILED does not catch.
  if (FAILED(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid())) ||
      FAILED(project->Open(document.wstring().c_str(), 0)) || FAILED(project->GetItems(ovraProjectItemMap, &items)) ||
      items->Next(&item) != S_OK ||
      FAILED(CreateMEMap(item.As<ICIMMapDefinition>(), project.As<ICIMRepository>(), &map))) {
    std::fprintf(stderr, "The sample map could not be opened.\n");
    return 1;
  }
  DynamicMapService engine(map, ConfigurationParameters{}, nullptr, false);

  std::vector<double> supertile, single, reference;
  bool ok = SupertileMs(engine, 1) > 0 && SingleTilesMs(engine, 1) > 0;  // warm-up
  const fs::path image = temp.path / "map2img.png";
  // Each round times all three in turn, so a slow spell of the machine weighs on all of them and
  // not on one.
  for (int r = 0; ok && r < rounds; ++r) {
    double s = SupertileMs(engine, count), t = SingleTilesMs(engine, count), m = Map2imgMs(mapPath, image, count);
    supertile.push_back(s);
    single.push_back(t);
    reference.push_back(m);
    // A -1 may already be in the vectors here, but it ends the loop and main returns before a
    // median is taken.
    ok = s > 0 && t > 0 && m > 0;
  }
  if (!ok) {
    std::fprintf(stderr, "A drawing failed (is map2img installed?).\n");
    return 1;
  }
  const double s = Median(supertile), t = Median(single), m = Median(reference);
  std::printf("4 x 4 tiles of 256 px, PNG 32, antialiased, the sample GeoPackage: median of %d rounds of %d\n\n", rounds,
              count);
  std::printf("supertile, drawn once and cut     %8.2f ms\n", s);
  std::printf("16 tiles exported one by one      %8.2f ms  (%.2fx the supertile)\n", t, t / s);
  std::printf("map2img, the 1024 x 1024 image    %8.2f ms\n", m);
  std::printf("supertile / map2img               %8.2fx  (target 1.5x)\n", s / m);
  return 0;
}
