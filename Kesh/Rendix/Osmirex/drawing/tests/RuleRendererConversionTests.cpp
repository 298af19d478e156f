// Rule renderers to classic unique values on the rule-id field, over the sample's rule
// class "CityRules", and the one-colour CIM symbols.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gdal_priv.h>

#include <Carto/ClassicRenderers.h>
#include <Qzbase/BString.h>

#include "CIMTestObjects.h"
#include "FakeEngineLayer.h"
#include "TestSupport.h"
#include "drawing/RuleRendererConversion.h"
#include "frame/TypedCreators.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

using drawing_test::TextOf;

// Puts the given renderer JSON into a minimal feature layer definition over the sample's cities
// feature class. The text is spliced in unchanged, so it must be one complete JSON object. A
// failed open is recorded by EXPECT, which does not stop the function.
ComPtr<IMELayer> CitiesLayer(IWorkspace* workspace, const std::string& renderer) {
  ComPtr<IFeatureClass> cities;
  EXPECT_EQ(S_OK, workspace->OpenFeatureClass(BString(L"cities"), &cities));
  auto* layer = new drawing_test::FakeEngineLayer(cities);
  layer->definition_ = cim_test::Parse<ICIMLayerDefinition>(R"({"type":"CIMFeatureLayer","name":"Cities","renderer":)" +
                                                            renderer + "}");
  // The smart pointer takes its own reference, so the one from creation is given up on the next
  // line. Without that release the layer would outlive its last user, and releasing first would
  // destroy it before it is handed on.
  ComPtr<IMELayer> result(layer);
  layer->Release();
  return result;
}

// Outcome of one conversion. The hr starts as a failure code, so a result that was never filled in
// cannot pass for S_OK or S_FALSE. The logged field counts messages with one particular code, not
// the whole log.
struct RuleResult {
  HRESULT hr = E_UNEXPECTED;
  ComPtr<IUniqueValueRenderer> renderer;
  size_t logged = 0;
};

// Runs ConvertRuleRenderer with a capturing log sink in place. Sink and level are shared settings,
// so both are saved first and put back right after the call, before the first return; otherwise
// later tests would log into this sink.
RuleResult ConvertRules(IWorkspace* workspace, const std::string& renderer) {
  auto sink = std::make_shared<QzCapturingLogSink>();
  std::shared_ptr<QzLogSink> previous = QzGetLogSink();
  const int level = QzGetLogLevel();
  QzSetLogSink(sink);
  QzSetLogLevel(100);
  ServerLogger logger(L"RuleRendererConversionTests");
  ComPtr<IMELayer> layer = CitiesLayer(workspace, renderer);
  // A non-null marker value that is never dereferenced. If the converter does not write the out
  // pointer, the comparison below recognises it, and no COM call is made on an address that holds
  // no object.
  IFeatureRenderer* untouched = reinterpret_cast<IFeatureRenderer*>(8);
  IFeatureRenderer* classic = untouched;
  RuleResult result;
  result.hr = ConvertRuleRenderer(logger, 1, layer.get(), false, L"", L"", &classic);
  QzSetLogSink(previous);
  QzSetLogLevel(level);
  result.logged = sink->Count(10843);
  // This return must come before the pointer is wrapped, since wrapping would call AddRef on the
  // marker value.
  if (classic == untouched) return result;
  result.renderer = ComPtr<IFeatureRenderer>(classic).As<IUniqueValueRenderer>();
  // The temporary wrapper and the queried interface hold references of their own, so the one
  // handed out by the converter is released separately. A null result skips this.
  if (classic) classic->Release();
  return result;
}

// Deliberately left without its closing brace: callers append either "}" or further members and
// then the brace. The class name is in lower case while the sample has "CityRules", so these tests
// also need the lookup to ignore case.
const char* kRules = R"({"type":"CIMRuleRenderer","ruleClassName":"cityrules")";

