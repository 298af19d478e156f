// Rows and attachments owned by a user, against what SQLite (through OGR) selects of
// GeoPackage tables with an owner field.
#include <gdal.h>
#include <ogr_api.h>

#include <set>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/GdalDrivers.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/Attachments.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/IdSet.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "Rendix/MapServiceHelpers.h"
#include "TestSupport.h"

namespace {

// A table "parcels" with "created_user" (rows 1 to 4: alice, bob, alice, null) and a
// table "plain" without an owner field (rows 1 and 2).
std::string WritePackage(const std::filesystem::path& path) {
  // GDALGetDriverByName finds registered drivers only, so the registration has to come first.
  QzRegisterGdalDrivers();
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  // Zero width, height and bands with GDT_Unknown create a dataset for vector layers without a
  // raster.
  GDALDatasetH ds = driver ? GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
  if (!ds) return "no GeoPackage";
  // The null entry leaves the field of row 4 unset, which gives a row that has no owner.
  const char* owners[] = {"alice", "bob", "alice", nullptr};
  OGRLayerH parcels = GDALDatasetCreateLayer(ds, "parcels", nullptr, wkbNone, nullptr);
  OGRLayerH plain = GDALDatasetCreateLayer(ds, "plain", nullptr, wkbNone, nullptr);
  OGRFieldDefnH owner = OGR_Fld_Create("created_user", OFTString);
  OGRFieldDefnH note = OGR_Fld_Create("note", OFTString);
  // The layer checks come first, so that no field is created on a null layer. Creating a field
  // copies its definition, which is why both definitions are destroyed below whatever the outcome.
  bool ok = parcels && plain && OGR_L_CreateField(parcels, owner, TRUE) == OGRERR_NONE &&
            OGR_L_CreateField(plain, note, TRUE) == OGRERR_NONE;
  OGR_Fld_Destroy(owner);
  OGR_Fld_Destroy(note);
  for (const char* name : owners) {
    // Once a step has failed, `ok` is false, `f` stays null and `ok` stays false, so the remaining
    // rows are skipped and the failure reaches the return value.
    OGRFeatureH f = ok ? OGR_F_Create(OGR_L_GetLayerDefn(parcels)) : nullptr;
    if (f && name) OGR_F_SetFieldString(f, 0, name);
    ok = f && OGR_L_CreateFeature(parcels, f) == OGRERR_NONE;
    if (f) OGR_F_Destroy(f);
  }
  for (int i = 0; ok && i < 2; ++i) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(plain));
    ok = OGR_L_CreateFeature(plain, f) == OGRERR_NONE;
    OGR_F_Destroy(f);
  }
  // Closing writes the package out; it must happen before the workspace factory or OgrSelected
  // opens the same path.
  GDALClose(ds);
  return ok ? "" : "the tables were not written";
}

// Collects the first column of the rows `sql` selects, as the reference answer that does not pass
// through the code under test. The set is also empty when the dataset does not open or the
// statement gives no layer.
std::set<LONGLONG> OgrSelected(const std::filesystem::path& path, const std::string& sql) {
  std::set<LONGLONG> ids;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return ids;
  if (OGRLayerH rows = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr)) {
    // Each feature handed out belongs to the caller and is destroyed in the loop; the result set
    // must go back to its dataset before that is closed.
    for (OGRFeatureH f; (f = OGR_L_GetNextFeature(rows));) {
      ids.insert(OGR_F_GetFieldAsInteger64(f, 0));
      OGR_F_Destroy(f);
    }
    GDALDatasetReleaseResultSet(ds, rows);
  }
  GDALClose(ds);
  return ids;
}

// Asks for the same five ids in each case and compares every flag with what SQLite selects from
// the same file.
TEST(OwnedObjectIds, OwnedRowsAreThoseTheOwnerFieldNames) {
  ovra::test::TempDir dir("owned-ids");
  const auto path = dir.Path() / "owned.gpkg";
  ASSERT_EQ("", WritePackage(path));
  ComPtr<IWorkspaceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL,
                                   IID_IWorkspaceFactory, factory.OutVoid()));
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(path.wstring().c_str()), &workspace));
  ComPtr<ITable> parcels, plain;
  ASSERT_EQ(S_OK, workspace->OpenTable(BString(L"parcels"), &parcels));
  ASSERT_EQ(S_OK, workspace->OpenTable(BString(L"plain"), &plain));

  // By these statements alice owns rows 1 and 3 and bob owns row 2. The empty user owns nothing,
  // not even row 4 with its null owner. In the table without an owner field, rows 1 and 2 both
  // count as carol's.
  const struct {
    const char* table;
    const wchar_t* user;
    std::string sql;  // the owned rows as SQLite selects them
  } cases[] = {
      {"parcels", L"alice", "SELECT fid FROM parcels WHERE created_user = 'alice'"},
      {"parcels", L"bob", "SELECT fid FROM parcels WHERE created_user = 'bob'"},
      {"parcels", L"", "SELECT fid FROM parcels WHERE 1 = 0"},
      {"plain", L"carol", "SELECT fid FROM plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ComPtr<IIdSet> ids;
    ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_IdSet, nullptr, CLSCTX_ALL, IID_IIdSet, ids.OutVoid()));
    // Id 99 exists in neither table, and 3 and 4 are missing from "plain"; such ids must still get
    // an entry, flagged false.
    for (LONG id : {1, 2, 3, 4, 99}) ASSERT_EQ(S_OK, ids->Add(id));
    std::unordered_map<LONGLONG, bool> owned;
    ASSERT_EQ(S_OK, MapServiceHelpers::ComputeOwnedObjectIdsHashFromOids(
                        ids.get(), std::string(c.table) == "parcels" ? parcels.get() : plain.get(), c.user, &owned));
    const std::set<LONGLONG> expected = OgrSelected(path, c.sql);
    // The loop below sees only the entries that are there, so the count is what shows that no id
    // was dropped. For alice the five entries are 1 and 3 true, and 2, 4 and 99 false.
    EXPECT_EQ(5u, owned.size());
    for (const auto& [id, flag] : owned) EXPECT_EQ(expected.count(id) == 1, flag) << id;
  }
  std::unordered_map<LONGLONG, bool> none;
  EXPECT_EQ(E_POINTER, MapServiceHelpers::ComputeOwnedObjectIdsHashFromOids(nullptr, parcels.get(), L"alice", &none));
}

