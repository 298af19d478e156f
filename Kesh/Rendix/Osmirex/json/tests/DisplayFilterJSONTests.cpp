// Display filters of web map layers: ids without their angle brackets, the two modes, and
// a layer object that already has a "layerDefinition".
#include <string>

#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// Name and clause go into the JSON text unescaped, so neither may hold a quote or a backslash.
// Both scales are set on every filter, which lets the manual cases show that they are left out of
// the output there.
std::string Filter(const std::string& name, const std::string& where) {
  return R"({"type":"CIMDisplayFilter","name":")" + name + R"(","whereClause":")" + where +
         R"(","minScale":5000,"maxScale":100})";
}

// Returns the text of the web layer object after the filters of `layerJSON` were written to it.
// `existing`, when given, is what the object holds beforehand.
std::string Written(const std::string& layerJSON, const char* existing = nullptr) {
  ComPtr<IUnknown> layer = FromJSON<IUnknown>(layerJSON);
  EXPECT_TRUE(layer);
  ComPtr<IJSONObject> web = CreateJSONObject();
  if (existing) {
    // Has to run before the filters are written, since the test is about merging into members that
    // are already there.
    EXPECT_EQ(S_OK, web->FromJSONString(BString(ole::FromUtf8(existing).c_str())));
  }
  JSONSerializerRendix::QueryJSONDisplayFilters(layer, web);
  const std::string text = ToText(web);
  EXPECT_TRUE(StrictJSON(text));
  return text;
}

// Ids and titles lose the angle brackets at their ends, however many there are, while inner ones
// stay: "<big>" gives "big", "a>b>>" gives "a>b", and "<<>>" gives an empty id whose filter is
// still written.
TEST(DisplayFilterJSON, ModesAndIds) {
  const std::string filters = "[" + Filter("<big>", "pop > 1") + "," + Filter("a>b>>", "x") + "," +
                              Filter("<<>>", "y") + "]";
  // The mode decides which list is read. Manual mode (0) takes the manual list and falls back to
  // "displayFilters" when that list is absent, but a list that is present and empty does not fall
  // back and nothing is written. Scale mode (1, or no mode given) reads "displayFilters" even
  // beside a manual list, and adds minScale and maxScale to each filter. Mode 2 writes nothing.
  const struct {
    const char* label;
    std::string layer;
    const char* expected;
  } cases[] = {
      {"manual", R"({"type":"CIMFeatureLayer","displayFiltersType":0,"displayFilters":)" + filters + "}",
       R"({"layerDefinition":{"displayFilterInfo":{"filterMode":"manual","activeFilterId":"","filters":[{"id":"big","title":"big","where":"pop > 1"},{"id":"a>b","title":"a>b","where":"x"},{"id":"","title":"","where":"y"}]}}})"},
      {"scale", R"({"type":"CIMFeatureLayer","displayFiltersType":1,"displayFilters":[)" + Filter("s", "z") + "]}",
       R"({"layerDefinition":{"displayFilterInfo":{"filterMode":"scale","filters":[{"id":"s","title":"s","where":"z","minScale":5000.0,"maxScale":100.0}]}}})"},
      {"mode unset is scale", R"({"type":"CIMFeatureLayer","displayFilters":[)" + Filter("s", "z") + "]}",
       R"({"layerDefinition":{"displayFilterInfo":{"filterMode":"scale","filters":[{"id":"s","title":"s","where":"z","minScale":5000.0,"maxScale":100.0}]}}})"},
      {"manual list and active filter",
       R"({"type":"CIMFeatureLayer","displayFiltersType":0,"activeDisplayFilterName":"<big>","manualDisplayFilters":)" +
           filters + R"(,"displayFilters":[)" + Filter("s", "z") + "]}",
       R"({"layerDefinition":{"displayFilterInfo":{"filterMode":"manual","activeFilterId":"<big>","filters":[{"id":"big","title":"big","where":"pop > 1"},{"id":"a>b","title":"a>b","where":"x"},{"id":"","title":"","where":"y"}]}}})"},
      {"scale mode reads the scale list", R"({"type":"CIMFeatureLayer","displayFiltersType":1,"manualDisplayFilters":)" +
           filters + R"(,"displayFilters":[)" + Filter("s", "z") + "]}",
       R"({"layerDefinition":{"displayFilterInfo":{"filterMode":"scale","filters":[{"id":"s","title":"s","where":"z","minScale":5000.0,"maxScale":100.0}]}}})"},
      {"an empty manual list writes nothing", R"({"type":"CIMFeatureLayer","displayFiltersType":0,"manualDisplayFilters":[],)"
           R"("displayFilters":[)" + Filter("s", "z") + "]}", "{}"},
      {"other mode", R"({"type":"CIMFeatureLayer","displayFiltersType":2,"displayFilters":)" + filters + "}", "{}"},
      {"no filters", R"({"type":"CIMFeatureLayer","displayFiltersType":0,"displayFilters":[]})", "{}"},
      {"no feature layer", R"({"type":"CIMGroupLayer"})", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Comparing the whole text also pins the member order and the number format, such as 5000
    // coming out as 5000.0. "{}" means that no empty "layerDefinition" was left behind either.
    EXPECT_EQ(c.expected, Written(c.layer));
  }
}

TEST(DisplayFilterJSON, AnExistingLayerDefinitionKeepsItsMembers) {
  EXPECT_EQ(R"({"layerDefinition":{"minScale":1.0,"displayFilterInfo":{"filterMode":"scale","filters":[{"id":"s","title":"s","where":"z","minScale":5000.0,"maxScale":100.0}]}}})",
            Written(R"({"type":"CIMFeatureLayer","displayFiltersType":1,"displayFilters":[)" + Filter("s", "z") + "]}",
                    R"({"layerDefinition":{"minScale":1.0}})"));
}

}  // namespace
}  // namespace ovra
