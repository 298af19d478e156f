// Population sum and country count by continent over the sample map's countries: through
// the service object's QueryDataStatistics (instance lease, description and where-clause
// checks, request records, metering, view reset) and through the map engine's
// QueryStatistics alone with the same records. The difference is the method's own cost:
// prints the ratio of the two times.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <Carto/RequestDescriptions.h>
#include <Carto/StatisticsDescriptions.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/Osmirex.h"

namespace {

using namespace ovra;

// The fixture both benchmarks share: a service object whose first instance carries the sample
// map's engine, plus the ready-made arguments for the service call.
struct Service {
  ComPtr<IUnknown> object;
  // Borrowed from `object`, which holds the reference that keeps it alive. Null marks a failed
  // setup, and both benchmarks test for it.
  Osmirex* service = nullptr;
  ComPtr<IProjectDocument> document;
  ComPtr<IUnknown> layer, request;
  // Id of the layer named Countries; it stays -1 when the map has none, and the benchmarks then
  // skip.
  long countries = -1;
};

// Builds the fixture on the first call and returns the same one afterwards. Both benchmarks call
// it ahead of their timing loop, so opening the document and building the map stay out of the
// measured times.
Service& TheService() {
  static Service s = [] {
    Service out;
    ProcessAttach();
    ComPtr<IClassFactory> factory;
    factory.Attach(new ClassFactory<Osmirex>());
    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, out.object.OutVoid()))) return out;
    out.service = static_cast<Osmirex*>(out.object.As<IMapServer>().get());
    out.document = CreateProjectDocument();
    const std::filesystem::path msd = std::filesystem::path(OVRA_BENCH_SAMPLES) / "countries.msd";
    ComPtr<IEnumCIMItems> items;
    ComPtr<IUnknown> item;
    ComPtr<IMEMap> map;
    // Each step uses what the one before it produced, so the chain stops at the first failure.
    if (!out.document || out.document->Open(msd.wstring().c_str(), 0) != S_OK ||
        out.document->GetItems(ovraProjectItemMap, &items) != S_OK || items->Next(&item) != S_OK ||
        CreateMEMap(item.As<ICIMMapDefinition>(), out.document.As<ICIMRepository>(), &map) != S_OK) {
      out.service = nullptr;
      return out;
    }
    // The engine goes into the service's first instance, from which BM_EngineQueryStatistics also
    // takes it, so the direct calls run on the engine installed here.
    out.service->instances.instances.front()->engine =
        std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, out.document.As<ICIMRepository>(), false);
    for (long id : out.service->instances.instances.front()->engine->LayerIds()) {
      BString name;
      out.service->instances.instances.front()->engine->Layer(id)->get_Name(name.Out());
      if (name.str() == L"Countries") out.countries = id;
    }
    ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
    layer->put_ID(static_cast<LONG>(out.countries));
    out.layer = layer.As<IUnknown>();
    ComPtr<IStatisticsRequest> request = CreateAs<IStatisticsRequest>(carto::CLSID_StatisticsRequest);
    ComPtr<IStatisticDescriptions> list = CreateAs<IStatisticDescriptions>(carto::CLSID_StatisticDescriptions);
    // Field, type and output name of each statistic. They must stay equal to the parts and the
    // grouping in BM_EngineQueryStatistics, otherwise the ratio compares two different queries.
    const struct {
      const wchar_t* field;
      LONG type;
      const wchar_t* name;
    } parts[] = {{L"pop_est", 1, L"total"}, {L"*", 0, L"countries"}};
    for (const auto& p : parts) {
      ComPtr<IStatisticDescription> d = CreateAs<IStatisticDescription>(carto::CLSID_StatisticDescription);
      d->put_StatisticFieldName(BString(p.field));
      d->put_StatisticType(p.type);
      d->put_OutStatisticFieldName(BString(p.name));
      list->Add(d);
    }
    request->put_StatisticDescriptions(list);
    request->put_GroupByFields(BString(L"continent"));
    out.request = request.As<IUnknown>();
    return out;
  }();
  return s;
}

// Times the whole service method. The layer description and request are reused between iterations,
// while releasing the previous answer counts towards the time.
void BM_ServiceQueryDataStatistics(benchmark::State& state) {
  Service& s = TheService();
  if (!s.service || s.countries < 0) return state.SkipWithError("the sample map did not open");
  for (auto _ : state) {
    ComPtr<IUnknown> answer;
    if (s.service->QueryDataStatistics(nullptr, s.layer, s.request, nullptr, &answer) != S_OK || !answer)
      return state.SkipWithError("the statistics query failed");
    benchmark::DoNotOptimize(answer.get());
  }
}

void BM_EngineQueryStatistics(benchmark::State& state) {
  Service& s = TheService();
  if (!s.service || s.countries < 0) return state.SkipWithError("the sample map did not open");
  DynamicMapService* engine = s.service->instances.instances.front()->engine.get();
  // Read once outside the loop; the engine call gets the record limit of the service's own
  // instance.
  const int32_t limit = s.service->instances.instances.front()->MaxRecordCount;
  for (auto _ : state) {
    // Request, format and result are made anew in each iteration, so building them is part of the
    // engine's time.
    StatisticsRequest request;
    request.parts.push_back({String(L"pop_est"), 1, String(L"total"), 0.0, String()});
    request.parts.push_back({String(L"*"), 0, String(L"countries"), 0.0, String()});
    request.groupBy = String(L"continent");
    QueryResultFormat format(0, false, nullptr, limit, nullptr, true, true, false, -1, nullptr, 1, true);
    QueryResult result;
    if (engine->QueryStatistics(s.countries, L"", nullptr, request, format, result) != S_OK || !result.result)
      return state.SkipWithError("the statistics query failed");
    benchmark::DoNotOptimize(result.result.get());
  }
}

// Both use the same unit because the reporter keeps times in each benchmark's unit and main
// divides them directly.
BENCHMARK(BM_EngineQueryStatistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceQueryDataStatistics)->Unit(benchmark::kMicrosecond);

// The console report, keeping each benchmark's real time per iteration.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  TimesReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // A run that was skipped with an error leaves no entry, which main detects. Repeated runs of
    // one name overwrite each other, so the last one counts.
    for (const Run& run : runs)
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The keys are the full reported names; adding arguments to a registration would put a suffix on
  // them and these lookups would miss.
  const auto service = reporter.times.find("BM_ServiceQueryDataStatistics"), engine = reporter.times.find("BM_EngineQueryStatistics");
  // Also ends here when a command-line filter left one benchmark out, since the ratio needs both
  // times and a divisor above zero.
  if (service == reporter.times.end() || engine == reporter.times.end() || engine->second <= 0) return 1;
  // For example, 150 µs through the service and 100 µs in the engine print 1.50x.
  std::printf("service method / engine call alone: %.2fx\n", service->second / engine->second);
  return 0;
}
