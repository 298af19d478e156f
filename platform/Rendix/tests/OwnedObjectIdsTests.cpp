// Rows owned by a user among a set of ids, against what SQLite (through OGR) selects of a
// GeoPackage table with an owner field.
#include <gdal.h>
#include <ogr_api.h>

#include <set>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/GdalDrivers.h>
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
  QzRegisterGdalDrivers();
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  GDALDatasetH ds = driver ? GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
  if (!ds) return "no GeoPackage";
  const char* owners[] = {"alice", "bob", "alice", nullptr};
  OGRLayerH parcels = GDALDatasetCreateLayer(ds, "parcels", nullptr, wkbNone, nullptr);
  OGRLayerH plain = GDALDatasetCreateLayer(ds, "plain", nullptr, wkbNone, nullptr);
  OGRFieldDefnH owner = OGR_Fld_Create("created_user", OFTString);
  OGRFieldDefnH note = OGR_Fld_Create("note", OFTString);
  bool ok = parcels && plain && OGR_L_CreateField(parcels, owner, TRUE) == OGRERR_NONE &&
            OGR_L_CreateField(plain, note, TRUE) == OGRERR_NONE;
  OGR_Fld_Destroy(owner);
  OGR_Fld_Destroy(note);
  for (const char* name : owners) {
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
  GDALClose(ds);
  return ok ? "" : "the tables were not written";
}

std::set<LONGLONG> OgrSelected(const std::filesystem::path& path, const std::string& sql) {
  std::set<LONGLONG> ids;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return ids;
  if (OGRLayerH rows = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr)) {
    for (OGRFeatureH f; (f = OGR_L_GetNextFeature(rows));) {
      ids.insert(OGR_F_GetFieldAsInteger64(f, 0));
      OGR_F_Destroy(f);
    }
    GDALDatasetReleaseResultSet(ds, rows);
  }
  GDALClose(ds);
  return ids;
}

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
    for (LONG id : {1, 2, 3, 4, 99}) ASSERT_EQ(S_OK, ids->Add(id));
    std::unordered_map<LONGLONG, bool> owned;
    ASSERT_EQ(S_OK, MapServiceHelpers::ComputeOwnedObjectIdsHashFromOids(
                        ids.get(), std::string(c.table) == "parcels" ? parcels.get() : plain.get(), c.user, &owned));
    const std::set<LONGLONG> expected = OgrSelected(path, c.sql);
    EXPECT_EQ(5u, owned.size());
    for (const auto& [id, flag] : owned) EXPECT_EQ(expected.count(id) == 1, flag) << id;
  }
  std::unordered_map<LONGLONG, bool> none;
  EXPECT_EQ(E_POINTER, MapServiceHelpers::ComputeOwnedObjectIdsHashFromOids(nullptr, parcels.get(), L"alice", &none));
}

}  // namespace
