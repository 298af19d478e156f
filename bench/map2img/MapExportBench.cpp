// Exports PNGs of samples/countries.msd (countries by continent, cities, labels) with the
// map engine and lets map2img draw the same data with the same symbols (countries.map),
// both from the same source: shapefiles, the GeoPackage, and both densified to about 460k
// vertices; both antialiased and both not; at 1024 x 768 and 512, 1024 and 2048 square,
// and Europe in EPSG:3857 at 1024 x 768 (projected on the fly on both sides).
// Prints engine / map2img time ratios (medians of interleaved rounds). With "png8" both
// sides write palette PNGs (the engine's PNG 8, map2img's AGG/PNG8).
//
//   map2img_bench [images (20)] [rounds (5)] [png24 | png8]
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

#include <cpl_error.h>
#include <gdal_utils.h>
#include <ogr_api.h>

#include <Formix/OgrBridge.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

#include "../BenchSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace fs = std::filesystem;

namespace {

using namespace bench;

// Copies `layer` of `source` to `target` (GDAL picks the driver by its extension), with
// `extra` vector-translate arguments.
bool Translate(GDALDatasetH source, const char* layer, const fs::path& target, std::vector<std::string> extra) {
  extra.push_back(layer);
  std::vector<char*> args;
  for (std::string& a : extra) args.push_back(a.data());
  args.push_back(nullptr);
  GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(args.data(), nullptr);
  if (!options) return false;
  int failed = 0;
  CPLPushErrorHandler(CPLQuietErrorHandler);  // the shapefile narrows a few numbers
  GDALDatasetH out = GDALVectorTranslate(target.c_str(), nullptr, 1, &source, options, &failed);
  CPLPopErrorHandler();
  GDALVectorTranslateOptionsFree(options);
  if (out) GDALClose(out);
  return out && !failed;
}

long Vertices(OGRGeometryH geometry) {
  int parts = OGR_G_GetGeometryCount(geometry);
  if (parts == 0) return OGR_G_GetPointCount(geometry);
  long count = 0;
  for (int i = 0; i < parts; ++i) count += Vertices(OGR_G_GetGeometryRef(geometry, i));
  return count;
}

// Vertices of the countries layer of `path`; -1 when it cannot be read.
long CountVertices(const fs::path& path) {
  GDALDatasetH data = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return -1;
  long count = 0;
  OGRLayerH layer = GDALDatasetGetLayer(data, 0);
  if (path.extension() != ".shp") layer = GDALDatasetGetLayerByName(data, "countries");
  OGR_L_ResetReading(layer);
  for (OGRFeatureH feature; (feature = OGR_L_GetNextFeature(layer)) != nullptr; OGR_F_Destroy(feature))
    if (OGRGeometryH g = OGR_F_GetGeometryRef(feature)) count += Vertices(g);
  GDALClose(data);
  return count;
}

struct Size {
  int width, height;
  WKSEnvelope extent;
  int epsg = 4326;  // the extent's and the drawing's reference
};

// 1024 x 768 is as wide as the cities' scale range allows (1:100,000,000); the squares
// draw one extent, so at 512 neither side draws the cities.
const Size kSizes[] = {{1024, 768, {-130, -86.25, 100, 86.25}},
                       {512, 512, {-101.25, -86.25, 71.25, 86.25}},
                       {1024, 1024, {-101.25, -86.25, 71.25, 86.25}},
                       {2048, 2048, {-101.25, -86.25, 71.25, 86.25}},
                       {1024, 768, {-1200000, 4000000, 3600000, 7600000}, 3857}};  // Europe, cities shown

// One data source as both sides read it.
struct Source {
  std::string name;
  fs::path document, mapfile, mercatorMapfile;  // the map file drawing in EPSG:3857
  long vertices = 0;
  ComPtr<IProjectDocument> project;
  std::unique_ptr<DynamicMapService> engine;
};

// Milliseconds per image of `count` exports; -1 when one fails.
bool palette = false;  // both sides write palette PNGs

double EngineMs(DynamicMapService& engine, const Size& size, int count, bool smooth) {
  MapDescription map;
  map.extent = size.extent;
  if (size.epsg != 4326) {
    OGRSpatialReference sr;
    ComPtr<ISpatialReference> reference;
    if (sr.importFromEPSG(size.epsg) != OGRERR_NONE || FAILED(formix::CreateSpatialReference(&sr, &reference))) return -1;
    map.spatialReference = reference.As<IUnknown>();
  }
  engine.ApplyMapDescription(map);
  _ImageDescriptionDef image;
  image.formatCode = palette ? 4 : 13;  // PNG 8 or PNG 32
  image.width = size.width;
  image.height = size.height;
  image.antialiasingMode = smooth ? 6 : 0;
  image.textAntialiasingMode = smooth ? 2 : 0;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    _MapImageDef result;
    if (FAILED(engine.ExportMapImage(nullptr, nullptr, image, &result))) return -1;
  }
  return Seconds(start) * 1000.0 / count;
}

