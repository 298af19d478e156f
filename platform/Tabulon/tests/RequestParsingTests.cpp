// Request filters, spatial relations, select lists, special fields and envelopes as JSON.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Rendix/MapServiceHelpers.h>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/FIDSet.h"
#include "Tabulon/GdbCoreUtil.h"
#include "Tabulon/JSONHandlerHelpersGDB.h"
#include "Tabulon/JSONSerializerGdbImpl.h"
#include "Tabulon/SqlParse.h"
#include "TestData.h"

namespace {

// Parses a literal into a JSON object. Text that does not parse is reported along with its
// content, but the object is still returned and the test runs on.
ComPtr<IJSONObject> Json(const wchar_t* text) {
  auto json = Make<IJSONObject>(CLSID_JSONObject);
  EXPECT_EQ(S_OK, json->FromJSONString(BString(text))) << text;
  return json;
}

// The names must match in full: dropping the prefix from a known name is enough to have it
// refused.
TEST(SpatialRelNames, KnownNamesOnly) {
  struct Case {
    const wchar_t* name;
    HRESULT hr;
    LONG rel;
  } cases[] = {{L"ovraSpatialRelIntersects", S_OK, 1}, {L"ovraSpatialRelEnvelopeIntersects", S_OK, 2},
               {L"ovraSpatialRelWithin", S_OK, 7},     {L"ovraSpatialRelRelation", S_OK, 9},
               {L"SpatialRelWithin", E_INVALIDARG, -1}, {L"", E_INVALIDARG, -1}};
  for (const Case& c : cases) {
    // Starts at -1, the value the refused names are expected to end with.
    LONG rel = -1;
    EXPECT_EQ(c.hr, JSONHandlerHelpersGDB::ParseSpatialRel(BString(c.name), &rel)) << c.name;
    EXPECT_EQ(c.rel, rel) << c.name;
  }
}

// Runs request objects through the parser and, for the accepted ones with a row count, uses the
// filter on the countries, so a member that is parsed but not applied shows up as a wrong count.
TEST(RequestFilter, MembersFillTheFilterAndSelectRows) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  auto countries = OpenCountries();
  // The inputs vary the accepted forms: ids as comma-separated text or as an array of numbers,
  // geometry as an object or as bare coordinates. Ids and a where clause may be given together,
  // and both then apply. Ids in an array must be numbers, so ["1"] is refused although the text
  // "1,2,3" is taken. A geometry that does not fit its stated type is refused too.
  struct Case {
    const wchar_t* input;
    HRESULT hr;
    LONGLONG rows;  // -1: not searched
  } cases[] = {
      {L"{\"where\":\"continent = 'Europe'\"}", S_OK, 39},
      {L"{\"objectIds\":\"1,2,3\",\"where\":\"pop_est > 0\"}", S_OK, 3},
      {L"{\"objectIds\":[4,5]}", S_OK, 2},
      {L"{\"geometry\":\"2.35,48.85\",\"geometryType\":\"ovraGeometryPoint\"}", S_OK, 1},
      {L"{\"geometry\":{\"xmin\":-10,\"ymin\":35,\"xmax\":30,\"ymax\":60},\"geometryType\":\"ovraGeometryEnvelope\","
       L"\"spatialRel\":\"ovraSpatialRelContains\"}",
       S_OK, 0},
      {L"{\"geometry\":\"-10,35,30,60\",\"spatialRel\":\"ovraSpatialRelEnvelopeIntersects\",\"outSR\":3857}", S_OK, -1},
      {L"{\"objectIds\":\"1;DROP TABLE countries\"}", E_INVALIDARG, -1},
      {L"{\"objectIds\":[\"1\"]}", E_INVALIDARG, -1},
      {L"{\"geometry\":\"1,2,3\"}", E_INVALIDARG, -1},
      {L"{\"geometry\":{\"x\":1,\"y\":2},\"geometryType\":\"ovraGeometryPolygon\"}", E_INVALIDARG, -1},
      {L"{\"geometry\":\"1,2\",\"geometryType\":\"ovraGeometryCircle\"}", E_INVALIDARG, -1},
      {L"{\"geometry\":\"1,2\",\"spatialRel\":\"near\"}", E_INVALIDARG, -1},
      {L"{\"outSR\":\"nonsense\"}", E_INVALIDARG, -1},
  };
  for (const Case& c : cases) {
    // A new filter for each case keeps the members set by one request from narrowing the next.
    auto filter = Make<IQueryFilter>(tabulon::CLSID_SpatialFilter);
    EXPECT_EQ(c.hr, JSONHandlerHelpersGDB::ParseQueryFilter(converter, Json(c.input), factory, L"geom", filter)) << c.input;
    // Skips the refused requests, and also the accepted one that is checked for parsing alone.
    if (c.rows < 0) continue;
    LONGLONG rows = -1;
    EXPECT_EQ(S_OK, countries->RowCount(filter, &rows)) << c.input << LastError();
    EXPECT_EQ(c.rows, rows) << c.input;
  }
  // The output spatial reference is kept for the shape field.
  auto filter = Make<IQueryFilter>(tabulon::CLSID_SpatialFilter);
  // The reference is given here as an object with a wkid; the table above passes it as a plain
  // number.
  JSONHandlerHelpersGDB::ParseQueryFilter(converter, Json(L"{\"outSR\":{\"wkid\":3857}}"), factory, L"geom", filter);
  ComPtr<ISpatialReference> out;
  filter->get_OutputSpatialReference(BString(L"geom"), &out);
  LONG code = 0;
  // Without a stored reference the code stays 0 and the check fails without following a null
  // pointer.
  if (out) out->get_FactoryCode(&code);
  EXPECT_EQ(3857, code);
  // An empty id set selects nothing.
  auto ids = Make<IFIDSet>(tabulon::CLSID_FIDSet);
  filter.As<IQueryFilterSelection>()->putref_ObjectIds(ids);
  // Starting at -1 keeps a count that was never written from passing as zero rows.
  LONGLONG rows = -1;
  countries->RowCount(filter, &rows);
  EXPECT_EQ(0, rows);
}

