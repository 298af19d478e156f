// Data connections of datasets, and in-memory workspaces named by a data connection.
#include <Mervel/DataConnectionData.h>

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "DataConnectionSupport.h"

namespace Kesh {

using dataconnection::Refuse;
using dataconnection::Text;

bool IsInMemoryDataConnection(ICIMDataConnection* connection) {
  LONG kind = -1;
  return connection && connection->get_WorkspaceFactory(&kind) == S_OK && kind == ovraCIMWorkspaceFactoryInMemory;
}

HRESULT OpenInMemoryWorkspace(ICIMDataConnection* connection, IWorkspace** workspace) {
  if (!workspace) return E_POINTER;
  *workspace = nullptr;
  if (!connection) return E_POINTER;
  BSTR raw = nullptr;
  connection->get_WorkspaceConnectionString(&raw);
  const std::wstring name = WorkspacePathOfConnection(Text(raw).c_str(), nullptr);
  if (name.empty()) return Refuse(L"The data connection names no in-memory workspace.");
  ComPtr<IWorkspaceFactory> factory;
  HRESULT hr = QzCreateInstance(tabulon::CLSID_InMemoryWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory,
                                factory.OutVoid());
  if (FAILED(hr) || !factory) return Refuse(L"No in-memory workspace factory.");
  hr = factory->OpenFromFile(BString(name.c_str()), workspace);
  if (FAILED(hr) || !*workspace) return Refuse(L"The in-memory workspace " + name + L" does not exist.");
  return S_OK;
}

HRESULT GetDataConnectionFromDataset(IUnknown* dataset, IUnknown* /*names*/, ICIMDataConnection** connection) {
  if (!connection) return E_POINTER;
  *connection = nullptr;
  if (!dataset) return E_POINTER;
  ComPtr<IDataset> data;
  dataset->QueryInterface(IID_IDataset, data.OutVoid());
  if (!data) return Refuse(L"The object is no dataset.");
  ComPtr<IWorkspace> workspace;
  if (FAILED(data->get_Workspace(&workspace)) || !workspace) return Refuse(L"The dataset has no workspace.");
  BString name, path;
  LONG type = 0;
  data->get_Name(name.Out());
  data->get_Type(&type);
  workspace->get_PathName(path.Out());
  CLSID factory{};
  workspace->get_WorkspaceFactoryID(&factory);
  LONG kind = ovraCIMWorkspaceFactorySqlite;
  if (factory == tabulon::CLSID_InMemoryWorkspaceFactory)
    kind = ovraCIMWorkspaceFactoryInMemory;
  else if (factory == tabulon::CLSID_ShapefileWorkspaceFactory || factory == tabulon::CLSID_FolderWorkspaceFactory)
    kind = ovraCIMWorkspaceFactoryShapefile;
  if (name.IsEmpty() || path.IsEmpty()) return Refuse(L"The dataset has no name or no workspace path.");

  ComPtr<ICIMDataConnection> created;
  HRESULT hr = QzCreateInstance(CLSID_CIMStandardDataConnection, nullptr, CLSCTX_ALL, IID_ICIMDataConnection,
                                created.OutVoid());
  if (FAILED(hr) || !created) return FAILED(hr) ? hr : E_FAIL;
  const std::wstring text = L"DATABASE=" + path.str();
  if (FAILED(hr = created->put_WorkspaceConnectionString(text.c_str())) || FAILED(hr = created->put_WorkspaceFactory(kind)) ||
      FAILED(hr = created->put_Dataset(name.c_str())) ||
      FAILED(hr = created->put_DatasetType(type == tabulon::kDatasetFeatureClass ? tabulon::kDatasetFeatureClass
                                                                                 : tabulon::kDatasetTable)))
    return hr;
  *connection = created.Detach();
  return S_OK;
}

}  // namespace Kesh
