// Named versions of a GeoPackage: samples/versions.gpkg holds "DEFAULT" and
// "editor.survey"; the rows are checked against OGR reading the file's tables directly.
#include <filesystem>
#include <map>
#include <string>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <Qzbase/GdalDrivers.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/QueryFilter.h"
#include "Tabulon/Row.h"
#include "Tabulon/Versions.h"
#include "TestData.h"

namespace {

// Swaps the file name after the last slash: "samples/naturalearth.gpkg" becomes
// "samples/versions.gpkg". SamplePath always puts a slash before the file name, so rfind finds
// one.
std::string VersionsPath() {
  std::string path = SamplePath();
  return path.substr(0, path.rfind('/')) + "/versions.gpkg";
}

// The path can be replaced so that a test which writes can open its own copy instead of the shared
// sample.
ComPtr<IWorkspace> OpenVersions(const std::string& path = VersionsPath()) {
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> ws;
  EXPECT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(path)), &ws));
  return ws;
}

// Object id to name, as the table hands them out (optionally through a where clause).
std::map<long long, std::string> Names(ITable* table, const wchar_t* where = L"") {
  std::map<long long, std::string> out;
  ComPtr<IQueryFilter> filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(where));
  ComPtr<ICursor> cursor;
  EXPECT_EQ(S_OK, table->Search(filter, VARIANT_FALSE, &cursor)) << LastError();
  // The failed search is already recorded above; returning here avoids calling through a null
  // cursor.
  if (!cursor) return out;
  LONG index = -1;
  cursor->FindField(BString(L"name"), &index);
  ComPtr<IRow> row;
  while (cursor->NextRow(&row) == S_OK) {
    LONGLONG oid = 0;
    row->get_OID(&oid);
    VARIANT value;
    VariantInit(&value);
    row->get_Value(index, &value);
    // A value that is not a string, such as a null, is stored as "", so the row still counts in
    // the map under its object id.
    out[oid] = value.vt == VT_BSTR ? ole::ToUtf8(value.bstrVal) : "";
    // The variant is declared anew for each row, so its string has to be freed here or it would
    // leak.
    VariantClear(&value);
    row = nullptr;
  }
  return out;
}