// A plain column fills the column member; anything computed leaves it empty and is kept as
// expression text.
TEST(SelectLists, ItemsColumnsAndAliases) {
  std::vector<SqlParse::SelectItem> items;
  ASSERT_EQ(S_OK, SqlParse::ParseSelectList(L"pop_est, gdp_md_est AS gdp, ABS(pop_est - 1) diff, \"name\"", &items));
  ASSERT_EQ(4u, items.size());
  EXPECT_EQ(L"pop_est", items[0].column);
  EXPECT_EQ(L"gdp_md_est", items[1].column);
  EXPECT_EQ(L"gdp", items[1].alias);
  EXPECT_EQ(L"", items[2].column);
  // The expression is put together again from its tokens with single spaces between them, so
  // ABS(pop_est - 1) comes back with spaces around the parentheses. Compare such text in this
  // form, not in the form of the input.
  EXPECT_EQ(L"ABS ( pop_est - 1 )", items[2].expression);
  // The alias counts without AS as well.
  EXPECT_EQ(L"diff", items[2].alias);
  // The quotes around an identifier are not part of the column name.
  EXPECT_EQ(L"name", items[3].column);
  // In turn: nothing at all, a missing item after the comma, AS without an alias, a second
  // statement, a subquery, a keyword as alias, and one word too many.
  for (const wchar_t* bad : {L"", L"a,", L"a AS", L"a; DROP TABLE t", L"(SELECT 1)", L"a AS select", L"a b c"}) {
    EXPECT_EQ(E_INVALIDARG, SqlParse::ParseSelectList(bad, &items)) << bad;
    // The vector still held the four items of the good list when the first bad one was parsed, so
    // a refusal has to clear it.
    EXPECT_TRUE(items.empty());
  }
}

