// Related records, raster values, attachments, HTML popups and metadata, against OGR and
// gdallocationinfo on the samples.
#include "SearchTestSupport.h"

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Rendix/MapServiceHelpers.h>
#include <Tabulon/ClassIds.h>
#include <ole/numbers.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace {

// An empty list gives an empty array, not a null one. Callers use that to fill the array in a
// loop, while the bad-request cases pass nullptr for a missing array.
ComPtr<ILongArray> Longs(std::initializer_list<LONG> values) {
  ComPtr<ILongArray> array;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_LongArray, nullptr, CLSCTX_ALL, IID_ILongArray, array.OutVoid()));
  for (LONG v : values) array->Add(v);
  return array;
}

// Any value that is not a string reads as empty text, so a missing property and an empty one look
// the same to the caller. The characters are copied before VariantClear frees the BSTR they came
// from.
std::wstring Text(IPropertySet* set, const wchar_t* name) {
  VARIANT v;
  VariantInit(&v);
  set->GetProperty(BString(name), &v);
  std::wstring text = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : L"";
  VariantClear(&v);
  return text;
}

long Number(IPropertySet* set, const wchar_t* name) {
  VARIANT v, i;
  VariantInit(&v);
  VariantInit(&i);
  set->GetProperty(BString(name), &v);
  // Converting to VT_I4 lets the tests compare properties without caring which numeric type the
  // engine stored. A value that cannot be converted becomes -999, which then fails the comparison
  // and shows up in the message.
  long n = SUCCEEDED(VariantChangeType(&i, &v, 0, VT_I4)) ? i.lVal : -999;
  VariantClear(&v);
  return n;
}

// What gdallocationinfo -valonly prints for these arguments.
std::string LocationInfo(const std::string& args) {
  std::string out;
  FILE* pipe = popen(("/usr/bin/gdallocationinfo -valonly " + args).c_str(), "r");
  // An EXPECT with a separate return, because the ASSERT macros need a function that returns void.
  EXPECT_TRUE(pipe);
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // A nonzero exit status fails the test but the output is still returned. Line ends are then
  // stripped, so that the printed pixel value can be compared with std::to_string of the engine's
  // number.
  EXPECT_EQ(0, pclose(pipe));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Expected values come from the GeoPackage through OGR and actual ones from the engine, so the two
// sides share no lookup code. Tests that change rows do so in the file at gpkg_ before they ask
// the engine.
class LookupTest : public searchtest::SampleCopy {
 protected:
  // The related city ids of each country in the engine's JSON.
  std::map<long, std::vector<long>> RelatedGroups(const std::wstring& json) { return testsupport::RelatedGroups(json); }
  // Sorted by related id, because the vectors are compared element by element.
  std::vector<long> RelatedOf(long country) {
    return OgrColumn("SELECT related_id FROM countries_cities WHERE base_id = " + std::to_string(country) + " ORDER BY related_id");
  }
  ComPtr<IFIDSet> Ids(std::initializer_list<LONGLONG> ids) {
    ComPtr<IFIDSet> set;
    EXPECT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_FIDSet, nullptr, CLSCTX_ALL, IID_IFIDSet, set.OutVoid()));
    for (LONGLONG id : ids) set->Add(id);
    return set;
  }
  // Counts every entry in the output directory, whatever its name. The directory has to exist,
  // since the iterator throws otherwise.
  size_t OutputFiles() const {
    return size_t(std::distance(std::filesystem::directory_iterator(dir_ / "output"), std::filesystem::directory_iterator()));
  }
};

