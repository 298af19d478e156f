// The service root over the sample map: errors, names, depth, time, 3D object tables and
// concurrent requests that refresh the service item.
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerEnvironment.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "JSONWriterTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/MapServiceLoader.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// A group layer holding one sublayer, `depth` levels down (no layer definition).
class NestedGroup final : public QzObject<IMELayer, IMELayerContainer> {
 public:
  // The level `invalidDepth` levels down reports itself invalid.
  explicit NestedGroup(int depth, int invalidDepth = -1) : depth_(depth), invalidDepth_(invalidDepth) {}
  // The levels all share one name, so tests tell them apart by count and position.
  HRESULT get_Name(BSTR* name) override { return BString(L"level").CopyTo(name); }
  // depth_ is the number of levels still below this one, and it is this number that is compared.
  // With NestedGroup(3, 2) the top has 3 and is valid, its child has 2 and is invalid, and the
  // levels with 1 and 0 are valid again. The default -1 matches no level.
  HRESULT get_Valid(VARIANT_BOOL* valid) override {
    *valid = depth_ == invalidDepth_ ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  // Absent parts are answered with a null output and S_FALSE, here and in the getters below. The
  // output is set in each case, so a caller never reads an uninitialised pointer.
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override {
    *definition = nullptr;
    return S_FALSE;
  }
  HRESULT get_TypeText(BSTR* text) override { return BString(L"Group Layer").CopyTo(text); }
  HRESULT get_Capabilities(LONG* flags) override {
    *flags = 0;
    return S_OK;
  }
  HRESULT get_Extent(IEnvelope** extent) override {
    *extent = nullptr;
    return S_FALSE;
  }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    *featureClass = nullptr;
    return S_FALSE;
  }
  HRESULT get_GeometryType(LONG* type) override {
    *type = 0;
    return S_OK;
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    *time = nullptr;
    return S_FALSE;
  }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override {
    *connection = nullptr;
    return S_FALSE;
  }
  HRESULT get_ConnectionError(BSTR* text) override { return BString(L"").CopyTo(text); }
  // One child per level until depth_ reaches 0; that innermost group is an empty container.
  HRESULT get_LayerCount(LONG* count) override {
    *count = depth_ > 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT get_Layer(LONG index, IMELayer** layer) override {
    // Keeps the depth from going below 0, where the count above would stop matching the children
    // handed out.
    if (index != 0 || depth_ == 0) return E_INVALIDARG;
    *layer = QzMakeObject<NestedGroup, IMELayer>(depth_ - 1, invalidDepth_).Detach();
    return S_OK;
  }
  HRESULT GetLayers(const IID*, VARIANT_BOOL, IEnumMELayer**) override { return E_NOTIMPL; }

 private:
  int depth_, invalidDepth_;
};

// Builds the service root from the fixture's service and instance and reads it back as JSON. Tests
// change the instance or the map definition and call Root() again to see the effect.
class RootDocumentTest : public SampleMapFixture {
 protected:
  // A new serializer and output for each call, so a second Root() in the same test shows the
  // current settings and nothing left from the first.
  std::string Root(HRESULT expected = S_OK) {
    ComPtr<IJSONObject> out = CreateJSONObject();
    JSONSerializerRendix serializer;
    EXPECT_EQ(expected, serializer.QueryJSONMapService(service_, instance_, L"Map,Query", out));
    return json_test::ToText(out);
  }
  static rapidjson::Document Parse(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    return document;
  }
  // The member's JSON text; "<missing>" when the document has none.
  static std::string Member(const std::string& text, const char* name) {
    rapidjson::Document document = Parse(text);
    // HasMember may only be asked of an object, and a failed parse leaves a null value, so the
    // type is tested first.
    if (!document.IsObject() || !document.HasMember(name)) return "<missing>";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document[name].Accept(writer);
    return buffer.GetString();
  }
  // Fetched on first use and then kept in definition_, which owns it; the raw pointer returned is
  // valid as long as the fixture. Changes made through it appear in the next Root().
  ICIMMapDefinition* Definition() {
    if (!definition_) instance_->engine->GetMap()->get_MapDefinition(&definition_);
    return definition_.get();
  }
  ComPtr<ICIMMapDefinition> definition_;
};

// A member put in beforehand makes an untouched output visible: {"kept":1} must come out unchanged
// after the failed calls. A missing argument gives E_INVALIDARG, an instance without an engine
// E_FAIL.
TEST_F(RootDocumentTest, MissingInstanceOrEngineLeaveTheOutputAlone) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  out->AddLong(BString(L"kept"), 1);
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONMapService(service_, nullptr, L"", out));
  EXPECT_EQ(E_INVALIDARG, serializer.QueryJSONMapService(service_, instance_, L"", nullptr));
  ServiceInstance bare;
  EXPECT_EQ(E_FAIL, serializer.QueryJSONMapService(service_, &bare, L"", out));
  EXPECT_EQ(R"({"kept":1})", json_test::ToText(out));
}

