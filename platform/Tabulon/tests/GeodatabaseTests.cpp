/*
 * Compares what the library's cursors, rows and statistics return with what GDAL reads from the
 * same sample GeoPackage, so the expected values come from the data itself. Most tests open the
 * countries table twice, once through the workspace and once through GDAL, and walk both in step
 * or match them by feature id. Other tests write: one to an in-memory workspace, one to a
 * temporary file that is then read back through a cursor. The rest cover error messages, request
 * parsing and the process locale.
 */
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <unistd.h>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/JSONHandlerHelpersGDB.h"
#include "Tabulon/StatisticsSession.h"
#include "TestData.h"
#include <Qzbase/GdalDrivers.h>

namespace {

// The drivers must be registered before GDAL can open anything. The caller owns the dataset, and
// the pointer is null when the file can't be opened.
std::unique_ptr<GDALDataset> OpenWithGdal() {
  QzRegisterGdalDrivers();
  return std::unique_ptr<GDALDataset>(GDALDataset::Open(SamplePath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
}

// A cursor over every country (recycling its row or not) with the columns of the
// population and the shape, and the same layer read through GDAL.
struct CountriesBesideGdal {
  ComPtr<ICursor> cursor;
  LONG pop = -1, shape = -1;
  // Owns the layer below, which is valid only as long as this dataset is open.
  std::unique_ptr<GDALDataset> ds;
  OGRLayer* layer = nullptr;
};
// Fills a struct instead of returning one, because ASSERT needs a void function. A fatal failure
// ends just this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void OpenCountriesBesideGdal(VARIANT_BOOL recycling, CountriesBesideGdal* out) {
  // The table is released when this function returns, and the cursor goes on without it.
  auto table = OpenCountries();
  ASSERT_EQ(S_OK, table->Search(nullptr, recycling, &out->cursor));
  out->cursor->FindField(BString(L"pop_est"), &out->pop);
  out->cursor->FindField(BString(L"geom"), &out->shape);
  ASSERT_GE(out->pop, 0);
  ASSERT_GE(out->shape, 0);
  out->ds = OpenWithGdal();
  out->layer = out->ds ? out->ds->GetLayerByName("countries") : nullptr;
  ASSERT_NE(nullptr, out->layer);
}

// Takes a geometry as JSON text, such as an envelope or a point. A failure is reported, but the
// test goes on with whatever the converter left in the pointer.
ComPtr<IGeometry> ReadGeometry(const wchar_t* json) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> g;
  EXPECT_EQ(S_OK, converter->ReadGeometryText(BString(json), &g));
  return g;
}

struct Seen {
  LONGLONG fid;
  std::wstring name;
};

// Reads from the cursor's present position to its end, so the cursor is used up afterwards. The id
// and name are copied out of each row at once, which makes this right for recycling cursors too.
std::vector<Seen> Collect(ICursor* cursor) {
  std::vector<Seen> rows;
  LONG nameIndex = -1;
  cursor->FindField(BString(L"name"), &nameIndex);
  ComPtr<IRow> row;
  while (cursor->NextRow(&row) == S_OK) {
    Seen s;
    row->get_OID(&s.fid);
    Variant v;
    if (nameIndex >= 0) row->get_Value(nameIndex, &v);
    s.name = v.ToString();
    rows.push_back(s);
  }
  return rows;
}

// Puts a where clause, a spatial filter, an order and a page into one query, then repeats the
// steps by hand with GDAL.
TEST(Cursor, FilteredOrderedPagedRowsMatchGdal) {
  auto table = OpenCountries();
  auto filter = Make<ISpatialFilter>(tabulon::CLSID_SpatialFilter);
  const wchar_t* where = L"pop_est > 5000000";
  filter->put_WhereClause(BString(where));
  filter->put_SubFields(BString(L"name,pop_est"));
  auto europe = ReadGeometry(L"{\"xmin\":-10,\"ymin\":35,\"xmax\":30,\"ymax\":60,\"spatialReference\":{\"wkid\":4326}}");
  filter->putref_Geometry(europe);
  filter->put_SpatialRel(tabulon::kSpatialRelIntersects);
  auto def = filter.As<IQueryFilterDefinition>();
  def->put_PostfixClause(BString(L"ORDER BY name DESC"));
  // Skips two rows and returns the next five. This applies after the filters and the order, as the
  // slice from 2 to 7 of the GDAL rows does.
  def->SetPagination(2, 5);
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table->Search(filter.As<IQueryFilter>(), VARIANT_TRUE, &cursor)) << LastError();
  ComPtr<IFields> fields;
  cursor->get_Fields(&fields);
  LONG count = 0;
  fields->get_FieldCount(&count);
  EXPECT_EQ(3, count);  // the object id, name and pop_est
  auto ours = Collect(cursor);

