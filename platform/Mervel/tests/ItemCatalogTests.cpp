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

TEST(ItemCatalog, ACatalogAddedAfterAReadIsFound) {
  QzRegisterGdalDrivers();
  const fs::path folder = fs::temp_directory_path() / ("item_catalog_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "soundings.gpkg";
  fs::copy_file(ovra::test::SamplesDir() / "soundings.gpkg", file);
  Execute(file, "DROP TABLE ovra_item_collections");

  const std::wstring where = folder.wstring();
  ComPtr<ICIMDataConnection> connection = Connection(
      LR"({"type": "CIMStandardDataConnection", "workspaceFactory": 1, "workspaceConnectionString": "DATABASE=soundings.gpkg", "dataset": "soundings"})");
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
  fs::remove_all(folder);
}

}  // namespace