TEST_F(RootDocumentTest, LayersDepthFirstWithTheirGroupsAndTables) {
  const std::string text = Root();
  ASSERT_TRUE(json_test::StrictJSON(text));
  rapidjson::Document root = Parse(text);
  // In this sample the ids equal the positions: the group at 1 lists 2 as its sublayer, and layer
  // 2 names 1 as its parent. A layer at the top has parent -1, and one that is no group writes
  // "subLayerIds" as null.
  const auto& layers = root["layers"];
  ASSERT_EQ(3u, layers.Size());
  EXPECT_STREQ("Boundaries", layers[1]["name"].GetString());
  EXPECT_EQ(-1, layers[1]["parentLayerId"].GetInt());
  ASSERT_TRUE(layers[1]["subLayerIds"].IsArray());
  EXPECT_EQ(2, layers[1]["subLayerIds"][0].GetInt());
  EXPECT_EQ(1, layers[2]["parentLayerId"].GetInt());
  EXPECT_TRUE(layers[0]["subLayerIds"].IsNull());
  EXPECT_STREQ("ovraGeometryPoint", layers[0]["geometryType"].GetString());
  EXPECT_EQ(50000000.0, layers[1]["minScale"].GetDouble());
  // A group has no geometry, so the member is left out and not written as null.
  EXPECT_FALSE(layers[1].HasMember("geometryType"));
  ASSERT_EQ(1u, root["tables"].Size());
  EXPECT_STREQ("Table", root["tables"][0]["type"].GetString());
  EXPECT_FALSE(root.HasMember("timeInfo"));  // the map's definition has no time settings
  EXPECT_FALSE(root["singleFusedMapCache"].GetBool());
  EXPECT_FALSE(root.HasMember("minLOD"));
  EXPECT_TRUE(root["supportsQueryDataElements"].GetBool());
}

TEST_F(RootDocumentTest, SettingsOfTheInstance) {
  struct Case {
    VARIANT_BOOL exportTiles;
    int32_t antialiasing, textAntialiasing;
    const char *mode, *textMode;
  } cases[] = {{VARIANT_FALSE, 2, 2, "Fast", "Force"},
               {VARIANT_TRUE, 8, 1, "Best", "Normal"},
               {VARIANT_FALSE, 0, 0, "None", "None"}};
  for (const Case& c : cases) {
    // The count of 500 is set in all three cases but may appear only where exporting tiles is
    // allowed. The instance is changed in place, so each case sets the four fields again.
    instance_->ExportTilesAllowed = c.exportTiles;
    instance_->MaxExportTilesCount = 500;
    instance_->AntialiasingMode = c.antialiasing;
    instance_->TextAntialiasingMode = c.textAntialiasing;
    ComPtr<IJSONObject> out = CreateJSONObject();
    ASSERT_EQ(S_OK, JSONSerializerRendix().QueryJSONMapService(service_, instance_, L"", out));
    rapidjson::Document root = Parse(json_test::ToText(out));
    EXPECT_EQ(c.exportTiles == VARIANT_TRUE, root["exportTilesAllowed"].GetBool());
    EXPECT_EQ(c.exportTiles == VARIANT_TRUE, root.HasMember("maxExportTilesCount"));
    EXPECT_STREQ(c.mode, root["documentInfo"]["AntialiasingMode"].GetString());
    EXPECT_STREQ(c.textMode, root["documentInfo"]["TextAntialiasingMode"].GetString());
    // The capabilities argument was empty, and the member is still written as empty text.
    EXPECT_STREQ("", root["capabilities"].GetString());
  }
}

