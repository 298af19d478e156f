/*
 * Sends requests for the map service's root resource and checks the plain description, its
 * aggregate wrapping, the update form with extents only, the explorer and layer file documents,
 * and the refusals. Tests change settings on service_ or instance_ first, then call Root, which
 * dispatches the request, and read the answer through the fixture's static helpers. Extents are
 * compared with boxes computed from the same sample data through OGR. The last test enters through
 * IRESTRequestHandler instead and so looks at the raw body and the header text.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Qzbase/XMLDocument.h>
#include <Formix/ClassIds.h>
#include <Formix/GeoTransformation.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "TestSupport.h"
#include "rest/ExplorerDocument.h"
#include "rest/ServerLayerFile.h"

namespace ovra {
namespace {

// Adds to the sample map what the two document formats need: a service name, an output folder and
// the server's URL. The read helpers accept a null object, so lookups can be chained without
// checks in between.
class RootResourceTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with an
    // empty folder path.
    ASSERT_FALSE(output_.Path().empty());
    // The ampersand and angle brackets are markup in XML but plain text in JSON, so one name
    // exercises the escaping of the explorer document and the literal text of the layer file.
    instance_->serviceName = String(L"A&B <World>");
    instance_->physicalOutputDirectory = String(output_.Path().wstring().c_str());
    service_->requestContextURL = String(L"http://maps.example:8080/rest");
  }

  // Null properties send no request properties at all, while "{}" sends an object without members.
  // The difference matters: the first is refused for a document format.
  RESTAnswer Root(const wchar_t* input = L"", const wchar_t* format = L"", const wchar_t* properties = L"{}",
                  const wchar_t* path = L"") {
    ComPtr<IJSONObject> requestProperties = properties ? JsonOf(properties) : nullptr;
    return Dispatch(service_, L"Map,Query", path, L"", input, format, requestProperties);
  }

  // A null object gives empty text, the same as an empty value; use Has where the presence of the
  // member is the point.
  static std::wstring Text(IJSONObject* object, const wchar_t* name) {
    BString text;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (object) object->GetString(BString(name), text.Out(), &found);
    return text.str();
  }
  static bool Has(IJSONObject* object, const wchar_t* name) {
    VARIANT_BOOL has = VARIANT_FALSE;
    return object && SUCCEEDED(object->HasMember(BString(name), &has)) && has == VARIANT_TRUE;
  }
  static ComPtr<IJSONObject> Child(IJSONObject* object, const wchar_t* name) {
    ComPtr<IJSONObject> child;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (object) object->GetChild(BString(name), &child, &found);
    return child;
  }
  // Minus one tells a missing array from an empty one, which counts 0.
  static LONG Count(IJSONObject* object, const wchar_t* name) {
    ComPtr<IJSONArray> array;
    VARIANT_BOOL found = VARIANT_FALSE;
    LONG count = -1;
    if (object && SUCCEEDED(object->GetArray(BString(name), &array, &found)) && array) array->GetCount(&count);
    return count;
  }
  static std::string Bytes(const RESTAnswer& answer) {
    // The variant's members share storage, so parray is read only after the type says that the
    // response holds an array.
    const bool bytes = (answer.response.vt & VT_ARRAY) || answer.response.vt == 27;  // 27: a JSON or file body
    if (!bytes || !answer.response.parray) return {};
    // Copied by element count, not up to a terminator, as the body is raw bytes.
    return std::string(static_cast<const char*>(answer.response.parray->pvData),
                       answer.response.parray->rgsabound[0].cElements);
  }

  // The "fullExtent" of the update form, checked against `expected`.
  ComPtr<IJSONObject> UpdatedFullExtent(const OGREnvelope& expected) {
    RESTAnswer answer = Root(L"{\"returnUpdates\": true}", L"json", L"{}");
    EXPECT_EQ(S_OK, answer.hr);
    ComPtr<IJSONObject> extent = Child(answer.Object(), L"fullExtent");
    const auto number = [&](const wchar_t* name) {
      // NaN is near no number, so a missing extent fails the four checks instead of being compared
      // as zeros.
      double value = std::nan("");
      VARIANT_BOOL found = VARIANT_FALSE;
      if (extent) extent->GetDouble(BString(name), &value, &found);
      return value;
    };
    EXPECT_NEAR(expected.MinX, number(L"xmin"), 1e-9);
    EXPECT_NEAR(expected.MinY, number(L"ymin"), 1e-9);
    EXPECT_NEAR(expected.MaxX, number(L"xmax"), 1e-9);
    EXPECT_NEAR(expected.MaxY, number(L"ymax"), 1e-9);
    return extent;
  }

  // gtest makes a new fixture object for every test, and this folder with it. The explorer test
  // counts on that when it expects exactly one file in the folder.
  ovra::test::TempDir output_{"osmirex-root"};
};

TEST_F(RootResourceTest, PlainDescriptionCarriesTheServiceMembers) {
  // A different name is set first so that the "root" checked below must come from this request.
  service_->MeteringOperationName = BString(L"before");
  RESTAnswer answer = Root(L"", L"html", L"{\"Aggregate\": false}");
  ASSERT_EQ(S_OK, answer.hr);
  ComPtr<IJSONObject> root = answer.Object();
  ASSERT_TRUE(root);
  EXPECT_TRUE(Has(root, L"currentVersion"));
  EXPECT_EQ(RESTSupport::kQzCimVersion, Text(root, L"cimVersion"));
  EXPECT_FALSE(Text(root, L"mapName").empty());
  EXPECT_EQ(3, Count(root, L"layers"));
  EXPECT_EQ(1, Count(root, L"tables"));
  EXPECT_EQ(L"Map,Query", Text(root, L"capabilities"));  // the request's list, unchanged
  EXPECT_TRUE(Has(Child(root, L"fullExtent"), L"xmin"));
  LONG maxRecordCount = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  root->GetLong(BString(L"maxRecordCount"), &maxRecordCount, &found);
  EXPECT_EQ(1000, maxRecordCount);
  EXPECT_FALSE(Has(root, L"tileServers"));
  EXPECT_EQ(L"text/plain", answer.ContentType());
  EXPECT_EQ(L"root", service_->MeteringOperationName.str());

  // No scope clears this field again, so it is set only after the checks that expect the default
  // version.
  service_->targetCimVersion = String(L"V2");
  EXPECT_EQ(L"V2", Text(Root(L"", L"pjson", L"{\"Aggregate\": false}").Object(), L"cimVersion"));
}

TEST_F(RootResourceTest, WithoutAggregateFalseTheDescriptionIsWrapped) {
  // Only an explicit false gives the plain form; a missing member and true both give the wrapped
  // one.
  for (const wchar_t* properties : {L"{}", L"{\"Aggregate\": true}"}) {
    RESTAnswer answer = Root(L"", L"json", properties);
    ASSERT_EQ(S_OK, answer.hr);
    ComPtr<IJSONObject> root = answer.Object();
    EXPECT_EQ(L"MapServer", Text(root, L"name"));
    EXPECT_EQ(3, Count(Child(root, L"contents"), L"layers"));
    ComPtr<IJSONObject> info = Child(root, L"resourceInfo");
    EXPECT_TRUE(Has(Child(info, L"geoFullExtent"), L"xmin"));
    EXPECT_TRUE(Has(Child(info, L"geoInitialExtent"), L"xmin"));
    // The aggregate answers of the layers and legend resources, by name.
    ComPtr<IJSONArray> resources;
    VARIANT_BOOL found = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(root->GetArray(BString(L"resources"), &resources, &found)) && resources);
    LONG count = 0;
    resources->GetCount(&count);
    std::vector<std::wstring> names;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> entry;
      if (SUCCEEDED(resources->GetObject(i, &entry, &found)) && entry) names.push_back(Text(entry, L"name"));
    }
    // Looked up by name, so neither the order nor the number of the resources is fixed by this
    // test.
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"layers"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"legend"));
  }
}

TEST_F(RootResourceTest, UpdatesGiveOnlyTheExtents) {
  RESTAnswer answer = Root(L"{\"returnUpdates\": true}", L"json", L"{}");
  ASSERT_EQ(S_OK, answer.hr);
  ComPtr<IJSONObject> root = answer.Object();
  LONG members = 0;
  root->GetMemberCount(&members);
  EXPECT_TRUE(Has(root, L"fullExtent"));
  EXPECT_FALSE(Has(root, L"mapName"));
  EXPECT_FALSE(Has(root, L"name"));  // "Aggregate" is not looked at
  // The exact count rejects unexpected members: one for fullExtent alone, two when the map also
  // has a timeExtent.
  EXPECT_EQ(Has(root, L"timeExtent") ? 2 : 1, members);
  if (Has(root, L"timeExtent")) {
    EXPECT_EQ(2, Count(root, L"timeExtent"));
  }
}

// The union of the extents OGR computes from the data of the sample's two feature layers.
OGREnvelope LayersUnion() {
  // A new OGREnvelope is uninitialised and the first Merge takes over the layer's box. If the data
  // cannot be read it stays that way, and the caller's IsInit check stops the test.
  OGREnvelope all;
  GDALDatasetUniquePtr ds(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  for (const char* name : {"cities", "countries"}) {
    OGREnvelope one;
    OGRLayer* layer = ds ? ds->GetLayerByName(name) : nullptr;
    // TRUE lets OGR scan the features when the extent is not at hand.
    if (layer && layer->GetExtent(&one, TRUE) == OGRERR_NONE) all.Merge(one);
  }
  return all;
}

TEST_F(RootResourceTest, TheUpdatedFullExtentIsTheUnionOfTheLayers) {
  const OGREnvelope expected = LayersUnion();
  ASSERT_TRUE(expected.IsInit());
  ComPtr<IJSONObject> extent = UpdatedFullExtent(expected);
  EXPECT_TRUE(Has(Child(extent, L"spatialReference"), L"wkid"));
}

// The layers' OGR extents projected into NAD27 (4267) through the datum transformation
// 1173 (NAD27 to WGS 84), or plainly, and unioned.
OGREnvelope LayersUnionIn4267(bool transformed) {
  OGREnvelope all;
  GDALDatasetUniquePtr ds(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ComPtr<IGeoTransformation> transformation;
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void.
  EXPECT_EQ(S_OK, formix::CreateGeoTransformation(1173, &transformation));
  ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory();
  ComPtr<ISpatialReference> wgs84, nad27;
  EXPECT_TRUE(factory && SUCCEEDED(factory->CreateSpatialReference(4326, &wgs84)) &&
              SUCCEEDED(factory->CreateSpatialReference(4267, &nad27)));
  for (const char* name : {"cities", "countries"}) {
    OGREnvelope one;
    OGRLayer* layer = ds ? ds->GetLayerByName(name) : nullptr;
    if (!layer || layer->GetExtent(&one, TRUE) != OGRERR_NONE) continue;
    // The boxes are projected one by one and merged afterwards. The datum shift depends on
    // position, so projecting the merged box could give other bounds.
    ComPtr<IEnvelope> box = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    box->PutCoords(one.MinX, one.MinY, one.MaxX, one.MaxY);
    // The box needs its own spatial reference before it is projected, as that is the system the
    // coordinates are converted from.
    box->putref_SpatialReference(wgs84);
    EXPECT_EQ(S_OK, transformed ? formix::ProjectWithTransformation(box.As<IGeometry>(), nad27, transformation,
                                                                      formix::kTransformReverse)
                                : box->Project(nad27));
    OGREnvelope projected;
    box->QueryCoords(&projected.MinX, &projected.MinY, &projected.MaxX, &projected.MaxY);
    all.Merge(projected);
  }
  return all;
}

TEST_F(RootResourceTest, TheUpdatedFullExtentGoesThroughTheMapsDatumTransformations) {
  ComPtr<IProjectDocument> document = CreateProjectDocument();
  ASSERT_EQ(S_OK, document->Open(SamplePath("countries.msd").c_str(), 0));
  ComPtr<IEnumCIMItems> items;
  document->GetItems(ovraProjectItemMap, &items);
  ComPtr<IUnknown> item;
  items->Next(&item);
  ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
  // Both settings go into the definition before CreateMEMap builds the map from it.
  ASSERT_EQ(S_OK, definition->put_SpatialReference(L"{\"wkid\": 4267}"));
  // A false "forward" runs 1173 against its own direction, from WGS 84 to NAD27, which matches
  // kTransformReverse in the expected box.
  ASSERT_EQ(S_OK, definition->put_DatumTransforms(L"[{\"forward\": false, \"wkid\": 1173}]"));
  ComPtr<IMEMap> map;
  ASSERT_EQ(S_OK, CreateMEMap(definition, document.As<ICIMRepository>(), &map));
  // The instance now answers from this map instead of the fixture's, so Root needs no other
  // change.
  instance_->engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{},
                                                          document.As<ICIMRepository>(), false);

  const OGREnvelope expected = LayersUnionIn4267(true), plain = LayersUnionIn4267(false);
  // Proves that the transformation matters for this data. A summed difference above 1e-6 means
  // that one bound moves by more than 5e-7, far beyond the 1e-9 tolerance of UpdatedFullExtent, so
  // an extent projected plainly cannot pass.
  ASSERT_GT(std::fabs(expected.MinY - plain.MinY) + std::fabs(expected.MaxY - plain.MaxY), 1e-6);
  UpdatedFullExtent(expected);
}

TEST_F(RootResourceTest, ExplorerDocumentIsWellFormedWithAHostileName) {
  RESTAnswer answer = Root(L"", L"NMF");
  ASSERT_EQ(S_OK, answer.hr);
  EXPECT_EQ(27, answer.response.vt);
  const std::string xml = Bytes(answer);
  ComPtr<IXMLDOMDocument> doc;
  ASSERT_EQ(S_OK, QzCreateXML(CLSID_DOMDocument60, IID_IXMLDOMDocument, doc.OutVoid()));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // loadXML takes UTF-16 text, so the UTF-8 bytes are decoded first. A name written without
  // escaping would fail here, since a bare ampersand followed by "B <" is no entity reference.
  ASSERT_EQ(S_OK, doc->loadXML(BString(String::FromUtf8(xml).c_str()), &loaded)) << xml;
  ASSERT_EQ(VARIANT_TRUE, loaded) << xml;
  // Gives the text of the first match, with entities already resolved by the parser, or an empty
  // string when nothing matches.
  auto text = [&](const wchar_t* xpath) {
    ComPtr<IXMLDOMNode> node;
    BString value;
    if (SUCCEEDED(doc->selectSingleNode(BString(xpath), &node)) && node) node->get_text(value.Out());
    return value.str();
  };
  EXPECT_EQ(L"A&B <World>", text(L"//DisplayName"));
  EXPECT_EQ(L"A&B <World>", text(L"//SubServiceName"));
  EXPECT_EQ(L"http://maps.example:8080/rest/services", text(L"//Url"));
  const std::wstring cache = text(L"//CacheName");
  // Position 0 means that the cache name starts with this text. Every colon, slash and dot of the
  // URL becomes one underscore, so "://" turns into three.
  EXPECT_EQ(0u, cache.find(L"OVRA_ServerLyrLocalGlobeCache_http___maps_example_8080_rest_services_"));
  EXPECT_EQ(std::wstring::npos, cache.find_first_of(L".: /"));
  // The file stays in the output folder.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(output_.Path()), {}));
}

TEST_F(RootResourceTest, ExplorerCacheNameKeepsOnlyUnderscores) {
  // The URL, map name and service name are joined with underscores. Spaces, dots, colons and
  // slashes inside them are replaced too, while the percent sign stays: "Svc.100%" ends up as
  // "Svc_100%".
  EXPECT_EQ(L"OVRA_ServerLyrLocalGlobeCache_https___h_x_443_a_b_services_Map_Name_Svc_100%",
            ExplorerCacheName(L"https://h.x:443/a/b/services", L"Map Name", L"Svc.100%"));
}

TEST_F(RootResourceTest, LayerFileVersionsAndConnectionProperties) {
  struct Case {
    const wchar_t* input;
    LONG version;  // 0: none written
    bool mapNameFor92;
    bool secure;
  } cases[] = {
      {L"", 5, false, false},
      {L"{\"v\": \"10\"}", 4, false, false},
      {L"{\"v\": \"10.0\"}", 4, false, false},
      {L"{\"v\": \"9.3.1\"}", 3, false, false},
      {L"{\"v\": \"10.2\"}", 0, false, false},
      {L"{\"v\": \"9.2\"}", 2, true, false},
      {L"{\"v\": 9.2}", 2, true, false},  // as a URL's parameter arrives
      {L"{\"v\": 10}", 4, false, false},
      {L"{\"secure\": true}", 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8());
    RESTAnswer answer = Root(c.input, L"lyr");
    ASSERT_EQ(S_OK, answer.hr);
    ComPtr<IJSONObject> file = JsonOf(String::FromUtf8(Bytes(answer)).c_str());
    ASSERT_TRUE(file) << Bytes(answer);
    // Starts at 0 so that a file without the member matches the cases that expect none.
    LONG version = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    file->GetLong(BString(L"documentVersion"), &version, &found);
    EXPECT_EQ(c.version, version);
    ComPtr<IJSONArray> layers;
    ComPtr<IJSONObject> layer;
    ASSERT_EQ(S_OK, file->GetArray(BString(L"layers"), &layers, &found));
    ASSERT_EQ(S_OK, layers->GetObject(0, &layer, &found));
    EXPECT_EQ(L"http://maps.example:8080/rest/services/A&B <World>/MapServer", Text(layer, L"serviceURL"));
    ComPtr<IJSONObject> connection = Child(layer, L"connectionProperties");
    EXPECT_EQ(L"http://maps.example:8080/rest/services", Text(connection, L"url"));
    EXPECT_EQ(c.mapNameFor92, Has(connection, L"MapNameFor92"));
    // A secure request brings both ANONYMOUS and checkForAuthentication; in the other cases both
    // have to be absent.
    EXPECT_EQ(c.secure, Has(connection, L"ANONYMOUS"));
    EXPECT_EQ(c.secure, Has(connection, L"checkForAuthentication"));
  }
}

TEST_F(RootResourceTest, DocumentsNeedRequestPropertiesAndTheServerURL) {
  // The server URL is still set at this point, so the refusal comes from the null properties
  // alone.
  EXPECT_EQ(L"Invalid or unsupported output format.", Root(L"", L"nmf", nullptr).ErrorMessage());
  service_->requestContextURL = String();
  // Root's default "{}" gets past the check on the properties, so this message comes from the
  // empty URL.
  EXPECT_EQ(L"Invalid or missing input parameters.", Root(L"", L"lyr").ErrorMessage());
}

TEST_F(RootResourceTest, DynamicMapsOnlyWithoutAServiceAnswersInvalidURL) {
  service_->dynamicMapsOnly = true;
  RESTAnswer answer = Root();
  // The call succeeds although the body is an error, so a caller has to read the body to notice
  // it.
  EXPECT_EQ(S_OK, answer.hr);
  // Compared byte for byte, so the order of the members counts as well: details, then code, then
  // message.
  EXPECT_EQ("{\"error\":{\"details\":[\"Invalid URL\"],\"code\":400,\"message\":\"Invalid URL\"}}", Bytes(answer));
  EXPECT_EQ(L"text/plain", answer.ContentType());
}

TEST_F(RootResourceTest, AJobWithoutItsMapIsNotFound) {
  // Declared before the request so that it is already capturing when the message is logged.
  LogCapture log;
  RESTAnswer answer = Root(L"", L"json", L"{}", L"jobs/j1");
  EXPECT_EQ(E_INVALIDARG, answer.hr);
  // Fatal, because the next line indexes the first entry and needs it to exist.
  ASSERT_EQ(1u, log.WithCode(10836).size());
  EXPECT_EQ(L"MapServer.Root", log.WithCode(10836)[0].method);
}

}  // namespace
}  // namespace ovra

namespace ovra {
namespace {

// The object's REST request handler hands requests to the tree and answers the body as
// JSON text; a refusal leaves no error info on the thread.
TEST_F(RootResourceTest, TheRequestHandlerEntryAnswersThroughTheTree) {
  // start is only the beginning of the expected body. The second case shows that "Query" without
  // "Map" is refused at the root itself, the third that an unknown resource is refused even with
  // "Map".
  struct Case {
    const wchar_t* capabilities;
    const wchar_t* resource;
    HRESULT hr;
    const char* start;
  } cases[] = {
      {L"Map", L"", S_OK, "{\"currentVersion\":"},
      {L"Query", L"", E_INVALIDARG, "{\"error\":{\"code\":400,\"message\":\"Requested operation is not supported"},
      {L"Map", L"nothing", E_INVALIDARG, "{\"error\":{\"code\":400,\"message\":\"Invalid URL\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.resource).ToUtf8());
    BString properties;
    SAFEARRAY* body = nullptr;
    EXPECT_EQ(c.hr, static_cast<IRESTRequestHandler*>(service_)->HandleRESTRequest(
                        BString(c.capabilities), BString(c.resource), BString(L""), BString(L""), BString(L"json"),
                        BString(L"{\"Aggregate\": false}"), properties.Out(), &body));
    // A refusal must fill the body as well, so this holds for the failing cases too.
    ASSERT_TRUE(body);
    // The text is copied out before the array is destroyed, which is the caller's task here.
    const std::string text(static_cast<const char*>(body->pvData), body->rgsabound[0].cElements);
    SafeArrayDestroy(body);
    EXPECT_EQ(0u, text.find(c.start)) << text;
    EXPECT_EQ(L"{\"Content-Type\":\"text/plain\"}", properties.str());
    IErrorInfo* info = nullptr;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &info));
    // GetErrorInfo hands over a reference. Releasing it avoids a leak when the check above fails,
    // and the object is then off the thread, so it cannot disturb the next case.
    if (info) info->Release();
  }
}

}  // namespace
}  // namespace ovra
