// Range and parameter values over the sample map regrouped (0 cities, 1 the group
// "Boundaries", 2 countries), with range definitions on cities and countries; the
// historic-moment scope over a switch double; identify's "time" and range parameters.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/TimeConversion.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/TimeObjects.h>
#include <Servimo/DynamicMapService.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/HistoricMoment.h"
#include "rest/IdentifyParameters.h"
#include "rest/RangeParameterValues.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Invalid JSON in a test is reported with its text at once, and not later as a puzzling parser
// result.
ComPtr<IJSONObject> Json(const wchar_t* text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  EXPECT_EQ(S_OK, object->FromJSONString(BString(text))) << std::wstring(text);
  return object;
}

// Reads the layer key when `key` is true, otherwise the name of the range.
std::wstring Text(ICIMLayerRange* range, bool key) {
  BString value;
  key ? range->get_LayerKey(value.Out()) : range->get_Name(value.Out());
  return value.str();
}

struct RangeEntry {
  std::wstring key, name;
  // NaN stands for an end that is open or was not given.
  double min, max;
};

// Copies the ranges into plain values, so a test can compare them without interface calls. A null
// pointer or an object that is no range array gives an empty list. The result is a snapshot: after
// another parse it has to be taken again.
std::vector<RangeEntry> Entries(IUnknown* array) {
  std::vector<RangeEntry> out;
  ComPtr<IArrayOfCIMLayerRange> ranges = ComPtr<IUnknown>(array).As<IArrayOfCIMLayerRange>();
  LONG count = 0;
  if (ranges) ranges->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLayerRange> range;
    ranges->get_Item(i, &range);
    ComPtr<ICIMValueRange> values;
    range->get_Range(&values);
    // Both ends start as NaN, so a range without a value object reads as open on both sides and
    // not as 0 to 0.
    RangeEntry entry{Text(range.get(), true), Text(range.get(), false), std::nan(""), std::nan("")};
    if (values) values->get_Min(&entry.min), values->get_Max(&entry.max);
    out.push_back(entry);
  }
  return out;
}

// NaN is not equal to itself, so a plain comparison would fail for each open end. Two NaNs count
// as the same here, NaN and a number do not.
bool Same(double expected, double actual) { return std::isnan(expected) ? std::isnan(actual) : expected == actual; }

// Adds range definitions to the sample map, because map-wide range values are applied only to
// layers that declare a range of that name.
class RangeValuesTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // code would go on to use an engine that may not be there.
    if (HasFatalFailure()) return;
    // Layer 1 is left out because it is the group. Most of the expected counts of two come from
    // these two ids.
    for (long id : {0L, 2L}) DeclareRange(id);
  }
  DynamicMapService* Engine() { return instance_->engine.get(); }
  // The key under which the parsers file a layer's values. For layer 0 it is
  // "CIMPATH=map/cities.json", which a test below spells out once so that the others may rely on
  // this helper.
  std::wstring Key(long id) { return MapLayerKey(Engine()->Layer(id), id).c_str(); }
  // The layer's definition declares the range "elevation".
  void DeclareRange(long id) {
    ComPtr<ICIMLayerDefinition> definition;
    ASSERT_EQ(S_OK, Engine()->Layer(id)->get_LayerDefinition(&definition));
    ComPtr<IArrayOfCIMLayerRange> declared;
    ASSERT_EQ(S_OK, TryCreateArrayOfCIMLayerRange(declared));
    ComPtr<ICIMLayerRange> range = CreateAs<ICIMLayerRange>(CLSID_CIMLayerRange);
    range->put_Name(L"elevation");
    range->put_FieldName(L"pop_max");
    declared->Add(range.get());
    // Sets the whole list on the layer definition, so "elevation" is the one range the layer
    // declares.
    definition->putref_LayerRanges(declared.get());
  }
};

