// A CSV file of X and Y fields as a point feature class.
#pragma once

#include <cstddef>

#include <Formix/SpatialReference.h>
#include <ole/oleauto.h>

#include "Tabulon/Table.h"

namespace tabulon {

inline constexpr size_t kMaxXYEventFileBytes = 64u << 20;
inline constexpr long kMaxXYEventRows = 1000000;

// The rows of the CSV file at `path` (read by GDAL's driver of the ".csv" extension, field
// types detected) copied into an in-memory point feature class of its own in `sr` (may be
// null): every column as a field, each row a point at its `xField` and `yField` values
// (names matched ignoring case); a row whose values are no numbers has no shape. Missing
// files, files past kMaxXYEventFileBytes or kMaxXYEventRows rows, and files without either
// field are E_INVALIDARG with a message naming the file (and the field).
HRESULT OpenXYEventFeatureClass(const wchar_t* path, const wchar_t* xField, const wchar_t* yField,
                                ISpatialReference* sr, IFeatureClass** featureClass);

}  // namespace tabulon
