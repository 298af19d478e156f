// CIM renderers to classic renderers: unique values, class breaks, simple, visual
// variables and the random-symbol fallback, on hand-made renderers and the sample's.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <Carto/ClassicRenderers.h>
#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ClassicToCIMConverter.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Servimo/MEMap.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/Workspace.h>

#include "CIMTestObjects.h"
#include "FakeEngineLayer.h"
#include "TestSupport.h"
#include "drawing/RendererConversion.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

using drawing_test::SampleTable;
using drawing_test::SampleWorkspace;
using drawing_test::TextOf;

// Outcome of one conversion. The result code starts as a failure, so a code that was never
// assigned cannot pass for S_OK.
struct Converted {
  HRESULT hr = E_UNEXPECTED;
  bool gaveUp = false;
  ComPtr<IFeatureRenderer> renderer;
};

// Parses the JSON and converts it with a null display table definition, so the table argument is
// the only source of fields. The defaults suit the countries table; tests on the cities pass
// geometry type 1. Joined fields are checked unless a test turns that off.
Converted Convert(const std::string& json, ITable* table, LONG geometryType = 4, IUnknown* numberFormat = nullptr,
                  bool checkJoinedFields = true) {
  ComPtr<ICIMRenderer> cim = cim_test::Parse<ICIMRenderer>(json);
  // EXPECT and not ASSERT, because the fatal gtest macros return without a value and do not
  // compile in a function that returns one.
  EXPECT_TRUE(cim) << json;
  Converted out;
  ServerLogger logger(L"RendererConversionTests");
  out.hr = ConvertCIMRendererToClassic(nullptr, geometryType, logger, cim.get(), false, L"", L"", numberFormat,
                                       checkJoinedFields, &out.renderer, &out.gaveUp, table);
  return out;
}

// This is a printf format with a single %d for the red channel; green and blue stay 0. A literal
// percent sign added to the JSON would have to be doubled.
const char* kSolidFill = R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[
  {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[%d,0,0,100]}}]}})";

// Gives a symbol reference that can be recognised later by its red value alone. The text must stay
// below 512 characters, or snprintf cuts it off and the JSON no longer parses.
std::string Fill(int red) {
  char text[512];
  std::snprintf(text, sizeof text, kSolidFill, red);
  return text;
}

// Reads back the number given to Fill, so Fill(200) yields 200. A symbol that is not a fill, or a
// fill without a colour, yields -1, which no test uses as a red value.
LONG RedOf(IUnknown* symbol) {
  ComPtr<IFillSymbol> fill = ComPtr<IUnknown>(symbol).As<IFillSymbol>();
  ComPtr<IColor> color;
  LONG rgb = -1;
  if (fill && SUCCEEDED(fill->get_Color(&color)) && color) color->get_RGB(&rgb);
  // The mask keeps the low byte, where red is stored. The sign is tested first, since -1 & 0xFF
  // would turn the failure value into 255.
  return rgb < 0 ? -1 : rgb & 0xFF;
}

// Field values of several fields join with a comma and a blank; classes without values add
// nothing; field names go over unchanged outside join mode.
TEST(RendererConversion, UniqueValueTextsAndFields) {
  ComPtr<ITable> countries = SampleTable(L"countries");
  const std::string json = R"({"type":"CIMUniqueValueRenderer","fields":["countries.continent","name"],
    "defaultSymbol":)" + Fill(9) + R"(,"useDefaultSymbol":true,
    "groups":[{"type":"CIMUniqueValueGroup","heading":"Places","classes":[
      {"type":"CIMUniqueValueClass","label":"Both","description":"two","symbol":)" + Fill(200) + R"(,
       "values":[{"type":"CIMUniqueValue","fieldValues":["A","B"]},{"type":"CIMUniqueValue","fieldValues":["C","D"]}]},
      {"type":"CIMUniqueValueClass","label":"None","values":[]},
      {"type":"CIMUniqueValueClass","label":"One","values":[{"type":"CIMUniqueValue","fieldValues":["E"]}]}]}]})";
  Converted c = Convert(json, countries.get());
  ASSERT_EQ(S_OK, c.hr);
  EXPECT_FALSE(c.gaveUp);
  ComPtr<IUniqueValueRenderer> unique = c.renderer.As<IUniqueValueRenderer>();
  ASSERT_TRUE(unique);
  EXPECT_EQ(L"countries.continent,name", TextOf(unique.get(), &IUniqueValueRenderer::get_Fields));
  // The JSON sets no default label, and the classic renderer then reports an empty text.
  EXPECT_EQ(L"", TextOf(unique.get(), &IUniqueValueRenderer::get_DefaultLabel));
  VARIANT_BOOL useDefault = VARIANT_FALSE;
  unique->get_UseDefaultSymbol(&useDefault);
  EXPECT_EQ(VARIANT_TRUE, useDefault);
  ComPtr<IUnknown> defaultSymbol;
  unique->get_DefaultSymbol(&defaultSymbol);
  EXPECT_EQ(9, RedOf(defaultSymbol.get()));

  ComPtr<IUniqueValueInfos> values;
  ASSERT_EQ(S_OK, unique->get_Values(&values));
  LONG count = 0;
  values->get_Count(&count);
  // The classes hold two, none and one value, which makes 2 + 0 + 1 = 3 infos. The check is fatal
  // because the loop below indexes arrays of three texts with this count.
  ASSERT_EQ(3, count);
  const wchar_t* texts[] = {L"A, B", L"C, D", L"E"};
  // Label and heading belong to the class and the group in CIM but to the single value in the
  // classic renderer, so "Both" is repeated for its two values.
  const wchar_t* labels[] = {L"Both", L"Both", L"One"};
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUniqueValueInfo> info;
    values->get_Element(i, &info);
    EXPECT_EQ(texts[i], TextOf(info.get(), &IUniqueValueInfo::get_Value));
    EXPECT_EQ(labels[i], TextOf(info.get(), &IUniqueValueInfo::get_Label));
    EXPECT_EQ(L"Places", TextOf(info.get(), &IUniqueValueInfo::get_Heading));
  }
  // Only the class "Both" defines a symbol and a description, so these two are checked on its
  // first value alone.
  ComPtr<IUniqueValueInfo> first;
  values->get_Element(0, &first);
  ComPtr<IUnknown> symbol;
  first->get_Symbol(&symbol);
  EXPECT_EQ(200, RedOf(symbol.get()));
  EXPECT_EQ(L"two", TextOf(first.get(), &IUniqueValueInfo::get_Description));
}

