// The display field the platform picks for a table when a layer names none.
#pragma once

#include <Tabulon/Table.h>
#include <ole/oleauto.h>

namespace Kesh {
// `current` when it names a field of `table`; else the first text field whose name holds
// "name" (any letter case), else the first text field, else the object id field; empty
// text without a table or fields. E_POINTER without `name`.
HRESULT GetDefaultDisplayField(const wchar_t* current, ITable* table, BSTR* name);
}  // namespace Kesh
