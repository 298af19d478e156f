/*
 * Sends JSON tile requests to AnswerTile over a fake tile server, then checks the tile code it
 * asked for, the bytes in the response and the Content-Type property. The fake gives the same
 * bytes for every position and records its last read, so a test sets the fake's fields, makes the
 * call and then reads the record. Refused input must leave the response empty and the fake unread,
 * and a failed read must pass its HRESULT on. The last test takes the longer way through Dispatch
 * on a service object and checks the log record.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Plandra/CacheDescription.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/String.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/TileFormats.h"
#include "rest/TileResource.h"

namespace ovra {
namespace {

// The eight signature bytes of a PNG followed by filler: not a decodable image, but enough to tell
// the format by its first bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png tile";
// The escape \xE0 ends at the j because that is no hex digit. Filler starting with a digit or a
// letter from a to f would be read as part of the escape.
const std::string kJpeg = "\xFF\xD8\xFF\xE0jpeg tile";

class FakeImageInfo : public QzObject<ITileImageInfo> {
 public:
  explicit FakeImageInfo(const wchar_t* format) : format_(format) {}
  // The caller owns the returned string and frees it. A null result from SysAllocString becomes
  // E_FAIL.
  HRESULT get_Format(BSTR* format) override { return (*format = SysAllocString(format_)) ? S_OK : E_FAIL; }
  HRESULT put_Format(const wchar_t*) override { return E_NOTIMPL; }
  HRESULT get_CompressionQuality(LONG* quality) override { return *quality = 75, S_OK; }
  HRESULT put_CompressionQuality(LONG) override { return E_NOTIMPL; }

 private:
  // Held as a bare pointer, not a copy, so the text must outlive this object; the string literals
  // in the test rows do.
  const wchar_t* format_;
};

// A tile source answering one tile for every position, recording what was asked.
class FakeTiles : public QzObject<ITiledMapServer2> {
 public:
  const wchar_t* cacheFormat = nullptr;  // null: no tile image information
  std::string bytes = kPng;
  HRESULT failure = S_OK;
  int reads = 0;
  // The starting values differ from those the format test expects (layer -1, level 2, row 3,
  // column 4, codes 0 to 3), so a match there shows that GetMapTile was called with them.
  LONG layer = 0, level = 0, row = 0, column = 0, code = -1;
  std::wstring mapName;

  HRESULT GetMapTile(BSTR map, LONG layerId, LONG lev, LONG r, LONG c, LONG formatCode, SAFEARRAY** tile) override {
    // Counting and recording come before the failure check, so a read that fails is still counted.
    ++reads;
    mapName = map ? map : L"";
    layer = layerId, level = lev, row = r, column = c, code = formatCode;
    if (FAILED(failure)) return failure;
    *tile = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>((*tile)->pvData));
    return S_OK;
  }
  HRESULT GetTileImageInfo(BSTR, IUnknown** info) override {
    if (!cacheFormat) return E_FAIL;
    ComPtr<FakeImageInfo> made;
    // The variable made drops its reference when the method ends, so the pointer handed out needs
    // the AddRef below to stay alive.
    made.Attach(new FakeImageInfo(cacheFormat));
    *info = made->GetUnknown();
    (*info)->AddRef();
    return S_OK;
  }
  // The methods from here on answer E_NOTIMPL and record nothing, so reads counts calls of
  // GetMapTile alone.
  HRESULT IsFixedScaleMap(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT HasSingleFusedMapCache(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetTileCacheInfo(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetMapTileDefault(BSTR, LONG, LONG, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT HasLayerCache(BSTR, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetLayerTile(BSTR, LONG, LONG, LONG, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetVirtualCacheDirectory(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetCacheName(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetMapTileInFormat(BSTR, LONG, LONG, LONG, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetCacheDescriptionInfo(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetCacheControlInfo(BSTR, IUnknown**) override { return E_NOTIMPL; }
};

TEST(TileResource, TheFormatGivesTheTileCodeAndTheMimeType) {
  // A format in the input wins over the cache's: png24 against a JPEG cache asks for code 1. A
  // null cacheFormat makes GetTileImageInfo fail, which is how the rows without cache information
  // are set up.
  struct Case {
    const wchar_t* input;
    const wchar_t* cacheFormat;
    std::string bytes;
    LONG code;
    const wchar_t* mimeType;
  } cases[] = {
      {L"{\"level\": 2, \"row\": 3, \"column\": 4}", L"PNG32", kPng, 2, L"image/png"},  // the cache's, not JPEG
      {L"{\"level\": 2, \"row\": 3, \"column\": 4}", nullptr, kJpeg, 3, L"image/jpeg"},  // JPEG by default
      {L"{\"level\": 2, \"row\": 3, \"column\": 4, \"format\": \"png24\"}", L"JPEG", kPng, 1, L"image/png"},
      {L"{\"level\": 2, \"row\": 3, \"column\": 4, \"format\": \"Png8\"}", nullptr, kPng, 0, L"image/png"},
      // A text outside the table reads the PNG8 tile, and is labelled as what it reads.
      {L"{\"level\": 2, \"row\": 3, \"column\": 4, \"format\": \"jpg\"}", nullptr, kPng, 0, L"image/png"},
      // A mixed cache's tiles are told apart by their bytes.
      {L"{\"level\": 2, \"row\": 3, \"column\": 4}", L"MIXED", kJpeg, 0, L"image/jpeg"},
      {L"{\"level\": 2, \"row\": 3, \"column\": 4}", L"MIXED", kPng, 0, L"image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.input).ToUtf8());
    ComPtr<FakeTiles> tiles;
    // A new fake for each row, so nothing recorded for one row can satisfy the next.
    tiles.Attach(new FakeTiles());
    tiles->cacheFormat = c.cacheFormat;
    tiles->bytes = c.bytes;
    ComPtr<IJSONObject> input = JsonOf(c.input);
    IJSONObject* properties = nullptr;
    Variant response;
    ASSERT_EQ(S_OK, AnswerTile(tiles, BString(L"Layers"), input, &properties, &response));
    ComPtr<IJSONObject> owned;
    // Attach takes over the reference that came through the raw pointer without adding one, so it
    // is released at the end of the round.
    owned.Attach(properties);
    EXPECT_EQ(c.code, tiles->code);
    // The input names no layer, and the read must then ask for layer -1.
    EXPECT_EQ(-1, tiles->layer);
    EXPECT_EQ(L"Layers", tiles->mapName);
    EXPECT_EQ(2, tiles->level);
    EXPECT_EQ(3, tiles->row);
    EXPECT_EQ(4, tiles->column);
    // A response tagged VT_ARRAY | VT_UI1 would fail here. ASSERT stops the test before parray is
    // read from a variant that holds no array.
    ASSERT_EQ(VT_ARRAY, response.vt);  // the array tag alone
    // The length comes from the array bounds, as tile bytes have no terminator.
    EXPECT_EQ(c.bytes, std::string(static_cast<const char*>(response.parray->pvData),
                                   response.parray->rgsabound[0].cElements));
    BString type;
    VARIANT_BOOL found = VARIANT_FALSE;
    ASSERT_TRUE(owned);
    owned->GetString(BString(L"Content-Type"), type.Out(), &found);
    EXPECT_EQ(std::wstring(c.mimeType), type.str());
  }
}

TEST(TileResource, AMissingPositionOrAFailedReadAnswersNothing) {
  ComPtr<FakeTiles> tiles;
  tiles.Attach(new FakeTiles());
  // The last input has all three members but gives row as the string "2", which must be refused
  // and not converted to a number.
  for (const wchar_t* input : {L"{}", L"{\"level\": 1}", L"{\"level\": 1, \"row\": 2}",
                               L"{\"level\": 1, \"row\": \"2\", \"column\": 3}"}) {
    Variant response;
    EXPECT_EQ(E_INVALIDARG, AnswerTile(tiles, BString(L"m"), JsonOf(input), nullptr, &response));
    EXPECT_EQ(VT_EMPTY, response.vt);
  }
  EXPECT_EQ(0, tiles->reads);  // the cache is not touched
  // Set after the count of zero reads is checked, since the next call does reach the fake.
  tiles->failure = E_ACCESSDENIED;
  Variant response;
  EXPECT_EQ(E_ACCESSDENIED,
            AnswerTile(tiles, BString(L"m"), JsonOf(L"{\"level\": 1, \"row\": 2, \"column\": 3}"), nullptr, &response));
  EXPECT_EQ(VT_EMPTY, response.vt);
}

TEST(TileResource, WithoutAMapTheHandlerLogsAndRefuses) {
  ProcessAttach();
  LogCapture log;
  ComPtr<IUnknown> object = NewServiceObject();
  // The position is complete, so the refusal is not about the input. E_INVALIDARG is also the
  // answer to a missing position, and the log record checked below tells the two apart.
  RESTAnswer answer =
      Dispatch(ServiceOf(object), L"map", L"tile", L"", L"{\"level\": 1, \"row\": 2, \"column\": 3}");
  EXPECT_EQ(E_INVALIDARG, answer.hr);
  std::vector<QzLogRecord> records = log.WithCode(10836);
  // ASSERT, because the lines below index the first record.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(1, records[0].level);
  EXPECT_EQ(L"MapServer.Tile", records[0].method);
  EXPECT_EQ(L"Failed to find the map.", records[0].text);
}

}  // namespace
}  // namespace ovra