// The sample countries with an owner: "ana" for the names beginning with F, "bob" for the
// rest; their attachments hang on Brazil, France and Japan.
TEST(OwnedObjectIds, OwnedAttachmentsAreThoseOfOwnedRows) {
  ovra::test::TempDir dir("owned-attachments");
  const auto path = dir.Path() / "naturalearth.gpkg";
  // The test adds a column and rewrites rows, so it works on a copy and leaves the shared sample
  // as it was.
  std::filesystem::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", path);
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  // The column has to exist before the update can fill it, so the order of the two statements
  // matters.
  for (const char* sql : {"ALTER TABLE countries ADD COLUMN created_user TEXT",
                          "UPDATE countries SET created_user = CASE WHEN name LIKE 'F%' THEN 'ana' ELSE 'bob' END"})
    GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, sql, nullptr, nullptr));
  // The edits must be written and the file released before the workspace opens it.
  GDALClose(ds);
  // The trailing space lets a WHERE clause be appended directly, as the cases below do.
  const std::string join = "SELECT a.ATTACHMENTID FROM countries__ATTACH a JOIN countries c ON a.REL_OBJECTID = c.fid ";
  const std::set<LONGLONG> all = OgrSelected(path, join);
  // Stops the test if the sample does not hold its three attachments, since the comparisons below
  // would show little with an empty list.
  ASSERT_EQ(3u, all.size());

  ComPtr<IWorkspaceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL,
                                   IID_IWorkspaceFactory, factory.OutVoid()));
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString(path.wstring().c_str()), &workspace));
  ComPtr<ITable> countries;
  ASSERT_EQ(S_OK, workspace->OpenTable(BString(L"countries"), &countries));
  ComPtr<IAttachmentManager> manager;
  ASSERT_EQ(S_OK, countries.As<ITableAttachments>()->get_AttachmentManager(&manager));
  ASSERT_TRUE(manager);

  const struct {
    const wchar_t* user;
    // With -1 the attachments of all parents are asked about. With a row id the owner of that row
    // decides: through 44 ana gets the attachment of France, through 30 she gets none.
    LONGLONG parent;  // the row asked through
    // Of the three parents only France begins with F, so ana's clause selects one attachment and
    // bob's selects the two of Brazil and Japan.
    std::string where;  // the owned attachments as SQLite joins them
  } cases[] = {
      {L"ana", -1, "WHERE c.created_user = 'ana'"},
      {L"bob", -1, "WHERE c.created_user = 'bob'"},
      {L"ana", 44, "WHERE c.created_user = 'ana'"},  // France is ana's
      {L"ana", 30, "WHERE 1 = 0"},                   // Brazil is bob's
      {L"", -1, "WHERE 1 = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where + " parent " + std::to_string(c.parent));
    ComPtr<ILongArray> ids;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_LongArray, nullptr, CLSCTX_ALL, IID_ILongArray, ids.OutVoid()));
    for (LONGLONG id : all) ids->Add(LONG(id));
    // It must come back in the map flagged false, not be left out.
    ids->Add(9999);  // names no attachment
    std::unordered_map<LONGLONG, bool> owned;
    ASSERT_EQ(S_OK, MapServiceHelpers::ComputeOwnedAttachments(manager.get(), countries.get(), ids.get(), c.parent,
                                                                c.user, L"", &owned));
    const std::set<LONGLONG> expected = OgrSelected(path, join + c.where);
    // Three real attachments and the unknown id make four entries, whoever the user is.
    EXPECT_EQ(4u, owned.size());
    for (const auto& [id, flag] : owned) EXPECT_EQ(expected.count(id) == 1, flag) << id;
  }
}

}  // namespace
