// Steps the data connection readers share: their refusal, BSTR text and the opening of a
// shapefile folder or GeoPackage file workspace.
#pragma once

#include <string>

#include <Mervel/DataConnectionData.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>
#include <ole/comptr.h>
#include <ole/errorinfo.h>

namespace Kesh {
namespace dataconnection {

inline HRESULT Refuse(const std::wstring& message) {
  return ole::PostErrorInfo(GUID_NULL, L"Mervel", message.c_str(), E_INVALIDARG);
}

// The text of a BSTR out-parameter, which it frees.
inline std::wstring Text(BSTR raw) {
  std::wstring text = raw ? raw : L"";
  SysFreeString(raw);
  return text;
}

// The workspace path a connection names (relative to `folder`) and its dataset.
inline void ConnectionPathAndDataset(ICIMDataConnection* connection, const wchar_t* folder, std::wstring* path,
                                     std::wstring* dataset) {
  BSTR raw = nullptr;
  connection->get_WorkspaceConnectionString(&raw);
  *path = WorkspacePathOfConnection(Text(raw).c_str(), folder);
  raw = nullptr;
  connection->get_Dataset(&raw);
  *dataset = Text(raw);
}

// Opens the workspace at `path`: a folder of shapefiles or a GeoPackage file.
inline HRESULT OpenFileWorkspace(const std::wstring& path, bool isFolder, IWorkspace** workspace) {
  ComPtr<IWorkspaceFactory> factory;
  HRESULT hr = QzCreateInstance(isFolder ? tabulon::CLSID_ShapefileWorkspaceFactory
                                         : tabulon::CLSID_GeoPackageWorkspaceFactory,
                                nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = factory->OpenFromFile(BString(path.c_str()), workspace)) || !*workspace)
    return FAILED(hr) ? hr : Refuse(L"The workspace " + path + L" could not be opened.");
  return S_OK;
}

}  // namespace dataconnection
}  // namespace Kesh
