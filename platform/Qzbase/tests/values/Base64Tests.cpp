#include <gtest/gtest.h>

#include <string>

#include <Qzbase/Base64.h>

namespace {

TEST(Base64, RoundTripsAndDecodesPaddedTexts) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, QzBase64Encode(c.bytes));
    std::string out = "stale";
    ASSERT_TRUE(QzBase64Decode(c.text, &out));
    EXPECT_EQ(c.bytes, out);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  std::string back;
  ASSERT_TRUE(QzBase64Decode(QzBase64Encode(all), &back));
  EXPECT_EQ(all, back);
}

TEST(Base64, RefusesMalformedTexts) {
  const char* cases[] = {
      "Zm9v!A==",   // character outside the alphabet
      "Zm9v YmFy",  // space
      "Zm9v\nYmFy", // line break
      "Zm-_",       // URL-safe alphabet
      "Zm\x80v",    // byte above ASCII
      "Zg",         // truncated, no padding
      "Zm9",        // truncated
      "Zm9vY",      // one digit past a group
      "Zg=",        // short padding
      "Z===",       // three padding characters
      "====",       // padding only
      "Zg==Zm8=",   // padding inside the text
      "Zm=v",       // padding between digits
      "Zh==",       // set bits after the last byte
      "Zm9=",       // set bits after the last byte
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string out = "stale";
    EXPECT_FALSE(QzBase64Decode(text, &out));
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
