// Interfaces of the map server workspace info. Methods are listed in slot order; an interface
// without methods gets them with the class that implements it.
#pragma once

#include <ole/oleauto.h>
#include <Tabulon/Workspace.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IEnumWorkspaceEx : IUnknown {
  virtual HRESULT Next(IWorkspace** workspace) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumWorkspaceEx() = default;
};
OLE_DECLARE_IID(IEnumWorkspaceEx, "{10D42686-2F6E-4D6A-A27D-1823FFAD34EC}");

struct IWorkspaceItemContainer : IUnknown {
  virtual HRESULT Enumerate(IEnumWorkspaceEx** workspaces) = 0;
  virtual HRESULT get_Item(IWorkspace* workspace, IUnknown** item) = 0;
  virtual HRESULT FillFromMap(IUnknown* map) = 0;
  virtual HRESULT FillFromFile(BSTR path, BSTR mapName) = 0;

 protected:
  ~IWorkspaceItemContainer() = default;
};
OLE_DECLARE_IID(IWorkspaceItemContainer, "{C074A0F5-D6DB-498A-9F39-E69FCB2F3630}");

struct IWorkspaceLayers : IUnknown {
  virtual HRESULT get_Layers(IWorkspace* workspace, IUnknown** layerList) = 0;

 protected:
  ~IWorkspaceLayers() = default;
};
OLE_DECLARE_IID(IWorkspaceLayers, "{D43D8A13-FC3D-4F38-874D-E923D4C66F04}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
