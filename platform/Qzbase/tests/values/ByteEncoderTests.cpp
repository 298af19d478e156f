#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ByteEncoder.h>
#include <Qzbase/ClassRegistry.h>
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
  SafeArrayUnaccessData(bytes);
  BString text;
  EXPECT_EQ(S_OK, encoder->EncodeBytes(bytes, text.Out()));
  EXPECT_EQ(L"aGVsbG8=", text.str());
  SafeArrayDestroy(bytes);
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
    LONG level = -7;
    EXPECT_EQ(c.hr, encoder->ParseLevelOfDetail(BString(c.text), &level)) << c.text;
    EXPECT_EQ(c.level, level) << c.text;
  }
}

}  // namespace
