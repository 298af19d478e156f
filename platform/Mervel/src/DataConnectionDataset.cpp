#include <Mervel/DataConnectionData.h>

#include <ole/errorinfo.h>

namespace Kesh {

HRESULT GetDatasetFromDataConnection(ICIMDataConnection* connection, IUnknown** dataset, const wchar_t* folder) {
  if (!dataset) return E_POINTER;
  *dataset = nullptr;
  if (!connection) return E_POINTER;
  ComPtr<ITable> table;
  if (SUCCEEDED(GetTableFromDataConnection(connection, table.GetAddressOf(), folder)) && table)
    return table.As<IUnknown>().CopyTo(dataset);
  // Not a table: the connection may name a raster.
  SetErrorInfo(0, nullptr);
  return GetRasterFromDataConnection(connection, dataset, folder);
}

}  // namespace Kesh
