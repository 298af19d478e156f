/*
 * Turns the integers 0 to 6 into literal names, 0 giving ovraDataStatTypecount and 6
 * ovraDataStatTypevar; any other number gives an empty string, never null.
 */
#include "Modelra/DataStatType.h"

const wchar_t* ovraDataStatType_ToString(int type) {
  static const wchar_t* const kLiterals[] = {L"ovraDataStatTypecount",  L"ovraDataStatTypesum", L"ovraDataStatTypemin",
                                             L"ovraDataStatTypemax",    L"ovraDataStatTypeavg",
                                             L"ovraDataStatTypestddev", L"ovraDataStatTypevar"};
  return type >= 0 && type < static_cast<int>(sizeof kLiterals / sizeof kLiterals[0]) ? kLiterals[type] : L"";
}
