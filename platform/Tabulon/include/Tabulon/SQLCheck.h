// The query text checker: plain checks of request texts before they reach a table.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Each check returns S_OK for an acceptable text and E_INVALIDARG (with error info
// naming the text) otherwise.
struct ISQLCheck : IUnknown {
  // "*", or names (optionally "table.field", optionally double-quoted) separated by commas.
  virtual HRESULT CheckFieldList(BSTR fields) = 0;
  // A where clause of the accepted grammar (GdbCoreUtil::ValidateWhereClauseEx without a
  // table: names are checked for form only).
  virtual HRESULT CheckWhereClause(BSTR where) = 0;
  // "[ORDER BY] name [ASC|DESC], ..." and nothing else.
  virtual HRESULT CheckOrderByClause(BSTR orderBy) = 0;

 protected:
  ~ISQLCheck() = default;
};
OLE_DECLARE_IID(ISQLCheck, "{78482309-3ABF-4556-925E-9A5F79CD6ED8}");

namespace tabulon {
inline constexpr CLSID CLSID_QueryTextChecker = OLE_GUID("{7A236D41-AE55-462F-8D50-C1411DF68E5F}");
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
