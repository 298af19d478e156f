// The time members of the layer document: the sample map's cities layer is time-enabled
// with an interval of 1 and no time zone.
#include <string>

#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "LayerDocumentTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::StrictJSON;
using json_test::ToText;

// Tests change the cities layer's definition in place through instance_, then build a new document
// and search its text for the effect.
class LayerTimeJSONTest : public SampleMapFixture {
 protected:
  std::string Document(long id) { return json_test::LayerDocumentText(instance_, id, L"Map,Query"); }
  // Gives the time settings held by layer 0's own definition, so a put_ call on the result shows
  // in the next Document(0). The result is null when the layer has no definition or no time
  // settings, so callers assert it first.
  ComPtr<ICIMTimeDimension> CitiesTime() {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(0)->get_LayerDefinition(&definition);
    ComPtr<ICIMTimeDimension> time;
    if (definition) definition->get_TimeDimension(&time);
    return time;
  }
};

TEST_F(LayerTimeJSONTest, TimeInfoOfAFieldDrivenLayer) {
  const std::string text = Document(0);
  const size_t at = text.find("\"timeInfo\":{");
  ASSERT_NE(std::string::npos, at);
  // Cuts the text down to the time info, so that a "type" elsewhere in the document cannot satisfy
  // the searches below.
  const std::string info = text.substr(at, text.find("\"hasLiveData\"", at) - at);
  EXPECT_NE(std::string::npos, info.find("\"type\":\"field\""));
  // With no closing bracket in the pattern, only the start of the extent is pinned, not its end.
  EXPECT_NE(std::string::npos, info.find("\"timeExtent\":[946684800000"));
  EXPECT_NE(std::string::npos, info.find("\"timeInterval\":1"));
  // Time settings without a zone hold no time reference.
  EXPECT_NE(std::string::npos, info.find("\"timeReference\":null"));
  // Between the extent and the time references, in document order.
  EXPECT_LT(text.find("\"extent\":"), at);
  EXPECT_LT(at, text.find("\"hasAttachments\":"));
  // Layer 2 is the counterpart without time settings in its document.
  EXPECT_EQ(std::string::npos, Document(2).find("\"timeInfo\""));
}

TEST_F(LayerTimeJSONTest, IntervalsAndOffsets) {
  // Zero is treated differently by the two members: an interval of 0 is still written as 0.0 and
  // only its units turn null, while an offset of 0 turns both the offset and its units null.
  const struct {
    double interval, offset;
    const char* expected;
  } cases[] = {
      {0, 0, R"("timeInterval":0.0,"timeIntervalUnits":null,"exportOptions":{"useTime":true,"timeDataCumulative":false,"timeOffset":null,"timeOffsetUnits":null})"},
      {2, 3, R"("timeInterval":2.0,"timeIntervalUnits":"ovraTimeUnitsDays","exportOptions":{"useTime":true,"timeDataCumulative":false,"timeOffset":3.0,"timeOffsetUnits":"ovraTimeUnitsYears"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ComPtr<ICIMTimeDimension> time = CitiesTime();
    ASSERT_TRUE(time);
    time->put_TimeInterval(c.interval);
    // The unit codes are set in both cases, so the nulls expected in the first one come from the
    // zero values and not from absent units. In the second, 5 is written as days and 8 as years.
    time->put_TimeIntervalUnits(5);
    time->put_TimeOffset(c.offset);
    time->put_TimeOffsetUnits(8);
    EXPECT_NE(std::string::npos, Document(0).find(c.expected)) << Document(0);
  }
}

TEST_F(LayerTimeJSONTest, TimeTypeFromFieldsOrABoundParameter) {
  // A start field that is not empty wins over a binding. Without one, null or empty alike, a named
  // variable gives "parameter", and everything else falls back to "field".
  const struct {
    const wchar_t* startField;
    const wchar_t* bindingName;  // null: no binding variable
    const char* expected;
  } cases[] = {
      {L"founded", L"when", "\"type\":\"field\""},
      {L"", L"when", "\"type\":\"parameter\""},
      {nullptr, L"when", "\"type\":\"parameter\""},
      {L"", nullptr, "\"type\":\"field\""},
      {L"", L"", "\"type\":\"field\""},  // a variable without a name binds nothing
  };
  ComPtr<ICIMLayerDefinition> definition;
  instance_->engine->Layer(0)->get_LayerDefinition(&definition);
  ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
  ASSERT_TRUE(feature);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ComPtr<ICIMTimeDimension> time = CitiesTime();
    ASSERT_TRUE(time);
    time->put_StartTimeField(c.startField);
    ComPtr<ICIMRangeVariable> variable;
    if (c.bindingName) {
      variable = json_test::FromJSON<ICIMRangeVariable>(R"({"type":"CIMRangeVariable"})");
      ASSERT_TRUE(variable);
      variable->put_Name(c.bindingName);
    }
    // All cases share one definition, so the null variable must be put as well: it clears the
    // binding left by the case before.
    feature->putref_TimeBinding(variable);
    EXPECT_NE(std::string::npos, Document(0).find(c.expected)) << Document(0);
  }
}

TEST_F(LayerTimeJSONTest, ALayerNotUsingTimeHasNoTimeInfo) {
  ComPtr<ICIMTimeDimension> time = CitiesTime();
  ASSERT_TRUE(time);
  // The interval and fields stay set; this flag alone removes the whole member.
  time->put_UseTime(VARIANT_FALSE);
  EXPECT_EQ(std::string::npos, Document(0).find("\"timeInfo\""));
}

}  // namespace
}  // namespace ovra
