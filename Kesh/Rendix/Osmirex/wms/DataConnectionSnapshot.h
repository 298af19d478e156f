// The data connections of a request's layers (and of the map's standalone tables), copied
// before the dimension filters point them at other slices and put back when the request
// ends, whatever way it ends.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Carto/ServiceDescription.h>
#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>

struct IMapServer;

namespace ovra {

class DataConnectionSnapshot {
 public:
  // Copies the connections when `enabled`; otherwise holds nothing and restores nothing.
  // `logger` (may be null) hears of a connection that could not be put back, and
  // `onFailedRestore` (may be empty) is called once when one could not.
  DataConnectionSnapshot(const std::vector<LONG>& layerIds, IMapServer* server, IMapServerInfo* info,
                         const std::wstring& mapName, bool enabled, const ServerLogger* logger = nullptr,
                         std::function<void()> onFailedRestore = {});
  ~DataConnectionSnapshot();
  DataConnectionSnapshot(const DataConnectionSnapshot&) = delete;
  DataConnectionSnapshot& operator=(const DataConnectionSnapshot&) = delete;

  // Puts every copy back (once; the destructor then does nothing). False when one could
  // not be put back; that is logged at level 1.
  bool Restore();

  size_t size() const { return layers_.size() + tables_.size(); }

 private:
  ComPtr<IUnknown> Element(bool table, LONG id) const;
  bool PutBack(bool table, LONG id, ICIMDataConnection* copy);

  ComPtr<IMapServer> server_;
  std::wstring mapName_;
  const ServerLogger* logger_;
  std::function<void()> onFailedRestore_;
  std::map<LONG, ComPtr<ICIMDataConnection>> layers_, tables_;
  bool restored_ = false;
};

// A copy of a CIM data connection through the CIM serialiser (null when it fails).
ComPtr<ICIMDataConnection> CopyDataConnection(ICIMDataConnection* connection);

}  // namespace ovra
