// JSON and GeoJSON queries of all 100,000 features of the benchmark GeoPackage through the
// map engine, against OGR writing the same layer as GeoJSON into memory. The map is the
// sample document with its cities layer pointed at the generated data.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>
#include <cpl_vsi.h>
#include <gdal_utils.h>

#include "BenchMap.h"

namespace {

// Members are destroyed in reverse order, so the engine goes before the map and the document it
// was built from.
struct Engine {
  ComPtr<IProjectDocument> document;
  ComPtr<IMEMap> map;
  std::unique_ptr<DynamicMapService> engine;
  long id = -1;
};

// Built once, by the first caller, and shared by both formats. A failed opening leaves `engine`
// null or `id` at -1 and is not tried again, so callers test both.
Engine& TheEngine() {
  static Engine e = [] {
    Engine out;
    // The document file stays on disk while the benchmarks run; main removes it by the same stem
    // and suffix.
    if (!benchdata::OpenBenchMap(".msd", false, out.document, out.map)) return out;
    out.engine = std::make_unique<DynamicMapService>(out.map, ConfigurationParameters{}, nullptr, false);
    out.id = benchdata::CitiesLayerId(*out.engine);
    return out;
  }();
  return e;
}

void ThroughEngine(benchmark::State& state, int32_t code) {
  Engine& e = TheEngine();
  if (!e.engine || e.id < 0) {
    state.SkipWithError("the benchmark map cannot be opened");
    return;
  }
  for (auto _ : state) {
    QueryResultFormat format(code, true, nullptr, 0, nullptr, false, false, false, -1, nullptr, 1, true);
    QueryResult result;
    // The count is checked in each iteration, because an answer with missing rows would otherwise
    // pass for a fast one.
    if (e.engine->QueryData(L"bench", e.id, nullptr, nullptr, format, nullptr, result, false) != S_OK ||
        result.recordCount != benchdata::kFeatures) {
      state.SkipWithError("the query failed");
      return;
    }
    benchmark::DoNotOptimize(result.bytes);
  }
  state.SetItemsProcessed(state.iterations() * benchdata::kFeatures);
}

void ThroughOgr(benchmark::State& state) {
  // Taken before the loop, so that generating the data and registering the GDAL drivers, both done
  // by the first call, stay out of the timing.
  const std::string& path = benchdata::BenchPath();
  for (auto _ : state) {
    // The source is opened anew in each iteration and counts in the time, while the engine's map
    // stays open between its queries.
    GDALDatasetH source = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    const char* args[] = {"-f", "GeoJSON", "points", nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(const_cast<char**>(args), nullptr);
    GDALDatasetH out = GDALVectorTranslate("/vsimem/query_bench.geojson", nullptr, 1, &source, options, nullptr);
    GDALVectorTranslateOptionsFree(options);
    if (!out) {
      state.SkipWithError("OGR could not write GeoJSON");
      GDALClose(source);
      return;
    }
    // Closing the output completes the GeoJSON, so it has to come before the buffer is read.
    GDALClose(out);
    GDALClose(source);
    vsi_l_offset length = 0;
    // FALSE leaves the buffer with the in-memory file. The unlink below then frees it, so that the
    // next iteration starts without an old output.
    benchmark::DoNotOptimize(VSIGetMemFileBuffer("/vsimem/query_bench.geojson", &length, FALSE));
    VSIUnlink("/vsimem/query_bench.geojson");
  }
  state.SetItemsProcessed(state.iterations() * benchdata::kFeatures);
}

BENCHMARK(ThroughOgr)->Name("OgrGeoJSON")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, json, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, geojson, 7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::path data(benchdata::BenchPath());
  std::filesystem::remove(data);
  // Rebuilds the name OpenBenchMap gave the document: the data file's stem with ".msd" in place of
  // ".gpkg". Removing a file that was never written is no error here.
  std::filesystem::remove(data.parent_path() / (data.stem().string() + ".msd"));
  return 0;
}
