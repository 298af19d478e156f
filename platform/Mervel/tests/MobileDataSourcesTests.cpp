// Local data of mobile maps: dataset names of connections, function rasters, tile caches and tile
// packages known by their files, local scene package URIs and repository paths split into parts.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <cpl_conv.h>
#include <gtest/gtest.h>

#include <Modelra/CIMObject.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/ClassRegistry.h>

#include "Mervel/CIMValues.h"
#include "Mervel/DatasetName.h"
#include "Mervel/RepositoryUtil.h"
#include "Mervel/SceneDataConnectionUtil.h"
#include "Mervel/TileCacheDatasets.h"

namespace {

namespace fs = std::filesystem;

// Reads any CIM object and then narrows it to the data connection interface. If no serializer can
// be made, the narrowing is handed a null pointer.
ComPtr<ICIMDataConnection> Connection(const std::wstring& json) {
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(json.c_str(), &object);
  return Kesh::As<ICIMDataConnection>(object.get());
}

TEST(MobileDataSources, DatasetNameOfConnection) {
  // The workspace path is taken from the text after "DATABASE=" and its ".." is resolved:
  // "/data/rasters/../tiles" becomes "/data/tiles". The test creates neither folder.
  auto raster = Connection(LR"({"type":"CIMStandardDataConnection","workspaceFactory":5,
      "workspaceConnectionString":"DATABASE=/data/rasters/../tiles","dataset":"city.tpk","datasetType":1})");
  ASSERT_TRUE(raster);
  auto name = Kesh::GetDatasetNameFromDataConnection(raster.get());
  ASSERT_TRUE(name);
  EXPECT_EQ(name->name, L"city.tpk");
  // The path is optional in the result, so it is asserted before being dereferenced.
  ASSERT_TRUE(name->workspacePath);
  EXPECT_EQ(*name->workspacePath, L"/data/tiles");
  EXPECT_TRUE(name->tileCapable);

  // A GeoPackage raster is no tile candidate; a connection string without "DATABASE=" names no workspace.
  auto gpkg = Connection(LR"({"type":"CIMStandardDataConnection","workspaceFactory":4,
      "workspaceConnectionString":"AUTHENTICATION_MODE=OSA","dataset":"dem"})");
  name = Kesh::GetDatasetNameFromDataConnection(gpkg.get());
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->workspacePath);
  EXPECT_FALSE(name->tileCapable);

  // A workspace alone is not enough: without a dataset there is no name at all, just as for a null
  // connection.
  auto noDataset = Connection(LR"({"type":"CIMStandardDataConnection","workspaceConnectionString":"DATABASE=/d"})");
  EXPECT_FALSE(Kesh::GetDatasetNameFromDataConnection(noDataset.get()));
  EXPECT_FALSE(Kesh::GetDatasetNameFromDataConnection(nullptr));
}

TEST(MobileDataSources, FunctionRasters) {
  EXPECT_TRUE(Kesh::IsFunctionRaster(L"slope.afr"));
  EXPECT_TRUE(Kesh::IsFunctionRaster(L"Slope.AFR"));
  // The extension must come last, with its dot and with a name in front of it: ".afr" has no name,
  // "afr" has no dot, and "slope.afr.tif" ends in something else.
  for (const wchar_t* name : {L"slope.tif", L".afr", L"afr", L"slope.afr.tif", L""})
    EXPECT_FALSE(Kesh::IsFunctionRaster(name)) << ole::ToUtf8(name);
  EXPECT_FALSE(Kesh::IsFunctionRaster(nullptr));
}

