// queryAttachments: the groups written from attachment records (runs of parents, field
// names that differ from the keys, URLs, EXIF only when enabled), and the operation on
// the sample map (2 countries with countries__ATTACH) compared with OGR's rows.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Qzbase/QzObject.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>

#include "OwnedCountriesFixture.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "operations/DynamicDataSources.h"
#include "rest/QueryAttachmentsOperation.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// The capabilities presented with each request in the tests below.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

// Gives null for an empty or malformed text. The readers below accept null, so a bad response ends
// in a failed comparison and not in a crash.
ComPtr<IJSONObject> Parsed(const std::string& text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  if (text.empty() || FAILED(object->FromJSONString(BString(ole::FromUtf8(text).c_str())))) return nullptr;
  return object;
}

// A null object gives a null array, which lets calls be nested without a check at every level.
ComPtr<IJSONArray> Array(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetArray(BString(name), &array, &found);
  return array;
}

ComPtr<IJSONObject> At(IJSONArray* array, LONG i) {
  ComPtr<IJSONObject> object;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (array) array->GetObject(i, &object, &found);
  return object;
}

// -1 means there is no array at all, which keeps a missing member apart from an empty one. In a
// loop condition it simply means no passes.
LONG CountOf(IJSONArray* array) {
  LONG n = -1;
  if (array) array->GetCount(&n);
  return n;
}

// True also for a member whose value is null or empty, as long as the object has the name.
bool Has(IJSONObject* object, const wchar_t* name) {
  VARIANT_BOOL has = VARIANT_FALSE;
  return object && SUCCEEDED(object->HasMember(BString(name), &has)) && has != VARIANT_FALSE;
}

// A missing member reads as an empty string, so a comparison with "" does not prove that the
// member is there.
std::string Text(IJSONObject* object, const wchar_t* name) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetString(BString(name), value.Out(), &found);
  return value.ToUtf8();
}

// Converts to 64 bits, so ids beyond the 32-bit range survive. Anything missing or not convertible
// reads as -1.
LONGLONG Wide(IJSONObject* object, const wchar_t* name) {
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetValue(BString(name), &value, &found)) || !found || !value.ChangeType(VT_I8))
    return -1;
  return value.llVal;
}

// Attachment records as a query would give them.
struct Record {
  // The id of the attachment itself, and the object id of the row it belongs to.
  LONGLONG id, parent;
  const wchar_t* name;
};

// Serves a fixed vector as if it were a query result, in the order given. Indexes are not checked,
// so a caller must stay below get_Count.
class FakeRecords final : public QzObject<IAttachmentResultList> {
 public:
  explicit FakeRecords(std::vector<Record> records) : records_(std::move(records)) {}
  HRESULT get_Count(LONG* count) override {
    *count = static_cast<LONG>(records_.size());
    return S_OK;
  }
  // The global id is an empty string that the caller must free, as with any returned BSTR.
  HRESULT GetRecord(LONG index, LONGLONG* id, LONGLONG* parent, BSTR* global) override {
    *id = records_[size_t(index)].id;
    *parent = records_[size_t(index)].parent;
    *global = SysAllocString(L"");
    return S_OK;
  }
  // Succeeds for every property. One that is not handled leaves the variant empty, and the EXIF
  // text is the same for all records.
  HRESULT GetValue(LONG index, LONG property, VARIANT* value) override {
    VariantInit(value);
    const Record& r = records_[size_t(index)];
    if (property == tabulon::kAttachmentName || property == tabulon::kAttachmentExifInfo) {
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(property == tabulon::kAttachmentName ? r.name : L"{\"Make\":\"X\"}");
    } else if (property == tabulon::kAttachmentId) {
      value->vt = VT_I8;
      value->llVal = r.id;
    } else if (property == tabulon::kAttachmentSize) {
      value->vt = VT_R8;  // a kind that is not written
      value->dblVal = 1.0;
    }
    return S_OK;
  }

