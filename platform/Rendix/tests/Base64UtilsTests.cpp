#include <gtest/gtest.h>

#include <string>

#include <Rendix/Base64Utils.h>

namespace {

// The RFC 4648 test vectors, appended after what the text already holds.
TEST(Base64Utils, AppendsTheRfcVectors) {
  const std::pair<const char*, const wchar_t*> vectors[] = {
      {"", L""}, {"f", L"Zg=="}, {"fo", L"Zm8="}, {"foo", L"Zm9v"}, {"foob", L"Zm9vYg=="}, {"fooba", L"Zm9vYmE="},
      {"foobar", L"Zm9vYmFy"}};
  for (const auto& [bytes, text] : vectors) {
    std::wstring out = L"data:,";
    EXPECT_EQ(S_OK, Base64Utils::EncodeStreamAsBase64(reinterpret_cast<const BYTE*>(bytes),
                                                      static_cast<ULONG>(std::char_traits<char>::length(bytes)), out));
    EXPECT_EQ(std::wstring(L"data:,") + text, out);
  }
  const BYTE high[] = {0xFF, 0xFE, 0x00};
  std::wstring out;
  EXPECT_EQ(S_OK, Base64Utils::EncodeStreamAsBase64(high, 3, out));
  EXPECT_EQ(L"//4A", out);
  EXPECT_EQ(E_POINTER, Base64Utils::EncodeStreamAsBase64(nullptr, 3, out));
  EXPECT_EQ(L"//4A", out);
}

}  // namespace