  auto ds = OpenWithGdal();
  OGRLayer* layer = ds->GetLayerByName("countries");
  layer->SetAttributeFilter("pop_est > 5000000");
  OGRPolygon box;
  auto* ring = new OGRLinearRing();
  for (auto [x, y] : {std::pair{-10, 35}, {-10, 60}, {30, 60}, {30, 35}, {-10, 35}}) ring->addPoint(x, y);
  // The polygon takes ownership of the ring, so the ring must not be deleted here.
  box.addRingDirectly(ring);
  layer->SetSpatialFilter(&box);
  std::vector<Seen> theirs;
  for (auto& f : *layer) {
    // OGR's spatial filter may let through features whose bounding box alone touches the
    // rectangle, so the exact test is made again.
    if (f->GetGeometryRef()->Intersects(&box)) theirs.push_back({f->GetFID(), ole::FromUtf8(f->GetFieldAsString("name"))});
  }
  std::sort(theirs.begin(), theirs.end(), [](const Seen& a, const Seen& b) { return a.name > b.name; });
  // Needs at least seven matching countries, which the sample has.
  theirs = std::vector<Seen>(theirs.begin() + 2, theirs.begin() + 7);
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(theirs[i].fid, ours[i].fid);
    EXPECT_EQ(theirs[i].name, ours[i].name);
  }
}

TEST(Cursor, AllRowsValuesAndShapesMatchGdal) {
  CountriesBesideGdal opened;
  ASSERT_NO_FATAL_FAILURE(OpenCountriesBesideGdal(VARIANT_FALSE, &opened));
  ICursor* cursor = opened.cursor.get();
  const LONG pop = opened.pop;
  OGRLayer* layer = opened.layer;
  ComPtr<IRow> row;
  int n = 0;
  for (auto& f : *layer) {
    // One row is taken for each GDAL feature, so this also checks that an unfiltered search
    // returns rows in the same order.
    ASSERT_EQ(S_OK, cursor->NextRow(&row));
    LONGLONG oid;
    row->get_OID(&oid);
    EXPECT_EQ(f->GetFID(), oid);
    Variant v;
    row->get_Value(pop, &v);
    EXPECT_EQ(VT_R8, v.vt);
    EXPECT_DOUBLE_EQ(f->GetFieldAsDouble("pop_est"), v.dblVal);
    ComPtr<IGeometry> g;
    ASSERT_EQ(S_OK, row.As<IFeature>()->get_Shape(&g));
    double area = 0;
    g.As<IArea>()->get_Area(&area);
    // The areas are compared instead of the coordinates. Converting to a multipolygon gives single
    // polygons and multipolygons the same way of measuring.
    EXPECT_NEAR(f->GetGeometryRef()->toMultiPolygon()->get_Area(), area, 1e-9);
    ++n;
  }
  // The end is reported as S_FALSE, which is a success code: loops must compare with S_OK and not
  // use SUCCEEDED.
  EXPECT_EQ(S_FALSE, cursor->NextRow(&row));
  EXPECT_EQ(177, n);
}

