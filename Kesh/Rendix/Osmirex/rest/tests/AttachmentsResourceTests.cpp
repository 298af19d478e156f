// The attachments below layers/2/features/{oid} (countries, with the sample's attachment
// table) compared with OGR's rows of countries__ATTACH; rows outside the definition
// expression and attachments of other rows; the inline and file answers about the
// 5,000,000 byte boundary.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Qzbase/ContentTypeHelper.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "operations/DynamicDataSources.h"
#include "rest/AttachmentsResource.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// The same capabilities go with each request the fixture sends, so a refusal in these tests has to
// come from the row, the attachment id or the definition expression.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

// Takes arrays flagged VT_ARRAY as well as answers tagged 27. Whatever else the answer holds gives
// an empty string, so callers can use an empty result to show that no body came back.
std::string BytesOf(const VARIANT& response) {
  if (!(response.vt & VT_ARRAY) && response.vt != 27) return {};
  if (!response.parray) return {};
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(response.parray, &data))) return {};
  // The count comes from the first bound, which is right for a one-dimensional array of one-byte
  // elements. Passing the length keeps zero bytes inside the data.
  std::string bytes(static_cast<const char*>(data), response.parray->rgsabound[0].cElements);
  SafeArrayUnaccessData(response.parray);
  return bytes;
}

struct OgrAttachment {
  GIntBig id;
  std::string name, type, data;
  GIntBig size;
};

// Reads the expected rows straight from the GeoPackage with GDAL, bypassing the service. A file
// that does not open or a missing table gives an empty list, so tests that need an attachment
// first assert that exactly one came back.
std::vector<OgrAttachment> OgrAttachments(GIntBig parent) {
  std::vector<OgrAttachment> out;
  GDALDatasetUniquePtr ds(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return out;
  OGRLayer* table = ds->GetLayerByName("countries__ATTACH");
  if (!table) return out;
  table->SetAttributeFilter(("REL_OBJECTID = " + std::to_string(parent)).c_str());
  for (auto& row : *table) {
    int length = 0;
    // The pointer belongs to the row and dies with it at the end of the loop step, so the bytes
    // are copied into a string at once.
    const GByte* data = row->GetFieldAsBinary(row->GetFieldIndex("DATA"), &length);
    out.push_back({row->GetFID(), row->GetFieldAsString("ATT_NAME"), row->GetFieldAsString("CONTENT_TYPE"),
                   std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
                   row->GetFieldAsInteger64("DATA_SIZE")});
  }
  return out;
}

// A null object and a missing member both end as empty text. The found flag is dropped, so this
// cannot tell a missing member from an empty one.
std::string Text(IJSONObject* object, const wchar_t* name) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetString(BString(name), value.Out(), &found);
  return value.ToUtf8();
}

LONG Long(IJSONObject* object, const wchar_t* name) {
  // Stays -1 for a null object, a value that no real id or size equals.
  LONG value = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetLong(BString(name), &value, &found);
  return value;
}

class AttachmentsResourceTest : public SampleMapFixture {
 protected:
  // The attachment infos of a row, as (id, name, contentType, size) rows.
  std::vector<OgrAttachment> List(GIntBig parent, HRESULT* hr = nullptr) {
    std::vector<OgrAttachment> out;
    const std::wstring path = L"layers/2/features/" + std::to_wstring(parent) + L"/attachments";
    RESTAnswer answer = Dispatch(service_, kCapabilities, path.c_str(), L"", L"", L"json");
    if (hr) *hr = answer.hr;
    // A refused request and a row without attachments both give an empty list. A caller that must
    // tell them apart passes hr.
    if (answer.hr != S_OK) return out;
    ComPtr<IJSONObject> body = CreateJSONObject();
    EXPECT_EQ(S_OK, body->FromJSONString(BString(ole::FromUtf8(BytesOf(answer.response)).c_str())));
    ComPtr<IJSONArray> infos;
    VARIANT_BOOL found = VARIANT_FALSE;
    body->GetArray(BString(L"attachmentInfos"), &infos, &found);
    // An S_OK answer has to carry the array even when it is empty. EXPECT is used because ASSERT
    // macros need a function returning void; the null check below then keeps the loop from
    // running.
    EXPECT_TRUE(infos) << parent;
    LONG count = 0;
    if (infos) infos->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> info;
      infos->GetObject(i, &info, &found);
      // Follows the member order of OgrAttachment: id, name, type, data, size. Data stays empty
      // because the list describes attachments without their bytes.
      out.push_back({Long(info, L"id"), Text(info, L"name"), Text(info, L"contentType"), "", Long(info, L"size")});
    }
    return out;
  }
  // Takes the attachment id as text so that tests can also send ids that are not numbers or are
  // too large.
  RESTAnswer One(GIntBig parent, const std::wstring& attachment) {
    const std::wstring path = L"layers/2/features/" + std::to_wstring(parent) + L"/attachments/" + attachment;
    return Dispatch(service_, kCapabilities, path.c_str(), L"", L"", L"json");
  }
};

