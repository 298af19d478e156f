/*
 * Builds small GLB files in memory, writes them to a temporary folder and checks what the reader
 * makes of them as JSON. A helper assembles header and chunks from a one-triangle document, and
 * the refusal cases are made by damaging one thing at a time in that document or in the finished
 * bytes. The fixture gives each test its own folder and reader. Further tests take the JSON that
 * was read and shift its root node by a marker's anchor, or copy properties between two kinds of
 * 3D marker without any file.
 */
#include <Mervel/GlbReader.h>
#include <Mervel/ModelMarkers.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

namespace {

namespace fs = std::filesystem;

// Writes the low byte first whatever the byte order of the host, as GLB wants it: 36 becomes 24 00
// 00 00 in hex.
std::string Le32(uint32_t v) {
  return {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

// One triangle: 36 bytes of positions in buffer 0 (the BIN chunk).
const std::string kTriangleJSON =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[2,4,1]}],)"
    R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],"buffers":[{"byteLength":36}]})";

// Lays out a GLB: a 12-byte header, the JSON chunk, then the BIN chunk, which is left out when bin
// is empty. JSON is padded with spaces to a multiple of 4, but bin is not, so callers pass lengths
// that already fit, such as 36 or 20. Magic and version are parameters so that a test can spoil
// them alone.
std::string Glb(std::string json, const std::string& bin, uint32_t magic = 0x46546C67, uint32_t version = 2) {
  while (json.size() % 4) json += ' ';
  std::string body = Le32(uint32_t(json.size())) + "JSON" + json;
  // The explicit length 4 keeps the closing NUL of the chunk type, which a plain C string would
  // lose.
  if (!bin.empty()) body += Le32(uint32_t(bin.size())) + std::string("BIN\0", 4) + bin;
  // The total length in the header counts the header's own 12 bytes as well as both chunks.
  return Le32(magic) + Le32(version) + Le32(uint32_t(12 + body.size())) + body;
}

class GlbReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string and
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "glbXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_GlbReader, nullptr, CLSCTX_ALL, IID_IGlbReader, reader_.OutVoid()));
  }
  void TearDown() override {
    // With an error code, a failed removal is ignored and does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Each call overwrites the same model.glb. The stream is a temporary that closes at the end of
  // its statement, so the bytes are on file before the reader opens it.
  HRESULT Read(const std::string& bytes, ComPtr<IJSONObject>& json) {
    const fs::path path = dir_ / "model.glb";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return reader_->ReadGlb(BString(path.wstring()).get(), json.GetAddressOf());
  }
  fs::path dir_;
  ComPtr<IGlbReader> reader_;
};

TEST_F(GlbReaderTest, BinaryChunkBecomesADataURI) {
  ComPtr<IJSONObject> json;
  ASSERT_EQ(S_OK, Read(Glb(kTriangleJSON, std::string(36, '\x01')), json));
  BString text;
  ASSERT_EQ(S_OK, json->ToJSONString(text.Out()));
  const std::wstring out = text.get();
  // Three bytes of 1 encode as AQEB, so this shows that the chunk's own content went into the URI.
  EXPECT_NE(out.find(L"\"uri\":\"data:application/octet-stream;base64,AQEB"), std::wstring::npos) << out;
  EXPECT_NE(out.find(L"\"byteLength\":36"), std::wstring::npos);
}

TEST_F(GlbReaderTest, BrokenContainersAreRefused) {
  const std::string bin(36, '\0');
  const std::string good = Glb(kTriangleJSON, bin);
  std::string longChunk = good;
  // Offset 12 is the first field after the header, the length of the JSON chunk, which now claims
  // far more than the file holds.
  longChunk.replace(12, 4, Le32(100000));
  std::string deep = "{\"asset\":{\"version\":\"2.0\"},\"x\":" + std::string(600, '[') + std::string(600, ']') + "}";
  std::string viewPast = kTriangleJSON;
  // A view of 36 bytes starting at 4 ends at 40, past the 36 bytes of its buffer.
  viewPast.replace(viewPast.find("\"byteOffset\":0"), 14, "\"byteOffset\":4");
  std::string external = kTriangleJSON;
  // The opening brace in the search text picks the buffer: in the buffer view byteLength follows a
  // comma.
  external.replace(external.find("{\"byteLength\":36}"), 17, "{\"byteLength\":36,\"uri\":\"/etc/passwd\"}");
  std::string badAccessor = kTriangleJSON;
  badAccessor.replace(badAccessor.find("\"bufferView\":0"), 14, "\"bufferView\":7");
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated header", good.substr(0, 10)},
      {"truncated body", good.substr(0, good.size() - 4)},
      {"wrong magic", Glb(kTriangleJSON, bin, 0x12345678)},
      {"version 1", Glb(kTriangleJSON, bin, 0x46546C67, 1)},
      {"JSON chunk past the end", longChunk},
      {"no JSON", Glb("not json", bin)},
      {"deep JSON", Glb(deep, "")},
      {"view past its buffer", Glb(viewPast, bin)},
      {"buffer longer than BIN", Glb(kTriangleJSON, std::string(20, '\0'))},
      {"file URI", Glb(external, "")},
      {"accessor without view", Glb(badAccessor, bin)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IJSONObject> json;
    EXPECT_EQ(E_INVALIDARG, Read(c.bytes, json));
    // A refusal must also leave the output empty, so that no half-read document reaches a caller.
    EXPECT_FALSE(json);
  }
  ComPtr<IJSONObject> json;
  EXPECT_EQ(E_INVALIDARG, reader_->ReadGlb(BString((dir_ / "missing.glb").wstring()).get(), json.GetAddressOf()));
  EXPECT_EQ(E_POINTER, reader_->ReadGlb(nullptr, json.GetAddressOf()));
}