// Gives each test a scratch folder with one valid cache in "cache", and keeps the bytes of that
// cache's conf.xml so that packages can be built around the same scheme.
class TileCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("ovra-tilecaches-" + std::to_string(::getpid()));
    // An earlier process with the same id may have left its folder behind, and old files would
    // change the results.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cache");
    plandra::TilingScheme scheme;
    scheme.wkid = 3857;
    // The second level halves both numbers of the first: 591657527.59 becomes 295828763.80.
    scheme.levels = {{0, 591657527.591555, 156543.033928}, {1, 295828763.795777, 78271.516964}};
    std::wstring why;
    // A fatal failure in SetUp keeps the test body from running without a valid cache, while
    // TearDown still removes the folder.
    ASSERT_EQ(plandra::WriteConfXML((dir_ / "cache" / "conf.xml").wstring(), scheme, &why), S_OK) << ole::ToUtf8(why);
    // Binary mode hands the bytes on unchanged to the archive entries.
    std::ifstream in(dir_ / "cache" / "conf.xml", std::ios::binary);
    conf_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A zip archive holding `entry` with `bytes`.
  fs::path Zip(const std::string& name, const std::string& entry, const std::string& bytes) {
    // The path is returned even if the archive could not be made, which lets calls be nested
    // inside an expectation. The failure is still recorded by the checks below.
    const fs::path path = dir_ / name;
    void* zip = CPLCreateZip(path.c_str(), nullptr);
    // ASSERT_TRUE cannot be used here, as it returns without a value and this function returns a
    // path.
    EXPECT_TRUE(zip);
    if (!zip) return path;
    EXPECT_EQ(CPLCreateFileInZip(zip, entry.c_str(), nullptr), CE_None);
    EXPECT_EQ(CPLWriteFileInZip(zip, bytes.data(), static_cast<int>(bytes.size())), CE_None);
    // The entry is closed before the archive. Closing the archive writes the zip directory,
    // without which readers would not find the entry.
    CPLCloseFileInZip(zip);
    CPLCloseZip(zip);
    return path;
  }

  fs::path dir_;
  // Bytes of a conf.xml that is known to be valid, filled by SetUp and packed by the package test.
  std::string conf_;
};

TEST_F(TileCaches, CacheFoldersByTheirScheme) {
  EXPECT_TRUE(Kesh::IsOVRACacheDataset((dir_ / "cache").wstring()));
  // A folder named like a cache, a damaged scheme, a link to a cache and a file are none.
  fs::create_directories(dir_ / "empty.tpk");
  EXPECT_FALSE(Kesh::IsOVRACacheDataset((dir_ / "empty.tpk").wstring()));
  fs::create_directories(dir_ / "broken");
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the check reads it. The elements have familiar names but hold no scheme.
  std::ofstream(dir_ / "broken" / "conf.xml") << "<CacheInfo><TileCacheInfo/></CacheInfo>";
  EXPECT_FALSE(Kesh::IsOVRACacheDataset((dir_ / "broken").wstring()));
  fs::create_directory_symlink(dir_ / "cache", dir_ / "link");
  EXPECT_FALSE(Kesh::IsOVRACacheDataset((dir_ / "link").wstring()));
  EXPECT_FALSE(Kesh::IsOVRACacheDataset((dir_ / "cache" / "conf.xml").wstring()));
  EXPECT_FALSE(Kesh::IsOVRACacheDataset(L""));
}

TEST_F(TileCaches, PackagesByTheirContent) {
  // The scheme is found both inside nested folders and, in the next case, at the root of the
  // archive.
  EXPECT_TRUE(Kesh::IsOVRATPK(Zip("city.tpk", "v101/city/conf.xml", conf_).wstring()));
  // Any name works when the content is a package; the package extension alone does not.
  EXPECT_TRUE(Kesh::IsOVRATPK(Zip("city.bin", "conf.xml", conf_).wstring()));
  EXPECT_FALSE(Kesh::IsOVRATPK(Zip("other.tpk", "readme.txt", "no tiles").wstring()));
  // An entry named conf.xml is not enough, since its content must describe a tiling scheme.
  EXPECT_FALSE(Kesh::IsOVRATPK(Zip("bad.tpk", "conf.xml", "<CacheInfo/>").wstring()));
  std::ofstream(dir_ / "plain.tpk") << "not an archive";
  EXPECT_FALSE(Kesh::IsOVRATPK((dir_ / "plain.tpk").wstring()));
  // A cache folder is not a package, although the same folder passes IsOVRACacheDataset.
  EXPECT_FALSE(Kesh::IsOVRATPK((dir_ / "cache").wstring()));
  EXPECT_FALSE(Kesh::IsOVRATPK((dir_ / "missing.tpk").wstring()));
}

