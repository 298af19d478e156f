// The item catalog of a GeoPackage as a layer's data connection finds it: the absence of a
// catalog is remembered per file only while the file stays as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gdal.h>

#include <Mervel/ItemCollection.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/GdalDrivers.h>
#include <Qzbase/SqliteSchemaNames.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

ComPtr<ICIMDataConnection> Connection(const std::wstring& text) {
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(), serializer.OutVoid());
  ComPtr<IUnknown> read;
  if (!serializer || FAILED(serializer->FromJSON(text.c_str(), &read)) || !read) return nullptr;
  return read.As<ICIMDataConnection>();
}

// Runs one statement on the file.
void Execute(const fs::path& file, const char* sql) {
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds) << file;
  OGRLayerH result = GDALDatasetExecuteSQL(ds, sql, nullptr, nullptr);
  if (result) GDALDatasetReleaseResultSet(ds, result);
  GDALClose(ds);
}

LONG Dimensions(IUnknown* collection) {
  ComPtr<IItemCollection> items = ComPtr<IUnknown>(collection).As<IItemCollection>();
  LONG count = -1;
  if (items) items->get_AttributeCount(&count);
  return count;
}

// A folder of its own holding a copy of the soundings sample, and the connection to it.
struct Soundings {
  explicit Soundings(const char* name)
      : folder(fs::temp_directory_path() / (name + std::to_string(getpid()))), file(folder / "soundings.gpkg") {
    QzRegisterGdalDrivers();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(ovra::test::SamplesDir() / "soundings.gpkg", file);
    connection = Connection(
        LR"({"type": "CIMStandardDataConnection", "workspaceFactory": 1, "workspaceConnectionString": "DATABASE=soundings.gpkg", "dataset": "soundings"})");
  }
  ~Soundings() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder, file;
  ComPtr<ICIMDataConnection> connection;
};

TEST(ItemCatalog, ACatalogAddedAfterAReadIsFound) {
  Soundings copy("item_catalog_");
  const fs::path& file = copy.file;
  Execute(file, "DROP TABLE ovra_item_collections");

  const std::wstring where = copy.folder.wstring();
  ComPtr<ICIMDataConnection> connection = copy.connection;
  ASSERT_TRUE(connection);
  ComPtr<IUnknown> collection;
  EXPECT_EQ(S_FALSE, Kesh::GetItemCollectionFromDataConn(connection, where.c_str(), &collection));
  EXPECT_EQ(S_FALSE, Kesh::GetItemCollectionFromDataConn(connection, where.c_str(), &collection));
  EXPECT_FALSE(collection);

  Execute(file,
          "CREATE TABLE ovra_item_collections (collection TEXT NOT NULL, variable TEXT NOT NULL, dimension TEXT NOT "
          "NULL, field TEXT NOT NULL, units TEXT, vertical INTEGER NOT NULL DEFAULT 0, range_end_field TEXT, "
          "current_value REAL, PRIMARY KEY (collection, dimension))");
  Execute(file, "INSERT INTO ovra_item_collections VALUES ('soundings', 'temperature', 'depth', 'depth', 'm', 1, NULL, 10)");
  ASSERT_EQ(S_OK, Kesh::GetItemCollectionFromDataConn(connection, where.c_str(), &collection));
  EXPECT_EQ(1, Dimensions(collection));

  Execute(file, "DROP TABLE ovra_item_collections");
  collection = nullptr;
  EXPECT_EQ(S_FALSE, Kesh::GetItemCollectionFromDataConn(connection, where.c_str(), &collection));
}

// The names of its tables that a reader of the file kept stand for its schema while the
// file is as it was then: the catalog table in any letter case, nothing for a file changed since.
TEST(ItemCatalog, NamesKeptByAReaderOfTheFileAnswer) {
  Soundings copy("item_catalog_names_");
  const fs::path& file = copy.file;
  ComPtr<ICIMDataConnection> connection = copy.connection;
  ASSERT_TRUE(connection);
  const std::wstring where = copy.folder.wstring();
  const long long gpkg = 0x47504B47;
  struct Case {
    const char* name;
    SqliteSchemaNames kept;
    HRESULT expected;
  } cases[] = {
      {"catalog in capitals", {gpkg, {"gpkg_contents", "soundings", "OVRA_ITEM_COLLECTIONS"}}, S_OK},
      {"no catalog", {gpkg, {"gpkg_contents", "soundings"}}, S_FALSE},
      {"no contents table", {gpkg, {"soundings"}}, S_OK},
      {"other application", {0, {"gpkg_contents", "soundings"}}, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on the file as changed last, so that no earlier answer is remembered.
    Execute(file, "UPDATE ovra_item_collections SET current_value = current_value + 1");
    const std::optional<SqliteFileStamp> stamp = SqliteFileStampOf(file.string());
    ASSERT_TRUE(stamp);
    KeepSqliteSchemaNames(*stamp, c.kept);
    ComPtr<IUnknown> collection;
    EXPECT_EQ(c.expected, Kesh::GetItemCollectionFromDataConn(connection, where.c_str(), &collection));
  }
  // Changed since the names were kept: the file's own schema answers.
  Execute(file, "UPDATE ovra_item_collections SET current_value = current_value + 1");
  ComPtr<IUnknown> collection;
  EXPECT_EQ(S_OK, Kesh::GetItemCollectionFromDataConn(connection, where.c_str(), &collection));
  EXPECT_EQ(1, Dimensions(collection));
}

}  // namespace