TEST_F(GlbReaderTest, ModelsOverTheLimitAreNotRead) {
  const fs::path path = dir_ / "big.glb";
  std::ofstream(path, std::ios::binary) << Glb(kTriangleJSON, std::string(36, '\0'));
  // Grows a well-formed model to one byte over the limit, the smallest size that has to be
  // refused.
  fs::resize_file(path, kMaxGlbBytes + 1);
  ComPtr<IJSONObject> json;
  EXPECT_EQ(E_INVALIDARG, reader_->ReadGlb(BString(path.wstring()).get(), json.GetAddressOf()));
}

// The pivot has z up and glTF has y up, so a pivot (x, y, z) moves the node by (-x, -z, y): (1, 2,
// 3) gives (-1, -3, 2). With units 1 the fractions are first scaled by the extent along the
// matching glTF axis: 0.5 of 2 gives -1, z 0.5 of 4 gives -2, and y 0.25 of 1 gives 0.25.
TEST_F(GlbReaderTest, PivotMovesTheRootNode) {
  struct Case {
    LONG units;
    double x, y, z;
    const wchar_t* translation;
  } cases[] = {
      {0, 1, 2, 3, L"\"translation\":[-1.0,-3.0,2.0]"},
      {1, 0.5, 0.25, 0.5, L"\"translation\":[-1.0,-2.0,0.25]"},  // fractions of the extent 2 x 4 x 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    ComPtr<IJSONObject> json;
    // The offset is written into the document itself, so each case starts from a fresh read.
    ASSERT_EQ(S_OK, Read(Glb(kTriangleJSON, std::string(36, '\0')), json));
    ComPtr<IPoint> pivot;
    ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_Point, nullptr, CLSCTX_ALL, ole::iid_of<IPoint>(), pivot.OutVoid()));
    pivot->PutCoords(c.x, c.y);
    pivot->put_Z(c.z);
    ComPtr<ICIMglTFMarker3D> marker;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMGLTFMarker3D, nullptr, CLSCTX_ALL, IID_ICIMglTFMarker3D, marker.OutVoid()));
    marker.As<ICIMMarker>()->put_AnchorPointUnits(c.units);
    ASSERT_EQ(S_OK, Kesh::PushAnchorToPivotOffset(json, pivot, marker));
    BString text;
    json->ToJSONString(text.Out());
    EXPECT_NE(std::wstring(text.get()).find(c.translation), std::wstring::npos) << text.get();
  }
}

// The address is set as URI on one marker and read as ModelURI on the other, while size goes
// through the ICIMMarker interface of both.
TEST(ModelMarkers, ObjectMarkerReceivesTheMarkerProperties) {
  ComPtr<ICIMglTFMarker3D> from;
  ComPtr<ICIMObjectMarker3D> to;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMGLTFMarker3D, nullptr, CLSCTX_ALL, IID_ICIMglTFMarker3D, from.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMObjectMarker3D, nullptr, CLSCTX_ALL, IID_ICIMObjectMarker3D, to.OutVoid()));
  from->put_Width(3);
  from->put_UseAnchorPoint(VARIANT_TRUE);
  from->put_URI(L"models/tree.glb");
  from.As<ICIMMarker>()->put_Size(12);
  ASSERT_EQ(S_OK, Kesh::TransferglTFMarkerPropsToObjectMarker3DProps(from, to));
  double width = 0, size = 0;
  VARIANT_BOOL anchor = VARIANT_FALSE;
  BString uri;
  EXPECT_EQ(S_OK, to->get_Width(&width));
  EXPECT_EQ(S_OK, to->get_UseAnchorPoint(&anchor));
  EXPECT_EQ(S_OK, to->get_ModelURI(uri.Out()));
  EXPECT_EQ(S_OK, to.As<ICIMMarker>()->get_Size(&size));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(anchor, VARIANT_TRUE);
  EXPECT_STREQ(uri.get(), L"models/tree.glb");
  EXPECT_EQ(E_POINTER, Kesh::TransferglTFMarkerPropsToObjectMarker3DProps(from, nullptr));
}

}  // namespace
