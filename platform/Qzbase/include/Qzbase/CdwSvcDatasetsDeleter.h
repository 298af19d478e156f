// Deletes the data-warehouse datasets a map service generated. The warehouse is the folder
// the host configuration names (its "platform" "dataWarehouseDirectory"); a service's
// datasets are kept there under the name of its map document, one per layer and kind:
// <warehouse>/<document name without extension>/mv_<layer id> and .../snapshot_<layer id>,
// each a file or a folder.
#pragma once

#include <cstdint>
#include <vector>

#include "Qzbase/FileSystem.h"

class CdwSvcDatasetsDeleter {
 public:
  // Deletes the materialized views and snapshots of the layers; a dataset already gone is
  // skipped. E_INVALIDARG for a document path without a name; E_FAIL with error info when
  // no warehouse is configured or it is not there, when the service's datasets are held by
  // something that is not a folder, or when a dataset could not be deleted (the others
  // are still deleted).
  static HRESULT DeleteDatasets(const FileSystemPath& document, const std::vector<int32_t>& mvLayers,
                                const std::vector<int32_t>& snapshotLayers);
};
