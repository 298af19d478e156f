// Where a feature layer definition's data lives: the local workspace path (resolved against
// the document's folder) and the dataset name.
#pragma once

#include <filesystem>
#include <string>

#include <Modelra/CIM.h>

class DynamicDataSourceManager;
struct DataConnectionCounts;

namespace ovra {

// False when the definition is no feature layer or names no data connection.
bool LayerDataSource(ICIMDefinition* definition, const std::filesystem::path& folder, std::wstring* workspace,
                     std::wstring* dataset);

// Whether the data source manager opens the layer's dataset; the try counts in `counts`
// when given.
bool LayerDataOpens(DynamicDataSourceManager* manager, ICIMDefinition* definition, const std::filesystem::path& folder,
                    DataConnectionCounts* counts = nullptr);

}  // namespace ovra
