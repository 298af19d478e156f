/*
 * Checks the JSON that JSONSerializerCarto writes for colours, simple symbols and picture markers,
 * its style keywords, and the names it makes from image bytes. The tests build classic symbols
 * through their COM interfaces, pass them to the writer along with an empty JSON object to fill,
 * and compare the complete text. That makes the order of the keys and the form of the numbers part
 * of what is checked.
 */
#include <gtest/gtest.h>

#include <string>

#include <Carto/ClassicSymbols.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace {

using plandra::JSONSerializerCarto;

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  // The result is not checked here; a class that cannot be created gives an empty pointer.
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// The last argument goes to put_Transparency and appears as the fourth number of a JSON colour, so
// a colour made without it ends in 255.
ComPtr<IColor> Rgb(LONG r, LONG g, LONG b, BYTE alpha = 255) {
  auto color = Create<IRgbColor>(carto::CLSID_RgbColor);
  color->put_Red(r);
  color->put_Green(g);
  color->put_Blue(b);
  color->put_Transparency(alpha);
  return color.As<IColor>();
}

// Numbers from double properties keep a decimal, so a size of 6 is written as 6.0, while colour
// parts stay whole.
std::string Text(IJSONObject* json) {
  BString text;
  json->ToJSONString(text.Out());
  return ole::ToUtf8(text.c_str());
}

ComPtr<IJSONObject> Object() { return Create<IJSONObject>(CLSID_JSONObject); }

TEST(JSONSerializerCarto, ColorArrays) {
  auto array = Create<IJSONArray>(CLSID_JSONArray);
  EXPECT_EQ(E_POINTER, JSONSerializerCarto::ToJSONColorJA(nullptr, array));
  EXPECT_EQ(S_OK, JSONSerializerCarto::ToJSONColorJA(Rgb(1, 2, 3, 128), array));
  BString text;
  array->ToJSONString(text.Out());
  EXPECT_EQ(L"[1,2,3,128]", std::wstring(text.c_str()));
  ComPtr<IColor> none = Rgb(9, 9, 9);
  none->put_NullColor(VARIANT_TRUE);
  // A colour marked as null is no error: S_FALSE tells the caller that there is no colour to
  // write.
  EXPECT_EQ(S_FALSE, JSONSerializerCarto::ToJSONColorJA(none, array));
}

TEST(JSONSerializerCarto, StyleKeywords) {
  // The keyword functions can be called without a writer. Codes they do not know fall back to a
  // visible style, as 99 does to the circle and -1 to the solid line.
  struct Case {
    const wchar_t* (*keyword)(LONG);
    LONG code;
    const wchar_t* expected;
  } cases[] = {
      {&JSONSerializerCarto::MarkerStyleKeyword, 0, L"ovraSMSCircle"},
      {&JSONSerializerCarto::MarkerStyleKeyword, 4, L"ovraSMSDiamond"},
      {&JSONSerializerCarto::MarkerStyleKeyword, 99, L"ovraSMSCircle"},
      {&JSONSerializerCarto::LineStyleKeyword, 1, L"ovraSLSDash"},
      {&JSONSerializerCarto::LineStyleKeyword, 5, L"ovraSLSNull"},
      {&JSONSerializerCarto::LineStyleKeyword, -1, L"ovraSLSSolid"},
      {&JSONSerializerCarto::FillStyleKeyword, 1, L"ovraSFSNull"},
      {&JSONSerializerCarto::FillStyleKeyword, 7, L"ovraSFSDiagonalCross"},
      {&JSONSerializerCarto::FillStyleKeyword, 8, L"ovraSFSSolid"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.expected), c.keyword(c.code)) << c.code;
}