 private:
  std::vector<Record> records_;
};

// An attachment table with a field for each role of `names`.
class FakeQuery final : public QzObject<IAttachmentQuery> {
 public:
  explicit FakeQuery(std::map<LONG, std::wstring> names) : names_(std::move(names)) {}
  // A role without a name in the map gives S_FALSE and a null field, the way a table lacking that
  // column is presented. Otherwise a new field is made that carries only its name.
  HRESULT GetField(LONG property, IField** field) override {
    *field = nullptr;
    auto found = names_.find(property);
    if (found == names_.end()) return S_FALSE;
    ComPtr<IFieldEdit> edit = CreateAs<IFieldEdit>(tabulon::CLSID_Field);
    if (!edit) return E_FAIL;
    edit->put_Name(BString(found->second.c_str()));
    // QueryInterface adds the caller's reference, so the field outlives the local edit pointer.
    return edit->QueryInterface(IID_IField, reinterpret_cast<void**>(field));
  }
  // Not needed here: the records reach the writer through FakeRecords, and this object only
  // describes the columns.
  HRESULT QueryAttachments(IFIDSet*, IStringArray*, BSTR, BSTR, IStringArray*, BSTR, BSTR, BSTR, LONG, LONG, LONG,
                           IAttachmentResultList**) override {
    return E_NOTIMPL;
  }

 private:
  std::map<LONG, std::wstring> names_;
};

// Calls the group writer directly with made-up records and column names, so no request or
// attachment table is involved.
class AttachmentGroupsTest : public SampleMapFixture {
 protected:
  ComPtr<IJSONObject> Write(const std::vector<Record>& records, std::map<LONG, std::wstring> names,
                            const wchar_t* url, bool exif) {
    ComPtr<IAttachmentQuery> query = QzMakeObject<FakeQuery, IAttachmentQuery>(std::move(names));
    ComPtr<IAttachmentResultList> list = QzMakeObject<FakeRecords, IAttachmentResultList>(records);
    ComPtr<IJSONObject> out;
    // Table 2 is the real countries table, from which the reported object id field comes. The
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(S_OK, WriteAttachmentGroups(instance_->engine->Table(2), query, list, url, exif, &out));
    return out;
  }
};

TEST_F(AttachmentGroupsTest, RunsOfTheSameParentMakeOneGroupEach) {
  // The parents run 5, 5, 7, 5. Only neighbours are joined, so parent 5 appears twice: once with
  // attachments 1 and 2, and again with attachment 4 after the group of 7.
  ComPtr<IJSONObject> out = Write({{1, 5, L"a"}, {2, 5, L"b"}, {3, 7, L"c"}, {4, 5, L"d"}},
                                  {{tabulon::kAttachmentId, L"id"}, {tabulon::kAttachmentName, L"name"}}, nullptr, false);
  ComPtr<IJSONArray> groups = Array(out, L"attachmentGroups");
  ASSERT_EQ(3, CountOf(groups));
  const std::pair<LONGLONG, LONG> expected[] = {{5, 2}, {7, 1}, {5, 1}};
  for (LONG i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i].first, Wide(At(groups, i), L"parentObjectId"));
    EXPECT_EQ("", Text(At(groups, i), L"parentGlobalId"));
    EXPECT_EQ(expected[i].second, CountOf(Array(At(groups, i), L"attachmentInfos")));
  }
  // Record 4 must land in the third group and not be added to the first.
  EXPECT_EQ("d", Text(At(Array(At(groups, 2), L"attachmentInfos"), 0), L"name"));
  ComPtr<IJSONArray> fields = Array(out, L"fields");
  ASSERT_EQ(1, CountOf(fields));  // countries has no global ids
  EXPECT_EQ("fid", Text(At(fields, 0), L"name"));
  EXPECT_EQ("ovraFieldTypeOID", Text(At(fields, 0), L"type"));
  EXPECT_TRUE(Has(At(fields, 0), L"domain"));
  EXPECT_TRUE(Has(At(fields, 0), L"defaultValue"));

  // With no records the groups array is still written, as 0 and not -1 shows, and the fields are
  // still described.
  ComPtr<IJSONObject> none = Write({}, {}, nullptr, false);
  EXPECT_EQ(0, CountOf(Array(none, L"attachmentGroups")));
  EXPECT_EQ(1, CountOf(Array(none, L"fields")));
}

