/*
 * Deletes the datasets generated for chosen layers of a document, found under the configured
 * warehouse in a folder named after the document's stem. For "roads.mxd", materialized layer 3 is
 * warehouse/roads/mv_3.
 */
#include "Qzbase/CdwSvcDatasetsDeleter.h"

#include <string>

#include "Qzbase/HostConfiguration.h"
#include "Qzbase/String.h"
#include "host/HostState.h"

namespace fs = std::filesystem;

HRESULT CdwSvcDatasetsDeleter::DeleteDatasets(const FileSystemPath& document, const std::vector<int32_t>& mvLayers,
                                              const std::vector<int32_t>& snapshotLayers) {
  std::string name = document.stem().string();
  // With "." or ".." the path below would be the warehouse itself or its parent.
  if (name.empty() || name == "." || name == "..") return E_INVALIDARG;
  std::shared_ptr<const HostConfiguration> c = QzGetHostConfiguration();
  if (!c || c->platform.dataWarehouseDirectory.empty())
    return QzHostError(E_FAIL, L"No data warehouse is configured.");
  fs::path warehouse = ole::ToUtf8(c->platform.dataWarehouseDirectory);
  std::error_code ec;
  if (!fs::is_directory(warehouse, ec))
    return QzHostError(E_FAIL, String::Format(L"The data warehouse %S cannot be reached.", warehouse.c_str()));
  fs::path datasets = warehouse / name;
  // symlink_status does not follow links, so a link in place of the folder is refused below.
  fs::file_status status = fs::symlink_status(datasets, ec);
  if (!fs::exists(status)) return S_OK;  // nothing was generated, or it is all gone
  if (!fs::is_directory(status))
    return QzHostError(E_FAIL, String::Format(L"%S does not hold datasets.", datasets.c_str()));

  HRESULT result = S_OK;
  auto drop = [&](const char* kind, int32_t layer) {
    fs::path dataset = datasets / (kind + std::to_string(layer));
    std::error_code removeError;
    // A dataset that is already gone is no error. After a failure the remaining layers are still
    // tried, and the first failure is returned.
    fs::remove_all(dataset, removeError);
    if (removeError && SUCCEEDED(result))
      result = QzHostError(E_FAIL, String::Format(L"The dataset %S could not be deleted: %S.", dataset.c_str(),
                                                  removeError.message().c_str()));
  };
  for (int32_t layer : mvLayers) drop("mv_", layer);
  for (int32_t layer : snapshotLayers) drop("snapshot_", layer);
  return result;
}
