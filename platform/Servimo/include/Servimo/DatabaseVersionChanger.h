// Scopes that switch the data of a dataset, a map or a request's view to a named geodatabase
// version for their lifetime (Tabulon's IVersionedWorkspace), and switch it back at their end.
#pragma once

#include <utility>
#include <vector>

#include <Qzbase/BString.h>
#include <Servimo/CXMapView.h>
#include <Servimo/MEMap.h>
#include <Tabulon/Table.h>
#include <Tabulon/Versions.h>
#include <ole/comptr.h>

namespace Kesh {

class DatabaseVersionChanger {
 public:
  // An empty or null version changes nothing (status S_OK).
  DatabaseVersionChanger(IDataset* dataset, const wchar_t* version);
  // Every layer and standalone table of the map with data.
  DatabaseVersionChanger(IMEMap* map, const wchar_t* version);
  ~DatabaseVersionChanger();
  DatabaseVersionChanger(const DatabaseVersionChanger&) = delete;
  DatabaseVersionChanger& operator=(const DatabaseVersionChanger&) = delete;

  // Negative when a workspace of the data does not know the version (nothing is then
  // switched); S_OK otherwise.
  HRESULT Status() const { return status_; }

 protected:
  DatabaseVersionChanger() = default;
  // Switches the workspace of each dataset; on the first refusal, what was switched goes back.
  void Change(const std::vector<ComPtr<IDataset>>& datasets, const wchar_t* version);

 private:
  void Restore();
  HRESULT status_ = S_OK;
  std::vector<std::pair<ComPtr<IVersionedWorkspace>, BString>> changed_;  // workspace, version it read
};

// The datasets of a map's layers (at every level) and of its standalone tables.
std::vector<ComPtr<IDataset>> MapDatasets(IMEMap* map, bool withLayers = true, bool withTables = true);

}  // namespace Kesh

// The same for the layers of a request's view, else (no view) for the map; `withTables`
// switches the map's standalone tables too.
class CXDatabaseVersionChanger : public Kesh::DatabaseVersionChanger {
 public:
  CXDatabaseVersionChanger(CXMapView* view, IMEMap* map, const wchar_t* version, bool withTables);
};
