// The workspaces a map draws from and what each contributes: per workspace a workspace
// item (layer and dataset names, layer numbers, a record per layer with its definition
// text, dataset and fields) and the list of its layers. Filled from a map, a map service
// object or a map service definition (".msd").
#pragma once

#include <string>
#include <vector>

#include <Mervel/DataConnectionData.h>
#include <Modelra/CIM.h>
#include <Osmirex/ClassIds.h>
#include <Qzbase/BString.h>

#include "frame/Unknown.h"
#include "service/WorkspaceInfoInterfaces.h"
#include "service/WorkspaceTable.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDataset;
struct ICIMRepository;
struct IMEMap;

namespace ovra {

class MapServerWorkspaceInfo final : public Unknown, public IWorkspaceItemContainer, public IWorkspaceLayers {
 public:
  explicit MapServerWorkspaceInfo(IUnknown* outer) : Unknown(outer) {}
  ~MapServerWorkspaceInfo() override;

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  const wchar_t* GetClassName() const override { return L"MapServerWorkspaceInfo"; }
  HRESULT GetClassID(CLSID* clsid) override;
  const wchar_t* GetErrorSource() const override { return L"\"ovraCarto.MapServerWorkspaceInfo\""; }
  const wchar_t* GetHelpFile() const override { return L"\"ovraCarto.hlp\""; }

  // IWorkspaceItemContainer
  HRESULT Enumerate(IEnumWorkspaceEx** workspaces) override;
  HRESULT get_Item(IWorkspace* workspace, IUnknown** item) override;
  HRESULT FillFromMap(IUnknown* map) override;
  HRESULT FillFromFile(BSTR path, BSTR mapName) override;
  // IWorkspaceLayers
  HRESULT get_Layers(IWorkspace* workspace, IUnknown** layerList) override;

 private:
  // What the per-layer step records beyond the names: the number, and the layer record
  // built from `definition` (may be null) and `fields`.
  struct LayerFacts {
    const LONG* number = nullptr;
    bool record = false;
    BString definitionText;
    ComPtr<IUnknown> fields;  // IFieldRecordList
  };
  HRESULT AddLayer(const wchar_t* layerName, IDataset* dataset, IUnknown* layerObject, const LayerFacts& facts);
  HRESULT FillFromEngineMap(IMEMap* map);
  HRESULT FillFromMapService(IUnknown* service, BSTR mapName);
  HRESULT FillFromDefinitions(ICIMRepository* repository, const std::vector<std::wstring>& uris,
                              const std::wstring& folder, int depth);
  void Empty();

  WorkspaceTable items_;
  WorkspaceTable layers_;
  // Workspaces the service-definition fills opened, by path: datasets of one GeoPackage
  // or folder keep one workspace across fills.
  Kesh::OpenedWorkspaces opened_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