TEST(Cursor, RecycledRowsReadOnlyTheirOwnValuesAndShapes) {
  // A recycling cursor refills one row: a value or shape put on it, or read from it, never
  // reaches the next row, and a shape the caller still holds keeps its own row's geometry.
  CountriesBesideGdal opened;
  ASSERT_NO_FATAL_FAILURE(OpenCountriesBesideGdal(VARIANT_TRUE, &opened));
  ICursor* cursor = opened.cursor.get();
  const LONG pop = opened.pop, shape = opened.shape;
  OGRLayer* layer = opened.layer;
  ComPtr<IRow> row;
  ComPtr<IGeometry> kept;
  double keptArea = 0;
  int n = 0;
  auto area = [](IGeometry* g) {
    // The start value is no possible area, so a null geometry or one without a surface can't pass
    // as a match.
    double a = -1;
    ComPtr<IArea> surface;
    if (g && SUCCEEDED(g->QueryInterface(IID_IArea, surface.OutVoid()))) surface->get_Area(&a);
    return a;
  };
  for (auto& f : *layer) {
    ASSERT_EQ(S_OK, cursor->NextRow(&row));
    Variant v;
    ASSERT_EQ(S_OK, row->get_Value(pop, &v));
    ASSERT_EQ(VT_R8, v.vt);
    EXPECT_DOUBLE_EQ(f->GetFieldAsDouble("pop_est"), v.dblVal) << n;
    Variant held;
    ASSERT_EQ(S_OK, row->get_Value(shape, &held));
    // A shape read as a field value arrives as an object pointer and must be asked for its
    // geometry interface.
    ASSERT_EQ(VT_UNKNOWN, held.vt);
    ComPtr<IGeometry> g;
    ASSERT_EQ(S_OK, held.punkVal->QueryInterface(IID_IGeometry, g.OutVoid()));
    const double expected = f->GetGeometryRef()->toMultiPolygon()->get_Area();
    EXPECT_NEAR(expected, area(g), 1e-9) << n;
    // Checked after the cursor has moved on, so it would catch a kept shape that was refilled with
    // the new row's geometry.
    if (kept) {
      EXPECT_NEAR(keptArea, area(kept), 1e-9) << n;
    }
    // The three cases follow each other. Row 0 keeps its shape; row 1 checks it and then changes
    // its own values; row 2 checks the kept shape once more and lets it go; row 3 starts again.
    switch (n % 3) {
      case 0:  // the caller keeps this shape
        kept = g;
        keptArea = expected;
        break;
      case 1:  // the caller changes the row
        EXPECT_EQ(S_OK, row->put_Value(pop, Variant(-1.0)));
        // A point takes the place of a polygon, and -1 that of the population. If either survived
        // the refill, the next row's comparison would fail.
        EXPECT_EQ(S_OK, row.As<IFeature>()->putref_Shape(ReadGeometry(L"{\"x\":1,\"y\":2}")));
        break;
      default:  // the caller lets the shape go
        kept = nullptr;
        break;
    }
    ++n;
  }
  EXPECT_EQ(S_FALSE, cursor->NextRow(&row));
  EXPECT_EQ(177, n);
}

TEST(Cursor, SubFieldsFilterOnOtherFields) {
  // Only the name is read, the where clause and the order use other fields.
  auto table = OpenCountries();
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(L"continent = 'Asia' AND pop_est > 50000000"));
  filter->put_SubFields(BString(L"name"));
  filter.As<IQueryFilterDefinition>()->put_PostfixClause(BString(L"ORDER BY pop_est DESC"));
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table->Search(filter, VARIANT_FALSE, &cursor)) << LastError();
  auto ours = Collect(cursor);

  auto ds = OpenWithGdal();
  OGRLayer* layer = ds->GetLayerByName("countries");
  layer->SetAttributeFilter("continent = 'Asia' AND pop_est > 50000000");
  std::vector<std::pair<double, std::wstring>> expected;
  for (auto& f : *layer) expected.emplace_back(f->GetFieldAsDouble("pop_est"), ole::FromUtf8(f->GetFieldAsString("name")));
  // Sorted here by population, because the cursor must keep that order although the column is not
  // among those it returns.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  ASSERT_EQ(expected.size(), ours.size());
  // Guards against a filter that matches next to nothing, which would make the comparison below
  // meaningless.
  ASSERT_GT(ours.size(), 5u);
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(expected[i].second, ours[i].name) << i;
}

