#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "WebMapTestSupport.h"
#include "webmap/BuiltInLayerReaders.h"

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseObject;

// A base folder with data/tiles.tpk, a tile package beside the base folder and a link out of it.
struct FileFixture {
  FileFixture() {
    fs::create_directories(root / "base/data");
    std::ofstream(root / "base/data/tiles.tpk") << "tpk";
    std::ofstream(root / "base/data/UPPER.TPK") << "tpk";
    std::ofstream(root / "base/data/tiles.png") << "png";
    std::ofstream(root / "outside.tpk") << "tpk";
    fs::create_directory_symlink(root.Path(), root / "base/link");
    base = (root / "base").string() + "/";
  }
  ovra::test::TempDir root;
  std::string base;
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The path joins the base folder with "/"; absolute paths, ".." steps and links out of the base folder
// are refused, as is any path without a base URI.
TEST(FileLayerPaths, ResolvedInsideTheBaseFolderOnly) {
  FileFixture fixture;
  const std::wstring base = Wide(fixture.base);
  const std::wstring noSlash = base.substr(0, base.size() - 1);
  struct Case {
    std::wstring base, path, expected;
  } cases[] = {
      {base, L"file:data/tiles.tpk", base + L"data/tiles.tpk"},
      {noSlash, L"FILE:data/tiles.tpk", noSlash + L"/data/tiles.tpk"},
      {L"file://" + base, L"file:data\\tiles.tpk", base + L"data/tiles.tpk"},
      {base, L"data/tiles.tpk", L""},
      {base, L"file:" + Wide(fixture.root.Path().string()) + L"/outside.tpk", L""},
      {base, L"file:../outside.tpk", L""},
      {base, L"file:data/../../outside.tpk", L""},
      {base, L"file:link/outside.tpk", L""},
      {base, L"file:C:/maps/tiles.tpk", L""},
      {base, L"file:", L""},
      {L"", L"file:data/tiles.tpk", L""},
      {L"https://h/maps/", L"file:data/tiles.tpk", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ovra::ResolveLayerFilePath(c.base, c.path), c.expected)
        << ole::ToUtf8(c.base.c_str()) << " + " << ole::ToUtf8(c.path.c_str());
}

// A tile package becomes a layer through the layer factory with the package's folder and name; a
// refused path, a file of another kind or a missing file gives no layer and no message.
TEST(FileLayerPaths, TilePackagesAndScenePackages) {
  FileFixture fixture;
  Converter converter;
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  settings->SetProperty(BString(Kesh::WebMapConstants::c_baseUri), Variant(Wide(fixture.base).c_str()));
  ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);

  auto read = [&](const wchar_t* type, const std::wstring& path, bool* quiet) {
    auto layer = ParseObject((std::wstring(L"{\"layerType\":\"") + type + L"\",\"path\":\"" + path + L"\"}").c_str());
    bool q = false;
    auto made = ovra::ReadFileLayer(*converter.object, JSONObj(layer.get()), q);
    if (quiet) *quiet = q;
    return made;
  };
  bool quiet = false;
  auto tiles = read(L"ZintarTiledMapServiceLayer", L"file:data/tiles.tpk", &quiet);
  ASSERT_TRUE(tiles);
  ComPtr<ICIMDataConnection> connection;
  tiles.As<ICIMServiceLayerDefinition>()->get_DataConnection(connection.GetAddressOf());
  ASSERT_TRUE(connection);
  BString text, dataset;
  connection->get_WorkspaceConnectionString(text.Out());
  connection->get_Dataset(dataset.Out());
  EXPECT_EQ(text.ToUtf8(), "DATABASE=" + fixture.base + "data");
  EXPECT_EQ(dataset.ToUtf8(), "tiles.tpk");
  EXPECT_TRUE(read(L"zintartiledmapservicelayer", L"file:data/UPPER.TPK", nullptr));

  for (const wchar_t* path : {L"file:data/tiles.png", L"file:data/missing.tpk", L"file:../outside.tpk",
                              L"file:link/outside.tpk", L"data/tiles.tpk"}) {
    EXPECT_FALSE(read(L"ZintarTiledMapServiceLayer", path, &quiet)) << ole::ToUtf8(path);
    EXPECT_TRUE(quiet) << ole::ToUtf8(path);
  }

  auto scene = read(L"ZintarSceneServiceLayer", L"file:data/city.slpk", &quiet);
  ASSERT_TRUE(scene);
  ComPtr<ICIMDataConnection> sceneConnection;
  scene.As<ICIMIndexedSceneLayerDefinition>()->get_DataConnection(sceneConnection.GetAddressOf());
  BString uri;
  sceneConnection.As<ICIMSceneDataConnection>()->get_URI(uri.Out());
  EXPECT_EQ(uri.ToUtf8(), "file://" + fixture.base + "data/city.slpk");

  // Another type with a path: no layer, left to the dispatcher's warning.
  EXPECT_FALSE(read(L"ZintarFeatureLayer", L"file:data/tiles.tpk", &quiet));
  EXPECT_FALSE(quiet);
  EXPECT_TRUE(converter->Messages().empty());
}

}  // namespace
