/*
 * Answers a table with its id, dataset name and fixed type alone, reading the name first so that a
 * failed lookup leaves the output object as it was.
 */
#include "rest/QueryJSONPlainTable.h"

#include <Qzbase/BString.h>

namespace ovra {

HRESULT QueryJSONPlainTable(LONG id, ITable* table, IJSONObject* out) {
  if (!table || !out) return E_INVALIDARG;
  ComPtr<IDataset> dataset;
  BString name;
  if (FAILED(table->QueryInterface(ole::iid_of<IDataset>(), dataset.OutVoid())) || !dataset ||
      FAILED(dataset->get_Name(name.Out())) || !name.c_str())
    return E_FAIL;
  out->AddLong(BString(L"id"), id);
  out->AddString(BString(L"name"), name);
  out->AddString(BString(L"type"), BString(L"Table"));
  return S_OK;
}

}  // namespace ovra