// Writes a renderer with three breaks: upper bounds 10, 20 and 30, labels L0 to L2, descriptions
// D0 to D2 and reds 100 to 102. The index in each property tells which break it came from. The
// extra text lands between two JSON members, so it must be empty or start with a comma and must
// not end with one.
std::string Breaks(bool ascending, const std::string& extra = "") {
  std::string json = R"({"type":"CIMClassBreaksRenderer","field":"pop_est","minimumBreak":-1.5,
    "showInAscendingOrder":)" + std::string(ascending ? "true" : "false") + extra + R"(,"breaks":[)";
  for (int i = 0; i < 3; ++i) {
    if (i) json += ",";
    json += R"({"type":"CIMClassBreak","upperBound":)" + std::to_string((i + 1) * 10) + R"(,"label":"L)" +
            std::to_string(i) + R"(","description":"D)" + std::to_string(i) + R"(","symbol":)" + Fill(100 + i) + "}";
  }
  return json + "]}";
}

// Descending breaks keep bound and description of break i and take symbol and label from
// break count-1-i.
TEST(RendererConversion, DescendingBreaksTakeSymbolAndLabelFromTheOtherEnd) {
  ComPtr<ITable> countries = SampleTable(L"countries");
  // The ascending run is the control: with the same three breaks nothing may change places.
  for (bool ascending : {true, false}) {
    Converted c = Convert(Breaks(ascending), countries.get());
    ASSERT_EQ(S_OK, c.hr);
    ComPtr<IClassBreaksRenderer> breaks = c.renderer.As<IClassBreaksRenderer>();
    ASSERT_TRUE(breaks);
    double minimum = 0;
    breaks->get_MinimumBreak(&minimum);
    EXPECT_EQ(-1.5, minimum);
    ComPtr<IClassBreakInfos> infos;
    breaks->get_Breaks(&infos);
    LONG count = 0;
    // Fatal, as the next line calls through the pointer.
    ASSERT_TRUE(infos);
    infos->get_Count(&count);
    ASSERT_EQ(3, count);
    for (LONG i = 0; i < 3; ++i) {
      // With descending order and i = 0 this gives 2: the info keeps bound 10 and description D0
      // but carries label L2 and red 102. The middle break, i = 1, maps to itself.
      const LONG look = ascending ? i : 2 - i;
      ComPtr<IClassBreakInfo> info;
      infos->get_Element(i, &info);
      double bound = 0;
      info->get_Break(&bound);
      EXPECT_EQ((i + 1) * 10.0, bound);
      EXPECT_EQ(L"D" + std::to_wstring(i), TextOf(info.get(), &IClassBreakInfo::get_Description));
      EXPECT_EQ(L"L" + std::to_wstring(look), TextOf(info.get(), &IClassBreakInfo::get_Label));
      ComPtr<IUnknown> symbol;
      info->get_Symbol(&symbol);
      EXPECT_EQ(100 + look, RedOf(symbol.get())) << "ascending " << ascending << " break " << i;
    }
  }
}

