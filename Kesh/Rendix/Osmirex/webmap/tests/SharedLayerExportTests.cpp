// Shared layer operations of the export: range infos, the spatial reference of a layer's data (a group's
// from the first member that has one, nested members too), Mode2 paths in any case, and the item path text.
#include <string>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>
#include <TestSupport.h>

#include "LayerExportTestSupport.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MobileDataPath.h"
#include "webmap/SharedLayerExport.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONObj;

JSONObj NewObject() { return JSONObj(ovra::CreateJSONObject().get()); }

// A feature layer with `json` as its own ranges and, when given, `table` as its feature table's.
ComPtr<ICIMLayerDefinition> RangedLayer(const std::wstring& json, const std::wstring& table = L"") {
  // Both arguments are pasted into the layer's JSON as they are, so each has to be a complete JSON
  // array. An empty `table` leaves the feature table out; a layer without ranges is written as
  // "[]".
  std::wstring members = L"\"layerRanges\":" + json;
  if (!table.empty()) members += L",\"featureTable\":{\"type\":\"CIMFeatureTable\",\"layerRanges\":" + table + L"}";
  return ReadCIM<ICIMLayerDefinition>(LayerText(L"CIMFeatureLayer", L"R", members));
}

// The input has depth before age, so sorting the infos by name would be noticed.
TEST(LayerRangeInfos, OneObjectPerRangeInRangeOrder) {
  auto layer = RangedLayer(
      L"[{\"type\":\"CIMLayerRange\",\"name\":\"depth\",\"fieldName\":\"D\"},"
      L"{\"type\":\"CIMLayerRange\",\"name\":\"age\",\"fieldName\":\"A\"}]");
  ASSERT_TRUE(layer);
  JSONObj json = NewObject();
  ovra::WriteLayerRangeInfos(layer.get(), json);
  const auto infos = json.GetArray(L"rangeInfos");
  // Stops the test on a wrong count, before the GetObj calls index into the array.
  ASSERT_EQ(infos.GetCount(), 2);
  EXPECT_EQ(infos.GetObj(0).GetString(L"name").str(), L"depth");
  EXPECT_EQ(infos.GetObj(1).GetString(L"name").str(), L"age");
}

// The feature table's ranges are the layer's when it holds any, and writing again replaces what was written.
TEST(LayerRangeInfos, TheTablesRangesWinAndAreWrittenOnce) {
  // The layer and its table hold differently named ranges, so the name read back tells which side
  // was used.
  auto layer = RangedLayer(L"[{\"type\":\"CIMLayerRange\",\"name\":\"depth\",\"fieldName\":\"D\"}]",
                           L"[{\"type\":\"CIMLayerRange\",\"name\":\"age\",\"fieldName\":\"A\"}]");
  ASSERT_TRUE(layer);
  JSONObj json = NewObject();
  ovra::WriteLayerRangeInfos(layer.get(), json);
  // If the second call appended, there would be two infos; the count below expects one.
  ovra::WriteLayerRangeInfos(layer.get(), json);
  EXPECT_EQ(json.GetMemberCount(), 1);
  const auto infos = json.GetArray(L"rangeInfos");
  ASSERT_EQ(infos.GetCount(), 1);
  EXPECT_EQ(infos.GetObj(0).GetString(L"name").str(), L"age");
}

// An empty range list and a null layer both leave the key out; an empty "rangeInfos" array would
// make the member count 1.
TEST(LayerRangeInfos, NoRangesNoKey) {
  JSONObj json = NewObject();
  ovra::WriteLayerRangeInfos(RangedLayer(L"[]").get(), json);
  ovra::WriteLayerRangeInfos(nullptr, json);
  EXPECT_EQ(json.GetMemberCount(), 0);
}

// The path that matches is the second one added, so the lookup has to go past the first entry.
TEST(Mode2Paths, MatchIgnoresCase) {
  Converter converter;
  EXPECT_FALSE(ovra::IsMode2FeatureServiceLayerPath(*converter.object, L"CIMPATH=map/a.json"))
      << "no paths: no match";
  converter->Mode2LayerPaths()->Add(BString(L"CIMPATH=map/b.json"));
  converter->Mode2LayerPaths()->Add(BString(L"CIMPATH=map/A.json"));
  EXPECT_TRUE(ovra::IsMode2FeatureServiceLayerPath(*converter.object, L"cimpath=MAP/a.JSON"));
  // Case is the only difference that is forgiven: a trailing space makes another path, and null
  // matches nothing.
  EXPECT_FALSE(ovra::IsMode2FeatureServiceLayerPath(*converter.object, L"CIMPATH=map/a.json "));
  EXPECT_FALSE(ovra::IsMode2FeatureServiceLayerPath(*converter.object, nullptr));
}

