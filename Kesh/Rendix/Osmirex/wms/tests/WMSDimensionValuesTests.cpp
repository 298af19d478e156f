/*
 * Checks two steps of a WMS dimension request: matching a value against what a source holds, and
 * writing an elevation clause into a map layer's definition. The first runs a table of values
 * through MatchDimensionValue, which both returns a verdict and rewrites the text; the second
 * builds a map in memory and reads its layers back.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "wms/WMSDimensionValues.h"

namespace ovra {
namespace {

TEST(WMSDimensionValues, ValuesSnapToTheSourcesOwn) {
  WMSSourceDimension depths;
  depths.numbers = {0, 10, 20};
  WMSSourceDimension negative;
  negative.numbers = {-20, -10, 0};
  WMSSourceDimension indexed;
  indexed.indexMode = true;
  // The limit is exclusive and applies after rounding: 4.9999 rounds to 5 and is refused, while
  // 2.9995 becomes 3.
  indexed.indexLimit = 5;
  WMSSourceDimension dates;
  dates.numeric = false;
  dates.texts = {L"2020-01-01", L"2020-02-01"};
  const struct {
    const WMSSourceDimension* dimension;
    const wchar_t* value;
    bool valid;
    // The text after the call. A refused value keeps its own; 19.99 is off by 0.01 / 20 = 0.0005,
    // so it becomes 20, while 10.0004, just above 10, passes unchanged.
    const wchar_t* becomes;
  } cases[] = {
      // Value mode: the nearer neighbour, relative error below 0.001.
      {&depths, L"10.0004", true, L"10.0004"},
      {&depths, L"19.99", true, L"20"},
      {&depths, L"15", false, L"15"},
      {&depths, L"20.01", true, L"20"},
      {&depths, L"0", true, L"0"},
      {&depths, L"-1", false, L"-1"},
      {&depths, L"1e1", true, L"1e1"},
      {&depths, L"ten", false, L"ten"},
      {&depths, L"10,0", false, L"10,0"},
      // Negative values are checked by the error's magnitude, not waved through.
      {&negative, L"-15", false, L"-15"},
      {&negative, L"-10.0004", true, L"-10"},
      {&negative, L"-19.99", true, L"-19.99"},
      // Index mode: whole numbers below the limit.
      {&indexed, L"2.0004", true, L"2"},
      {&indexed, L"2.9995", true, L"3"},
      {&indexed, L"2.5", false, L"2.5"},
      {&indexed, L"4.9999", false, L"4.9999"},
      {&indexed, L"7", false, L"7"},
      {&indexed, L"-1", false, L"-1"},
      {&indexed, L"0.0004", true, L"0"},
      // Other types: exactly the source's text.
      {&dates, L"2020-02-01", true, L"2020-02-01"},
      {&dates, L"2020-02-01T00:00:00", false, L"2020-02-01T00:00:00"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, since the call writes through the pointer.
    std::wstring value = c.value;
    EXPECT_EQ(c.valid, MatchDimensionValue(*c.dimension, &value)) << ole::ToUtf8(c.value);
    EXPECT_EQ(c.becomes, value) << ole::ToUtf8(c.value);
  }
}

TEST(WMSDimensionValues, ElevationJoinsTheLayersDefinition) {
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  // A map that has no layer list yet fails, so this must run before the list is put.
  EXPECT_EQ(E_FAIL, ApplyElevationDefinition(map, L"Z = 5", 0));
  ComPtr<ILayerDescriptions> list = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  for (LONG id : {0, 1}) {
    ComPtr<ILayerDescription> layer = CreateAs<ILayerDescription>(carto::CLSID_LayerDescription);
    layer->put_ID(id);
    // Only layer 0 starts with an expression, so both outcomes are covered: joined with AND in
    // parentheses, or set alone.
    if (id == 0) layer->put_DefinitionExpression(BString(L"POP > 10"));
    list->Add(layer);
  }
  map->put_LayerDescriptions(list);
  EXPECT_EQ(S_OK, ApplyElevationDefinition(map, L"Z = 5", 0));
  EXPECT_EQ(S_OK, ApplyElevationDefinition(map, L"Z = 7", 1));
  const wchar_t* expected[] = {L"(POP > 10) AND (Z = 5)", L"Z = 7"};
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<ILayerDescription> layer;
    list->get_Element(i, &layer);
    BString text;
    layer->get_DefinitionExpression(text.Out());
    // The wstring makes this compare text; two bare pointers would compare addresses.
    EXPECT_EQ(std::wstring(expected[i]), text.c_str());
  }
  EXPECT_EQ(E_POINTER, ApplyElevationDefinition(nullptr, L"Z = 5", 0));
}

}  // namespace
}  // namespace ovra
