// Shared state of a workspace on GDAL: the dataset handle and how to open another one.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "Tabulon/Domain.h"
#include "Tabulon/Workspace.h"

namespace tabulon {

struct GdalSource {
  std::string path;  // file or folder; the name of an in-memory workspace
  bool memory = false;
  bool update = false;  // the main handle is open for update
  std::unique_ptr<GDALDataset> dataset;  // main handle (schema, edits)
  std::recursive_mutex lock;  // guards the main handle
  std::map<std::string, std::string> oidNames;  // object id names of in-memory layers
  std::map<std::string, long long> nextOids;  // in memory, object ids count from 1

  // A dataset for one cursor: a new read-only handle for files, the main one in memory.
  GDALDataset* OpenReader(std::unique_ptr<GDALDataset>* owned);
  HRESULT EnsureUpdate();
  bool IsGeoPackage() const;

  // The workspace's domain of that name, one object per name; null when there is none.
  // Call with `lock` held.
  ComPtr<IDomain> Domain(const std::string& name);
  // Adds `domain` to the data source unless a domain of its name is there; false when
  // the data source cannot keep it. Call with `lock` held, open for update.
  bool AddDomain(IDomain* domain, std::string* name);
  // Rows of a query on the main handle, as text (null values as empty text); empty when
  // the query fails, e.g. because the table does not exist. Call with `lock` held.
  std::vector<std::vector<std::string>> Query(const std::string& sql);

 private:
  std::map<std::string, ComPtr<IDomain>> domains_;
};

// 'text' as an SQL literal.
std::string SqlLiteral(const std::string& text);

// An in-memory workspace of its own, known to no factory (record sets).
HRESULT CreatePrivateMemoryWorkspace(IWorkspace** out);

// Gives a new row of ours the object id it is stored under (Store then writes it there).
bool SetNewRowOid(IRow* row, LONGLONG oid);

// A table or feature class over a layer of `source`.
HRESULT CreateTable(std::shared_ptr<GdalSource> source, IWorkspace* workspace, const std::string& layerName, LONG classId,
                    ITable** out);

}  // namespace tabulon
