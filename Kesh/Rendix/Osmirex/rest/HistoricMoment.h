// "historicMoment" of a request, and the scope that switches the archived data of the
// layers and tables a request reads to that moment for the length of the request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <Qzbase/IJSONObject.h>
#include <Tabulon/Table.h>
#include <ole/comptr.h>

class CXMapView;
class DynamicMapService;

namespace ovra {

// "historicMoment" as milliseconds since 1970 (an integer member); -1 when absent or of
// another kind.
int64_t ReadHistoricMoment(IJSONObject* input);
// Whether "historicMoment" is given (not null, not an empty text) but is no integer: a
// moment that cannot be read is refused rather than answered with the current data.
bool HistoricMomentUnreadable(IJSONObject* input);

// The ids a request's moment applies to: every layer of the map at every level, then every
// standalone table; or the layers of the request's view in the view's order.
std::vector<long> CollectMapLayerAndTableIds(DynamicMapService* engine);
std::vector<long> CollectViewLayerIds(CXMapView* view);

// The moment's ids for a request: none when `moment` is negative, else those of `view`
// when there is one, else the map's.
std::vector<long> HistoricMomentIds(DynamicMapService* engine, CXMapView* view, int64_t moment);

// The data switch a scope works through: the engine's archive state of an id and the
// workspace's moment setting of the table behind it.
class HistoricMomentTarget {
 public:
  virtual ~HistoricMomentTarget() = default;
  virtual bool IsDataArchived(long id) = 0;
  // The table of `id` (ITable, the engine's virtual table kept for the switch back).
  virtual ComPtr<ITable> VirtualTable(long id) = 0;
  // S_OK exactly when the data of `id` now read the moment `oleDate`.
  virtual HRESULT SwitchToMoment(long id, double oleDate) = 0;
  virtual void SwitchBack(long id, ITable* virtualTable) = 0;
};

// The switch over a map engine: the historical moment of the workspace of each archived
// table (Tabulon's IHistoricalWorkspace).
std::unique_ptr<HistoricMomentTarget> EngineHistoricMomentTarget(DynamicMapService* engine);

class HistoricMomentScope {
 public:
  // Does nothing for a moment of 0 or less, or without an engine.
  HistoricMomentScope(DynamicMapService* engine, int64_t moment, const std::vector<long>& ids);
  // The same through `target` (owned).
  HistoricMomentScope(std::unique_ptr<HistoricMomentTarget> target, int64_t moment, const std::vector<long>& ids);
  // Switches every recorded id back, in ascending id.
  ~HistoricMomentScope();
  HistoricMomentScope(const HistoricMomentScope&) = delete;
  HistoricMomentScope& operator=(const HistoricMomentScope&) = delete;

  // The ids switched (each once), ascending.
  std::vector<long> SwitchedIds() const;

 private:
  void Switch(int64_t moment, const std::vector<long>& ids);
  std::unique_ptr<HistoricMomentTarget> target_;
  std::map<long, ComPtr<ITable>> switched_;
};

}  // namespace ovra