TEST_F(AttachmentGroupsTest, AFieldNamedOtherThanItsKeyIsWrittenTwice) {
  // The key "name" is always written. The column name is added as a second member when it differs,
  // and the comparison minds case, so "NAME" counts as different.
  struct Case {
    const wchar_t* field;
    bool twice;
  } cases[] = {{L"name", false}, {L"NAME", true}, {L"ATT_NAME", true}};
  for (const Case& c : cases) {
    // The size column is present, but FakeRecords gives its value as a double. It is left out, so
    // the member count depends on the name alone.
    ComPtr<IJSONObject> out = Write({{1, 5, L"a.txt"}}, {{tabulon::kAttachmentName, c.field}, {tabulon::kAttachmentSize, L"size"}},
                                    nullptr, false);
    ComPtr<IJSONObject> info = At(Array(At(Array(out, L"attachmentGroups"), 0), L"attachmentInfos"), 0);
    EXPECT_EQ("a.txt", Text(info, L"name")) << ole::ToUtf8(c.field);
    LONG members = 0;
    info->GetMemberCount(&members);
    EXPECT_EQ(c.twice ? 2 : 1, members) << ole::ToUtf8(c.field);  // a double "size" is not written
    if (c.twice) {
      EXPECT_EQ("a.txt", Text(info, c.field));
    }
  }
}

TEST_F(AttachmentGroupsTest, UrlsAndExifInfo) {
  // The EXIF column is spelled differently from its key exifInfo, so both members must appear when
  // EXIF is enabled.
  const std::map<LONG, std::wstring> names = {{tabulon::kAttachmentName, L"name"},
                                              {tabulon::kAttachmentExifInfo, L"EXIFINFO"}};
  const wchar_t* base = L"http://h/rest/services/S/MapServer/3";
  struct Case {
    // A null base means that no URL is written.
    const wchar_t* url;
    bool exif;
  } cases[] = {{nullptr, false}, {base, false}, {base, true}};
  for (const Case& c : cases) {
    // Two different parents give two groups of one attachment each. The second parent, 3000000000,
    // is above 2147483647 and would come out wrong if it were cut to a signed 32-bit number.
    ComPtr<IJSONObject> out = Write({{40, 12, L"a"}, {41, 3000000000LL, L"b"}}, names, c.url, c.exif);
    ComPtr<IJSONArray> groups = Array(out, L"attachmentGroups");
    ComPtr<IJSONObject> first = At(Array(At(groups, 0), L"attachmentInfos"), 0);
    ComPtr<IJSONObject> second = At(Array(At(groups, 1), L"attachmentInfos"), 0);
    EXPECT_EQ(3000000000LL, Wide(At(groups, 1), L"parentObjectId"));
    // The URL is the base, the parent id, "attachments" and the attachment id: parent 12 with
    // attachment 40 gives /12/attachments/40.
    EXPECT_EQ(c.url ? "http://h/rest/services/S/MapServer/3/12/attachments/40" : "", Text(first, L"url"));
    EXPECT_EQ(c.url ? "http://h/rest/services/S/MapServer/3/3000000000/attachments/41" : "", Text(second, L"url"));
    // The column exists in all three cases, so the flag alone decides whether the EXIF members are
    // written.
    EXPECT_EQ(c.exif, Has(first, L"exifInfo"));
    EXPECT_EQ(c.exif, Has(first, L"EXIFINFO"));
  }
  ComPtr<IJSONObject> out;
  EXPECT_EQ(E_INVALIDARG, WriteAttachmentGroups(nullptr, nullptr, nullptr, nullptr, false, &out));
}

