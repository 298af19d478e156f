// generateImage (PNG, 64 x 64, the style already registered) and generateSymbol (a 32 x 32
// SVG) through the REST request handler of one symbol service object.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/String.h>

#include "webresources/SymbolServer.h"

namespace {

// The object is built on the first call and kept until the process ends. Both benchmarks therefore
// share one server, and its construction is paid in their untimed first call.
ovra::SymbolServer* Server() {
  static ovra::SymbolServer* server = [] {
    auto* made = new ovra::SymbolServer(nullptr);
    ComPtr<IPropertySet> properties;
    QzCreatePropertySet({}, properties.GetAddressOf());
    made->Construct(properties);
    return made;
  }();
  return server;
}

// Returns the length of the answer in bytes, or 0 when there is no body, which the benchmarks take
// as a failure. The body is freed here, so freeing it is part of each timing.
size_t Call(const wchar_t* operation, const std::wstring& input) {
  BString properties;
  SAFEARRAY* body = nullptr;
  Server()->HandleRESTRequest(nullptr, BString(L""), BString(operation), BString(input), BString(L""), BString(L""),
                              properties.Out(), &body);
  const size_t bytes = body ? body->rgsabound[0].cElements : 0;
  if (body) SafeArrayDestroy(body);
  return bytes;
}

void GenerateImage(benchmark::State& state) {
  const std::wstring input = L"{\"webstyle\": \"" + String::FromUtf8(OVRA_SAMPLES "/countries-style.json").str() +
                             L"\", \"symbolName\": \"Cities\", \"size\": \"64,64\", \"imageformat\": \"png\"}";
  // This call runs before the timed loop, so first-use work is not measured. After SkipWithError
  // the loop below makes no iterations.
  if (Call(L"generateImage", input) == 0) state.SkipWithError("no image");
  for (auto _ : state) benchmark::DoNotOptimize(Call(L"generateImage", input));
}
BENCHMARK(GenerateImage)->Unit(benchmark::kMicrosecond);

void GenerateSymbol(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "symbol-bench-star.svg";
  // The temporary stream closes at the end of the statement, so the whole SVG is on disk before
  // the first request names it.
  std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
                         R"(<polygon points="16,2 20,12 31,12 22,19 25,30 16,23 7,30 10,19 1,12 12,12" fill="red"/></svg>)";
  const std::wstring input = L"{\"svgImage\": {\"uploadedFilePath\": \"" + file.wstring() + L"\"}}";
  if (Call(L"generateSymbol", input) == 0) state.SkipWithError("no symbol");
  for (auto _ : state) benchmark::DoNotOptimize(Call(L"generateSymbol", input));
  // Removed only after the loop, since every request refers to the file by its path.
  std::filesystem::remove(file);
}
BENCHMARK(GenerateSymbol)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
