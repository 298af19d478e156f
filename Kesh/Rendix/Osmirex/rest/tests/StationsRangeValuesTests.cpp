// Range and parameter values and historic moments on samples/stations.msd: the layer
// "Stations" (0) declares the range "Elevation", draws "basin IN (::basins) AND band >=
// ::minband" and keeps an archive of its rows. Exported pixels (decoded by GDAL) and query
// answers (checked with SQLite through the GeoPackage) change with the request's ranges,
// values and moment.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/RangeParameterValues.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Sends export, query, identify, find and feature requests to a service whose engine SetUp opens
// from the stations document, and checks the answers against SQL run on the GeoPackage. The case
// tables hold JSON fragments that begin with a comma, which the helpers append to a fixed request
// body before closing it. PaintedAt reads exported pixels, QueryCount, QueryValues and SearchNames
// read JSON answers, and SqliteColumn supplies expected rows. A helper that gets no usable answer
// returns a marker or an empty list, and those that take a Refused record the code and message
// there.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

// The four squares' centres, in the order of their object ids.
struct Station {
  const char* name;
  // Degrees of longitude and latitude. The order of the entries is also the order of the flags in
  // the expected lists of painted stations.
  double x, y;
} const kStations[] = {{"North river", -140, 40}, {"North lake", -40, 40}, {"South river", 40, -40},
                       {"South lake", 140, -40}};

// The code and message of a refused request.
struct Refused {
  // Stays 0 until a helper meets an answer without the result it wanted, so a 400 read from it was
  // put there by the helper.
  LONG code = 0;
  std::wstring message;
};

