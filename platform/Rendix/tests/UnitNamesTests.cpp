/*
 * Checks the keywords units2BString gives for some unit codes, and that -1 and 13 get the same
 * keyword as 0.
 */
#include <gtest/gtest.h>

#include "Rendix/MapServiceHelpers.h"

TEST(UnitNames, KeywordsOfTheUnitCodes) {
  struct Case {
    long code;
    const wchar_t* keyword;
  } cases[] = {{0, L"ovraUnknownUnits"}, {9, L"ovraMeters"},       {11, L"ovraDecimalDegrees"},
               {12, L"ovraDecimeters"},  {13, L"ovraUnknownUnits"}, {-1, L"ovraUnknownUnits"}};
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.keyword), MapServiceHelpers::units2BString(c.code).str());
}
