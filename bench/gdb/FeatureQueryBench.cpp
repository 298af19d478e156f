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
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

#include "BenchData.h"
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
    std::filesystem::path data(benchdata::BenchPath());
    std::ifstream in(std::filesystem::path(OVRA_BENCH_SAMPLES) / "countries.msd");
    std::stringstream text;
    text << in.rdbuf();
    std::string msd = text.str();
    auto replace = [&](const std::string& from, const std::string& to) {
      for (size_t at = msd.find(from); at != std::string::npos; at = msd.find(from, at + to.size())) msd.replace(at, from.size(), to);
    };
    replace("DATABASE=naturalearth.gpkg", "DATABASE=" + data.filename().string());
    replace("\"dataset\": \"cities\"", "\"dataset\": \"points\"");
    std::filesystem::path doc = data.parent_path() / (data.stem().string() + "_service.msd");
    std::ofstream(doc) << msd;
    QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, out.document.OutVoid());
    ComPtr<IEnumCIMItems> items;
    ComPtr<IUnknown> item;
    ComPtr<IMEMap> map;
    const bool opened = out.document && out.document->Open(doc.wstring().c_str(), 0) == S_OK &&
                        out.document->GetItems(ovraProjectItemMap, &items) == S_OK && items->Next(&item) == S_OK &&
                        CreateMEMap(item.As<ICIMMapDefinition>(), out.document.As<ICIMRepository>(), &map) == S_OK;
    std::filesystem::remove(doc);
    if (!opened) return out;
    out.engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, nullptr, false);
    for (long id : out.engine->LayerIds()) {
      BSTR name = nullptr;
      out.engine->Layer(id)->get_Name(&name);
      if (std::wstring(name) == L"Cities") out.id = id;
      SysFreeString(name);
    }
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
