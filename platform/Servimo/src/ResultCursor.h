// The rows of a computed answer handed out as a read-only geodatabase cursor, for the
// writers that take cursors (the protocol buffer feature collection).
#pragma once

#include <Tabulon/Row.h>

#include "ResultRows.h"

namespace servimo {

// A cursor over `rows` (kept by reference: they must outlive it). Fields: the columns in
// order (the one named `oidField` typed as object id), then the shape field "SHAPE" of
// `geometryType` in `sr` when `shapes` and the rows have shapes.
HRESULT CreateResultCursor(const ResultRows& rows, const std::wstring& oidField, bool shapes, long geometryType,
                           ISpatialReference* sr, ICursor** cursor);

}  // namespace servimo