// Normalization types 0 to 2 pass, any other (and none) arrive as 4; methods without a
// classic classification arrive as no method; break kinds outside 1 to 3 as 0.
TEST(RendererConversion, NormalizationClassificationAndBreakKind) {
  ComPtr<ITable> countries = SampleTable(L"countries");
  struct Case {
    // JSON members handed to Breaks, also printed with a failure to identify the row.
    const char* extra;
    LONG normalization;
    // Null means that the converted renderer must have no classification method at all, not that
    // the check is skipped.
    const CLSID* method;
    LONG breakKind;
  } cases[] = {
      {"", 4, nullptr, 0},
      {R"(,"normalizationType":0,"classificationMethod":0,"classBreakType":1)", 0, &carto::CLSID_DefinedInterval, 1},
      {R"(,"normalizationType":1,"classificationMethod":1,"classBreakType":3)", 1, &carto::CLSID_EqualInterval, 3},
      {R"(,"normalizationType":2,"classificationMethod":2,"classBreakType":4)", 2, nullptr, 0},
      {R"(,"normalizationType":3,"classificationMethod":3)", 4, nullptr, 0},
      {R"(,"normalizationType":9,"classificationMethod":4)", 4, &carto::CLSID_NaturalBreaks, 0},
      {R"(,"classificationMethod":5)", 4, &carto::CLSID_Quantile, 0},
      {R"(,"classificationMethod":6)", 4, &carto::CLSID_StandardDeviation, 0},
      {R"(,"classificationMethod":7)", 4, nullptr, 0},
  };
  // The kind of object does not matter here. The test only compares the pointer passed in with the
  // one read back, so any COM object can serve as the number format.
  ComPtr<IUnknown> format = CreateAs<IUnknown>(carto::CLSID_RgbColor);
  for (const Case& k : cases) {
    Converted c = Convert(Breaks(true, k.extra), countries.get(), 4, format.get());
    ASSERT_EQ(S_OK, c.hr) << k.extra;
    ComPtr<IDataNormalization> normalization = QueryDataNormalization(c.renderer.get());
    ComPtr<IClassificationProperties> classification = QueryClassificationProperties(c.renderer.get());
    ASSERT_TRUE(normalization && classification);
    // Starts at -1, which no row expects, so a getter that writes nothing fails the comparison.
    LONG type = -1;
    normalization->get_NormalizationType(&type);
    EXPECT_EQ(k.normalization, type) << k.extra;
    ComPtr<IUnknown> method, numberFormat;
    classification->get_ClassificationMethod(&method);
    classification->get_NumberFormat(&numberFormat);
    EXPECT_EQ(format.get(), numberFormat.get());
    if (!k.method) {
      EXPECT_FALSE(method) << k.extra;
    } else {
      // The method arrives as an IUID object whose value is the class id in text form. It is
      // parsed back to a CLSID so that the comparison does not depend on letter case or
      // formatting.
      ComPtr<IUID> uid = method.As<IUID>();
      ASSERT_TRUE(uid) << k.extra;
      Variant value;
      uid->get_Value(&value);
      CLSID clsid{};
      // The type must be checked before bstrVal is read, since a VARIANT is a union and another
      // type would leave no valid string pointer there.
      ASSERT_EQ(VT_BSTR, value.vt);
      ASSERT_EQ(S_OK, CLSIDFromString(value.bstrVal, &clsid));
      EXPECT_TRUE(clsid == *k.method) << k.extra;
    }
    LONG kind = -1;
    c.renderer.As<IClassBreaksRenderer>()->get_BreakKind(&kind);
    EXPECT_EQ(k.breakKind, kind) << k.extra;
  }
}

// The excluded features, the normalization field and total and the background fill go over.
TEST(RendererConversion, ExcludedFeaturesAndBackground) {
  ComPtr<ITable> countries = SampleTable(L"countries");
  // The exclusion symbol uses red 77 and the background 66, while the breaks use 100 to 102, so a
  // symbol that lands in the wrong place shows up in the number.
  const std::string extra = R"(,"normalizationType":0,"normalizationField":"gdp_md_est","normalizationTotal":12.5,
    "exclusionClause":"pop_est < 0","exclusionLabel":"Out","exclusionDescription":"left out",
    "exclusionSymbol":)" + Fill(77) + R"(,"useExclusionSymbol":true,"showClassGaps":true,
    "backgroundSymbol":)" + Fill(66);
  Converted c = Convert(Breaks(true, extra), countries.get());
  ASSERT_EQ(S_OK, c.hr);
  ComPtr<IExcludedFeatures> excluded = c.renderer.As<IExcludedFeatures>();
  ASSERT_TRUE(excluded);
  EXPECT_EQ(L"pop_est < 0", TextOf(excluded.get(), &IExcludedFeatures::get_ExcludedValues));
  EXPECT_EQ(L"Out", TextOf(excluded.get(), &IExcludedFeatures::get_ExclusionLabel));
  EXPECT_EQ(L"left out", TextOf(excluded.get(), &IExcludedFeatures::get_ExclusionDescription));
  ComPtr<IUnknown> symbol;
  excluded->get_ExclusionSymbol(&symbol);
  EXPECT_EQ(77, RedOf(symbol.get()));
  VARIANT_BOOL show = VARIANT_FALSE, gaps = VARIANT_FALSE;
  excluded->get_ShowExclusionClass(&show);
  EXPECT_EQ(VARIANT_TRUE, show);
  // The class gaps setting is read from the classification properties, whereas the exclusion
  // settings above sit on IExcludedFeatures of the same renderer.
  QueryClassificationProperties(c.renderer.get())->get_ShowClassGaps(&gaps);
  EXPECT_EQ(VARIANT_TRUE, gaps);
  ComPtr<IDataNormalization> normalization = QueryDataNormalization(c.renderer.get());
  EXPECT_EQ(L"gdp_md_est", TextOf(normalization.get(), &IDataNormalization::get_NormalizationField));
  double total = 0;
  normalization->get_NormalizationTotal(&total);
  EXPECT_EQ(12.5, total);
  ComPtr<IUnknown> background;
  c.renderer.As<IClassBreaksRenderer>()->get_BackgroundSymbol(&background);
  EXPECT_EQ(66, RedOf(background.get()));
}