// Walks relationship 0 in both directions: from countries to cities, then from Paris back to its
// countries. The source layer passed to the call decides the direction; the relationship id stays
// the same.
TEST_F(LookupTest, RelatedCitiesMatchTheMappingTable) {
  ASSERT_TRUE(engine_->HasRelationship(countries_));
  ASSERT_TRUE(engine_->HasRelationship(cities_));
  RelateDescription relate;
  relate.outFields = String(L"*");
  // Format 2 delivers the JSON twice, as text and as bytes. The byte array has to be as long as
  // the text in UTF-8, which differs from the character count as soon as a name has an accent.
  relate.resultFormat = 2;
  QueryResult result;
  ASSERT_EQ(S_OK, engine_->QueryRelatedRecords(countries_, Ids({searchtest::kFrance, 30, 156}), 0, relate, result, 0, nullptr, false));
  std::map<long, std::vector<long>> expected;
  size_t total = 0;
  for (long country : {30L, long(searchtest::kFrance), 156L})
    if (auto ids = RelatedOf(country); !ids.empty()) expected[country] = ids, total += ids.size();
  // Without this check, an empty mapping table and an empty answer would agree and the test would
  // prove nothing. Countries without cities were left out of the map above, so the engine must not
  // report an empty group for them.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, RelatedGroups(result.text.c_str()));
  // The count is of related records over all groups, not of groups: two countries with three and
  // two cities give 5.
  EXPECT_EQ(int32_t(total), result.recordCount);
  ASSERT_TRUE(result.bytes);
  EXPECT_EQ(ole::ToUtf8(result.text.c_str()).size(), result.bytes->rgsabound[0].cElements);

  // The other way, with a where clause on the related countries.
  const long paris = *OgrIds("cities", "name = 'Paris'").begin();
  relate.whereClause = String(L"continent = 'Europe'");
  QueryResult back;
  ASSERT_EQ(S_OK, engine_->QueryRelatedRecords(cities_, Ids({paris}), 0, relate, back, 0, nullptr, false));
  // The same filter is applied in SQL on the joined countries, so the expected list holds the
  // European countries of Paris and no others.
  std::vector<long> countries = OgrColumn("SELECT base_id FROM countries_cities JOIN countries ON countries.fid = base_id WHERE related_id = " +
                                          std::to_string(paris) + " AND continent = 'Europe'");
  EXPECT_EQ((std::map<long, std::vector<long>>{{paris, countries}}), RelatedGroups(back.text.c_str()));
  // The display field alone, without geometry, when no fields are named.
  RelateDescription plain;
  // Format 0 leaves the byte array null, in contrast to format 2 above.
  plain.resultFormat = 0;
  QueryResult names;
  ASSERT_EQ(S_OK, engine_->QueryRelatedRecords(countries_, Ids({searchtest::kFrance}), 0, plain, names, 0, nullptr, false));
  EXPECT_NE(std::wstring::npos, std::wstring(names.text.c_str()).find(L"\"name\":\"Paris\""));
  EXPECT_EQ(std::wstring::npos, std::wstring(names.text.c_str()).find(L"geometry"));
  EXPECT_EQ(nullptr, names.bytes);
}