// Names such as Shape.STArea() are swapped for plain identifiers before a select list is parsed,
// and swapped back in the parsed columns.
TEST(SpecialFields, ShapeLengthAndAreaNamesAndTheirPlaceholders) {
  ComPtr<IFeatureClass> countries;
  OpenCountries()->QueryInterface(IID_IFeatureClass, countries.OutVoid());
  // The result has two places, length first and area second; a class with neither field gives two
  // empty strings, not an empty list.
  EXPECT_EQ((std::vector<std::wstring>{L"", L""}), GdbCoreUtil::GetSpecialFields(countries));

  std::vector<std::wstring> names{L"Shape.STLength()", L"Shape.STArea()"};
  // Matching ignores case and takes whole names only, so Shape.STAreaX stays as it is. The
  // placeholder number is the position in names plus one: names[0] becomes SPECIAL_FIELD_1. The
  // last argument sets the direction, true towards the placeholders.
  std::wstring text = GdbCoreUtil::ReplaceSpecialFields(L"shape.stlength(), Shape.STArea() / 2, Shape.STAreaX", names, true).str();
  EXPECT_EQ(L"SPECIAL_FIELD_1, SPECIAL_FIELD_2 / 2, Shape.STAreaX", text);
  std::vector<SqlParse::SelectItem> items;
  // A placeholder is an ordinary identifier to the parser and therefore lands in the column
  // member.
  ASSERT_EQ(S_OK, SqlParse::ParseSelectList(L"SPECIAL_FIELD_1, SPECIAL_FIELD_2", &items));
  // The same list of names must be passed in the same order, since the number in the placeholder
  // is all that leads back to the name: 2 gives names[1].
  EXPECT_EQ(L"Shape.STArea()", GdbCoreUtil::ReplaceSpecialFields(items[1].column.c_str(), names, false).str());
}

// First tells whether a request asks for a distance at all, then checks the size of the buffers
// made for such requests.
TEST(DistanceQueries, BuffersInMetersOrInTheReferenceUnits) {
  auto input = Json(L"{\"distance\":1000,\"units\":\"ovraSRUnit_Meter\"}");
  bool isDistance = false;
  double distance = 0;
  String units;
  ASSERT_EQ(S_OK, MapServiceHelpers::IsDistanceQuery(&isDistance, &distance, &units, input));
  EXPECT_TRUE(isDistance);
  EXPECT_EQ(1000.0, distance);
  EXPECT_EQ(L"ovraSRUnit_Meter", units.str());
  // The flag is still true from the call before, so this shows that a zero distance resets it.
  MapServiceHelpers::IsDistanceQuery(&isDistance, &distance, &units, Json(L"{\"distance\":0}"));
  EXPECT_FALSE(isDistance);

  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  // The width is twice the distance in the units of the point's reference. At latitude 48.85 a
  // degree of longitude is about 111319.49 * 0.658 = 73250 m, so 1000 m each way spans about
  // 0.0273 degrees. Without units the distance is already in degrees, 0.5 giving 1.0. In 3857 the
  // units are projected metres, and 10 km gives 20000 with no correction for latitude.
  struct Case {
    const wchar_t* point;
    double distance;
    const wchar_t* units;
    double width;  // of the buffer's extent, in the point's units
  } cases[] = {{L"{\"x\":2.35,\"y\":48.85,\"spatialReference\":{\"wkid\":4326}}", 1000, L"ovraSRUnit_Meter",
                2 * 1000 / (111319.49 * std::cos(48.85 * M_PI / 180))},
               {L"{\"x\":2.35,\"y\":48.85,\"spatialReference\":{\"wkid\":4326}}", 0.5, L"", 1.0},
               {L"{\"x\":261600,\"y\":6250500,\"spatialReference\":{\"wkid\":3857}}", 10, L"ovraSRUnit_Kilometer", 20000}};
  for (const Case& c : cases) {
    ComPtr<IGeometry> point;
    converter->ReadGeometryText(BString(c.point), &point);
    ComPtr<ISpatialReference> sr;
    point->get_SpatialReference(&sr);
    auto filter = Make<ISpatialFilter>(tabulon::CLSID_SpatialFilter);
    // The buffer is not returned but set as the filter's geometry, from where it is read back
    // below.
    ASSERT_EQ(S_OK, MapServiceHelpers::BufferInputGeometry(filter, point, sr, c.distance, c.units)) << c.point << LastError();
    ComPtr<IGeometry> buffer;
    filter->get_Geometry(&buffer);
    ComPtr<IEnvelope> extent;
    buffer->get_Envelope(&extent);
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    // The tolerance is one percent of the expected width, for example 200 in the 20000 case.
    EXPECT_NEAR(c.width, xmax - xmin, c.width * 0.01) << c.point << " " << c.units;
  }
  ComPtr<IGeometry> point;
  converter->ReadGeometryText(BString(cases[0].point), &point);
  ComPtr<ISpatialReference> sr;
  point->get_SpatialReference(&sr);
  auto filter = Make<ISpatialFilter>(tabulon::CLSID_SpatialFilter);
  // Here a zero distance is an error, while IsDistanceQuery treats it as no distance query.
  EXPECT_EQ(E_INVALIDARG, MapServiceHelpers::BufferInputGeometry(filter, point, sr, 0, L""));
  EXPECT_EQ(E_INVALIDARG, MapServiceHelpers::BufferInputGeometry(filter, point, sr, 5, L"ovraSRUnit_Parsec"));
  // The error text names the unit that was not recognised.
  EXPECT_NE(std::wstring::npos, LastError().find(L"ovraSRUnit_Parsec"));
}

