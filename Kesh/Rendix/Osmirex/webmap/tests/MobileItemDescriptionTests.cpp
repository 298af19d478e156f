// The "item" of mobile maps and scenes: type keywords, identity and times, the texts from the map or from its
// metadata record, tags, thumbnail and the extent in longitudes and latitudes.
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "SceneExportTestSupport.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/MobileItemDescription.h"

namespace {

using webmaptest::MemberNames;

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;

// Builds small maps and checks the item JSON written for mobile maps and scenes, in several tests
// down to the order of its members. Map makes a map with its document, with a metadata record on
// request, and Describe passes the document to WriteMobileItemDescription and returns the filled
// object. Settings installs the converter's option set and has to run before Describe, because the
// item name may come from there. The type and tag writers are also called directly, on objects of
// their own.
constexpr const wchar_t* kMercatorExtent =
    L"{\"xmin\":0,\"ymin\":0,\"xmax\":111319.49079327357,\"ymax\":111325.1428663851,"
    L"\"spatialReference\":{\"wkid\":3857}}";
// A PNG signature followed by four bytes: enough for the thumbnail reader.
constexpr const char* kThumbnail = "iVBORw0KGgoAAAAA";

// Returns a zero-based byte array that the caller has to destroy. Empty text gives an array of
// length zero with the copy skipped, and a failed allocation gives null.
SAFEARRAY* Bytes(const std::string& text) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
  void* data = nullptr;
  // Access locks the array, so the matching unaccess has to follow the copy; a locked array cannot
  // be destroyed.
  if (array && !text.empty() && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::memcpy(data, text.data(), text.size());
    SafeArrayUnaccessData(array);
  }
  return array;
}

// Keeps the map next to its document so that a test can still change the map once the document is
// built, for example to give it another metadata URI or extent.
struct MapFixture {
  ComPtr<ICIMMapDefinition> map;
  ComPtr<ICIMMapDocument> document;
};

// A map "Zintar Harbour" in 3857 with a default extent; `metadata` (when given) is stored under the URI
// "CIMPATH=Metadata/harbour.xml" and the map names it in upper case.
MapFixture Map(const char* metadata = nullptr, LONG mapType = 0,
               const wchar_t* spatialReference = L"{\"wkid\":3857}") {
  MapFixture fixture;
  fixture.map = sceneexporttest::NewMap(spatialReference);
  fixture.map->put_Name(L"Zintar Harbour");
  fixture.map->put_Description(L"Quays and moorings");
  fixture.map->put_DefaultExtent(kMercatorExtent);
  sceneexporttest::ViewOf(fixture.map.get())->put_MapType(mapType);
  fixture.document = sceneexporttest::NewDocument(fixture.map.get(), {});
  // Null means no record at all, while an empty string still stores a record of zero bytes. The
  // fallback test relies on that difference.
  if (metadata) {
    // The record is found only if URIs are compared without regard to letter case, so each test
    // that reads metadata texts covers that comparison too.
    fixture.map->put_MetadataURI(L"CIMPATH=METADATA/HARBOUR.XML");
    auto reference = ovra::CreateAs<ICIMBinaryReference>(CLSID_CIMBinaryReference);
    reference->put_URI(L"CIMPATH=Metadata/harbour.xml");
    SAFEARRAY* bytes = Bytes(metadata);
    reference->put_Data(bytes);
    // By COM convention an input argument stays with the caller, so the array is destroyed here.
    SafeArrayDestroy(bytes);
    auto references = ovra::CreateAs<IArrayOfCIMBinaryReference>(CLSID_ArrayOfCIMBinaryReference);
    references->Add(reference.get());
    fixture.document->putref_BinaryReferences(references.get());
  }
  return fixture;
}

// Starts from an empty object, so whatever members it holds afterwards were put there by the
// writer. The last argument chooses between "Mobile Map" (true) and "Mobile Scene" (false).
JSONObj Describe(Converter& converter, ICIMMapDocument* document, bool mobileMap = true) {
  JSONObj item(ovra::CreateJSONObject().get());
  ovra::WriteMobileItemDescription(*converter.object, document, item, mobileMap);
  return item;
}

// Keeps the array order. A member that was not written gives an empty list, which the tag test
// compares against.
std::vector<std::wstring> Texts(const JSONArr& array) {
  std::vector<std::wstring> texts;
  for (LONG i = 0; i < array.GetCount(); ++i) texts.push_back(array.GetString(i).str());
  return texts;
}

// Returns the set after installing it, so callers add properties to the object the converter
// already holds. Installing it without properties matters as well: the item name is then written
// as empty text instead of being left out.
ComPtr<IPropertySet> Settings(Converter& converter) {
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  EXPECT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
  return settings;
}

