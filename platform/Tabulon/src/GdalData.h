// Shared state of a workspace on GDAL: the dataset handle and how to open another one.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "Tabulon/Workspace.h"

namespace tabulon {

struct GdalSource {
  std::string path;  // file or folder; the name of an in-memory workspace
  bool memory = false;
  bool update = false;  // the main handle is open for update
  std::unique_ptr<GDALDataset> dataset;  // main handle (schema, edits)
  std::recursive_mutex lock;  // guards the main handle

  // A dataset for one cursor: a new read-only handle for files, the main one in memory.
  GDALDataset* OpenReader(std::unique_ptr<GDALDataset>* owned);
  HRESULT EnsureUpdate();
};

// A table or feature class over a layer of `source`.
HRESULT CreateTable(std::shared_ptr<GdalSource> source, IWorkspace* workspace, const std::string& layerName, LONG classId,
                    ITable** out);

}  // namespace tabulon
