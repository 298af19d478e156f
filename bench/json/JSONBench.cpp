// Builds and writes, then parses, a feature-set-like document through IJSONObject /
// IJSONArray and through RapidJSON (its Writer streaming, and its Document built and
// written, the same work as the component's). Each side gets its input data in its native form
// (BSTRs for the component, UTF-8 for RapidJSON), prepared outside the timed loop.
#include "../RatioReporter.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ole/comptr.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/IJSONReader.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/Streams.h>

namespace {

constexpr int kFeatures = 62000;  // about 10 MB of text

struct Feature {
  long long id;
  std::string name, type;
  BString wideName, wideType;
  double population, x, y;
  long long date;
};

// The list is built by the lambda on the first call and kept in a function-local static, so later
// calls return the same vector. The writers therefore all walk identical features in the same
// order.
const std::vector<Feature>& Features() {
  static std::vector<Feature> features = [] {
    std::vector<Feature> list;
    const char* types[] = {"Residential", "Commercial", "Industrial", "Park"};
    for (int i = 0; i < kFeatures; ++i) {
      Feature f;
      f.id = i + 1;
      f.name = "Feature number " + std::to_string(i);
      // The four types repeat in turn, so i = 5 gives types[1], "Commercial".
      f.type = types[i % 4];
      // Widening char by char through the iterators is right only for ASCII text, which these
      // names and types are. Other UTF-8 text would need a real conversion here.
      f.wideName = BString(std::wstring(f.name.begin(), f.name.end()));
      f.wideType = BString(std::wstring(f.type.begin(), f.type.end()));
      // Dividing by i + 3 avoids a zero divisor and mixes short and long decimals: i = 1 gives
      // 250, while i = 0 gives 333.33 recurring, which needs a full run of digits.
      f.population = 1000.0 / (i + 3);
      f.x = -117.1956 + i * 1e-5;
      f.y = 34.0572 - i * 7e-6;
      // Values this large do not fit in 32 bits, so each writer must take its 64-bit integer path.
      // For i = 1 the value is 1700000060000.
      f.date = 1700000000000LL + i * 60000LL;
      list.push_back(std::move(f));
    }
    return list;
  }();
  return features;
}

// The interface type supplies both the IID and the pointer type, so the two cannot disagree. The
// caller picks only the class, and the returned ComPtr owns the reference.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid());
  return p;
}

// The member names, made once as a caller keeps its name constants.
struct Names {
  BString features{L"features"}, attributes{L"attributes"}, geometry{L"geometry"}, objectId{L"OBJECTID"},
      name{L"NAME"}, type{L"TYPE"}, population{L"POP"}, date{L"DATE"}, x{L"x"}, y{L"y"},
      geometryType{L"geometryType"}, point{L"ovraGeometryPoint"};
};

// Members are added in the same order as in WriteRapid, so the two sides produce the same
// structure. Change the shape here and in both RapidJSON builders together, or the ratios compare
// different work.
ComPtr<IJSONObject> BuildComponent(const Names& n) {
  auto root = Make<IJSONObject>(CLSID_JSONObject);
  root->AddString(n.geometryType, n.point);
  ComPtr<IJSONArray> features;
  root->CreateMemberArray(n.features, &features);
  for (const Feature& f : Features()) {
    ComPtr<IJSONObject> feature, attributes, geometry;
    // Each child is created by its parent, already in place, and then filled, so there is no later
    // step that attaches it. The three pointers are declared inside the loop and drop their
    // references at the end of each feature.
    features->CreateObject(&feature);
    feature->CreateMemberObject(n.attributes, &attributes);
    ComPtr<IJSONObjectInt64> attributes64;
    // The 64-bit adds are on a second interface of the same attributes object. Calls through the
    // two pointers interleave, which keeps OBJECTID first and DATE last.
    attributes->QueryInterface(IID_IJSONObjectInt64, attributes64.OutVoid());
    attributes64->AddInt64(n.objectId, f.id);
    attributes->AddString(n.name, f.wideName);
    attributes->AddString(n.type, f.wideType);
    attributes->AddDouble(n.population, f.population);
    attributes64->AddInt64(n.date, f.date);
    feature->CreateMemberObject(n.geometry, &geometry);
    geometry->AddDouble(n.x, f.x);
    geometry->AddDouble(n.y, f.y);
  }
  return root;
}