TEST(JSONSerializerCarto, SimpleSymbols) {
  JSONSerializerCarto writer;
  auto marker = Create<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  marker->put_Style(1);
  marker->put_Color(Rgb(255, 0, 0));
  marker->put_Size(6);
  marker->put_Outline(VARIANT_TRUE);
  marker->put_OutlineColor(Rgb(0, 0, 0));
  marker->put_OutlineSize(0.5);
  auto json = Object();
  EXPECT_EQ(S_OK, writer.QueryJSONSimpleMarkerJO(marker, json));
  EXPECT_EQ(R"({"type":"ovraSMS","style":"ovraSMSSquare","color":[255,0,0,255],"size":6.0,"angle":0.0,"xoffset":0.0,)"
            R"("yoffset":0.0,"outline":{"color":[0,0,0,255],"width":0.5}})",
            Text(json));

  auto line = Create<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  line->put_Style(3);
  line->put_Width(2);
  line->put_Color(Rgb(1, 2, 3));
  // The fill gets no colour, which is written as null and not left out. Its outline is a complete
  // line symbol with type and style, whereas the marker's outline above has only a colour and a
  // width.
  auto fill = Create<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Style(4);
  fill->put_Outline(line);
  json = Object();
  EXPECT_EQ(S_OK, writer.QueryJSONSimpleFillJO(fill, json));
  EXPECT_EQ(R"({"type":"ovraSFS","style":"ovraSFSForwardDiagonal","color":null,)"
            R"("outline":{"type":"ovraSLS","style":"ovraSLSDashDot","color":[1,2,3,255],"width":2.0}})",
            Text(json));
  EXPECT_EQ(E_POINTER, writer.QueryJSONSimpleLineJO(nullptr, json));
}

TEST(JSONSerializerCarto, PictureMarker) {
  JSONSerializerCarto writer;
  auto marker = Create<IPictureMarkerSymbol>(carto::CLSID_PictureMarkerSymbol);
  // The picture's bytes, size and origin are set through a second interface of the same marker
  // object.
  auto source = marker.As<IPictureSourceText>();
  ASSERT_TRUE(source);
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, sizeof png);
  void* data = nullptr;
  SafeArrayAccessData(bytes, &data);
  memcpy(data, png, sizeof png);
  SafeArrayUnaccessData(bytes);
  source->put_PictureBytes(bytes);
  // The marker's size sets the height, and the width follows the picture's proportions: 8 * 20 /
  // 10 = 16.
  double width = 20, height = 10;
  source->put_SourceSize(&width, &height);
  source->put_SourceText(BString(L"/srv/secret/path/marker.png"));
  marker->put_Size(8);
  auto json = Object();
  EXPECT_EQ(S_OK, writer.QueryJSONPictureMarkerJO(marker, json));
  // A local path is not handed to clients.
  EXPECT_EQ(R"({"type":"ovraPMS","url":"","imageData":"iVBORw0KGgo=","contentType":"image/png","width":16.0,)"
            R"("height":8.0,"angle":0.0,"xoffset":0.0,"yoffset":0.0})",
            Text(json));
}

// Image bytes are named by their content: the MD5 digest in hex.
TEST(JSONSerializerCarto, UniqueHashStringNamesTheBytes) {
  const struct {
    const char* bytes;
    const wchar_t* hash;
  } cases[] = {
      {"", L"d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", L"9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const size_t length = strlen(c.bytes);
    // The length comes from strlen, so the terminator is not part of the hashed bytes.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
    void* data = nullptr;
    SafeArrayAccessData(bytes, &data);
    // A vector of length 0 has nothing to copy, so memcpy is skipped for it.
    if (length) memcpy(data, c.bytes, length);
    SafeArrayUnaccessData(bytes);
    BString hash;
    EXPECT_EQ(S_OK, JSONSerializerCarto::GenerateUniqueHashString(bytes, hash.Out()));
    EXPECT_EQ(std::wstring(c.hash), hash.str());
    // Hashing only reads the array, so the test still owns it. SafeArrayDestroy refuses a locked
    // array, which is why each access has to be ended first.
    SafeArrayDestroy(bytes);
  }
  BString none;
  EXPECT_EQ(E_INVALIDARG, JSONSerializerCarto::GenerateUniqueHashString(nullptr, none.Out()));
  // A vector with one dimension, as required, but of strings: only the element type is wrong.
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 1);
  EXPECT_EQ(E_INVALIDARG, JSONSerializerCarto::GenerateUniqueHashString(texts, none.Out()));
  SafeArrayDestroy(texts);
}

}  // namespace