// Rule ids 1, 2 and 10 give the values "1", "2" and "10" with their names; the default
// symbol is labelled "Invalid Rule" only when the renderer draws invalid rules.
TEST(RuleRendererConversion, SampleRuleClass) {
  ComPtr<IWorkspace> workspace = drawing_test::SampleWorkspace();
  ASSERT_TRUE(workspace);
  for (bool drawInvalid : {true, false}) {
    const std::string json = std::string(kRules) + (drawInvalid ? R"(,"drawInvalidRules":true,
      "invalidRuleColor":{"type":"CIMRGBColor","values":[1,2,3,100]}})" : "}");
    RuleResult r = ConvertRules(workspace.get(), json);
    ASSERT_EQ(S_OK, r.hr);
    ASSERT_TRUE(r.renderer);
    EXPECT_EQ(L"fid", TextOf(r.renderer.get(), &IUniqueValueRenderer::get_Fields));
    ComPtr<IUniqueValueInfos> values;
    r.renderer->get_Values(&values);
    LONG count = 0;
    values->get_Count(&count);
    ASSERT_EQ(3, count);
    // The order is checked too. It is numeric: sorted as text, "10" would come before "2".
    const wchar_t* ids[] = {L"1", L"2", L"10"};
    const wchar_t* names[] = {L"Capital", L"Port", L"Market town"};
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUniqueValueInfo> info;
      values->get_Element(i, &info);
      EXPECT_EQ(ids[i], TextOf(info.get(), &IUniqueValueInfo::get_Value));
      EXPECT_EQ(names[i], TextOf(info.get(), &IUniqueValueInfo::get_Label));
      EXPECT_EQ(L"", TextOf(info.get(), &IUniqueValueInfo::get_Description));
      ComPtr<IUnknown> symbol;
      info->get_Symbol(&symbol);
      EXPECT_TRUE(symbol) << i;
    }
    VARIANT_BOOL useDefault = VARIANT_FALSE;
    ComPtr<IUnknown> defaultSymbol;
    r.renderer->get_UseDefaultSymbol(&useDefault);
    r.renderer->get_DefaultSymbol(&defaultSymbol);
    EXPECT_EQ(drawInvalid ? VARIANT_TRUE : VARIANT_FALSE, useDefault);
    // With invalid rules off, the default symbol must be absent altogether, not merely switched
    // off by the flag.
    EXPECT_EQ(drawInvalid, static_cast<bool>(defaultSymbol));
    EXPECT_EQ(drawInvalid ? L"Invalid Rule" : L"", TextOf(r.renderer.get(), &IUniqueValueRenderer::get_DefaultLabel));
  }
}

// A missing rule class (or another renderer kind) gives S_FALSE and leaves the out
// pointer alone; a null out pointer is E_POINTER.
TEST(RuleRendererConversion, MissingPieces) {
  ComPtr<IWorkspace> workspace = drawing_test::SampleWorkspace();
  ASSERT_TRUE(workspace);
  // The four inputs are an unknown class, a name with quotes that must be compared as literal text
  // and so match nothing, a renderer naming no class, and a renderer of another kind. None of them
  // counts as an error, hence S_FALSE.
  for (const char* json : {R"({"type":"CIMRuleRenderer","ruleClassName":"NoSuchRules"})",
                           R"({"type":"CIMRuleRenderer","ruleClassName":"x' OR '1'='1"})",
                           R"({"type":"CIMRuleRenderer"})", R"({"type":"CIMSimpleRenderer"})"}) {
    RuleResult r = ConvertRules(workspace.get(), json);
    EXPECT_EQ(S_FALSE, r.hr) << json;
    EXPECT_FALSE(r.renderer) << json;
  }
  ServerLogger logger;
  // The layer is null here as well, so this also fixes the order of the checks: the missing out
  // pointer is reported first.
  EXPECT_EQ(E_POINTER, ConvertRuleRenderer(logger, 1, nullptr, false, L"", L"", nullptr));
  ComPtr<IRuleClass> ruleClass;
  // FindRuleClass follows the same order. A null first argument alone gives E_FAIL, but together
  // with a null out pointer the answer is E_POINTER.
  EXPECT_EQ(E_FAIL, FindRuleClass(nullptr, L"CityRules", &ruleClass));
  EXPECT_EQ(E_POINTER, FindRuleClass(nullptr, L"CityRules", nullptr));
}

