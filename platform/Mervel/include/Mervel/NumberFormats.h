// The classic number format of a field, from the numeric format its display table
// definition gives it.
#pragma once

#include <Carto/NumberFormat.h>
#include <Modelra/CIM.h>
#include <Tabulon/Table.h>

namespace Kesh {

// The field description of `field` in `display` (the name compared without the table's
// qualifier and without regard to case), when it has a numeric format: a new classic
// numeric format with its rounding, separator and padding. `format` gets null (S_FALSE)
// when there is none; E_POINTER without `format`; the creation's failure.
HRESULT Get9xNumberFormat(ICIMDisplayTableDefinition* display, ITable* table, const wchar_t* field,
                          INumberFormat** format);

}  // namespace Kesh