TEST(Cursor, ValuesReadAfterTheCursorMovedOnAreTheirRowsOwn) {
  // Rows of a cursor that does not recycle keep their feature: every value read later,
  // nulls and non-ASCII texts included, is that row's.
  auto table = OpenCountries();
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_FALSE, &cursor));
  std::vector<ComPtr<IRow>> rows;
  ComPtr<IRow> row;
  while (cursor->NextRow(&row) == S_OK) rows.push_back(row);
  auto ds = OpenWithGdal();
  OGRLayer* layer = ds->GetLayerByName("countries");
  ASSERT_EQ(static_cast<size_t>(layer->GetFeatureCount()), rows.size());
  OGRFeatureDefn* defn = layer->GetLayerDefn();
  int wide = 0;
  // Goes backwards, long after the cursor has reached its end, so values that were taken from the
  // cursor's current position would not match.
  for (size_t r = rows.size(); r-- > 0;) {
    LONGLONG oid = -1;
    rows[r]->get_OID(&oid);
    std::unique_ptr<OGRFeature> f(layer->GetFeature(oid));
    ASSERT_TRUE(f);
    Variant id;
    // Column 0 is the object id, which GDAL keeps apart from its fields.
    ASSERT_EQ(S_OK, rows[r]->get_Value(0, &id));
    EXPECT_EQ(VT_I8, id.vt);
    EXPECT_EQ(oid, id.llVal);
    for (int k = 0; k < defn->GetFieldCount(); ++k) {
      LONG index = -1;
      // Columns are looked up by name because the two numberings differ: the cursor counts the
      // object id as a column and GDAL does not.
      cursor->FindField(BString(ole::FromUtf8(defn->GetFieldDefn(k)->GetNameRef())), &index);
      ASSERT_GE(index, 0);
      Variant v;
      ASSERT_EQ(S_OK, rows[r]->get_Value(index, &v));
      // A null must come back as VT_NULL, not as zero or an empty text. There is then no value
      // left to compare.
      if (!f->IsFieldSetAndNotNull(k)) {
        EXPECT_EQ(VT_NULL, v.vt) << oid << " " << k;
        continue;
      }
      switch (defn->GetFieldDefn(k)->GetType()) {
        // GDAL has one type for short and long integers, while the row tells them apart, so the
        // member that is read depends on the variant's type.
        case OFTInteger: EXPECT_EQ(f->GetFieldAsInteger(k), v.vt == VT_I2 ? v.iVal : v.lVal) << oid << " " << k; break;
        case OFTInteger64: EXPECT_EQ(f->GetFieldAsInteger64(k), v.llVal) << oid << " " << k; break;
        case OFTReal: EXPECT_EQ(f->GetFieldAsDouble(k), v.dblVal) << oid << " " << k; break;
        case OFTString: {
          EXPECT_EQ(VT_BSTR, v.vt);
          std::string text = f->GetFieldAsString(k);
          // In UTF-8 every byte of a non-ASCII character is 0x80 or more. The cast is needed
          // because char may be signed, and then no byte would reach 0x80.
          wide += std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
          EXPECT_EQ(ole::FromUtf8(text), v.ToString()) << oid << " " << k;
          break;
        }
        default: break;
      }
    }
  }
  // Makes sure the sample really had a non-ASCII text, without which that part of the test would
  // prove nothing.
  EXPECT_GT(wide, 0);
}

TEST(Cursor, TextsOfEveryLengthReadAsStored) {
  // Texts are widened in blocks: every length up to 40, ASCII or with one two-byte
  // character at each place, read through a recycling cursor as OGR reads them.
  QzRegisterGdalDrivers();
  const std::string path = (std::filesystem::temp_directory_path() / ("texts_" + std::to_string(getpid()) + ".gpkg")).string();
  // A file left behind by an earlier run with the same process id would make Create fail.
  std::filesystem::remove(path);
  // The expected text for each feature id, filled while writing, so the reading side does not
  // depend on the order of the rows.
  std::map<GIntBig, std::string> stored;
  {
    std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->CreateLayer("texts", nullptr, wkbNone, nullptr);
    ASSERT_TRUE(layer);
    OGRFieldDefn field("t", OFTString);
    ASSERT_EQ(OGRERR_NONE, layer->CreateField(&field));
    // One transaction for all the inserts spares SQLite a commit for each row.
    ds->StartTransaction();
    // A length of n gives n + 1 texts: one for each place of the wide character and one that is
    // pure ASCII. Lengths 0 to 40 make 861 rows in all.
    for (size_t n = 0; n <= 40; ++n) {
      std::string ascii;
      // Walks the printable characters from ! to z in steps of seven, so neighbours differ and a
      // shifted or repeated block would show.
      for (size_t i = 0; i < n; ++i) ascii += static_cast<char>('!' + (i * 7) % 90);
      for (size_t at = 0; at <= n; ++at) {
        // The two-byte character replaces one ASCII character, so the text keeps n characters but
        // has n + 1 bytes. With n = 3 and at = 1, the first and third characters stay as they
        // were.
        std::string text = at == n ? ascii : ascii.substr(0, at) + "\xC3\xA9" + ascii.substr(at + 1);
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, text.c_str());
        ASSERT_EQ(OGRERR_NONE, layer->CreateFeature(&f));
        stored[f.GetFID()] = text;
      }
    }
    ds->CommitTransaction();
  }
  {
    // The writing dataset was closed with its block, so the workspace opens a finished file.
    auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(path)), &ws)) << LastError();
    ComPtr<ITable> table;
    ASSERT_EQ(S_OK, ws->OpenTable(BString(L"texts"), &table)) << LastError();
    ComPtr<ICursor> cursor;
    ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_TRUE, &cursor));
    LONG index = -1;
    cursor->FindField(BString(L"t"), &index);
    ASSERT_GE(index, 0);
    ComPtr<IRow> row;
    size_t n = 0;
    while (cursor->NextRow(&row) == S_OK) {
      LONGLONG oid = -1;
      row->get_OID(&oid);
      // Tested before the lookups below, because operator[] on a map would add an empty text for
      // an unknown id and hide the mistake.
      ASSERT_EQ(1u, stored.count(oid));
      Variant v;
      ASSERT_EQ(S_OK, row->get_Value(index, &v));
      ASSERT_EQ(VT_BSTR, v.vt);
      EXPECT_EQ(ole::FromUtf8(stored[oid]), v.ToString()) << stored[oid];
      ++n;
    }
    // Each row matched a stored id; the count shows that none was left out.
    EXPECT_EQ(stored.size(), n);
  }
  std::filesystem::remove(path);
}