TEST_F(AttachmentsResourceTest, TheListEqualsTheAttachmentTable) {
  for (GIntBig parent : {30, 44, 156, 1, -1, 100000}) {
    const std::vector<OgrAttachment> expected = OgrAttachments(parent);
    const std::vector<OgrAttachment> listed = List(parent);
    // Sizes must agree before the loop indexes both lists by the same i. Comparing by position
    // also requires the service to keep the order in which OGR reads the table.
    ASSERT_EQ(expected.size(), listed.size()) << parent;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i].id, listed[i].id);
      EXPECT_EQ(expected[i].name, listed[i].name);
      EXPECT_EQ(expected[i].type, listed[i].type);
      EXPECT_EQ(expected[i].size, listed[i].size);
    }
  }
}

TEST_F(AttachmentsResourceTest, OneAttachmentAnswersItsBytesAndInfo) {
  const std::vector<OgrAttachment> expected = OgrAttachments(44);
  ASSERT_EQ(1u, expected.size());
  RESTAnswer answer = One(44, std::to_wstring(expected[0].id));
  ASSERT_EQ(S_OK, answer.hr);
  // The body is the bare attachment. Its name and size travel beside it, in the attachmentInfo
  // member of the response properties.
  EXPECT_EQ(expected[0].data, BytesOf(answer.response));
  EXPECT_EQ(ole::FromUtf8(expected[0].type), answer.ContentType());
  ComPtr<IJSONObject> info;
  VARIANT_BOOL found = VARIANT_FALSE;
  answer.properties->GetChild(BString(L"attachmentInfo"), &info, &found);
  EXPECT_EQ(expected[0].name, Text(info, L"name"));
  EXPECT_EQ(expected[0].size, Long(info, L"size"));
}

TEST_F(AttachmentsResourceTest, AnAttachmentOfAnotherRowAnswersNothingAndNoneAtAllIsMissing) {
  const std::vector<OgrAttachment> france = OgrAttachments(44);
  ASSERT_EQ(1u, france.size());
  const std::wstring id = std::to_wstring(france[0].id);
  // The id of row 44's attachment is asked below other rows, then unusable ids below row 44.
  // 4294967298 is 2^32 + 2 and would become 2 if cut to 32 bits, so it must be refused and not
  // shortened. The id with an "x" behind it shows that a leading number is not enough.
  struct Case {
    GIntBig parent;
    std::wstring attachment;
    bool answered;  // S_OK with empty response properties and no body
  } cases[] = {{30, id, true},          {1, id, true},           {-1, id, false},     {44, L"99999", false},
               {44, L"abc", false},     {44, L"4294967298", false}, {44, id + L"x", false}};
  for (const Case& c : cases) {
    RESTAnswer answer = One(c.parent, c.attachment);
    if (c.answered) {
      EXPECT_EQ(S_OK, answer.hr) << c.parent;
      // Starts at -1 so that the 0 expected below must have been written by the call.
      LONG members = -1;
      ASSERT_TRUE(answer.properties) << c.parent;
      answer.properties->GetMemberCount(&members);
      EXPECT_EQ(0, members) << c.parent;
    } else {
      EXPECT_TRUE(FAILED(answer.hr)) << c.parent << " " << ole::ToUtf8(c.attachment);
    }
    EXPECT_TRUE(BytesOf(answer.response).empty());
  }
}

TEST_F(AttachmentsResourceTest, RowsOutsideTheDefinitionExpressionShowNoAttachments) {
  ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance_->engine, 2);
  ASSERT_TRUE(display);
  // Set on the running engine's layer, so the requests that follow see row 44 filtered out.
  ASSERT_EQ(S_OK, display->put_DefinitionExpression(BString(L"continent = 'Africa'")));
  EXPECT_TRUE(List(44).empty());
  // OGR reads the table without the layer's expression and still supplies a real id. Asking for it
  // fails outright, unlike an attachment of another row, which answers S_OK with nothing in it.
  const std::vector<OgrAttachment> france = OgrAttachments(44);
  ASSERT_EQ(1u, france.size());
  EXPECT_TRUE(FAILED(One(44, std::to_wstring(france[0].id)).hr));
}