TEST(MobileDataSources, ScenePackagePaths) {
  struct Case {
    const wchar_t* uri;
    bool local;
    const wchar_t* prefix;
    const wchar_t* package;
    const wchar_t* inner;
  };
  const Case cases[] = {
      {L"/data/city.slpk", true, L"", L"/data/city.slpk", L""},
      {L"file:///data/City.SLPK/layers/0", true, L"file://", L"/data/City.SLPK", L"/layers/0"},
      {L"C:\\scenes\\a b.slpk\\layers\\0", true, L"", L"C:\\scenes\\a b.slpk", L"\\layers\\0"},
      {L"https://example.test/SceneServer/layers/0", false, L"", L"", L""},
      {L"HTTP://example.test/a.slpk", false, L"", L"", L""},
      {L"/data/city.slpkx", false, L"", L"", L""},
      {L"/data/.slpk", false, L"", L"", L""},
      {L"", false, L"", L"", L""},
  };
  for (const Case& c : cases) {
    // The outputs start as "x", so a refused URI passes only if the call clears all three.
    std::wstring prefix = L"x", package = L"x", inner = L"x";
    EXPECT_EQ(Kesh::SceneDataConnectionUtil::IsURILocalScenePackagePath(c.uri), c.local) << ole::ToUtf8(c.uri);
    EXPECT_EQ(Kesh::SceneDataConnectionUtil::GetScenePackagePathParts(c.uri, &prefix, &package, &inner), c.local);
    EXPECT_EQ(prefix, c.prefix) << ole::ToUtf8(c.uri);
    EXPECT_EQ(package, c.package) << ole::ToUtf8(c.uri);
    EXPECT_EQ(inner, c.inner) << ole::ToUtf8(c.uri);
  }
  EXPECT_FALSE(Kesh::SceneDataConnectionUtil::IsURILocalScenePackagePath(nullptr));
}

TEST(MobileDataSources, RepositoryPathParts) {
  struct Case {
    const wchar_t* path;
    bool ok;
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* extension;
  };
  // After the prefix, which matches in either case, the last slash or backslash ends the folder
  // and the extension keeps its dot. "../up" is handed back as written, unlike the workspace path
  // above. A path that ends in a slash has no file name and is refused, as is one without the
  // prefix.
  const Case cases[] = {
      {L"CIMPATH=vtresources/style1/resources.zip", true, L"vtresources/style1", L"resources", L".zip"},
      {L"cimpath=a\\b.json", true, L"a", L"b", L".json"},
      {L"CIMPATH=style", true, L"", L"style", L""},
      {L"CIMPATH=../up/x.zip", true, L"../up", L"x", L".zip"},
      {L"CIMPATH=folder/", false, L"", L"", L""},
      {L"CIMPATH=", false, L"", L"", L""},
      {L"vtresources/a.zip", false, L"", L"", L""},
  };
  for (const Case& c : cases) {
    // Seeded with "x" so that refusals must be seen to empty the outputs.
    std::wstring folder = L"x", name = L"x", extension = L"x";
    EXPECT_EQ(Kesh::RepositoryUtil::GetArchiveFolderFileNameAndExtensionFromRepositoryPath(c.path, &folder, &name,
                                                                                           &extension),
              c.ok)
        << ole::ToUtf8(c.path);
    EXPECT_EQ(folder, c.folder) << ole::ToUtf8(c.path);
    EXPECT_EQ(name, c.name) << ole::ToUtf8(c.path);
    EXPECT_EQ(extension, c.extension) << ole::ToUtf8(c.path);
  }
}

}  // namespace
