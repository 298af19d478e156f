// Where a feature layer definition's data lives: the local workspace path (resolved against
// the document's folder) and the dataset name.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <Modelra/CIM.h>
#include <Tabulon/Workspace.h>
#include <ole/comptr.h>

class DynamicDataSourceManager;
struct DataConnectionCounts;

namespace ovra {

// False when the definition is no feature layer or names no data connection.
bool LayerDataSource(ICIMDefinition* definition, const std::filesystem::path& folder, std::wstring* workspace,
                     std::wstring* dataset);

// Whether the data source manager opens the layer's dataset; the try counts in `counts`
// when given. `opened` carries the workspaces of one pass over a map's layers, so that
// their common GeoPackage or folder is opened once (DynamicDataSourceManager.h).
bool LayerDataOpens(DynamicDataSourceManager* manager, ICIMDefinition* definition, const std::filesystem::path& folder,
                    DataConnectionCounts* counts = nullptr,
                    std::map<std::wstring, ComPtr<IWorkspace>>* opened = nullptr);

}  // namespace ovra
