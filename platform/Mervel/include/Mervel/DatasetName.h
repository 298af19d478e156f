// The dataset a data connection names, by name alone: its name text and its workspace's path, as
// the raster layers of local maps refer to their data.
#pragma once

#include <optional>
#include <string>

#include <Modelra/CIM.h>

namespace Kesh {

struct DatasetName {
  std::wstring name;
  // The workspace's path ("DATABASE=<path>" of the connection string); absent without one.
  std::optional<std::wstring> workspacePath;
  // A dataset of a folder of raster files: it may be a tile cache or a tile package.
  bool tileCapable = false;
};

// The dataset name of a connection; absent for a null connection or one without a dataset.
std::optional<DatasetName> GetDatasetNameFromDataConnection(ICIMDataConnection* connection);

// Whether a raster dataset name names a function raster (a ".afr" template, any case), whose
// pixels are computed rather than stored.
bool IsFunctionRaster(const wchar_t* datasetName);

}  // namespace Kesh
