// Level-of-detail infos of binning-capable layers, over a layer whose grids the test
// describes, and the grids of the sample map's feature layers in their layer documents.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Modelra/DataStatType.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerLogger.h>
#include <Servimo/LayerBinning.h>

#include <cmath>

#include <rapidjson/document.h>

#include "JSONWriterTestSupport.h"
#include "LayerDocumentTestSupport.h"
#include "SampleMapFixture.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::StrictJSON;
using json_test::ToText;

// Checks the level-of-detail entries that QueryJSONBinningReduction writes for a binning layer,
// first over fakes and then in a layer document of the sample map. FakeBinningLayer plays the
// layer, its capabilities, its aggregation source and its level provider in one object, and serves
// the Grid stored for a type as list objects. The tests fill its public members and then call Run,
// which compares result code and flag and returns the JSON text. Statistics are held by raw
// pointer, so they must outlive the layer; the constants at namespace scope do. The last test
// compares the cell sizes in the document with widths computed from the size of the world.
struct Statistic {
  const wchar_t* field;
  LONG type;
  const wchar_t* out;
};

// A statistic description of the statistics requests' own class.
ComPtr<IStatisticDescription> DescriptionOf(const Statistic& s) {
  ComPtr<IStatisticDescription> d = CreateAs<IStatisticDescription>(carto::CLSID_StatisticDescription);
  // A failed creation travels on as null, which get_Element reports as E_FAIL.
  if (!d) return d;
  d->put_StatisticFieldName(BString(s.field));
  d->put_StatisticType(s.type);
  d->put_OutStatisticFieldName(BString(s.out));
  return d;
}

// A list whose null entries cannot be read.
class FakeStatistics : public QzObject<IStatisticDescriptions> {
 public:
  // A null pointer in the list stands for an entry that counts in get_Count but fails when it is
  // read.
  explicit FakeStatistics(std::vector<const Statistic*> items) : items_(std::move(items)) {}
  HRESULT get_Count(LONG* count) override {
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT get_Element(LONG index, IStatisticDescription** description) override {
    *description = nullptr;
    // The output is already null here, so a failing read leaves no stale pointer. The index is
    // used as given and must lie below the count.
    if (!items_[index]) return E_FAIL;
    *description = DescriptionOf(*items_[index]).Detach();
    return *description ? S_OK : E_FAIL;
  }
  // The list is fixed at construction, so the methods that would change it are not implemented.
  HRESULT Add(IStatisticDescription*) override { return E_NOTIMPL; }
  HRESULT Insert(LONG, IStatisticDescription*) override { return E_NOTIMPL; }
  HRESULT Remove(LONG) override { return E_NOTIMPL; }
  HRESULT RemoveAll() override { return E_NOTIMPL; }

 private:
  std::vector<const Statistic*> items_;
};

// What one level-of-detail type offers: the spatial references it exists in, its statistics, and
// one schema value per level. The schema is shared by all the type's references.
struct Grid {
  std::vector<LONG> wkids;
  std::vector<const Statistic*> statistics;
  std::vector<double> schema;
};

// Four interfaces on one object, so the getters that return this object must add a reference for
// the caller. The three flags switch off one step each on the way from the layer to its level
// provider.
class FakeBinningLayer : public QzObject<IMEBinningLayer, IMEBinningCapabilities, IMEAggregationSource, IMELODProvider> {
 public:
  std::map<LONG, Grid> grids;
  // The types in the order they are reported. The map alone would give them sorted by key and
  // could not list a type that has no grid.
  std::vector<LONG> order;
  bool capabilities = true, supports = true, provider = true;