// The same read by OGR from the file: the table itself, or the rows a versions table keeps.
std::map<long long, std::string> OgrNames(const char* layer, const char* version = nullptr) {
  // The drivers are registered here as well, because this read goes straight to GDAL and must not
  // depend on a workspace having been opened first.
  QzRegisterGdalDrivers();
  std::map<long long, std::string> out;
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(VersionsPath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  EXPECT_TRUE(ds);
  if (!ds) return out;
  // With a version given, "cities" is read from "cities__VERSIONS". The temporary string lives
  // until the call returns, so passing its c_str() is valid.
  OGRLayer* l = ds->GetLayerByName(version ? (std::string(layer) + "__VERSIONS").c_str() : layer);
  EXPECT_TRUE(l);
  if (!l) return out;
  if (version) l->SetAttributeFilter(("gdb_version_name = '" + std::string(version) + "'").c_str());
  // Rows in a versions table have their own FID, so the key comes from gdb_version_oid, the id
  // that the workspace reports for the row. Without a version the FID is the object id.
  for (auto& f : *l) out[version ? f->GetFieldAsInteger64("gdb_version_oid") : f->GetFID()] = f->GetFieldAsString("name");
  return out;
}

// Puts the current version back when the scope ends, also when a failed ASSERT returns from the
// test early. It holds its own reference, so the workspace is still alive when the destructor
// runs.
struct CurrentVersionReset {
  ComPtr<IVersionedWorkspace> ws;
  ~CurrentVersionReset() {
    if (ws) ws->put_CurrentVersion(BString(L""));
  }
};

// One table object is opened once and read before and after each switch, which shows that it
// follows the current version of its workspace and need not be opened again.
TEST(Versions, NamedVersionReadsItsOwnRowsAndTheDefaultTheTable) {
  ComPtr<IWorkspace> ws = OpenVersions();
  ComPtr<IVersionedWorkspace> versions = ws.As<IVersionedWorkspace>();
  ASSERT_TRUE(versions);
  CurrentVersionReset reset{versions};
  ComPtr<ITable> cities;
  ASSERT_EQ(S_OK, ws->OpenTable(BString(L"cities"), &cities));
  const auto defaults = OgrNames("cities");
  const auto survey = OgrNames("cities", "editor.survey");
  ASSERT_EQ(8u, defaults.size());
  // If both versions held the same rows, the comparisons after the switch would pass without
  // proving that anything had changed.
  ASSERT_NE(defaults, survey);
  EXPECT_EQ(defaults, Names(cities));

  BString name;
  ASSERT_EQ(S_OK, versions->get_DefaultVersionName(name.Out()));
  EXPECT_EQ(L"DEFAULT", name.str());
  VARIANT_BOOL versioned = VARIANT_FALSE;
  // The table name is matched without regard to case too: "CITIES" finds cities.
  EXPECT_EQ(S_OK, versions->IsVersioned(BString(L"CITIES"), &versioned));
  EXPECT_EQ(VARIANT_TRUE, versioned);
  EXPECT_EQ(S_OK, versions->IsVersioned(BString(L"countries_cities"), &versioned));
  EXPECT_EQ(VARIANT_FALSE, versioned);

  // Names match without regard to case; the current one is given as stored.
  ASSERT_EQ(S_OK, versions->put_CurrentVersion(BString(L"EDITOR.Survey")));
  ASSERT_EQ(S_OK, versions->get_CurrentVersion(name.Out()));
  EXPECT_EQ(L"editor.survey", name.str());
  EXPECT_EQ(survey, Names(cities));
  // Where clauses and counts see the version's rows under their own object ids.
  EXPECT_EQ((std::map<long long, std::string>{{244, "Darwin"}}), Names(cities, L"fid = 244"));
  EXPECT_TRUE(Names(cities, L"name = 'Melbourne'").empty());
  LONGLONG count = 0;
  EXPECT_EQ(S_OK, cities->RowCount(nullptr, &count));
  // The count is compared with what OGR read for the version, so RowCount has to follow the switch
  // just as the cursor does.
  EXPECT_EQ(static_cast<LONGLONG>(survey.size()), count);

  // The default version by its name reads the table again.
  ASSERT_EQ(S_OK, versions->put_CurrentVersion(BString(L"default")));
  EXPECT_EQ(defaults, Names(cities));
}

TEST(Versions, UnknownVersionsAreRefusedAndChangeNothing) {
  ComPtr<IWorkspace> ws = OpenVersions();
  ComPtr<IVersionedWorkspace> versions = ws.As<IVersionedWorkspace>();
  CurrentVersionReset reset{versions};
  // A version other than the default is chosen first; if a refused change fell back to the
  // default, the name read at the end would show it.
  ASSERT_EQ(S_OK, versions->put_CurrentVersion(BString(L"editor.survey")));
  ComPtr<IVersion> found;
  EXPECT_EQ(E_INVALIDARG, versions->FindVersion(BString(L"editor.missing"), &found));
  // The message has to name the version that was asked for, not just report a failure.
  EXPECT_NE(std::wstring::npos, LastError().find(L"editor.missing"));
  EXPECT_FALSE(found);
  EXPECT_EQ(E_INVALIDARG, versions->put_CurrentVersion(BString(L"editor.missing")));
  BString name;
  versions->get_CurrentVersion(name.Out());
  EXPECT_EQ(L"editor.survey", name.str());
  // A file without gdb_versions knows its default version "DEFAULT" alone.
  ComPtr<IVersionedWorkspace> plain = OpenSample().As<IVersionedWorkspace>();
  ASSERT_TRUE(plain);
  // Here too the name matches in any case, though no versions table backs it.
  EXPECT_EQ(S_OK, plain->FindVersion(BString(L"default"), &found));
  EXPECT_EQ(E_INVALIDARG, plain->FindVersion(BString(L"editor.survey"), &found));
}

// Covers both directions: a table pinned to the survey while the workspace reads the default, and
// one pinned to the default while the workspace reads the survey.
TEST(Versions, TableOpenedInAVersionKeepsItWhateverTheWorkspaceReads) {
  ComPtr<IWorkspace> ws = OpenVersions();
  ComPtr<IVersionedWorkspace> versions = ws.As<IVersionedWorkspace>();
  CurrentVersionReset reset{versions};
  ComPtr<ITable> cities, inSurvey, inDefault;
  ASSERT_EQ(S_OK, ws->OpenTable(BString(L"cities"), &cities));
  ASSERT_EQ(S_OK, OpenTableInVersion(cities, BString(L"editor.survey"), &inSurvey)) << LastError();
  EXPECT_EQ(OgrNames("cities", "editor.survey"), Names(inSurvey));
  // Opening the pinned table must leave the table it was made from on the workspace's current
  // version.
  EXPECT_EQ(OgrNames("cities"), Names(cities));
  ASSERT_EQ(S_OK, versions->put_CurrentVersion(BString(L"editor.survey")));
  // By now cities itself follows the survey, so reading the default rows proves that the version
  // asked for wins over the one the source table reads.
  ASSERT_EQ(S_OK, OpenTableInVersion(cities, BString(L"DEFAULT"), &inDefault));
  EXPECT_EQ(OgrNames("cities"), Names(inDefault));
  // The version object names its version and is the workspace of its tables.
  ComPtr<IDataset> dataset = inSurvey.As<IDataset>();
  ComPtr<IWorkspace> owner;
  ASSERT_EQ(S_OK, dataset->get_Workspace(&owner));
  BString name;
  ASSERT_EQ(S_OK, owner.As<IVersion>()->get_VersionName(name.Out()));
  EXPECT_EQ(L"editor.survey", name.str());
  ComPtr<ITable> none;
  EXPECT_EQ(E_INVALIDARG, OpenTableInVersion(cities, BString(L"nobody.nothing"), &none));
  // A refused version leaves the out pointer null.
  EXPECT_FALSE(none);
}

TEST(Versions, RefreshFindsVersionsMadeByAnotherWriter) {
  QzRegisterGdalDrivers();
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("tabulon_versions_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".gpkg");
  // This test inserts a row, so it works on a copy and leaves the shared sample as it is. A copy
  // left under the same name is overwritten.
  std::filesystem::copy_file(VersionsPath(), copy, std::filesystem::copy_options::overwrite_existing);
  {
    // The enclosing block releases the workspace and its table before the copy is deleted at the
    // end.
    ComPtr<IVersionedWorkspace> versions = OpenVersions(copy.string()).As<IVersionedWorkspace>();
    ComPtr<IVersion> found;
    EXPECT_EQ(E_INVALIDARG, versions->FindVersion(BString(L"editor.late"), &found));
    {
      // A second, independent handle plays the other writer. Its block ends before the next
      // lookup, so the dataset is closed and the insert is in the file by then.
      std::unique_ptr<GDALDataset> writer(GDALDataset::Open(copy.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
      ASSERT_TRUE(writer);
      writer->ExecuteSQL("INSERT INTO gdb_versions VALUES ('editor.late', 'DEFAULT', NULL)", nullptr, nullptr);
    }
    // The row is in the file, yet the version stays unknown: the list read earlier is used until
    // RefreshVersions reads it again.
    EXPECT_EQ(E_INVALIDARG, versions->FindVersion(BString(L"editor.late"), &found));
    ASSERT_EQ(S_OK, versions->RefreshVersions());
    EXPECT_EQ(S_OK, versions->FindVersion(BString(L"editor.late"), &found));
    // Rows of a named version are not the table's: no edit reaches the table.
    ASSERT_EQ(S_OK, versions->put_CurrentVersion(BString(L"editor.survey")));
    ComPtr<ITable> cities;
    ASSERT_EQ(S_OK, versions.As<IWorkspace>()->OpenTable(BString(L"cities"), &cities));
    ComPtr<IRow> row;
    ASSERT_EQ(S_OK, cities->CreateRow(&row));
    // CreateRow succeeds while a named version is current; the refusal comes only when the row is
    // stored.
    EXPECT_TRUE(FAILED(row->Store()));
    LONGLONG count = 0;
    // Back on the table itself, the count must still be the 8 rows that the file started with.
    versions->put_CurrentVersion(BString(L""));
    EXPECT_EQ(S_OK, cities->RowCount(nullptr, &count));
    EXPECT_EQ(8, count);
  }
  std::filesystem::remove(copy);
}

}  // namespace