// A single number becomes a range with equal ends, so 50 reads as 50 to 50. In a pair, null leaves
// one end open, but two nulls are refused.
TEST(RangeItem, ReadsNumbersOpenEndsAndRefusesTheRest) {
  const double open = std::nan("");
  // A case with an error text has placeholder values for min, max and exclusion, which are not
  // compared. The row [30, 5, 99] shows that the ends are neither sorted nor limited to a pair: it
  // gives 30 and 5, and the third number is ignored. A text in "isExclusion" is no error and reads
  // as false.
  struct Case {
    const wchar_t* json;
    double min, max;
    bool exclusion;
    const wchar_t* error;
  } cases[] = {
      {L"{\"name\": \"a\", \"value\": 50}", 50, 50, false, nullptr},
      {L"{\"NAME\": \"a\", \"Value\": [10, null], \"isexclusion\": true}", 10, open, true, nullptr},
      {L"{\"name\": \"a\", \"value\": [null, 20]}", open, 20, false, nullptr},
      {L"{\"name\": \"a\", \"value\": [30, 5, 99], \"isExclusion\": \"yes\"}", 30, 5, false, nullptr},
      {L"{\"name\": \"a\", \"value\": [null, null]}", 0, 0, false, L"incorrect range 'value' specified."},
      {L"{\"name\": \"a\", \"value\": [\"x\", 2]}", 0, 0, false, L"incorrect range 'value' specified."},
      {L"{\"name\": \"a\", \"value\": [1]}", 0, 0, false, L"incorrect range 'value' specified."},
      {L"{\"name\": \"a\", \"value\": \"50\"}", 0, 0, false, L"incorrect range 'value' specified."},
      {L"{\"name\": \"a\"}", 0, 0, false, L"incorrect range 'value' specified."},
      {L"{\"value\": 5}", 0, 0, false, L"'name' is required."},
      {L"{\"name\": \"\", \"value\": 5}", 0, 0, false, L"'name' is required."},
      {L"{\"name\": 7, \"value\": 5}", 0, 0, false, L"'name' is required."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.json).ToUtf8());
    // A new range for each case, so an end or a flag set by one row cannot make the next one pass.
    ComPtr<ICIMLayerRange> range = CreateAs<ICIMLayerRange>(CLSID_CIMLayerRange);
    auto error = ParseRangeValue(Json(c.json).get(), range.get());
    if (c.error) {
      ASSERT_TRUE(error);
      EXPECT_EQ(400, error->Code());
      EXPECT_EQ(std::wstring(c.error), error->Message());
      continue;
    }
    ASSERT_FALSE(error) << String(error->Message().c_str()).ToUtf8();
    ComPtr<ICIMValueRange> values;
    ASSERT_EQ(S_OK, range->get_Range(&values));
    // Starting with NaN lets an end that the getter leaves alone count as open.
    double min = std::nan(""), max = std::nan("");
    values->get_Min(&min);
    values->get_Max(&max);
    EXPECT_TRUE(Same(c.min, min)) << min;
    EXPECT_TRUE(Same(c.max, max)) << max;
    VARIANT_BOOL exclusion = VARIANT_FALSE;
    range->get_IsExclusion(&exclusion);
    EXPECT_EQ(c.exclusion, exclusion == VARIANT_TRUE);
  }
  // Null input is refused before the range is used, as the range is null here too.
  EXPECT_EQ(L"Invalid input.", ParseRangeValue(nullptr, nullptr)->Message());
}

TEST_F(RangeValuesTest, QueryRangesReplaceTheSameNameInAnyCaseAndRefuseNonObjects) {
  ComPtr<IArrayOfCIMLayerRange> ranges;
  ASSERT_EQ(S_OK, TryCreateArrayOfCIMLayerRange(ranges));
  auto input = Json(
      L"{\"rangeValues\": [{\"name\": \"Elevation\", \"value\": 1}, {\"name\": \"depth\", \"value\": 2},"
      L" {\"name\": \"ELEVATION\", \"value\": [3, 4]}]}");
  // The third item has the same name as the first apart from case. The first is removed and the
  // new one goes to the end, so the list becomes depth, ELEVATION with the ends 3 and 4, and the
  // spelling of the last one wins.
  ASSERT_FALSE(ParseQueryRangeValues(input.get(), Engine(), L"k", ranges.get()));
  const std::vector<RangeEntry> entries = Entries(ranges.get());
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(L"depth", entries[0].name);
  EXPECT_EQ(L"ELEVATION", entries[1].name);
  EXPECT_EQ(L"k", entries[1].key);
  EXPECT_EQ(3, entries[1].min);
  EXPECT_EQ(4, entries[1].max);

  // An array element that is no object is an error, while a "rangeValues" that is no array, as two
  // checks below, is passed over without one.
  auto bad = ParseQueryRangeValues(Json(L"{\"rangeValues\": [5]}").get(), Engine(), L"k", ranges.get());
  ASSERT_TRUE(bad);
  EXPECT_EQ(L"Invalid input: missing valid range input.", bad->Message());
  EXPECT_FALSE(ParseQueryRangeValues(Json(L"{\"rangeValues\": 5}").get(), Engine(), L"k", ranges.get()));
}

