// layers/{id}/features/{oid} over the sample map (2 countries, 3 "Country facts"),
// compared with OGR's row of the GeoPackage; ids that are no rows, rows outside the
// definition expression and unknown versions are refused.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Rendix/DynamicDataSourceManager.h>
#include <Rendix/MapServiceHelpers.h>

#include "RESTTestSupport.h"
#include "OwnedCountriesFixture.h"
#include "SampleMapFixture.h"
#include "operations/DynamicDataSources.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Each test sends a request path through Dispatch to the service and holds the answer against the
// same row read straight from the GeoPackage with OGR, so the expected values never pass through
// the code under test. Feature turns an answer into its "feature" object, and the small JSON
// readers give a neutral value on a null object, so lookups can be chained. Settings on the
// service or the map are changed before the request that should feel them. The OwnedCountries
// tests run on another fixture, whose map has the countries at layer 1 instead of 2.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

ComPtr<IJSONObject> Child(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetChild(BString(name), &child, &found);
  return child;
}

// A null object answers false, so EXPECT_FALSE(Has(...)) also passes when the object itself is
// absent. Tests that expect a member to be missing first assert the object, or compare other
// members of it.
bool Has(IJSONObject* object, const wchar_t* name) {
  VARIANT_BOOL has = VARIANT_FALSE;
  return object && SUCCEEDED(object->HasMember(BString(name), &has)) && has;
}

std::string Text(IJSONObject* object, const wchar_t* name) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetString(BString(name), value.Out(), &found);
  return value.ToUtf8();
}

// The -1 is what a null object yields; it differs from the row ids the tests ask for, so an absent
// "attributes" object cannot pass as a match.
double Number(IJSONObject* object, const wchar_t* name) {
  double value = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetDouble(BString(name), &value, &found);
  return value;
}

class FeatureResourceTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    // Opened read-only beside the service, as an independent reading of the sample file. Layers
    // taken from ds_ belong to it and are valid only while it is open, whereas features are owned
    // by the caller.
    ds_.reset(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds_);
  }
  // The feature document, or null when the request is refused.
  ComPtr<IJSONObject> Feature(const std::wstring& path, const wchar_t* input = L"", HRESULT* hr = nullptr) {
    RESTAnswer answer = Dispatch(service_, kCapabilities, path.c_str(), L"", input, L"json");
    // Stored before the early return, so that a caller expecting a refusal gets the code together
    // with the null result.
    if (hr) *hr = answer.hr;
    // Only S_OK counts as served; another success code such as S_FALSE is a refusal here too.
    if (answer.hr != S_OK) return nullptr;
    // A request for the json format is answered as text/plain, and this is checked for every row
    // that a test reads through this helper.
    EXPECT_EQ(L"text/plain", answer.ContentType());
    ComPtr<IJSONObject> body = CreateJSONObject();
    if (FAILED(body->FromJSONString(BString(ole::FromUtf8(BytesOf(answer.response)).c_str())))) return nullptr;
    return Child(body, L"feature");
  }
  GDALDatasetUniquePtr ds_;
};

TEST_F(FeatureResourceTest, AFeatureEqualsOgrsRowWithItsShapeAndNoSpatialReference) {
  OGRLayer* countries = ds_->GetLayerByName("countries");
  ASSERT_TRUE(countries);
  for (GIntBig fid : {1, 44, 177}) {
    OGRFeatureUniquePtr expected(countries->GetFeature(fid));
    ASSERT_TRUE(expected);
    ComPtr<IJSONObject> feature = Feature(L"layers/2/features/" + std::to_wstring(fid));
    ASSERT_TRUE(feature) << fid;
    ComPtr<IJSONObject> attributes = Child(feature, L"attributes");
    // The id is read as a double, which holds integers of this size exactly, so the cast back
    // loses nothing.
    EXPECT_EQ(fid, static_cast<GIntBig>(Number(attributes, L"fid")));
    for (const char* field : {"name", "continent", "iso_a3"})
      EXPECT_EQ(expected->GetFieldAsString(field), Text(attributes, ole::FromUtf8(field).c_str())) << field;
    EXPECT_DOUBLE_EQ(expected->GetFieldAsDouble("pop_est"), Number(attributes, L"pop_est"));
    EXPECT_DOUBLE_EQ(expected->GetFieldAsDouble("gdp_md_est"), Number(attributes, L"gdp_md_est"));
    // The shape column must not show up among the attributes; the shape is answered once, as
    // "geometry" beside them.
    EXPECT_FALSE(Has(attributes, L"geom"));
    ComPtr<IJSONObject> geometry = Child(feature, L"geometry");
    // Asserted first because Has is false on null, which would let the spatialReference check pass
    // without any geometry.
    ASSERT_TRUE(geometry);
    EXPECT_TRUE(Has(geometry, L"rings"));
    EXPECT_FALSE(Has(geometry, L"spatialReference"));
  }
}