  HRESULT get_BinningCapabilities(IMEBinningCapabilities** out) override {
    *out = capabilities ? static_cast<IMEBinningCapabilities*>(this) : nullptr;
    if (*out) AddRef();
    // An absent part is reported as S_FALSE with a null pointer, not as a failure code, so the
    // serializer has to look beyond FAILED.
    return capabilities ? S_OK : S_FALSE;
  }
  HRESULT get_AggregationSource(IMEAggregationSource** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT get_Table(ITable** table) override {
    ComPtr<ITable> sample = table_;
    // Without a table the output pointer is left untouched and only S_FALSE tells the caller.
    return sample ? sample.CopyTo(table) : S_FALSE;
  }
  HRESULT get_SupportsLOD(VARIANT_BOOL* out) override {
    *out = supports ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_LODProvider(IMELODProvider** out) override {
    *out = provider ? static_cast<IMELODProvider*>(this) : nullptr;
    if (*out) AddRef();
    return provider ? S_OK : S_FALSE;
  }
  HRESULT get_LODTypes(ILongArray** types) override { return Longs(order, types); }
  // Indexing the map creates an empty Grid for a type not described, so such a type yields empty
  // lists rather than an error.
  HRESULT get_SpatialReferenceIds(LONG type, ILongArray** wkids) override { return Longs(grids[type].wkids, wkids); }
  // The new list goes out with its initial reference, the same convention that SetUp relies on
  // with Attach.
  HRESULT get_StatisticDescriptions(LONG type, IStatisticDescriptions** out) override {
    *out = new FakeStatistics(grids[type].statistics);
    return S_OK;
  }
  HRESULT get_LODSchema(LONG type, ISpatialReference* reference, IDoubleArray** schema) override {
    // Only the presence of the reference is checked; the values returned are the same whichever
    // reference is asked for.
    EXPECT_TRUE(reference);
    ComPtr<IDoubleArray> values = CreateAs<IDoubleArray>(CLSID_DoubleArray);
    for (double v : grids[type].schema) values->Add(v);
    *schema = values.Detach();
    return S_OK;
  }
  void SetTable(ITable* table) { table_ = table; }

 private:
  static HRESULT Longs(const std::vector<LONG>& in, ILongArray** out) {
    ComPtr<ILongArray> values = CreateAs<ILongArray>(CLSID_LongArray);
    for (LONG v : in) values->Add(v);
    *out = values.Detach();
    return S_OK;
  }
  ComPtr<ITable> table_;
};

// A table whose only use here is its object id field name.
class FakeTable : public QzObject<ITable> {
 public:
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT FindField(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // The one getter that answers; its name must turn up as "uniqueIdField" in the expected JSON.
  HRESULT get_OIDFieldName(BSTR* name) override { return BString(L"OBJECTID").CopyTo(name); }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
  HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
  HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
  HRESULT AddField(IField*) override { return E_NOTIMPL; }
  HRESULT get_Indexes(IIndexes**) override { return E_NOTIMPL; }
};

class BinningJSONTest : public ::testing::Test {
 protected:
  // A fresh layer for each test, with all three flags on, no types and a table that names its
  // object id field.
  void SetUp() override {
    layer_.Attach(new FakeBinningLayer());
    ComPtr<ITable> table;
    table.Attach(new FakeTable());
    layer_->SetTable(table);
  }
  // Runs the serializer on the layer, checks result code, flag and JSON syntax, and returns the
  // text for the test to compare.
  std::string Run(HRESULT expected, VARIANT_BOOL expectedFlag) {
    ComPtr<IJSONArray> infos = CreateJSONArray();
    // Starts as true so that an expected false shows that the serializer cleared it.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(expected, JSONSerializerRendix::QueryJSONBinningReduction(static_cast<IMEBinningLayer*>(layer_.get()), &flag, infos));
    EXPECT_EQ(expectedFlag, flag);
    const std::string text = ToText(infos);
    EXPECT_TRUE(StrictJSON(text));
    return text;
  }
  ComPtr<FakeBinningLayer> layer_;
};

const Statistic kSum{L"pop", ovraDataStatTypesum, L"SUM_pop"};
// Type 99 has no name: the entry is still written, with an empty "statisticType" but with its
// field and output name kept.
const Statistic kUnknown{L"pop", 99, L"X"};

TEST_F(BinningJSONTest, OneEntryPerTypeAndSpatialReference) {
  layer_->order = {3, 9};
  // Two spatial references give two entries with the same statistics, and the null statistic
  // leaves no trace. Of the schema 10, 20, 30 the first value is dropped, leaving levels 1 to 2
  // with 20 and 30.
  layer_->grids[3] = Grid{{4326, 3857}, {&kSum, nullptr, &kUnknown}, {10, 20, 30}};
  // The empty grid shows the lower bound: no schema values give a maximum level of 0, below the
  // minimum of 1, and an empty "lodSchema". Type 9 is written as "unknown".
  layer_->grids[9] = Grid{{4326}, {}, {}};
  const std::string text = Run(S_OK, VARIANT_TRUE);
  const std::string head = R"({"geohashField":"GDB_CELL_ID","countField":"COUNT_Shape",)"
                           R"("uniqueIdField":{"name":"OBJECTID","isSystemMaintained":true},)"
                           R"("supportsDynamicAggregations":true,)";
  const std::string statistics =
      R"("outStatistics":[{"statisticType":"sum","onStatisticField":"pop","outStatisticFieldName":"SUM_pop"},)"
      R"({"statisticType":"","onStatisticField":"pop","outStatisticFieldName":"X"}],)";
  EXPECT_EQ("[" + head + statistics +
                R"("lodType":"square","lodSR":{"wkid":4326},"levels":{"min":1,"max":2},"lodSchema":[20.0,30.0]},)" +
                head + statistics +
                R"("lodType":"square","lodSR":{"wkid":3857},"levels":{"min":1,"max":2},"lodSchema":[20.0,30.0]},)" +
                head +
                R"("outStatistics":[],"lodType":"unknown","lodSR":{"wkid":4326},"levels":{"min":1,"max":0},"lodSchema":[]}])",
            text);
}

TEST_F(BinningJSONTest, UnreadableElementsGoToTheEventLog) {
  layer_->order = {3};
  layer_->grids[3] = Grid{{4326}, {nullptr, &kSum}, {10, 20}};
  auto sink = std::make_shared<QzCapturingLogSink>();
  const int oldLevel = QzGetLogLevel();
  // The sink and level are process-wide, so both are put back right after the run and before any
  // assertion that could leave the test early.
  QzSetLogSink(sink);
  QzSetLogLevel(3);
  const std::string text = Run(S_OK, VARIANT_TRUE);
  QzSetLogSink(nullptr);
  QzSetLogLevel(oldLevel);
  // The unreadable description is skipped, the readable one kept.
  EXPECT_NE(std::string::npos, text.find(R"("outStatistics":[{"statisticType":"sum")")) << text;
  const auto records = sink->Records();
  // Exactly one record for the one unreadable entry. The assertion is fatal because the next lines
  // index the first record.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(L"EventLog", records[0].component);
  EXPECT_EQ(3, records[0].level);
  EXPECT_EQ(L"Editing HRESULT encountered in COMReadImpl.", records[0].text);
}

// No support and no capabilities both succeed with an empty array and a false flag. Support
// without a provider is a failure, and the flag then stays true.
TEST_F(BinningJSONTest, LayersWithoutLevelsOfDetail) {
  layer_->supports = false;
  EXPECT_EQ("[]", Run(S_OK, VARIANT_FALSE));
  layer_->supports = true;
  layer_->capabilities = false;
  EXPECT_EQ("[]", Run(S_OK, VARIANT_FALSE));
  layer_->capabilities = true;
  layer_->provider = false;
  EXPECT_EQ("[]", Run(E_FAIL, VARIANT_TRUE));
  ComPtr<IJSONArray> infos = CreateJSONArray();
  VARIANT_BOOL flag = VARIANT_TRUE;
  ComPtr<IJSONObject> notBinning = CreateJSONObject();
  // An object that is no binning layer fails as well, but here the flag is cleared, unlike in the
  // case without a provider.
  EXPECT_EQ(E_FAIL, JSONSerializerRendix::QueryJSONBinningReduction(notBinning, &flag, infos));
  EXPECT_EQ(VARIANT_FALSE, flag);
}

// A feature layer of the map offers the grids of the binning query: geohash cells in WGS 84
// (12 levels), squares and hexagons in Web Mercator and WGS 84 (30 levels), each level's cell
// half as wide as the one above; its document writes them and "supportsLod".
class SampleLayerGridsTest : public SampleMapFixture {};

TEST_F(SampleLayerGridsTest, FeatureLayerDocumentsWriteTheirGrids) {
  const std::string text = json_test::LayerDocumentText(instance_, 2, L"Map,Query");
  rapidjson::Document document;
  document.Parse(text.c_str());
  // Fatal, because the lookups below need these members to exist; the start of the document is
  // printed to show what came back instead.
  ASSERT_TRUE(document.IsObject() && document.HasMember("lodInfos")) << text.substr(0, 400);
  EXPECT_TRUE(document["advancedQueryCapabilities"]["supportsLod"].GetBool());
  const rapidjson::Value& infos = document["lodInfos"];
  // One row per expected entry, in document order, since rows and entries are compared by index.
  const struct {
    const char* type;
    int wkid;
    int levels;
    double world;  // the width of the world in the reference's unit
  } expected[] = {{"geohash", 4326, 12, 360.0},
                  {"flatHexagon", 3857, 30, 2 * M_PI * 6378137.0},
                  {"flatHexagon", 4326, 30, 360.0},
                  {"square", 3857, 30, 2 * M_PI * 6378137.0},
                  {"square", 4326, 30, 360.0},
                  {"pointyHexagon", 3857, 30, 2 * M_PI * 6378137.0},
                  {"pointyHexagon", 4326, 30, 360.0}};
  ASSERT_TRUE(infos.IsArray());
  // Must hold before the loop, which indexes the expected rows by the document's entry count.
  ASSERT_EQ(std::size(expected), infos.Size());
  for (rapidjson::SizeType i = 0; i < infos.Size(); ++i) {
    const auto& e = expected[i];
    const rapidjson::Value& info = infos[i];
    SCOPED_TRACE(std::string(e.type) + " " + std::to_string(e.wkid));
    EXPECT_STREQ(e.type, info["lodType"].GetString());
    EXPECT_EQ(e.wkid, info["lodSR"]["wkid"].GetInt());
    // The sample layer's own object id field is expected here, not the name the fake table gives.
    EXPECT_STREQ("fid", info["uniqueIdField"]["name"].GetString());
    EXPECT_EQ(0u, info["outStatistics"].Size());
    EXPECT_EQ(1, info["levels"]["min"].GetInt());
    EXPECT_EQ(e.levels, info["levels"]["max"].GetInt());
    const rapidjson::Value& schema = info["lodSchema"];
    // Guards the access by level below: level 1 sits at index 0.
    ASSERT_EQ(static_cast<rapidjson::SizeType>(e.levels), schema.Size());
    for (int level = 1; level <= e.levels; ++level) {
      // A geohash level of n characters halves the longitude ceil(5n / 2) times.
      const int halvings = std::string(e.type) == "geohash" ? (5 * level + 1) / 2 : level;
      // The width is the world divided by two to the power of the halvings. Geohash level 1 halves
      // 3 times, 360 / 8 = 45 degrees, and level 2 halves 5 times, 11.25 degrees; a square at
      // level 1 is 180 degrees wide. The tolerance scales with the world, so that degrees and
      // metres are held to the same relative measure.
      EXPECT_NEAR(e.world / std::ldexp(1.0, halvings), schema[level - 1].GetDouble(), 1e-9 * e.world) << level;
    }
  }
}

}  // namespace
}  // namespace ovra
