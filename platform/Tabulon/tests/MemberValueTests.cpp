/*
 * Runs a table of strings through ExtractMemberValue and checks the return value and both output
 * strings for every row.
 */
#include <string>

#include <gtest/gtest.h>

#include "Tabulon/JSONDeserializerGdbImpl.h"

TEST(ExtractMemberValue, SplitsAtTheFirstColonAndTrims) {
  struct Case {
    const wchar_t* item;
    bool ok;
    const wchar_t* member;
    const wchar_t* value;
  } cases[] = {{L"2:continent = 'Africa'", true, L"2", L"continent = 'Africa'"},
               {L" 3 : t = 'a:b' ", true, L"3", L"t = 'a:b'"},
               {L":x = 1", true, L"", L"x = 1"},
               {L"4:", true, L"4", L""},
               {L"no colon", false, L"", L""},
               {nullptr, false, L"", L""}};
  for (const Case& c : cases) {
    // Both outputs start as "old", so the rows without a colon and with null also show that a
    // failure empties them.
    std::wstring member = L"old", value = L"old";
    EXPECT_EQ(c.ok, JSONDeserializerGdbImpl::ExtractMemberValue(c.item, member, value));
    EXPECT_EQ(c.member, member);
    EXPECT_EQ(c.value, value);
  }
}
