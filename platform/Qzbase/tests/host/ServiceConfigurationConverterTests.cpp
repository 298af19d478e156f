// The service configuration converter: configuration JSON to admin configurations (names,
// properties, extensions with their enabled flags) and back; JSON it must refuse.
#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/ServiceConfigurationConverter.h"
#include "Qzbase/Variant.h"

namespace {

// The result of the creation is not reported, so a failure shows as a null pointer; callers assert
// on it before use.
ComPtr<IServiceConfigurationConverter> Converter() {
  ComPtr<IServiceConfigurationConverter> converter;
  QzCreateInstance(CLSID_ConfigurationConverter, nullptr, CLSCTX_ALL, IID_IServiceConfigurationConverter,
                   converter.OutVoid());
  return converter;
}

// Turns a property into text so that a single comparison checks value and kind. The brackets keep
// a boolean true, "(true)", apart from the string "true". Only S_OK counts as found, so a success
// code such as S_FALSE also gives "(none)".
std::wstring Property(IPropertySet* set, const wchar_t* name) {
  Variant value;
  if (!set || set->GetProperty(BString(name), &value) != S_OK) return L"(none)";
  if (value.vt == VT_BSTR) return value.bstrVal;
  if (value.vt == VT_BOOL) return value.boolVal ? L"(true)" : L"(false)";
  if (value.vt == VT_I4) return std::to_wstring(value.lVal);
  if (value.vt == VT_R8) return std::to_wstring(value.dblVal);
  return L"(other)";
}

TEST(ServiceConfigurationConverter, ReadsNamePropertiesAndExtensions) {
  ComPtr<IServiceConfigurationConverter> converter = Converter();
  ASSERT_TRUE(converter);
  ComPtr<IServerObjectConfiguration> configuration;
  // The folder is not part of the JSON but a separate argument; the name b and the folder a are
  // joined to a/b. The four extensions cover the enabled flag as a string, as a boolean, as
  // another word and left out.
  ASSERT_EQ(S_OK, converter->ToConfiguration(BString(LR"({"serviceName": "b",
      "properties": {"filePath": "/d/b.msd", "maxRecordCount": 7, "ratio": 0.5, "flag": true, "gone": null,
                     "nested": {"x": [1, 2]}},
      "extensions": [{"typeName": "WMSServer", "enabled": "TRUE", "properties": {"title": "B"}},
                     {"typeName": "KmlServer", "enabled": false},
                     {"typeName": "Other", "enabled": "no"},
                     {"typeName": "Plain"}]})"),
                                             BString(L"a"), configuration.GetAddressOf()));
  BString name, type;
  configuration->get_Name(name.Out());
  configuration->get_TypeName(type.Out());
  EXPECT_EQ(L"a/b", name.str());
  // The JSON names no type, so this is the default.
  EXPECT_EQ(L"MapServer", type.str());
  ComPtr<IPropertySet> properties;
  ASSERT_EQ(S_OK, configuration->get_Properties(properties.GetAddressOf()));
  EXPECT_EQ(L"/d/b.msd", Property(properties.get(), L"filePath"));
  EXPECT_EQ(L"7", Property(properties.get(), L"maxRecordCount"));
  EXPECT_EQ(L"(true)", Property(properties.get(), L"flag"));
  // A null member is dropped, not stored as an empty value.
  EXPECT_EQ(L"(none)", Property(properties.get(), L"gone"));
  // A nested object is kept as a string of compact JSON, which is why the blank inside [1, 2] is
  // gone.
  EXPECT_EQ(LR"({"x":[1,2]})", Property(properties.get(), L"nested"));

  ComPtr<IServerObjectConfiguration2> flags = configuration.As<IServerObjectConfiguration2>();
  ASSERT_TRUE(flags);
  // The string "TRUE" enables despite its capitals, "no" disables, and an extension that says
  // nothing is enabled.
  const std::pair<const wchar_t*, VARIANT_BOOL> expected[] = {
      {L"WMSServer", VARIANT_TRUE}, {L"KmlServer", VARIANT_FALSE}, {L"Other", VARIANT_FALSE}, {L"Plain", VARIANT_TRUE}};
  for (const auto& [extension, enabled] : expected) {
    // 2 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that succeeds without
    // writing the flag fails the comparison.
    VARIANT_BOOL is = 2;
    EXPECT_EQ(S_OK, flags->get_ExtensionEnabled(BString(extension), &is)) << BString(extension).ToUtf8();
    EXPECT_EQ(enabled, is) << BString(extension).ToUtf8();
  }
  VARIANT_BOOL is = VARIANT_TRUE;
  // An extension that was not configured is an error; the default of enabled applies only to those
  // that are listed.
  EXPECT_EQ(E_INVALIDARG, flags->get_ExtensionEnabled(BString(L"Missing"), &is));
  ComPtr<IPropertySet> wms;
  ASSERT_EQ(S_OK, configuration->get_ExtensionProperties(BString(L"WMSServer"), wms.GetAddressOf()));
  EXPECT_EQ(L"B", Property(wms.get(), L"title"));

