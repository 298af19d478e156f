/*
 * Drives the byte encoder in both directions between byte arrays and Base64 text, and its parser
 * for levels of detail. Refusals matter as much as results here: the tests check the code and, for
 * parsing and decoding, also what is left in the caller's variable.
 */
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ByteEncoder.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <ole/comptr.h>

namespace {

ComPtr<IByteEncoder> NewEncoder() {
  ComPtr<IByteEncoder> encoder;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_ByteEncoder, nullptr, CLSCTX_ALL, IID_IByteEncoder, encoder.OutVoid()));
  return encoder;
}

TEST(ByteEncoder, EncodesByteArraysAsBase64) {
  ComPtr<IByteEncoder> encoder = NewEncoder();
  ASSERT_TRUE(encoder);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 5);
  void* raw = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(bytes, &raw));
  memcpy(raw, "hello", 5);
  // Ends the lock taken by SafeArrayAccessData; a locked array cannot be destroyed.
  SafeArrayUnaccessData(bytes);
  BString text;
  EXPECT_EQ(S_OK, encoder->EncodeBytes(bytes, text.Out()));
  // Five bytes make one full group of three and a rest of two, hence eight characters with one
  // padding sign.
  EXPECT_EQ(L"aGVsbG8=", text.str());
  SafeArrayDestroy(bytes);
  // A valid array of the wrong element type is refused just like a null one.
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 2);
  BString none;
  EXPECT_EQ(E_INVALIDARG, encoder->EncodeBytes(numbers, none.Out()));
  EXPECT_EQ(E_INVALIDARG, encoder->EncodeBytes(nullptr, none.Out()));
  SafeArrayDestroy(numbers);
}

TEST(ByteEncoder, ReadsLevelsOfDetail) {
  ComPtr<IByteEncoder> encoder = NewEncoder();
  ASSERT_TRUE(encoder);
  struct Case {
    const wchar_t* text;
    HRESULT hr;
    LONG level;
  } cases[] = {{L"12", S_OK, 12}, {L" 3 ", S_OK, 3}, {L"0", S_OK, 0},          {L"-1", E_INVALIDARG, -7},
               {L"4a", E_INVALIDARG, -7}, {L"", E_INVALIDARG, -7}, {L"99999999999", E_INVALIDARG, -7}};
  for (const Case& c : cases) {
    // No row expects -7 from a successful parse, so finding it afterwards proves that a refusal
    // leaves the variable untouched. The last row is refused because it does not fit a 32-bit
    // LONG.
    LONG level = -7;
    EXPECT_EQ(c.hr, encoder->ParseLevelOfDetail(BString(c.text), &level)) << c.text;
    EXPECT_EQ(c.level, level) << c.text;
  }
}

TEST(ByteEncoder, DecodesBase64TextIntoBytesAndRefusesAnythingElse) {
  ComPtr<IByteEncoder> encoder = NewEncoder();
  ASSERT_TRUE(encoder);
  // Line breaks within the text are skipped, and a data URL prefix is accepted if it names base64.
  // Missing padding is refused. Null bytes mark the rows that must fail.
  struct Case {
    const wchar_t* text;
    HRESULT hr;
    const char* bytes;
  } cases[] = {
      {L"aGVsbG8=", S_OK, "hello"},
      {L"aGVs\r\nbG8=", S_OK, "hello"},
      {L"data:image/png;base64,aGVsbG8=", S_OK, "hello"},
      {L"aGVsbG8", E_INVALIDARG, nullptr},
      {L"aGV*bG8=", E_INVALIDARG, nullptr},
      {L"data:image/png,aGVsbG8=", E_INVALIDARG, nullptr},
      {L"", E_INVALIDARG, nullptr},
      {L"   ", E_INVALIDARG, nullptr},
  };
  for (const Case& c : cases) {
    Variant bytes;
    EXPECT_EQ(c.hr, encoder->DecodeBytes(BString(c.text), &bytes)) << c.text;
    if (!c.bytes) {
      // A refused text must leave the variant empty, not holding a partial array.
      EXPECT_EQ(VT_EMPTY, bytes.vt) << c.text;
      continue;
    }
    ASSERT_EQ(VT_ARRAY | VT_UI1, bytes.vt);
    EXPECT_EQ(std::string(c.bytes), std::string(static_cast<const char*>(bytes.parray->pvData),
                                                 bytes.parray->rgsabound[0].cElements));
  }
  Variant none;
  EXPECT_EQ(E_INVALIDARG, encoder->DecodeBytes(nullptr, &none));
}

}  // namespace
