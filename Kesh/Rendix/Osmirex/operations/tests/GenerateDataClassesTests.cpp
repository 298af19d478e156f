// Renderers generated from the sample's data, against OGR's answers on the GeoPackage:
// the field, method and normalization cases, default symbols and ramps, and the table's
// definition expression left alone while requests classify its rows.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/ColorRamps.h>
#include <Carto/DataClassificationDefs.h>
#include <Carto/FillSymbol.h>
#include <Carto/RendererParts.h>
#include <Carto/RequestDescriptions.h>
#include <ole/guid.h>

#include "OgrQueries.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Ids in the sample map. Descriptions carry them, and CountriesDisplay also hands the first to the
// engine. Expected values for both come from the GeoPackage's countries table, so the tests count
// on 3 holding the same set of continents as 2.
constexpr LONG kCountries = 2, kCountryFacts = 3;

// Returned as IUnknown because the service takes layer and table descriptions through one
// parameter. In calls such as Run(LayerOf(...).get(), ...) the temporary lives until the full
// expression ends, so the raw pointer must not be kept past that statement.
ComPtr<IUnknown> LayerOf(LONG id, const wchar_t* where = L"") {
  ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
  layer->put_ID(id);
  layer->put_DefinitionExpression(BString(where));
  return layer.As<IUnknown>();
}

// Takes the same arguments as LayerOf, so a test switches from layer to table by changing the
// helper and the id alone.
ComPtr<IUnknown> TableOf(LONG id, const wchar_t* where = L"") {
  ComPtr<IStandaloneTableDescription> table =
      CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  table->put_ID(id);
  table->put_DefinitionExpression(BString(where));
  return table.As<IUnknown>();
}

// Field order matters: the heading and the parts of each value are expected in the order given
// here, joined by the delimiter.
ComPtr<IUniqueValueDefinition> UniqueOf(std::vector<const wchar_t*> fields, const wchar_t* delimiter = L",") {
  ComPtr<IUniqueValueDefinition> definition = CreateAs<IUniqueValueDefinition>(carto::CLSID_UniqueValueDefinition);
  ComPtr<IStringArray> names = CreateStringArray();
  // Blank names go in as they are, because the field cases need them: {"", "continent"} must act
  // as one field and {""} must be refused.
  for (const wchar_t* field : fields) names->Add(BString(field));
  definition->put_FieldNames(names.get());
  definition->put_FieldDelimiter(BString(delimiter));
  return definition;
}

// Method numbers as the cases below pair them with classifiers: 1 equal interval, 2 quantile, 3
// standard deviation, 4 geometrical interval, 7 natural breaks. The interval matters to method 3,
// which is refused at 0. The defaults, type 4 and no field, ask for plain values. The overload
// further down shares the name but takes a renderer and reads its bounds back.
ComPtr<IClassBreaksDefinition> BreaksOf(const wchar_t* field, LONG count, LONG method, double interval = 0.0,
                                        LONG normalizationType = 4, const wchar_t* normalizationField = L"") {
  ComPtr<IClassBreaksDefinition> definition = CreateAs<IClassBreaksDefinition>(carto::CLSID_ClassBreaksDefinition);
  definition->put_ClassificationField(BString(field));
  definition->put_BreakCount(count);
  definition->put_ClassificationMethod(method);
  definition->put_StandardDeviationInterval(interval);
  definition->put_NormalizationType(normalizationType);
  definition->put_NormalizationField(BString(normalizationField));
  return definition;
}

// Both end colours are set because a ramp without them makes the request fail. The colours
// themselves are not made here; that is left to the request under test.
ComPtr<IColorRamp> RampOf(LONG size) {
  ComPtr<IColorRamp> ramp = CreateAs<IColorRamp>(carto::CLSID_AlgorithmicColorRamp);
  ComPtr<IAlgorithmicColorRamp> algorithmic = ramp.As<IAlgorithmicColorRamp>();
  ComPtr<IColor> from = CreateColor(), to = CreateColor();
  from->put_RGB(0x0000FF);
  to->put_RGB(0xFF0000);
  algorithmic->put_FromColor(from.get());
  algorithmic->put_ToColor(to.get());
  // Callers pass 0, so a later size equal to the number of values can come only from the request.
  ramp->put_Size(size);
  return ramp;
}