// Rotation about three axes (types to flags, minima before maxima, two expressions, the
// mode), a transparency expression and a size range copied to the classic targets.
TEST(RendererConversion, VisualVariables) {
  ComPtr<ITable> cities = SampleTable(L"cities");
  // The three axes use different info types and different random ranges, X 1 to 5, Y 2 to 6 and Z
  // 3 to 7, so values that end up on the wrong axis are noticed. X takes its expression from an
  // expression info, Y from a plain field name, and Z has neither.
  const std::string json = R"({"type":"CIMSimpleRenderer","label":"x","visualVariables":[
    {"type":"CIMRotationVisualVariable","rotationTypeZ":1,
     "visualVariableInfoX":{"type":"CIMVisualVariableInfo","visualVariableInfoType":1,"randomMax":5,"randomMin":1,
       "valueExpressionInfo":{"type":"CIMExpressionInfo","expression":"$feature.a"}},
     "visualVariableInfoY":{"type":"CIMVisualVariableInfo","visualVariableInfoType":2,"randomMax":6,"randomMin":2,"field":"b"},
     "visualVariableInfoZ":{"type":"CIMVisualVariableInfo","visualVariableInfoType":0,"randomMax":7,"randomMin":3}},
    {"type":"CIMTransparencyVisualVariable","field":"t"},
    {"type":"CIMSizeVisualVariable","field":"s","minSize":2,"maxSize":9,"variableType":3}]})";
  Converted c = Convert(json, cities.get(), 1);
  ASSERT_EQ(S_OK, c.hr);
  ComPtr<IRotation3DTarget> rotation = c.renderer.As<IRotation3DTarget>();
  ASSERT_TRUE(rotation);
  LONG x = -1, y = -1, z = -1, mode = -1;
  rotation->get_RotationFlagX(&x);
  rotation->get_RotationFlagY(&y);
  rotation->get_RotationFlagZ(&z);
  rotation->get_RotationMode(&mode);
  // The flag is not a copy of the info type: type 1 on X gives 1, type 2 on Y gives 16 and type 0
  // on Z gives 0.
  EXPECT_EQ(1, x);
  EXPECT_EQ(16, y);
  EXPECT_EQ(0, z);
  // The mode follows rotationTypeZ, which is 1 in the JSON.
  EXPECT_EQ(1, mode);
  // One minimum and one maximum, taken from different axes, are enough to reveal swapped bounds: Y
  // would give 6 in place of 2, and Z would give 3 in place of 7.
  double minY = 0, maxZ = 0;
  rotation->get_RandomMinY(&minY);
  rotation->get_RandomMaxZ(&maxZ);
  EXPECT_EQ(2.0, minY);
  EXPECT_EQ(7.0, maxZ);
  EXPECT_EQ(L"$feature.a", TextOf(rotation.get(), &IRotation3DTarget::get_RotationExpressionX));
  EXPECT_EQ(L"b", TextOf(rotation.get(), &IRotation3DTarget::get_RotationExpressionY));
  EXPECT_EQ(L"t", TextOf(c.renderer.As<ITransparencyTarget>().get(), &ITransparencyTarget::get_TransparencyExpression));
  ComPtr<ISizeRangeTarget> size = c.renderer.As<ISizeRangeTarget>();
  LONG sizeType = -1;
  double maxSize = 0;
  size->get_SizeType(&sizeType);
  size->get_MaxSize(&maxSize);
  // The JSON has variableType 3, which arrives as size type 0; the variable type is therefore not
  // passed through as a number.
  EXPECT_EQ(0, sizeType);
  EXPECT_EQ(9.0, maxSize);
  EXPECT_EQ(L"s", TextOf(size.get(), &ISizeRangeTarget::get_SizeExpression));

  // With no visual variables the answer is S_FALSE, and this holds even for a null target.
  ComPtr<ICIMRenderer> none = cim_test::Parse<ICIMRenderer>(R"({"type":"CIMSimpleRenderer"})");
  EXPECT_EQ(S_FALSE, ApplyVisualVariables(none.get(), c.renderer.get()));
  EXPECT_EQ(S_FALSE, ApplyVisualVariables(none.get(), nullptr));
}