// Reads the same pixels in two ways, by column and row and by a point on the map, and compares
// both with gdallocationinfo. The last part checks that a bad request fails with an error text and
// no result.
TEST_F(LookupTest, RasterValuesMatchGdalLocationInfo) {
  ComPtr<IProjectDocument> document;
  ComPtr<IMEMap> map;
  servimotest::OpenFirstMap((ovra::test::SamplesDir() / "relief.msd").string(), document, map);
  ASSERT_TRUE(map);
  DynamicMapService engine(map, ConfigurationParameters{}, nullptr, false);
  const long relief = servimotest::LayerId(engine, L"Relief");
  const std::string tif = (ovra::test::SamplesDir() / "relief.tif").string();
  const std::pair<long, long> pixels[] = {{100, 50}, {0, 0}, {719, 359}, {362, 83}, {555, 120}};
  // Pixels travel as one flat array of column and row in turn, so five pixels make ten numbers and
  // five results. Results are expected in the order of the request, which is why pixels[i] can be
  // matched with element i.
  ComPtr<ILongArray> ids = Longs({});
  for (auto [c, r] : pixels) ids->Add(c), ids->Add(r);
  ComPtr<IImageResults> values;
  ASSERT_EQ(S_OK, engine.QueryRasterValue(relief, ids, String(), nullptr, 0, &values));
  LONG count = 0;
  values->get_Count(&count);
  ASSERT_EQ(LONG(std::size(pixels)), count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPropertySet> item;
    ASSERT_EQ(S_OK, values->get_Element(i, &item));
    const auto [c, r] = pixels[i];
    EXPECT_EQ(c, Number(item, L"Column"));
    EXPECT_EQ(LocationInfo(tif + " " + std::to_string(c) + " " + std::to_string(r)), std::to_string(Number(item, L"Pixel Value")));
  }
  // Identify on the raster layer reads the pixel under the point.
  MapDescription view;
  // Identify works against the current view, so a map description is applied first. The extent
  // spans the whole world in degrees, which puts all three points inside it.
  view.extent = WKSEnvelope{-180, -90, 180, 90};
  engine.ApplyMapDescription(view);
  _ImageDescriptionDef image;
  for (auto [x, y] : {std::pair{2.35, 48.86}, {-60.5, -10.25}, {135.1, 35.7}}) {
    // The point is handed over by move, so the geometry made from it takes over its ownership.
    auto point = std::make_unique<OGRPoint>(x, y);
    ComPtr<IGeometry> shape;
    ASSERT_EQ(S_OK, formix::CreateGeometry(std::move(point), nullptr, &shape));
    HRESULT hr = E_FAIL;
    auto results = engine.Identify(nullptr, image, 0, shape, 1, 0, {}, {relief}, 0, &hr);
    ASSERT_TRUE(results) << hr;
    ASSERT_EQ(1u, results->Count());
    const SearchResult* r = nullptr;
    ASSERT_TRUE(results->Next(&r));
    // With -geoloc the tool takes map coordinates instead of column and row. Seventeen significant
    // digits carry a double through text unchanged, so both sides look up exactly the same
    // position even close to a pixel edge.
    EXPECT_EQ(LocationInfo("-geoloc " + tif + " " + ole::FormatDouble(x, 'g', 17) + " " + ole::FormatDouble(y, 'g', 17)),
              std::to_string(Number(r->attributes, L"Pixel Value")));
  }
  // Bad requests.
  struct Case {
    const char* name;
    long layer;
    ComPtr<ILongArray> ids;
    const wchar_t* bands;
  };
  // Column 719 was read above, so 720 is the first one past the right edge. Three numbers leave a
  // column without its row. The null array stands for ids that were not given at all.
  const Case bad[] = {{"odd count", relief, Longs({1, 2, 3}), L""}, {"outside", relief, Longs({720, 0}), L""},
                      {"negative", relief, Longs({-1, 0}), L""},  {"not a raster", servimotest::LayerId(engine, L"Countries"), Longs({1, 1}), L""},
                      {"unknown id", 77, Longs({1, 1}), L""},    {"no ids", relief, nullptr, L""},
                      {"unknown band", relief, Longs({1, 1}), L"Band_2"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    // Clears the thread's error object, so that a text found after the call was set by this call
    // and not left over from the case before.
    SetErrorInfo(0, nullptr);
    ComPtr<IImageResults> none;
    EXPECT_TRUE(FAILED(engine.QueryRasterValue(c.layer, c.ids, String(c.bands), nullptr, 0, &none)));
    EXPECT_FALSE(none);
    EXPECT_FALSE(searchtest::ErrorText().empty());
  }
}

// Reads the attachment table with OGR, then checks infos, bytes and written files against it. The
// parts build on each other: the three files written halfway are the baseline for the later check
// that failed requests add none.
TEST_F(LookupTest, AttachmentsMatchTheAttachmentTable) {
  struct Stored {
    long id, parent;
    std::string name, type, data;
  };
  std::vector<Stored> stored;
  {
    GDALDatasetH ds = GDALOpenEx(gpkg_.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries__ATTACH");
    ASSERT_TRUE(layer);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    OGRFeatureH f;
    while ((f = OGR_L_GetNextFeature(layer))) {
      int bytes = 0;
      const GByte* data = OGR_F_GetFieldAsBinary(f, OGR_FD_GetFieldIndex(defn, "DATA"), &bytes);
      // The binary pointer belongs to the feature, so the bytes are copied before the feature is
      // destroyed. The length comes from the call, since a zero byte may be part of the data.
      stored.push_back({long(OGR_F_GetFID(f)), long(OGR_F_GetFieldAsInteger64(f, OGR_FD_GetFieldIndex(defn, "REL_OBJECTID"))),
                        OGR_F_GetFieldAsString(f, OGR_FD_GetFieldIndex(defn, "ATT_NAME")),
                        OGR_F_GetFieldAsString(f, OGR_FD_GetFieldIndex(defn, "CONTENT_TYPE")),
                        std::string(reinterpret_cast<const char*>(data), size_t(bytes))});
      // Each feature returned by GetNextFeature belongs to the caller and has to be released
      // before the dataset is closed.
      OGR_F_Destroy(f);
    }
    GDALClose(ds);
  }
  // Later steps index stored[0] to stored[2] directly, so the test stops here if the sample holds
  // another number of rows.
  ASSERT_EQ(3u, stored.size());
  // Infos of every parent, then by ownership: "alice" owns France only.
  ComPtr<ILongArray> parents = Longs({});
  for (const Stored& s : stored) parents->Add(s.parent);
  parents->Add(1);  // a country without attachments
  // Without ownership the user is empty and all three rows are expected. With it, alice gets one
  // and carol none; having nothing to see is a success with an empty array, not an error.
  for (auto [user, ownership, expected] : {std::tuple{L"", false, size_t(3)}, {L"alice", true, size_t(1)}, {L"carol", true, size_t(0)}}) {
    SCOPED_TRACE(ole::ToUtf8(user));
    ComPtr<IAttachmentInfoArray> infos;
    ASSERT_EQ(S_OK, engine_->QueryAttachmentInfos(countries_, parents, String(user), ownership, &infos));
    LONG count = 0;
    infos->get_Count(&count);
    ASSERT_EQ(LONG(expected), count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IPropertySet> info;
      ASSERT_EQ(S_OK, infos->get_Element(i, &info));
      // Alice's single info has to be the second stored row. Without ownership, element i has to
      // be row i, so the engine must keep the order in which the table was read.
      const Stored& s = ownership ? stored[1] : stored[size_t(i)];
      EXPECT_EQ(s.id, Number(info, L"AttachmentID"));
      EXPECT_EQ(s.parent, Number(info, L"ParentID"));
      EXPECT_EQ(s.name, ole::ToUtf8(Text(info, L"Name")));
      EXPECT_EQ(s.type, ole::ToUtf8(Text(info, L"ContentType")));
      EXPECT_EQ(long(s.data.size()), Number(info, L"Size"));
    }
  }
  // Confirms the row picked for alice above: the second attachment is the one that hangs on
  // France.
  EXPECT_EQ(searchtest::kFrance, stored[1].parent);
  // The bytes, and files of them with names of their own.
  ComPtr<ILongArray> all = Longs({LONG(stored[0].id), LONG(stored[1].id), LONG(stored[2].id)});
  ComPtr<IAttachmentDataArray> data;
  // Transport 1 returns the content in the Data property, while transport 2 writes files and
  // returns their Path. Both take the same ids and are read side by side below, so element i has
  // to be the same attachment in each.
  ASSERT_EQ(S_OK, engine_->QueryAttachmentData(countries_, all, 1, String(), false, &data));
  ComPtr<IAttachmentDataArray> files;
  ASSERT_EQ(S_OK, engine_->QueryAttachmentData(countries_, all, 2, String(), false, &files));
  std::set<std::wstring> paths;
  for (LONG i = 0; i < 3; ++i) {
    ComPtr<IPropertySet> item, file;
    ASSERT_EQ(S_OK, data->get_Element(i, &item));
    ASSERT_EQ(S_OK, files->get_Element(i, &file));
    VARIANT bytes;
    VariantInit(&bytes);
    ASSERT_EQ(S_OK, item->GetProperty(BString(L"Data"), &bytes));
    ASSERT_EQ(VT_ARRAY | VT_UI1, bytes.vt);
    // Copies the bytes out of the array first, because VariantClear frees it.
    std::string got(reinterpret_cast<const char*>(bytes.parray->pvData), bytes.parray->rgsabound[0].cElements);
    VariantClear(&bytes);
    EXPECT_EQ(stored[size_t(i)].data, got);
    const std::filesystem::path path = Text(file, L"Path");
    paths.insert(path.wstring());
    EXPECT_EQ(dir_ / "output", path.parent_path());
    // The file must not carry the attachment's own name, but it keeps the extension. Together with
    // the set of paths this shows that each attachment gets a file of its own.
    EXPECT_NE(stored[size_t(i)].name, path.filename().string());
    EXPECT_EQ(".txt", path.extension().string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(stored[size_t(i)].data, content.str());
  }
  EXPECT_EQ(3u, paths.size());
  // Three entries in total also means that the transport 1 request wrote nothing to the directory.
  EXPECT_EQ(3u, OutputFiles());
  // Another owner's attachment, unknown ids and codes leave nothing behind.
  struct Case {
    const char* name;
    long table;
    ComPtr<ILongArray> ids;
    long transport;
    bool ownership;
  };
  // In the first two cases a good id comes before the bad one. The request has to fail as a whole,
  // and a file for the first id must not remain, so the count stays at three instead of four.
  const Case bad[] = {
      {"not owned", countries_, Longs({LONG(stored[1].id), LONG(stored[0].id)}), 2, true},
      {"unknown attachment", countries_, Longs({LONG(stored[1].id), 99}), 2, false},
      {"transport 3", countries_, Longs({LONG(stored[1].id)}), 3, false},
      {"transport 0", countries_, Longs({LONG(stored[1].id)}), 0, false},
      {"unknown table", 55, Longs({1}), 2, false},
      {"table without attachments", cities_, Longs({1}), 2, false},
      {"no ids", countries_, nullptr, 1, false},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    SetErrorInfo(0, nullptr);
    ComPtr<IAttachmentDataArray> none;
    EXPECT_TRUE(FAILED(engine_->QueryAttachmentData(c.table, c.ids, c.transport, String(L"alice"), c.ownership, &none)));
    EXPECT_FALSE(none);
    EXPECT_FALSE(searchtest::ErrorText().empty());
    EXPECT_EQ(3u, OutputFiles());
  }
  ComPtr<IAttachmentInfoArray> noInfos;
  EXPECT_EQ(E_INVALIDARG, engine_->QueryAttachmentInfos(cities_, Longs({1}), String(), false, &noInfos));
  EXPECT_EQ(E_INVALIDARG, engine_->QueryAttachmentInfos(55, Longs({1}), String(), false, &noInfos));
}

// Puts markup into both the field value and the title template, then checks that it reaches the
// popup only as escaped text.
TEST_F(LookupTest, PopupsEscapeNamesAndValues) {
  // A hostile city name, title and alias.
  GDALDatasetH ds = GDALOpenEx(gpkg_.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, "UPDATE cities SET name = '<script>alert(\"x\")</script>&' WHERE fid = 2", nullptr, "SQLITE"));
  // Closing the dataset flushes the update to the file, so it has to happen before the engine is
  // asked for the row.
  GDALClose(ds);
  ComPtr<ICIMLayerDefinition> definition;
  ASSERT_EQ(S_OK, engine_->Layer(cities_)->get_LayerDefinition(&definition));
  ComPtr<ICIMPopupInfo> popup;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMPopupInfo, nullptr, CLSCTX_ALL, IID_ICIMPopupInfo, popup.OutVoid()));
  ASSERT_EQ(S_OK, popup->put_Title(L"City <b>{name}</b>"));
  // The popup is attached to the live layer definition, where the following query picks it up.
  ASSERT_EQ(S_OK, definition.As<ICIMFeatureLayerDefinition>()->putref_PopupInfo(popup));
  ComPtr<IStringArray> popups;
  ASSERT_EQ(S_OK, engine_->QueryHTMLPopups(cities_, Longs({2, 100000}), &popups));
  LONG count = 0;
  popups->get_Count(&count);
  ASSERT_EQ(1, count);  // the id that names no row has no popup
  // The caller owns the returned BSTR, so it is copied into html and then freed.
  BSTR raw = nullptr;
  ASSERT_EQ(S_OK, popups->get_Element(0, &raw));
  const std::wstring html = raw;
  SysFreeString(raw);
  EXPECT_EQ(std::wstring::npos, html.find(L"<script>"));
  EXPECT_EQ(std::wstring::npos, html.find(L"<b>"));
  // The value has to be escaped exactly once. Escaping it twice would turn &lt; into &amp;lt; and
  // this search would fail.
  EXPECT_NE(std::wstring::npos, html.find(L"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;"));
  EXPECT_NE(std::wstring::npos, html.find(L"<h3>City &lt;b&gt;&lt;script&gt;"));
  EXPECT_NE(std::wstring::npos, html.find(L"<th>name</th>"));
  ComPtr<IStringArray> none;
  // An unknown layer and missing ids are errors, unlike the unknown row id above, which just
  // yields no popup.
  EXPECT_EQ(E_INVALIDARG, engine_->QueryHTMLPopups(66, Longs({1}), &none));
  EXPECT_EQ(E_INVALIDARG, engine_->QueryHTMLPopups(cities_, nullptr, &none));
}

