// The "timeRelation" keyword of the query operations: how a feature's time extent must
// relate to the request's time window.
#pragma once

#include <cstdint>

#include <Qzbase/IJSONObject.h>

namespace ovra {

// 0 overlaps, 1 overlaps the start and ends within, 2 starts within and overlaps the
// end, 3 within.
enum QueryTimeRelation : int32_t {
  kTimeRelationOverlaps = 0,
  kTimeRelationOverlapsStartWithinEnd = 1,
  kTimeRelationAfterStartOverlapsEnd = 2,
  kTimeRelationWithin = 3,
};

// Reads "timeRelation" (keywords in any letter case). A known keyword writes `*code` and
// sets `*given`; anything else, an empty text or an absent member leaves both as the
// caller set them, as does a null input.
void ParseTimeRelation(IJSONObject* input, int32_t* code, bool* given);

}  // namespace ovra
