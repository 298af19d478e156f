/*
 * Checks how the web style writer names, limits and compresses the files of a 3D symbol, without
 * writing a whole symbol. Init takes the compression flag and size limit, and SetGltfOptions then
 * refines the model format; paths and CompressGlb depend on both. Tests call Init repeatedly on
 * one writer to go through the combinations.
 */
#include "webresources/CWebStyle.h"
#include "WebStyleTestSupport.h"

namespace {

using namespace webstyletest;

class WebStyle3DResourceTest : public TempDir {
 protected:
  void Init(bool compress, int32_t limit = 100) {
    fs::create_directories(dir_ / "out");
    ASSERT_TRUE(style_.Init(nullptr, (dir_ / "out").wstring(), L"", true, compress, true, limit, false, false));
  }
  // The working folder is asked for on each call, because Init is repeated within a test.
  std::string Relative(const std::wstring& path) {
    return fs::relative(path, fs::path(style_.WorkingFolder()) / "styles" / "styles").string();
  }
  ovra::CWebStyle style_;
};

// The JSON extension follows the compression flag alone. The model becomes .glb.gz only when
// compression and the glb.gz option are both on, so the first case still expects .glb.
TEST_F(WebStyle3DResourceTest, FivePathsFollowTheOptions) {
  struct Case {
    bool compress, gltf, glbGz;
    const char *json, *model;
  } cases[] = {{false, true, true, ".json", ".glb"},  // glb.gz needs compression
               {true, true, false, ".json.gz", ".glb"},
               {true, true, true, ".json.gz", ".glb.gz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json) + c.model);
    Init(c.compress);
    style_.SetGltfOptions(c.gltf, c.glbGz);
    const auto paths = style_.Make3DResourcePaths(L"Tree");
    const std::string json = c.json;
    EXPECT_EQ(Relative(paths.gltfSymbol), "gltf/Tree" + json);
    EXPECT_EQ(Relative(paths.model), "gltf/resource/Tree" + std::string(c.model));
    EXPECT_EQ(Relative(paths.cim), "cim/Tree" + json);
    EXPECT_EQ(Relative(paths.webSymbol), "web/Tree" + json);
    EXPECT_EQ(Relative(paths.modelJSON), "web/resource/Tree" + json);
  }
}

// The limit is inclusive and in decimal megabytes: with 100, a file of 100,000,000 bytes stays and
// one byte more is deleted. 0 refuses even one byte, and -1 sets no limit.
TEST_F(WebStyle3DResourceTest, ModelsOverTheLimitAreDeleted) {
  struct Case {
    int32_t limit;
    uintmax_t bytes;
    bool kept;
  } cases[] = {{100, 100'000'001, false}, {100, 100'000'000, true}, {0, 1, false}, {-1, 500'000'000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Init(false, c.limit);
    const fs::path model = dir_ / "model.glb";
    SparseFile(model, c.bytes);
    EXPECT_EQ(style_.CheckResourceFileSize(model.wstring()), c.kept);
    EXPECT_EQ(fs::exists(model), c.kept);
  }
  EXPECT_TRUE(style_.CheckResourceFileSize((dir_ / "missing.glb").wstring())) << "an unreadable size passes";
}

TEST_F(WebStyle3DResourceTest, CompressGlbLeavesGzipUnderTheName) {
  Init(true);
  const std::string model = "glTF\x02\x00\x00\x00 model bytes" + std::string(3'000'000, 'm');
  const fs::path plain = dir_ / "plain.glb";
  WriteFile(plain, model);
  style_.SetGltfOptions(true, false);
  EXPECT_EQ(style_.CompressGlb(plain.wstring()), S_OK);
  EXPECT_EQ(ReadFile(plain), model) << "glb.gz off: untouched";

  style_.SetGltfOptions(true, true);
  EXPECT_EQ(style_.CompressGlb(L""), E_INVALIDARG);
  const fs::path gz = dir_ / "Tree.glb.gz";
  // The plain model is first written under its final .glb.gz name; CompressGlb then replaces the
  // content with gzip data and keeps the name.
  WriteFile(gz, model);
  ASSERT_EQ(style_.CompressGlb(gz.wstring()), S_OK);
  EXPECT_TRUE(GzipOk(gz));
  EXPECT_EQ(Shell("gzip -dc '" + gz.string() + "'"), model);
  EXPECT_FALSE(fs::exists(dir_ / "Tree.glb.glb")) << "the moved model is gone";
  EXPECT_EQ(style_.CompressGlb((dir_ / "missing.glb.gz").wstring()), E_FAIL);
}

}  // namespace