// The first column of an SQLite query on the sample's GeoPackage, as text.
std::vector<std::string> SqliteColumn(const std::string& sql) {
  std::vector<std::string> values;
  // Opened read-only, so the checks cannot change the rows the service is reading.
  GDALDatasetUniquePtr ds(GDALDataset::Open((test::SamplesDir() / "stations.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* result = ds ? ds->ExecuteSQL(sql.c_str(), nullptr, nullptr) : nullptr;
  // A file that does not open and a statement that fails both give an empty list, the same as a
  // query without rows.
  if (!result) return values;
  for (auto& feature : *result) values.push_back(feature->GetFieldAsString(0));
  // The result layer belongs to the dataset and is released before the dataset closes. The values
  // were copied into strings, so they outlive it.
  ds->ReleaseResultSet(result);
  return values;
}

// The count SQLite gives for `where` on the sample's table.
long SqliteCount(const std::string& where) {
  const std::vector<std::string> count = SqliteColumn("SELECT COUNT(*) FROM stations WHERE " + where);
  // COUNT(*) gives exactly one row when it runs, so any other size means the statement failed, and
  // -1 cannot be taken for a real count.
  return count.size() == 1 ? std::stol(count[0]) : -1;
}

// Gives each test its own service, with the first instance's engine replaced by one over the
// stations map.
class StationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessAttach();
    object_ = NewServiceObject();
    // A plain pointer into the object just created; object_ holds the reference that keeps it
    // alive.
    service_ = ServiceOf(object_.get());
    instance_ = service_->instances.instances.front();
    ComPtr<IProjectDocument> document = CreateProjectDocument();
    ASSERT_TRUE(document);
    ASSERT_EQ(S_OK, document->Open(SamplePath("stations.msd").c_str(), 0));
    ComPtr<IEnumCIMItems> items;
    document->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    // Takes the first map of the document, the one the engine is built on.
    items->Next(&item);
    ComPtr<IMEMap> map;
    ASSERT_EQ(S_OK, CreateMEMap(item.As<ICIMMapDefinition>(), document.As<ICIMRepository>(), &map));
    // Only the engine is exchanged, so requests still pass through the dispatcher and the instance
    // as usual.
    instance_->engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{},
                                                            document.As<ICIMRepository>(), false);
    // Keeps a reference to the document while the test sends its requests, since the engine works
    // on its repository.
    document_ = document;
  }

  // Which of `points` an export of the world at one pixel a degree paints red.
  std::vector<bool> PaintedAt(const std::wstring& extra, const std::vector<std::pair<double, double>>& points,
                              Refused* refusal = nullptr) {
    const std::wstring input = L"{\"size\": \"360,180\", \"bbox\": \"-180,-90,180,90\", \"format\": \"png32\"" +
                               extra + L"}";
    RESTAnswer answer = Dispatch(service_, kCapabilities, L"export", L"", input.c_str(), L"image");
    std::vector<bool> painted;
    // An image comes back as an array. Anything else counts as a refusal and gives an empty list,
    // which differs from a list of false flags for an image with nothing painted.
    if (answer.response.vt != VT_ARRAY) {
      if (refusal) *refusal = {answer.ErrorCode(), answer.ErrorMessage()};
      return painted;
    }
    void* data = nullptr;
    SAFEARRAY* array = answer.response.parray;
    EXPECT_EQ(S_OK, SafeArrayAccessData(array, &data));
    // The bytes are copied out before the array is unlocked, and the copy has to live until the
    // in-memory file is removed.
    const std::string bytes(static_cast<const char*>(data), array->rgsabound[0].cElements);
    SafeArrayUnaccessData(array);
    const char* path = "/vsimem/stations-export.png";
    // FALSE leaves the buffer with the caller: GDAL reads straight from bytes and does not free
    // it.
    VSILFILE* file = VSIFileFromMemBuffer(path, reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                          bytes.size(), FALSE);
    // Closes the handle only; the file stays in memory under its path for GDAL to open.
    VSIFCloseL(file);
    GDALDatasetUniquePtr image(GDALDataset::Open(path, GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_TRUE(image);
    if (image) {
      EXPECT_EQ(360, image->GetRasterXSize());
      // At one pixel a degree the column is x + 180 and the row is 90 - y, since rows count down
      // from the north. North river at -140, 40 is read at column 40, row 50.
      for (const auto& [x, y] : points) {
        GByte rgb[3] = {0, 0, 0};
        // GDAL numbers bands from 1, and the loop reads the first three and leaves the alpha band
        // alone.
        for (int band = 0; band < 3; ++band)
          EXPECT_EQ(CE_None, image->GetRasterBand(band + 1)->RasterIO(GF_Read, static_cast<int>(x + 180),
                                                                      static_cast<int>(90 - y), 1, 1, &rgb[band], 1,
                                                                      1, GDT_Byte, 0, 0));
        // The limits leave room for shades of red. White fails on its green and blue, and an
        // unpainted black or transparent zero fails on its red.
        painted.push_back(rgb[0] > 150 && rgb[1] < 100 && rgb[2] < 100);
      }
    }
    // The dataset is closed before its file is removed. The path is the same for each export, so
    // the file must be gone before the next call.
    image.reset();
    VSIUnlink(path);
    return painted;
  }
  // Which of the four stations it paints.
  std::vector<bool> Painted(const std::wstring& extra, Refused* refusal = nullptr) {
    std::vector<std::pair<double, double>> centres;
    for (const Station& station : kStations) centres.emplace_back(station.x, station.y);
    return PaintedAt(extra, centres, refusal);
  }

  // The count layers/0/query answers.
  long QueryCount(const std::wstring& extra, Refused* refusal = nullptr) {
    const std::wstring input = L"{\"where\": \"1=1\", \"returnCountOnly\": true" + extra + L"}";
    // The JSON object passed last is a temporary that this call keeps only until the statement
    // ends; the count is read through the answer.
    RESTAnswer answer = Dispatch(service_, kCapabilities, L"layers/0", L"query", input.c_str(), L"json",
                                 CreateJSONObject().get());
    LONG count = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (answer.Json()) answer.Json()->GetLong(BString(L"count"), &count, &found);
    // An answer without a count is treated as refused and gives -1, while a count of 0 is a valid
    // result.
    if (!found && refusal) *refusal = {answer.ErrorCode(), answer.ErrorMessage()};
    return found ? count : -1;
  }

  // The values of `field` of the features layers/0/query answers, or the refusal.
  std::vector<std::string> QueryValues(const std::wstring& extra, const wchar_t* field, Refused* refusal = nullptr) {
    const std::wstring input = L"{\"where\": \"1=1\", \"outFields\": \"*\", \"returnGeometry\": false" + extra + L"}";
    RESTAnswer answer = Dispatch(service_, kCapabilities, L"layers/0", L"query", input.c_str(), L"json",
                                 CreateJSONObject().get());
    std::vector<std::string> values;
    ComPtr<IJSONObject> body = answer.Object();
    // The answer may carry a JSON object or only the bytes of its text. In the second case the
    // text is parsed here, and a text that does not parse leaves body null, which ends as a
    // refusal below.
    if (!body) {
      body = CreateJSONObject();
      if (FAILED(body->FromJSONString(BString(ole::FromUtf8(BytesOf(answer.response)).c_str())))) body.Reset();
    }
    ComPtr<IJSONArray> features;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (body) body->GetArray(BString(L"features"), &features, &found);
    // A missing features array means a refusal, but an empty one is a valid answer without rows.
    // Both return an empty list, so only the refusal tells them apart.
    if (!features) {
      if (refusal) *refusal = {answer.ErrorCode(), answer.ErrorMessage()};
      return values;
    }
    LONG count = 0;
    features->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> feature, attributes;
      features->GetObject(i, &feature, &found);
      if (feature) feature->GetChild(BString(L"attributes"), &attributes, &found);
      VARIANT value;
      VariantInit(&value);
      if (attributes) attributes->GetValue(BString(field), &value, &found);
      // Whole numbers become text so that ids can be compared with SQLite's column as text. A
      // missing value or another type shows as \"?\" and so matches no real name or id.
      values.push_back(value.vt == VT_BSTR ? String(value.bstrVal).ToUtf8()
                       : value.vt == VT_I4 ? std::to_string(value.lVal)
                       : value.vt == VT_I8 ? std::to_string(value.llVal)
                                           : std::string("?"));
      // Frees the string the variant holds, after it was copied, and readies the variant for the
      // next feature.
      VariantClear(&value);
    }
    return values;
  }

  // The reference that owns the service; the two plain pointers below are valid only while it is
  // held.
  ComPtr<IUnknown> object_;
  Osmirex* service_ = nullptr;
  ServiceInstance* instance_ = nullptr;
  ComPtr<IProjectDocument> document_;
};

TEST_F(StationsTest, RangeAndParameterValuesChangeTheExportedPixels) {
  // Variable and range names match whatever their case, as MinBand and elevation show. A null end
  // leaves the range open, so [null, 300] keeps the two northern stations. With isExclusion the
  // range 200 to 600 paints exactly the stations that it hides without it. Raising minband to 2
  // drops only North river.
  struct Case {
    const wchar_t* extra;
    std::vector<bool> painted;
  } cases[] = {
      {L"", {true, true, true, true}},
      {L", \"layerParameterValues\": [{\"0\": {\"basins\": [\"south\"]}}]", {false, false, true, true}},
      {L", \"layerParameterValues\": [{\"0\": {\"MinBand\": 2, \"basins\": [\"north\", \"south\"]}}]",
       {false, true, true, true}},
      {L", \"mapRangeValues\": [{\"name\": \"elevation\", \"value\": [200, 600]}]", {false, true, true, false}},
      {L", \"layerRangeValues\": {\"0\": [{\"name\": \"Elevation\", \"value\": [null, 300]}]}",
       {true, true, false, false}},
      {L", \"layerRangeValues\": {\"0\": [{\"name\": \"Elevation\", \"value\": [200, 600], \"isExclusion\": true}]}",
       {true, false, false, true}},
      // A range the layer does not declare, and one for another layer, change nothing.
      {L", \"layerRangeValues\": {\"0\": [{\"name\": \"depth\", \"value\": 1}], \"5\": [{\"name\": \"Elevation\","
       L" \"value\": 1}]}",
       {true, true, true, true}},
      // A value is a literal: quotes in it select nothing rather than every row.
      {L", \"layerParameterValues\": [{\"0\": {\"basins\": [\"x') OR 1=1 OR ('\"]}}]", {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.extra).ToUtf8());
    EXPECT_EQ(c.painted, Painted(c.extra));
  }
  Refused refusal;
  // A single string for the list variable is refused rather than taken as a list of one, and no
  // image is returned.
  EXPECT_TRUE(Painted(L", \"layerParameterValues\": [{\"0\": {\"basins\": \"south\"}}]", &refusal).empty());
  EXPECT_EQ(400, refusal.code);
  EXPECT_EQ(L"When allowMultiple is true, a JSON array input is expected.", refusal.message);
}

TEST_F(StationsTest, RangeAndParameterValuesChangeTheQueryCountsAsSqliteCountsThem) {
  // The where text is the same selection written for SQLite with the values put in. An empty list
  // of basins selects nothing, hence the constant 0. The number given as the text \"2\" is refused
  // by neither side, and the doubled quotes in the last case make the whole value a single
  // literal.
  struct Case {
    const wchar_t* extra;
    const char* where;
  } cases[] = {
      {L"", "basin IN ('north', 'south') AND band >= 1"},
      {L", \"parameterValues\": {\"basins\": [\"north\"]}", "basin IN ('north') AND band >= 1"},
      {L", \"PARAMETERVALUES\": {\"minband\": 3}", "band >= 3"},
      {L", \"parameterValues\": {\"minband\": \"2\", \"basins\": []}", "0"},
      {L", \"rangeValues\": [{\"name\": \"Elevation\", \"value\": [250, null]}]", "elevation >= 250"},
      {L", \"rangeValues\": [{\"name\": \"elevation\", \"value\": 300}], \"parameterValues\": {\"basins\": "
       L"[\"north\"]}",
       "elevation = 300 AND basin = 'north'"},
      {L", \"parameterValues\": {\"basins\": [\"x') OR 1=1 OR ('\"]}", "basin = 'x'') OR 1=1 OR ('''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.extra).ToUtf8());
    const long expected = SqliteCount(c.where);
    // Makes sure that SQLite ran the condition, so that -1 from both sides cannot pass as
    // agreement.
    ASSERT_GE(expected, 0);
    EXPECT_EQ(expected, QueryCount(c.extra));
  }
  // Shows that the raised minimum band really leaves rows out, so the case with minband 3 could
  // not pass with its value ignored.
  EXPECT_NE(SqliteCount("1=1"), SqliteCount("band >= 3"));
  // A value of the wrong shape is named in the message, a list for minband or a single text for
  // basins. One of the right shape that is not a number is refused with the general message for a
  // failed query.
  struct Refusal {
    const wchar_t* extra;
    const wchar_t* message;
  } refusals[] = {
      {L", \"parameterValues\": {\"minband\": [1, 2]}", L"When allowMultiple is false, a single input is expected."},
      {L", \"parameterValues\": {\"basins\": \"north\"}", L"When allowMultiple is true, a JSON array input is expected."},
      {L", \"parameterValues\": {\"minband\": \"two\"}", L"Failed to execute query."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(String(r.extra).ToUtf8());
    Refused refusal;
    EXPECT_EQ(-1, QueryCount(r.extra, &refusal));
    EXPECT_EQ(400, refusal.code);
    EXPECT_EQ(std::wstring(r.message), refusal.message);
  }
}

// Statistics and analytics bind the same values: the count of a statistics answer and the
// rows of an analytics answer are those SQLite selects.
TEST_F(StationsTest, StatisticsAndAnalyticsBindTheRangeAndParameterValues) {
  struct Case {
    const wchar_t* extra;
    const char* where;
  } cases[] = {
      {L"", "basin IN ('north', 'south') AND band >= 1"},
      {L", \"parameterValues\": {\"basins\": [\"south\"], \"minband\": 2}", "basin IN ('south') AND band >= 2"},
      {L", \"rangeValues\": [{\"name\": \"Elevation\", \"value\": [250, null]}]", "elevation >= 250"},
  };
  // Accepts the answer as an object or as text to be parsed, like QueryValues. If neither works it
  // records the service's message and returns null, and the assertion in the loop stops the test
  // before the pointer is used.
  auto answer = [&](const std::wstring& input) -> ComPtr<IJSONObject> {
    RESTAnswer reply = Dispatch(service_, kCapabilities, L"layers/0", L"query", input.c_str(), L"json",
                                CreateJSONObject().get());
    if (ComPtr<IJSONObject> body = reply.Object()) return body;
    ComPtr<IJSONObject> body = CreateJSONObject();
    if (reply.response.vt == 27 && SUCCEEDED(body->FromJSONString(BString(ole::FromUtf8(BytesOf(reply.response)).c_str()))))
      return body;
    ADD_FAILURE() << String(reply.ErrorMessage().c_str()).ToUtf8();
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.extra).ToUtf8());
    const long expected = SqliteCount(c.where);
    // A count without grouping gives a single feature, whose attribute n is the number of rows
    // selected.
    ComPtr<IJSONObject> statistics = answer(L"{\"where\": \"1=1\", \"outStatistics\": [{\"statisticType\": \"count\", "
                                            L"\"onStatisticField\": \"name\", \"outStatisticFieldName\": \"n\"}]" +
                                            std::wstring(c.extra) + L"}");
    // A rank is worked out for each selected row without merging rows, so here the number of
    // features is the count to compare.
    ComPtr<IJSONObject> analytics = answer(L"{\"where\": \"1=1\", \"outFields\": \"name\", \"returnGeometry\": false, "
                                           L"\"outAnalytics\": [{\"analyticType\": \"rank\", \"outAnalyticFieldName\": "
                                           L"\"r\", \"analyticParameters\": {\"orderBy\": \"name\"}}]" +
                                           std::wstring(c.extra) + L"}");
    ASSERT_TRUE(statistics && analytics);
    ComPtr<IJSONArray> features;
    ComPtr<IJSONObject> feature, attributes;
    VARIANT_BOOL found = VARIANT_FALSE;
    statistics->GetArray(BString(L"features"), &features, &found);
    ASSERT_TRUE(features);
    features->GetObject(0, &feature, &found);
    ASSERT_TRUE(feature);
    feature->GetChild(BString(L"attributes"), &attributes, &found);
    // Starts at -1, so an answer without the attribute n is not read as a count of 0.
    LONG n = -1;
    if (attributes) attributes->GetLong(BString(L"n"), &n, &found);
    EXPECT_EQ(expected, n);
    // Released before it is used as an out parameter again, so the statistics array is not leaked
    // or mistaken for the analytics answer.
    features = nullptr;
    analytics->GetArray(BString(L"features"), &features, &found);
    ASSERT_TRUE(features);
    LONG rows = -1;
    features->GetCount(&rows);
    EXPECT_EQ(expected, rows);
  }
}

// The names identify (at a point) or find (of "river" in the names) answers.
std::vector<std::string> SearchNames(Osmirex* service, const wchar_t* operation, const std::wstring& input) {
  RESTAnswer answer = Dispatch(service, kCapabilities, operation, L"", input.c_str(), L"json");
  ComPtr<IJSONObject> body = answer.Object();
  if (!body) {
    body = CreateJSONObject();
    // The marker keeps an unreadable answer apart from an empty list, which some cases expect. An
    // answer without a results array returns it too.
    if (FAILED(body->FromJSONString(BString(ole::FromUtf8(BytesOf(answer.response)).c_str())))) return {"?"};
  }
  std::vector<std::string> names;
  ComPtr<IJSONArray> results;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(body->GetArray(BString(L"results"), &results, &found)) || !results) return {"?"};
  LONG count = 0;
  results->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> result, attributes;
    results->GetObject(i, &result, &found);
    BString name;
    if (result) result->GetChild(BString(L"attributes"), &attributes, &found);
    if (attributes) attributes->GetString(BString(L"name"), name.Out(), &found);
    // A result without a name still adds an entry, so the length of the list is the number of
    // results.
    names.push_back(name.ToUtf8());
  }
  return names;
}