std::string WriteRapid() {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("geometryType");
  w.String("ovraGeometryPoint");
  w.Key("features");
  w.StartArray();
  for (const Feature& f : Features()) {
    w.StartObject();
    w.Key("attributes");
    w.StartObject();
    w.Key("OBJECTID");
    w.Int64(f.id);
    w.Key("NAME");
    // Passing the stored length spares the Writer a scan for the terminating null.
    w.String(f.name.data(), static_cast<rapidjson::SizeType>(f.name.size()));
    w.Key("TYPE");
    w.String(f.type.data(), static_cast<rapidjson::SizeType>(f.type.size()));
    w.Key("POP");
    w.Double(f.population);
    w.Key("DATE");
    w.Int64(f.date);
    w.EndObject();
    w.Key("geometry");
    w.StartObject();
    w.Key("x");
    w.Double(f.x);
    w.Key("y");
    w.Double(f.y);
    w.EndObject();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The same document built as a RapidJSON Document (the model) and written: the work the
// component does, where the Writer alone streams without a model.
std::string BuildAndWriteRapid() {
  rapidjson::Document d(rapidjson::kObjectType);
  auto& a = d.GetAllocator();
  d.AddMember("geometryType", "ovraGeometryPoint", a);
  rapidjson::Value features(rapidjson::kArrayType);
  // The final count is known, so reserving it avoids regrowing the array while features are
  // pushed.
  features.Reserve(static_cast<rapidjson::SizeType>(Features().size()), a);
  for (const Feature& f : Features()) {
    rapidjson::Value attributes(rapidjson::kObjectType), geometry(rapidjson::kObjectType), feature(rapidjson::kObjectType);
    // The cast picks the int64_t constructor exactly. Where int64_t is long, a plain long long
    // would make the choice of Value constructor ambiguous.
    attributes.AddMember("OBJECTID", rapidjson::Value(static_cast<int64_t>(f.id)), a);
    // The inner allocator argument makes the Value copy the characters into the document's pool.
    // The literal keys are only referenced, as they live for the whole program.
    attributes.AddMember("NAME", rapidjson::Value(f.name.data(), static_cast<rapidjson::SizeType>(f.name.size()), a), a);
    attributes.AddMember("TYPE", rapidjson::Value(f.type.data(), static_cast<rapidjson::SizeType>(f.type.size()), a), a);
    attributes.AddMember("POP", rapidjson::Value(f.population), a);
    attributes.AddMember("DATE", rapidjson::Value(static_cast<int64_t>(f.date)), a);
    geometry.AddMember("x", rapidjson::Value(f.x), a);
    geometry.AddMember("y", rapidjson::Value(f.y), a);
    // AddMember and PushBack move their argument and leave it null, so attributes and geometry
    // must be complete before this point. For the same reason features joins the document only
    // after the loop.
    feature.AddMember("attributes", attributes, a);
    feature.AddMember("geometry", geometry, a);
    features.PushBack(feature, a);
  }
  d.AddMember("features", features, a);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  d.Accept(w);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// One pass covers building the tree, writing it, fetching the bytes and releasing the objects,
// since root and writer go out of scope inside the loop. The names are made once, before it.
void BM_Write_Component(benchmark::State& state) {
  Names names;
  size_t bytes = 0;
  for (auto _ : state) {
    auto root = BuildComponent(names);
    auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
    root->ToJSONWriter(writer, 0);
    VARIANT out;
    writer->GetBytes(&out);
    // The output arrives as a SAFEARRAY in the VARIANT, and the element count of its first
    // dimension is the byte count. It must be read before VariantClear frees the array.
    bytes = out.parray->rgsabound[0].cElements;
    VariantClear(&out);
  }
  // Every pass writes the same document, so the size from the last pass times the number of passes
  // gives the total.
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_Write_RapidJSON(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) bytes = WriteRapid().size();
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_BuildWrite_RapidJSON(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) bytes = BuildAndWriteRapid().size();
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// The input text comes from WriteRapid, as in BM_Parse_RapidJSON, so both parsers read identical
// bytes.
void BM_Parse_Component(benchmark::State& state) {
  std::string text = WriteRapid();
  auto stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  stream->ImportMemory(reinterpret_cast<const BYTE*>(text.data()), static_cast<ULONG>(text.size()));
  for (auto _ : state) {
    LARGE_INTEGER zero{};
    // The stream is filled once and shared by all passes, so it is rewound to let each one read
    // from the first byte.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    auto reader = Make<IJSONReader>(CLSID_JSONReader);
    reader->ReadFromStream(stream);
    ComPtr<IJSONObject> root;
    reader->ReadObject(&root);
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

void BM_Parse_RapidJSON(benchmark::State& state) {
  std::string text = WriteRapid();
  for (auto _ : state) {
    rapidjson::Document document;
    // Full precision makes RapidJSON round doubles correctly, at some cost in speed over its
    // default. This is not in-situ parsing, so text stays unchanged for the next pass.
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

// The registered names are the function names, and main looks results up by those strings.
// Renaming a benchmark means changing its PrintRatio calls too.
BENCHMARK(BM_Write_Component)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWrite_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Component)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter("component / RapidJSON");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios need the results gathered by the reporter during the run, so they are printed after
  // it. The component's name goes first, matching the "component / RapidJSON" label.
  reporter.PrintRatio("write (the Writer streaming)", "BM_Write_Component", "BM_Write_RapidJSON");
  reporter.PrintRatio("write (a Document built, then written)", "BM_Write_Component", "BM_BuildWrite_RapidJSON");
  reporter.PrintRatio("parse", "BM_Parse_Component", "BM_Parse_RapidJSON");
  benchmark::Shutdown();
  return 0;
}
