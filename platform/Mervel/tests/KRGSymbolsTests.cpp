// Graphics marker symbols of CIM point symbols, their full-size images, and picture
// markers read back from symbol JSON.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include <Krgapi/KRGCanvas.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Streams.h>

#include "Mervel/JSONDeserializerRendix.h"
#include "Mervel/KRGSymbols.h"
#include "Mervel/PreviewHelper.h"
#include "Mervel/SymbolReaders.h"
#include "Mervel/SymbolWalks.h"

namespace {

// Base64 text alone, without a prefix: imageData takes it as it is, while a uRL needs the data URL
// prefix put before it.
const std::wstring kPng = L"iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAA3ElEQVR42tWWvQ3DIBBGmSQdUiRWoc8KrOCKLVwxg8dAWcFSWnZwRy7SV5ywLMBGl6R4QkL4Hr7jTz1vdyWF+kWZJizhiInwaB369QiZQcBARCIRG5HRJvQHjDNnZZ8Zz8SK4DVWjLe9sgexNEpKFnzfJLMXRFxoazKDVOQBzGUNS5nrqFFLDd2RTGNVHQbIL7WjIgx8W5S1ij2iBmHktStTmHpFFWHiqeSyiW3YUbINcXcyfyaFDan0X/8z0ZqJrkbRfSZ6goifjaKnvvh9Jn5Ti79BxF9X//tIfQNuu7PfRZXIbQAAAABJRU5ErkJggg==";

// Serves point and line symbols alike, since the object is made from the JSON and only then asked
// for ICIMSymbol.
ComPtr<ICIMSymbol> Symbol(const std::wstring& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(json.c_str(), &object);
  return object.As<ICIMSymbol>();
}

// The url goes into the JSON unescaped, so it must hold no quotes or backslashes. The size of 12
// is what the tests below measure against.
std::wstring PictureSymbol(const std::wstring& url) {
  return LR"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMPictureMarker","enable":true,"size":12,"uRL":")" +
         url + LR"("}]})";
}

ComPtr<IJSONObject> Json(const std::wstring& text) {
  ComPtr<IJSONObject> json;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, json.OutVoid()));
  if (json) {
    EXPECT_EQ(S_OK, json->FromJSONString(BString(text)));
  }
  return json;
}

// Follows a picture marker all the way: CIM symbol, drawable symbol, marker interface, encoded
// image in a stream, and back through the decoder to measure it.
TEST(KRGMarkerSymbol, PictureMarkerDrawsAtItsOwnSize) {
  ComPtr<IKRGSymbol> symbol;
  ASSERT_EQ(S_OK, Kesh::ConvertToKRGSymbol(Symbol(PictureSymbol(L"data:image/png;base64," + kPng)), &symbol));
  ComPtr<IKRGBasicMarkerSymbol> marker = symbol.As<IKRGBasicMarkerSymbol>();
  ASSERT_TRUE(marker);
  ComPtr<IMemoryBlobStream> stream;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream,
                                   stream.OutVoid()));
  // The preview is built with zeros, so the 16 pixels found below come from the marker: 12 points
  // at 72 to the inch are 12 * 96 / 72 = 16 pixels.
  Kesh::PreviewHelper preview(0, 0, nullptr, nullptr);
  ASSERT_EQ(S_OK, preview.GenerateFullSizeImage(stream, ovraKRGRasterARGB, marker, true));
  BYTE* data = nullptr;
  ULONG count = 0;
  ASSERT_EQ(S_OK, stream->ExportMemory(&data, &count));
  std::unique_ptr<KRG::Image> image;
  ASSERT_EQ(S_OK, KRG::Image::Decode(std::string(reinterpret_cast<const char*>(data), count), &image));
  EXPECT_EQ(16, image->Width());  // 12 points at 96 dpi
  EXPECT_EQ(16, image->Height());
  EXPECT_EQ(E_POINTER, preview.GenerateFullSizeImage(stream, ovraKRGRasterARGB, nullptr, true));
}

