// Cursors over a file share its read-only handles one at a time: what one cursor asked
// for never reaches the next, and edits are seen once written.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/Variant.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/RecordSet.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

class ReaderReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_ = fs::temp_directory_path() / ("tabulon_readers_" + std::to_string(getpid()) + ".gpkg");
    fs::copy_file(SamplePath(), copy_, fs::copy_options::overwrite_existing);
    auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(copy_.string())), &ws_)) << LastError();
    ASSERT_EQ(S_OK, ws_->OpenTable(BString(L"cities"), &table_)) << LastError();
  }
  void TearDown() override {
    table_ = nullptr;
    ws_ = nullptr;
    std::error_code ignored;
    fs::remove(copy_, ignored);
  }
  // Rows and the values of `field` (empty text for null or a field not handed out).
  std::vector<std::wstring> Read(const wchar_t* where = nullptr, const wchar_t* subFields = nullptr,
                                 const wchar_t* field = L"name") {
    auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
    if (where) filter->put_WhereClause(BString(where));
    if (subFields) filter->put_SubFields(BString(subFields));
    ComPtr<ICursor> cursor;
    EXPECT_EQ(S_OK, table_->Search(filter, VARIANT_TRUE, &cursor)) << LastError();
    return Values(cursor, field);
  }
  static std::vector<std::wstring> Values(ICursor* cursor, const wchar_t* field) {
    std::vector<std::wstring> values;
    if (!cursor) return values;
    LONG index = -1;
    cursor->FindField(BString(field), &index);
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK) {
      Variant v;
      if (index >= 0) row->get_Value(index, &v);
      values.push_back(v.vt == VT_NULL || v.vt == VT_EMPTY ? L"" : v.ToString());
    }
    return values;
  }

  fs::path copy_;
  ComPtr<IWorkspace> ws_;
  ComPtr<ITable> table_;
};

TEST_F(ReaderReuse, FiltersAndColumnsOfOneCursorDoNotReachTheNext) {
  const std::vector<std::wstring> all = Read();
  ASSERT_GT(all.size(), 10u);
  struct Case {
    const char* name;
    const wchar_t *where, *subFields;
    bool fewer;
  } cases[] = {
      {"where clause", L"name = 'Paris'", nullptr, true},
      {"sub-fields without the name", nullptr, L"fid", false},
      {"both", L"fid < 5", L"fid", true},
      {"nothing", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> some = Read(c.where, c.subFields);
    EXPECT_EQ(c.fewer, some.size() < all.size());
    EXPECT_EQ(all, Read());  // the handle given back serves a plain search as a new one
  }
}

TEST_F(ReaderReuse, CursorsOpenAtOnceReadIndependently) {
  const std::vector<std::wstring> all = Read();
  ComPtr<ICursor> a, b;
  ASSERT_EQ(S_OK, table_->Search(nullptr, VARIANT_FALSE, &a));
  ASSERT_EQ(S_OK, table_->Search(nullptr, VARIANT_FALSE, &b));
  LONG index = -1;
  a->FindField(BString(L"name"), &index);
  ComPtr<IRow> first;
  ASSERT_EQ(S_OK, a->NextRow(&first));
  EXPECT_EQ(all, Values(b, L"name"));
  std::vector<std::wstring> rest = Values(a, L"name");
  EXPECT_EQ(all.size(), rest.size() + 1);
}

// Requests on several threads share the table's handles, never one handle at once.
TEST_F(ReaderReuse, ThreadsShareTheHandles) {
  const std::vector<std::wstring> all = Read(), paris = Read(L"name = 'Paris'");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool plain = (i + t) % 2 == 0;
        auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
        if (!plain) filter->put_WhereClause(BString(L"name = 'Paris'"));
        ComPtr<ICursor> cursor;
        if (FAILED(table_->Search(filter, VARIANT_TRUE, &cursor)) || Values(cursor, L"name") != (plain ? all : paris))
          ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), wrong);
}