TEST(Cursor, RowsOutliveTheirCursorAndTable) {
  // Values are read when asked for: a row keeps what it needs after all else is gone.
  ComPtr<IRow> row;
  // Looked up while the cursor is alive and used after it is gone. The row's columns keep the
  // cursor's numbering.
  LONG nameIndex = -1;
  {
    auto table = OpenCountries();
    auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
    filter->put_WhereClause(BString(L"name = 'France'"));
    ComPtr<ICursor> cursor;
    ASSERT_EQ(S_OK, table->Search(filter, VARIANT_FALSE, &cursor));
    ASSERT_EQ(S_OK, cursor->NextRow(&row));
    cursor->FindField(BString(L"name"), &nameIndex);
  }
  Variant name;
  ASSERT_EQ(S_OK, row->get_Value(nameIndex, &name));
  EXPECT_EQ(L"France", name.ToString());
  ComPtr<IGeometry> shape;
  ASSERT_EQ(S_OK, row.As<IFeature>()->get_Shape(&shape));
  double area = 0;
  shape.As<IArea>()->get_Area(&area);
  EXPECT_GT(area, 10);
}

TEST(Cursor, OutputSpatialReferenceProjectsShapes) {
  auto table = OpenCountries();
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(L"iso_a3 = 'FRA'"));
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> web;
  factory->CreateSpatialReference(3857, &web);
  // The reference is set for a field by name, and the shapes are projected while they are read;
  // the table itself is not changed.
  filter->putref_OutputSpatialReference(BString(L"geom"), web);
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table->Search(filter, VARIANT_TRUE, &cursor));
  ComPtr<IRow> row;
  ASSERT_EQ(S_OK, cursor->NextRow(&row));
  ComPtr<IGeometry> g;
  row.As<IFeature>()->get_Shape(&g);
  ComPtr<IEnvelope> e;
  g->get_Envelope(&e);
  double xmax;
  e->get_XMax(&xmax);
  EXPECT_GT(xmax, 100000.0);  // meters, not degrees
  ComPtr<ISpatialReference> sr;
  g->get_SpatialReference(&sr);
  // The projected shape must also carry the new reference, or a later user would take its meters
  // for degrees.
  LONG code = 0;
  sr->get_FactoryCode(&code);
  EXPECT_EQ(3857, code);
}

TEST(Cursor, BadFiltersAndUnknownNamesFailWithMessages) {
  auto ws = OpenSample();
  ComPtr<ITable> table;
  EXPECT_EQ(E_INVALIDARG, ws->OpenTable(BString(L"rivers"), &table));
  // The message has to name what was not found, so that a caller can tell which part of the
  // request was wrong.
  EXPECT_NE(std::wstring::npos, LastError().find(L"rivers"));
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> missing;
  EXPECT_EQ(E_INVALIDARG, factory->OpenFromFile(BString(L"/nowhere/x.gpkg"), &missing));
  EXPECT_NE(std::wstring::npos, LastError().find(L"/nowhere/x.gpkg"));

  table = OpenCountries();
  // The last member is the word that must appear in the message. A clause with a second statement
  // behind a semicolon is refused as a whole, in the where clause, the field list and the postfix
  // alike.
  struct Case {
    const wchar_t* where;
    const wchar_t* fields;
    const wchar_t* postfix;
    const wchar_t* named;
  } cases[] = {
      {L"nosuch = 1", L"*", L"", L"nosuch"},
      {L"1=1; DROP TABLE countries", L"*", L"", L"DROP"},
      {L"", L"name,nosuch", L"", L"nosuch"},
      {L"", L"name; DROP", L"", L"DROP"},
      {L"", L"*", L"ORDER BY nosuch", L"nosuch"},
      {L"", L"*", L"ORDER BY name; DROP TABLE x", L"DROP"},
  };
  for (const auto& c : cases) {
    auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
    filter->put_WhereClause(BString(c.where));
    filter->put_SubFields(BString(c.fields));
    filter.As<IQueryFilterDefinition>()->put_PostfixClause(BString(c.postfix));
    ComPtr<ICursor> cursor;
    // The error comes from Search itself and not from the first NextRow, and no cursor is handed
    // out.
    EXPECT_EQ(E_INVALIDARG, table->Search(filter, VARIANT_TRUE, &cursor)) << c.where << c.fields << c.postfix;
    EXPECT_NE(std::wstring::npos, LastError().find(c.named)) << LastError();
    EXPECT_FALSE(cursor);
  }
  ComPtr<IRow> row;
  EXPECT_EQ(E_INVALIDARG, table->GetRow(987654, &row));
  EXPECT_NE(std::wstring::npos, LastError().find(L"987654"));
}