// Seconds of one map2img run drawing the map `draws` times; -1 when it fails.
double Map2img(const Source& source, const fs::path& out, const Size& size, bool smooth, int draws) {
  const WKSEnvelope& e = size.extent;
  const fs::path& mapfile = size.epsg == 3857 ? source.mercatorMapfile : source.mapfile;
  std::string command = "map2img -m '" + mapfile.string() + "' -o '" + out.string() + "' -c " + std::to_string(draws) +
                        " -i " + (smooth ? "png" : "png_plain") + (palette ? "8" : "") + " -s " + std::to_string(size.width) + " " +
                        std::to_string(size.height) + " -e " + std::to_string(e.XMin) + " " + std::to_string(e.YMin) +
                        " " + std::to_string(e.XMax) + " " + std::to_string(e.YMax) + " > /dev/null";
  Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

// map2img's time per image leaves out its start-up and the reading of the map file:
// (n + 1 draws - 1 draw) / n.
double Map2imgMs(const Source& source, const fs::path& out, const Size& size, bool smooth, int count) {
  double once = Map2img(source, out, size, smooth, 1), many = Map2img(source, out, size, smooth, count + 1);
  return once > 0 && many > 0 ? std::max(1e-3, (many - once) * 1000.0 / count) : -1;
}

// The sample document with its workspace replaced, written into the temp folder.
bool WriteDocument(const std::string& sample, const fs::path& target, bool folder, const fs::path& database) {
  std::string text = sample;
  if (folder) ReplaceAll(text, "\"workspaceFactory\": 4", "\"workspaceFactory\": 3");
  ReplaceAll(text, "\"DATABASE=naturalearth.gpkg\"", "\"DATABASE=" + database.string() + "\"");
  return WriteFile(target, text);
}

// countries.map with its layers on shapefiles (paths without ".shp") or a GeoPackage;
// `mercator` draws in EPSG:3857 (the layers stay in their own reference).
bool WriteMapfile(const std::string& sample, const fs::path& target, const fs::path& fonts, const fs::path& countries,
                  const fs::path& cities, const fs::path& geopackage, bool mercator = false) {
  std::string text = sample;
  if (mercator) {
    ReplaceAll(text, "UNITS DD", "UNITS METERS");
    ReplaceAll(text, "EXTENT -180 -90 180 90", "EXTENT -20037508 -20037508 20037508 20037508");
    ReplaceAll(text, "  PROJECTION\n    \"init=epsg:4326\"\n  END", "  PROJECTION\n    \"init=epsg:3857\"\n  END");
    for (const char* type : {"TYPE POLYGON\n", "TYPE POINT\n"})
      ReplaceAll(text, type, std::string(type) + "    PROJECTION\n      \"init=epsg:4326\"\n    END\n");
  }
  ReplaceAll(text, "@fonts@", fonts.string());
  if (geopackage.empty()) {
    ReplaceAll(text, "@countries@", countries.string());
    ReplaceAll(text, "@cities@", cities.string());
  } else {
    for (const char* layer : {"countries", "cities"})
      ReplaceAll(text, std::string("DATA \"@") + layer + "@\"",
                 "CONNECTIONTYPE OGR\n    CONNECTION \"" + geopackage.string() + "\"\n    DATA \"" + layer + "\"");
  }
  return WriteFile(target, text);
}

bool OpenEngine(Source& source, const fs::path& out) {
  ComPtr<IEnumCIMItems> items;
  ComPtr<IUnknown> item;
  ComPtr<IMEMap> map;
  if (FAILED(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument,
                              source.project.OutVoid())) ||
      FAILED(source.project->Open(source.document.wstring().c_str(), 0)) ||
      FAILED(source.project->GetItems(ovraProjectItemMap, &items)) || items->Next(&item) != S_OK ||
      FAILED(CreateMEMap(item.As<ICIMMapDefinition>(), source.project.As<ICIMRepository>(), &map)))
    return false;
  source.engine = std::make_unique<DynamicMapService>(map, ConfigurationParameters{}, nullptr, false);
  source.engine->SetPhysicalOutputDirectory(out.wstring().c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  palette = argc > 3 && std::string(argv[3]) == "png8";
  fs::path root = OVRA_SOURCE_DIR;
  TempFolder temp(fs::temp_directory_path() / ("map2img_bench_" + std::to_string(getpid())));
  const fs::path& out = temp.path;
  fs::path gpkg = root / "samples/naturalearth.gpkg";

  // The copies: shapefiles, and the densified GeoPackage and shapefiles.
  QzRegisterGdalDrivers();
  GDALDatasetH sample = GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  fs::path shp = out / "shp", dense = out / "dense", denseGpkg = out / "dense.gpkg";
  fs::create_directories(shp);
  fs::create_directories(dense);
  const std::vector<std::string> segmentize = {"-segmentize", "0.02"};  // degrees
  bool made = sample && Translate(sample, "countries", shp / "countries.shp", {}) &&
              Translate(sample, "cities", shp / "cities.shp", {}) &&
              Translate(sample, "countries", dense / "countries.shp", segmentize) &&
              Translate(sample, "cities", dense / "cities.shp", {}) &&
              Translate(sample, "countries", denseGpkg, segmentize) &&
              Translate(sample, "cities", denseGpkg, {"-update"});
  if (sample) GDALClose(sample);
  if (!made) {
    std::fprintf(stderr, "The copies of the sample's layers could not be made.\n");
    return 1;
  }

  std::string document = ReadFile(root / "samples/countries.msd");
  std::string mapfile = ReadFile(root / "bench/map2img/countries.map");
  fs::path fonts = root / "bench/map2img/fonts.txt";
  std::vector<Source> sources(4);
  sources[0].name = "shapefiles";
  sources[1].name = "GeoPackage";
  sources[2].name = "dense shapefiles";
  sources[3].name = "dense GeoPackage";
  bool ok = WriteDocument(document, out / "shp.msd", true, shp) &&
            WriteDocument(document, out / "gpkg.msd", false, gpkg) &&
            WriteDocument(document, out / "dense_shp.msd", true, dense) &&
            WriteDocument(document, out / "dense_gpkg.msd", false, denseGpkg) &&
            WriteMapfile(mapfile, out / "shp.map", fonts, shp / "countries", shp / "cities", {}) &&
            WriteMapfile(mapfile, out / "gpkg.map", fonts, {}, {}, gpkg) &&
            WriteMapfile(mapfile, out / "dense_shp.map", fonts, dense / "countries", dense / "cities", {}) &&
            WriteMapfile(mapfile, out / "dense_gpkg.map", fonts, {}, {}, denseGpkg) &&
            WriteMapfile(mapfile, out / "shp_3857.map", fonts, shp / "countries", shp / "cities", {}, true) &&
            WriteMapfile(mapfile, out / "gpkg_3857.map", fonts, {}, {}, gpkg, true) &&
            WriteMapfile(mapfile, out / "dense_shp_3857.map", fonts, dense / "countries", dense / "cities", {}, true) &&
            WriteMapfile(mapfile, out / "dense_gpkg_3857.map", fonts, {}, {}, denseGpkg, true);
  const char* stems[] = {"shp", "gpkg", "dense_shp", "dense_gpkg"};
  const fs::path counted[] = {shp / "countries.shp", gpkg, dense / "countries.shp", denseGpkg};
  for (size_t s = 0; ok && s < sources.size(); ++s) {
    sources[s].document = out / (std::string(stems[s]) + ".msd");
    sources[s].mapfile = out / (std::string(stems[s]) + ".map");
    sources[s].mercatorMapfile = out / (std::string(stems[s]) + "_3857.map");
    sources[s].vertices = CountVertices(counted[s]);
    ok = OpenEngine(sources[s], out);
  }
  if (!ok) {
    std::fprintf(stderr, "The sample map could not be opened on one of its copies.\n");
    return 1;
  }

  // Cells: source x size x antialiased or not. Each round runs every cell, the engine and
  // map2img one after the other, so that a busy machine slows both alike.
  const size_t sizes = std::size(kSizes), cells = sources.size() * sizes * 2;
  std::vector<std::vector<double>> engineMs(cells), referenceMs(cells);
  fs::path image = out / "map2img.png";
  for (Source& s : sources) ok = ok && EngineMs(*s.engine, kSizes[0], 1, true) > 0;  // warm-up
  for (int r = 0; ok && r < rounds; ++r) {
    for (size_t c = 0; ok && c < cells; ++c) {
      Source& s = sources[c / (sizes * 2)];
      const Size& size = kSizes[c / 2 % sizes];
      bool smooth = c % 2 == 0;
      double e = EngineMs(*s.engine, size, count, smooth), m = Map2imgMs(s, image, size, smooth, count);
      engineMs[c].push_back(e);
      referenceMs[c].push_back(m);
      ok = e > 0 && m > 0;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "An export failed (is map2img installed?).\n");
    return 1;
  }

  std::printf("%s, countries and cities with labels, both sides on the same data: median of %d rounds of %d images\n",
              palette ? "Palette PNG" : "PNG", rounds, count);
  std::printf("(antialiased: engine Normal + text, map2img AGG; plain: engine none, map2img fills without,\n"
              " its lines and text stay smoothed). ms per image, engine / map2img.\n\n");
  std::printf("%-17s %9s %14s | %8s %8s %6s | %8s %8s %6s\n", "source", "vertices", "size", "engine", "map2img",
              "ratio", "engine", "map2img", "ratio");
  std::printf("%-17s %9s %14s | %24s | %24s\n", "", "", "", "antialiased", "plain");
  for (size_t si = 0; si < sources.size(); ++si)
    for (size_t z = 0; z < sizes; ++z) {
      size_t c = (si * sizes + z) * 2;
      double ea = Median(engineMs[c]), ma = Median(referenceMs[c]);
      double ep = Median(engineMs[c + 1]), mp = Median(referenceMs[c + 1]);
      std::string dims = std::to_string(kSizes[z].width) + "x" + std::to_string(kSizes[z].height) +
                         (kSizes[z].epsg == 3857 ? " 3857" : "");
      std::printf("%-17s %9ld %14s | %8.2f %8.2f %5.2fx | %8.2f %8.2f %5.2fx\n", sources[si].name.c_str(),
                  sources[si].vertices, dims.c_str(), ea, ma, ea / ma, ep, mp, ep / mp);
    }
  return 0;
}
