// The closing members of the layer document over the sample map (ids 0 cities, 1 the
// group "Boundaries", 2 countries): capabilities, datum members, effective scales and the
// member order of the query support.
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Mervel/UnitUtil.h>

#include "JSONWriterTestSupport.h"
#include "LayerDocumentTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "json/LayerSchema.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::StrictJSON;
using json_test::ToText;

// The list is split at commas, blanks around items are trimmed and empty items disappear. An item
// is dropped only if it equals "data" as a whole, in any letter case, so "Database" stays. A null
// list behaves like an empty one.
TEST(LayerCapabilityList, OnlyDataItemsAreDropped) {
  const struct {
    const wchar_t* list;
    const char* kept;
    bool hasData;
  } cases[] = {
      {L"Map,Query,Data", "Map,Query", true},
      {L"Map,Query", "Map,Query", false},
      {L"data,Map", "Map", true},
      {L"DATA", "", true},
      {L" Map , , Query ,", "Map,Query", false},
      {L"Map,Database,Data ", "Map,Database", true},
      {L"", "", false},
      {nullptr, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    // Starts as the opposite of the expected value, so the function has to write the flag in both
    // cases; leaving it untouched fails.
    bool hasData = !c.hasData;
    EXPECT_EQ(c.kept, ole::ToUtf8(LayerCapabilityList(c.list, &hasData).c_str()));
    EXPECT_EQ(c.hasData, hasData);
  }
}

// Document produces the full layer text for a given capability list. The optional infos are keyed
// by layer id, and a null map stands for a service without layer infos.
class LayerCapabilitiesJSONTest : public SampleMapFixture {
 protected:
  std::string Document(long id, const wchar_t* capabilities, const std::map<long, ComPtr<IUnknown>>* infos = nullptr,
                       JSONSerializerRendix::LayerOptions options = {}) {
    return json_test::LayerDocumentText(instance_, id, capabilities, infos, options);
  }
  // Finds the first occurrence at any depth. The opening quote and the colon keep longer names and
  // plain values from matching: a search for supportsDatumTransformation does not hit
  // supportsQueryWithDatumTransformation.
  static size_t At(const std::string& text, const std::string& member) { return text.find("\"" + member + "\":"); }
};

TEST_F(LayerCapabilitiesJSONTest, DataSetsTheDatumMembersAndIsKeptOnlyForLayersWithTables) {
  const std::string countries = Document(2, L"Map,Query,Data");
  EXPECT_NE(std::string::npos, countries.find("\"capabilities\":\"Map,Query,Data\""));
  // The two members are searched as one string because they must be neighbours. Without Data, as
  // checked at the end of this test, supportsTrueCurve is false and is followed directly by
  // supportsReturningQueryExtent.
  EXPECT_NE(std::string::npos, countries.find("\"supportsTrueCurve\":true,\"supportsQueryWithDatumTransformation\":true"));
  EXPECT_LT(At(countries, "advancedQueryCapabilities"), At(countries, "supportsDatumTransformation"));
  EXPECT_NE(std::string::npos, countries.find("\"supportedQueryFormats\":\"JSON, geoJSON, PBF\""));
  EXPECT_EQ(std::string::npos, At(countries, "hasZ"));
  // This member depends on the returnPbfFeatureEncodings option, not on the capabilities; PBF is
  // listed among the query formats either way.
  EXPECT_EQ(std::string::npos, At(countries, "supportedPbfFeatureEncodings"));

  // A group layer has no table: its list loses "data" in any letter case.
  const std::string group = Document(1, L"Map,Query,data");
  EXPECT_NE(std::string::npos, group.find("\"capabilities\":\"Map,Query\""));
  // The query members go as well, although the group's list still contains Query.
  EXPECT_EQ(std::string::npos, At(group, "supportedSpatialRelationships"));
  EXPECT_EQ(std::string::npos, At(group, "maxRecordCount"));

  const std::string noData = Document(2, L"Map,Query");
  EXPECT_NE(std::string::npos, noData.find("\"supportsTrueCurve\":false,\"supportsReturningQueryExtent\":true"));
  EXPECT_EQ(std::string::npos, At(noData, "supportsDatumTransformation"));
  EXPECT_EQ(std::string::npos, At(noData, "supportsQueryWithDatumTransformation"));
}

TEST_F(LayerCapabilitiesJSONTest, MembersFollowTheDocumentOrder) {
  JSONSerializerRendix::LayerOptions options;
  // Needed for supportedPbfFeatureEncodings in the list below; without the option that member is
  // absent and the loop stops there.
  options.returnPbfFeatureEncodings = 1;
  const std::string text = Document(2, L"Map,Query,Data", nullptr, options);
  const char* order[] = {"relationships", "canModifyLayer", "canScaleSymbols", "hasLabels", "capabilities",
                         "maxRecordCount", "supportsStatistics", "supportsExceedsLimitStatistics",
                         "supportsAdvancedQueries", "supportedQueryFormats", "supportedPbfFeatureEncodings",
                         "isDataVersioned", "ownershipBasedAccessControlForFeatures", "supportedSpatialRelationships",
                         "advancedQueryCapabilities", "supportsDatumTransformation", "dateFieldsTimeReference",
                         "preferredTimeReference", "datesInUnknownTimezone", "hasMetadata", "isDataArchived",
                         "archivingInfo", "supportsCoordinatesQuantization", "supportsDynamicLegends"};
  size_t last = 0;
  for (const char* member : order) {
    SCOPED_TRACE(member);
    const size_t at = At(text, member);
    // Checked before the comparison because npos is the largest size_t: a missing member would
    // pass as lying behind the previous one and then make the next comparison fail instead.
    ASSERT_NE(std::string::npos, at);
    EXPECT_LT(last, at);
    last = at;
  }
  EXPECT_NE(std::string::npos, text.find("\"supportedPbfFeatureEncodings\":\"ovraDefault,ovraCompressedShapeBuffer\""));
  EXPECT_NE(std::string::npos, text.find("\"supportedSpatialRelationships\":[\"ovraSpatialRelIntersects\","));
  EXPECT_NE(std::string::npos, text.find("\"ownershipBasedAccessControlForFeatures\":{\"allowOthersToQuery\":true}"));
}

// Under ownership-based access control others may not query the layer's features.
TEST_F(LayerCapabilitiesJSONTest, OthersQueryOnlyWithoutOwnershipAccessControl) {
  for (const bool ownership : {false, true}) {
    // The flag is set on the service instance and read when the document is written, so it must
    // precede Document. The published value is its inverse: ownership control on gives
    // allowOthersToQuery false.
    instance_->ownershipBasedAccessControl = ownership;
    const std::string text = Document(2, L"Map,Query,Data");
    EXPECT_NE(std::string::npos, text.find(std::string("\"ownershipBasedAccessControlForFeatures\":{\"allowOthersToQuery\":") +
                                           (ownership ? "false}" : "true}")))
        << ownership;
  }
  instance_->ownershipBasedAccessControl = false;
}

TEST_F(LayerCapabilitiesJSONTest, EffectiveScalesComeOnlyFromALayerInfoThatDiffers) {
  // Without an info nothing is told apart from the layer's own scales: no 0 published.
  const std::string bare = Document(1, L"Map");
  // The group has a minimum scale of its own, so the missing effective members below are not due
  // to a layer without scales.
  EXPECT_NE(std::string::npos, bare.find("\"minScale\":50000000"));
  EXPECT_EQ(std::string::npos, At(bare, "effectiveMinScale"));
  EXPECT_EQ(std::string::npos, At(bare, "effectiveMaxScale"));

  const struct {
    double min, max;
    bool writesMin, writesMax;
  } cases[] = {
      {50000000, 0, false, false},
      {20000000, 1000, true, true},
      {1.7976931348623157e308, -1.0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min);
    ComPtr<IMapLayerInfo> info = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
    ASSERT_TRUE(info);
    info->put_EffectiveMinScale(c.min);
    info->put_EffectiveMaxScale(c.max);
    // Set so that hasLabels can prove that the info reached the writer; otherwise the rows
    // expecting no scale members would also pass with an info that was never looked up.
    info.As<IMapLayerInfoFlags>()->put_HasLabels(VARIANT_TRUE);
    const std::map<long, ComPtr<IUnknown>> infos = {{1, info.As<IUnknown>()}};
    const std::string text = Document(1, L"Map", &infos);
    EXPECT_EQ(c.writesMin, At(text, "effectiveMinScale") != std::string::npos);
    EXPECT_EQ(c.writesMax, At(text, "effectiveMaxScale") != std::string::npos);
    EXPECT_NE(std::string::npos, text.find("\"hasLabels\":true"));
  }
}

TEST_F(LayerCapabilitiesJSONTest, PermissionFlagsComeFromTheLayerInfo) {
  // Without an info the layer counts as modifiable and without labels. With one, canModifyLayer
  // and hasLabels follow its flags, while canScaleSymbols stays false in all three rows.
  const struct {
    bool withInfo, modify, labels;
    const char* expected;
  } cases[] = {
      {false, false, false, R"("canModifyLayer":true,"canScaleSymbols":false,"hasLabels":false,)"},
      {true, true, false, R"("canModifyLayer":true,"canScaleSymbols":false,"hasLabels":false,)"},
      {true, false, true, R"("canModifyLayer":false,"canScaleSymbols":false,"hasLabels":true,)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ComPtr<IMapLayerInfo> info = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
    ComPtr<IMapLayerInfoFlags> flags = info.As<IMapLayerInfoFlags>();
    ASSERT_TRUE(flags);
    // The info is prepared in every row but handed over only when withInfo is set, so the first
    // row shows the defaults and not these flags.
    flags->put_CanModifyLayer(c.modify ? VARIANT_TRUE : VARIANT_FALSE);
    flags->put_HasLabels(c.labels ? VARIANT_TRUE : VARIANT_FALSE);
    // The layer info's own label setting is not the has-labels flag.
    info->put_ShowLabels(c.labels ? VARIANT_FALSE : VARIANT_TRUE);
    const std::map<long, ComPtr<IUnknown>> infos = {{1, info.As<IUnknown>()}};
    EXPECT_NE(std::string::npos, Document(1, L"Map", c.withInfo ? &infos : nullptr).find(c.expected));
  }
}

// "geometryProperties" of a feature class with a length field: "mapUnits" only with a unit.
TEST_F(LayerCapabilitiesJSONTest, GeometryPropertiesCarryTheUnitWhenThereIsOne) {
  ComPtr<ISpatialReferenceFactory2> factory = CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ASSERT_TRUE(factory);
  ComPtr<ISpatialReference> mercator;
  // The reference serves here only as a source for a unit; its unit is what appears as uwkid 9001
  // in the first case.
  ASSERT_EQ(S_OK, factory->CreateSpatialReference(3857, &mercator));
  IMELayer* layer = instance_->engine->Layer(2);
  ASSERT_TRUE(layer);
  ComPtr<IFeatureClass> featureClass;
  ASSERT_EQ(S_OK, layer->get_FeatureClass(&featureClass));
  // The unit decides only about mapUnits: in the second case the object closes right after units.
  // The length field decides about the whole object, so the third case expects none even though an
  // area field and a unit are set.
  const struct {
    const wchar_t* lengthField;
    ComPtr<IUnit> unit;
    const char* expected;  // null: no "geometryProperties"
  } cases[] = {
      {L"Shape_Length", UnitUtil::GetUnits(mercator),
       R"("hasGeometryProperties":true,"geometryProperties":{"shapeAreaFieldName":"Shape_Area","shapeLengthFieldName":"Shape_Length","units":"ovraMeters","mapUnits":{"uwkid":9001}})"},
      {L"Shape_Length", nullptr,
       R"("geometryProperties":{"shapeAreaFieldName":"Shape_Area","shapeLengthFieldName":"Shape_Length","units":"ovraMeters"},)"},
      {L"", UnitUtil::GetUnits(mercator), nullptr},
  };
  JSONSerializerRendix serializer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "none");
    // The facts are filled by hand and passed straight to WriteLayerCapabilities, so the length
    // field and the unit can vary while the sample layer stays as it is. The serializer is handed
    // over by address and therefore lives outside the loop.
    LayerSchemaFacts facts;
    facts.instance = instance_;
    facts.layerId = 2;
    facts.layer = layer;
    facts.capabilities = L"Map,Query";
    facts.featureClass = featureClass.get();
    facts.lengthFieldName = BString(c.lengthField);
    facts.areaFieldName = BString(L"Shape_Area");
    facts.unitsText = BString(L"ovraMeters");
    facts.unit = c.unit;
    facts.serializer = &serializer;
    ComPtr<IJSONObject> out = CreateJSONObject();
    WriteLayerCapabilities(facts, out);
    const std::string text = ToText(out);
    // The searches below look at fragments only; this makes sure that the text as a whole is
    // well-formed.
    EXPECT_TRUE(StrictJSON(text));
    if (c.expected)
      EXPECT_NE(std::string::npos, text.find(c.expected)) << text;
    else
      EXPECT_EQ(std::string::npos, At(text, "geometryProperties")) << text;
  }
}

}  // namespace
}  // namespace ovra
