/*
 * Wraps a table in a small COM object that hands out the table and its attachment details, and
 * registers that object as a companion of a definition. Attaching builds the object through the
 * same create function that callers can use directly. Attaching a null table sets a null companion
 * instead of wrapping nothing.
 */
#include "Servimo/TableDataSource.h"

#include <new>

#include <Modelra/CIMObject.h>
#include <Qzbase/QzObject.h>

namespace servimo {
namespace {

class TableDataSource : public QzObject<IMETableDataSource> {
 public:
  explicit TableDataSource(ITable* table) : table_(table) {}

  HRESULT get_DataTable(ITable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    // S_FALSE with a null result tells the caller that the source holds no table, which is not a
    // failure.
    return table_ ? table_.CopyTo(table) : S_FALSE;
  }
  HRESULT get_HasAttachments(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = VARIANT_FALSE;
    // A table that does not offer ITableAttachments counts as having none: the flag stays
    // VARIANT_FALSE and the call succeeds.
    ComPtr<ITableAttachments> attachments = table_.As<ITableAttachments>();
    return attachments ? attachments->get_HasAttachments(has) : S_OK;
  }
  HRESULT get_AttachmentInfo(IAttachmentInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    ComPtr<ITableAttachments> attachments = table_.As<ITableAttachments>();
    return attachments ? attachments->get_AttachmentInfo(info) : S_FALSE;
  }

 private:
  ComPtr<ITable> table_;
};

}  // namespace

HRESULT CreateTableDataSource(ITable* table, IMETableDataSource** source) {
  if (!source) return E_POINTER;
  *source = new (std::nothrow) TableDataSource(table);  // holds its one reference
  return *source ? S_OK : E_OUTOFMEMORY;
}

HRESULT AttachTableDataSource(IUnknown* definition, ITable* table) {
  ComPtr<ICIMCompanions> companions = ComPtr<IUnknown>(definition).As<ICIMCompanions>();
  if (!companions) return E_INVALIDARG;
  if (!table) return companions->SetCompanion(IID_IMETableDataSource, nullptr);
  ComPtr<IMETableDataSource> source;
  HRESULT hr = CreateTableDataSource(table, &source);
  return FAILED(hr) ? hr : companions->SetCompanion(IID_IMETableDataSource, source);
}

}  // namespace servimo
