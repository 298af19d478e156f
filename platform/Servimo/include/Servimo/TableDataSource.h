// The data behind a CIM table definition: the engine attaches one to the display-table
// definition of each feature layer and standalone table whose data it opened, as a
// companion of the definition (Modelra's ICIMCompanions), so that asking the definition
// for IMETableDataSource reaches the open table.
#pragma once

#include <Tabulon/Attachments.h>
#include <Tabulon/Table.h>
#include <ole/unknown.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMETableDataSource : IUnknown {
  // The table read, joins included (S_FALSE and null while there is none).
  virtual HRESULT get_DataTable(ITable** table) = 0;
  // Whether the table keeps attachments (false without a table).
  virtual HRESULT get_HasAttachments(VARIANT_BOOL* has) = 0;
  // The table's attachment information (IAttachmentInfo, which also answers
  // IAttachmentFieldMapping); S_FALSE and null without attachments.
  virtual HRESULT get_AttachmentInfo(IAttachmentInfo** info) = 0;

 protected:
  ~IMETableDataSource() = default;
};
OLE_DECLARE_IID(IMETableDataSource, "{9A4C2E71-3B5D-4F18-8E06-D2B7A1C94F53}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace servimo {
// A data source over `table` (may be null: a source without data).
HRESULT CreateTableDataSource(ITable* table, IMETableDataSource** source);
// Attaches a data source over `table` to the CIM table definition `definition` (replacing
// an earlier one); null `table` removes it. E_INVALIDARG for an object that is no CIM
// object.
HRESULT AttachTableDataSource(IUnknown* definition, ITable* table);
}  // namespace servimo