TEST_F(ReaderReuse, WrittenEditsAreSeenByLaterCursors) {
  const size_t before = Read().size();
  auto edit = ws_.As<IWorkspaceEdit>();
  ASSERT_EQ(S_OK, edit->StartEditing(VARIANT_FALSE));
  ASSERT_EQ(S_OK, edit->StartEditOperation());
  ComPtr<IRow> row;
  ASSERT_EQ(S_OK, table_->CreateRow(&row));
  LONG name = -1;
  table_->FindField(BString(L"name"), &name);
  ASSERT_EQ(S_OK, row->put_Value(name, Variant(L"Newtown")));
  ASSERT_EQ(S_OK, row->Store()) << LastError();
  ASSERT_EQ(S_OK, edit->StopEditOperation());
  ASSERT_EQ(S_OK, edit->StopEditing(VARIANT_TRUE));
  EXPECT_EQ(std::vector<std::wstring>{L"Newtown"}, Read(L"name = 'Newtown'"));
  EXPECT_EQ(before + 1, Read().size());

  // A field added is handed out by the next cursor.
  auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
  field->put_Name(BString(L"note"));
  field->put_Type(tabulon::kFieldString);
  field->put_Length(20);
  ASSERT_EQ(S_OK, table_->AddField(field.As<IField>())) << LastError();
  EXPECT_EQ(before + 1, Read(nullptr, nullptr, L"note").size());
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table_->Search(nullptr, VARIANT_TRUE, &cursor));
  LONG note = -1;
  cursor->FindField(BString(L"note"), &note);
  EXPECT_GE(note, 0);
  cursor = nullptr;

  ASSERT_EQ(S_OK, edit->StartEditing(VARIANT_FALSE));
  ASSERT_EQ(S_OK, row->Delete()) << LastError();
  ASSERT_EQ(S_OK, edit->StopEditing(VARIANT_TRUE));
  EXPECT_TRUE(Read(L"name = 'Newtown'").empty());
  EXPECT_EQ(before, Read().size());
}

// A workspace opened after the last one on the file is gone reads the file as it is then:
// handles left over serve it only while nothing changed the file, and without the filters
// their last cursor set.
TEST_F(ReaderReuse, ReopenedWorkspaceReadsTheFileAsItIsNow) {
  const std::vector<std::wstring> all = Read();
  ASSERT_EQ(1u, Read(L"name = 'Paris'").size());
  auto reopen = [&] {
    table_ = nullptr;
    ws_ = nullptr;
    auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(copy_.string())), &ws_)) << LastError();
    ASSERT_EQ(S_OK, ws_->OpenTable(BString(L"cities"), &table_)) << LastError();
  };
  reopen();
  EXPECT_EQ(all, Read());

  // Changed behind the workspaces' back, through OGR: a field and a row.
  table_ = nullptr;
  ws_ = nullptr;
  {
    const char* drivers[] = {"GPKG", nullptr};
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open(copy_.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers));
    ASSERT_TRUE(ds);
    OGRLayer* cities = ds->GetLayerByName("cities");
    ASSERT_TRUE(cities);
    OGRFieldDefn extra("extra", OFTString);
    ASSERT_EQ(OGRERR_NONE, cities->CreateField(&extra));
    OGRFeature feature(cities->GetLayerDefn());
    feature.SetField("name", "Newtown");
    feature.SetField("extra", "added");
    ASSERT_EQ(OGRERR_NONE, cities->CreateFeature(&feature));
  }
  reopen();
  EXPECT_EQ(all.size() + 1, Read().size());
  EXPECT_EQ(std::vector<std::wstring>{L"added"}, Read(L"name = 'Newtown'", nullptr, L"extra"));

  // Replaced by another file: the other file's rows.
  table_ = nullptr;
  ws_ = nullptr;
  fs::copy_file(SamplePath(), copy_, fs::copy_options::overwrite_existing);
  reopen();
  EXPECT_EQ(all, Read());
}

// A handle left over by a cursor that asked for few columns of a row in a filtered
// search serves the next workspace's rows whole, through a cursor and by object id.
TEST_F(ReaderReuse, AKeptHandleGivesTheNextWorkspaceWholeRows) {
  const std::vector<std::wstring> names = Read();
  ASSERT_EQ(1u, Read(L"name = 'Paris'", L"fid").size());
  table_ = nullptr;
  ws_ = nullptr;
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  for (int round = 0; round < 2; ++round) {  // the second takes the handles the first left
    SCOPED_TRACE(round);
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(copy_.string())), &ws_)) << LastError();
    ASSERT_EQ(S_OK, ws_->OpenTable(BString(L"cities"), &table_)) << LastError();
    EXPECT_EQ(names, Read());
    LONG index = -1;
    ComPtr<IFields> fields;
    ASSERT_EQ(S_OK, table_->get_Fields(&fields));
    ASSERT_EQ(S_OK, fields->FindField(BString(L"name"), &index));
    ComPtr<IRow> row;
    ASSERT_EQ(S_OK, table_->GetRow(1, &row)) << LastError();
    Variant v;
    ASSERT_EQ(S_OK, row->get_Value(index, &v));
    EXPECT_EQ(names.front(), v.ToString());
    table_ = nullptr;
    ws_ = nullptr;
  }
}

// Descriptors of this process open on `file`.
size_t OpenDescriptors(const fs::path& file) {
  size_t count = 0;
  std::error_code ec;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code unreadable;
    if (fs::read_symlink(fd.path(), unreadable) == file) ++count;
  }
  return count;
}