TEST_F(RangeValuesTest, MapRangesGoToEveryRangeLayerAndLayerRangesToTheNamedOne) {
  MapDescription map;
  auto input = Json(L"{\"mapRangeValues\": [5, {\"name\": \"elevation\", \"value\": 100}]}");
  // The 5 in front is skipped here, unlike in a query's "rangeValues". The one valid item names no
  // layer, so it is written once for each layer that declares "elevation", in the order of the
  // ids.
  ASSERT_FALSE(ParseMapRangeValues(input.get(), Engine(), map));
  std::vector<RangeEntry> entries = Entries(map.layerRanges.get());
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(Key(0), entries[0].key);
  EXPECT_EQ(Key(2), entries[1].key);
  EXPECT_EQ(L"CIMPATH=map/cities.json", entries[0].key);

  // Layer 2's range is replaced; "abc" is layer 0; 99 names no layer; an object is passed over.
  input = Json(
      L"{\"layerRangeValues\": {\"2\": [{\"name\": \"ELEVATION\", \"value\": [1, 2]}], \"abc\": [{\"name\": \"x\", "
      L"\"value\": 3}], \"99\": [{\"name\": \"y\", \"value\": 4}], \"0\": {\"name\": \"z\", \"value\": 5}}}");
  // Works on the two entries the map ranges left behind. "2" replaces the second in place of
  // adding to it, "abc" adds x for layer 0, and "99" adds y with an empty key, which makes four.
  // The object under "0" is no array and adds nothing.
  ASSERT_FALSE(ParseLayerRangeValues(input.get(), Engine(), map));
  // Read again because the earlier list is a copy that does not follow the map description.
  entries = Entries(map.layerRanges.get());
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ(Key(0), entries[0].key);
  EXPECT_EQ(L"ELEVATION", entries[1].name);
  EXPECT_EQ(Key(2), entries[1].key);
  EXPECT_EQ(L"x", entries[2].name);
  EXPECT_EQ(Key(0), entries[2].key);
  EXPECT_EQ(L"", entries[3].key);

  // The first two rows fail on the layer id although their lists are empty, so the id is checked
  // even when there is nothing to store. In the last one the id is fine and the error of the range
  // item itself comes through unchanged.
  struct Case {
    const wchar_t* json;
    const wchar_t* error;
  } cases[] = {
      {L"{\"layerRangeValues\": {\"\": []}}", L"'layerId' missing for layerRangeValues."},
      {L"{\"layerRangeValues\": {\"-1\": []}}", L"Incorrect 'layerId' specified for layerRangeValues."},
      {L"{\"layerRangeValues\": {\"0\": [{\"value\": 1}]}}", L"'name' is required."},
  };
  for (const Case& c : cases) {
    // A new description for each case, so nothing stored by an earlier one takes part.
    MapDescription other;
    auto error = ParseLayerRangeValues(Json(c.json).get(), Engine(), other);
    ASSERT_TRUE(error) << String(c.json).ToUtf8();
    EXPECT_EQ(std::wstring(c.error), error->Message());
  }
  // No ranges asked for: an open placeholder for each declared range, one per layer.
  MapDescription none;
  ASSERT_FALSE(ParseMapRangeAndParameterValues(Json(L"{}").get(), Engine(), none));
  entries = Entries(none.layerRanges.get());
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(Key(0), entries[0].key);
  EXPECT_EQ(L"elevation", entries[1].name);
  EXPECT_TRUE(std::isnan(entries[1].min) && std::isnan(entries[1].max));
  // The set of parameter values exists even when the input names none.
  EXPECT_TRUE(none.layerParameterValues);
}

// The value array stored for `name` in `set`, as JSON text.
std::wstring ValuesOf(IPropertySet* set, const wchar_t* name) {
  Variant value;
  if (!set || FAILED(set->GetProperty(BString(name), &value)) || value.vt != VT_UNKNOWN) return L"<none>";
  ComPtr<IVariantArray> array = ComPtr<IUnknown>(value.punkVal).As<IVariantArray>();
  ComPtr<IJSONArray> json = CreateJSONArray();
  LONG count = 0;
  if (!array || !json || FAILED(array->get_Count(&count))) return L"<none>";
  for (LONG i = 0; i < count; ++i) {
    // Declared inside the loop, so each element is released before the next one is read into a
    // fresh variant.
    Variant element;
    if (FAILED(array->get_Element(i, &element)) || FAILED(json->AddVariant(element))) return L"<none>";
  }
  BString text;
  if (FAILED(json->ToJSONString(text.Out()))) return L"<none>";
  return text.str();
}

