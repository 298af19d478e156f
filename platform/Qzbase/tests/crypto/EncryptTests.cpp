// Password encryption with the key of the setting: round trips, refusals without a key
// or with a malformed one, and tampered texts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Qzbase/BString.h"
#include "Qzbase/Encrypt.h"

namespace {

// The key reaches Encrypt through a file whose path is in an environment variable. Each test
// starts without a key file and calls UseKey when it wants one.
class EncryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = std::filesystem::temp_directory_path() / ("encrypt-key-" + std::to_string(::getpid()));
  }
  void TearDown() override {
    ::unsetenv("OVRA_PASSWORD_KEY_FILE");
    std::filesystem::remove(key_);
  }
  // Opening the stream truncates the file, so a second call replaces the key. The temporary stream
  // is closed at the end of its statement, before the variable is set.
  void UseKey(const std::string& text) {
    std::ofstream(key_) << text;
    ::setenv("OVRA_PASSWORD_KEY_FILE", key_.c_str(), 1);
  }
  // Encryption takes two steps, first to bytes in a variant and then to text; the first failure is
  // returned.
  HRESULT EncryptText(const wchar_t* clear, BSTR* text) {
    Encrypt encrypt;
    VARIANT cipher;
    HRESULT hr = encrypt.EncryptString(clear, &cipher);
    if (SUCCEEDED(hr)) hr = encrypt.ToString(cipher, text);
    VariantClear(&cipher);
    return hr;
  }
  std::filesystem::path key_;
};

// 64 hex digits, or 32 bytes. The mixed case, the blank in the middle and the line break at the
// end must all be accepted.
const char kKey[] = "00112233445566778899AABBCCDDEEFF 0123456789abcdef0123456789abcdef\n";

TEST_F(EncryptTest, RoundTripsAndNeverRepeatsACipherText) {
  UseKey(kKey);
  for (const wchar_t* clear : {L"", L"Pa55;word", L"ünïcödé ✓", L"a much longer password with blanks and = signs"}) {
    BString first, second, back;
    ASSERT_EQ(S_OK, EncryptText(clear, &first));
    ASSERT_EQ(S_OK, EncryptText(clear, &second));
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(0u, first.str().rfind(L"v1:", 0));
    EXPECT_NE(first.str(), second.str());  // a fresh nonce every time
    // An empty text is found in any string, so the search says something only for the others.
    if (*clear) {
      EXPECT_EQ(std::wstring::npos, first.str().find(clear));
    }
    Encrypt encrypt;
    ASSERT_EQ(S_OK, encrypt.DecryptString(first.c_str(), &back));
    EXPECT_EQ(std::wstring(clear), back.str());
  }
}

TEST_F(EncryptTest, NoKeyOrAMalformedKeyEncryptsNothing) {
  // In order: no key file at all, an empty one, too few digits, the right length with two
  // characters that are not hex, and one byte too many.
  const char* keys[] = {nullptr, "", "0011", "zz112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef",
                        "00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef00"};
  for (const char* key : keys) {
    if (key) {
      UseKey(key);
    } else {
      ::unsetenv("OVRA_PASSWORD_KEY_FILE");
    }
    BString text;
    EXPECT_EQ(E_FAIL, EncryptText(L"secret", &text)) << (key ? key : "(none)");
    EXPECT_TRUE(text.IsEmpty());
  }
}

TEST_F(EncryptTest, TamperedOrForeignTextsAreRefused) {
  UseKey(kKey);
  BString text;
  ASSERT_EQ(S_OK, EncryptText(L"secret", &text));
  std::wstring flipped = text.str();
  // Index 10 lies behind the "v1:" prefix. The replacement is another base64 letter, so the text
  // still decodes and the change must be noticed in decryption.
  flipped[10] = flipped[10] == L'A' ? L'B' : L'A';
  // E_INVALIDARG means the text does not have the expected form: no known prefix, no base64 or too
  // few bytes ("AAAA" is only three). E_FAIL means the form is right but decryption fails.
  const std::pair<std::wstring, HRESULT> cases[] = {
      {flipped, E_FAIL}, {L"secret", E_INVALIDARG}, {L"v1:", E_INVALIDARG}, {L"v1:AAAA", E_INVALIDARG},
      {L"v1:not base64!", E_INVALIDARG}, {L"v2:" + text.str().substr(3), E_INVALIDARG},
  };
  Encrypt encrypt;
  for (const auto& [candidate, hr] : cases) {
    BString clear;
    EXPECT_EQ(hr, encrypt.DecryptString(candidate.c_str(), &clear)) << ole::ToUtf8(candidate);
    EXPECT_TRUE(clear.IsEmpty());
  }
  // Another key cannot read it.
  UseKey("ffeeddccbbaa99887766554433221100fedcba9876543210fedcba9876543210");
  BString clear;
  // The same Encrypt object has already decrypted with the old key, so this also shows that the
  // key is read afresh for each call.
  EXPECT_EQ(E_FAIL, encrypt.DecryptString(text.c_str(), &clear));
  VARIANT notBytes;
  VariantInit(&notBytes);
  // An empty variant holds no bytes to turn into text.
  EXPECT_EQ(E_INVALIDARG, encrypt.ToString(notBytes, &clear));
}

}  // namespace