TEST_F(StationsTest, IdentifyAndFindSearchWhatTheRangeAndParameterValuesSelect) {
  // The point is the centre of South river. The extent puts 360 degrees on 360 pixels, so a
  // tolerance of 1 reaches one degree around it, far from the other stations. The text stays
  // without its closing brace, which is added after each case's fragment.
  const std::wstring at = L"{\"geometry\": \"40,-40\", \"tolerance\": 1, \"mapExtent\": \"-180,-90,180,90\","
                          L" \"imageDisplay\": \"360,180,96\", \"layers\": \"all\"";
  const std::wstring river = L"{\"searchText\": \"river\", \"searchFields\": \"name\", \"layers\": \"0\"";
  // One fragment goes to both searches. With the basins limited to north, identify finds nothing
  // at the southern point while find still answers North river. The single value 100 selects the
  // elevation equal to it, not a range up to it.
  struct Case {
    const wchar_t* extra;
    std::vector<std::string> identified, found;
  } cases[] = {
      {L"", {"South river"}, {"North river", "South river"}},
      {L", \"layerParameterValues\": [{\"0\": {\"basins\": [\"north\"]}}]", {}, {"North river"}},
      {L", \"layerRangeValues\": {\"0\": [{\"name\": \"Elevation\", \"value\": [400, null]}]}",
       {"South river"}, {"South river"}},
      {L", \"mapRangeValues\": [{\"name\": \"Elevation\", \"value\": 100}]", {}, {"North river"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.extra).ToUtf8());
    EXPECT_EQ(c.identified, SearchNames(service_, L"identify", at + c.extra + L"}"));
    EXPECT_EQ(c.found, SearchNames(service_, L"find", river + c.extra + L"}"));
  }
}