// The lookup stands in for a layer's declared query parameters, so the rules can be tested without
// a data source.
TEST(ParameterValueSet, FollowsTheBindVariablesFlags) {
  // "d" a single date, "m" multi-valued, anything else undeclared.
  BindingLookup lookup = [](const wchar_t* name, VARIANT_BOOL* multiple, VARIANT_BOOL* date) -> HRESULT {
    *multiple = QzCompareNoCase(name, L"m") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    *date = QzCompareNoCase(name, L"d") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    // A failing lookup is no error for the parser. An undeclared name such as "other" is stored as
    // it came, 86400000, without being taken for a date.
    return QzCompareNoCase(name, L"d") == 0 || QzCompareNoCase(name, L"m") == 0 ? S_OK : E_FAIL;
  };
  ComPtr<IPropertySet> set = CreateAsPropertySet(CLSID_PropertySet);
  ASSERT_FALSE(ParseParameterValueSet(
      lookup, Json(L"{\"d\": 86400000, \"m\": [86400000, \"a\"], \"other\": 86400000, \"o\": {\"k\": 1}}").get(),
      set.get()));
  Variant date;
  ASSERT_EQ(S_OK, set->GetProperty(BString(L"d"), &date));
  // Even a single value is stored as an array, here with one element.
  ComPtr<IVariantArray> dates = ComPtr<IUnknown>(date.punkVal).As<IVariantArray>();
  Variant converted;
  ASSERT_TRUE(dates && SUCCEEDED(dates->get_Element(0, &converted)));
  ASSERT_EQ(VT_R8, converted.vt);
  // 86400000 milliseconds are one day after the JavaScript epoch. The expected number comes from
  // the conversion function, so the test does not depend on where the date scale begins.
  EXPECT_DOUBLE_EQ(ConvertFromJStime(86400000.0), converted.dblVal);
  // "m" is declared as multi-valued but not as a date, so the same number stays unconverted here.
  // The array is kept as it is, not wrapped in another one.
  EXPECT_EQ(L"[86400000,\"a\"]", ValuesOf(set.get(), L"m"));
  EXPECT_EQ(L"[86400000]", ValuesOf(set.get(), L"other"));
  EXPECT_EQ(L"[{\"k\":1}]", ValuesOf(set.get(), L"o"));

  // The declared flag and the JSON shape have to agree in both directions. An array is refused for
  // a single value even with one element, and the capital "M" shows that names are looked up in
  // any case.
  struct Case {
    const wchar_t* json;
    const wchar_t* error;
  } cases[] = {{L"{\"d\": [1]}", L"When allowMultiple is false, a single input is expected."},
               {L"{\"M\": 1}", L"When allowMultiple is true, a JSON array input is expected."}};
  for (const Case& c : cases) {
    auto error = ParseParameterValueSet(lookup, Json(c.json).get(), set.get());
    ASSERT_TRUE(error);
    EXPECT_EQ(400, error->Code());
    EXPECT_EQ(std::wstring(c.error), error->Message());
  }
}

