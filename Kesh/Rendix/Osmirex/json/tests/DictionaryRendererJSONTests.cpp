// The dictionary renderer's style naming by output mode, field map and configuration.
#include <gtest/gtest.h>

#include <Qzbase/Variant.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::ToText;

// `unsupported` starts at 0, so a 1 seen after the call can only have been put there by the
// writer. The call gets its address straight from this struct.
struct Result {
  HRESULT hr;
  unsigned char unsupported = 0;
  std::string text;
};

// The members are spliced in right after the "type" member, so the text must be empty or begin
// with a comma. `mode` becomes the serializer's output mode, and a null `relativePath` leaves the
// serializer without any options set.
Result Write(const std::string& members, LONG mode, const wchar_t* relativePath = nullptr) {
  auto renderer = FromJSON<ICIMRenderer>(R"({"type":"CIMDictionaryRenderer")" + members + "}");
  JSONSerializerRendix serializer;
  serializer.outputMode = mode;
  if (relativePath) {
    ComPtr<IPropertySet> options = CreateAsPropertySet(CLSID_PropertySet);
    options->SetProperty(BString(L"RelativePath"), Variant(relativePath));
    serializer.SetOptions(options);
  }
  ComPtr<IJSONObject> out = CreateJSONObject();
  Result r;
  // The result code is stored before the object is turned into text, so `text` shows whatever the
  // call left in `out`, including after a result other than S_OK.
  r.hr = serializer.QueryJSONDictionaryRenderer(0, nullptr, renderer, out, &r.unsupported);
  r.text = ToText(out);
  return r;
}

TEST(DictionaryRendererJSON, StyleByOutputMode) {
  const char style[] = R"(,"dictionaryName":"/data/My Styles/Military.STYLX")";
  EXPECT_EQ(R"({"type":"dictionary","stylePath":"file:///data/My Styles/Military.STYLX"})", Write(style, 2).text);
  EXPECT_EQ(R"({"type":"dictionary","stylePath":"My Styles/Military.STYLX"})", Write(style, 2, L"/data").text);
  EXPECT_EQ(R"({"type":"dictionary","url":"https://host/s/Military.stylx"})",
            Write(R"(,"dictionaryName":"https://host/s/Military.stylx")", 0).text);
  EXPECT_EQ(R"({"type":"dictionary","dictionaryName":"mil2525d"})", Write(R"(,"dictionaryName":"mil2525d")", 2).text);
  // A web map cannot name a local style or a dictionary.
  for (const char* local : {R"(,"dictionaryName":"mil2525d")", style}) {
    // Refusal has three signs that must agree: S_FALSE rather than an error code, the unsupported
    // flag raised to 1, and an object that has not even received its "type".
    Result r = Write(local, 0);
    EXPECT_EQ(S_FALSE, r.hr);
    EXPECT_EQ(1, r.unsupported);
    EXPECT_EQ("{}", r.text);
  }
}

// A key that is also in the configuration is moved out of the field map. "model" is in both lists
// here, so only "sidc" remains under "fieldMap".
TEST(DictionaryRendererJSON, FieldMapConfigurationAndScaling) {
  const std::string map = R"(,"dictionaryName":"https://h/s","fieldMap":[
      {"type":"CIMStringMap","key":"sidc","value":"code"},{"type":"CIMStringMap","key":"model","value":"ORDERED"}],
      "configuration":[{"type":"CIMStringMap","key":"model","value":"ORDERED"}])";
  EXPECT_EQ(R"({"type":"dictionary","url":"https://h/s","fieldMap":{"sidc":"code"},"configuration":{"model":"ORDERED"}})",
            Write(map, 0).text);
  // The configuration entry has no value of its own, so the field map's "x" is written for it.
  // "fieldMap" then has nothing left but is still written as an empty object.
  const std::string allConfiguration = R"(,"dictionaryName":"https://h/s","fieldMap":[
      {"type":"CIMStringMap","key":"model","value":"x"}],"configuration":[{"type":"CIMStringMap","key":"model"}],
      "scalingExpressionInfo":{"type":"CIMExpressionInfo","expression":"2"})";
  EXPECT_EQ(R"({"type":"dictionary","url":"https://h/s","fieldMap":{},"configuration":{"model":"x"},)"
            R"("scalingExpressionInfo":{"expression":"2","title":""}})",
            Write(allConfiguration, 0).text);
  // An expression info without an expression adds no member at all.
  EXPECT_EQ(R"({"type":"dictionary","url":"https://h/s"})",
            Write(R"(,"dictionaryName":"https://h/s","scalingExpressionInfo":{"type":"CIMExpressionInfo"})", 0).text);
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  // A null renderer is answered with S_FALSE, a null output object with E_POINTER. Both calls also
  // pass null for the unsupported flag, which callers may leave out.
  EXPECT_EQ(S_FALSE, serializer.QueryJSONDictionaryRenderer(0, nullptr, nullptr, out, nullptr));
  EXPECT_EQ(E_POINTER, serializer.QueryJSONDictionaryRenderer(0, nullptr, FromJSON<ICIMRenderer>(
                                                                              R"({"type":"CIMDictionaryRenderer"})"),
                                                              nullptr, nullptr));
}

}  // namespace
}  // namespace ovra
