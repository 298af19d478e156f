// The walk over a map's standalone tables, and the visitor that finds a table whose time is
// in use.
#pragma once

#include <functional>

#include <Servimo/MEMap.h>

namespace ovra {

// Visits the standalone tables of `map` in order; the visitor clears its continue flag to
// stop the walk.
void ForEachStandaloneTable(IMEMap* map, const std::function<void(IMEStandaloneTable*, bool*)>& visit);

// Sets the captured flag at the first table whose time dimension is in use ("useTime") and
// stops the walk there; tables without a time dimension are passed over.
struct FindFlaggedStandaloneTable {
  bool* found;
  void operator()(IMEStandaloneTable* table, bool* continueWalk) const;
};

}  // namespace ovra