// The target holds one property for each layer key, and its value is a property set of its own
// with the parameter arrays.
TEST_F(RangeValuesTest, ParameterValuesAreKeyedByLayerAndReadInAnyCase) {
  ComPtr<IPropertySet> target = CreateAsPropertySet(CLSID_PropertySet);
  // The 7 is skipped. The values for "2" go under the key of layer 2, while "99" names no layer
  // and its values end up under the empty key.
  ASSERT_FALSE(ParseLayerParameterValues(
      Json(L"{\"layerParameterValues\": [7, {\"2\": {\"year\": 2000}, \"99\": {\"kind\": \"a\"}}]}").get(), Engine(),
      target.get()));
  Variant countries, none;
  ASSERT_EQ(S_OK, target->GetProperty(BString(Key(2).c_str()), &countries));
  ASSERT_EQ(VT_UNKNOWN, countries.vt);
  // The year was given as a plain number. Undeclared parameters accept that, and it is stored as a
  // list of one.
  EXPECT_EQ(L"[2000]", ValuesOf(ComPtr<IUnknown>(countries.punkVal).As<IPropertySet>().get(), L"year"));
  ASSERT_EQ(S_OK, target->GetProperty(BString(L""), &none));
  EXPECT_EQ(L"[\"a\"]", ValuesOf(ComPtr<IUnknown>(none.punkVal).As<IPropertySet>().get(), L"kind"));

  // An element of the list may be something other than an object, but the value under a layer id
  // may not: {"2": 5} is refused.
  struct Case {
    const wchar_t* json;
    const wchar_t* error;
  } cases[] = {
      {L"{\"layerParameterValues\": [{\"2\": 5}]}", L"Incorrect layerParameterValues specified."},
      {L"{\"layerParameterValues\": [{\"\": {}}]}", L"Expected 'layerId' missing for layerParameterValues."},
      {L"{\"layerParameterValues\": [{\"-3\": {}}]}", L"Incorrect 'layerId' specified for layerParameterValues."},
  };
  for (const Case& c : cases) {
    auto error = ParseLayerParameterValues(Json(c.json).get(), Engine(), target.get());
    ASSERT_TRUE(error) << String(c.json).ToUtf8();
    EXPECT_EQ(std::wstring(c.error), error->Message());
  }

  // The sample's tables declare no query parameters.
  VARIANT_BOOL multiple = VARIANT_TRUE, date = VARIANT_TRUE;
  // The flags start as true, so the checks below prove that the call clears them even when it
  // fails. A caller that ignores the result then sees an undeclared parameter as a single value
  // that is no date.
  EXPECT_EQ(E_FAIL, GetParameterBindingInfo(2, Engine(), L"year", &multiple, &date));
  EXPECT_EQ(VARIANT_FALSE, multiple);
  EXPECT_EQ(VARIANT_FALSE, date);
  EXPECT_EQ(E_POINTER, GetParameterBindingInfo(2, Engine(), L"year", nullptr, nullptr));

  // The member is found in either spelling, and the values are stored under the key passed in, not
  // under one worked out from layer 2.
  for (const wchar_t* json : {L"{\"parametervalues\": {\"year\": 1}}", L"{\"ParameterValues\": {\"year\": 1}}"}) {
    ComPtr<IPropertySet> query = CreateAsPropertySet(CLSID_PropertySet);
    ASSERT_FALSE(ParseQueryParameterValues(Json(json).get(), Engine(), L"key", 2, query.get()));
    Variant set;
    ASSERT_EQ(S_OK, query->GetProperty(BString(L"key"), &set)) << String(json).ToUtf8();
    EXPECT_EQ(L"[1]", ValuesOf(ComPtr<IUnknown>(set.punkVal).As<IPropertySet>().get(), L"year"));
  }
}

// Records what a scope asks of the data: ids 1 and 2 archived, 2 switches.
class SwitchDouble : public HistoricMomentTarget {
 public:
  // The log belongs to the test and has to outlive the scope, because the scope still writes to it
  // through this object while it is destroyed.
  explicit SwitchDouble(std::vector<std::wstring>* log) : log_(log) {}
  // 4 counts as archived too, but its switch answers S_FALSE below. That covers data that is asked
  // to switch and does not.
  bool IsDataArchived(long id) override { return id == 1 || id == 2 || id == 4; }
  ComPtr<ITable> VirtualTable(long) override { return nullptr; }
  HRESULT SwitchToMoment(long id, double date) override {
    // The date is cut to whole days, which the test does in the same way, so the two texts can be
    // compared.
    log_->push_back(L"to " + std::to_wstring(id) + L" " + std::to_wstring(static_cast<long>(date)));
    return id == 4 ? S_FALSE : S_OK;
  }
  void SwitchBack(long id, ITable*) override { log_->push_back(L"back " + std::to_wstring(id)); }

 private:
  std::vector<std::wstring>* log_;
};

// Follows the log of calls from the making of the scope to its end.
TEST(HistoricMoment, SwitchesArchivedDataOnceEachAndBackInAscendingIds) {
  const int64_t moment = 946684800000;  // 2000-01-01
  const std::wstring day = std::to_wstring(static_cast<long>(ConvertFromJStime(static_cast<double>(moment))));
  std::vector<std::wstring> log;
  {
    // The ids are taken in the order given. 3 is not archived and leaves no trace, 2 comes twice
    // and is asked twice, and 4 is asked but does not switch. The enclosing braces matter: data is
    // switched back when the scope ends, which must happen before the log is compared.
    HistoricMomentScope scope(std::make_unique<SwitchDouble>(&log), moment, {2, 3, 1, 2, 4});
    // Sorted and without duplicates, although 2 came first and came twice. 4 is missing because
    // its switch answered S_FALSE, so the log has no "back 4" either.
    EXPECT_EQ((std::vector<long>{1, 2}), scope.SwitchedIds());
  }
  EXPECT_EQ((std::vector<std::wstring>{L"to 2 " + day, L"to 1 " + day, L"to 2 " + day, L"to 4 " + day, L"back 1",
                                       L"back 2"}),
            log);
  // Zero and negative moments mean that no moment was asked for, so not even the archived ids are
  // touched.
  for (int64_t none : {int64_t{0}, int64_t{-1}}) {
    log.clear();
    { HistoricMomentScope scope(std::make_unique<SwitchDouble>(&log), none, {1, 2}); }
    EXPECT_TRUE(log.empty());
  }
  auto input = Json(L"{\"historicMoment\": 946684800000}");
  EXPECT_EQ(moment, ReadHistoricMoment(input.get()));
  // A moment that cannot be read becomes -1, which a scope treats as no moment, so bad input leads
  // to current data and not to an error.
  EXPECT_EQ(-1, ReadHistoricMoment(Json(L"{\"historicMoment\": \"soon\"}").get()));
}