TEST_F(StationsTest, TheBindVariablesAndPlaceholderRangesComeFromTheLayer) {
  DynamicMapService* engine = instance_->engine.get();
  // Both start as the opposite of what the first call should give, so the checks pass only if the
  // call writes them.
  VARIANT_BOOL multiple = VARIANT_FALSE, date = VARIANT_TRUE;
  EXPECT_EQ(S_OK, GetParameterBindingInfo(0, engine, L"BASINS", &multiple, &date));
  EXPECT_EQ(VARIANT_TRUE, multiple);
  EXPECT_EQ(VARIANT_FALSE, date);
  // The pointer for the date flag may be null when the caller does not need it. The list flag is
  // still true from the call before, so a false here was written by this call.
  EXPECT_EQ(S_OK, GetParameterBindingInfo(0, engine, L"minband", &multiple, nullptr));
  EXPECT_EQ(VARIANT_FALSE, multiple);
  // A name that the layer does not declare is an error, not a variable with default settings.
  EXPECT_EQ(E_FAIL, GetParameterBindingInfo(0, engine, L"other", &multiple, nullptr));

  // One open placeholder for the declared range, replaced by a request's range of that name.
  MapDescription seeded;
  // A request that names no range still leaves an entry for the one the layer declares.
  ASSERT_FALSE(ParseMapRangeAndParameterValues(JsonOf(L"{}").get(), engine, seeded));
  ComPtr<IArrayOfCIMLayerRange> ranges = seeded.layerRanges.As<IArrayOfCIMLayerRange>();
  LONG count = 0;
  ASSERT_TRUE(ranges);
  ranges->get_Count(&count);
  // Stops here if the count is wrong, before the first item is fetched and used.
  ASSERT_EQ(1, count);
  ComPtr<ICIMLayerRange> range;
  ranges->get_Item(0, &range);
  BString key, name;
  range->get_LayerKey(key.Out());
  range->get_Name(name.Out());
  // The range is tied to its layer by the path of the layer's definition in the document, not by
  // its number in the map.
  EXPECT_EQ(L"CIMPATH=stations/stations.json", key.str());
  EXPECT_EQ(L"Elevation", name.str());
  MapDescription replaced;
  ASSERT_FALSE(ParseMapRangeAndParameterValues(
      JsonOf(L"{\"mapRangeValues\": [{\"name\": \"ELEVATION\", \"value\": 5}]}").get(), engine, replaced));
  ranges = replaced.layerRanges.As<IArrayOfCIMLayerRange>();
  ranges->get_Count(&count);
  // The request's range takes the place of the placeholder although its name is in capitals; had
  // the names not matched, there would be two.
  EXPECT_EQ(1, count);
}

