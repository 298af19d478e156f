/*
 * Tests that voxel section data held in a repository comes out as gzip files and then as one zip
 * archive. A test stores bytes under a URI, builds a layer from JSON whose sections name those
 * URIs, and passes it to Write, which must follow Init. The results are checked through the return
 * codes, the running resource count and the files on disk. The fixture builds a fresh resource
 * object per test, so counts start at zero.
 */
#include <Qzbase/BString.h>

#include "webresources/WebVoxelStaticSectionResource.h"
#include "WebItemTestSupport.h"

namespace {

using namespace webitemtest;

// The base64 of some bytes (the CIM JSON form of binary data).
std::string Base64(const std::string& bytes) {
  // The casts to unsigned char keep bytes from 0x80 up from sign-extending into the neighbouring
  // bits.
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Comparing i + 2 with the size, rather than subtracting from it, avoids unsigned wrap-around on
  // short input; an empty string falls through to an empty result.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte left gives two digits and two pads: 0x01 becomes v = 0x010000, digits 0 and 16, so
    // "AQ==".
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += std::string{digits[v >> 18], digits[(v >> 12) & 63]} + "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += std::string{digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63]} + "=";
  }
  return out;
}

// A name as JSON string content.
std::string Escaped(const std::string& text) {
  // Only backslashes are doubled, so names passed in must hold no quotes or control characters.
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

class VoxelSectionTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    auto* object = new ovra::WebVoxelStaticSectionResource(nullptr);
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IWebVoxelStaticSectionResource, resource_.OutVoid()));
    // QueryInterface took its own reference for resource_, so the one from construction is given
    // up here.
    static_cast<IWebVoxelStaticSectionResource*>(object)->Release();
  }
  // ASSERT failures return from this helper only, not from the calling test, and they require the
  // void return type.
  void Store(const std::string& uri, const std::string& bytes) {
    ComPtr<ICIMBinaryReference> reference = Read<ICIMBinaryReference>(
        R"({"type":"CIMBinaryReference","uRI":")" + Escaped(uri) + R"(","name":"n","data":")" + Base64(bytes) + R"("})");
    ASSERT_TRUE(reference);
    ASSERT_EQ(S_OK, repository_->AddBinaryReference(reference));
  }
  // A voxel layer whose sections name these data names.
  ComPtr<ICIMVoxelLayerDefinition> Layer(const std::vector<std::string>& dataNames) {
    // An empty name list yields an empty staticSections array, which the refusal test relies on.
    std::string sections;
    for (const std::string& name : dataNames)
      sections += (sections.empty() ? "" : ",") + std::string(R"({"type":"CIMVoxelStaticSection","name":"s","dataName":")") +
                  Escaped(name) + "\"}";
    return Read<ICIMVoxelLayerDefinition>(R"({"type":"CIMVoxelLayer","name":"V","staticSections":[)" + sections + "]}");
  }
  HRESULT Init() { return resource_->Init(repository_, BString(out_.wstring()).get(), nullptr, 100); }
  ULONG Count() {
    ULONG count = 0;
    EXPECT_EQ(S_OK, resource_->get_ResourceCount(&count));
    return count;
  }
  // WorkingFolder belongs to the class, not the interface, hence the cast back. The inner
  // "sections" folder reappears as the path prefix inside the zip.
  fs::path Sections() {
    auto* object = dynamic_cast<ovra::WebVoxelStaticSectionResource*>(resource_.get());
    return fs::path(object->WorkingFolder()) / "sections" / "sections";
  }
  ComPtr<IWebVoxelStaticSectionResource> resource_;
};

