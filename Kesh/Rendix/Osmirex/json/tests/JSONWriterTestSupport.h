// CIM objects from their JSON and JSON texts of the writers' output, for the JSON writer
// tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

namespace json_test {

// Both EXPECT checks are non-fatal, so a failed load is reported with its JSON and the caller
// still gets a pointer, which may be null and has to be tested before use.
template <class I = ICIMSymbol>
ComPtr<I> FromJSON(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  if (serializer) {
    EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object)) << json;
  }
  return object.As<I>();
}

// symbolJSON goes in unquoted, so it must be a complete JSON value, such as the text RGB builds
// for a colour.
inline ComPtr<ICIMSymbolReference> Reference(const std::string& symbolJSON) {
  return FromJSON<ICIMSymbolReference>(R"({"type":"CIMSymbolReference","symbol":)" + symbolJSON + "}");
}

// An empty string means a null object, a failed call or no text. An object without members gives
// "{}", so the two outcomes stay apart in a comparison.
inline std::string ToText(IJSONObject* object) {
  BString text;
  if (!object || FAILED(object->ToJSONString(text.Out())) || !text.c_str()) return {};
  return ole::ToUtf8(text.c_str());
}

inline std::string ToText(IJSONArray* array) {
  BString text;
  if (!array || FAILED(array->ToJSONString(text.Out())) || !text.c_str()) return {};
  return ole::ToUtf8(text.c_str());
}

inline std::string RGB(const std::string& values) {
  return R"({"type":"CIMRGBColor","values":[)" + values + "]}";
}

}  // namespace json_test

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include <Qzbase/JSONParse.h>
#include <TestSupport.h>

namespace json_test {

// A strict check of a JSON text: well formed, and no object holds a key twice.
class DuplicateKeyCheck : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DuplicateKeyCheck> {
 public:
  bool StartObject() {
    // One set per open object, innermost last: {"a":{"a":1}} passes because the inner "a" goes
    // into its own set, while {"a":1,"a":2} fails.
    keys_.emplace_back();
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!keys_.back().insert(std::string(text, length)).second) {
      duplicate_ = std::string(text, length);
      // Returning false makes the rapidjson reader stop, so duplicate_ keeps the first repeated
      // key.
      return false;
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    keys_.pop_back();
    return true;
  }
  const std::string& Duplicate() const { return duplicate_; }

 private:
  std::vector<std::set<std::string>> keys_;
  std::string duplicate_;
};

inline ::testing::AssertionResult StrictJSON(const std::string& text) {
  DuplicateKeyCheck check;
  rapidjson::StringStream stream(text.c_str());
  QzJSONParseResult result = QzParseJSON(stream, check);
  // Tested before the parse result, because a repeated key also cuts the parse short and the key's
  // name is the more useful message.
  if (!check.Duplicate().empty()) return ::testing::AssertionFailure() << "key twice: " << check.Duplicate();
  if (!result.Ok()) return ::testing::AssertionFailure() << ole::ToUtf8(result.Reason()) << " in " << text;
  return ::testing::AssertionSuccess();
}

// The sample map document.
inline ComPtr<ICIMMapDocument> SampleDocument() {
  // Binary mode keeps the bytes as stored, without newline translation. A file that can't be
  // opened yields empty text, which then goes to FromJSON.
  std::ifstream in(ovra::test::SamplesDir() / "countries.msd", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FromJSON<ICIMMapDocument>(text);
}

// The layer of the sample document named `name`.
inline ComPtr<ICIMDefinition> SampleLayer(ICIMMapDocument* document, const wchar_t* name) {
  // Null stands for a null document, a failed or empty layer list and a name not found. With equal
  // names the first layer wins.
  ComPtr<IArrayOfCIMDefinition> layers;
  if (!document || FAILED(document->get_LayerDefinitions(layers.GetAddressOf())) || !layers) return nullptr;
  LONG count = 0;
  layers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> layer;
    BString layerName;
    layers->get_Item(i, layer.GetAddressOf());
    if (layer && SUCCEEDED(layer->get_Name(layerName.Out())) && layerName.c_str() &&
        std::wstring(layerName.c_str()) == name)
      return layer;
  }
  return nullptr;
}

}  // namespace json_test
