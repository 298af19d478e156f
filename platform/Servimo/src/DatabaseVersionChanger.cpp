/*
 * Switches the versioned workspaces behind a set of datasets to a named version and puts them back
 * when the object is destroyed. The datasets come from a single dataset, a map or the layers of a
 * view. Change records the former version of each workspace as it goes, and Restore, run by the
 * destructor or after a failure, walks that record backwards.
 */
#include "Servimo/DatabaseVersionChanger.h"

#include <Tabulon/Workspace.h>

namespace Kesh {
namespace {

ComPtr<IDataset> LayerDataset(IMELayer* layer) {
  ComPtr<IFeatureClass> featureClass;
  if (!layer || FAILED(layer->get_FeatureClass(&featureClass)) || !featureClass) return nullptr;
  return featureClass.As<IDataset>();
}

// The container may be the map or one of its layers; one that holds no standalone tables adds
// nothing.
void AddTables(IUnknown* container, std::vector<ComPtr<IDataset>>& out) {
  ComPtr<IMEStandaloneTableContainer> tables = ComPtr<IUnknown>(container).As<IMEStandaloneTableContainer>();
  LONG count = 0;
  if (!tables || FAILED(tables->get_StandaloneTableCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMEStandaloneTable> table;
    ComPtr<ITable> data;
    if (SUCCEEDED(tables->get_StandaloneTable(i, &table)) && table && SUCCEEDED(table->get_DataSource(&data)) && data)
      if (ComPtr<IDataset> dataset = data.As<IDataset>()) out.push_back(dataset);
  }
}

}  // namespace

// Duplicates are not removed: two layers over one feature class give two entries, and Restore is
// written to cope with that.
std::vector<ComPtr<IDataset>> MapDatasets(IMEMap* map, bool withLayers, bool withTables) {
  std::vector<ComPtr<IDataset>> out;
  ComPtr<IMELayerContainer> layers = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  ComPtr<IEnumMELayer> all;
  if (layers && SUCCEEDED(layers->GetLayers(nullptr, VARIANT_TRUE, &all)) && all) {
    all->Reset();
    ComPtr<IMELayer> layer;
    while (all->Next(&layer) == S_OK && layer) {
      if (ComPtr<IDataset> dataset = withLayers ? LayerDataset(layer) : nullptr) out.push_back(dataset);
      if (withTables) AddTables(layer, out);
      // Emptied so that the loop condition tests what the next call delivers and not the layer
      // left from this round.
      layer = nullptr;
    }
  }
  if (withTables) AddTables(map, out);
  return out;
}

DatabaseVersionChanger::DatabaseVersionChanger(IDataset* dataset, const wchar_t* version) {
  Change({ComPtr<IDataset>(dataset)}, version);
}

DatabaseVersionChanger::DatabaseVersionChanger(IMEMap* map, const wchar_t* version) { Change(MapDatasets(map), version); }

DatabaseVersionChanger::~DatabaseVersionChanger() { Restore(); }

// All or nothing. Datasets without a workspace are skipped, but a workspace that is not versioned
// counts as a failure with E_NOINTERFACE, and every switch made so far is undone. The code stays
// in status_. A null or empty version leaves everything as it is.
void DatabaseVersionChanger::Change(const std::vector<ComPtr<IDataset>>& datasets, const wchar_t* version) {
  if (!version || !*version) return;
  const BString name(version);
  for (const ComPtr<IDataset>& dataset : datasets) {
    ComPtr<IWorkspace> workspace;
    if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) continue;
    ComPtr<IVersionedWorkspace> versioned = workspace.As<IVersionedWorkspace>();
    BString previous;
    HRESULT hr = versioned ? versioned->get_CurrentVersion(previous.Out()) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = versioned->put_CurrentVersion(name);
    if (FAILED(hr)) {
      status_ = hr;
      Restore();
      return;
    }
    // Recorded only after the switch succeeded, so Restore never touches a workspace that was not
    // changed.
    changed_.emplace_back(versioned, previous);
  }
}

// A workspace met twice on the way from A to B is recorded with A, then with B. Going backwards
// puts B first and A last.
void DatabaseVersionChanger::Restore() {
  // In reverse, so that a workspace met twice ends at the version it read first.
  for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) it->first->put_CurrentVersion(it->second);
  // An emptied record makes a second call, such as the destructor's after a failed Change, do
  // nothing.
  changed_.clear();
}

}  // namespace Kesh

// With a view, the layers come from the view and the map supplies only tables, if asked for.
// Without one everything comes from the map, and withTables is not consulted.
CXDatabaseVersionChanger::CXDatabaseVersionChanger(CXMapView* view, IMEMap* map, const wchar_t* version,
                                                   bool withTables) {
  std::vector<ComPtr<IDataset>> datasets;
  if (view) {
    std::vector<CXViewLayer*> layers;
    view->GetViewLayers(&IID_IMELayer, true, false, layers, -1.0);
    for (CXViewLayer* layer : layers) {
      ComPtr<IFeatureClass> featureClass;
      if (layer && layer->Layer() && SUCCEEDED(layer->Layer()->get_FeatureClass(&featureClass)) && featureClass)
        if (ComPtr<IDataset> dataset = featureClass.As<IDataset>()) datasets.push_back(dataset);
    }
    if (withTables)
      for (const ComPtr<IDataset>& dataset : Kesh::MapDatasets(map, false, true)) datasets.push_back(dataset);
  } else {
    datasets = Kesh::MapDatasets(map);
  }
  Change(datasets, version);
}
