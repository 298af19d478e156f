/*
 * Feeds query strings to ParseFormInput and checks what it builds: one JSON object text from the
 * parameters, with the format taken out on its own. A second table holds queries that must fail
 * and leave an error text.
 */
#include <string>

#include <gtest/gtest.h>

#include "FormInput.h"

namespace {

TEST(FormInput, ValuesBecomeJSONOrStrings) {
  struct Case {
    const char* query;
    const char* json;
    // Receives the value of f, which stays out of json; aggregate is left out of json too.
    const char* format;
  } cases[] = {
      {"", "{}", ""},
      {"f=pjson", "{}", "pjson"},
      {"level=3&row=-2&scale=1.5e3", R"({"level":3,"row":-2,"scale":1500.0})", ""},
      {"returnUpdates=true&secure=false&x=null", R"({"returnUpdates":true,"secure":false,"x":"null"})", ""},
      {"layers=%5B1%2C2%5D&def=%7B%220%22%3A%22a%3D1%22%7D", R"({"def":{"0":"a=1"},"layers":[1,2]})", ""},
      {"bbox=-10,35,30,60&text=a+b%20c", R"({"bbox":"-10,35,30,60","text":"a b c"})", ""},
      {"v=09&w=1.&name=%C3%A9", R"({"name":"é","v":"09","w":"1."})", ""},  // not JSON numbers
      {"a=1&a=2&&=x&b", R"({"a":2,"b":""})", ""},  // the last of a name wins
      {"q=%22quoted%22%5Cx", R"({"q":"\"quoted\"\\x"})", ""},
      {"aggregate=true&f=json", "{}", "json"},
      // Texts that only begin like JSON stay texts: a list of GUIDs in braces, a where clause
      // opening with a bracketed field name.
      {"globalIds=%7BA1B2C3D4-0000-0000-0000-000000000001%7D%2C%7BB2%7D&where=%5Bname%5D%3D%27a%27",
       R"({"globalIds":"{A1B2C3D4-0000-0000-0000-000000000001},{B2}","where":"[name]='a'"})", ""},
      {"layerDefs=%7Bbroken&layers=[1,2", R"({"layerDefs":"{broken","layers":"[1,2"})", ""},
  };
  for (const Case& c : cases) {
    FormInput input;
    std::string error;
    ASSERT_TRUE(ParseFormInput(c.query, &input, &error)) << c.query << ": " << error;
    // The texts are compared as they stand, so order and number spelling count: def comes before
    // layers, and 1.5e3 is written 1500.0.
    EXPECT_EQ(c.json, input.json) << c.query;
    EXPECT_EQ(c.format, input.format) << c.query;
  }
}

TEST(FormInput, MalformedParametersAreRefused) {
  // Cut or non-hex escapes, bytes that are not UTF-8 (the overlong C0 AF, the surrogate ED A0 80)
  // and an encoded NUL, each tried in values and some in names.
  for (const char* query : {"a=%", "a=%4", "a=%G0", "%zz=1", "a=%FF%FE", "a=%C0%AF", "a=%ED%A0%80",
                            "where=a%00b", "x%00y=1", "text=%00"}) {
    FormInput input;
    std::string error;
    EXPECT_FALSE(ParseFormInput(query, &input, &error)) << query;
    EXPECT_FALSE(error.empty()) << query;
  }
}

}  // namespace
