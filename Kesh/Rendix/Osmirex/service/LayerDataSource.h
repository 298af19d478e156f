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
struct IMELayer;
struct IMEMap;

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

// Whether the map opened the layer's dataset as the connection check opens it: the same
// dataset of the same GeoPackage or folder, through the factory the check takes for it.
// The check would then open it too, so the data is not opened again to learn so; the
// map's workspace goes into `*shared` (when given) under the path the check opens.
bool LayerDataOpenedAsCheckOpens(IMELayer* layer, ICIMDefinition* definition, const std::filesystem::path& folder,
                                 std::map<std::wstring, ComPtr<IWorkspace>>* shared = nullptr);

// The workspaces the map's layers opened as the check opens them, by the check's path:
// the check reads a file that is still there through them rather than open it again.
void MapWorkspacesForCheck(IMEMap* map, const std::filesystem::path& folder,
                           std::map<std::wstring, ComPtr<IWorkspace>>* shared);

}  // namespace ovra