TEST(AttachmentsBaseURL, JoinsTheContextAndTheService) {
  struct Case {
    // A context that already ends in /rest gets only the services part, any other gets /rest
    // first, and a trailing slash is not doubled. In the last row the URL is built on virtualDir,
    // and the context does not appear in it.
    const wchar_t *context, *virtualDir, *expected;
  } cases[] = {{L"http://h:1/rest", L"", L"http://h:1/rest/services/World/MapServer/2"},
               {L"http://h:1/ctx", L"", L"http://h:1/ctx/rest/services/World/MapServer/2"},
               {L"http://h:1/ctx/", L"", L"http://h:1/ctx/rest/services/World/MapServer/2"},
               {L"x", L"http://o/out", L"http://o/out/rest/services/World/MapServer/2"}};
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, AttachmentsBaseURL(c.context, c.virtualDir, L"World", 2).str()) << ole::ToUtf8(c.context);
}

// The attachments of countries__ATTACH as parent -> [(id, name)].
std::map<GIntBig, std::vector<std::pair<GIntBig, std::string>>> OgrGroups(const char* filter = nullptr) {
  // The map sorts by parent, so comparing two such maps ignores the order of the groups but not
  // the order of attachments within a parent.
  std::map<GIntBig, std::vector<std::pair<GIntBig, std::string>>> out;
  // Opens the database separately through GDAL, so the expected rows do not depend on the service
  // being tested.
  GDALDatasetUniquePtr ds(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* table = ds ? ds->GetLayerByName("countries__ATTACH") : nullptr;
  // A missing dataset or table gives an empty map, the same result as a filter that matches
  // nothing.
  if (!table) return out;
  // The filter stays null when the whole table is wanted.
  if (filter) table->SetAttributeFilter(filter);
  for (auto& row : *table)
    out[row->GetFieldAsInteger64("REL_OBJECTID")].push_back({row->GetFID(), row->GetFieldAsString("ATT_NAME")});
  return out;
}

class QueryAttachmentsTest : public SampleMapFixture {
 protected:
  RESTAnswer Ask(const wchar_t* input, IJSONObject* properties = nullptr, const wchar_t* path = L"layers/2") {
    // Each call without properties gets a new object, so nothing an earlier answer stored there is
    // carried along. The member keeps the object alive while Dispatch uses the raw pointer.
    if (!properties) properties_ = JsonOf(L"{}");
    const std::wstring full = std::wstring(path) + L"/queryAttachments";
    return Dispatch(service_, kCapabilities, full.c_str(), L"", input, L"json",
                    properties ? properties : properties_.get());
  }
  // Brings an answer into the same shape as OgrGroups so that the two can be compared directly.
  // Groups that repeat a parent are joined here.
  static std::map<GIntBig, std::vector<std::pair<GIntBig, std::string>>> Groups(const RESTAnswer& answer) {
    std::map<GIntBig, std::vector<std::pair<GIntBig, std::string>>> out;
    ComPtr<IJSONArray> groups = Array(Parsed(BytesOf(answer.response)), L"attachmentGroups");
    for (LONG i = 0; i < CountOf(groups); ++i) {
      ComPtr<IJSONArray> infos = Array(At(groups, i), L"attachmentInfos");
      for (LONG k = 0; k < CountOf(infos); ++k)
        out[Wide(At(groups, i), L"parentObjectId")].push_back({Wide(At(infos, k), L"id"), Text(At(infos, k), L"name")});
    }
    return out;
  }
  ComPtr<IJSONObject> properties_;
};

TEST_F(QueryAttachmentsTest, GroupsEqualTheAttachmentTable) {
  // Each request is paired with the OGR filter that selects the same rows; null stands for the
  // whole table, and "1 = 0" for no rows. One matching attachment type is enough, in any case. A
  // size of "13,20" includes both ends, and "13" alone is a lower limit. A keyword containing
  // quotes is compared as text and finds nothing. With offset 1 and count 1, the rows of 30 are
  // skipped and those of 44 returned.
  struct Case {
    const wchar_t* input;
    const char* ogrFilter;
  } cases[] = {{L"{\"objectIds\": \"30,44,156\"}", nullptr},
               {L"{\"objectIds\": 44}", "REL_OBJECTID = 44"},
               {L"{\"objectIds\": \"1,2\"}", "1 = 0"},
               // An id beyond 32 bits is looked up like any other.
               {L"{\"objectIds\": \"44,4294967297\"}", "REL_OBJECTID = 44"},
               {L"{\"definitionExpression\": \"name LIKE 'F%'\"}", "REL_OBJECTID = 44"},
               {L"{\"objectIds\": \"30,44\", \"attachmentsDefinitionExpression\": \"ATT_NAME = 'bra.txt'\"}",
                "ATT_NAME = 'bra.txt'"},
               {L"{\"objectIds\": \"30,44,156\", \"attachmentTypes\": \"TEXT/PLAIN, image/png\"}", nullptr},
               {L"{\"objectIds\": \"30,44,156\", \"attachmentTypes\": \"image/png\"}", "1 = 0"},
               {L"{\"objectIds\": \"30,44,156\", \"size\": \"13,20\"}", "DATA_SIZE BETWEEN 13 AND 20"},
               {L"{\"objectIds\": \"30,44,156\", \"size\": \"13\"}", "DATA_SIZE >= 13"},
               {L"{\"objectIds\": \"30,44,156\", \"keywords\": \"NOTE\"}", nullptr},
               {L"{\"objectIds\": \"30,44,156\", \"keywords\": \"x' OR '1'='1\"}", "1 = 0"},
               {L"{\"objectIds\": \"30,44,156\", \"resultOffset\": 1, \"resultRecordCount\": 1}", "REL_OBJECTID = 44"}};
  for (const Case& c : cases) {
    RESTAnswer answer = Ask(c.input);
    ASSERT_EQ(S_OK, answer.hr) << ole::ToUtf8(c.input);
    EXPECT_EQ(0, answer.ErrorCode()) << ole::ToUtf8(c.input);
    // The format asked for is json, yet the content type is text/plain.
    EXPECT_EQ(L"text/plain", answer.ContentType());
    EXPECT_EQ(OgrGroups(c.ogrFilter), Groups(answer)) << ole::ToUtf8(c.input);
  }
  EXPECT_EQ("queryAttachments", BString(service_->MeteringOperationName).ToUtf8());
  // Still 1 after all the requests of the loop, so the units are not added up from one request to
  // the next.
  EXPECT_EQ(1, service_->request.meteringUnits);
}

TEST_F(QueryAttachmentsTest, TheLayersDefinitionExpressionBoundsTheRows) {
  ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance_->engine, 2);
  // The layer is limited to Asia, and the request then asks for 1=1. Both conditions must hold, so
  // a request can narrow the layer's rows but not widen them: of the three ids only 156 remains.
  ASSERT_EQ(S_OK, display->put_DefinitionExpression(BString(L"continent = 'Asia'")));
  RESTAnswer answer = Ask(L"{\"objectIds\": \"30,44,156\", \"definitionExpression\": \"1=1\"}");
  ASSERT_EQ(S_OK, answer.hr);
  EXPECT_EQ(OgrGroups("REL_OBJECTID = 156"), Groups(answer));
}