// A rule whose symbol cannot be read is still added, without symbol, its name as label,
// and one log line.
TEST(RuleRendererConversion, RuleWithoutUsableSymbol) {
  // The test adds a row, so it works on a copy and leaves the shared sample unchanged. The
  // directory is declared first and therefore destroyed last, after the workspace that has the
  // file open.
  test::TempDir temp("rule-renderer");
  const std::filesystem::path copy = temp / "rules.gpkg";
  std::filesystem::copy_file(test::SamplesDir() / "naturalearth.gpkg", copy);
  {
    // The inner block closes the GDAL dataset before the workspace opens the same file, so the
    // inserted row is written out by then.
    QzRegisterGdalDrivers();
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(copy.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(dataset);
    // Rule 5 carries a symbol reference with no symbol in it. The JSON itself is well formed, so
    // it is the content that cannot be used.
    dataset->ReleaseResultSet(dataset->ExecuteSQL(
        "INSERT INTO gdb_rules VALUES ('CityRules', 5, 'Broken', '{\"type\":\"CIMSymbolReference\"}')", nullptr, nullptr));
  }
  ComPtr<IWorkspaceFactory> factory = CreateAs<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(copy.wstring()), &workspace));
  RuleResult r = ConvertRules(workspace.get(), std::string(kRules) + "}");
  ASSERT_EQ(S_OK, r.hr);
  ComPtr<IUniqueValueInfos> values;
  r.renderer->get_Values(&values);
  LONG count = 0;
  values->get_Count(&count);
  ASSERT_EQ(4, count);
  ComPtr<IUniqueValueInfo> broken;
  // Rule 5 was inserted last but is expected at index 2, between 2 and 10, so the values follow
  // the rule id and not the order of insertion.
  values->get_Element(2, &broken);
  EXPECT_EQ(L"5", TextOf(broken.get(), &IUniqueValueInfo::get_Value));
  EXPECT_EQ(L"Broken", TextOf(broken.get(), &IUniqueValueInfo::get_Label));
  ComPtr<IUnknown> symbol;
  broken->get_Symbol(&symbol);
  EXPECT_FALSE(symbol);
  // One line more than the rules that convert (whose simplified markers are logged too).
  ComPtr<IWorkspace> sample = drawing_test::SampleWorkspace();
  // The baseline is measured on the unmodified sample instead of being a fixed number, so it stays
  // right if the three ordinary rules log more or less.
  EXPECT_EQ(ConvertRules(sample.get(), std::string(kRules) + "}").logged + 1, r.logged);
}

// Points and multipoints get a marker, lines a stroke, polygons a fill, in the colour.
TEST(RuleRendererConversion, SolidSymbols) {
  ComPtr<ICIMColor> color = cim_test::Parse<ICIMColor>(R"({"type":"CIMRGBColor","values":[10,20,30,100]})");
  // A null symbol marks a type for which creation must fail; the loop then checks that no
  // reference came back and skips the rest. Types 0 and 9 are such cases.
  struct Case {
    LONG type;
    HRESULT hr;
    const IID* symbol;
    const IID* layer;
  } cases[] = {{1, S_OK, &IID_ICIMPointSymbol, &IID_ICIMVectorMarker},
               {2, S_OK, &IID_ICIMPointSymbol, &IID_ICIMVectorMarker},
               {3, S_OK, &IID_ICIMLineSymbol, &IID_ICIMSolidStroke},
               {4, S_OK, &IID_ICIMPolygonSymbol, &IID_ICIMSolidFill},
               {0, E_FAIL, nullptr, nullptr},
               {9, E_FAIL, nullptr, nullptr}};
  for (const Case& k : cases) {
    ComPtr<ICIMSymbolReference> reference;
    EXPECT_EQ(k.hr, CreateSolidCIMSymbol(k.type, color.get(), &reference)) << k.type;
    if (!k.symbol) {
      EXPECT_FALSE(reference);
      continue;
    }
    ComPtr<ICIMSymbol> symbol;
    ASSERT_TRUE(reference);
    reference->get_Symbol(&symbol);
    ComPtr<IUnknown> typed;
    // Success of QueryInterface is the type check. The pointer it returns goes into a smart
    // pointer, so the added reference is dropped at the end of each pass.
    EXPECT_EQ(S_OK, symbol->QueryInterface(*k.symbol, typed.OutVoid())) << k.type;
    ComPtr<IArrayOfCIMSymbolLayer> layers;
    symbol.As<ICIMMultiLayerSymbol>()->get_SymbolLayers(&layers);
    LONG count = 0;
    layers->get_Count(&count);
    ASSERT_EQ(1, count);
    ComPtr<ICIMSymbolLayer> layer;
    layers->get_Item(0, &layer);
    ComPtr<IUnknown> typedLayer;
    EXPECT_EQ(S_OK, layer->QueryInterface(*k.layer, typedLayer.OutVoid())) << k.type;
  }
  EXPECT_EQ(E_POINTER, CreateSolidCIMSymbol(1, color.get(), nullptr));
}

}  // namespace
}  // namespace ovra