// The countries joined with a table of facts (iso_a3, value) in memory.
ComPtr<ITable> JoinedCountries() {
  // Builds the join in steps that depend on each other: a workspace in memory, the facts table in
  // it, a relationship between the two tables, and the query table made from that relationship.
  // The facts table gets no rows, as the tests look only at fields.
  ComPtr<IWorkspaceFactory> memory = CreateAs<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  ComPtr<IWorkspace> workspace;
  EXPECT_EQ(S_OK, memory->Create(nullptr, BString(L"renderer-join"), &path));
  EXPECT_EQ(S_OK, memory->OpenFromFile(path, &workspace));
  ComPtr<IFieldsEdit> fields = CreateAs<IFieldsEdit>(tabulon::CLSID_Fields);
  for (auto [name, type] : {std::pair{L"iso_a3", tabulon::kFieldString}, {L"value", tabulon::kFieldInteger}}) {
    ComPtr<IFieldEdit> field = CreateAs<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(name));
    field->put_Type(type);
    fields->AddField(field.As<IField>().get());
  }
  ComPtr<ITable> facts;
  // Opening comes first, and the table is created only when that fails. A workspace that already
  // contains facts is then reused rather than asked to create the same table twice.
  if (FAILED(workspace->OpenTable(BString(L"facts"), &facts))) {
    EXPECT_EQ(S_OK, workspace->CreateTable(BString(L"facts"), fields.As<IFields>().get(), &facts));
  }
  ComPtr<ITable> countries = SampleTable(L"countries");
  ComPtr<IUnknown> relationship;
  // Both sides are matched on iso_a3, one to one. The countries are the table whose fields count
  // as found in join mode; value exists only in facts.
  EXPECT_EQ(S_OK, CreateAs<IMemoryRelationshipClassFactory>(tabulon::CLSID_MemoryRelationshipClassFactory)
                      ->Open(BString(L"facts"), countries.get(), BString(L"iso_a3"), facts.get(), BString(L"iso_a3"),
                             nullptr, nullptr, tabulon::kRelCardinalityOneToOne, &relationship));
  ComPtr<ITable> joined;
  EXPECT_EQ(S_OK, CreateAs<IRelQueryTableFactory>(tabulon::CLSID_RelQueryTableFactory)
                      ->Open(relationship.get(), VARIANT_TRUE, nullptr, nullptr, nullptr, VARIANT_FALSE, VARIANT_TRUE, &joined));
  return joined;
}

// In join mode field names are unqualified and must be fields of the innermost table; a
// missing one gives up, except a missing classification field alone.
TEST(RendererConversion, JoinMode) {
  ComPtr<ITable> joined = JoinedCountries();
  ASSERT_TRUE(joined);
  // Makes a unique value renderer with one field and no groups, since these cases are about field
  // names alone.
  auto unique = [](const char* field) {
    return std::string(R"({"type":"CIMUniqueValueRenderer","fields":[")") + field + R"("]})";
  };
  // With the check on, "countries.continent" becomes "continent", while "facts.value" gives up
  // because the countries have no such field. With the check off, both names go over as written.
  // For class breaks, a normalization field missing next to a found pop_est gives up, but naming
  // facts.value for both fields is expected to succeed.
  struct Case {
    std::string json;
    bool check;
    HRESULT hr;
    bool gaveUp;
    const wchar_t* field;  // the classic field, or null for a class breaks renderer
  } cases[] = {
      {unique("countries.continent"), true, S_OK, false, L"continent"},
      {unique("facts.value"), true, S_FALSE, true, nullptr},
      {unique("facts.value"), false, S_OK, false, L"facts.value"},
      {unique("countries.continent"), false, S_OK, false, L"countries.continent"},
      {R"({"type":"CIMClassBreaksRenderer","field":"countries.pop_est","normalizationType":0,
          "normalizationField":"facts.value"})", true, S_FALSE, true, nullptr},
      {R"({"type":"CIMClassBreaksRenderer","field":"facts.value","normalizationType":0,
          "normalizationField":"facts.value"})", true, S_OK, false, nullptr},
      {R"({"type":"CIMClassBreaksRenderer","field":"countries.pop_est","normalizationType":0,
          "normalizationField":"countries.gdp_md_est"})", true, S_OK, false, nullptr},
  };
  for (const Case& k : cases) {
    Converted c = Convert(k.json, joined.get(), 4, nullptr, k.check);
    EXPECT_EQ(k.hr, c.hr) << k.json;
    EXPECT_EQ(k.gaveUp, c.gaveUp) << k.json;
    // A renderer must be handed out exactly when the result is S_OK; after giving up the output
    // stays empty.
    EXPECT_EQ(k.hr == S_OK, static_cast<bool>(c.renderer)) << k.json;
    if (k.field && c.renderer) {
      EXPECT_EQ(k.field, TextOf(c.renderer.As<IUniqueValueRenderer>().get(), &IUniqueValueRenderer::get_Fields));
    }
  }
  // Row 6 is the class breaks case with both fields in the countries. The index is fixed, so a row
  // inserted before it would make this check use another case.
  Converted breaks = Convert(cases[6].json, joined.get());
  ASSERT_TRUE(breaks.renderer);
  EXPECT_EQ(L"pop_est", TextOf(breaks.renderer.As<IClassBreaksRenderer>().get(), &IClassBreaksRenderer::get_Field));
  EXPECT_EQ(L"gdp_md_est", TextOf(QueryDataNormalization(breaks.renderer.get()).get(), &IDataNormalization::get_NormalizationField));

  // The preset text shows that a failed lookup leaves the output alone.
  String unqualified = L"before";
  ComPtr<ITable> countries = SampleTable(L"countries");
  // Without an inner table nothing is found, even though the joined table and the name are the
  // same as in the successful lookup below.
  EXPECT_FALSE(FindUnqualifiedField(joined.get(), nullptr, L"countries.name", unqualified));
  EXPECT_EQ(L"before", unqualified.str());
  // Reported as missing because value is a field of facts, not of the countries passed as the
  // inner table.
  EXPECT_TRUE(IsUnqualifiedFieldMissing(joined.get(), countries.get(), L"facts.value"));
  EXPECT_TRUE(FindUnqualifiedField(joined.get(), countries.get(), L"countries.name", unqualified));
  EXPECT_EQ(L"name", unqualified.str());
}

