// Statistic kinds of aggregated cells and their enumeration literals.
#pragma once

enum ovraDataStatType : int {
  ovraDataStatTypecount = 0,
  ovraDataStatTypesum = 1,
  ovraDataStatTypemin = 2,
  ovraDataStatTypemax = 3,
  ovraDataStatTypeavg = 4,
  ovraDataStatTypestddev = 5,
  ovraDataStatTypevar = 6,
};

// The literal of a value ("ovraDataStatTypesum"); "" for a value outside the enumeration.
const wchar_t* ovraDataStatType_ToString(int type);