TEST(Statistics, AgreeWithGdalSql) {
  auto table = OpenCountries();
  using S = StatisticsSession;
  std::vector<S::Statistic> stats = {{S::kCount, L"pop_est", L"n"},   {S::kSum, L"pop_est", L"sum"},
                                     {S::kMin, L"pop_est", L"min"},   {S::kMax, L"pop_est", L"max"},
                                     {S::kAvg, L"pop_est", L"avg"},   {S::kStddev, L"pop_est", L"sd"}};
  // Each result row starts with the group's value, followed by the statistics in the order asked
  // for: continent is row[0], the count row[1], the standard deviation row[6].
  S::Result result;
  ASSERT_EQ(S_OK, S::Compute(table, nullptr, stats, {L"continent"}, &result)) << LastError();
  auto ds = OpenWithGdal();
  OGRLayer* sql = ds->ExecuteSQL(
      "SELECT continent, COUNT(pop_est), SUM(pop_est), MIN(pop_est), MAX(pop_est), AVG(pop_est), "
      "SUM(pop_est * pop_est), COUNT(*) FROM countries GROUP BY continent ORDER BY continent",
      nullptr, "SQLITE");
  ASSERT_TRUE(sql);
  size_t i = 0;
  for (auto& f : *sql) {
    // Stops before reading past the end when GDAL finds more groups; the comparison after the loop
    // catches the opposite case.
    ASSERT_LT(i, result.rows.size());
    const auto& row = result.rows[i++];
    EXPECT_EQ(ole::FromUtf8(f->GetFieldAsString(0)), row[0].ToString());
    EXPECT_EQ(f->GetFieldAsInteger64(1), row[1].llVal);
    double n = f->GetFieldAsDouble(1), sum = f->GetFieldAsDouble(2), squares = f->GetFieldAsDouble(6);
    // Large sums depend on the order of adding, so the tolerance grows with the sum instead of
    // being fixed.
    EXPECT_NEAR(sum, row[2].dblVal, std::fabs(sum) * 1e-12);
    EXPECT_DOUBLE_EQ(f->GetFieldAsDouble(3), row[3].dblVal);
    EXPECT_DOUBLE_EQ(f->GetFieldAsDouble(4), row[4].dblVal);
    EXPECT_NEAR(f->GetFieldAsDouble(5), row[5].dblVal, std::fabs(sum) * 1e-12);
    // Sample standard deviation from the sums. For 1, 2 and 3 the squares make 14 and the sum 6,
    // so (14 - 36 / 3) / 2 = 1 and the root is 1. A group of one gives 0, which also avoids
    // dividing by zero, and the maximum keeps a rounding error from making the root's argument
    // negative.
    double sd = n > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1))) : 0.0;
    // Looser than the other tolerances, because the difference of two large and nearly equal
    // numbers loses digits.
    EXPECT_NEAR(sd, row[6].dblVal, sd * 1e-6 + 1e-6);
  }
  // The result layer belongs to the dataset and must be given back before the dataset closes; sql
  // is not usable after this.
  ds->ReleaseResultSet(sql);
  EXPECT_EQ(i, result.rows.size());
  // A sum over a text field and a sum over an unknown field are both refused.
  EXPECT_EQ(E_INVALIDARG, S::Compute(table, nullptr, {{S::kSum, L"name", L"x"}}, {}, &result));
  EXPECT_EQ(E_INVALIDARG, S::Compute(table, nullptr, {{S::kSum, L"nosuch", L"x"}}, {}, &result));
}