TEST_F(VoxelSectionTest, SectionsBecomeGzipFilesAndArchives) {
  ASSERT_EQ(S_OK, Init());
  EXPECT_TRUE(fs::is_directory(out_ / "sections"));
  // The explicit length keeps the leading zero byte and takes in the literal's terminator: nine
  // characters plus one make 10.
  const std::string one("\x00\x01\x02 voxel", 10), two(70000, 'v'), three = "";
  Store("a/b/section1.dat", one);
  Store("section2.raw", two);
  Store("c\\d\\section3", three);
  Store("later.dat", "second layer");
  ASSERT_EQ(S_OK, resource_->Write(Layer({"a/b/section1.dat", "section2.raw", "c\\d\\section3"})));
  EXPECT_EQ(Count(), 3u);
  ASSERT_EQ(S_OK, resource_->Write(Layer({"later.dat"})));
  // The count adds up over Write calls: 3 from the first layer plus 1 from the second.
  EXPECT_EQ(Count(), 4u);
  // Listed in name order, because the collected names are compared with the zip entries as one
  // sequence. Folders are dropped and the extension, if there is one, gives way to .bin.gz.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"later.bin.gz", "second layer"}, {"section1.bin.gz", one}, {"section2.bin.gz", two}, {"section3.bin.gz", three}};
  std::vector<std::string> names;
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    names.push_back("sections/" + name);
    EXPECT_TRUE(GzipOk(Sections() / name));
    EXPECT_EQ(Gunzip(Sections() / name), content);
  }
  SAFEARRAY* archives = nullptr;
  ASSERT_EQ(S_OK, resource_->ZipResources(&archives));
  ASSERT_EQ(ovra::SafeArrayOfBSTR::Count(&archives), 1);
  // The caller owns the returned array and has to destroy it.
  ovra::SafeArrayOfBSTR::Destroy(&archives);
  EXPECT_EQ(ZipEntries(out_ / "sections" / "resources.zip"), names);
}

TEST_F(VoxelSectionTest, RefusalsAndFailures) {
  EXPECT_EQ(S_FALSE, resource_->Write(Layer({"x.dat"}))) << "not initialised";
  ASSERT_EQ(S_OK, Init());
  EXPECT_EQ(S_FALSE, Init()) << "the sections folder exists";
  EXPECT_EQ(S_FALSE, resource_->Write(nullptr));
  EXPECT_EQ(S_FALSE, resource_->Write(Layer({})));
  EXPECT_EQ(E_POINTER, resource_->get_ResourceCount(nullptr));
  // S_FALSE would not satisfy FAILED, so a missing reference must give a real error, unlike the
  // refusals above.
  EXPECT_TRUE(FAILED(resource_->Write(Layer({"missing.dat"}))));
  // Without a "data" key the reference is found but has no bytes to read, whereas the empty string
  // stored in the first test succeeds.
  ComPtr<ICIMBinaryReference> empty =
      Read<ICIMBinaryReference>(R"({"type":"CIMBinaryReference","uRI":"nodata.dat","name":"n"})");
  ASSERT_TRUE(empty);
  ASSERT_EQ(S_OK, repository_->AddBinaryReference(empty));
  EXPECT_EQ(E_FAIL, resource_->Write(Layer({"nodata.dat"}))) << "no byte stream";
  EXPECT_EQ(Count(), 0u);
}

// Data names whose file part is empty, "." or "..", or whose file another name already took, would
// write outside the folder or replace a section: the Write fails and names them.
TEST_F(VoxelSectionTest, HostileSectionNamesFail) {
  ASSERT_EQ(S_OK, Init());
  // Every name gets data first, so a failing Write can't be put down to a missing reference.
  for (const char* name : {"a/", "..", "x/..", ".", "b\\..", "a/s.dat", "b/s.dat"}) Store(name, "bytes");
  for (const char* name : {"a/", "..", "x/..", ".", "b\\.."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(E_FAIL, resource_->Write(Layer({name})));
  }
  ASSERT_EQ(S_OK, resource_->Write(Layer({"a/s.dat"})));
  EXPECT_EQ(S_OK, resource_->Write(Layer({"a/s.dat"}))) << "the same section again";
  EXPECT_EQ(E_FAIL, resource_->Write(Layer({"b/s.dat"})));
  // Writing a/s.dat twice counts twice though it leaves one file; the refused b/s.dat, which maps
  // to the same s.bin.gz, adds nothing.
  EXPECT_EQ(Count(), 2u);
  // Listing from the working folder, two levels up, also shows strays beside the sections folders.
  EXPECT_EQ(FilesBelow(fs::path(Sections()).parent_path().parent_path()),
            (std::vector<std::string>{"sections/sections/s.bin.gz"}));
}

}  // namespace
