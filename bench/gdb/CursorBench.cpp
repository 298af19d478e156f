// Reading every row of a 100,000-feature GeoPackage table: through the cursor and through
// plain OGR iteration, reading one value of each row or all of them (the shape included). Both
// open the data once, outside the timed loop. The GeoPackage is generated in a temporary folder at start.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <stdexcept>

#include "../RatioReporter.h"
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "BenchData.h"

namespace {

using benchdata::BenchPath;
using benchdata::kFeatures;

// `allValues`: every value of every row, the shape included; otherwise one value.
void ThroughCursor(benchmark::State& state, bool allValues) {
  ComPtr<IWorkspaceFactory> factory;
  ComPtr<IWorkspace> ws;
  ComPtr<ITable> table;
  if (FAILED(QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, 23, IID_IWorkspaceFactory,
                              factory.OutVoid())) ||
      FAILED(factory->OpenFromFile(BString(ole::FromUtf8(BenchPath())), &ws)) ||
      FAILED(ws->OpenTable(BString(L"points"), &table))) {
    state.SkipWithError("the GeoPackage could not be opened");
    return;
  }
  for (auto _ : state) {
    ComPtr<ICursor> cursor;
    table->Search(nullptr, VARIANT_TRUE, &cursor);
    ComPtr<IRow> row;
    long n = 0;
    double sum = 0;
    while (cursor->NextRow(&row) == S_OK) {
      for (LONG i = allValues ? 0 : 2; i <= (allValues ? 4 : 2); ++i) {
        VARIANT v;
        VariantInit(&v);
        row->get_Value(i, &v);
        if (v.vt == VT_R8) sum += v.dblVal;
        VariantClear(&v);
      }
      ++n;
    }
    if (n != kFeatures) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFeatures);
}

void ThroughOgr(benchmark::State& state, bool allValues) {
  // Opened once, outside the timed loop, as the cursor's workspace and table are.
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(BenchPath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* layer = ds ? ds->GetLayerByName("points") : nullptr;
  if (!layer) {
    state.SkipWithError("the GeoPackage could not be opened");
    return;
  }
  for (auto _ : state) {
    long n = 0;
    double sum = 0;
    for (auto& f : *layer) {
      sum += f->GetFieldAsDouble(1);
      if (allValues) {
        benchmark::DoNotOptimize(f->GetFID());
        benchmark::DoNotOptimize(f->GetFieldAsString(0));
        benchmark::DoNotOptimize(f->GetFieldAsInteger(2));
        benchmark::DoNotOptimize(std::unique_ptr<OGRGeometry>(f->StealGeometry()));
      } else {
        benchmark::DoNotOptimize(f->GetGeometryRef());
      }
      ++n;
    }
    if (n != kFeatures) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFeatures);
}

BENCHMARK_CAPTURE(ThroughOgr, one_value, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughCursor, one_value, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughOgr, all_values, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughCursor, all_values, true)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchPath();  // generated before any benchmark runs, outside their profiles
  bench::RatioReporter reporter("cursor / OGR");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("one value", "ThroughCursor/one_value", "ThroughOgr/one_value");
  reporter.PrintRatio("all values", "ThroughCursor/all_values", "ThroughOgr/all_values");
  benchmark::Shutdown();
  std::filesystem::remove(BenchPath());
  return 0;
}