// The sample document: the countries become unique values, one per continent; the cities
// a simple renderer with a simple marker.
TEST(RendererConversion, SampleDocument) {
  ComPtr<ITable> countries = SampleTable(L"countries");
  // Layer definition 1 of the sample holds the countries and definition 0 the cities, so
  // reordering the layers in the document breaks this test.
  Converted c = Convert(cim_test::SampleJSON("/layerDefinitions/1/renderer"), countries.get(), 4);
  ASSERT_EQ(S_OK, c.hr);
  ComPtr<IUniqueValueRenderer> unique = c.renderer.As<IUniqueValueRenderer>();
  ASSERT_TRUE(unique);
  EXPECT_EQ(L"continent", TextOf(unique.get(), &IUniqueValueRenderer::get_Fields));
  ComPtr<IUniqueValueInfos> values;
  unique->get_Values(&values);
  LONG count = 0;
  values->get_Count(&count);
  // As many values as the data has continents.
  ComPtr<IWorkspace> workspace = SampleWorkspace();
  ComPtr<ITable> table = countries;
  // Many countries share a continent; the set reduces the rows to the distinct names.
  std::set<std::wstring> continents;
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_FALSE, &cursor));
  LONG field = -1;
  table->FindField(BString(L"continent"), &field);
  for (ComPtr<IRow> row; cursor->NextRow(&row) == S_OK;) {
    Variant value;
    row->get_Value(field, &value);
    // Values that are not strings, such as nulls, are left out, and bstrVal is read only once the
    // type is known.
    if (value.vt == VT_BSTR) continents.insert(value.bstrVal);
  }
  // One value per continent the document names, each distinct.
  const std::string json = cim_test::SampleJSON("/layerDefinitions/1/renderer");
  LONG named = 0;
  // The closing quote is part of the search text, so "CIMUniqueValueClass" and
  // "CIMUniqueValueGroup" are not counted. The search goes on one character after each hit and
  // therefore cannot find the same place again.
  for (size_t at = json.find("\"CIMUniqueValue\""); at != std::string::npos; at = json.find("\"CIMUniqueValue\"", at + 1)) ++named;
  EXPECT_EQ(named, count);
  // Keeps the test from passing with 0 equal to 0, in case the document named no values.
  EXPECT_GT(count, 1);
  std::set<std::wstring> seen;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUniqueValueInfo> info;
    values->get_Element(i, &info);
    const std::wstring value = TextOf(info.get(), &IUniqueValueInfo::get_Value);
    // Each value must occur in the data as well as in the document, which catches a text that was
    // altered on the way.
    EXPECT_EQ(1u, continents.count(value)) << value;
    // The second part of the insert result is false when the value was already in the set, so a
    // duplicate fails here.
    EXPECT_TRUE(seen.insert(value).second) << value;
    ComPtr<IUnknown> symbol;
    info->get_Symbol(&symbol);
    EXPECT_TRUE(symbol.As<IFillSymbol>());
  }

  ComPtr<ITable> cities = SampleTable(L"cities");
  Converted city = Convert(cim_test::SampleJSON("/layerDefinitions/0/renderer"), cities.get(), 1);
  ASSERT_EQ(S_OK, city.hr);
  ComPtr<ISimpleRenderer> simple = city.renderer.As<ISimpleRenderer>();
  ASSERT_TRUE(simple);
  EXPECT_EQ(L"City", TextOf(simple.get(), &ISimpleRenderer::get_Label));
  ComPtr<IUnknown> marker;
  simple->get_Symbol(&marker);
  EXPECT_TRUE(marker.As<ISimpleMarkerSymbol>());
}

