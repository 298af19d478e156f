/*
 * Walks a map's standalone tables by index until a visitor ends the walk; the visitor here looks
 * for a table whose time is in use.
 */
#include "rest/StandaloneTableWalk.h"

#include <Modelra/CIM.h>

namespace ovra {

void ForEachStandaloneTable(IMEMap* map, const std::function<void(IMEStandaloneTable*, bool*)>& visit) {
  ComPtr<IMEStandaloneTableContainer> tables = ComPtr<IMEMap>(map).As<IMEStandaloneTableContainer>();
  LONG count = 0;
  // A map without the container interface or a failed count means no visits, not an error.
  if (!tables || FAILED(tables->get_StandaloneTableCount(&count))) return;
  bool go = true;
  for (LONG i = 0; go && i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    if (SUCCEEDED(tables->get_StandaloneTable(i, &table)) && table) visit(table, &go);
  }
}

// `*found` is written only on a match, so the caller must start it at false.
void FindFlaggedStandaloneTable::operator()(IMEStandaloneTable* table, bool* continueWalk) const {
  ComPtr<ICIMTimeDimension> dimension;
  VARIANT_BOOL inUse = VARIANT_FALSE;
  if (!table || table->get_TimeDimension(&dimension) != S_OK || !dimension || FAILED(dimension->get_UseTime(&inUse)) ||
      inUse != VARIANT_TRUE)
    return;
  *found = true;
  *continueWalk = false;
}

}  // namespace ovra