// The names and ids of the archived versions valid at `at`, as SQLite finds them.
std::vector<std::string> ArchivedAt(const char* column, const std::string& at) {
  // A version counts from its start date up to, but not including, its end date, and an open end
  // marks the current one. At the instant of an edit the new version is therefore chosen and the
  // old one is not. The dates are compared as text, which sorts correctly because they share one
  // format with the year first. The order by object id matches the order in which the service's
  // rows are compared.
  return SqliteColumn(std::string("SELECT ") + column + " FROM stations__ARCHIVE WHERE gdb_from_date <= '" + at +
                      "' AND (gdb_to_date IS NULL OR gdb_to_date > '" + at + "') ORDER BY gdb_archive_oid");
}

TEST_F(StationsTest, AMomentBeforeTheEditAnswersTheOlderRowsAndTheDataSwitchBack) {
  EXPECT_TRUE(instance_->engine->IsDataArchived(0L));
  const std::vector<std::string> current = SqliteColumn("SELECT name FROM stations ORDER BY fid");
  const std::vector<std::string> before = ArchivedAt("name", "2020-03-01 00:00:00");
  // These two checks make sure that the older rows exist and differ from the current ones;
  // otherwise ignoring the moment would go unnoticed.
  ASSERT_EQ(4u, before.size());
  ASSERT_NE(current, before);  // "Old lake" and "West marsh" were edited away
  // Moments are milliseconds since the start of 1970 in UTC: 1583020800000 is 18322 days of
  // 86400000. The value 0 does not mean 1970 but no moment at all, like null and blank text. In
  // 2010 the answer is an empty list, not a refusal.
  struct Case {
    const wchar_t* extra;
    std::vector<std::string> names;
  } cases[] = {
      {L"", current},
      {L", \"historicMoment\": 1583020800000", before},  // 2020-03-01
      {L", \"historicMoment\": 1609459200000", ArchivedAt("name", "2021-01-01 00:00:00")},
      {L", \"historicMoment\": 1262304000000", {}},  // 2010: nothing existed yet
      {L", \"historicMoment\": 0", current},
      {L", \"historicMoment\": null", current},
      {L", \"historicMoment\": \"\"", current},  // left blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.extra).ToUtf8());
    EXPECT_EQ(c.names, QueryValues(c.extra, L"name"));
    // Every request switches the data back: the next one reads the current rows.
    EXPECT_EQ(current, QueryValues(L"", L"name"));
  }
  // The versions keep the object ids of their rows, in where clauses too.
  EXPECT_EQ(ArchivedAt("gdb_archive_oid", "2020-03-01 00:00:00"),
            QueryValues(L", \"historicMoment\": 1583020800000", L"fid"));
  // The ids are looked up among the rows of the moment: object 2 is Old lake then and North lake
  // now.
  EXPECT_EQ((std::vector<std::string>{"Old lake", "West marsh"}),
            QueryValues(L", \"historicMoment\": 1583020800000, \"objectIds\": \"2,5\"", L"name"));

  // The export draws the squares of the moment: "West marsh" (90 W, 40 S) but not "South lake".
  const std::vector<std::pair<double, double>> marshAndSouthLake = {{-90, -40}, {140, -40}};
  EXPECT_EQ((std::vector<bool>{false, true}), PaintedAt(L"", marshAndSouthLake));
  EXPECT_EQ((std::vector<bool>{true, false}), PaintedAt(L", \"historicMoment\": 1583020800000", marshAndSouthLake));

  // A moment that cannot be read is refused, by the query and the export alike.
  Refused refusal;
  EXPECT_TRUE(QueryValues(L", \"historicMoment\": \"abc\"", L"name", &refusal).empty());
  EXPECT_EQ(400, refusal.code);
  EXPECT_EQ(L"Error parsing input.", refusal.message);
  // Cleared so that the checks on the export cannot pass on the code and message left by the
  // query.
  refusal = {};
  EXPECT_TRUE(Painted(L", \"historicMoment\": \"abc\"", &refusal).empty());
  EXPECT_EQ(400, refusal.code);
  EXPECT_EQ(L"Error parsing input.", refusal.message);
}