// The rank of the upper bound of the first of two quantiles.
size_t HalfRank(size_t n) { return (n + 1) / 2; }

// Keeps the renderer's own order, so comparing with a sorted OGR list checks order as well as
// content. A null renderer or a failed getter gives an empty list, which then fails against a
// non-empty expected one instead of crashing the test.
std::vector<std::wstring> ValuesOf(IUniqueValueRenderer* renderer) {
  std::vector<std::wstring> values;
  ComPtr<IUniqueValueInfos> infos;
  LONG count = 0;
  if (!renderer || FAILED(renderer->get_Values(&infos)) || !infos) return values;
  infos->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUniqueValueInfo> info;
    infos->get_Element(i, &info);
    BString value;
    info->get_Value(value.Out());
    values.push_back(value.str());
  }
  return values;
}

// Upper bounds in class order. The lower end of the first class is not among them; tests read it
// through get_MinimumBreak. Null and failure give an empty list, as in ValuesOf.
std::vector<double> BreaksOf(IClassBreaksRenderer* renderer) {
  std::vector<double> breaks;
  ComPtr<IClassBreakInfos> infos;
  LONG count = 0;
  if (!renderer || FAILED(renderer->get_Breaks(&infos)) || !infos) return breaks;
  infos->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IClassBreakInfo> info;
    infos->get_Element(i, &info);
    double value = 0.0;
    info->get_Break(&value);
    breaks.push_back(value);
  }
  return breaks;
}

// The renderer hands out its classifier as an object whose value is a GUID in text form, so it is
// parsed before it can be compared with a CLSID. If a step fails the result stays zeroed and the
// comparison fails. Unlike the two readers above, this one needs a non-null renderer.
GUID MethodOf(IClassBreaksRenderer* renderer) {
  GUID id{};
  ComPtr<IUnknown> method;
  renderer->get_ClassificationMethod(&method);
  ComPtr<IUID> uid = method.As<IUID>();
  VARIANT value;
  // Must come before the condition: with no uid, get_Value is never called, yet VariantClear below
  // still runs and needs an initialised VARIANT. The clear also frees the string, hence only after
  // parsing.
  VariantInit(&value);
  if (uid && SUCCEEDED(uid->get_Value(&value)) && value.vt == VT_BSTR) ole::GuidFromString(value.bstrVal, &id);
  VariantClear(&value);
  return id;
}

// Puts two routes to the same data side by side: Run asks the service for a renderer, while
// SortedColumn and DistinctContinents ask the GeoPackage directly through OGR. A test passes when
// both agree.
class GenerateDataClassesTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    // Must equal mapName_ below, since a request naming another map ends in E_FAIL before it
    // reaches any layer.
    instance_->mapName = String(L"World");  // recorded when a service connects its map
    mapName_ = BString(L"World");
  }
  HRESULT Run(IUnknown* description, IUnknown* definition, ComPtr<IUnknown>& renderer) {
    // Cleared first, so a pointer reused for several calls cannot pass off an earlier renderer as
    // the answer of a call that failed.
    renderer = nullptr;
    return service_->GenerateDataClasses(mapName_, description, definition, renderer.GetAddressOf());
  }
  // A column of the sample's countries through OGR, ascending, nulls left out.
  std::vector<double> SortedColumn(const char* column, const char* where = nullptr) {
    // Stays empty if the file cannot be opened or the query fails; callers that use front() or
    // back() depend on rows being there.
    std::vector<double> values;
    std::unique_ptr<GDALDataset> data(
        GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR));
    if (!data) return values;
    // The column and clause are pasted in as SQL text, so pass literals only. The clause is joined
    // with AND, which binds tighter than OR: a clause containing OR needs its own parentheses.
    std::string sql = std::string("SELECT ") + column + " FROM countries WHERE " + column + " IS NOT NULL";
    if (where) sql += std::string(" AND ") + where;
    sql += std::string(" ORDER BY ") + column;
    OGRLayer* result = data->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    if (!result) return values;
    for (auto& feature : *result) values.push_back(feature->GetFieldAsDouble(0));
    // The result layer belongs to the dataset and has to be released before the dataset closes at
    // the end of the function. The values are already copied out by then.
    data->ReleaseResultSet(result);
    return values;
  }
  // Sorted by the query and converted from UTF-8 to wide strings, so the result compares directly
  // with ValuesOf.
  std::vector<std::wstring> DistinctContinents(const char* where = nullptr) {
    std::vector<std::wstring> out;
    std::unique_ptr<GDALDataset> data(
        GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR));
    if (!data) return out;
    std::string sql = "SELECT DISTINCT continent FROM countries WHERE continent IS NOT NULL";
    if (where) sql += std::string(" AND ") + where;
    for (const auto& row : testsupport::SqlRows(*data, sql + " ORDER BY continent")) out.push_back(ole::FromUtf8(row[0]));
    return out;
  }
  // Reaches the definition held by the running map's layer. An expression put on it affects later
  // requests, which the last tests rely on.
  ComPtr<ICIMDisplayTableDefinition> CountriesDisplay() {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(kCountries)->get_LayerDefinition(&definition);
    ComPtr<ICIMDisplayTableDefinition> display;
    definition.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&display);
    return display;
  }
  BString mapName_;
};