// A served row is metered as one "feature" unit at the service's cost for it.
TEST_F(FeatureResourceTest, ARowIsMeteredAtTheFeatureCost) {
  // One unit at 3.5 must give a cost of 3.5. The value differs from the unit count, so the two
  // cannot be confused, and it is exact in binary, so plain equality works.
  service_->costPerRequestUnit[kCostFeature] = 3.5;
  ASSERT_TRUE(Feature(L"layers/2/features/44"));
  EXPECT_EQ(L"feature", service_->MeteringOperationName.str());
  EXPECT_EQ(1, service_->request.meteringUnits);
  EXPECT_EQ(3.5, service_->request.meteringCost);
}

// Row 44 is France in the table as in the layer, but the "geometry" member is left out altogether.
TEST_F(FeatureResourceTest, AStandaloneTableRowHasAttributesOnly) {
  ComPtr<IJSONObject> feature = Feature(L"layers/3/features/44");
  ASSERT_TRUE(feature);
  EXPECT_EQ("France", Text(Child(feature, L"attributes"), L"name"));
  EXPECT_FALSE(Has(feature, L"geometry"));
}

TEST_F(FeatureResourceTest, IdsThatNameNoRowAreRefused) {
  // Each path fails in its own way. 4294967297 is 2^32 + 1 and would become row 1, which exists,
  // if cut to 32 bits; "1x" would also become 1 if parsing stopped at the first non-digit. "1 OR
  // 1=1" would match rows if the text went into a clause unparsed. 100000 is a well-formed id
  // without a row, and layers x and 99 test the same for the layer part.
  const wchar_t* paths[] = {L"layers/2/features/abc",        L"layers/2/features/1x", L"layers/2/features/",
                            L"layers/2/features/4294967297", L"layers/2/features/-1", L"layers/2/features/100000",
                            L"layers/x/features/1",          L"layers/99/features/1", L"layers/2/features/1 OR 1=1"};
  for (const wchar_t* path : paths) {
    // Starts as S_OK so that the check below fails unless Feature really reports a refusal.
    HRESULT hr = S_OK;
    EXPECT_FALSE(Feature(path, L"", &hr)) << ole::ToUtf8(path);
    EXPECT_NE(S_OK, hr) << ole::ToUtf8(path);
  }
}

TEST_F(FeatureResourceTest, ARowOutsideTheDefinitionExpressionIsRefused) {
  ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance_->engine, 2);
  ASSERT_TRUE(display);
  // Set on the running map's own layer, so the next request must take it into account without a
  // restart of the service.
  ASSERT_EQ(S_OK, display->put_DefinitionExpression(BString(L"continent = 'Africa'")));
  OGRLayer* countries = ds_->GetLayerByName("countries");
  // OGR picks the row that must still be served, so the test does not depend on a fixed African
  // id. Serving it shows that the refusal of 44 comes from the expression and not from a layer
  // that has stopped answering.
  countries->SetAttributeFilter("continent = 'Africa'");
  OGRFeatureUniquePtr african(countries->GetNextFeature());
  ASSERT_TRUE(african);
  EXPECT_TRUE(Feature(L"layers/2/features/" + std::to_wstring(african->GetFID())));
  HRESULT hr = S_OK;
  EXPECT_FALSE(Feature(L"layers/2/features/44", L"", &hr));  // France
  EXPECT_EQ(E_INVALIDARG, hr);
}

