// Group and subtype group layers read from web map JSON and written back through the real layer writers:
// members come back in their web order, subtype members without "url" and with the group's expression on
// the group.
#include <string>

#include <gtest/gtest.h>

#include "LayerExportTestSupport.h"
#include "webmap/GroupLayerReaders.h"
#include "webmap/OperationalLayerDispatcher.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONObj;

// All members share one url, so the title is what tells them apart after the round trip.
std::wstring Member(const std::wstring& title) {
  return L"{\"title\": \"" + title + L"\", \"layerType\": \"ZintarFeatureLayer\", \"url\": "
         L"\"https://maps.invalid/rest/services/S/FeatureServer/0\"}";
}

// The layer JSON written back for the first layer of the document read from `json`.
JSONObj ReadAndWrite(Converter& converter, const std::wstring& json, ComPtr<IJSONObject>& holder) {
  // The caller owns the holder, so the parsed input lives on after this function returns.
  holder = ParseObject(json.c_str());
  ComPtr<ICIMLayerDocument> document = ovra::ConvertOperationalLayer(*converter.object, JSONObj(holder.get()), true);
  // The ASSERT macros need a function that returns void, so a failed read is reported here and an
  // empty wrapper returned; the caller's ASSERT_TRUE(written) then ends the test.
  EXPECT_TRUE(document);
  if (!document) return {};
  // Set before the write, because WriteLayerEntry is given only the group's own definition while
  // the members are separate definitions in the document.
  converter->CurrentLayerDocument() = document;
  return ovra::WriteLayerEntry(*converter.object, ovra::GetFirstLayerDefinition(document.get()).get(), nullptr);
}

// Reading puts members last element first, so writing has to turn them round again at each level.
// A, H, D is stored as D, H, A and has to come back as A, H, D. The B and C inside H show that the
// inner level is turned too: otherwise the text would hold H[C,B].
TEST(GroupLayerRoundTrip, NestedGroupsKeepTheirWebOrder) {
  Converter converter;
  ComPtr<IJSONObject> holder;
  const JSONObj written =
      ReadAndWrite(converter,
                   L"{\"layerType\": \"GroupLayer\", \"title\": \"G\", \"layers\": [" + Member(L"A") + L"," +
                       L"{\"layerType\": \"GroupLayer\", \"title\": \"H\", \"layers\": [" + Member(L"B") + L"," +
                       Member(L"C") + L"]}," + Member(L"D") + L"]}",
                   holder);
  ASSERT_TRUE(written);
  EXPECT_EQ(written.GetString(L"layerType").str(), L"GroupLayer");
  EXPECT_EQ(Titles(written.GetArray(L"layers")), L"A,H[B,C],D");
  EXPECT_EQ(written.GetArray(L"layers").GetObj(0).GetString(L"layerType").str(), L"ZintarFeatureLayer");
}

// Reading copies the group's url into its members, so the writer has to leave it out again to get
// back to the web form. The expression has to appear once, on the group, and not be repeated on
// Low and High.
TEST(GroupLayerRoundTrip, SubtypeMembersLoseUrlTheGroupKeepsItsExpression) {
  Converter converter;
  ComPtr<IJSONObject> holder;
  const JSONObj written = ReadAndWrite(
      converter,
      LR"({"layerType": "SubtypeGroupLayer", "title": "Lines",
           "url": "https://maps.invalid/rest/services/Net/FeatureServer/3",
           "layerDefinition": {"definitionExpression": "VOLTAGE > 10"},
           "layers": [{"title": "Low", "subtypeCode": 1, "layerType": "ZintarFeatureLayer"},
                      {"title": "High", "subtypeCode": 2, "layerType": "ZintarFeatureLayer"}]})",
      holder);
  ASSERT_TRUE(written);
  EXPECT_EQ(written.GetNestedString(L"layerDefinition.definitionExpression").str(), L"VOLTAGE > 10");
  const auto layers = written.GetArray(L"layers");
  EXPECT_EQ(Titles(layers), L"Low,High");
  for (LONG i = 0; i < layers.GetCount(); ++i) {
    // Starts as true, so a HasMember call that fails without setting it does not pass as "no url".
    VARIANT_BOOL has = VARIANT_TRUE;
    layers.GetObj(i).Get()->HasMember(BString(L"url"), &has);
    EXPECT_EQ(has, VARIANT_FALSE) << i;
    EXPECT_TRUE(layers.GetObj(i).GetNestedString(L"layerDefinition.definitionExpression").IsEmpty()) << i;
  }
}

}  // namespace
