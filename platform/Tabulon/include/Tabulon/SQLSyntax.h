// How a workspace writes SQL; workspaces answer ISQLSyntax.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace tabulon {
enum SQLSpecialCharacter : int {
  kSQLDelimitedIdentifierPrefix = 1,
  kSQLDelimitedIdentifierSuffix = 2,
  kSQLStringQuote = 3,
};
}  // namespace tabulon

struct ISQLSyntax : IUnknown {
  // E_INVALIDARG for an unknown kind (tabulon::SQLSpecialCharacter).
  virtual HRESULT GetSpecialCharacter(LONG kind, BSTR* text) = 0;

 protected:
  ~ISQLSyntax() = default;
};
OLE_DECLARE_IID(ISQLSyntax, "{A2C7E914-6B3F-4D58-9E0A-1F8B5D3C7E26}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