// The popup's media in row order, its expression values and only web addresses as images.
TEST_F(LookupTest, PopupsShowTheirMediaAndExpressions) {
  GDALDatasetH ds = GDALOpenEx(gpkg_.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, "UPDATE cities SET name = 'Lyon & Co' WHERE fid = 2", nullptr, "SQLITE"));
  GDALClose(ds);
  ComPtr<ICIMLayerDefinition> definition;
  ASSERT_EQ(S_OK, engine_->Layer(cities_)->get_LayerDefinition(&definition));
  ComPtr<ICIMPopupInfo> popup;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMPopupInfo, nullptr, CLSCTX_ALL, IID_ICIMPopupInfo, popup.OutVoid()));
  // The part after the slash is the name of an expression, which has to match the one given with
  // put_Name below.
  ASSERT_EQ(S_OK, popup->put_Title(L"City {expression/named}"));
  // The table is listed first but has row 1, and the text has row 0, so list order and display
  // order differ. The first image has a usable source and a script link: the image has to stay and
  // the link has to go. The second has a script as its source and must not appear at all.
  ASSERT_EQ(S_OK, popup->put_MediaInfos(LR"json([
    {"type":"CIMTableMediaInfo","row":1,"column":0,"title":"Facts of {name}","fields":["name"]},
    {"type":"CIMTextMediaInfo","row":0,"column":0,"text":"<p>About {name}</p>"},
    {"type":"CIMImageMediaInfo","row":2,"column":0,"sourceURL":"https://example.org/{name}.png","linkURL":"javascript:alert(1)"},
    {"type":"CIMImageMediaInfo","row":2,"column":1,"sourceURL":"javascript:alert(2)"},
    {"type":"CIMExpressionMediaInfo","row":3,"column":0,"expressionInfo":{"expression":"$feature['name']","title":"N"}}])json"));
  ComPtr<ICIMExpressionInfo> expression;
  ComPtr<IArrayOfCIMExpressionInfo> expressions;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMExpressionInfo, nullptr, CLSCTX_ALL, IID_ICIMExpressionInfo, expression.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ArrayOfCIMExpressionInfo, nullptr, CLSCTX_ALL, IID_IArrayOfCIMExpressionInfo,
                                   expressions.OutVoid()));
  expression->put_Name(L"named");
  expression->put_Expression(L"return $feature.name;");
  expressions->Add(expression);
  ASSERT_EQ(S_OK, popup->putref_ExpressionInfos(expressions));
  ASSERT_EQ(S_OK, definition.As<ICIMFeatureLayerDefinition>()->putref_PopupInfo(popup));
  ComPtr<IStringArray> popups;
  ASSERT_EQ(S_OK, engine_->QueryHTMLPopups(cities_, Longs({2}), &popups));
  BSTR raw = nullptr;
  ASSERT_EQ(S_OK, popups->get_Element(0, &raw));
  const std::wstring html = raw;
  SysFreeString(raw);
  EXPECT_NE(std::wstring::npos, html.find(L"<h3>City Lyon &amp; Co</h3>")) << html;
  // The text element's own paragraph tags stay markup while the city name put into them is
  // escaped.
  const size_t text = html.find(L"<div><p>About Lyon &amp; Co</p></div>"), table = html.find(L"<h4>Facts of Lyon &amp; Co</h4>");
  // Both positions are checked before they are compared, because a missing table would give npos,
  // the largest value, and the order test would pass.
  ASSERT_NE(std::wstring::npos, text) << html;
  ASSERT_NE(std::wstring::npos, table) << html;
  EXPECT_LT(text, table);
  EXPECT_NE(std::wstring::npos, html.find(L"<tr><th>name</th><td>Lyon &amp; Co</td></tr>"));
  EXPECT_EQ(std::wstring::npos, html.find(L"<th>pop_est</th>")) << "the table lists its own fields only";
  EXPECT_NE(std::wstring::npos, html.find(L"<img src=\"https://example.org/Lyon &amp; Co.png\">"));
  EXPECT_EQ(std::wstring::npos, html.find(L"javascript:"));
  // This value comes from the expression written inside the media item, not from the named one in
  // the title.
  EXPECT_NE(std::wstring::npos, html.find(L"<h4>N</h4>Lyon &amp; Co</div>"));
}