// Each call spoils one argument and leaves the rest valid, so the code returned can be tied to
// that argument.
TEST_F(GenerateDataClassesTest, RefusesMissingArgumentsBeforeLookingForTheMap) {
  ComPtr<IUnknown> layer = LayerOf(kCountries);
  ComPtr<IUnknown> definition = UniqueOf({L"continent"}).As<IUnknown>();
  IUnknown* out = nullptr;
  EXPECT_EQ(E_INVALIDARG, service_->GenerateDataClasses(nullptr, layer.get(), definition.get(), &out));
  EXPECT_EQ(E_INVALIDARG, service_->GenerateDataClasses(BString(L""), layer.get(), definition.get(), &out));
  EXPECT_EQ(E_INVALIDARG, service_->GenerateDataClasses(mapName_, nullptr, definition.get(), &out));
  EXPECT_EQ(E_INVALIDARG, service_->GenerateDataClasses(mapName_, layer.get(), nullptr, &out));
  EXPECT_EQ(E_POINTER, service_->GenerateDataClasses(mapName_, layer.get(), definition.get(), nullptr));
  // Opened only now, so the single 10836 entry counted below belongs to the unknown map name and
  // not to the argument refusals above.
  LogCapture log;
  EXPECT_EQ(E_FAIL, service_->GenerateDataClasses(BString(L"No such map"), layer.get(), definition.get(), &out));
  EXPECT_EQ(1u, log.WithCode(10836).size());
  EXPECT_EQ(nullptr, out);
  // Last in the test because it closes access for every later call. The arguments are valid again
  // here, so the denial cannot stem from them.
  instance_->AccessInternalObjects = 0;
  EXPECT_EQ(E_ACCESSDENIED, service_->GenerateDataClasses(mapName_, layer.get(), definition.get(), &out));
}

TEST_F(GenerateDataClassesTest, DefinitionOfNeitherKindAndRampsThatCannotBeMadeFail) {
  ComPtr<IUnknown> renderer;
  // A layer description stands in as the definition: a real object, but neither a unique value nor
  // a class breaks definition.
  EXPECT_EQ(E_FAIL, Run(LayerOf(kCountries).get(), LayerOf(kCountries).get(), renderer));
  // Id 99 matches no layer here and no table in the next call, while the definition itself is a
  // good one.
  EXPECT_EQ(E_FAIL, Run(LayerOf(99).get(), UniqueOf({L"continent"}).get(), renderer));
  EXPECT_EQ(E_FAIL, Run(TableOf(99).get(), UniqueOf({L"continent"}).get(), renderer));
  // A given ramp without end colours cannot make its colours.
  ComPtr<IUniqueValueDefinition> definition = UniqueOf({L"continent"});
  definition->put_ColorRamp(CreateAs<IColorRamp>(carto::CLSID_AlgorithmicColorRamp).get());
  EXPECT_EQ(E_FAIL, Run(LayerOf(kCountries).get(), definition.get(), renderer));
  // Run empties the pointer at each call, so this check speaks for the last call alone.
  EXPECT_FALSE(renderer);
}

