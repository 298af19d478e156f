// layers/{id}/metadata, iteminfo and thumbnail on the sample map: the countries carry the
// GeoPackage's metadata document (read here through GDAL), the cities none; layer
// metadata switched off, bad ids and the metering name.
#include <string>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <Qzbase/Base64.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr long kCities = 0, kCountries = 2, kFacts = 3;

using Handler = HRESULT (*)(void*, const wchar_t*, RESTSupport::RESTResource*, const RESTSupport::PathValues&,
                            const wchar_t*, const wchar_t*, IJSONObject*, IJSONObject**, VARIANT*);

struct Answer {
  HRESULT hr = E_FAIL;
  Variant response;
  ComPtr<IJSONObject> properties;

  std::string Bytes() const {
    if (!(response.vt & VT_ARRAY) || !response.parray) return {};
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(response.parray, &data))) return {};
    std::string bytes(static_cast<const char*>(data), response.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(response.parray);
    return bytes;
  }
  std::string Property(const wchar_t* name) const {
    BString value;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (properties) properties->GetString(BString(name), value.Out(), &found);
    return value.ToUtf8();
  }
  std::string Json() const {
    BString text;
    if (response.vt != VT_UNKNOWN) return "<none>";
    ComPtr<IJSONObject> json = ComPtr<IUnknown>(response.punkVal).As<IJSONObject>();
    if (!json || FAILED(json->ToJSONString(text.Out()))) return "<none>";
    return text.ToUtf8();
  }
  // The code and message of a REST error answer.
  std::string Error() const {
    if (response.vt != VT_UNKNOWN) return "<none>";
    ComPtr<IJSONObject> body = ComPtr<IUnknown>(response.punkVal).As<IJSONObject>();
    ComPtr<IJSONObject> error;
    BString message;
    LONG code = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (!body || FAILED(body->GetChild(BString(L"error"), &error, &found)) || !error) return "<none>";
    error->GetLong(BString(L"code"), &code, &found);
    error->GetString(BString(L"message"), message.Out(), &found);
    return std::to_string(code) + " " + message.ToUtf8();
  }
};