// Taken back to CIM by the platform's classic-to-CIM converter, a unique value and a class
// breaks renderer keep what maps one to one: fields, values, labels, bounds, order.
TEST(RendererConversion, RoundTripKeepsTheOneToOneParts) {
  ComPtr<IClassicToCIMConverter> back = CreateAs<IClassicToCIMConverter>(Kesh::CLSID_ClassicToCIMConverter);
  ASSERT_TRUE(back);
  ComPtr<ITable> countries = SampleTable(L"countries");
  // The same text is converted here and parsed again below as the original, so both sides of the
  // comparison have one source.
  const std::string uniqueJson = cim_test::SampleJSON("/layerDefinitions/1/renderer");
  Converted unique = Convert(uniqueJson, countries.get());
  ASSERT_TRUE(unique.renderer);
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, back->Convert(unique.renderer.get(), Kesh::kClassicToCIMRenderer, &again));
  ComPtr<ICIMUniqueValueRenderer> original = cim_test::Parse<ICIMUniqueValueRenderer>(uniqueJson);
  ComPtr<ICIMUniqueValueRenderer> returned = again.As<ICIMUniqueValueRenderer>();
  ASSERT_TRUE(original && returned);
  // Labels and values of every class, in order.
  auto classes = [](ICIMUniqueValueRenderer* renderer) {
    // Flattens a renderer into lines such as "field continent" and "label = value", so that two
    // renderers can be compared as plain vectors, order included. Group boundaries and symbols are
    // not part of the lines, and a class without values adds none.
    std::vector<std::wstring> out;
    SAFEARRAY* fields = nullptr;
    renderer->get_Fields(&fields);
    for (const std::wstring& field : Kesh::TextsOf(fields)) out.push_back(L"field " + field);
    ComPtr<IArrayOfCIMUniqueValueGroup> groups;
    LONG groupCount = 0;
    // A list that is missing or cannot be read leaves the count at 0, and the loop over it is
    // skipped; the same pattern guards classes and values.
    if (SUCCEEDED(renderer->get_Groups(&groups)) && groups) groups->get_Count(&groupCount);
    for (LONG g = 0; g < groupCount; ++g) {
      ComPtr<ICIMUniqueValueGroup> group;
      ComPtr<IArrayOfCIMUniqueValueClass> list;
      LONG count = 0;
      groups->get_Item(g, &group);
      if (group && SUCCEEDED(group->get_Classes(&list)) && list) list->get_Count(&count);
      for (LONG c = 0; c < count; ++c) {
        ComPtr<ICIMUniqueValueClass> item;
        list->get_Item(c, &item);
        BString label;
        item->get_Label(label.Out());
        ComPtr<IArrayOfCIMUniqueValue> values;
        LONG valueCount = 0;
        if (SUCCEEDED(item->get_Values(&values)) && values) values->get_Count(&valueCount);
        for (LONG v = 0; v < valueCount; ++v) {
          ComPtr<ICIMUniqueValue> value;
          values->get_Item(v, &value);
          SAFEARRAY* texts = nullptr;
          value->get_FieldValues(&texts);
          // A value made of several fields adds one line per field text.
          for (const std::wstring& text : Kesh::TextsOf(texts)) out.push_back(label.str() + L" = " + text);
        }
      }
    }
    return out;
  };
  EXPECT_EQ(classes(original.get()), classes(returned.get()));

  // Method 5 becomes the quantile class id on the way to the classic renderer and has to come back
  // as 5. Normalization type 1 must survive both directions too.
  Converted breaks = Convert(Breaks(true, R"(,"normalizationType":1,"classificationMethod":5)"), countries.get());
  ASSERT_TRUE(breaks.renderer);
  ASSERT_EQ(S_OK, back->Convert(breaks.renderer.get(), Kesh::kClassicToCIMRenderer, &again));
  ComPtr<ICIMClassBreaksRenderer> cimBreaks = again.As<ICIMClassBreaksRenderer>();
  ASSERT_TRUE(cimBreaks);
  EXPECT_EQ(L"pop_est", TextOf(cimBreaks.get(), &ICIMClassBreaksRenderer::get_Field));
  LONG method = -1, normalization = -1;
  cimBreaks->get_ClassificationMethod(&method);
  EXPECT_EQ(5, method);
  // If the interface is not there, the type keeps its preset -1 and the next check fails, rather
  // than the call going through a null pointer.
  ComPtr<ICIMNormalizationInfo> info = cimBreaks.As<ICIMNormalizationInfo>();
  if (info) info->get_NormalizationType(&normalization);
  EXPECT_EQ(1, normalization);
  ComPtr<IArrayOfCIMClassBreak> list;
  LONG count = 0;
  if (SUCCEEDED(cimBreaks->get_Breaks(&list)) && list) list->get_Count(&count);
  // Also covers a list that could not be read, because the count is then still 0.
  ASSERT_EQ(3, count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMClassBreak> item;
    list->get_Item(i, &item);
    double bound = 0;
    item->get_UpperBound(&bound);
    EXPECT_EQ((i + 1) * 10.0, bound);
    EXPECT_EQ(L"L" + std::to_wstring(i), TextOf(item.get(), &ICIMClassBreak::get_Label));
  }
}

