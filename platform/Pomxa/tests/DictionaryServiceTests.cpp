// The dictionary service: dictionaries read from style files, their rules, and the
// dictionaries it refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <Pomxa/DictionaryService.h>
#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <ole/comptr.h>

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and the process-wide service. Since that service outlives a
// single test, its dictionaries are forgotten both before and after, so no test sees what another
// opened.
class DictionaryServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pomxaXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
    // pattern holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(GetService(ole::iid_of<IDictionaryService>(), service_.OutVoid()), S_OK);
    service_->ForgetAll();
  }
  void TearDown() override {
    service_->ForgetAll();
    fs::remove_all(dir_);
  }
  BString Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the service can read it.
    std::ofstream(dir_ / name) << text;
    return BString((dir_ / name).wstring());
  }
  // Uses a new evaluator on each call, because values persist in an evaluator and would otherwise
  // leak from one case into the next.
  static std::vector<std::wstring> Keys(IDictionary* dictionary, const std::vector<std::pair<const wchar_t*, const wchar_t*>>& values) {
    ComPtr<IDictionaryKeyEvaluator> evaluator;
    EXPECT_EQ(dictionary->CreateKeyEvaluator(evaluator.GetAddressOf()), S_OK);
    for (const auto& [name, value] : values) EXPECT_EQ(evaluator->SetValue(BString(name), Variant(value)), S_OK);
    SAFEARRAY* keys = nullptr;
    EXPECT_EQ(evaluator->GetSymbolKeys(&keys), S_OK);
    std::vector<std::wstring> out;
    for (LONG i = 0; keys && i < static_cast<LONG>(keys->rgsabound[0].cElements); ++i) {
      BSTR key = nullptr;
      // The element comes back as a copy that the caller owns, so it is freed here separately from
      // the array.
      SafeArrayGetElement(keys, &i, &key);
      out.emplace_back(key ? key : L"");
      SysFreeString(key);
    }
    if (keys) SafeArrayDestroy(keys);
    return out;
  }

  fs::path dir_;
  ComPtr<IDictionaryService> service_;
};

TEST_F(DictionaryServiceTest, RulesPickKeys) {
  const BString path = Write("roads.json", R"({"items": [{"name": "motorway", "symbol": {"type": "CIMLineSymbol"}},
      {"name": "track", "symbol": "https://portal.example/items/r/resources/track.json"}],
    "dictionary": {"name": "roads", "attributes": ["class"], "configuration": {"text": "ON"}, "rules": [
      {"when": {"class": "motorway", "gt": "L"}, "keys": ["motorway|primary"]},
      {"when": {"class": "track"}, "keys": ["track", "bridge"]}]}})");
  ComPtr<IDictionary> dictionary;
  ASSERT_EQ(service_->OpenDictionary(path, dictionary.GetAddressOf()), S_OK);
  // In the second case "gt" is missing, so the first rule fails, and the class does not fit the
  // second. In the third, the extra "gt" does no harm, since the "track" rule does not ask for it.
  const struct {
    std::vector<std::pair<const wchar_t*, const wchar_t*>> values;
    std::vector<std::wstring> keys;
  } cases[] = {
      {{{L"class", L"Motorway"}, {L"gt", L"L"}}, {L"motorway|primary"}},
      {{{L"class", L"motorway"}}, {}},
      {{{L"class", L"track"}, {L"gt", L"P"}}, {L"track", L"bridge"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Keys(dictionary, c.values), c.keys);
  BString text, value;
  EXPECT_EQ(dictionary->GetSymbolText(BString(L"motorway"), text.Out()), S_OK);
  EXPECT_EQ(text.str(), L"{\"type\":\"CIMLineSymbol\"}");
  // A symbol named by a resource address comes as that address.
  EXPECT_EQ(dictionary->GetSymbolText(BString(L"track"), text.Out()), S_OK);
  EXPECT_EQ(text.str(), L"https://portal.example/items/r/resources/track.json");
  EXPECT_EQ(dictionary->GetSymbolText(BString(L"none"), text.Out()), S_FALSE);
  EXPECT_EQ(dictionary->GetConfigurationProperty(BString(L"text"), value.Out()), S_OK);
  EXPECT_EQ(value.str(), L"ON");
  VARIANT_BOOL open = VARIANT_FALSE;
  EXPECT_EQ(service_->IsOpen(path, &open), S_OK);
  EXPECT_EQ(open, VARIANT_TRUE);
  EXPECT_EQ(service_->Forget(path), S_OK);
  // The second call finds nothing left to forget, which is S_FALSE and not an error.
  EXPECT_EQ(service_->Forget(path), S_FALSE);
}

TEST_F(DictionaryServiceTest, RefusedDictionariesTable) {
  // The rows follow the order of the checks in ReadDictionary, from the parse down to a rule's
  // keys, and each is otherwise valid up to the point where it should be refused.
  const char* cases[] = {
      "not json",
      R"({"items": []})",
      R"({"dictionary": []})",
      R"({"dictionary": {"attributes": "class", "rules": []}})",
      R"({"dictionary": {"configuration": {"text": 1}, "rules": []}})",
      R"({"dictionary": {}})",
      R"({"dictionary": {"rules": [{"keys": ["a"]}]}})",
      R"({"dictionary": {"rules": [{"when": {"a": 1}, "keys": ["a"]}]}})",
      R"({"dictionary": {"rules": [{"when": {}, "keys": [1]}]}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ComPtr<IDictionary> dictionary;
    // Every pass rewrites the same file name. That works because a refused style is not kept; if
    // it were, later rows would be answered without reading the new text.
    EXPECT_EQ(service_->OpenDictionary(Write("bad.json", text), dictionary.GetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(dictionary);
  }
  ComPtr<IDictionary> none;
  // A missing file gives the same code as a malformed one; only the error text tells them apart.
  EXPECT_EQ(service_->OpenDictionary(BString((dir_ / "missing.json").wstring()), none.GetAddressOf()), E_INVALIDARG);
}

}  // namespace
