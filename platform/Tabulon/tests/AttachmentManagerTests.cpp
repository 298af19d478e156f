// The attachment manager and query of the sample countries, against the attachment table
// read with OGR.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <map>
#include <string>
#include <vector>

#include "TestData.h"
#include "Tabulon/AttachmentManager.h"
#include "Tabulon/Attachments.h"
#include "Tabulon/ClassIds.h"
#include "Tabulon/GdbTypes.h"
#include <Qzbase/GdalDrivers.h>

namespace {

// Reads the attachment table of the sample twice, once directly with OGR and once through the
// attachment manager and its query, and compares the two. The OGR rows are the reference: their
// ids, parents, names and bytes are what the interfaces must return, so the tests spell out few
// sample values. The expected results of the query cases are positions in that list, which
// therefore must keep the table's order.
struct Stored {
  LONGLONG id, parent;
  std::string name, type, keywords, data;
};

std::vector<Stored> ReadWithOgr() {
  std::vector<Stored> rows;
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpenEx(SamplePath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  // The function returns a value, so gtest's ASSERT macros cannot be used in it; the null check
  // below does the early return. The callers then stop at their check for three rows.
  EXPECT_TRUE(ds);
  if (!ds) return rows;
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries__ATTACH");
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  OGRFeatureH f;
  while ((f = OGR_L_GetNextFeature(layer))) {
    int bytes = 0;
    // The bytes belong to the feature, so they are copied into a string before it is destroyed.
    const GByte* data = OGR_F_GetFieldAsBinary(f, OGR_FD_GetFieldIndex(defn, "DATA"), &bytes);
    rows.push_back({OGR_F_GetFID(f), OGR_F_GetFieldAsInteger64(f, OGR_FD_GetFieldIndex(defn, "REL_OBJECTID")),
                    OGR_F_GetFieldAsString(f, OGR_FD_GetFieldIndex(defn, "ATT_NAME")),
                    OGR_F_GetFieldAsString(f, OGR_FD_GetFieldIndex(defn, "CONTENT_TYPE")),
                    OGR_F_GetFieldAsString(f, OGR_FD_GetFieldIndex(defn, "KEYWORDS")),
                    std::string(reinterpret_cast<const char*>(data), size_t(bytes))});
    // OGR hands over each feature it returns, and the loop must free it.
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  return rows;
}

// On failure this returns null after recording the error, so callers test the result before using
// it.
ComPtr<IAttachmentManager> Manager() {
  auto countries = OpenCountries();
  auto attachments = countries.As<ITableAttachments>();
  ComPtr<IAttachmentManager> manager;
  EXPECT_TRUE(attachments);
  if (attachments) {
    EXPECT_EQ(S_OK, attachments->get_AttachmentManager(&manager));
  }
  return manager;
}

std::string Utf8(const BString& text) { return ole::ToUtf8(text.str()); }

TEST(AttachmentManager, ReadsAttachmentsByRowAndById) {
  const std::vector<Stored> stored = ReadWithOgr();
  ASSERT_EQ(3u, stored.size());
  auto manager = Manager();
  ASSERT_TRUE(manager);
  // Starts as true so that the false expected below has to be written by the call.
  VARIANT_BOOL global = VARIANT_TRUE;
  ASSERT_EQ(S_OK, manager->get_HasGlobalIDs(&global));
  EXPECT_FALSE(global);
  // Infos of the rows, by parent; a row without attachments adds none.
  const LONGLONG parents[] = {stored[2].parent, 1, stored[0].parent, stored[1].parent};
  ComPtr<IEnumAttachment> infos;
  // VARIANT_TRUE asks for the infos alone. Sizes are still known, but get_Data answers S_FALSE in
  // the loop; the later call with VARIANT_FALSE brings the bytes.
  ASSERT_EQ(S_OK, manager->GetAttachmentsByParentIDs(4, parents, VARIANT_TRUE, &infos));
  ComPtr<IAttachment> a;
  for (const Stored& s : stored) {  // the sample's notes are in parent order
    ASSERT_EQ(S_OK, infos->Next(&a));
    LONGLONG id = 0, parent = 0, size = 0;
    BString name, type;
    a->get_AttachmentID(&id);
    a->get_ParentID(&parent);
    a->get_Size(&size);
    a->get_Name(&name);
    a->get_ContentType(&type);
    EXPECT_EQ(s.id, id);
    EXPECT_EQ(s.parent, parent);
    EXPECT_EQ(LONGLONG(s.data.size()), size);
    EXPECT_EQ(s.name, Utf8(name));
    EXPECT_EQ(s.type, Utf8(type));
    ComPtr<IMemoryBlobStream> data;
    EXPECT_EQ(S_FALSE, a->get_Data(&data));
  }
  // The enumerator ends after three items though four parents were given.
  EXPECT_EQ(S_FALSE, infos->Next(&a));
  // The bytes by attachment id; ids that name none are left out.
  const LONGLONG ids[] = {stored[1].id, 99};
  ComPtr<IEnumAttachment> one;
  ASSERT_EQ(S_OK, manager->GetAttachmentsByAttachmentIDs(2, ids, VARIANT_FALSE, &one));
  ASSERT_EQ(S_OK, one->Next(&a));
  ComPtr<IMemoryBlobStream> data;
  ASSERT_EQ(S_OK, a->get_Data(&data));
  BYTE* bytes = nullptr;
  ULONG length = 0;
  ASSERT_EQ(S_OK, data->ExportMemory(&bytes, &length));
  // The length is passed on explicitly, so a zero byte in the data would not end the comparison
  // early.
  EXPECT_EQ(stored[1].data, std::string(reinterpret_cast<const char*>(bytes), length));
  VARIANT keywords;
  VariantInit(&keywords);
  EXPECT_EQ(S_OK, a->get_PropertyValue(tabulon::kAttachmentKeywords, &keywords));
  EXPECT_EQ(stored[1].keywords, ole::ToUtf8(keywords.bstrVal));
  VariantClear(&keywords);
  EXPECT_EQ(S_FALSE, one->Next(&a));
  // A count of 1 with no array is refused instead of being read as an empty request.
  EXPECT_EQ(E_INVALIDARG, manager->GetAttachmentsByAttachmentIDs(1, nullptr, VARIANT_FALSE, &one));
}

TEST(AttachmentManager, QueryFiltersRowsAndAttachments) {
  const std::vector<Stored> stored = ReadWithOgr();
  ASSERT_EQ(3u, stored.size());
  auto query = Manager().As<IAttachmentQuery>();
  ASSERT_TRUE(query);
  // These two helpers build the list objects inside the table of cases; a null pointer there means
  // no filter of that kind.
  auto texts = [](std::initializer_list<const wchar_t*> items) {
    auto array = Make<IStringArray>(CLSID_StringArray);
    for (const wchar_t* item : items) array->Add(BString(item));
    return array;
  };
  auto fids = [](std::initializer_list<LONGLONG> items) {
    auto set = Make<IFIDSet>(tabulon::CLSID_FIDSet);
    for (LONGLONG item : items) set->Add(item);
    return set;
  };
  // Sizes are given as texts, and an empty text sets no bound. Zero for offset, count and limit
  // likewise restricts nothing, as the first case shows by returning all three attachments.
  struct Case {
    const char* name;
    ComPtr<IFIDSet> ids;
    const wchar_t* where;
    const wchar_t* attachmentsWhere;
    ComPtr<IStringArray> types;
    const wchar_t *minSize, *maxSize, *keywords;
    LONG offset, count, limit;
    std::vector<size_t> expected;  // positions in `stored`
  };
  // Each case sets one filter, so a wrong result names its cause. The sizes of the sample matter:
  // only the first attachment is over 20 bytes, and only the second is let in by the bounds 13 and
  // 20. An offset of 1 with a count of 1 gives the second attachment, while a limit of 2 gives the
  // first two.
  const Case cases[] = {
      {"all", nullptr, L"", L"", nullptr, L"", L"", L"", 0, 0, 0, {0, 1, 2}},
      {"rows by id", fids({stored[0].parent, stored[2].parent}), L"", L"", nullptr, L"", L"", L"", 0, 0, 0, {0, 2}},
      {"rows by clause", nullptr, L"continent = 'Europe'", L"", nullptr, L"", L"", L"", 0, 0, 0, {1}},
      {"attachments by clause", nullptr, L"", L"DATA_SIZE > 20", nullptr, L"", L"", L"", 0, 0, 0, {0}},
      {"content types", nullptr, L"", L"", texts({L"TEXT/PLAIN"}), L"", L"", L"", 0, 0, 0, {0, 1, 2}},
      {"other content types", nullptr, L"", L"", texts({L"image/png"}), L"", L"", L"", 0, 0, 0, {}},
      {"sizes", nullptr, L"", L"", nullptr, L"13", L"20", L"", 0, 0, 0, {1}},
      {"keywords", nullptr, L"", L"", nullptr, L"", L"", L"NOT", 0, 0, 0, {0, 1, 2}},
      {"other keywords", nullptr, L"", L"", nullptr, L"", L"", L"photo", 0, 0, 0, {}},
      {"page", nullptr, L"", L"", nullptr, L"", L"", L"", 1, 1, 0, {1}},
      {"limit", nullptr, L"", L"", nullptr, L"", L"", L"", 0, 0, 2, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IAttachmentResultList> result;
    ASSERT_EQ(S_OK, query->QueryAttachments(c.ids, nullptr, BString(c.where), BString(c.attachmentsWhere), c.types,
                                            BString(c.minSize), BString(c.maxSize), BString(c.keywords), c.offset, c.count,
                                            c.limit, &result))
        << LastError();
    LONG count = 0;
    result->get_Count(&count);
    // This must stop the test on a mismatch, because the loop uses `i` to index the expected
    // positions.
    ASSERT_EQ(LONG(c.expected.size()), count);
    for (LONG i = 0; i < count; ++i) {
      LONGLONG id = 0, parent = 0;
      BString global;
      ASSERT_EQ(S_OK, result->GetRecord(i, &id, &parent, &global));
      EXPECT_EQ(stored[c.expected[size_t(i)]].id, id);
      EXPECT_EQ(stored[c.expected[size_t(i)]].parent, parent);
      // The variant receives a string of its own on each pass, so it is set up before the call and
      // cleared after the comparison.
      VARIANT name;
      VariantInit(&name);
      ASSERT_EQ(S_OK, result->GetValue(i, tabulon::kAttachmentName, &name));
      EXPECT_EQ(stored[c.expected[size_t(i)]].name, ole::ToUtf8(name.bstrVal));
      VariantClear(&name);
    }
  }
  // Refusals.
  ComPtr<IAttachmentResultList> none;
  // A size that is not a number is an error, not a filter to be ignored.
  EXPECT_EQ(E_INVALIDARG, query->QueryAttachments(nullptr, nullptr, nullptr, nullptr, nullptr, BString(L"abc"), nullptr, nullptr, 0, 0, 0, &none));
  EXPECT_EQ(E_INVALIDARG, query->QueryAttachments(nullptr, texts({L"{1}"}), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, &none));
  // A negative offset is refused instead of being taken as zero.
  EXPECT_EQ(E_INVALIDARG, query->QueryAttachments(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, 0, 0, &none));
  // A second statement after the semicolon must make the whole query fail. Here and for the
  // unknown field any failure code will do.
  EXPECT_TRUE(FAILED(query->QueryAttachments(nullptr, nullptr, BString(L"1 = 1; DROP TABLE countries"), nullptr, nullptr, nullptr,
                                             nullptr, nullptr, 0, 0, 0, &none)));
  EXPECT_TRUE(FAILED(query->QueryAttachments(nullptr, nullptr, nullptr, BString(L"NOSUCHFIELD = 1"), nullptr, nullptr, nullptr,
                                             nullptr, 0, 0, 0, &none)));
  // All five refused calls shared this pointer, so null here shows that none of them handed back a
  // list.
  EXPECT_FALSE(none);
  ComPtr<IField> field;
  // The property number leads to the table's real column name, the same one ReadWithOgr looks up.
  ASSERT_EQ(S_OK, query->GetField(tabulon::kAttachmentName, &field));
  BString fieldName;
  field->get_Name(&fieldName);
  EXPECT_EQ(L"ATT_NAME", fieldName.str());
}

}  // namespace