// One to three named fields are accepted. Blank names are skipped, so a list of blanks counts as
// no field at all. Four fields, an unknown field and the geometry column are refused.
TEST_F(GenerateDataClassesTest, UniqueValueFieldCases) {
  struct Case {
    std::vector<const wchar_t*> fields;
    const wchar_t* delimiter;
    HRESULT expected;
    const wchar_t* heading;
  } cases[] = {
      {{L"", L"continent"}, L",", S_OK, L"continent"},
      {{L"continent", L"size_class", L"iso_a3"}, L",", S_OK, L"continent,size_class,iso_a3"},
      {{L"continent", L"size_class"}, L" | ", S_OK, L"continent | size_class"},
      {{}, L",", E_FAIL, nullptr},
      {{L"continent", L"name", L"iso_a3", L"size_class"}, L",", E_FAIL, nullptr},
      {{L"no_such_field"}, L",", E_FAIL, nullptr},
      {{L"geom"}, L",", E_FAIL, nullptr},
      {{L""}, L",", E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    // Refused cases have no heading and are traced by their number of fields, so several of them
    // show the same "1".
    SCOPED_TRACE(c.heading ? ole::ToUtf8(c.heading) : std::to_string(c.fields.size()));
    ComPtr<IUnknown> renderer;
    ASSERT_EQ(c.expected, Run(LayerOf(kCountries).get(), UniqueOf(c.fields, c.delimiter).get(), renderer));
    if (FAILED(c.expected)) {
      EXPECT_FALSE(renderer);
      continue;
    }
    ComPtr<IUniqueValueRenderer> unique = renderer.As<IUniqueValueRenderer>();
    ComPtr<IUniqueValueFields> fields = renderer.As<IUniqueValueFields>();
    ASSERT_TRUE(unique && fields);
    LONG count = 0;
    fields->get_FieldCount(&count);
    LONG expectedCount = 0;
    // Counts the names that are not blank: {"", "continent"} gives 1, not 2.
    for (const wchar_t* f : c.fields) expectedCount += *f ? 1 : 0;
    EXPECT_EQ(expectedCount, count);
    ComPtr<IUniqueValueInfos> infos;
    unique->get_Values(&infos);
    ComPtr<IUniqueValueInfo> first;
    ASSERT_EQ(S_OK, infos->get_Element(0, &first));
    BString heading, value;
    first->get_Heading(heading.Out());
    EXPECT_EQ(std::wstring(c.heading), heading.str());
    first->get_Value(value.Out());
    // Every value holds one part per field.
    size_t parts = 1, at = 0;
    while ((at = value.str().find(c.delimiter, at)) != std::wstring::npos) ++parts, at += wcslen(c.delimiter);
    // Parts are the delimiters found plus one: with " | " and two fields, one hit gives 2. The
    // search moves on by the delimiter's full length, so a longer delimiter is not counted twice.
    // This holds as long as no field value contains the delimiter itself.
    EXPECT_EQ(static_cast<size_t>(count), parts);
  }
}

TEST_F(GenerateDataClassesTest, TextFieldsAreFlaggedAndValuesEqualOgrDistinct) {
  ComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), UniqueOf({L"continent", L"size_class"}).get(), renderer));
  ComPtr<IUniqueValueFields> fields = renderer.As<IUniqueValueFields>();
  // Each starts as the opposite of what is expected, so a getter that writes nothing fails the
  // test.
  VARIANT_BOOL text = VARIANT_FALSE, number = VARIANT_TRUE;
  fields->get_FieldIsText(0, &text);
  fields->get_FieldIsText(1, &number);
  EXPECT_EQ(VARIANT_TRUE, text);
  EXPECT_EQ(VARIANT_FALSE, number);

  // Set before the call it is to price. One request is one unit, so the cost is 1 * 2.5; the
  // earlier request in this test enters neither figure.
  service_->costPerRequestUnit[3] = 2.5;  // generateRenderer
  ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), UniqueOf({L"continent"}).get(), renderer));
  EXPECT_EQ(DistinctContinents(), ValuesOf(renderer.As<IUniqueValueRenderer>().get()));
  EXPECT_EQ(1, service_->request.meteringUnits);
  EXPECT_DOUBLE_EQ(2.5, service_->request.meteringCost);
  // The same SQL condition goes to the service and to OGR, so the two lists must shrink alike.
  ASSERT_EQ(S_OK, Run(LayerOf(kCountries, L"pop_est > 50000000").get(), UniqueOf({L"continent"}).get(), renderer));
  EXPECT_EQ(DistinctContinents("pop_est > 50000000"), ValuesOf(renderer.As<IUniqueValueRenderer>().get()));
}