TEST_F(RootDocumentTest, NamesWithQuotesControlCharactersAndAstralTextStayWhole) {
  // The space after \x01 ends the hexadecimal escape, which would otherwise take in following hex
  // digits. The last symbol lies outside the 16-bit range, so it needs a surrogate pair where
  // wchar_t has 16 bits.
  const std::wstring name = L"A \"quoted\"\t\x01 name \\ \U0001F30D end";
  ComPtr<ICIMLayerDefinition> layer;
  ASSERT_EQ(S_OK, instance_->engine->Layer(0)->get_LayerDefinition(&layer));
  ASSERT_EQ(S_OK, layer->put_Name(name.c_str()));
  const std::string text = Root();
  ASSERT_TRUE(json_test::StrictJSON(text));
  // Compared after parsing, so the test does not depend on which escape form the writer picks,
  // only on the name coming back whole.
  EXPECT_EQ(ole::ToUtf8(name), Parse(text)["layers"][0]["name"].GetString());
}

TEST_F(RootDocumentTest, GroupsNestedAThousandDeepAreAllWritten) {
  // The container passed in gets no entry itself: its descendants with depths 999 down to 0 make
  // the 1000 entries. The result also shows that the walk has no depth limit below that number.
  ComPtr<IMELayerContainer> top = QzMakeObject<NestedGroup, IMELayerContainer>(1000);
  ComPtr<IJSONArray> layers = CreateJSONArray();
  JSONSerializerRendix serializer;
  EXPECT_EQ(S_OK, serializer.AddJSONRootSubLayers(instance_, top, layers));
  LONG count = 0;
  layers->GetCount(&count);
  EXPECT_EQ(1000, count);
  EXPECT_TRUE(json_test::StrictJSON(json_test::ToText(layers)));
}

TEST_F(RootDocumentTest, AnInvalidSublayerKeepsItsIdButGetsNoEntry) {
  // Depths run 3, 2, 1, 0 from the top, and the group with 2 is invalid. The top still lists its
  // id, and the walk goes on below it, so the entries for 1 and 0 are written.
  ComPtr<IMELayer> top = QzMakeObject<NestedGroup, IMELayer>(3, 2);
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> entry = CreateJSONObject();
  ASSERT_EQ(S_OK, serializer.QueryJSONRootLayerEntry(instance_, top, nullptr, entry));
  EXPECT_EQ(1u, Parse(json_test::ToText(entry))["subLayerIds"].Size());  // the invalid group
  ComPtr<IJSONArray> layers = CreateJSONArray();
  serializer.AddJSONRootSubLayers(instance_, top.As<IMELayerContainer>(), layers);
  LONG count = 0;
  layers->GetCount(&count);
  EXPECT_EQ(2, count);  // its two sublayers, not the invalid group itself
  ComPtr<IJSONObject> invalid = CreateJSONObject();
  // Asked for directly, an invalid layer gives S_FALSE and an output without members, which lets
  // the walk skip it without treating it as a failure.
  EXPECT_EQ(S_FALSE, serializer.QueryJSONRootLayerEntry(instance_, QzMakeObject<NestedGroup, IMELayer>(0, 0), nullptr,
                                                        invalid));
  EXPECT_EQ("{}", json_test::ToText(invalid));
}

TEST_F(RootDocumentTest, TimeAwareMapWritesItsTimeInfo) {
  // Setting this object is what makes the map time-aware; the extent does not come from it but
  // from the layers.
  ComPtr<ICIMTimeDimension> time = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
  time->put_TimeInterval(2.5);
  time->put_TimeIntervalUnits(5);
  time->put_TimeZone(L"UTC");
  time->put_RespectsDaylightSavingTime(VARIANT_FALSE);
  ASSERT_EQ(S_OK, Definition()->putref_TimeDimension(time));
  rapidjson::Document root = Parse(Root());
  ASSERT_TRUE(root.HasMember("timeInfo"));
  const auto& info = root["timeInfo"];
  // The cities layer's extent, 2000-01-01 to 2001-01-01.
  ASSERT_EQ(2u, info["timeExtent"].Size());
  // Milliseconds since 1970: the two ends lie 31622400000 apart, which is 366 days, as 2000 was a
  // leap year.
  EXPECT_EQ(946684800000.0, info["timeExtent"][0].GetDouble());
  EXPECT_EQ(978307200000.0, info["timeExtent"][1].GetDouble());
  EXPECT_STREQ("UTC", info["timeReference"]["timeZone"].GetString());
  EXPECT_STREQ("ovraTimeRelationOverlaps", info["timeRelation"].GetString());
  EXPECT_EQ(2.5, info["defaultTimeInterval"].GetDouble());
  EXPECT_STREQ("ovraTimeUnitsDays", info["defaultTimeIntervalUnits"].GetString());
  EXPECT_STREQ("ovraTimeUnitsDays", info["defaultTimeWindowUnits"].GetString());  // one units code for both
  EXPECT_FALSE(info["hasLiveData"].GetBool());
  EXPECT_STREQ("past", info["liveModeOffsetDirection"].GetString());

  // Without a zone: "timeReference" null; units 0: unknown.
  time->put_TimeZone(L"");
  time->put_TimeIntervalUnits(0);
  root = Parse(Root());
  EXPECT_TRUE(root["timeInfo"]["timeReference"].IsNull());
  EXPECT_STREQ("ovraTimeUnitsUnknown", root["timeInfo"]["defaultTimeIntervalUnits"].GetString());
}

