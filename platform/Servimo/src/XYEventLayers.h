// Feature layers over XY event connections: a CSV file's rows as points.
#pragma once

#include <filesystem>
#include <string>

#include <Modelra/CIM.h>
#include <Tabulon/Table.h>

namespace servimo {

// The point feature class of an XY event connection (its table connection naming the CSV
// file's folder, relative to `folder`, and name; its X and Y fields; its spatial reference
// JSON). S_FALSE and null for a connection of another kind; a failure with `error` set.
HRESULT OpenXYEventFeatureClass(ICIMDataConnection* connection, const std::filesystem::path& folder,
                                IFeatureClass** featureClass, std::wstring* error);

}  // namespace servimo