// Standard deviation takes its classes from the interval, so it passes with a count of 0 and fails
// with an interval of 0. For the other methods it is the count that matters: 0 and 100000000 are
// refused, 5 is accepted. Text, blank and unknown fields fail whatever the method.
TEST_F(GenerateDataClassesTest, ClassBreakMethodCases) {
  struct Case {
    const wchar_t* field;
    LONG count;
    LONG method;
    double interval;
    HRESULT expected;
    const CLSID* classifier;
  } cases[] = {
      {L"pop_est", 0, 3, 1.0, S_OK, &carto::CLSID_StandardDeviation},
      {L"pop_est", 0, 1, 0.0, E_FAIL, nullptr},
      {L"pop_est", 5, 3, 0.0, E_FAIL, nullptr},
      {L"pop_est", 100000000, 1, 0.0, E_FAIL, nullptr},
      {L"pop_est", 100000000, 7, 0.0, E_FAIL, nullptr},
      {L"continent", 5, 1, 0.0, E_FAIL, nullptr},
      {L"", 5, 1, 0.0, E_FAIL, nullptr},
      {L"no_such_field", 5, 1, 0.0, E_FAIL, nullptr},
      {L"pop_est", 5, 1, 0.0, S_OK, &carto::CLSID_EqualInterval},
      {L"pop_est", 5, 2, 0.0, S_OK, &carto::CLSID_Quantile},
      {L"pop_est", 5, 4, 0.0, S_OK, &carto::CLSID_GeometricalInterval},
      {L"pop_est", 5, 7, 0.0, S_OK, &carto::CLSID_NaturalBreaks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.field) + " method " + std::to_string(c.method));
    ComPtr<IUnknown> renderer;
    ASSERT_EQ(c.expected, Run(LayerOf(kCountries).get(), BreaksOf(c.field, c.count, c.method, c.interval).get(),
                              renderer));
    if (FAILED(c.expected)) continue;
    ComPtr<IClassBreaksRenderer> breaks = renderer.As<IClassBreaksRenderer>();
    ASSERT_TRUE(breaks);
    EXPECT_EQ(*c.classifier, MethodOf(breaks.get()));
    const std::vector<double> column = SortedColumn("pop_est");
    // Picks the overload that reads a renderer, not the one that builds a definition.
    const std::vector<double> bounds = BreaksOf(breaks.get());
    ASSERT_FALSE(bounds.empty());
    // Equal neighbours are allowed, as is_sorted only rejects a descent. Whatever the method, the
    // last bound must be the column's maximum and the minimum break its smallest value.
    EXPECT_TRUE(std::is_sorted(bounds.begin(), bounds.end()));
    EXPECT_DOUBLE_EQ(column.back(), bounds.back());
    double minimum = 0.0;
    breaks->get_MinimumBreak(&minimum);
    EXPECT_DOUBLE_EQ(column.front(), minimum);
  }
}

