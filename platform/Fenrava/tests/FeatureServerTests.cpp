// The feature service object over a map service that records what it is asked.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Fenrava/FeatureServer.h>
#include <Qzbase/BString.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerObjectInterfaces.h>

namespace {

// A null array, as left by a failed request, gives an empty string.
std::string Text(SAFEARRAY* bytes) {
  if (!bytes) return {};
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(bytes, 1, &lower);
  SafeArrayGetUBound(bytes, 1, &upper);
  void* data = nullptr;
  SafeArrayAccessData(bytes, &data);
  std::string text(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
  SafeArrayUnaccessData(bytes);
  return text;
}

// Stands in for the map service. The root gets text that is not JSON and any other resource gets
// `layer`, while each input is kept so that a test can see what was forwarded.
class RecordingMap final : public QzObject<IRESTRequestHandler> {
 public:
  std::vector<std::wstring> inputs;
  // "Map" differs from the "Query" that Ask passes, so a test can tell whether the capabilities
  // were replaced.
  std::string layer = R"({"id":2,"name":"rivers","capabilities":"Map","drawingInfo":{}})";
  HRESULT HandleRESTRequest(BSTR, BSTR resource, BSTR, BSTR input, BSTR, BSTR, BSTR*, SAFEARRAY** response) override {
    inputs.push_back(input ? input : L"");
    const std::string text = (resource && *resource) ? layer : std::string("not json");
    *response = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
    void* data = nullptr;
    SafeArrayAccessData(*response, &data);
    std::memcpy(data, text.data(), text.size());
    SafeArrayUnaccessData(*response);
    return S_OK;
  }
  HRESULT GetSchema(BSTR*) override { return E_NOTIMPL; }
};

class FeatureServerTest : public ::testing::Test {
 protected:
  // Creates the service without initialising it, so a test can check requests made before Init.
  void SetUp() override {
    map_.Attach(new RecordingMap());
    ASSERT_EQ(S_OK, QzCreateInstance(fenrava::CLSID_FeatureServer, nullptr, CLSCTX_ALL, IID_IRESTRequestHandler,
                                     handler_.OutVoid()));
  }
  // Frees the properties and the bytes whatever the result, and returns the HRESULT so that
  // failures can be told apart from error documents.
  HRESULT Ask(const wchar_t* resource, const wchar_t* operation, const wchar_t* input, std::string* answer) {
    SAFEARRAY* bytes = nullptr;
    BSTR properties = nullptr;
    HRESULT hr = handler_->HandleRESTRequest(BString(L"Query"), BString(resource), BString(operation), BString(input),
                                             BString(L"json"), BString(L""), &properties, &bytes);
    SysFreeString(properties);
    *answer = Text(bytes);
    if (bytes) SafeArrayDestroy(bytes);
    return hr;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void Init() {
    ComPtr<IFeatureServerInit> init;
    ASSERT_EQ(S_OK, handler_->QueryInterface(IID_IFeatureServerInit, init.OutVoid()));
    ASSERT_EQ(S_OK, init->Init(static_cast<IRESTRequestHandler*>(map_.get()), nullptr));
  }
  ComPtr<RecordingMap> map_;
  ComPtr<IRESTRequestHandler> handler_;
};

TEST_F(FeatureServerTest, RefusedRequests) {
  std::string answer;
  // No map service has been set yet.
  EXPECT_EQ(E_UNEXPECTED, Ask(L"", L"", L"", &answer));
  ComPtr<IFeatureServerInit> init;
  ASSERT_EQ(S_OK, handler_->QueryInterface(IID_IFeatureServerInit, init.OutVoid()));
  // A refused null map leaves the object usable: the Init that follows succeeds.
  EXPECT_EQ(E_POINTER, init->Init(nullptr, nullptr));
  Init();
  struct Case {
    const wchar_t* resource;
    const wchar_t* operation;
    const wchar_t* input;
  };
  // In order: an operation, a name as resource, a number with a trailing path, eleven digits where
  // ten are the limit, input that is JSON but no object, and input cut short. Each is refused
  // before the map is asked.
  const Case refused[] = {
      {L"2", L"query", L"{}"}, {L"layers", L"", L""}, {L"2/x", L"", L""}, {L"99999999999", L"", L""},
      {L"2", L"", L"[1,2]"},   {L"2", L"", L"{\"a\":"},
  };
  for (const Case& c : refused) {
    // The call itself succeeds; the refusal is in the error document.
    ASSERT_EQ(S_OK, Ask(c.resource, c.operation, c.input, &answer)) << ole::ToUtf8(std::wstring(c.resource));
    rapidjson::Document doc;
    ASSERT_TRUE(QzParseJSONDocument(answer, &doc).Ok()) << answer;
    EXPECT_EQ(400, doc["error"]["code"].GetInt()) << answer;
  }
  // A root answer of the map that is no JSON is a failure, not an answer.
  EXPECT_EQ(E_FAIL, Ask(L"", L"", L"", &answer));
}

TEST_F(FeatureServerTest, LayerTakesTheCapabilitiesAndOnlyTheWriterOptionsGoOn) {
  Init();
  std::string answer;
  // "where" is not a writer option and must be dropped. The quote inside "cimVersion" checks that
  // the text is escaped again when forwarded.
  ASSERT_EQ(S_OK, Ask(L"2", L"", L"{\"includeAdvancedSymbols\":true,\"cimVersion\":\"3\\\"x\",\"where\":\"1=1\"}", &answer));
  rapidjson::Document doc;
  ASSERT_TRUE(QzParseJSONDocument(answer, &doc).Ok()) << answer;
  EXPECT_STREQ("Query", doc["capabilities"].GetString());
  // The layer document is edited, not rebuilt, so members the service does not know about survive.
  EXPECT_TRUE(doc.HasMember("drawingInfo"));
  // One layer request makes exactly one call to the map.
  ASSERT_EQ(1u, map_->inputs.size());
  EXPECT_EQ(L"{\"includeAdvancedSymbols\":true,\"cimVersion\":\"3\\\"x\"}", map_->inputs[0]);
}

}  // namespace
