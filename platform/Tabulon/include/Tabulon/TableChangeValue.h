// A table's data-change counter: a value that changes with every edit of its data.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ITableChangeValue : IUnknown {
  // Kind 2: the data's change value; 0 when the source cannot tell. Other kinds
  // E_INVALIDARG.
  virtual HRESULT GetChangeValue(LONG kind, LONG* value) = 0;

 protected:
  ~ITableChangeValue() = default;
};
OLE_DECLARE_IID(ITableChangeValue, "{52D4A757-DF71-47E0-AAB8-EE302EB7ACAB}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