TEST(InMemoryWorkspace, CreateEditAndQuery) {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  ASSERT_EQ(S_OK, factory->Create(nullptr, BString(L"tabulon_test"), &path));
  // The name is taken for as long as the first workspace exists, so it can't be created twice.
  EXPECT_EQ(E_INVALIDARG, factory->Create(nullptr, BString(L"tabulon_test"), &path));
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(L"tabulon_test"), &ws));

  auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
  for (auto [name, type] : {std::pair{L"label", tabulon::kFieldString}, {L"size", tabulon::kFieldInteger}}) {
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(name));
    field->put_Type(type);
    fields->AddField(field.As<IField>());
  }
  auto factory2 = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> wgs;
  factory2->CreateSpatialReference(4326, &wgs);
  ComPtr<IFeatureClass> fc;
  ASSERT_EQ(S_OK, ws->CreateFeatureClass(BString(L"points"), fields.As<IFields>(), formix::kGeometryPoint, wgs, &fc)) << LastError();
  auto edit = ws.As<IWorkspaceEdit>();
  // The edit session is opened before the operation inside it, and they are closed in the opposite
  // order below.
  ASSERT_EQ(S_OK, edit->StartEditing(VARIANT_FALSE));
  ASSERT_EQ(S_OK, edit->StartEditOperation());
  ComPtr<ITable> table = fc.As<ITable>();
  LONG label = -1, size = -1;
  table->FindField(BString(L"label"), &label);
  table->FindField(BString(L"size"), &size);
  // Id of the middle feature, kept so that the row can be fetched again after the edit has ended.
  LONGLONG second = -1;
  for (int i = 0; i < 3; ++i) {
    ComPtr<IFeature> f;
    ASSERT_EQ(S_OK, fc->CreateFeature(&f));
    f->put_Value(label, Variant(std::wstring(L"p") + std::to_wstring(i)));
    f->put_Value(size, Variant(static_cast<LONG>(i * 10)));
    // A text that is no number is refused, and the value set before stays: the filter on size
    // below still finds 10 and 20.
    EXPECT_EQ(E_INVALIDARG, f->put_Value(size, Variant(L"not a number")));
    f->putref_Shape(ReadGeometry((L"{\"x\":" + std::to_wstring(i) + L",\"y\":1}").c_str()));
    ASSERT_EQ(S_OK, f->Store()) << LastError();
    // Read after Store, once the feature has been saved under its id.
    if (i == 1) f->get_OID(&second);
  }
  edit->StopEditOperation();
  // True saves the edits made in this session.
  edit->StopEditing(VARIANT_TRUE);

  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  // The sizes are 0, 10 and 20, so two features match.
  filter->put_WhereClause(BString(L"size >= 10"));
  LONGLONG count = 0;
  ASSERT_EQ(S_OK, fc->FeatureCount(filter, &count));
  EXPECT_EQ(2, count);
  // Two cursors over one in-memory table read independently.
  ComPtr<ICursor> a, b;
  table->Search(nullptr, VARIANT_FALSE, &a);
  table->Search(nullptr, VARIANT_FALSE, &b);
  EXPECT_EQ(3u, Collect(a).size());
  EXPECT_EQ(3u, Collect(b).size());
  ComPtr<IRow> row;
  ASSERT_EQ(S_OK, table->GetRow(second, &row));
  Variant v;
  row->get_Value(label, &v);
  EXPECT_EQ(L"p1", v.ToString());
  // The edit session has ended, and the in-memory table still takes a delete made directly on the
  // row.
  ASSERT_EQ(S_OK, row->Delete());
  table->RowCount(nullptr, &count);
  EXPECT_EQ(2, count);
}

TEST(GeoPackage, NothingIsWrittenWithoutAnEdit) {
  auto ws = OpenSample();
  VARIANT_BOOL readOnly = VARIANT_FALSE;
  ws->get_IsReadOnly(&readOnly);
  EXPECT_EQ(VARIANT_TRUE, readOnly);
  SAFEARRAY* names = nullptr;
  ASSERT_EQ(S_OK, ws->GetDatasetNames(tabulon::kDatasetFeatureClass, &names));
  // The upper bound is the last index, not a count: with a lower bound of 0, an upper bound of 3
  // means four names.
  LONG upper = -1;
  SafeArrayGetUBound(names, 1, &upper);
  EXPECT_EQ(3, upper);  // countries, cities, dated_cities, boundaries
  // The array belongs to the caller, who has to destroy it.
  SafeArrayDestroy(names);
  ComPtr<IFeatureClass> cities;
  ASSERT_EQ(S_OK, ws->OpenFeatureClass(BString(L"cities"), &cities));
  LONG type = 0;
  cities->get_ShapeType(&type);
  EXPECT_EQ(formix::kGeometryPoint, type);
}