// Popup expressions beyond a single field: arithmetic, joined texts, literals and every
// field form, each against the row's values as OGR reads them; what the reader does not
// know shows nothing.
TEST_F(LookupTest, PopupExpressionsAreEvaluatedOnTheRow) {
  GDALDatasetH ds = GDALOpenEx(gpkg_.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries");
  // Takes the feature with id 1, the same row that the popups are asked for below. Its values are
  // copied into locals, since the feature is destroyed and the dataset closed before the engine
  // runs.
  OGRFeatureH feature = OGR_L_GetFeature(layer, 1);
  ASSERT_TRUE(feature);
  const double pop = OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "pop_est"));
  const long long gdp = OGR_F_GetFieldAsInteger64(feature, OGR_F_GetFieldIndex(feature, "gdp_md_est"));
  const std::string name = OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "name"));
  const std::string continent = OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "continent"));
  OGR_F_Destroy(feature);
  GDALClose(ds);
  // Fifteen significant digits without trailing zeros: 2.5 prints as 2.5 and 4.0 as 4.
  auto number = [](double n) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", n);
    return ole::FromUtf8(text);
  };
  const std::wstring wname = ole::FromUtf8(name), wcontinent = ole::FromUtf8(continent);
  // The row's size_class is 1, so the minus case gives -1 + 2.5 = 1.5; a minus applied to the
  // whole sum would give -3.5. Division by zero, an unknown field, an unknown variable and a
  // function call each have to give empty text while the popup itself still succeeds.
  const struct {
    const wchar_t* expression;
    std::wstring shown;
  } cases[] = {
      {L"$feature.gdp_md_est * 1000", std::to_wstring(gdp * 1000)},
      {L"return ($feature.pop_est + 1) / 2;", number((pop + 1) / 2)},
      {L"$feature[\"name\"] + ' (' + $feature['continent'] + ')'", wname + L" (" + wcontinent + L")"},
      {L"[name] + \": \" + $feature.size_class", wname + L": 1"},
      {L"-$feature.size_class + 2.5", L"1.5"},
      {L"$feature.pop_est / 0", L""},
      {L"$feature.no_such_field + 1", L""},
      {L"$view.scale * 2", L""},
      {L"Upper($feature.name)", L""},
      {L"((((1))))", L"1"},
  };
  ComPtr<ICIMLayerDefinition> definition;
  ASSERT_EQ(S_OK, engine_->Layer(countries_)->get_LayerDefinition(&definition));
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.expression));
    ComPtr<ICIMPopupInfo> popup;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMPopupInfo, nullptr, CLSCTX_ALL, IID_ICIMPopupInfo, popup.OutVoid()));
    // The brackets make an empty result visible: it has to show as [] in the heading, so leftover
    // text or an unreplaced placeholder fails the search.
    ASSERT_EQ(S_OK, popup->put_Title(L"[{expression/e}]"));
    ComPtr<ICIMExpressionInfo> expression;
    ComPtr<IArrayOfCIMExpressionInfo> expressions;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMExpressionInfo, nullptr, CLSCTX_ALL, IID_ICIMExpressionInfo, expression.OutVoid()));
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ArrayOfCIMExpressionInfo, nullptr, CLSCTX_ALL, IID_IArrayOfCIMExpressionInfo,
                                     expressions.OutVoid()));
    expression->put_Name(L"e");
    expression->put_Expression(BString(c.expression));
    expressions->Add(expression);
    ASSERT_EQ(S_OK, popup->putref_ExpressionInfos(expressions));
    // Each case replaces the popup of the same definition, so no expression carries over to the
    // next one.
    ASSERT_EQ(S_OK, definition.As<ICIMFeatureLayerDefinition>()->putref_PopupInfo(popup));
    ComPtr<IStringArray> popups;
    ASSERT_EQ(S_OK, engine_->QueryHTMLPopups(countries_, Longs({1}), &popups));
    BSTR raw = nullptr;
    ASSERT_EQ(S_OK, popups->get_Element(0, &raw));
    const std::wstring html = raw;
    SysFreeString(raw);
    EXPECT_NE(std::wstring::npos, html.find(L"<h3>[" + c.shown + L"]</h3>")) << ole::ToUtf8(html);
  }
}

