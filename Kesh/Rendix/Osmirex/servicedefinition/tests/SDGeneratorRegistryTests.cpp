// The update flag of the registry and what the feature service root is asked with, seen by a
// recording feature service object.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ole/registry.h>

#include <Qzbase/ServiceStore.h>

#include "GeneratorFakes.h"

namespace ovra::test {
namespace {

struct Recorded {
  std::wstring capabilities, resource, input;
  int inits = 0;
};
Recorded recorded;

class RecordingFeatureServer final : public QzObject<IFeatureServer, IFeatureServerInit, IRESTRequestHandler> {
 public:
  HRESULT InitWithOptions(IUnknown*, IPropertySet*, IPropertySet*, VARIANT_BOOL) override { return ++recorded.inits, S_OK; }
  HRESULT Init(IUnknown*, IPropertySet*) override { return ++recorded.inits, S_OK; }
  HRESULT HandleRESTRequest(BSTR capabilities, BSTR resource, BSTR, BSTR input, BSTR, BSTR, BSTR*,
                            SAFEARRAY** response) override {
    recorded = {capabilities ? capabilities : L"", resource ? resource : L"", input ? input : L"", recorded.inits};
    *response = Bytes("{}");
    return S_OK;
  }
  HRESULT GetSchema(BSTR*) override { return E_NOTIMPL; }
};

void SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OVRA\\Server", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
  RegCloseKey(key);
}

void SetDword(const wchar_t* name, DWORD value) { SetValue(name, REG_DWORD, &value, sizeof(value)); }
void SetText(const wchar_t* name, const std::wstring& text) {
  SetValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

class RegistryFlagTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = std::filesystem::temp_directory_path() / ("sdgen-flag-registry-" + std::to_string(::getpid()));
    std::filesystem::remove(path_);
    ole::SetRegistryPath(path_.string());
    QzRegisterClass(fenrava::CLSID_FeatureServer, L"FeatureServer", QzCreateObjectOf<RecordingFeatureServer>);
  }
  static void TearDownTestSuite() { std::filesystem::remove(path_); }
  static inline std::filesystem::path path_;
};

TEST_F(RegistryFlagTest, FlagValues) {
  struct Case {
    const wchar_t* name;
    bool dword;
    DWORD number;
    const wchar_t* text;
    bool expected;
  };
  const Case cases[] = {
      {L"DwordOne", true, 1, nullptr, true},   {L"DwordZero", true, 0, nullptr, false},
      {L"TextTrue", false, 0, L"TRUE", true},  {L"TextOne", false, 0, L"1", true},
      {L"TextNo", false, 0, L"no", false},     {L"Missing", false, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    if (c.dword) SetDword(c.name, c.number);
    else if (c.text) SetText(c.name, c.text);
    EXPECT_EQ(c.expected, ServiceUtilities::CheckRegistryFlag(c.name)) << c.name;
  }
  EXPECT_FALSE(ServiceUtilities::CheckRegistryFlag(nullptr));
}

// Set before the first question, asked from several threads at once, then cleared: the
// answer of the first evaluation holds for the process.
TEST_F(RegistryFlagTest, UpdateCapabilitiesAreReadOnce) {
  SetDword(L"AllowUpdateCapabilities", 1);
  std::vector<std::wstring> answers(8);
  std::vector<std::thread> threads;
  for (auto& answer : answers) threads.emplace_back([&answer] { answer = SDGenerator::DefaultFeatureCapabilities(); });
  for (auto& thread : threads) thread.join();
  for (const auto& answer : answers) EXPECT_EQ(L"Query,Editing,Create,Update,Delete", answer);

  SetDword(L"AllowUpdateCapabilities", 0);
  ComPtr<ISDGenerator> generator = NewGenerator();
  ComPtr<IUnknown> map;
  map.Attach(static_cast<IRESTRequestHandler*>(new FakeMapServer()));
  ASSERT_EQ(S_OK, generator->SetServerObject(map));
  Answer answer;
  ASSERT_EQ(S_OK, generator->GetServiceJSON(BString(L"FeatureServer"), &answer));
  EXPECT_EQ(L"Query,Editing,Create,Update,Delete", recorded.capabilities);
  EXPECT_EQ(L"", recorded.resource);
}

TEST_F(RegistryFlagTest, FeatureRootInputFollowsTheLastTextVersion) {
  ComPtr<ISDGenerator> generator = NewGenerator();
  ComPtr<ISDGeneratorImpl> impl = generator.As<ISDGeneratorImpl>();
  ComPtr<IUnknown> map;
  map.Attach(static_cast<IRESTRequestHandler*>(new FakeMapServer()));
  struct Step {
    VARIANT version;
    bool withOptions;
    const wchar_t* input;
  };
  const Step steps[] = {
      {{}, false, L"{ \"includeAdvancedSymbols\" : true }"},
      {TextValue(L"3.1"), true, L"{ \"includeAdvancedSymbols\" : true, \"cimVersion\":\"3.1\"}"},
      {LongValue(4), true, L"{ \"includeAdvancedSymbols\" : true, \"cimVersion\":\"3.1\"}"},
      {TextValue(L""), true, L"{ \"includeAdvancedSymbols\" : true, \"cimVersion\":\"3.1\"}"},
      {TextValue(L"a\"b"), true, L"{ \"includeAdvancedSymbols\" : true, \"cimVersion\":\"a\\\"b\"}"},
  };
  for (const Step& step : steps) {
    ComPtr<IPropertySet> options;
    if (step.withOptions) options = OptionsOf({{L"cimVersion", step.version}});
    ASSERT_EQ(S_OK, impl->SetServerObjectWithOptions(map, options));
    Answer answer;
    ASSERT_EQ(S_OK, generator->GetServiceJSON(BString(L"FeatureServer"), &answer));
    EXPECT_EQ(step.input, recorded.input);
  }
  // Layer JSON of the feature service: resource "3", capabilities "Query,Editing", no input.
  Answer layer;
  ASSERT_EQ(S_OK, generator->GetLayerJSON(BString(L"featureserver"), 3, &layer));
  EXPECT_EQ(L"3", recorded.resource);
  EXPECT_EQ(L"Query,Editing", recorded.capabilities);
  EXPECT_EQ(L"", recorded.input);
}

}  // namespace
}  // namespace ovra::test
