// The workspaces of a map and the layers each one serves. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "service/WorkspaceInfoInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class MapServerWorkspaceInfo final : public ClassShell<&CLSID_MapServerWorkspaceInfo, IWorkspaceItemContainer, IWorkspaceLayers> {
 public:
  explicit MapServerWorkspaceInfo(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"MapServerWorkspaceInfo"; }
  // IWorkspaceItemContainer
  HRESULT Enumerate(IEnumWorkspaceEx** workspaces) override;
  HRESULT get_Item(IWorkspace* workspace, IUnknown** item) override;
  HRESULT FillFromMap(IUnknown* map) override;
  HRESULT FillFromFile(BSTR path, BSTR mapName) override;
  // IWorkspaceLayers
  HRESULT get_Layers(IWorkspace* workspace, IUnknown** layerList) override;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