TEST(EnvelopeJSON, CornersAndSpatialReference) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> g;
  converter->ReadGeometryText(BString(L"{\"xmin\":1,\"ymin\":2,\"xmax\":3,\"ymax\":4,\"spatialReference\":{\"wkid\":4326}}"), &g);
  // The object already has a member, which must survive: the envelope's members are added after
  // it.
  auto json = Json(L"{\"count\":7}");
  ASSERT_EQ(S_OK, JSONSerializerGdbImpl::QueryJSONEnvelope(g.As<IEnvelope>(), 0, json));
  BString text;
  json->ToJSONString(&text);
  // The coordinates are written as doubles, hence 1.0 and not 1, while the existing count stays 7.
  EXPECT_EQ(L"{\"count\":7,\"xmin\":1.0,\"ymin\":2.0,\"xmax\":3.0,\"ymax\":4.0,\"spatialReference\":{\"wkid\":4326}}", text.str());
  // The same envelope and object are passed again, so the E_INVALIDARG comes from the 1 alone.
  EXPECT_EQ(E_INVALIDARG, JSONSerializerGdbImpl::QueryJSONEnvelope(g.As<IEnvelope>(), 1, json));
}

TEST(CommaSeparatedTexts, ItemsTrimmedAndKeptInPlace) {
  // Blank text gives no items at all, but once there is a comma the empty places count: "13,"
  // gives two items, the second empty. Callers can therefore rely on positions, as in ",500" where
  // the first value is left out. Quotes have no meaning to the splitter and stay in the item.
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> items;
  } cases[] = {{L"", {}},
               {L"  ", {}},
               {L"a", {L"a"}},
               {L" a , b,c ", {L"a", L"b", L"c"}},
               {L"13,", {L"13", L""}},
               {L",500", {L"", L"500"}},
               {L"{A-1},x' OR '1'='1", {L"{A-1}", L"x' OR '1'='1"}}};
  for (const Case& c : cases) {
    ComPtr<IStringArray> list;
    ASSERT_EQ(S_OK, JSONHandlerHelpersGDB::ConstructStringArrayFromCSString(c.text, &list));
    LONG count = -1;
    list->get_Count(&count);
    // This has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(static_cast<LONG>(c.items.size()), count) << ole::ToUtf8(c.text);
    for (LONG i = 0; i < count; ++i) {
      // An empty item may come back as a null BSTR, which is read as empty text; SysFreeString
      // accepts null.
      BSTR item = nullptr;
      list->get_Element(i, &item);
      EXPECT_EQ(c.items[size_t(i)], std::wstring(item ? item : L"")) << ole::ToUtf8(c.text);
      SysFreeString(item);
    }
  }
  EXPECT_EQ(E_POINTER, JSONHandlerHelpersGDB::ConstructStringArrayFromCSString(L"a", nullptr));
}

}  // namespace