TEST_F(QueryAttachmentsTest, RefusedRequests) {
  // A null message means that only the error code is compared.
  struct Case {
    const wchar_t* path;
    const wchar_t* input;
    const char* message;
  } cases[] = {
      {L"layers/2", L"{\"definitionExpression\": \"\"}", "Unable to get feature attachments."},
      {L"layers/2", L"{\"definitionExpression\": \"1=1; DROP TABLE countries\"}", "Invalid definitionExpression specified"},
      {L"layers/2", L"{\"definitionExpression\": \"nosuchfield = 1\"}", "Invalid definitionExpression specified"},
      {L"layers/2", L"{\"objectIds\": \"1\", \"attachmentsDefinitionExpression\": \"1=1) OR (1=1\"}",
       "Invalid attachmentDefinitionExpression specified"},
      {L"layers/2", L"{\"globalIds\": \"{A}\"}", "This layer/table does NOT have GlobalID"},
      {L"layers/2", L"{\"objectIds\": \"1, x\"}", nullptr},
      {L"layers/2", L"{\"objectIds\": \"1\", \"size\": \"big\"}", "QueryAttachments operation failed."},
      {L"layers/0", L"{\"objectIds\": \"1\"}", "This layer/table is NOT attachments enabled"},
      {L"layers/77", L"{\"objectIds\": \"1\"}", "Generic error encountered with the service."}};
  for (const Case& c : cases) {
    // These refusals are reported as error code 400 inside the answer, unlike the malformed paths
    // and input below, which fail by their HRESULT.
    RESTAnswer answer = Ask(c.input, nullptr, c.path);
    EXPECT_EQ(400, answer.ErrorCode()) << ole::ToUtf8(c.input);
    if (c.message) {
      EXPECT_EQ(c.message, ole::ToUtf8(answer.ErrorMessage())) << ole::ToUtf8(c.input);
    }
  }
  // 4294967298 is 2 to the power 32 plus 2. Cut to 32 bits it would become 2, the valid countries
  // layer, so it must be refused as out of range.
  for (const wchar_t* path : {L"layers/x", L"layers/4294967298"})
    EXPECT_EQ(E_INVALIDARG, Ask(L"{}", nullptr, path).hr) << ole::ToUtf8(path);
  EXPECT_EQ(E_INVALIDARG, Ask(L"{not json").hr);
}