TEST(RequestHelpers, FIDSetsSpatialReferencesAndTypeNames) {
  ComPtr<IFIDSet> set;
  // The spaces and the second 3 do no harm: the set holds 1, 2 and 3 once each and returns them in
  // ascending order.
  ASSERT_EQ(S_OK, JSONHandlerHelpersGDB::ConstructFIDSet(L"3, 1,2,3", &set));
  LONG count = 0;
  set->Count(&count);
  EXPECT_EQ(3, count);
  LONGLONG id;
  set->Reset();
  std::vector<LONGLONG> ids;
  while (set->Next(&id) == S_OK) ids.push_back(id);
  EXPECT_EQ((std::vector<LONGLONG>{1, 2, 3}), ids);
  // An empty item, a wrong separator, words, and a number too large for 64 bits each make the
  // whole list fail, so a bad id is not quietly skipped.
  for (const wchar_t* bad : {L"1,,2", L"1;2", L"a", L"1 OR 1=1", L"99999999999999999999"}) {
    EXPECT_EQ(E_INVALIDARG, JSONHandlerHelpersGDB::ConstructFIDSet(bad, &set)) << bad;
  }
  // An empty text is accepted, unlike an empty item within a list.
  ASSERT_EQ(S_OK, JSONHandlerHelpersGDB::ConstructFIDSet(L"", &set));

  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  LONG code = 0;
  // The reference may be given as a bare number or as a JSON object; both forms lead to the same
  // kind of result.
  ASSERT_EQ(S_OK, JSONHandlerHelpersGDB::ParseSpatialReference(converter, L"3857", factory, &sr));
  sr->get_FactoryCode(&code);
  EXPECT_EQ(3857, code);
  ASSERT_EQ(S_OK, JSONHandlerHelpersGDB::ParseSpatialReference(converter, L"{\"wkid\":4326}", factory, &sr));
  sr->get_FactoryCode(&code);
  EXPECT_EQ(4326, code);
  // A blank text counts as no reference given. S_FALSE is a success code, so callers must tell it
  // apart from S_OK before they use the pointer.
  EXPECT_EQ(S_FALSE, JSONHandlerHelpersGDB::ParseSpatialReference(converter, L" ", factory, &sr));
  EXPECT_EQ(E_INVALIDARG, JSONHandlerHelpersGDB::ParseSpatialReference(converter, L"4326; x", factory, &sr));
  // Well formed but not a known reference, so the message repeats the number.
  EXPECT_EQ(E_INVALIDARG, JSONHandlerHelpersGDB::ParseSpatialReference(converter, L"12345678", factory, &sr));
  EXPECT_NE(std::wstring::npos, LastError().find(L"12345678"));

  EXPECT_STREQ(L"ovraFieldTypeString", JSONHandlerHelpersGDB::FieldsTypeToString(4));
  EXPECT_STREQ(L"ovraFieldTypeTimestampOffset", JSONHandlerHelpersGDB::FieldsTypeToString(16));
  EXPECT_STREQ(L"ovraFieldTypeBlob", JSONHandlerHelpersGDB::FieldsTypeToString(42));
}

}  // namespace

// Opening and reading a GeoPackage leaves the host's numeric locale as it was, although
// the SQLite driver's spatial extension sets its own while it loads.
TEST(GeoPackageWorkspace, KeepsTheProcessNumericLocale) {
  // Copied into a string, because a later call of setlocale may overwrite the text it returned.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // A locale with a decimal comma, so a driver that resets the setting, or leaves another one
  // behind, can be noticed.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
  QzRegisterGdalDrivers();
  // A copy of its own, so this open is the first of its file in the process.
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("tabulon_locale_" + std::to_string(getpid()) + ".gpkg");
  std::filesystem::copy_file(SamplePath(), copy, std::filesystem::copy_options::overwrite_existing);
  {
    auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(copy.string())), &ws)) << LastError();
    ComPtr<ITable> table;
    ASSERT_EQ(S_OK, ws->OpenTable(BString(L"countries"), &table)) << LastError();
    ComPtr<ICursor> cursor;
    ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_TRUE, &cursor)) << LastError();
    // Rows are really read here, so the check below covers opening, searching and reading.
    EXPECT_FALSE(Collect(cursor).empty());
    // Checked while the workspace is still open, so a locale put back only on closing would not
    // pass.
    EXPECT_STREQ("de_DE.UTF-8", std::setlocale(LC_NUMERIC, nullptr));
  }
  // The locale belongs to the whole process, so the tests that run later get the old one back.
  std::setlocale(LC_NUMERIC, before.c_str());
  std::error_code ignored;
  // The overload with an error code doesn't throw, so a copy that can't be removed doesn't fail
  // the test.
  std::filesystem::remove(copy, ignored);
}