// One cursor at a time reads through the workspace's own handle: reading opens the file no
// second time, and the handle given back serves whole rows by object id. Used while a
// cursor holds it, the file is opened again, for every caller.
TEST_F(ReaderReuse, OneCursorAtATimeReadsThroughTheWorkspaceHandle) {
  const size_t opened = OpenDescriptors(copy_);
  ASSERT_GT(opened, 0u);
  const std::vector<std::wstring> names = Read();
  ASSERT_EQ(1u, Read(L"name = 'Paris'", L"fid").size());
  EXPECT_EQ(opened, OpenDescriptors(copy_));
  LONG index = -1;
  ASSERT_EQ(S_OK, table_->FindField(BString(L"name"), &index));
  auto nameOf = [&](LONGLONG oid) {
    ComPtr<IRow> row;
    Variant v;
    EXPECT_EQ(S_OK, table_->GetRow(oid, &row)) << LastError();
    if (row) row->get_Value(index, &v);
    return v.vt == VT_BSTR ? v.ToString() : std::wstring();
  };
  EXPECT_EQ(names.front(), nameOf(1));

  ComPtr<ICursor> open;
  ASSERT_EQ(S_OK, table_->Search(nullptr, VARIANT_TRUE, &open));
  ComPtr<IRow> first;
  ASSERT_EQ(S_OK, open->NextRow(&first));
  // A second cursor meanwhile opens a handle of its own, which serves the workspace once
  // given back, whole.
  ASSERT_EQ(1u, Read(L"name = 'Paris'", L"fid").size());
  EXPECT_EQ(2 * opened, OpenDescriptors(copy_));
  EXPECT_EQ(names[1], nameOf(2));
  EXPECT_EQ(2 * opened, OpenDescriptors(copy_));
  LONGLONG count = -1;
  ASSERT_EQ(S_OK, table_.As<IRowCountEstimate>()->get_RowCountEstimate(&count));
  EXPECT_EQ(static_cast<LONGLONG>(names.size()), count);
  EXPECT_EQ(names.size(), Values(open, L"name").size() + 1);
}

// A file removed while a cursor holds the workspace's handle: the cursor reads on, and the
// workspace answers a failure.
TEST_F(ReaderReuse, FileRemovedWhileItsHandleIsLent) {
  const std::vector<std::wstring> names = Read();
  ComPtr<ICursor> open;
  ASSERT_EQ(S_OK, table_->Search(nullptr, VARIANT_TRUE, &open));
  fs::remove(copy_);
  ComPtr<IRow> row;
  EXPECT_TRUE(FAILED(table_->GetRow(1, &row)));
  EXPECT_EQ(names, Values(open, L"name"));
}

// The envelope relation selects what the box's envelope meets, tested by envelopes only,
// on a GeoPackage (through its index) and on a shapefile without one.
TEST_F(ReaderReuse, EnvelopeRelationTestsEnvelopes) {
  ComPtr<ITable> gpkg, shp = OpenShapefile(L"countries");
  ASSERT_EQ(S_OK, ws_->OpenTable(BString(L"countries"), &gpkg));
  ASSERT_TRUE(shp);
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  // Small boxes at sea: the second inside the envelope of the southern continent.
  struct Case {
    const wchar_t* box;
    LONG rel;
    bool some;
  } cases[] = {
      {L"{\"xmin\":-30,\"ymin\":-50,\"xmax\":-29,\"ymax\":-49}", tabulon::kSpatialRelIntersects, false},
      {L"{\"xmin\":-30,\"ymin\":-50,\"xmax\":-29,\"ymax\":-49}", tabulon::kSpatialRelEnvelopeIntersects, false},
      {L"{\"xmin\":-150,\"ymin\":-66,\"xmax\":-149,\"ymax\":-65}", tabulon::kSpatialRelIntersects, false},
      {L"{\"xmin\":-150,\"ymin\":-66,\"xmax\":-149,\"ymax\":-65}", tabulon::kSpatialRelEnvelopeIntersects, true},
  };
  for (ITable* countries : {gpkg.get(), shp.get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(ole::ToUtf8(c.box) + " " + std::to_string(c.rel) + (countries == shp.get() ? " shapefile" : " GeoPackage"));
      ComPtr<IGeometry> box;
      ASSERT_EQ(S_OK, converter->ReadGeometryText(BString(c.box), &box));
      auto filter = Make<ISpatialFilter>(tabulon::CLSID_SpatialFilter);
      filter->putref_Geometry(box);
      filter->put_SpatialRel(c.rel);
      ComPtr<ICursor> cursor;
      ASSERT_EQ(S_OK, countries->Search(filter.As<IQueryFilter>(), VARIANT_TRUE, &cursor)) << LastError();
      EXPECT_EQ(c.some, !Values(cursor, L"name").empty());
    }
  }
}

}  // namespace