// The XML text of the countries' metadata document in the GeoPackage.
std::string GeoPackageDocument() {
  GDALDatasetUniquePtr ds(GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                            GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* layer = ds ? ds->GetLayerByName("countries") : nullptr;
  const char* item = layer ? layer->GetMetadataItem("GPKG_METADATA_ITEM_1") : nullptr;
  return item ? item : "";
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const size_t end = text.find(close, start + open.size());
  return end == std::string::npos ? std::string() : text.substr(start + open.size(), end - start - open.size());
}

class MetadataResourcesTest : public SampleMapFixture {
 protected:
  Answer Call(Handler handler, const wchar_t* id, const wchar_t* input = L"", IJSONObject* requestProperties = nullptr) {
    Answer answer;
    RESTSupport::PathValues path{{L"layers", id}};
    IJSONObject* properties = nullptr;
    answer.hr = handler(service_, L"Map", nullptr, path, input, L"json", requestProperties, &properties,
                        &answer.response);
    answer.properties.Attach(properties);
    return answer;
  }
};

TEST_F(MetadataResourcesTest, TheCountriesAnswerTheGeoPackagesDocument) {
  const std::string document = GeoPackageDocument();
  ASSERT_NE(std::string::npos, document.find("<thumbnail>"));

  Answer metadata = Call(&Osmirex::HandleREST_MetadataResource, L"2");
  ASSERT_EQ(S_OK, metadata.hr);
  EXPECT_EQ(VT_ARRAY | VT_UI1, metadata.response.vt);
  EXPECT_EQ("text/xml", metadata.Property(L"Content-Type"));
  const std::string xml = metadata.Bytes();
  EXPECT_EQ(0u, xml.find("<?xml"));
  EXPECT_EQ(Between(document, "<title>", "</title>"), Between(xml, "<title>", "</title>"));
  EXPECT_EQ(Between(document, "<thumbnail>", "</thumbnail>"), Between(xml, "<thumbnail>", "</thumbnail>"));
  EXPECT_EQ("Countries", Between(xml, "<Name>", "</Name>"));  // the map's name of the layer
  // The layer file entry of the publisher is not published.
  EXPECT_NE(std::string::npos, document.find("<layerFile>"));
  EXPECT_EQ(std::string::npos, xml.find("layerFile"));

  Answer item = Call(&Osmirex::HandleREST_ItemInfoResource, L"2");
  ASSERT_EQ(S_OK, item.hr);
  EXPECT_EQ("text/plain", item.Property(L"Content-Type"));
  EXPECT_EQ(R"({"title":"Countries of the world","snippet":"Country outlines with population and economy estimates.",)"
            R"("description":"The 177 countries of the Natural Earth small-scale data set.",)"
            R"("tags":["countries","population","boundaries"],"accessInformation":"Natural Earth",)"
            R"("licenseInfo":"Public domain."})",
            item.Json());

  Answer thumbnail = Call(&Osmirex::HandleREST_ThumbnailResource, L"2");
  ASSERT_EQ(S_OK, thumbnail.hr);
  EXPECT_EQ(VT_ARRAY, thumbnail.response.vt);
  EXPECT_EQ("image/png", thumbnail.Property(L"Content-Type"));
  std::string png;
  ASSERT_TRUE(QzBase64Decode(Between(document, "<thumbnail>", "</thumbnail>"), &png));
  EXPECT_EQ(png, thumbnail.Bytes());
}

// The cities have no document: the map's name only, and no thumbnail - a 404 answer
// rather than a success without a body. Layer metadata switched off gives the empty
// document for every id.
TEST_F(MetadataResourcesTest, WithoutADocumentOnlyTheMapsNamesAndNoThumbnail) {
  struct Case {
    long id;
    bool enabled;
    const char* xmlPart;
    const char* json;
  } cases[] = {
      {kCities, true, "<Name>Cities</Name>", R"({"title":"Cities"})"},
      {kCities, false, "<metadata/>", "{}"},
      {kCountries, false, "<metadata/>", "{}"},
      {kFacts, false, "<metadata/>", "{}"},
  };
  for (const Case& c : cases) {
    instance_->EnableLayerMetadata = c.enabled ? VARIANT_TRUE : VARIANT_FALSE;
    const std::wstring id = std::to_wstring(c.id);
    Answer metadata = Call(&Osmirex::HandleREST_MetadataResource, id.c_str());
    ASSERT_EQ(S_OK, metadata.hr) << c.id;
    EXPECT_EQ("text/xml", metadata.Property(L"Content-Type"));
    EXPECT_NE(std::string::npos, metadata.Bytes().find(c.xmlPart)) << metadata.Bytes();
    EXPECT_EQ(std::string::npos, metadata.Bytes().find("<thumbnail>"));
    Answer item = Call(&Osmirex::HandleREST_ItemInfoResource, id.c_str());
    EXPECT_EQ(S_OK, item.hr);
    EXPECT_EQ(c.json, item.Json()) << c.id;
    Answer thumbnail = Call(&Osmirex::HandleREST_ThumbnailResource, id.c_str());
    EXPECT_TRUE(FAILED(thumbnail.hr));
    EXPECT_EQ("404 Thumbnail not found.", thumbnail.Error()) << c.id;
  }
  instance_->EnableLayerMetadata = VARIANT_TRUE;
}

TEST_F(MetadataResourcesTest, BadIdsAndInputFail) {
  struct Case {
    const wchar_t* id;
    const wchar_t* input;
    HRESULT hr;
  } cases[] = {
      {L"", L"", E_INVALIDARG},         {L"x2", L"", E_INVALIDARG},       {L"99999999999", L"", E_INVALIDARG},
      {L"2", L"{bad", E_INVALIDARG},    {L"99", L"", E_FAIL},             {L"-1", L"", E_FAIL},
      {L"2", L"{\"f\":1}", S_OK},       {L" 2", L"", S_OK},               {L"2abc", L"", S_OK},
  };
  for (Handler handler : {&Osmirex::HandleREST_MetadataResource, &Osmirex::HandleREST_ItemInfoResource,
                          &Osmirex::HandleREST_ThumbnailResource})
    for (const Case& c : cases)
      EXPECT_EQ(c.hr, Call(handler, c.id, c.input).hr) << ole::ToUtf8(c.id) << " " << ole::ToUtf8(c.input);
  RESTSupport::PathValues none;
  Variant response;
  IJSONObject* properties = nullptr;
  EXPECT_EQ(E_INVALIDARG, Osmirex::HandleREST_MetadataResource(service_, L"Map", nullptr, none, L"", L"", nullptr,
                                                               &properties, &response));
}

// The metering name keeps the path text as it came; nothing is set without request
// properties or with "disableMetering".
TEST_F(MetadataResourcesTest, MeteringNameKeepsThePathText) {
  struct Case {
    Handler handler;
    const wchar_t* id;
    const wchar_t* properties;
    const char* name;
  } cases[] = {
      {&Osmirex::HandleREST_MetadataResource, L" 2", L"{}", "layers/ 2/metadata"},
      {&Osmirex::HandleREST_ItemInfoResource, L"0", L"{\"disableMetering\":false}", "layers/0/iteminfo"},
      {&Osmirex::HandleREST_ThumbnailResource, L"2", L"{}", "layers/2/thumbnail"},
      {&Osmirex::HandleREST_MetadataResource, L"2", nullptr, "before"},
      {&Osmirex::HandleREST_MetadataResource, L"2", L"{\"disableMetering\":true}", "before"},
  };
  for (const Case& c : cases) {
    service_->MeteringOperationName = BString(L"before");
    ComPtr<IJSONObject> properties = c.properties ? JsonOf(c.properties) : nullptr;
    EXPECT_EQ(S_OK, Call(c.handler, c.id, L"", properties.get()).hr);
    EXPECT_EQ(c.name, BString(service_->MeteringOperationName).ToUtf8()) << ole::ToUtf8(c.id);
  }
}

}  // namespace
}  // namespace ovra