// Calls the held object for every creation: stands in for a registered class.
QzClassFactoryFn Serving(ComPtr<IUnknown> object) {
  // The lambda holds its own reference, so the object lives as long as the registration. Each
  // creation is a QueryInterface on that one object, so all callers share it and its state.
  return [object](IUnknown*, REFIID iid, void** out) { return object->QueryInterface(iid, out); };
}

// Says yes to each table and feature class, so a table missing from the root can only have been
// dropped because of this answer.
class EverythingIs3D final : public QzObject<I3DObjectUtility> {
 public:
  HRESULT IsObject3DTable(ITable*, VARIANT_BOOL* result) override {
    *result = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT IsObject3DFeatureClass(IFeatureClass*, VARIANT_BOOL* result) override {
    *result = VARIANT_TRUE;
    return S_OK;
  }
};

TEST_F(RootDocumentTest, WithoutA3DObjectUtilityEveryTableIsListed) {
  const CLSID clsid = tabulon::CLSID_Object3DUtility;
  // The working utility is created before its class is unregistered; afterwards there would be no
  // way to get it for the restoring step at the end.
  ComPtr<IUnknown> real = Create3DObjectUtility().As<IUnknown>();
  ASSERT_TRUE(real);
  QzUnregisterClass(clsid);
  // With no class registered the question cannot be asked, and the table stays in the list instead
  // of the request failing.
  EXPECT_EQ(1u, Parse(Root())["tables"].Size());
  QzRegisterClass(clsid, L"Object3DUtility", Serving(QzMakeObject<EverythingIs3D, IUnknown>()));
  EXPECT_EQ(0u, Parse(Root())["tables"].Size());  // a table serving 3D objects is left out
  // The class registry is shared by the whole process, so the real utility goes back in for later
  // tests. The last check confirms that it answers again and the table is listed.
  QzUnregisterClass(clsid);
  QzRegisterClass(clsid, L"Object3DUtility", Serving(real));
  EXPECT_EQ(1u, Parse(Root())["tables"].Size());
}

// "mapUnits" follows the map's spatial reference: its angular or linear unit, nothing for
// a reference without one.
TEST_F(RootDocumentTest, MapUnitsAreTheUnitOfTheMapsSpatialReference) {
  // The expected text starts with the member before "mapUnits", which pins its position too. In
  // EPSG numbering 9122 is the degree, 9001 the metre and 9002 the foot.
  const struct {
    const wchar_t* reference;
    const char* units;  // null: no "mapUnits"
  } cases[] = {
      {L"{\"wkid\":4326}", R"("supportsQueryDataElements":true,"mapUnits":{"uwkid":9122})"},
      {L"{\"wkid\":3857}", R"("supportsQueryDataElements":true,"mapUnits":{"uwkid":9001})"},
      {L"{\"wkid\":2222}", R"("supportsQueryDataElements":true,"mapUnits":{"uwkid":9002})"},
      {L"{\"wkt\":\"LOCAL_CS[\\\"site\\\",UNIT[\\\"metre\\\",1]]\"}", nullptr},
  };
  for (const auto& c : cases) {
    // Names the reference in the failure message, since the cases share the same checks.
    SCOPED_TRACE(ole::ToUtf8(c.reference));
    ASSERT_EQ(S_OK, Definition()->put_SpatialReference(BString(c.reference)));
    const std::string text = Root();
    ASSERT_TRUE(json_test::StrictJSON(text));
    if (c.units)
      EXPECT_NE(std::string::npos, text.find(c.units)) << text;
    else
      EXPECT_FALSE(Parse(text).HasMember("mapUnits")) << text;
  }
}

// The map's spatial reference, in "spatialReference" and in the extents, carries its
// tolerances, false origins and resolutions: steps of 0.0001 m in the system's linear unit
// (as OGR gives it), 1e-9 degree for geographic systems.
TEST_F(RootDocumentTest, SpatialReferencesCarryTheirResolutionAndTolerance) {
  // One geographic system, one in metres and one in feet, so a writer that ignored the linear unit
  // would fail on the last.
  for (const int code : {4326, 3857, 2222}) {
    SCOPED_TRACE(code);
    OGRSpatialReference ogr;
    ASSERT_EQ(OGRERR_NONE, ogr.importFromEPSG(code));
    // Units are steps per unit of the system. For metres this gives 10000, for 2222 with a foot of
    // 0.3048 m it gives 3048, and for degrees 1e9. The tolerance is ten steps: 0.001 m, about
    // 0.00328 ft or 1e-8 degree.
    const double xyUnits = ogr.IsGeographic() ? 1e9 : 10000.0 * ogr.GetLinearUnits();
    ASSERT_EQ(S_OK, Definition()->put_SpatialReference(BString(L"{\"wkid\":" + std::to_wstring(code) + L"}")));
    const rapidjson::Document root = Parse(Root());
    for (const char* where : {"/spatialReference", "/initialExtent/spatialReference", "/fullExtent/spatialReference"}) {
      SCOPED_TRACE(where);
      // Get returns null when a part of the path is missing, so the pointer is tested before it is
      // used.
      const rapidjson::Value* sr = rapidjson::Pointer(where).Get(root);
      ASSERT_TRUE(sr && sr->IsObject());
      // rapidjson asserts on reading a value as the wrong type, so the types are checked first and
      // a wrong member becomes a test failure and not an abort.
      ASSERT_TRUE((*sr)["xyUnits"].IsNumber() && (*sr)["xyTolerance"].IsNumber() && (*sr)["falseX"].IsNumber());
      EXPECT_EQ(code, (*sr)["wkid"].GetInt());
      EXPECT_DOUBLE_EQ(xyUnits, (*sr)["xyUnits"].GetDouble());
      EXPECT_DOUBLE_EQ(10.0 / xyUnits, (*sr)["xyTolerance"].GetDouble());
      if (ogr.IsGeographic()) {
        EXPECT_EQ(-180.0, (*sr)["falseX"].GetDouble());
        EXPECT_EQ(-90.0, (*sr)["falseY"].GetDouble());
      }
      // Heights and measures do not follow the horizontal system: origin, steps and the tolerance
      // of 0.001 are the same for the three codes.
      EXPECT_EQ(-100000, (*sr)["falseZ"].GetInt());
      EXPECT_EQ(10000, (*sr)["zUnits"].GetInt());
      EXPECT_EQ(-100000, (*sr)["falseM"].GetInt());
      EXPECT_EQ(10000, (*sr)["mUnits"].GetInt());
      EXPECT_DOUBLE_EQ(0.001, (*sr)["zTolerance"].GetDouble());
      EXPECT_DOUBLE_EQ(0.001, (*sr)["mTolerance"].GetDouble());
    }
  }
}

// A floor-aware map writes its default floor filter's switch; a map without floor-aware
// properties writes no member.
TEST_F(RootDocumentTest, FloorAwareMapWritesItsDefaultFloorFilter) {
  EXPECT_FALSE(Parse(Root()).HasMember("floorAwareMapProperties"));
  ComPtr<ICIMMap> map = ComPtr<ICIMMapDefinition>(Definition()).As<ICIMMap>();
  ASSERT_TRUE(map);
  auto floors = CreateAs<ICIMFloorAwareMapProperties>(CLSID_CIMFloorAwareMapProperties);
  ASSERT_TRUE(floors);
  ASSERT_EQ(S_OK, map->putref_FloorAwareMapProperties(floors.get()));
  // Properties without a filter still write the member, as an empty object, which differs from a
  // map that has no such properties.
  EXPECT_EQ("{}", Member(Root(), "floorAwareMapProperties"));
  auto filter = CreateAs<ICIMFloorFilter>(CLSID_CIMFloorFilter);
  ASSERT_TRUE(filter);
  ASSERT_EQ(S_OK, floors->putref_FloorFilter(filter.get()));
  // The filter is switched after it was attached, so its state has to be read on each request. A
  // disabled filter is written as false and not left out.
  for (const bool enabled : {true, false}) {
    filter->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(std::string(R"({"defaultFloorFilterSettings":{"isEnabled":)") + (enabled ? "true" : "false") + "}}",
              Member(Root(), "floorAwareMapProperties"));
  }
}

// Gives the instance a host configuration in which its service has item info, so that the root's
// description, credits and keywords have a source.
class ItemInfoTest : public RootDocumentTest {
 protected:
  void SetUp() override {
    // The base comes first because it provides instance_. The service name must equal the one in
    // the configuration below for the two to belong together.
    RootDocumentTest::SetUp();
    instance_->serviceName = String(L"Countries");
    auto configuration = std::make_shared<HostConfiguration>();
    HostServiceConfiguration service;
    service.name = L"Countries";
    service.itemInfo.present = true;
    service.itemInfo.description = L"World \"countries\"";
    service.itemInfo.tags = {L"world", L"borders"};
    service.itemInfo.credits = L"Natural data";
    configuration->services.push_back(service);
    QzInstallHostConfiguration(configuration);
  }
  void TearDown() override {
    // The configuration is process-wide; it is removed before the base takes the fixture down, so
    // later tests start without it.
    QzInstallHostConfiguration(nullptr);
    RootDocumentTest::TearDown();
  }
};

TEST_F(ItemInfoTest, RefreshReplacesTheCachedItem) {
  ComPtr<IUnknown> item;
  // The first argument decides between reading the cache and refreshing it. Nothing has been
  // loaded yet, so a plain read finds nothing and says S_FALSE.
  EXPECT_EQ(S_FALSE, GetServiceItemInfo(false, instance_, &item));
  EXPECT_EQ(S_OK, GetServiceItemInfo(true, instance_, &item));
  ComPtr<IUnknown> cached;
  EXPECT_EQ(S_OK, GetServiceItemInfo(false, instance_, &cached));
  // The same pointer shows that the second read came from the cache and did not build a new item.
  EXPECT_EQ(item.get(), cached.get());
  rapidjson::Document root = Parse(Root());
  EXPECT_STREQ("World \"countries\"", root["serviceDescription"].GetString());
  EXPECT_STREQ("Natural data", root["copyrightText"].GetString());
  // The tags become one text, joined by a comma without a space.
  EXPECT_STREQ("world,borders", root["documentInfo"]["Keywords"].GetString());
  QzInstallHostConfiguration(std::make_shared<HostConfiguration>());  // the service is gone
  // A refresh that finds no service must also empty the cache; otherwise the plain read on the
  // next line would still return the old item.
  EXPECT_EQ(S_FALSE, GetServiceItemInfo(true, instance_, &item));
  EXPECT_EQ(S_FALSE, GetServiceItemInfo(false, instance_, &cached));
}

TEST_F(ItemInfoTest, ConcurrentRootRequestsRefreshTheItemSafely) {
  // Serves as the reference that each concurrent answer must equal byte for byte.
  const std::string first = Root();  // builds the cached service description once
  ASSERT_TRUE(json_test::StrictJSON(first));
  std::atomic<int> different{0};
  std::vector<std::thread> threads;
  // Six threads with 25 requests each make 150 runs. Each has its own output and serializer, so
  // what the threads share is the service, the instance and the item cached behind it.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        ComPtr<IJSONObject> out = CreateJSONObject();
        JSONSerializerRendix serializer;
        // Differences are only counted here and checked on the main thread after the join; a torn
        // or half-refreshed item would show as a changed text.
        if (serializer.QueryJSONMapService(service_, instance_, L"Map,Query", out) != S_OK ||
            json_test::ToText(out) != first)
          ++different;
      }
    });
  // The threads hold references to first, different and the fixture, so they have to end before
  // the test returns.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, different.load());
}

}  // namespace
}  // namespace ovra
