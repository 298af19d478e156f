/*
 * Lets a request read archived tables as they were at a past moment and puts them back afterwards.
 * The readers take the moment from the input, the collectors list the ids it applies to, and the
 * scope switches the archived ones among them through a target. The engine's target does so by
 * setting the moment on the workspace behind a table. That setting outlasts a single read, so a
 * scope must live until the last row is read, and the engine must outlive the scope.
 */
#include "rest/HistoricMoment.h"

#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <Tabulon/Archives.h>
#include <Tabulon/Workspace.h>

namespace ovra {
namespace {

class EngineTarget : public HistoricMomentTarget {
 public:
  explicit EngineTarget(DynamicMapService* engine) : engine_(engine) {}
  bool IsDataArchived(long id) override { return engine_ && engine_->IsDataArchived(id); }
  ComPtr<ITable> VirtualTable(long id) override {
    return engine_ ? ComPtr<ITable>(engine_->GetVirtualTable(id)) : ComPtr<ITable>();
  }
  // The workspace of the table behind the id reads its archived tables at the moment.
  HRESULT SwitchToMoment(long id, double oleDate) override {
    ComPtr<IHistoricalWorkspace> history = HistoryOf(id);
    // S_FALSE stands for a workspace without history. Only S_OK makes the scope record the id, so
    // such an id is not switched back either.
    return history ? history->put_HistoricalMoment(oleDate) : S_FALSE;
  }
  void SwitchBack(long id, ITable*) override {
    // The workspace is looked up again by id, and a moment of 0 ends the historical reading. The
    // table passed in is not needed here.
    if (ComPtr<IHistoricalWorkspace> history = HistoryOf(id)) history->put_HistoricalMoment(0);
  }

 private:
  // Goes from table to dataset to workspace to its history interface. A gap anywhere on the way
  // gives null, which the callers take as nothing to switch.
  ComPtr<IHistoricalWorkspace> HistoryOf(long id) const {
    ComPtr<IDataset> dataset = engine_ ? ComPtr<ITable>(engine_->Table(id)).As<IDataset>() : nullptr;
    ComPtr<IWorkspace> workspace;
    if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return nullptr;
    return workspace.As<IHistoricalWorkspace>();
  }
  DynamicMapService* engine_;
};

}  // namespace

int64_t ReadHistoricMoment(IJSONObject* input) {
  LONGLONG moment = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  ComPtr<IJSONObjectInt64> extended = input ? ComPtr<IJSONObject>(input).As<IJSONObjectInt64>() : nullptr;
  // Other negative numbers are returned as given; the code that collects ids treats each negative
  // moment like an absent one.
  if (!extended || FAILED(extended->GetInt64(BString(L"historicMoment"), &moment, &found)) || found != VARIANT_TRUE)
    return -1;
  return moment;
}

// An absent member, null and "" give false, as does an integer such as 1700000000000; a text such
// as "abc" gives true.
bool HistoricMomentUnreadable(IJSONObject* input) {
  VARIANT value;
  VariantInit(&value);
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!input || FAILED(input->GetValue(BString(L"historicMoment"), &value, &found)) || found != VARIANT_TRUE) return false;
  // An empty text is a parameter left blank, as forms send them.
  const bool blank = value.vt == VT_BSTR && (!value.bstrVal || !*value.bstrVal);
  const bool unreadable = value.vt != VT_NULL && value.vt != VT_EMPTY && !blank && ReadHistoricMoment(input) == -1;
  // The value owns its text, so it is cleared only after the blank test has read it.
  VariantClear(&value);
  return unreadable;
}

std::vector<long> CollectMapLayerAndTableIds(DynamicMapService* engine) {
  std::vector<long> ids;
  if (!engine || !engine->GetMap()) return ids;
  ids = engine->LayerIds();
  for (long id : engine->TableIds()) ids.push_back(id);
  return ids;
}

std::vector<long> CollectViewLayerIds(CXMapView* view) {
  std::vector<long> ids;
  if (!view) return ids;
  std::vector<CXViewLayer*> layers;
  view->GetViewLayers(&IID_IMELayer, true, true, layers, -1.0);
  for (CXViewLayer* layer : layers)
    if (layer) ids.push_back(layer->Number());
  return ids;
}

std::vector<long> HistoricMomentIds(DynamicMapService* engine, CXMapView* view, int64_t moment) {
  // 0 is not negative, so its ids are still collected; the scope then ignores them.
  if (moment < 0) return {};
  return view ? CollectViewLayerIds(view) : CollectMapLayerAndTableIds(engine);
}

std::unique_ptr<HistoricMomentTarget> EngineHistoricMomentTarget(DynamicMapService* engine) {
  return std::make_unique<EngineTarget>(engine);
}

HistoricMomentScope::HistoricMomentScope(DynamicMapService* engine, int64_t moment, const std::vector<long>& ids)
    : target_(engine ? EngineHistoricMomentTarget(engine) : nullptr) {
  Switch(moment, ids);
}

HistoricMomentScope::HistoricMomentScope(std::unique_ptr<HistoricMomentTarget> target, int64_t moment,
                                         const std::vector<long>& ids)
    : target_(std::move(target)) {
  Switch(moment, ids);
}

// Each archived id is switched on its own. The milliseconds become an OLE date in days: 86400000,
// one day after the start of 1970, is 25570.
void HistoricMomentScope::Switch(int64_t moment, const std::vector<long>& ids) {
  if (!target_ || moment <= 0) return;
  const double date = ConvertFromJStime(static_cast<double>(moment));
  for (long id : ids) {
    if (!target_->IsDataArchived(id)) continue;
    // The table is fetched before the switch, and the map keeps one entry per id, so an id listed
    // twice is switched back once.
    ComPtr<ITable> virtualTable = target_->VirtualTable(id);
    // A switch that fails leaves the data as they are; the request goes on.
    if (target_->SwitchToMoment(id, date) == S_OK) switched_[id] = virtualTable;
  }
}

HistoricMomentScope::~HistoricMomentScope() {
  // Only recorded ids are touched; one whose switch failed is left alone.
  for (auto& [id, table] : switched_) target_->SwitchBack(id, table.get());
}

std::vector<long> HistoricMomentScope::SwitchedIds() const {
  std::vector<long> ids;
  for (const auto& entry : switched_) ids.push_back(entry.first);
  return ids;
}

}  // namespace ovra