TEST(AttachmentAnswer, InlineUpToFiveMillionBytesThenAFileNamedByTheService) {
  test::TempDir folder("ovra-attach");
  // The first two rows sit on either side of the boundary. The third shows that letter case and
  // parameters of the content type do not matter, the last that an unknown type gives ".bin" and
  // adds no path parts.
  struct Case {
    ULONG size;
    const wchar_t* type;
    bool inline_;
    const char* extension;
  } cases[] = {{5000000, L"text/plain", true, ""},
               {5000001, L"text/plain", false, ".txt"},
               {5000001, L"Image/PNG; q=1", false, ".png"},
               {5000001, L"../../x/evil", false, ".bin"}};
  for (const Case& c : cases) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, c.size);
    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(bytes, &data));
    // The pattern i * 7 modulo 256 runs through all 256 byte values, because 7 is odd, so a
    // changed or dropped byte value can show up in the file.
    for (ULONG i = 0; i < c.size; ++i) static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>(i * 7);
    SafeArrayUnaccessData(bytes);
    AttachmentInfo info;
    info.name = L"../name.txt";
    info.contentType = c.type;
    ComPtr<IJSONObject> properties = CreateJSONObject();
    Variant response;
    ASSERT_EQ(S_OK, AnswerAttachmentData(info, bytes, ole::FromUtf8(folder.Path().string()).c_str(), properties,
                                         &response));
    BString returnType;
    VARIANT_BOOL found = VARIANT_FALSE;
    properties->GetString(BString(L"returnType"), returnType.Out(), &found);
    if (c.inline_) {
      EXPECT_EQ(VT_ARRAY | VT_UI1, response.vt);
      EXPECT_EQ(c.size, response.parray->rgsabound[0].cElements);
      // An inline answer is recognised by the missing returnType; the file answer sets it to
      // "file".
      EXPECT_FALSE(found);
    } else {
      EXPECT_EQ("file", returnType.ToUtf8());
      ASSERT_EQ(VT_UNKNOWN, response.vt);
      ComPtr<IJSONObject> file;
      file.QueryFrom(response.punkVal);
      const std::filesystem::path path = Text(file, L"outputPath");
      // The attachment's name begins with "../", yet the file must lie directly in the given
      // folder. The name is handed back unchanged as a member further down.
      EXPECT_EQ(folder.Path(), path.parent_path());
      EXPECT_EQ(c.extension, path.extension().string());
      // Searching backwards from position 0 finds the prefix at the very start or not at all, so 0
      // means "begins with".
      EXPECT_EQ(0u, path.filename().string().rfind("_qvs_map_attach", 0));
      EXPECT_EQ(c.size, std::filesystem::file_size(path));
      // Binary mode keeps line ends and control bytes of the pattern from being translated on
      // Windows.
      std::ifstream in(path, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_EQ(c.size, written.size());
      // Index 5000000 is the last byte of the 5000001. 5000000 * 7 modulo 256 is 192, cast to char
      // in the same way as the bytes read back.
      EXPECT_EQ(static_cast<char>(static_cast<unsigned char>(5000000u * 7)), written[5000000]);
      EXPECT_EQ("../name.txt", Text(file, L"name"));
    }
    SafeArrayDestroy(bytes);
  }
}

TEST(ContentTypeHelper, ExtensionsComeFromTheTableOnly) {
  // Case, outer spaces and parameters after ";" are ignored, but what remains must match as a
  // whole: "image/png/../exe" begins like a known type and still gives ".bin".
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"text/plain", ".txt"}, {L"IMAGE/JPEG", ".jpg"}, {L" application/pdf ; x=1", ".pdf"},
      {L"", ".bin"},           {L"text/../../x", ".bin"}, {L"image/png/../exe", ".bin"}};
  for (const auto& [type, extension] : cases)
    EXPECT_EQ(extension, ContentTypeHelper::GetExtensionFromContentType(type).ToUtf8()) << ole::ToUtf8(type);
}

}  // namespace
}  // namespace ovra