TEST_F(GenerateDataClassesTest, QuantileAndEqualIntervalBreaksMatchOgrSortedColumn) {
  const std::vector<double> column = SortedColumn("pop_est");
  // Guards the index arithmetic below, which needs a non-empty column, and fixes the row count
  // that the ranks are worked from.
  ASSERT_EQ(177u, column.size());
  for (LONG count : {3, 5, 7}) {
    SCOPED_TRACE(count);
    std::vector<double> quantiles, intervals;
    const size_t n = column.size();
    for (LONG i = 1; i <= count; ++i) {
      // The upper bound of quantile i is the value at rank i*n/count rounded up, less one for the
      // index. With n = 177 and count = 5, i = 1 gives (177 + 4) / 5 = 36, so index 35; i = 5
      // gives rank 177, the last value.
      quantiles.push_back(column[(i * n + count - 1) / count - 1]);
      // The last bound is taken straight from the column, because front + (back - front) * count /
      // count may round away from the true maximum.
      intervals.push_back(i == count ? column.back() : column.front() + (column.back() - column.front()) * i / count);
    }
    ComPtr<IUnknown> renderer;
    ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), BreaksOf(L"pop_est", count, 2).get(), renderer));
    // Compared exactly, since quantile bounds are values of the column itself. Equal interval
    // bounds are computed, so they get a small relative tolerance below.
    EXPECT_EQ(quantiles, BreaksOf(renderer.As<IClassBreaksRenderer>().get()));
    ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), BreaksOf(L"pop_est", count, 1).get(), renderer));
    const std::vector<double> got = BreaksOf(renderer.As<IClassBreaksRenderer>().get());
    ASSERT_EQ(intervals.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(intervals[i], got[i], std::abs(intervals[i]) * 1e-12);
  }
  // Labels in the field's number format: whole numbers with thousands separators.
  auto grouped = [](double value) {
    std::string digits = std::to_string(std::llround(value)), out;
    for (size_t i = 0; i < digits.size(); ++i) {
      // A comma goes in where the digits left are a multiple of three: 1234567 has 6 left at i = 1
      // and 3 at i = 4, giving 1,234,567. The test on i keeps a comma off the front of 123456. A
      // minus sign would count as a digit, so values must not be negative.
      if (i && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return ole::FromUtf8(out);
  };
  {
    ComPtr<IUnknown> renderer;
    ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), BreaksOf(L"pop_est", 2, 2).get(), renderer));
    ComPtr<IClassBreakInfos> infos;
    renderer.As<IClassBreaksRenderer>()->get_Breaks(&infos);
    ComPtr<IClassBreakInfo> second;
    ASSERT_EQ(S_OK, infos->get_Element(1, &second));
    BString label;
    second->get_Label(label.Out());
    // The second class starts at the first one's upper bound: of 177 values, rank (177 + 1) / 2 =
    // 89, which is index 88.
    EXPECT_EQ(grouped(column[HalfRank(column.size()) - 1]) + L" - " + grouped(column.back()), label.str());
  }
  // The request's clause narrows the column.
  const std::vector<double> african = SortedColumn("pop_est", "continent = 'Africa'");
  ComPtr<IUnknown> renderer;
  // One quantile class spans every selected row, so its single bound must be Africa's largest
  // value and not the whole column's.
  ASSERT_EQ(S_OK, Run(LayerOf(kCountries, L"continent = 'Africa'").get(), BreaksOf(L"pop_est", 1, 2).get(), renderer));
  EXPECT_EQ(std::vector<double>{african.back()}, BreaksOf(renderer.As<IClassBreaksRenderer>().get()));
}

// Type 0 divides by a field, so it needs one that exists and the renderer keeps its name. Types 1,
// 2 and 4 do without one: the name is given all the same and must come back empty, while the type
// is kept.
TEST_F(GenerateDataClassesTest, NormalizationCases) {
  struct Case {
    LONG type;
    const wchar_t* field;
    HRESULT expected;
    const wchar_t* kept;
  } cases[] = {
      {0, L"gdp_md_est", S_OK, L"gdp_md_est"},
      {0, L"", E_FAIL, nullptr},
      {0, L"no_such_field", E_FAIL, nullptr},
      {2, L"gdp_md_est", S_OK, L""},
      {1, L"gdp_md_est", S_OK, L""},
      {4, L"gdp_md_est", S_OK, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + ole::ToUtf8(c.field));
    ComPtr<IUnknown> renderer;
    ASSERT_EQ(c.expected, Run(LayerOf(kCountries).get(), BreaksOf(L"pop_est", 4, 1, 0.0, c.type, c.field).get(),
                              renderer));
    if (FAILED(c.expected)) continue;
    ComPtr<IDataNormalization> normalization = renderer.As<IDataNormalization>();
    BString field;
    // Not one of the types in the table, so an unset type cannot pass for a match.
    LONG type = -1;
    normalization->get_NormalizationField(field.Out());
    normalization->get_NormalizationType(&type);
    EXPECT_EQ(std::wstring(c.kept), field.str());
    EXPECT_EQ(c.type, type);
  }
  // Percent of total: the classes end at the largest share, the total goes to the renderer.
  const std::vector<double> column = SortedColumn("pop_est");
  double total = 0.0;
  // Summed in ascending order. Adding doubles in another order can change the last digits, which
  // is why the total is compared with a relative tolerance.
  for (double v : column) total += v;
  ComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), BreaksOf(L"pop_est", 4, 1, 0.0, 2).get(), renderer));
  double kept = 0.0;
  renderer.As<IDataNormalization>()->get_NormalizationTotal(&kept);
  EXPECT_NEAR(total, kept, total * 1e-12);
  // Bounds are percentages, not fractions: a largest value of 300 in a total of 1200 would end the
  // classes at 25.
  EXPECT_NEAR(column.back() / total * 100.0, BreaksOf(renderer.As<IClassBreaksRenderer>().get()).back(), 1e-9);
}