// The writer called decides the type and the Map/2D or Scene/3D keywords, and map type 2 adds
// "Basemap" at the end in both. The last row has map type 2 as well, but its writer gets a null
// map and so leaves "Basemap" out.
TEST(MobileItemDescription, TypeKeywordsFollowTheWriterAndTheMapType) {
  struct Case {
    const char* name;
    bool mobileMap;
    LONG mapType;
    bool withMap;
    const wchar_t* type;
    std::vector<std::wstring> keywords;
  };
  const Case cases[] = {
      {"base map as mobile map", true, 2, true, L"Mobile Map",
       {L"Mobile Map", L"Map", L"2D", L"Zintar Orrin", L"Mobile", L"Basemap"}},
      {"ordinary scene", false, 1, true, L"Mobile Scene",
       {L"Mobile Scene", L"Scene", L"3D", L"Zintar Orrin", L"Mobile"}},
      {"base map as mobile scene", false, 2, true, L"Mobile Scene",
       {L"Mobile Scene", L"Scene", L"3D", L"Zintar Orrin", L"Mobile", L"Basemap"}},
      {"no map interface", true, 2, false, L"Mobile Map", {L"Mobile Map", L"Map", L"2D", L"Zintar Orrin", L"Mobile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapFixture fixture = Map(nullptr, c.mapType);
    JSONObj item(ovra::CreateJSONObject().get());
    ICIMMap* view = c.withMap ? sceneexporttest::ViewOf(fixture.map.get()).get() : nullptr;
    if (c.mobileMap)
      ovra::WriteMobileMapItemType(item, view);
    else
      ovra::WriteMobileSceneItemType(item, view);
    EXPECT_EQ(item.GetString(L"type").str(), c.type);
    EXPECT_EQ(Texts(item.GetArray(L"typeKeywords")), c.keywords);
  }
}

// Without a record the map's name serves as both name and title, and there are no tags, thumbnail,
// snippet, credits or licence members. The member list is compared in order, so moving a write
// inside the description breaks this test.
TEST(MobileItemDescription, WithoutMetadataTheMapGivesNameTitleAndDescription) {
  Converter converter;
  const MapFixture fixture = Map();
  // Clock readings before and after the call enclose the creation time, in milliseconds since the
  // epoch.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const JSONObj item = Describe(converter, fixture.document.get(), false);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();

  EXPECT_EQ(MemberNames(item), (std::vector<std::wstring>{L"guid", L"created", L"modified", L"name", L"title",
                                                          L"type", L"typeKeywords", L"description", L"extent",
                                                          L"spatialReference"}));
  EXPECT_EQ(item.GetString(L"name").str(), L"Zintar Harbour");
  EXPECT_EQ(item.GetString(L"title").str(), L"Zintar Harbour");
  EXPECT_EQ(item.GetString(L"description").str(), L"Quays and moorings");
  EXPECT_EQ(item.GetString(L"type").str(), L"Mobile Scene");
  EXPECT_FALSE(item.GetString(L"spatialReference").IsEmpty());

  const double created = item.GetDouble(L"created").value_or(0);
  // Exact equality: two separate clock readings for the two members could differ by a millisecond
  // and fail here.
  EXPECT_EQ(item.GetDouble(L"modified"), created);
  // The time has to appear in the text as a whole number followed directly by a comma; a trailing
  // ".0" or an exponent would not be found.
  EXPECT_NE(item.ToJSONString().ToUtf8().find("\"created\":" + std::to_string(static_cast<long long>(created)) + ","),
            std::string::npos);
  // One millisecond of slack on each side allows for rounding in the writer's conversion.
  EXPECT_GE(created, static_cast<double>(before) - 1);
  EXPECT_LE(created, static_cast<double>(after) + 1);

  // One degree by one degree from the origin.
  const JSONArr extent = item.GetArray(L"extent");
  // The extent is a pair of corners, [[xmin, ymin], [xmax, ymax]]. The test stops here if a corner
  // is absent, before the elements are read as arrays.
  ASSERT_EQ(extent.GetCount(), 2);
  const JSONArr low(Kesh::As<IJSONArray>(extent.GetValue(0).punkVal).get());
  const JSONArr high(Kesh::As<IJSONArray>(extent.GetValue(1).punkVal).get());
  // NaN is not near any number, so a coordinate that is absent fails instead of passing as 0.
  EXPECT_NEAR(low.GetDouble(0).value_or(NAN), 0.0, 1e-6);
  EXPECT_NEAR(low.GetDouble(1).value_or(NAN), 0.0, 1e-6);
  // In Web Mercator one degree of longitude is 6378137 * pi / 180 = 111319.49 metres, the xmax of
  // the map. The ymax is a little larger, 111325.14, because the projection stretches latitudes.
  EXPECT_NEAR(high.GetDouble(0).value_or(NAN), 1.0, 1e-6);
  EXPECT_NEAR(high.GetDouble(1).value_or(NAN), 1.0, 1e-6);

  // Every item is a new one.
  const JSONObj again = Describe(converter, fixture.document.get(), false);
  // Checked separately, because an empty guid compared with a filled one would pass the inequality
  // below.
  EXPECT_FALSE(item.GetString(L"guid").IsEmpty());
  EXPECT_NE(again.GetString(L"guid").str(), item.GetString(L"guid").str());
}

// With a usable record the texts come from it under other names: summary becomes snippet, credits
// accessInformation and useLimitation licenseInfo. The item name is the exception, as it comes
// from the BaseName option.
TEST(MobileItemDescription, MetadataGivesTheTextsTagsAndThumbnail) {
  const std::string metadata = std::string("<metadata><title>Harbour item</title><description>From the record"
                                           "</description><tags>quay, mooring</tags><summary>Short</summary>"
                                           "<credits>Port office</credits><useLimitation>Open</useLimitation>"
                                           "<thumbnail>") +
                               kThumbnail + "</thumbnail></metadata>";
  Converter converter;
  Settings(converter)->SetProperty(BString(L"BaseName"), Variant(L"harbour_base"));
  // The temporary fixture lives until the end of this statement, so the document stays valid for
  // the whole call.
  const JSONObj item = Describe(converter, Map(metadata.c_str()).document.get());
  EXPECT_EQ(MemberNames(item),
            (std::vector<std::wstring>{L"guid", L"created", L"modified", L"name", L"title", L"type", L"typeKeywords",
                                       L"description", L"tags", L"thumbnail", L"snippet", L"accessInformation",
                                       L"licenseInfo", L"extent", L"spatialReference"}));
  EXPECT_EQ(item.GetString(L"name").str(), L"harbour_base");
  EXPECT_EQ(item.GetString(L"title").str(), L"Harbour item");
  EXPECT_EQ(item.GetString(L"description").str(), L"From the record");
  // The list is split at the comma and the blank after it is dropped.
  EXPECT_EQ(Texts(item.GetArray(L"tags")), (std::vector<std::wstring>{L"quay", L"mooring"}));
  // The Base64 text is passed on unchanged behind a data URI prefix.
  EXPECT_EQ(item.GetString(L"thumbnail").ToUtf8(), std::string("data:image/png;base64,") + kThumbnail);
  EXPECT_EQ(item.GetString(L"snippet").str(), L"Short");
  EXPECT_EQ(item.GetString(L"accessInformation").str(), L"Port office");
  EXPECT_EQ(item.GetString(L"licenseInfo").str(), L"Open");
  EXPECT_EQ(item.GetString(L"type").str(), L"Mobile Map");
}

// A usable record stops the map's name from being used as the item name. What remains depends on
// the options: a text BaseName is taken over, an option set without one gives an empty name, and
// no option set gives no name member.
TEST(MobileItemDescription, NameWithMetadataComesFromTheOptionSetOnly) {
  const char* metadata = "<metadata><title>Harbour item</title></metadata>";
  {
    SCOPED_TRACE("option set without BaseName");
    Converter converter;
    Settings(converter);
    const JSONObj item = Describe(converter, Map(metadata).document.get());
    // The variant type shows that the member really exists as text, in contrast to the VT_EMPTY
    // expected without an option set.
    ASSERT_TRUE(item.GetValue(L"name").vt == VT_BSTR);
    EXPECT_EQ(item.GetString(L"name").str(), L"");
    EXPECT_EQ(item.GetString(L"title").str(), L"Harbour item");
  }
  {
    SCOPED_TRACE("BaseName of another type");
    Converter converter;
    // The number is not turned into "4"; it counts as no BaseName.
    Settings(converter)->SetProperty(BString(L"BaseName"), Variant(static_cast<LONG>(4)));
    EXPECT_EQ(Describe(converter, Map(metadata).document.get()).GetString(L"name").str(), L"");
  }
  {
    SCOPED_TRACE("no option set");
    Converter converter;
    const JSONObj item = Describe(converter, Map(metadata).document.get());
    EXPECT_EQ(item.GetValue(L"name").vt, VT_EMPTY);
    EXPECT_EQ(item.GetString(L"title").str(), L"Harbour item");
    // A record without a thumbnail or tags writes neither.
    EXPECT_EQ(item.GetValue(L"thumbnail").vt, VT_EMPTY);
    EXPECT_EQ(item.GetValue(L"tags").vt, VT_EMPTY);
  }
}

// A record that cannot be used is dropped as a whole. Even the title under the wrong root is
// ignored, and the name comes from the map again although no option set is installed.
TEST(MobileItemDescription, UnusableMetadataFallsBackToTheMap) {
  struct Case {
    const char* name;
    const char* metadata;
  };
  const Case cases[] = {
      {"not XML", "quay, mooring"},
      {"another root", "<record><title>Other</title></record>"},
      {"empty record", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter converter;
    const JSONObj item = Describe(converter, Map(c.metadata).document.get());
    EXPECT_EQ(item.GetString(L"name").str(), L"Zintar Harbour");
    EXPECT_EQ(item.GetString(L"title").str(), L"Zintar Harbour");
    EXPECT_EQ(item.GetValue(L"snippet").vt, VT_EMPTY);
  }
  // A record the document does not hold.
  Converter converter;
  const MapFixture fixture = Map("<metadata><title>Harbour item</title></metadata>");
  // The document still holds its record under harbour.xml, so the changed URI matches nothing.
  fixture.map->put_MetadataURI(L"CIMPATH=Metadata/other.xml");
  EXPECT_EQ(Describe(converter, fixture.document.get()).GetString(L"title").str(), L"Zintar Harbour");
}

TEST(MobileItemDescription, TagsAreTextListsOrVariantArrays) {
  SAFEARRAY* elements = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  const Variant values[] = {Variant(L"quay"), Variant(L"mooring"), Variant(static_cast<LONG>(7))};
  // SafeArrayPutElement stores a copy of each variant, strings included, so the array does not
  // depend on the values listed above. The cast is needed because the function takes a non-const
  // pointer.
  for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(elements, &i, const_cast<Variant*>(&values[i]));
  Variant array;
  // The variant is put together by hand, so its type tag has to agree with the element type the
  // array was created with.
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray = elements;

  struct Case {
    const char* name;
    const wchar_t* key;
    const Variant* value;
    bool written;
    std::vector<std::wstring> tags;
  };
  // The cases hold pointers to these variants and to the array, so all of them have to outlive the
  // loop.
  const Variant text(L"a,b"), number(static_cast<LONG>(3));
  // A number inside an array becomes the text "7", while a number as the whole value writes no
  // tags at all. The keywords property is used when tags is absent.
  const Case cases[] = {
      {"text", L"tags", &text, true, {L"a", L"b"}},
      {"variant array", L"tags", &array, true, {L"quay", L"mooring", L"7"}},
      {"keywords without tags", L"keywords", &text, true, {L"a", L"b"}},
      {"another type", L"tags", &number, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IPropertySet> metadata = ovra::CreateAsPropertySet(CLSID_PropertySet);
    ASSERT_EQ(metadata->SetProperty(BString(c.key), *c.value), S_OK);
    JSONObj item(ovra::CreateJSONObject().get());
    ovra::WriteMobileItemTags(item, metadata.get());
    // Presence is checked apart from the content, because an empty list alone could also come from
    // a "tags" member without elements.
    EXPECT_EQ(item.GetValue(L"tags").vt != VT_EMPTY, c.written);
    EXPECT_EQ(Texts(item.GetArray(L"tags")), c.tags);
  }
}

TEST(MobileItemDescription, ExtentThatCannotBeProjectedIsLeftOut) {
  Converter converter;
  // Neither the map nor its extent has a spatial reference.
  MapFixture fixture = Map(nullptr, 0, nullptr);
  // The fixture's extent carries its own spatial reference, which would be enough to project it,
  // so it is replaced by one without. Only the extent is lost; the title is still written.
  fixture.map->put_DefaultExtent(L"{\"xmin\":0,\"ymin\":0,\"xmax\":10,\"ymax\":10}");
  const JSONObj item = Describe(converter, fixture.document.get());
  EXPECT_EQ(item.GetValue(L"extent").vt, VT_EMPTY);
  EXPECT_EQ(item.GetString(L"spatialReference").str(), L"");
  EXPECT_EQ(item.GetString(L"title").str(), L"Zintar Harbour");
}

TEST(MobileItemDescription, NothingIsWrittenWithoutItemOrMap) {
  Converter converter;
  ComPtr<ICIMMapDocument> empty;
  ASSERT_EQ(ovra::CreateCIMMapDocument(empty), S_OK);
  // Not even the guid or the times may be written before it is known that the document has a map.
  EXPECT_EQ(Describe(converter, empty.get()).GetMemberCount(), 0);
  EXPECT_EQ(Describe(converter, nullptr).GetMemberCount(), 0);
  // This JSONObj wraps no object at all, unlike the empty one Describe creates; the call only has
  // to return.
  ovra::WriteMobileItemDescription(*converter.object, Map().document.get(), JSONObj(), true);
}

}  // namespace