// The feature resource reads one row at the request's moment: the name SQLite finds in the
// archive for that row and moment, no row where the row did not exist then.
TEST_F(StationsTest, TheFeatureResourceAnswersTheRowOfTheMoment) {
  auto name = [&](long oid, const std::wstring& input, Refused* refusal = nullptr) -> std::string {
    const std::wstring path = L"layers/0/features/" + std::to_wstring(oid);
    RESTAnswer answer = Dispatch(service_, kCapabilities, path.c_str(), L"", input.c_str(), L"json");
    // An error code, an empty response and a failed call all count as no row, and the refusal
    // tells the caller which code came with it.
    if (answer.ErrorCode() != 0 || answer.response.vt == VT_EMPTY || FAILED(answer.hr)) {
      if (refusal) *refusal = {answer.ErrorCode(), answer.ErrorMessage()};
      return "<none>";
    }
    ComPtr<IJSONObject> body = answer.Object();
    if (!body) {
      body = CreateJSONObject();
      // The markers differ so that a failing comparison shows the cause: \"<bad>\" for text that
      // is not JSON, \"<error>\" for JSON without the feature's attributes.
      if (FAILED(body->FromJSONString(BString(ole::FromUtf8(BytesOf(answer.response)).c_str())))) return "<bad>";
    }
    ComPtr<IJSONObject> feature, attributes;
    VARIANT_BOOL found = VARIANT_FALSE;
    BString text;
    body->GetChild(BString(L"feature"), &feature, &found);
    if (feature) feature->GetChild(BString(L"attributes"), &attributes, &found);
    if (!attributes) {
      if (refusal) *refusal = {answer.ErrorCode(), answer.ErrorMessage()};
      return "<error>";
    }
    attributes->GetString(BString(L"name"), text.Out(), &found);
    return text.ToUtf8();
  };
  // Finds one object's version by the same half-open interval as ArchivedAt. It uses the marker of
  // the lambda above for a missing row, so both sides agree when the row did not exist at that
  // moment.
  auto archived = [&](long oid, const std::string& at) {
    const std::vector<std::string> names = SqliteColumn(
        "SELECT name FROM stations__ARCHIVE WHERE gdb_archive_oid = " + std::to_string(oid) + " AND gdb_from_date <= '" +
        at + "' AND (gdb_to_date IS NULL OR gdb_to_date > '" + at + "')");
    return names.empty() ? std::string("<none>") : names.front();
  };
  const std::wstring march = L"{\"historicMoment\": 1583020800000}";  // 2020-03-01
  // Each object is read now, in March 2020 and with the moment 0, which must answer the same as no
  // moment. The ids include 2, whose name changed between the two dates.
  for (long oid : {1L, 2L, 4L, 5L}) {
    SCOPED_TRACE(oid);
    const std::vector<std::string> now = SqliteColumn("SELECT name FROM stations WHERE fid = " + std::to_string(oid));
    EXPECT_EQ(now.empty() ? std::string("<none>") : now.front(), name(oid, L""));
    EXPECT_EQ(archived(oid, "2020-03-01 00:00:00"), name(oid, march));
    EXPECT_EQ(name(oid, L""), name(oid, L"{\"historicMoment\": 0}"));
  }
  // Fixed names, so the test does not rest only on two lookups agreeing with each other.
  EXPECT_EQ("Old lake", name(2, march));
  EXPECT_EQ("North lake", name(2, L""));  // and back
  // A moment that cannot be read is refused.
  Refused refusal;
  // The marker alone would also fit a row that does not exist, so the code and message are checked
  // to show a refusal.
  EXPECT_EQ("<none>", name(2, L"{\"historicMoment\": \"abc\"}", &refusal));
  EXPECT_EQ(400, refusal.code);
  EXPECT_EQ(L"Error parsing input.", refusal.message);
}

}  // namespace
}  // namespace ovra