TEST_F(QueryAttachmentsTest, InternalObjectsGateBothRoutes) {
  // Dynamic layers are switched on so that the second route is open and its refusal can only come
  // from the access setting.
  instance_->EnableDynamicLayers = true;
  instance_->AccessInternalObjects = 0;
  EXPECT_EQ(E_ACCESSDENIED, Ask(L"{\"objectIds\": \"44\"}").hr);
  // A dynamic layer with its own id, 101, that draws on map layer 2. Once access is granted it
  // must return the same attachments as that layer.
  const wchar_t* dynamic = L"{\"objectIds\": \"44\", \"layer\": {\"id\": 101, \"source\": {\"type\": \"mapLayer\", "
                           L"\"mapLayerId\": 2}}}";
  EXPECT_EQ(E_ACCESSDENIED, Ask(dynamic, nullptr, L"dynamicLayer").hr);
  instance_->AccessInternalObjects = 1;
  RESTAnswer answer = Ask(dynamic, nullptr, L"dynamicLayer");
  ASSERT_EQ(S_OK, answer.hr);
  EXPECT_EQ(OgrGroups("REL_OBJECTID = 44"), Groups(answer));
}

TEST_F(QueryAttachmentsTest, UrlsNameTheServiceAndTheAttachment) {
  // The context ends in /rest, so the expected URL goes straight on with /services.
  service_->requestContextURL = String(L"http://maps.example:8080/rest");
  RESTAnswer answer = Ask(L"{\"objectIds\": \"44\", \"returnUrl\": true}");
  ASSERT_EQ(S_OK, answer.hr);
  const auto expected = OgrGroups("REL_OBJECTID = 44");
  ComPtr<IJSONObject> info =
      At(Array(At(Array(Parsed(BytesOf(answer.response)), L"attachmentGroups"), 0), L"attachmentInfos"), 0);
  // The attachment id comes from OGR's first row for parent 44, and the service name from the
  // instance, so neither is fixed in the test.
  EXPECT_EQ("http://maps.example:8080/rest/services/" + instance_->serviceName.ToUtf8() + "/MapServer/2/44/attachments/" +
                std::to_string(expected.at(44).at(0).first),
            Text(info, L"url"));
  // The real column is called ATT_NAME, so the value is written under the key and under the column
  // name, as with the made-up columns above.
  EXPECT_EQ(Text(info, L"name"), Text(info, L"ATT_NAME"));
}