TEST_F(GenerateDataClassesTest, LayerWithoutSymbolGetsItsGeometrysSymbolInDefaultRampColours) {
  ComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), BreaksOf(L"pop_est", 5, 1).get(), renderer));
  ComPtr<IRendererColors> colors = renderer.As<IRendererColors>();
  ComPtr<IUnknown> rampObject;
  colors->get_ColorRamp(&rampObject);
  ComPtr<IColorRamp> ramp = rampObject.As<IColorRamp>();
  ASSERT_TRUE(ramp);
  LONG size = 0;
  ramp->get_Size(&size);
  // One colour per class, which lets the loop below match class i with ramp colour i.
  EXPECT_EQ(5, size);
  ComPtr<IClassBreakInfos> infos;
  renderer.As<IClassBreaksRenderer>()->get_Breaks(&infos);
  std::vector<LONG> seen;
  for (LONG i = 0; i < 5; ++i) {
    ComPtr<IClassBreakInfo> info;
    ASSERT_EQ(S_OK, infos->get_Element(i, &info));
    ComPtr<IUnknown> symbol;
    info->get_Symbol(&symbol);
    ComPtr<ISimpleFillSymbol> fill = symbol.As<ISimpleFillSymbol>();
    ASSERT_TRUE(fill);  // the countries are polygons
    ComPtr<IColor> color, expected;
    fill->get_Color(&color);
    ramp->get_Color(i, &expected);
    // Different starting values, so two getters that write nothing cannot agree by accident.
    LONG rgb = 0, expectedRgb = 1;
    color->get_RGB(&rgb);
    expected->get_RGB(&expectedRgb);
    EXPECT_EQ(expectedRgb, rgb);
    seen.push_back(rgb);
  }
  // Sorting brings equal colours together for adjacent_find. A single symbol shared by the classes
  // would read the same colour five times.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen.end(), std::adjacent_find(seen.begin(), seen.end()));  // a clone per class
}

TEST_F(GenerateDataClassesTest, StandaloneTableAndGivenRamps) {
  // No symbol, no ramp: the colour scheme and no class symbols.
  ComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, Run(TableOf(kCountryFacts).get(), UniqueOf({L"continent"}).get(), renderer));
  BString scheme;
  renderer.As<IRendererColors>()->get_ColorScheme(scheme.Out());
  EXPECT_EQ(L"Prediction", scheme.str());
  ComPtr<IUniqueValueInfos> infos;
  renderer.As<IUniqueValueRenderer>()->get_Values(&infos);
  LONG count = 0;
  infos->get_Count(&count);
  // This count is used twice more: as the size expected of the given ramp, and as the position of
  // the last value on the layer, which has the same continents.
  EXPECT_EQ(static_cast<LONG>(DistinctContinents().size()), count);
  ComPtr<IUniqueValueInfo> info;
  infos->get_Element(0, &info);
  ComPtr<IUnknown> symbol;
  info->get_Symbol(&symbol);
  EXPECT_FALSE(symbol);

  // A ramp without a base symbol on a table: only sized and made.
  ComPtr<IColorRamp> ramp = RampOf(0);
  ComPtr<IUniqueValueDefinition> definition = UniqueOf({L"continent"});
  definition->put_ColorRamp(ramp.get());
  ASSERT_EQ(S_OK, Run(TableOf(kCountryFacts).get(), definition.get(), renderer));
  LONG size = 0;
  ramp->get_Size(&size);
  // The caller's own ramp object was sized by the request, from 0 to one colour per value; the
  // next check reads its last colour.
  EXPECT_EQ(count, size);
  ComPtr<IColor> last;
  EXPECT_EQ(S_OK, ramp->get_Color(size - 1, &last));
  // Emptied so that the name read from the new renderer is not the one left over from the first.
  scheme = BString();
  renderer.As<IRendererColors>()->get_ColorScheme(scheme.Out());
  EXPECT_EQ(L"Prediction", scheme.str());

  // A given ramp with a base symbol on the layer colours each value.
  ComPtr<ISimpleFillSymbol> base = CreateSimpleFillSymbol();
  // The definition is reused and still names continent; now it also has a base symbol and, next, a
  // fresh ramp of size 0, as the earlier one has already been sized.
  definition->put_BaseSymbol(base.As<IUnknown>().get());
  ramp = RampOf(0);
  definition->put_ColorRamp(ramp.get());
  ASSERT_EQ(S_OK, Run(LayerOf(kCountries).get(), definition.get(), renderer));
  renderer.As<IUniqueValueRenderer>()->get_Values(&infos);
  // The last value takes the ramp's last colour, so its symbol must show the to-colour set in
  // RampOf.
  infos->get_Element(count - 1, &info);
  info->get_Symbol(&symbol);
  ComPtr<IColor> color;
  symbol.As<ISimpleFillSymbol>()->get_Color(&color);
  LONG rgb = 0;
  color->get_RGB(&rgb);
  EXPECT_EQ(0xFF0000, rgb);  // the ramp's end
}

