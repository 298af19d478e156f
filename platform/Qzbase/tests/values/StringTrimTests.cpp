/*
 * Checks trimming a set of characters from the left end and another from the right, with one table
 * of texts and results.
 */
#include <gtest/gtest.h>

#include "Qzbase/String.h"

namespace {

TEST(StringTrim, LeftAndRightWithASet) {
  struct Case {
    const wchar_t* text;
    const wchar_t* left;
    const wchar_t* right;
    const wchar_t* expected;
  } cases[] = {
      {L"<<name>>", L"<", L">", L"name"},
      {L"<a>b>", L"<", L">", L"a>b"},  // only the ends are trimmed
      {L"<><>", L"<", L">", L"><"},
      {L"<<<", L"<", L">", L""},
      {L">>>", L"<", L">", L""},
      {L"", L"<", L">", L""},
      {L"  x\t", L" \t", L" \t", L"x"},
      {L"<x>", L"", nullptr, L"<x>"},  // an empty or null set removes nothing
      {L"abcba", L"ab", L"ab", L"c"},
  };
  for (const Case& c : cases) {
    String text(c.text);
    // The right trim works on what the left one leaves: "<><>" becomes "><>" and then "><".
    text.TrimLeft(c.left).TrimRight(c.right);
    EXPECT_EQ(std::wstring(c.expected), text.str()) << ole::ToUtf8(c.text);
  }
}

}  // namespace