TEST_F(FeatureResourceTest, ANamedVersionAndADynamicRouteWithoutLayerAreRefused) {
  // Dispatched directly because Feature returns only null for a refusal, and here the error code
  // and message inside the answer matter.
  RESTAnswer version =
      Dispatch(service_, kCapabilities, L"layers/2/features/44", L"", L"{\"gdbVersion\": \"editor.edits\"}", L"json");
  EXPECT_EQ(400, version.ErrorCode());
  EXPECT_EQ(L"Unable to find the specified 'gdbVersion'.", version.ErrorMessage());
  HRESULT hr = S_OK;
  EXPECT_FALSE(Feature(L"dynamicLayer/features/44", L"", &hr));
  EXPECT_NE(S_OK, hr);
}

// The routes below features/{oid} of a dynamic layer name the request in their own log
// lines and the handler in the layer builder's: a field the definition lists and the
// table lacks is logged under the handler's name.
TEST_F(FeatureResourceTest, TheDynamicLayerBuilderLogsUnderTheHandlersName) {
  instance_->EnableDynamicLayers = true;
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  // Must run before the requests: the layer below names its source only by the workspace id "ne",
  // which this list defines.
  manager->Init((L"[{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \"" +
                 SamplePath("naturalearth.gpkg") + L"\"}]").c_str());
  const wchar_t* layer = L"{\"layer\": {\"source\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": "
                         L"\"ne\", \"dataSourceName\": \"countries\"}, \"fields\": [{\"name\": \"name\"}, "
                         L"{\"name\": \"nothere\"}]}}}";
  struct Case {
    const wchar_t* path;
    const wchar_t* handler;
  } cases[] = {{L"dynamicLayer/features/44", L"Osmirex::HandleREST_FeatureResource"},
               {L"dynamicLayer/features/44/attachments", L"Osmirex::HandleREST_AttachmentsResource"},
               {L"dynamicLayer/features/44/attachments/1", L"Osmirex::HandleREST_AttachmentResource"},
               {L"dynamicLayer/features/44/htmlPopup", L"Osmirex::HandleREST_HtmlPopupResource"}};
  for (const Case& c : cases) {
    // A fresh capture for each path, so that the count of exactly one record holds per request and
    // not for the whole loop.
    LogCapture log;
    // The answer is dropped on purpose; only the log lines written on the way are tested, whatever
    // the route then replies.
    Dispatch(service_, kCapabilities, c.path, L"", layer, L"json");
    const std::vector<QzLogRecord> missing = log.WithCode(10848);
    ASSERT_EQ(1u, missing.size()) << ole::ToUtf8(c.path);
    EXPECT_EQ(c.handler, missing[0].method);
    EXPECT_NE(std::wstring::npos, missing[0].text.find(L"nothere"));
  }
  instance_->engine->ClearDynamicItems();
  // The manager comes from a static accessor and not from the fixture, so the sources given to
  // Init are taken back here explicitly.
  manager->Reset();
}

// Without a map the request's own name is logged.
TEST_F(FeatureResourceTest, NoMapIsLoggedUnderTheRequestsName) {
  // Removes the map while the service stays, so the routes are still reached and fail with
  // E_INVALIDARG. The expected names are the public request names, unlike the handler names of the
  // test above.
  instance_->engine.reset();
  struct Case {
    const wchar_t* path;
    const wchar_t* method;
  } cases[] = {{L"layers/2/features/44", L"MapServer.Feature"},
               {L"layers/2/features/44/attachments", L"MapServer.Attachments"},
               {L"layers/2/features/44/attachments/1", L"MapServer.Attachment"}};
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(E_INVALIDARG, Dispatch(service_, kCapabilities, c.path, L"", L"", L"json").hr);
    const std::vector<QzLogRecord> lines = log.WithCode(10836);
    ASSERT_EQ(1u, lines.size()) << ole::ToUtf8(c.path);
    EXPECT_EQ(c.method, lines[0].method);
  }
}