// The code tells the reasons apart: E_INVALIDARG for text that does not decode as base64, E_FAIL
// for decoded bytes that are no picture, and E_NOTIMPL for a web address or a line symbol.
TEST(KRGMarkerSymbol, RefusesWhatItCannotDraw) {
  struct Case {
    std::wstring json;
    HRESULT expected;
  };
  const Case cases[] = {
      // Bytes that are no picture, a data URL that is no base64, a picture by address.
      {PictureSymbol(L"data:image/png;base64,aGVsbG8gd29ybGQ="), E_FAIL},
      {PictureSymbol(L"data:image/png;base64,***"), E_INVALIDARG},
      {PictureSymbol(L"https://example.invalid/a.png"), E_NOTIMPL},
      {LR"({"type":"CIMLineSymbol","symbolLayers":[]})", E_NOTIMPL},
  };
  // The index names the case in a failure message, as the JSON is wide text.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ComPtr<IKRGSymbol> symbol;
    EXPECT_EQ(c.expected, Kesh::ConvertToKRGSymbol(Symbol(c.json), &symbol)) << "case " << i;
    EXPECT_FALSE(symbol);
  }
  ComPtr<IKRGSymbol> symbol;
  EXPECT_EQ(E_POINTER, Kesh::ConvertToKRGSymbol(nullptr, &symbol));
}

// The reader takes two forms: the ovraPMS form with bare base64 in imageData, and a whole CIM
// symbol embedded as JSON. Both end up as a symbol reference that has to be unwrapped before its
// size can be asked for or a drawable made from it.
TEST(JSONDeserializerSymbols, PictureMarkersAndEmbeddedCIMSymbols) {
  Kesh::JSONDeserializerRendix reader;
  ComPtr<ICIMSymbolReference> reference;
  ASSERT_EQ(S_OK, reader.CreateCIMSymbolReference(
                      Json(LR"({"type":"ovraPMS","imageData":")" + kPng +
                           LR"(","contentType":"image/png","width":30,"height":20.5,"angle":90,"xoffset":1,"yoffset":2})"),
                      &reference));
  // The height, 20.5, becomes the symbol's size, not the width of 30.
  EXPECT_DOUBLE_EQ(20.5, Kesh::GetSymbolSize(Kesh::UnwrapSymbol(reference), false));
  ComPtr<IKRGSymbol> drawable;
  EXPECT_EQ(S_OK, Kesh::ConvertToKRGSymbol(Kesh::UnwrapSymbol(reference), &drawable));

  // Emptied first, so that the checks below cannot pass on the symbol from the read before.
  reference = nullptr;
  ASSERT_EQ(S_OK, reader.CreateCIMSymbolReference(Json(PictureSymbol(L"data:image/png;base64," + kPng)), &reference));
  EXPECT_DOUBLE_EQ(12, Kesh::GetSymbolSize(Kesh::UnwrapSymbol(reference), false));

  // In order: a picture given only by address, a height of zero, a height written as a string, a
  // type that is no picture marker, a CIM symbol with an unknown member, and JSON with no type.
  // All give E_INVALIDARG and leave the output empty.
  const std::wstring refused[] = {
      LR"({"type":"ovraPMS","url":"https://example.invalid/a.png","height":20})",  // never fetched
      LR"({"type":"ovraPMS","imageData":")" + kPng + LR"(","height":0})",
      LR"({"type":"ovraPMS","imageData":")" + kPng + LR"(","height":"20"})",
      LR"({"type":"ovraSMS","size":8})",
      LR"({"type":"CIMPointSymbol","noSuchMember":1})",
      LR"({"size":8})",
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    ComPtr<ICIMSymbolReference> out;
    EXPECT_EQ(E_INVALIDARG, reader.CreateCIMSymbolReference(Json(refused[i]), &out)) << "case " << i;
    EXPECT_FALSE(out);
  }
  EXPECT_EQ(E_POINTER, reader.CreateCIMSymbolReference(nullptr, &reference));
  // The reference still held the symbol of the second read before the call, so a failing call must
  // not leave the old result in it.
  EXPECT_FALSE(reference);
}

}  // namespace
