// The sample document with its cities layer pointed at the benchmark points, opened as a
// map engine map; shared by the query benchmarks.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

#include "BenchData.h"

namespace benchdata {

// Writes the pointed document next to the data (its name ends in `suffix`), opens its
// first map into `map` and, with `removeAfter`, removes the file again. False when any
// step fails.
inline bool OpenBenchMap(const std::string& suffix, bool removeAfter, ComPtr<IProjectDocument>& document, ComPtr<IMEMap>& map) {
  std::filesystem::path data(BenchPath());
  std::ifstream in(std::filesystem::path(OVRA_BENCH_SAMPLES) / "countries.msd");
  std::stringstream text;
  text << in.rdbuf();
  std::string msd = text.str();
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = msd.find(from); at != std::string::npos; at = msd.find(from, at + to.size())) msd.replace(at, from.size(), to);
  };
  replace("DATABASE=naturalearth.gpkg", "DATABASE=" + data.filename().string());
  replace("\"dataset\": \"cities\"", "\"dataset\": \"points\"");
  std::filesystem::path doc = data.parent_path() / (data.stem().string() + suffix);
  std::ofstream(doc) << msd;
  QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, document.OutVoid());
  ComPtr<IEnumCIMItems> items;
  ComPtr<IUnknown> item;
  const bool opened = document && document->Open(doc.wstring().c_str(), 0) == S_OK &&
                      document->GetItems(ovraProjectItemMap, &items) == S_OK && items->Next(&item) == S_OK &&
                      CreateMEMap(item.As<ICIMMapDefinition>(), document.As<ICIMRepository>(), &map) == S_OK;
  if (removeAfter) std::filesystem::remove(doc);
  return opened;
}

// The id of the engine's Cities layer, -1 without one.
inline long CitiesLayerId(DynamicMapService& engine) {
  long found = -1;
  for (long id : engine.LayerIds()) {
    BSTR name = nullptr;
    engine.Layer(id)->get_Name(&name);
    if (std::wstring(name) == L"Cities") found = id;
    SysFreeString(name);
  }
  return found;
}

}  // namespace benchdata
