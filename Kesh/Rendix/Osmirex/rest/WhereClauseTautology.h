// Where clauses that select every row: a comparison of a value with itself.
#pragma once

#include <Tabulon/Table.h>

namespace ovra {

// True when the whole clause is "A = A" (letter case ignored) with A a number literal or
// a field of `table` that cannot be null; "F = F" on a nullable field is kept, since its
// NULL rows do not pass it.
bool IsSelfComparisonTautology(const wchar_t* where, ITable* table);

}  // namespace ovra