// The layer's data is a dataset of the sample GeoPackage. Naming one that the file does not hold
// gives a valid layer whose data cannot be opened.
std::wstring SampleLayer(const std::wstring& name, const std::wstring& dataset) {
  const std::wstring gpkg = (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring();
  return LayerText(L"CIMFeatureLayer", name,
                   L"\"featureTable\":{\"type\":\"CIMFeatureTable\",\"dataConnection\":{\"type\":"
                   L"\"CIMStandardDataConnection\",\"workspaceFactory\":4,\"workspaceConnectionString\":\"DATABASE=" +
                       gpkg + L"\",\"dataset\":\"" + dataset + L"\",\"datasetType\":0}}");
}

// Stays at -1 for a null reference or one that yields no code, which keeps these cases apart from
// the 0 that DataReferenceCode gives when there is no reference.
LONG CodeOf(ISpatialReference* reference) {
  LONG code = -1;
  if (reference) reference->get_FactoryCode(&code);
  return code;
}

// Looks the layer up by its URI among the converter's document definitions, so the current map
// document has to be set first.
LONG DataReferenceCode(ovra::JSONWebConverter& converter, const std::wstring& name) {
  ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions();
  auto layer = Kesh::LayerUtil::FindLayerDefinition(Uri(name).c_str(), definitions.get());
  ComPtr<ISpatialReference> reference;
  ovra::GetLayerDataSpatialReference(converter, reference.GetAddressOf(), layer.get());
  return reference ? CodeOf(reference.get()) : 0;
}

TEST(LayerDataSpatialReference, LayerGroupAndNestedMember) {
  Converter converter;
  // G holds table, gone and H, and H holds missing and countries. The dataset of table has no
  // spatial reference, gone is defined nowhere and missing does not open. The answer for G is
  // therefore reached by passing over two members, going into H, passing over one more and ending
  // at countries with 4326.
  converter->CurrentMapDocument() =
      DocumentOf({GroupText(L"G", {L"table", L"gone", L"H"}), GroupText(L"H", {L"missing", L"countries"}),
                  GroupText(L"E", {L"table", L"missing"}), GroupText(L"F", {L"table", L"countries"}), SampleLayer(L"table", L"countries_cities"),
                  SampleLayer(L"missing", L"no_such_dataset"), SampleLayer(L"countries", L"countries"),
                  LayerText(L"CIMFeatureLayer", L"bare"),
                  LayerText(L"CIMRasterLayer", L"relief",
                            L"\"dataConnection\":{\"type\":\"CIMStandardDataConnection\",\"workspaceFactory\":5,"
                            L"\"workspaceConnectionString\":\"DATABASE=" + ovra::test::SamplesDir().wstring() +
                                L"\",\"dataset\":\"relief.tif\"}")});
  EXPECT_EQ(DataReferenceCode(*converter.object, L"countries"), 4326);
  EXPECT_EQ(DataReferenceCode(*converter.object, L"G"), 4326) << "the nested group's second member has one";
  EXPECT_EQ(DataReferenceCode(*converter.object, L"F"), 4326) << "the second member's, the first has none";
  // Neither member of E has a reference, so the group has none and the lookup gives 0.
  EXPECT_EQ(DataReferenceCode(*converter.object, L"E"), 0);
  EXPECT_EQ(DataReferenceCode(*converter.object, L"missing"), 0);
  EXPECT_EQ(DataReferenceCode(*converter.object, L"bare"), 0);
  EXPECT_EQ(DataReferenceCode(*converter.object, L"relief"), 4326) << "a raster's data opens too";

  ComPtr<ISpatialReference> reference;
  ovra::GetLayerDataSpatialReference(*converter.object, reference.GetAddressOf(), nullptr);
  EXPECT_FALSE(reference);
  ComPtr<IErrorInfo> error;
  // GetErrorInfo returns S_OK only if an error object is set on the thread. The lookups above
  // include a dataset that does not open, so an error left by one of them would show here.
  EXPECT_NE(GetErrorInfo(0, error.GetAddressOf()), S_OK) << "data that does not open leaves no error behind";
}

struct PathCase {
  // Becomes the name of the test instance, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  std::wstring definition;
  // The complete expected text, empty when no path can be built.
  const wchar_t* path;
};

class MobileDataPath : public testing::TestWithParam<PathCase> {};

TEST_P(MobileDataPath, ItemPathText) {
  // Read as IUnknown because the rows mix layers, a table and a colour; BuildMobileDataPath has to
  // find out the kind itself.
  auto definition = ReadCIM<IUnknown>(GetParam().definition);
  ASSERT_TRUE(definition);
  EXPECT_EQ(ovra::BuildMobileDataPath(definition.get()), GetParam().path);
}

// The text is the data path, "?itemId=" and the id in decimal. A missing id counts as 0 and a
// negative one keeps its sign, but an id without a data path gives nothing. Four backslashes in
// the first row are two in the JSON text and one in the path that is read from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MobileDataPath,
    testing::Values(
        PathCase{"Layer", LayerText(L"CIMFeatureLayer", L"L", L"\"dataPath\":\"C:\\\\data\\\\city.geodatabase\","
                                                             L"\"dataItemID\":7"),
                 L"C:\\data\\city.geodatabase?itemId=7"},
        PathCase{"NegativeId", LayerText(L"CIMFeatureLayer", L"L", L"\"dataPath\":\"/d/c.geodatabase\",\"dataItemID\":-2"),
                 L"/d/c.geodatabase?itemId=-2"},
        PathCase{"NoIdIsZero", LayerText(L"CIMGroupLayer", L"L", L"\"dataPath\":\"p.geodatabase\""),
                 L"p.geodatabase?itemId=0"},
        PathCase{"NoPath", LayerText(L"CIMFeatureLayer", L"L", L"\"dataItemID\":7"), L""},
        PathCase{"Table", L"{\"type\":\"CIMStandaloneTable\",\"name\":\"T\",\"dataPath\":\"t.geodatabase\","
                          L"\"dataItemID\":12}",
                 L"t.geodatabase?itemId=12"},
        PathCase{"OtherObject", L"{\"type\":\"CIMRGBColor\",\"values\":[1,2,3,100]}", L""}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.label; });

}  // namespace