TEST_F(OwnedCountries, OnlyTheUsersRowsAndTheirAttachmentsAreAnswered) {
  struct Case {
    const wchar_t* path;
    bool answered;
  } cases[] = {{L"layers/1/features/44", true},               // France, ana's
               {L"layers/1/features/30", false},              // Brazil, bob's
               {L"layers/1/features/44/htmlPopup", true},
               {L"layers/1/features/30/htmlPopup", false},
               {L"layers/1/features/30/attachments/1", false}};
  for (const Case& c : cases) {
    RESTAnswer answer = Dispatch(service_, kCapabilities, c.path, L"", L"", L"json");
    // A refusal may come as a failing HRESULT or as an error object inside an S_OK answer, so a
    // row counts as answered only when both are clear.
    EXPECT_EQ(c.answered, answer.hr == S_OK && answer.ErrorCode() == 0) << ole::ToUtf8(c.path);
  }
  // The attachment list of a row that is not the user's is not refused: it succeeds and is empty,
  // although a single attachment of that row is refused above.
  RESTAnswer list = Dispatch(service_, kCapabilities, L"layers/1/features/30/attachments", L"", L"", L"json");
  ASSERT_EQ(S_OK, list.hr);
  EXPECT_EQ("{\"attachmentInfos\":[]}", BytesOf(list.response));
}

// One attachment under ownership control: France's own (ana's row) is answered with OGR's
// bytes; Japan's (bob's) asked through France is not the user's and is not found, where
// without ownership control it is the empty answer of another feature's attachment.
TEST_F(OwnedCountries, AnAttachmentIsReadOnlyWhenItsRowIsTheUsers) {
  GDALDatasetUniquePtr ds(GDALDataset::Open((copy_ / "naturalearth.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  // Returns the id of the parent's first attachment as path text, or an empty string when it has
  // none, and copies the content if asked. REL_OBJECTID holds the parent's row id, so
  // attachmentOf(44, ...) finds France's. The bytes are copied because the pointer from
  // GetFieldAsBinary belongs to the row, which is freed on return.
  auto attachmentOf = [&](int parent, std::string* bytes) {
    OGRLayer* table = ds->GetLayerByName("countries__ATTACH");
    table->SetAttributeFilter(("REL_OBJECTID = " + std::to_string(parent)).c_str());
    table->ResetReading();
    OGRFeatureUniquePtr row(table->GetNextFeature());
    if (!row) return std::wstring();
    int length = 0;
    const GByte* data = row->GetFieldAsBinary(row->GetFieldIndex("DATA"), &length);
    if (bytes) bytes->assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return std::to_wstring(row->GetFID());
  };
  std::string franceBytes;
  const std::wstring france = attachmentOf(44, &franceBytes), japan = attachmentOf(156, nullptr);
  // An empty id would turn the paths below into ones that name no attachment, and empty bytes
  // would make the comparison meaningless.
  ASSERT_FALSE(france.empty() || japan.empty() || franceBytes.empty());

  RESTAnswer own = Dispatch(service_, kCapabilities, (L"layers/1/features/44/attachments/" + france).c_str(), L"",
                            L"", L"json");
  ASSERT_EQ(S_OK, own.hr);
  // The content comes back as a raw byte array, not as JSON. The string is built with an explicit
  // length, so zero bytes inside the file are compared too.
  ASSERT_EQ(VT_ARRAY | VT_UI1, own.response.vt);
  EXPECT_EQ(franceBytes, std::string(static_cast<const char*>(own.response.parray->pvData),
                                     own.response.parray->rgsabound[0].cElements));
  RESTAnswer list = Dispatch(service_, kCapabilities, L"layers/1/features/44/attachments", L"", L"", L"json");
  ASSERT_EQ(S_OK, list.hr);
  EXPECT_NE(std::string::npos, BytesOf(list.response).find("\"id\":" + ole::ToUtf8(france))) << BytesOf(list.response);

  const std::wstring other = L"layers/1/features/44/attachments/" + japan;
  EXPECT_EQ(E_FAIL, Dispatch(service_, kCapabilities, other.c_str(), L"", L"", L"json").hr);
  // The same path is asked again with only this flag changed, so the difference between E_FAIL and
  // the empty answer is due to ownership control alone.
  instance_->ownershipBasedAccessControl = false;
  RESTAnswer open = Dispatch(service_, kCapabilities, other.c_str(), L"", L"", L"json");
  EXPECT_EQ(S_OK, open.hr);
  EXPECT_EQ("", BytesOf(open.response));
}

}  // namespace
}  // namespace ovra
