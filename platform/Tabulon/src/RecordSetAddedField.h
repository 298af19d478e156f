// Within Tabulon: a record set made from fields without an object id field names the one
// its table added, so that its JSON gives the caller's fields only.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IRecordSetAddedField : IUnknown {
  // The added field's name; S_FALSE and null when the caller's fields had their own.
  virtual HRESULT get_AddedObjectIdField(BSTR* name) = 0;

 protected:
  ~IRecordSetAddedField() = default;
};
OLE_DECLARE_IID(IRecordSetAddedField, "{3C7E5A1D-9B24-4F6E-8D13-7A0C52E9B4F1}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
