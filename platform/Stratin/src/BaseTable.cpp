#include "Stratin/BaseTable.h"

#include <Tabulon/RelQueryTable.h>
#include <ole/comptr.h>

namespace Kesh {

HRESULT GetBaseTableFromDisplayTable(IUnknown* displayTable, ITable** table) {
  if (!table) return E_POINTER;
  *table = nullptr;
  ComPtr<IUnknown> current(displayTable);
  // Joins nest only as deep as a map's tables go; the bound stops a join that names itself.
  for (int depth = 0; current && depth < 64; ++depth) {
    ComPtr<IRelQueryTable> join = current.As<IRelQueryTable>();
    if (!join) {
      ComPtr<ITable> base = current.As<ITable>();
      if (!base) return E_INVALIDARG;
      *table = base.Detach();
      return S_OK;
    }
    ComPtr<ITable> source;
    if (FAILED(join->get_SourceTable(&source)) || !source) return E_INVALIDARG;
    current = source.As<IUnknown>();
  }
  return E_INVALIDARG;
}

}  // namespace Kesh