  // Back to JSON and in again: the same configuration.
  BString json;
  // Given the same folder, the way back removes it again, so a/b is written as b. Writing a/b here
  // would give a/a/b when the JSON is read in once more.
  ASSERT_EQ(S_OK, converter->ToJSON(configuration.get(), BString(L"a"), json.Out()));
  EXPECT_NE(std::wstring::npos, json.str().find(LR"("serviceName":"b")")) << json.ToUtf8();
  ComPtr<IServerObjectConfiguration> again;
  ASSERT_EQ(S_OK, converter->ToConfiguration(json, BString(L"a"), again.GetAddressOf())) << json.ToUtf8();
  BString againName;
  again->get_Name(againName.Out());
  EXPECT_EQ(L"a/b", againName.str());
  ComPtr<IPropertySet> againProperties;
  again->get_Properties(againProperties.GetAddressOf());
  VARIANT_BOOL equal = VARIANT_FALSE;
  // Compares the whole sets, so ratio and the nested text, which have no check of their own on the
  // second reading, are covered as well.
  properties->IsEqual(againProperties.get(), &equal);
  EXPECT_EQ(VARIANT_TRUE, equal);
  is = VARIANT_TRUE;
  again.As<IServerObjectConfiguration2>()->get_ExtensionEnabled(BString(L"KmlServer"), &is);
  EXPECT_EQ(VARIANT_FALSE, is);
}

TEST(ServiceConfigurationConverter, RefusesWhatIsNoConfiguration) {
  // The 600 brackets are balanced, so the text is well-formed and its depth is the only reason to
  // refuse it.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // The cases go from the outside in: broken or wrong top-level JSON, wrong types for the known
  // members, an extension without a usable type name, and wrong types inside an extension. The
  // flag as the number 1 is refused, although the string "no" above is read as false.
  const std::wstring cases[] = {
      L"{\"properties\": {",
      L"[1, 2]",
      L"{\"properties\": []}",
      L"{\"serviceName\": 3}",
      L"{\"serviceName\": \"\", \"type\": \"MapServer\"}",
      L"{\"extensions\": {}}",
      L"{\"extensions\": [3]}",
      L"{\"extensions\": [{\"properties\": {}}]}",
      L"{\"extensions\": [{\"typeName\": \"\"}]}",
      L"{\"extensions\": [{\"typeName\": \"W\", \"enabled\": 1}]}",
      L"{\"extensions\": [{\"typeName\": \"W\", \"properties\": \"x\"}]}",
      L"{\"properties\": {\"x\": " + std::wstring(deep.begin(), deep.end()) + L"}}",
  };
  ComPtr<IServiceConfigurationConverter> converter = Converter();
  ASSERT_TRUE(converter);
  for (const std::wstring& text : cases) {
    ComPtr<IServerObjectConfiguration> configuration;
    const HRESULT hr = converter->ToConfiguration(BString(text.c_str()), BString(L""), configuration.GetAddressOf());
    // The message is cut to 80 bytes because the deeply nested case alone is over 1200 characters
    // long.
    EXPECT_EQ(E_INVALIDARG, hr) << BString(text.c_str()).ToUtf8().substr(0, 80);
    // A refusal must not hand out a partly filled configuration.
    EXPECT_FALSE(configuration);
  }
  BString json;
  EXPECT_EQ(E_INVALIDARG, converter->ToJSON(nullptr, BString(L""), json.Out()));
}

// The host configuration is stricter than the converter: its enabled flag must be a JSON boolean,
// so the string "no", which the converter reads as false, fails the parse here.
TEST(HostConfiguration, ExtensionsAreEnabledUnlessTheySayOtherwise) {
  HostConfiguration c;
  ASSERT_EQ(S_OK, HostConfiguration::Parse(R"({"services": [{"name": "s", "extensions": [
      {"name": "A"}, {"name": "B", "enabled": false}]}]})", &c));
  // Asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(2u, c.services[0].extensions.size());
  EXPECT_TRUE(c.services[0].extensions[0].enabled);
  EXPECT_FALSE(c.services[0].extensions[1].enabled);
  EXPECT_EQ(E_INVALIDARG, HostConfiguration::Parse(R"({"services": [{"name": "s", "extensions": [
      {"name": "A", "enabled": "no"}]}]})", &c));
}

TEST(HostConfiguration, ServicesAreEnabledUnlessTheySayOtherwise) {
  HostConfiguration c;
  ASSERT_EQ(S_OK, HostConfiguration::Parse(R"({"services": [{"name": "a"}, {"name": "b", "enabled": false},
      {"name": "c", "enabled": true}]})", &c));
  ASSERT_EQ(3u, c.services.size());
  EXPECT_TRUE(c.services[0].enabled);
  EXPECT_FALSE(c.services[1].enabled);
  EXPECT_TRUE(c.services[2].enabled);
  // A null is not the same as a missing flag: leaving enabled out means true, while writing null
  // is refused like any other wrong type.
  for (const char* enabled : {"\"false\"", "0", "null"})
    EXPECT_EQ(E_INVALIDARG,
              HostConfiguration::Parse(std::string(R"({"services": [{"name": "a", "enabled": )") + enabled + "}]}", &c))
        << enabled;
}

}  // namespace