TEST_F(QueryAttachmentsTest, AMatchingETagAnswersNotModified) {
  RESTAnswer first = Ask(L"{\"objectIds\": \"44\"}");
  ASSERT_EQ(S_OK, first.hr);
  BString tag;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The tag is returned in the properties of the answer, from where a client would send it back
  // with its next request.
  first.properties->GetString(BString(L"ETag"), tag.Out(), &found);
  ASSERT_TRUE(found);
  // Starts as true, so the false expected below must have been written by the answer.
  VARIANT_BOOL notModified = VARIANT_TRUE;
  first.properties->GetBoolean(BString(L"Not-Modified"), &notModified, &found);
  EXPECT_EQ(VARIANT_FALSE, notModified);
  struct Case {
    std::wstring tag;
    bool notModified;
  } cases[] = {{tag.str(), true}, {L"stale", false}};
  for (const Case& c : cases) {
    // Each case sends its tag in a new properties object, under the name "ETAG", while the answer
    // spells it "ETag".
    ComPtr<IJSONObject> properties = JsonOf(L"{}");
    properties->AddString(BString(L"ETAG"), BString(c.tag.c_str()));
    RESTAnswer answer = Ask(L"{\"objectIds\": \"44\"}", properties);
    ASSERT_EQ(S_OK, answer.hr);
    answer.properties->GetBoolean(BString(L"Not-Modified"), &notModified, &found);
    EXPECT_EQ(c.notModified, notModified != VARIANT_FALSE);
    // A matching tag gives an empty body with success; a stale one gives the full content again.
    EXPECT_EQ(c.notModified, BytesOf(answer.response).empty());
  }
}

TEST_F(OwnedCountries, QueryAttachmentsAnswersOnlyTheUsersRows) {
  ComPtr<IJSONObject> properties = JsonOf(L"{}");
  // In this document countries is layer 1, not 2. The operation name is passed as its own argument
  // here, where Ask appends it to the path.
  RESTAnswer answer = Dispatch(service_, kCapabilities, L"layers/1", L"queryAttachments",
                               L"{\"objectIds\": \"30,44,156\"}", L"json", properties);
  ASSERT_EQ(S_OK, answer.hr);
  ComPtr<IJSONArray> groups = Array(Parsed(BytesOf(answer.response)), L"attachmentGroups");
  ASSERT_EQ(1, CountOf(groups));  // France only
  // Of the three countries asked for, only 44 has a name beginning with F and so belongs to "ana".
  EXPECT_EQ(44, Wide(At(groups, 0), L"parentObjectId"));
  // With an empty user name no row is owned by the caller. The request still succeeds and returns
  // an empty list of groups, not an error.
  MapServiceHelpers::SetLoggedInUsername(L"");
  RESTAnswer nobody = Dispatch(service_, kCapabilities, L"layers/1", L"queryAttachments",
                                L"{\"objectIds\": \"30,44,156\"}", L"json", properties);
  ASSERT_EQ(S_OK, nobody.hr);
  EXPECT_EQ(0, CountOf(Array(Parsed(BytesOf(nobody.response)), L"attachmentGroups")));
}

}  // namespace
}  // namespace ovra
