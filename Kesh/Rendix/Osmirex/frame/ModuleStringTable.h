// The module's string table: message texts by id.
#pragma once

#include <Qzbase/StringTable.h>

namespace ovra {
const QzStringTableEntry* ModuleStringTable();
size_t ModuleStringTableSize();
}  // namespace ovra
