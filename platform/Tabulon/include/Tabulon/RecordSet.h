// Record sets: rows held in memory with their fields, as query answers carry them.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Class tabulon::CLSID_RecordSet answers IRecordSet and IRecordSetInit.
struct IRecordSet : IUnknown {
  virtual HRESULT get_Fields(IFields** fields) = 0;
  // The rows, as a table of their own (search it for them).
  virtual HRESULT get_Table(ITable** table) = 0;

 protected:
  ~IRecordSet() = default;
};
OLE_DECLARE_IID(IRecordSet, "{4510A65B-ACD1-4046-B8B0-10F9D0DA673F}");

struct IRecordSetInit : IUnknown {
  // An empty table of these fields (an object id field is added when there is none);
  // rows are added with ITable::CreateRow and IRow::Store.
  virtual HRESULT CreateTable(IFields* fields, ITable** table) = 0;
  // The rows of `table` that `filter` (may be null) selects, copied (shapes in the
  // filter's output spatial reference when it sets one).
  virtual HRESULT SetSourceTable(ITable* table, IQueryFilter* filter) = 0;

 protected:
  ~IRecordSetInit() = default;
};
OLE_DECLARE_IID(IRecordSetInit, "{6D2B8C47-1E9A-4F35-B0C6-8A4E7D1F3B29}");

// Tables answer IRowCountEstimate: what the data source knows of its row count without
// counting.
struct IRowCountEstimate : IUnknown {
  virtual HRESULT get_RowCountEstimate(LONGLONG* count) = 0;  // -1 when it has no estimate

 protected:
  ~IRowCountEstimate() = default;
};
OLE_DECLARE_IID(IRowCountEstimate, "{E8C4A1B5-7D3F-4A29-96B0-5F2E8D1C4A73}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