// The name is expected as the layer has it in the map, with a capital, not as the table is called.
// An unknown layer id fails and leaves the output null.
TEST_F(LookupTest, MetadataNamesTheLayer) {
  ComPtr<IPropertySet> metadata;
  ASSERT_EQ(S_OK, engine_->GetMetadata(countries_, &metadata));
  EXPECT_EQ(L"Countries", Text(metadata, L"Name"));
  ComPtr<IPropertySet> none;
  EXPECT_EQ(E_INVALIDARG, engine_->GetMetadata(40, &none));
  EXPECT_FALSE(none);
}

TEST_F(LookupTest, BadRelatedRecordRequestsFail) {
  struct Case {
    const char* name;
    long source, relationship;
    const wchar_t* fields;
    const wchar_t* where;
    int32_t format;
  };
  // Each row spoils one argument and keeps the others valid, so the failure can be put down to
  // that one. Formats 3 and -1 lie just outside the values 0 to 2 used in these tests, and one
  // unknown field spoils the request although the field before it exists.
  const Case cases[] = {
      {"unknown relationship", countries_, 7, L"*", L"", 1},
      {"negative relationship", countries_, -1, L"*", L"", 1},
      {"source outside the relationship", 9, 0, L"*", L"", 1},
      {"format 3", countries_, 0, L"*", L"", 3},
      {"format -1", countries_, 0, L"*", L"", -1},
      {"unknown field", countries_, 0, L"name,nosuchfield", L"", 1},
      {"refused where clause", countries_, 0, L"*", L"1 = 1; DELETE FROM cities", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetErrorInfo(0, nullptr);
    RelateDescription relate;
    relate.outFields = String(c.fields);
    relate.whereClause = String(c.where);
    relate.resultFormat = c.format;
    QueryResult result;
    EXPECT_TRUE(FAILED(engine_->QueryRelatedRecords(c.source, Ids({searchtest::kFrance}), c.relationship, relate, result, 0, nullptr, false)));
    // A failed request must leave no partial result behind. The result object is new in every
    // round, so anything found in it would come from this call.
    EXPECT_FALSE(result.result);
    EXPECT_FALSE(searchtest::ErrorText().empty());
  }
}

}  // namespace
