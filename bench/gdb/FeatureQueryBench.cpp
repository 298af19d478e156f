// The service's QueryFeatureData2 against the map engine's QueryData alone, on the
// 100,000 points of the benchmark GeoPackage as JSON: what the method frame (instance,
// preparation of the layer description, filter check, result object with its copy of
// the answer, metering) adds to the engine's work. All rows, and a selective clause.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include <Carto/QueryResult.h>
#include <Carto/RequestDescriptions.h>
#include "BenchMap.h"
#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/Osmirex.h"

namespace {

struct Service {
  ComPtr<IProjectDocument> document;
  ComPtr<IUnknown> object;
  ovra::Osmirex* service = nullptr;
  std::shared_ptr<DynamicMapService> engine;
  long id = -1;
};

// The sample document with its cities layer pointed at the benchmark points, served by
// a service object's first instance.
Service& TheService() {
  static Service s = [] {
    Service out;
    ComPtr<IMEMap> map;
    if (!benchdata::OpenBenchMap("_service.msd", true, out.document, map)) return out;
    out.engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, nullptr, false);
    out.id = benchdata::CitiesLayerId(*out.engine);
    ovra::ProcessAttach();
    ComPtr<IClassFactory> factory;
    factory.Attach(new ovra::ClassFactory<ovra::Osmirex>());
    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, out.object.OutVoid()))) return out;
    out.service = static_cast<ovra::Osmirex*>(out.object.As<IMapServer>().get());
    ovra::ServiceInstance* instance = out.service->instances.instances.front();
    instance->engine = out.engine;
    instance->MaxRecordCount = benchdata::kFeatures;
    return out;
  }();
  return s;
}

bool Ready(benchmark::State& state) {
  Service& s = TheService();
  if (!s.service || s.id < 0) state.SkipWithError("the benchmark map cannot be opened");
  return s.service && s.id >= 0;
}

// The engine's call as QueryFeatureData2 makes it.
void EngineAlone(benchmark::State& state, const wchar_t* where, long expected) {
  if (!Ready(state)) return;
  Service& s = TheService();
  for (auto _ : state) {
    QueryResultFormat format(3, true, nullptr, benchdata::kFeatures, nullptr, true, true, false, -1, nullptr, 1, true);
    QueryResult result;
    if (s.engine->QueryData(L"bench", s.id, where, nullptr, format, nullptr, result, true) != S_OK ||
        result.recordCount != expected) {
      state.SkipWithError("the query failed");
      return;
    }
    benchmark::DoNotOptimize(result.bytes);
  }
  state.SetItemsProcessed(state.iterations() * expected);
}

void ThroughTheService(benchmark::State& state, const wchar_t* where, long expected) {
  if (!Ready(state)) return;
  Service& s = TheService();
  ComPtr<ILayerDescription> layer = ovra::CreateLayerDescriptionObject();
  ComPtr<IQueryResultOptions> options = ovra::CreateAs<IQueryResultOptions>(carto::CLSID_QueryResultOptions);
  if (!layer || !options) {
    state.SkipWithError("the descriptions cannot be made");
    return;
  }
  layer->put_ID(s.id);
  layer->put_DefinitionExpression(BString(where));
  options->put_Format(3);
  for (auto _ : state) {
    ComPtr<IUnknown> result;
    if (s.service->QueryFeatureData2(BString(L""), layer, nullptr, options, &result) != S_OK || !result ||
        s.service->request.meteringCost != expected * s.service->costPerQueryObject) {
      state.SkipWithError("the query failed");
      return;
    }
    benchmark::DoNotOptimize(result.get());
  }
  state.SetItemsProcessed(state.iterations() * expected);
}

constexpr wchar_t kSelective[] = L"count < 10";  // 1,000 of the points

BENCHMARK_CAPTURE(EngineAlone, all, L"", benchdata::kFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughTheService, all, L"", benchdata::kFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineAlone, selective, kSelective, benchdata::kFeatures / 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughTheService, selective, kSelective, benchdata::kFeatures / 100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TheService() = Service{};
  std::filesystem::remove(benchdata::BenchPath());
  return 0;
}
