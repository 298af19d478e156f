// The SOAP tile-cache handlers: the two shared handlers over a tile source of the test
// (response names, layer and format codes, bytes, failures), and the service's own
// information and name answers with the namespace check.
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/QzObject.h>
#include <Qzbase/XmlNamespaceUtil.h>
#include <ole/errorinfo.h>

#include "FakeSoapMessage.h"
#include "SampleMapFixture.h"
#include "soap/SoapTileAnswers.h"

namespace ovra {
namespace {

using test::ErrorText;
using test::FakeSoapMessage;

// The length 8 is given explicitly for the leading signature bytes, and plain text follows, so the
// value is binary data that handlers must carry unchanged. The tests compare it byte for byte.
const std::string kTile = std::string("\x89PNG\r\n\x1a\n", 8) + "test tile";

// Answers one tile and one cache flag for every request, recording what was asked.
class FakeTiles : public QzObject<ITiledMapServer2> {
 public:
  // While this is S_OK the two working methods answer normally. A test sets a failing code here to
  // make them refuse instead.
  HRESULT failure = S_OK;
  // The code starts at -1, a value no test case expects, so a handler that never passes a format
  // code shows up as a mismatch.
  LONG layer = 0, level = 0, row = 0, column = 0, code = -1;

  HRESULT GetMapTile(BSTR, LONG layerId, LONG lev, LONG r, LONG c, LONG formatCode, SAFEARRAY** tile) override {
    // The arguments are recorded before the failure check, so a test can still see which position
    // was asked for when the request was refused.
    layer = layerId, level = lev, row = r, column = c, code = formatCode;
    if (FAILED(failure)) return failure;
    *tile = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(kTile.size()));
    // The vector was created with one byte per element and kTile.size() elements, so the copy
    // fills it exactly.
    std::copy(kTile.begin(), kTile.end(), static_cast<char*>((*tile)->pvData));
    return S_OK;
  }
  // Only layer -1, the whole map, is said to have a cache. Layer 3 therefore gives false, which
  // lets a test tell the two kinds of question apart by the answer alone.
  HRESULT HasLayerCache(BSTR, LONG layerId, VARIANT_BOOL* hasCache) override {
    layer = layerId;
    if (FAILED(failure)) return failure;
    *hasCache = layerId == -1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // The methods from here on return E_NOTIMPL, so a handler that asked the source through one of
  // them would get a failure and break the tests below.
  HRESULT IsFixedScaleMap(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT HasSingleFusedMapCache(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetTileCacheInfo(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetMapTileDefault(BSTR, LONG, LONG, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetLayerTile(BSTR, LONG, LONG, LONG, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetVirtualCacheDirectory(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetCacheName(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetMapTileInFormat(BSTR, LONG, LONG, LONG, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetTileImageInfo(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetCacheDescriptionInfo(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetCacheControlInfo(BSTR, IUnknown**) override { return E_NOTIMPL; }
};

class SoapTileCacheHandlers : public SampleMapFixture {
 protected:
  // The base fixture is set up first. The fake is made anew for each test, so a recorded position
  // or a failure code set by one test does not reach the next.
  void SetUp() override {
    SampleMapFixture::SetUp();
    tiles_.Attach(new FakeTiles());
  }
  static ComPtr<FakeSoapMessage> Message(const wchar_t* method = L"") {
    ComPtr<FakeSoapMessage> message;
    message.Attach(new FakeSoapMessage(method));
    return message;
  }
  // Builds the request with its elements in a fixed order: MapName, then LayerID if given, then
  // Level, Row, Column and Format. Without a layer, Level is therefore element 1, which a test
  // below relies on when it changes that element in place.
  ComPtr<FakeSoapMessage> Tile(const wchar_t* format, const wchar_t* layer = nullptr) {
    ComPtr<FakeSoapMessage> request = Message(L"GetMapTile");
    request->Text(L"MapName", L"Layers");
    if (layer) request->Text(L"LayerID", layer);
    request->Text(L"Level", L"2").Text(L"Row", L"3").Text(L"Column", L"4");
    if (format) request->Text(L"Format", format);
    return request;
  }
  HRESULT Served(FakeSoapMessage* request, ComPtr<FakeSoapMessage>& response) {
    // An error text left on the thread by an earlier call is cleared, so what a test reads
    // afterwards comes from this operation. The response is also replaced, not reused.
    SetErrorInfo(0, nullptr);
    response = Message();
    return service_->HandleSoapOperation(L"map,query,data", request, response.get());
  }
  ComPtr<FakeTiles> tiles_;
};

TEST_F(SoapTileCacheHandlers, TileRequestsAskForTheirLayerAndFormatAndAnswerTheBytes) {
  struct Case {
    const wchar_t* format;  // null: absent
    const wchar_t* layer;   // null: absent
    const wchar_t* responseName;
    LONG expectedLayer, expectedCode;
  };
  // An absent, empty or "jpg" format gives code 1 while "jpeg" gives 3, so the two spellings are
  // not interchangeable. "PNG8" shows that capitals are accepted. An absent layer becomes -1.
  const Case cases[] = {
      {nullptr, nullptr, L"GetMapTileResponse", -1, 1},  {L"jpeg", nullptr, L"GetMapTileResponse", -1, 3},
      {L"png32", L"5", nullptr, 5, 2},                    {L"PNG8", nullptr, nullptr, -1, 0},
      {L"jpg", nullptr, nullptr, -1, 1},                  {L"", nullptr, nullptr, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format ? ole::ToUtf8(c.format) : std::string("no format"));
    ComPtr<FakeSoapMessage> request = Tile(c.format, c.layer), response = Message();
    // A null response name is passed through as it is, and the handler then has to use
    // GetLayerTileResponse.
    ASSERT_EQ(S_OK, AnswerLayerTile(service_, tiles_.get(), request.get(), response.get(), c.responseName));
    EXPECT_EQ(c.responseName ? c.responseName : L"GetLayerTileResponse", response->Method());
    EXPECT_EQ(c.expectedLayer, tiles_->layer);
    EXPECT_EQ(2, tiles_->level);
    EXPECT_EQ(3, tiles_->row);
    EXPECT_EQ(4, tiles_->column);
    EXPECT_EQ(c.expectedCode, tiles_->code);
    const auto& elements = response->Parameters().elements;
    // The count is asserted before the first element is read, since indexing an empty list would
    // be undefined.
    ASSERT_EQ(1u, elements.size());
    EXPECT_EQ(L"Result", elements[0].name);
    EXPECT_EQ(kTile, elements[0].bytes);
  }
  // Level, Row and Column are required in that order; the source's refusal (a position
  // outside its cache) is the answer, with nothing written.
  ComPtr<FakeSoapMessage> noRow = Message(L"GetLayerTile"), response = Message();
  // Level and Column are present and only Row is left out, so the error text must name Row.
  noRow->Text(L"MapName", L"Layers").Text(L"Level", L"1").Text(L"Column", L"1");
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(E_FAIL, AnswerLayerTile(service_, tiles_.get(), noRow.get(), response.get(), nullptr));
  EXPECT_EQ(L"Missing parameter: Row", ErrorText());
  tiles_->failure = E_INVALIDARG;
  ComPtr<FakeSoapMessage> outside = Tile(nullptr);
  // No layer was given, so element 1 is Level. The fake recording -1 shows that the handler passes
  // a negative level on and leaves the refusal to the source.
  outside->Parameters().elements[1].text = L"-1";
  EXPECT_EQ(E_INVALIDARG, AnswerLayerTile(service_, tiles_.get(), outside.get(), response.get(), nullptr));
  EXPECT_EQ(-1, tiles_->level);
  // The same response object was used for both failed calls, so these checks cover the missing
  // parameter as well as the refused position.
  EXPECT_TRUE(response->Parameters().elements.empty());
  EXPECT_EQ(L"", response->Method());
}

TEST_F(SoapTileCacheHandlers, CacheQuestionsAskForTheWholeMapUnlessALayerIsGiven) {
  ComPtr<FakeSoapMessage> fused = Message(L"HasSingleFusedMapCache"), response = Message();
  fused->Text(L"MapName", L"Layers");
  ASSERT_EQ(S_OK, AnswerHasLayerCache(service_, tiles_.get(), fused.get(), response.get(),
                                      L"HasSingleFusedMapCacheResponse"));
  EXPECT_EQ(L"HasSingleFusedMapCacheResponse", response->Method());
  EXPECT_EQ(-1, tiles_->layer);
  ASSERT_EQ(1u, response->Parameters().elements.size());
  EXPECT_EQ(L"true", response->Parameters().elements[0].text);

  // With LayerID 3 the fake answers false, and the null response name selects
  // HasLayerCacheResponse.
  ComPtr<FakeSoapMessage> layer = Message(L"HasLayerCache"), answer = Message();
  layer->Text(L"MapName", L"Layers").Text(L"LayerID", L"3");
  ASSERT_EQ(S_OK, AnswerHasLayerCache(service_, tiles_.get(), layer.get(), answer.get(), nullptr));
  EXPECT_EQ(L"HasLayerCacheResponse", answer->Method());
  EXPECT_EQ(3, tiles_->layer);
  EXPECT_EQ(L"false", answer->Parameters().elements.at(0).text);
}

// Through the dispatcher on the service, whose cache methods are not built: each failure
// is the answer; the cache name is empty; the second message version has no description.
TEST_F(SoapTileCacheHandlers, ServiceAnswersReturnTheMethodsFailures) {
  for (const wchar_t* operation :
       {L"IsFixedScaleMap", L"GetTileCacheInfo", L"GetTileImageInfo", L"HasLayerCache", L"HasSingleFusedMapCache",
        L"GetMapTile", L"GetLayerTile", L"GetVirtualCacheDirectory", L"GetCacheControlInfo",
        L"GetCacheStorageInfo"}) {
    SCOPED_TRACE(ole::ToUtf8(operation));
    ComPtr<FakeSoapMessage> request = Message(operation), response;
    // One request serves the whole list: it names an unknown map and carries a tile position for
    // the operations that read one.
    request->Text(L"MapName", L"No such map").Text(L"Level", L"0").Text(L"Row", L"0").Text(L"Column", L"0");
    // Only the fact of failure is checked, not the code, since it may differ from one operation to
    // the next.
    EXPECT_TRUE(FAILED(Served(request.get(), response)));
    EXPECT_TRUE(response->Parameters().elements.empty());
  }
  ComPtr<FakeSoapMessage> name = Message(L"GetCacheName"), response;
  name->Text(L"MapName", L"Layers");
  ASSERT_EQ(S_OK, Served(name.get(), response));
  EXPECT_EQ(L"GetCacheNameResponse", response->Method());
  ASSERT_EQ(1u, response->Parameters().elements.size());
  EXPECT_EQ(L"", response->Parameters().elements[0].text);

  // A map without a tile cache has no cache description.
  ComPtr<FakeSoapMessage> description = Message(L"GetCacheDescriptionInfo");
  description->Text(L"MapName", L"Layers");
  // Served replaces the response, so the emptiness check below concerns this call and not the
  // cache name answered before it.
  EXPECT_EQ(E_INVALIDARG, Served(description.get(), response));
  EXPECT_TRUE(response->Parameters().elements.empty());

  EXPECT_EQ(2, XmlNamespaceUtil::MapNamespaceToVersion(kQzXmlNsOvraVersion2));
  EXPECT_EQ(XmlNamespaceUtil::kCurrentVersion, XmlNamespaceUtil::MapNamespaceToVersion(kQzXmlNsOvra));
  EXPECT_EQ(0, XmlNamespaceUtil::MapNamespaceToVersion(L"http://example.org/other"));
  // The same request is sent again with only its namespace changed. The result moves from
  // E_INVALIDARG to E_FAIL, which ties the second failure to the message version and not to the
  // map.
  description->SetNamespace(BString(kQzXmlNsOvraVersion2));
  EXPECT_EQ(E_FAIL, Served(description.get(), response));
  EXPECT_TRUE(response->Parameters().elements.empty());
}

}  // namespace
}  // namespace ovra
