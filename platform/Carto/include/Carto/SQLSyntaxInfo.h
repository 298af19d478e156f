// What a client learns of the SQL a layer's data source writes: the delimiters of
// identifiers and the string quote of its workspace's SQL syntax.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ISQLSyntaxInfo : IUnknown {
  // Reads the texts of `sqlSyntax` (an ISQLSyntax); E_INVALIDARG for anything else.
  virtual HRESULT SetSQLSyntax(IUnknown* sqlSyntax) = 0;
  // Empty until a syntax is set.
  virtual HRESULT get_DelimitedIdentifierPrefix(BSTR* text) = 0;
  virtual HRESULT get_DelimitedIdentifierSuffix(BSTR* text) = 0;
  virtual HRESULT get_StringQuote(BSTR* text) = 0;

 protected:
  ~ISQLSyntaxInfo() = default;
};
OLE_DECLARE_IID(ISQLSyntaxInfo, "{2BDC3132-DF5D-403D-B755-03EE2D4696F5}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_SQLSyntaxInfo = OLE_GUID("{DBCEAA1E-C6F3-430E-99C4-6E57F5A88B3B}");
}  // namespace carto