// Requests classify the rows the layer shows and the clause selects; the layer's shared
// definition expression is never changed, neither during a call nor after it.
TEST_F(GenerateDataClassesTest, DefinitionExpressionStaysWhileRequestsRun) {
  ComPtr<ICIMDisplayTableDefinition> display = CountriesDisplay();
  ASSERT_TRUE(display);
  const std::wstring published = L"pop_est > 20000000";
  // Put on the layer before the watcher starts, so every read it makes should see this one text.
  ASSERT_EQ(S_OK, display->put_DefinitionExpression(BString(published)));

  // Shared between the test and the watcher thread, hence atomic. The watcher holds these and
  // display by reference and must be joined before they go out of scope.
  std::atomic<bool> done{false};
  std::atomic<int> changed{0}, reads{0};
  // Polls while requests run, because an expression that was swapped and then put back would go
  // unnoticed by the comparison made afterwards.
  std::thread watcher([&] {
    while (!done) {
      BString seen;
      display->get_DefinitionExpression(seen.Out());
      if (seen.str() != published) ++changed;
      ++reads;
    }
  });
  std::vector<std::vector<std::wstring>> answers;
  // The order matches answers[0] to answers[2]. The empty clause sits in the middle, so a
  // condition left behind by the first request would show in the second answer.
  for (const wchar_t* where : {L"continent <> 'Asia'", L"", L"continent = 'Europe'"}) {
    ComPtr<IUnknown> renderer;
    ASSERT_EQ(S_OK, Run(LayerOf(kCountries, where).get(), UniqueOf({L"continent"}).get(), renderer));
    answers.push_back(ValuesOf(renderer.As<IUniqueValueRenderer>().get()));
  }
  while (reads == 0) std::this_thread::yield();
  // Reached only after at least one read, so zero changes cannot mean that the watcher never
  // looked.
  done = true;
  watcher.join();
  EXPECT_EQ(0, changed.load());
  BString after;
  display->get_DefinitionExpression(after.Out());
  EXPECT_EQ(published, after.str());
  // Layer expression and request clause combine with AND. Were the clause to replace the
  // expression, continents without a country above 20000000 people could appear.
  EXPECT_EQ(DistinctContinents("pop_est > 20000000 AND continent <> 'Asia'"), answers[0]);
  EXPECT_EQ(DistinctContinents("pop_est > 20000000"), answers[1]);
  EXPECT_EQ(DistinctContinents("pop_est > 20000000 AND continent = 'Europe'"), answers[2]);
}

// Any failure code will do here. What counts is that a clause carrying a second statement gives no
// renderer, though the layer and definition are otherwise valid.
TEST_F(GenerateDataClassesTest, UnsafeClauseIsRefused) {
  ComPtr<IUnknown> renderer;
  EXPECT_TRUE(FAILED(Run(LayerOf(kCountries, L"1=1; DROP TABLE countries").get(), UniqueOf({L"continent"}).get(),
                         renderer)));
  EXPECT_FALSE(renderer);
}

}  // namespace
}  // namespace ovra
