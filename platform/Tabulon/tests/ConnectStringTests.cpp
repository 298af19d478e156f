// Connection strings: properties, refusals, and passwords decrypted with the key of the
// setting (never shown in a message).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/Encrypt.h>
#include <Qzbase/Variant.h>
#include <ole/comptr.h>
#include <ole/errorinfo.h>

#include "Tabulon/ConnectString.h"

namespace {

// Checks how a connection string becomes a property set, and how an encrypted password in it is
// decrypted. The fixture writes a key to a temporary file and names that file in an environment
// variable, which both the encrypting helper and the parser depend on. A test therefore encrypts
// under one key first and may then switch keys to make decryption fail.
class ConnectStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time from overwriting each other's key.
    key_ = std::filesystem::temp_directory_path() / ("connect-key-" + std::to_string(::getpid()));
    UseKey("00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef");
  }
  // The variable is process-wide, so it is unset lest later tests look for a file that is gone.
  void TearDown() override {
    ::unsetenv("OVRA_PASSWORD_KEY_FILE");
    std::filesystem::remove(key_);
  }
  void UseKey(const std::string& hex) {
    // The temporary stream closes at the end of this statement, so the key is on disk before the
    // variable names it.
    std::ofstream(key_) << hex << "\n";
    ::setenv("OVRA_PASSWORD_KEY_FILE", key_.c_str(), 1);
  }
  // Encrypts with the key in force at the time of the call, so call it before switching keys.
  std::wstring Encrypted(const wchar_t* clear) {
    Encrypt encrypt;
    VARIANT cipher;
    VariantInit(&cipher);
    BString text;
    EXPECT_EQ(S_OK, encrypt.EncryptString(clear, &cipher));
    EXPECT_EQ(S_OK, encrypt.ToString(cipher, &text));
    VariantClear(&cipher);
    return text.str();
  }
  // A property that is missing, not a text or null comes back as a marker, so tests can compare
  // absence like a value.
  static std::wstring Property(IPropertySet* set, const wchar_t* name) {
    Variant value;
    if (FAILED(set->GetProperty(BString(name), &value)) || value.vt != VT_BSTR || !value.bstrVal) return L"<none>";
    return value.bstrVal;
  }
  std::filesystem::path key_;
};

TEST_F(ConnectStringTest, PropertiesAndRefusals) {
  struct Case {
    const wchar_t* text;
    HRESULT hr;
    const wchar_t* database;  // the DATABASE property on success
  };
  // The second case shows that names are trimmed and matched without regard to case, and that
  // empty parts are skipped. The repeated USER differs only in case and still counts as a
  // duplicate.
  const Case cases[] = {
      {L"DATABASE=/data/a.gpkg", S_OK, L"/data/a.gpkg"},
      {L" database =/data/a.gpkg;;USER=u;", S_OK, L"/data/a.gpkg"},
      {L"", S_OK, L"<none>"},
      {L"DATABASE=/data/a.gpkg;stray", E_INVALIDARG, nullptr},
      {L"=x", E_INVALIDARG, nullptr},
      {L"USER=a;user=b", E_INVALIDARG, nullptr},
      {L"PASSWORD=a;ENCRYPTED_PASSWORD=v1:AAAA", E_FAIL, nullptr},  // undecryptable before repeated
  };
  for (const auto& c : cases) {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(c.hr, tabulon::ParseConnectString(c.text, set.GetAddressOf())) << ole::ToUtf8(c.text);
    // Refused cases have a null `database`, so they must leave the loop before the comparison
    // below.
    if (c.hr != S_OK) {
      EXPECT_FALSE(set);
      continue;
    }
    ASSERT_TRUE(set);
    EXPECT_EQ(c.database, Property(set, L"DATABASE"));
  }
  EXPECT_EQ(E_POINTER, tabulon::ParseConnectString(L"A=b", nullptr));
}

TEST_F(ConnectStringTest, TheEncryptedPasswordIsDecryptedOrTheStringRefused) {
  // The clear text holds a semicolon, which must survive: the string is split before decryption,
  // not after.
  const std::wstring cipher = Encrypted(L"s3cret;pass");
  ComPtr<IPropertySet> set;
  ASSERT_EQ(S_OK, tabulon::ParseConnectString((L"SERVER=db;ENCRYPTED_PASSWORD=" + cipher + L";USER=u").c_str(),
                                              set.GetAddressOf()));
  EXPECT_EQ(L"s3cret;pass", Property(set, L"PASSWORD"));
  EXPECT_EQ(L"<none>", Property(set, L"ENCRYPTED_PASSWORD"));
  EXPECT_EQ(L"u", Property(set, L"USER"));

  set.Reset();
  // With the right key the cipher can be decrypted, so it is the second password that gets the
  // string refused, with E_INVALIDARG and not E_FAIL.
  EXPECT_EQ(E_INVALIDARG, tabulon::ParseConnectString((L"PASSWORD=x;ENCRYPTED_PASSWORD=" + cipher).c_str(),
                                                      set.GetAddressOf()));

  // Another key, a tampered text, and no key at all: refused, and no message shows the text.
  UseKey("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
  std::wstring tampered = cipher;
  // Picks a letter that differs from the one in place, so the text is sure to change.
  tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == L'A' ? L'B' : L'A';
  for (const std::wstring& text : {cipher, tampered}) {
    set.Reset();
    EXPECT_EQ(E_FAIL, tabulon::ParseConnectString((L"ENCRYPTED_PASSWORD=" + text).c_str(), set.GetAddressOf()));
    EXPECT_FALSE(set);
    BString message;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the thread, so each pass reads the message of its
    // own failure.
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) info->GetDescription(&message);
    EXPECT_FALSE(message.IsEmpty());
    EXPECT_EQ(std::wstring::npos, message.str().find(text));
  }
  ::unsetenv("OVRA_PASSWORD_KEY_FILE");
  // The key file still exists here; without the variable it is not found, and the string is
  // refused.
  EXPECT_EQ(E_FAIL, tabulon::ParseConnectString((L"ENCRYPTED_PASSWORD=" + cipher).c_str(), set.GetAddressOf()));
}

}  // namespace