// Uses the real engine where the test above uses the double. A valid moment with every id of the
// map must still leave the data alone.
TEST_F(RangeValuesTest, TheSampleDataIsNotArchivedSoNoMomentSwitchesIt) {
  const std::vector<long> ids = CollectMapLayerAndTableIds(Engine());
  EXPECT_EQ((std::vector<long>{0, 1, 2, 3}), ids);
  EXPECT_TRUE(HistoricMomentIds(Engine(), nullptr, -1).empty());
  HistoricMomentScope scope(Engine(), 946684800000, ids);
  EXPECT_TRUE(scope.SwitchedIds().empty());
}

// Goes through the whole identify parser, to show that time and ranges reach the same map
// description as the extent and the image size.
TEST_F(RangeValuesTest, IdentifyReadsTimeAndRangeValuesIntoTheMapDescription) {
  // One number gives an instant, a pair of numbers an extent. Text that is no time, or an empty
  // one, gives neither, and it is not an error.
  struct Case {
    const wchar_t* extra;
    bool instant, extent;
  } cases[] = {
      {L"\"time\": 946684800000", true, false},
      {L"\"time\": \"946684800000, 978307200000\"", false, true},
      {L"\"time\": \"soon\"", false, false},
      {L"\"time\": \"\"", false, false},
  };
  ComPtr<ISpatialReference> mapReference;
  Engine()->GetMap()->get_SpatialReference(&mapReference);
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.extra).ToUtf8());
    const std::wstring text = L"{\"mapExtent\": \"-10,35,30,60\", \"imageDisplay\": \"400,400,96\", " +
                              std::wstring(c.extra) +
                              L", \"mapRangeValues\": [{\"name\": \"elevation\", \"value\": 10}]}";
    MapDescription map;
    _ImageDescriptionDef image;
    DynamicIdMap ids;
    std::unique_ptr<CXMapView> view;
    auto error = ParseIdentifyMapDescriptions(service_, instance_, Json(text.c_str()).get(), mapReference, map, image,
                                              ids, view, true);
    ASSERT_FALSE(error) << String(error->Message().c_str()).ToUtf8();
    EXPECT_EQ(c.instant, static_cast<bool>(map.timeValue.As<ITimeInstant>()));
    EXPECT_EQ(c.extent, static_cast<bool>(map.timeValue.As<ITimeExtent>()));
    // The time reference comes with the time value: it is set for the first two cases and absent
    // for the others.
    EXPECT_EQ(c.instant || c.extent, static_cast<bool>(map.timeReference));
    // One map-wide value gives two entries, for cities and countries, whatever the time was.
    EXPECT_EQ(2u, Entries(map.layerRanges.get()).size());
    // The same engine serves all the cases, so its view is reset to keep one parse from being the
    // starting point of the next.
    Engine()->ResetToDefaultView();
  }
  MapDescription map;
  _ImageDescriptionDef image;
  DynamicIdMap ids;
  std::unique_ptr<CXMapView> view;
  // A bad layer id among the range values makes the whole identify request fail, with the range
  // parser's own message.
  auto error = ParseIdentifyMapDescriptions(
      service_, instance_,
      Json(L"{\"mapExtent\": \"-10,35,30,60\", \"imageDisplay\": \"400,400\", \"layerRangeValues\": {\"-2\": []}}").get(),
      mapReference, map, image, ids, view, true);
  ASSERT_TRUE(error);
  EXPECT_EQ(L"Incorrect 'layerId' specified for layerRangeValues.", error->Message());
}

}  // namespace
}  // namespace ovra