// No table: nothing converted; other renderer kinds: S_OK without renderer.
TEST(RendererConversion, NoTableAndOtherKinds) {
  ComPtr<ICIMRenderer> simple = cim_test::Parse<ICIMRenderer>(R"({"type":"CIMSimpleRenderer"})");
  ServerLogger logger(L"RendererConversionTests");
  ComPtr<IFeatureRenderer> renderer;
  bool gaveUp = false;
  // Neither a display table definition nor a table is passed. Giving up in join mode returns
  // S_FALSE as well, so the flag staying false is what tells the two outcomes apart.
  EXPECT_EQ(S_FALSE, ConvertCIMRendererToClassic(nullptr, 1, logger, simple.get(), false, L"", L"", nullptr, true,
                                                 &renderer, &gaveUp));
  EXPECT_FALSE(renderer);
  EXPECT_FALSE(gaveUp);
  // A null renderer output is reported as E_POINTER, although this call lacks a table just like
  // the one above.
  EXPECT_EQ(E_POINTER, ConvertCIMRendererToClassic(nullptr, 1, logger, simple.get(), false, L"", L"", nullptr, true,
                                                   nullptr, &gaveUp));
  // The display table definition's data connection names the table.
  ComPtr<ICIMDisplayTableDefinition> display = cim_test::Parse<ICIMDisplayTableDefinition>(
      R"({"type":"CIMFeatureTable","dataConnection":{"type":"CIMStandardDataConnection","workspaceConnectionString":"DATABASE=)" +
      (test::SamplesDir() / "naturalearth.gpkg").string() + R"(","dataset":"cities"}})");
  ASSERT_TRUE(display);
  // Still no table argument: this time the converter has to get the cities through the data
  // connection, and the same renderer that gave S_FALSE now converts.
  EXPECT_EQ(S_OK, ConvertCIMRendererToClassic(display.get(), 1, logger, simple.get(), false, L"", L"", nullptr, true,
                                              &renderer, &gaveUp));
  EXPECT_TRUE(renderer.As<ISimpleRenderer>());
  ComPtr<ITable> cities = SampleTable(L"cities");
  Converted heat = Convert(R"({"type":"CIMHeatMapRenderer"})", cities.get());
  EXPECT_EQ(S_OK, heat.hr);
  // S_OK alone does not promise a renderer, so callers have to test the pointer before using it.
  EXPECT_FALSE(heat.renderer);
}

// The fallback renderer: a random symbol on the base colour of the geometry type.
TEST(RendererConversion, RandomSymbolRenderer) {
  ComPtr<IWorkspace> workspace = SampleWorkspace();
  ComPtr<IFeatureClass> countries;
  ASSERT_EQ(S_OK, workspace->OpenFeatureClass(BString(L"countries"), &countries));
  ComPtr<IMELayer> layer = QzMakeObject<drawing_test::FakeEngineLayer, IMELayer>(countries);
  ComPtr<IFeatureRenderer> renderer;
  ASSERT_EQ(S_OK, CreateRandomSymbolRenderer(layer.get(), &renderer));
  ComPtr<IUnknown> symbol;
  renderer.As<ISimpleRenderer>()->get_Symbol(&symbol);
  ComPtr<IFillSymbol> fill = symbol.As<IFillSymbol>();
  ASSERT_TRUE(fill);
  ComPtr<IColor> color;
  fill->get_Color(&color);
  LONG rgb = 0;
  ASSERT_TRUE(color);
  color->get_RGB(&rgb);
  // The mask drops the top byte, which holds no colour channel. The expected grey has E1 in all
  // three channels, so the byte order makes no difference.
  EXPECT_EQ(0xE1E1E1, rgb & 0xFFFFFF);

  // This layer has no feature class, hence no geometry type to choose a symbol for.
  ComPtr<IMELayer> empty = QzMakeObject<drawing_test::FakeEngineLayer, IMELayer>(nullptr);
  EXPECT_EQ(E_INVALIDARG, CreateRandomSymbolRenderer(empty.get(), &renderer));
  // The variable held the renderer of the first call; after the failed call it must be empty, so
  // no old result is taken for a new one.
  EXPECT_FALSE(renderer);
  EXPECT_EQ(E_INVALIDARG, CreateRandomSymbolRenderer(nullptr, &renderer));
}

}  // namespace
}  // namespace ovra
